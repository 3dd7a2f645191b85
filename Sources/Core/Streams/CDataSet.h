#pragma once

#include <cstdint>

#include "Core/Base/CCheckedObject.h"
#include "Core/Base/CErrorChain.h"

namespace brv {

class CInputStream;
class COutputStream;

/// The base of the stored graphic resource sets (brush set, font, image set, palette). Each
/// derived class reads and writes its own stored form. Owned by the resource object that
/// holds it; used on the thread that loads it.
class CDataSet : public CCheckedObject
{
public:
    ~CDataSet() override = default;

    /// The set's four-character tag as a little-endian number ("brsh" for the brush set).
    virtual uint32_t typeTag() const = 0;
    /// Discards the current contents and reads the stored form from input.
    [[nodiscard]] virtual CErrorChain* read(CInputStream& input) = 0;
    /// Writes the stored form to output.
    [[nodiscard]] virtual CErrorChain* write(COutputStream& output) = 0;

    /// Reads the set from the resource name (embedded first, else a file; CResourceReader).
    [[nodiscard]] CErrorChain* loadFromResource(const CString& name);
};

} // namespace brv
