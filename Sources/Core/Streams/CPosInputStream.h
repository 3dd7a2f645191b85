#pragma once

#include <cstdint>

#include "Core/Streams/CInputStream.h"

namespace brv {

/// An input stream with a position: offsets and sizes are bytes from the start, 64-bit.
class CPosInputStream : public CInputStream
{
public:
    [[nodiscard]] virtual CErrorChain* getPosition(int64_t* position) = 0;
    /// A position equal to the size is allowed (nothing left to read).
    [[nodiscard]] virtual CErrorChain* setPosition(int64_t position) = 0;
    [[nodiscard]] virtual CErrorChain* getSize(int64_t* size) = 0;
};

} // namespace brv
