#pragma once

#include <cstdint>

#include "Core/Base/CCheckedObject.h"
#include "Core/Base/CErrorChain.h"

namespace brv {

class CInputStream;
class COutputStream;

/// One data item of a parameter data set (CAudioParamData): the content that a text or raw
/// parameter element stands for by its id. Only the text item (CAudioParamDataItemString)
/// and the raw item (CAudioParamDataItemRaw) exist. An item belongs to exactly one set,
/// which owns it and deletes it through this base; it is never shared between sets. No lock:
/// the set's owner serialises access.
class CAudioParamDataItem : public CCheckedObject
{
public:
    /// Type codes, equal to the parameter data types of the elements that use them.
    static constexpr int32_t kTypeString = 1;
    static constexpr int32_t kTypeRaw = 2;

    ~CAudioParamDataItem() override;

    /// A new item of the same class holding a copy of the content; the caller owns it.
    virtual CAudioParamDataItem* clone() const = 0;
    /// Writes the content to output.
    [[nodiscard]] virtual CErrorChain* save(COutputStream& output) const = 0;
    /// Replaces the content by content read from input.
    [[nodiscard]] virtual CErrorChain* load(CInputStream& input) = 0;
    /// kTypeString or kTypeRaw.
    virtual int32_t getType() const = 0;
    /// Takes other's content into this item, where the class can without a new item: true
    /// then, false (this item unchanged) otherwise. False here.
    virtual bool assignFrom(const CAudioParamDataItem& other);
    /// Whether other is of the same type and holds the same content.
    virtual bool hasSameContent(const CAudioParamDataItem& other) const = 0;

protected:
    CAudioParamDataItem() = default;

private:
    CAudioParamDataItem(const CAudioParamDataItem&) = delete;
    CAudioParamDataItem& operator=(const CAudioParamDataItem&) = delete;
};

} // namespace brv
