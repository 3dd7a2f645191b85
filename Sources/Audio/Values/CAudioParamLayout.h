#pragma once

#include <cstdint>

namespace brv {

/// How a parameter's values are laid out: components per element and the kind of data they
/// hold, with the parameter information's two flags and its fifth word. Value storages,
/// change records and parameter informations carry it; a storage takes a change only when
/// all five fields equal its own.
struct CAudioParamLayout
{
    /// Data types.
    static constexpr uint32_t kReal = 0;     // 64-bit reals
    static constexpr uint32_t kString = 1;   // ids of text items
    static constexpr uint32_t kRaw = 2;      // ids of raw items

    int32_t elementSize = 0;       // components per element, at least 1 once set
    uint32_t dataType = kReal;
    uint8_t isSingleGroup = 0;     // copied and compared only
    uint8_t isSingleElement = 0;   // copied and compared only
    uint32_t reserved = 0;         // the information's revision word; copied and compared only

    /// The most reals one change record or value buffer holds: counts are 32-bit.
    static constexpr int64_t kMaxValues = 0x7FFFFFFF / static_cast<int64_t>(sizeof(double));

    /// elementSize reals per element (at least 1 for a layout a storage takes), no flags,
    /// revision 0: the layout of a stored form read or written outside a parameter.
    static constexpr CAudioParamLayout real(int32_t elementSize)
    {
        CAudioParamLayout layout;
        layout.elementSize = elementSize;
        layout.dataType = kReal;
        return layout;
    }
    /// One text item id per element, no flags, revision 0.
    static constexpr CAudioParamLayout text()
    {
        CAudioParamLayout layout;
        layout.elementSize = 1;
        layout.dataType = kString;
        return layout;
    }

    // Limits of what stored forms and messages from outside may describe (storages,
    // parameter informations, change records and item sets). The product's parameters have
    // at most 8 groups (one per channel group), 16 elements (the input channel names) and
    // elements of a few components; each limit leaves room for many times that, while a
    // forged record stays within a few megabytes.
    /// Groups: 256, 32 times the 8 channel groups.
    static constexpr int32_t kMaxGroups = 256;
    /// Elements of one group, counted from element 0 (so start + count): 65536, 4096 times
    /// 16; a group of that many one-component reals is 512 KB.
    static constexpr int32_t kMaxElements = 65536;
    /// Components of one element: 64.
    static constexpr int32_t kMaxElementSize = 64;
    /// Items of one item set: one per element of a group (an item costs about 100 bytes).
    static constexpr int32_t kMaxItems = kMaxElements;

    /// Whether elements hold item ids (string and raw data) rather than values.
    bool holdsItems() const { return dataType == kString || dataType == kRaw; }
    /// Whether dataType is one of the three above; stored forms from outside are checked.
    static bool isKnownDataType(uint32_t type) { return type <= kRaw; }

    bool operator==(const CAudioParamLayout& other) const
    {
        return elementSize == other.elementSize && dataType == other.dataType &&
               isSingleGroup == other.isSingleGroup && isSingleElement == other.isSingleElement &&
               reserved == other.reserved;
    }
    bool operator!=(const CAudioParamLayout& other) const { return !(*this == other); }
};

} // namespace brv
