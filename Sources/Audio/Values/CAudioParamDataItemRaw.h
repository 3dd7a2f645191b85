#pragma once

#include "Audio/Values/CAudioParamDataItem.h"
#include "Core/Base/CDataBuffer.h"

namespace brv {

/// The raw item of a parameter data set: a block of bytes (up to 32 inside the item, more in
/// one heap block of exactly the byte count). Stored as a 32-bit byte count and the bytes.
/// Owned by its set.
class CAudioParamDataItemRaw : public CAudioParamDataItem
{
public:
    CAudioParamDataItemRaw() = default;

    CAudioParamDataItem* clone() const override;
    /// The byte count (32-bit) and the bytes.
    [[nodiscard]] CErrorChain* save(COutputStream& output) const override;
    /// Reads a byte count and that many bytes. A count with its top bit set, or one beyond
    /// the bytes the stream still holds, fails before anything is allocated; a stream that
    /// cannot tell its end is read in growing steps, so that a false count runs into the
    /// stream's end rather than into a huge allocation. After a failure the item is empty.
    [[nodiscard]] CErrorChain* load(CInputStream& input) override;
    int32_t getType() const override { return kTypeRaw; }
    /// Another raw item with the same bytes.
    bool hasSameContent(const CAudioParamDataItem& other) const override;

    CDataBuffer data;
};

} // namespace brv
