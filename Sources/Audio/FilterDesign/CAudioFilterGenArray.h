#pragma once

#include <cstdint>

#include "Core/Objects/CObject.h"

namespace brv {

class CAudioFilterGen;
class CAudioFilterGenArrayItem;
struct CTypeHandlers;

/// The generators a filter module selects from by its "index" parameter
/// ("audio:fltgen-array"). Its children of type "audio:fltgen-array-item" each place one
/// generator at an index; an index without an item selects none. Built with the shared
/// document and read-only afterwards: any thread may call getGenerator.
class CAudioFilterGenArray : public CObject
{
public:
    static CObject* create(CTypeHandlers* handlers);

    CAudioFilterGenArray() = default;

    /// Places every item child at its index (the later of two with one index wins; negative
    /// indices are skipped).
    [[nodiscard]] CErrorChain* initChilds() override;

    /// The generator placed at index (borrowed), or null for a negative index, one past the
    /// entries, or an index without an item.
    CAudioFilterGen* getGenerator(int32_t index) const;

    CSmallArray<CAudioFilterGenArrayItem*, 4> items;   // by index; children, not owned; null gaps

private:
    CAudioFilterGenArray(const CAudioFilterGenArray&) = delete;
    CAudioFilterGenArray& operator=(const CAudioFilterGenArray&) = delete;
};

} // namespace brv
