#pragma once

#include <cstdint>

#include "Core/Streams/COutputStream.h"

namespace brv {

/// An output stream with a position: offsets and sizes are bytes from the start, 64-bit.
class CPosOutputStream : public COutputStream
{
public:
    [[nodiscard]] virtual CErrorChain* getPosition(int64_t* position) = 0;
    [[nodiscard]] virtual CErrorChain* setPosition(int64_t position) = 0;
    [[nodiscard]] virtual CErrorChain* getSize(int64_t* size) = 0;
};

} // namespace brv
