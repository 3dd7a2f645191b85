#pragma once

#include <cstdint>

#include "Core/Base/COrderedMap.h"
#include "Core/Base/CErrorChain.h"

namespace brv {

class CAudioParamDataItem;
class CInputStream;
class COutputStream;
class CString;

/// The data items that the elements of a text or raw parameter name by id. A set travels
/// with the values it serves (value storage, parameter information, undo records, change
/// records); an id means something only in the set that gave it out. Ids are given out as
/// last id + 1 and never twice between two load() or assign() calls; id 0 is never given
/// out, so an element value of 0 names no item.
///
/// Held by value in its owner, which constructs it empty (last id 0). The set owns its
/// items and deletes them when they are removed, replaced or cleared and when it goes. No
/// lock: the owner serialises access (a parameter's value storage is used under the
/// parameter's lock).
class CAudioParamData
{
public:
    CAudioParamData() = default;
    ~CAudioParamData() { clear(); }

    /// Stores a new text item holding a copy of text (same width); returns its new id.
    int32_t addString(const CString& text);
    /// Stores a new raw item of zero bytes; returns its new id.
    int32_t addRaw();
    /// Stores a clone of source's item sourceId under a new id and returns it; source may be
    /// this set. When source holds no such item nothing is stored, no id is given out and the
    /// result is 0, which names no item.
    int32_t copyItem(int32_t sourceId, const CAudioParamData& source);
    /// Deletes the item id; an absent id changes nothing. The last id stays.
    void removeItem(int32_t id);
    /// The text of the text item id; the shared empty string for an absent id or a raw item.
    /// Valid until that item is removed or replaced: callers copy it at once.
    const CString& getString(int32_t id) const;
    /// The item id (owned by the set), or null.
    CAudioParamDataItem* findItem(int32_t id) const;
    /// Deletes every item, takes other's last id and stores a clone of each of other's items
    /// under the same id. Assigning a set to itself changes nothing.
    void assign(const CAudioParamData& other);
    /// Deletes every item and sets the last id to 0.
    void clear();

    /// Writes the stored form: a 32-bit item count, then per item in ascending id order its
    /// id, its type code and its content. Stops at the first failing write.
    [[nodiscard]] CErrorChain* save(COutputStream& output) const;
    /// Replaces the whole content by the stored form read from input; afterwards the last id
    /// is the largest id read (at least 0). An item count with its top bit set, or more
    /// items than the remaining bytes can hold, fails. After a failure the set keeps the
    /// items read before it; its owners discard such a set.
    [[nodiscard]] CErrorChain* load(CInputStream& input);

    /// The id an element value names: value rounded to the nearest integer, halves away from
    /// zero; values beyond the 32-bit range give the nearest 32-bit limit, NaN gives 0.
    static int32_t idOfValue(double value);

    int32_t lastId() const { return lastGivenId; }
    int32_t itemCount() const { return items.size(); }
    /// The items in ascending id order: for (auto* node : data.allItems()) node->key ...
    const CIntMap<CAudioParamDataItem*>& allItems() const { return items; }

private:
    /// Gives out the next id and stores item (owned from now on) under it.
    int32_t storeNew(CAudioParamDataItem* item);
    /// Stores item under id, deleting an item stored there before.
    /// False when out of memory (item null or no node for it; item then deleted).
    bool storeAt(int32_t id, CAudioParamDataItem* item);

    int32_t lastGivenId = 0;
    CIntMap<CAudioParamDataItem*> items;   // values owned

    CAudioParamData(const CAudioParamData&) = delete;
    CAudioParamData& operator=(const CAudioParamData&) = delete;
};

} // namespace brv
