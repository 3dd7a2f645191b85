#pragma once

#include "Audio/Values/CAudioParamDataItem.h"
#include "Core/Base/CString.h"

namespace brv {

/// The text item of a parameter data set: one text, kept in the 8-bit or UTF-16 storage it
/// was made with. Stored as a stream string (UTF-8 whatever the width). Owned by its set.
class CAudioParamDataItemString : public CAudioParamDataItem
{
public:
    CAudioParamDataItemString() = default;
    /// An item holding a copy of text (same width).
    explicit CAudioParamDataItemString(const CString& text) : text(text) {}

    CAudioParamDataItem* clone() const override;
    /// The text as a stream string.
    [[nodiscard]] CErrorChain* save(COutputStream& output) const override;
    /// Reads a stream string into the text (CInputStream::readString's limits apply).
    [[nodiscard]] CErrorChain* load(CInputStream& input) override;
    int32_t getType() const override { return kTypeString; }
    /// Takes the text of another text item (its width and characters); false for a raw item.
    bool assignFrom(const CAudioParamDataItem& other) override;
    /// Another text item with the same characters, whatever the widths.
    bool hasSameContent(const CAudioParamDataItem& other) const override;

    CString text;
};

} // namespace brv
