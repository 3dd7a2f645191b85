#pragma once

#include <cstdint>

#include "Core/Objects/CObject.h"

namespace brv {

class CAudioFilterGen;
struct CTypeHandlers;

/// One entry of a generator array ("audio:fltgen-array-item"): the generator its "fltgen"
/// path names, placed at its "index". It must be a child of a CAudioFilterGenArray, and the
/// generator must exist (come earlier in the document) when init runs. Read-only after init.
class CAudioFilterGenArrayItem : public CObject
{
public:
    static CObject* create(CTypeHandlers* handlers);

    CAudioFilterGenArrayItem() = default;

    /// Checks the parent, resolves "fltgen" (required) and reads "index" (0 when absent or
    /// not an integer). On failure generator stays null.
    [[nodiscard]] CErrorChain* init() override;

    CAudioFilterGen* generator = nullptr;   // borrowed: an object of the document
    int32_t index = 0;

private:
    CAudioFilterGenArrayItem(const CAudioFilterGenArrayItem&) = delete;
    CAudioFilterGenArrayItem& operator=(const CAudioFilterGenArrayItem&) = delete;
};

} // namespace brv
