#pragma once

#include <cstdint>
#include <map>

#include "Core/Base/CCheckedObject.h"
#include "Core/Base/CErrorChain.h"
#include "Core/Base/COrderedMap.h"
#include "Core/Base/CString.h"

namespace brv {

class CStringList;

/// What the list knows of one item beyond its text.
struct CDynListItemEntry
{
    uint8_t itemState = 0;    // 0 available, 1 not available
    int32_t itemValue = -1;   // -1: the list attaches no value
};

/// The interface of a dynamic list: numbered lists of item texts produced on request (list
/// 0 is the top list; an item may open another list, giving a tree), with an availability
/// state and a value per item kept in itemCache while the texts are produced.
///
/// Consumers ask through requestItems, then read states and values of that list id; the
/// cache of a list id holds what its last production wrote and is emptied, for every list
/// id, by the list object's update notice ("dynamic-list-updated"). An item without an
/// entry is available and has no value.
///
/// The editor's user-interface thread only; no lock.
class CDynList : public CCheckedObject
{
public:
    using ItemEntries = std::map<int32_t, CDynListItemEntry>;

    CDynList() = default;
    ~CDynList() override = default;

    /// The index of the item consumers show as the current one of listId; -1 for none.
    virtual int32_t getSelectedItem(int32_t listId);
    /// Extra attributes a consumer adds to the event reporting a chosen item; by default
    /// none: attributes is emptied.
    [[nodiscard]] virtual CErrorChain* getItemAttributes(int32_t listId, int32_t index,
                                                         CStringMap<CString>& attributes);
    /// The list the item index of parentListId opens; -1 for none. By default the parent
    /// -1 opens the top list and every item is a leaf.
    virtual int32_t getChildListId(int32_t parentListId, int32_t index);
    /// Appends the texts of listId to items and records the states and values of its items.
    virtual void getItems(int32_t listId, CStringList& items) = 0;
    /// Produces listId only for the states and values it records.
    virtual void prefetchItems(int32_t listId);

    /// The one request of consumers: empties items and the cache of listId, keeps flag,
    /// then produces listId into items.
    void requestItems(int32_t listId, CStringList& items, uint8_t flag);
    /// The state of item index of listId (0 available, 1 not); 0 without an entry. A list
    /// id with no cache entry is produced first.
    uint8_t getItemState(int32_t listId, int32_t index);
    /// The value of item index of listId; -1 without an entry. Produces as getItemState.
    int32_t getItemValue(int32_t listId, int32_t index);
    /// The index of the first item of listId, by index, whose value is value; -1 for none.
    int32_t findItemByValue(int32_t listId, int32_t value);

    /// The entry of item index of listId, made when absent (for the producing lists).
    CDynListItemEntry& itemEntry(int32_t listId, int32_t index);

    // --- fields, in this order

    uint8_t requestFlag = 0;
    std::map<int32_t, ItemEntries> itemCache;

private:
    /// The entry of item index of listId after producing a list id the cache lacks; null
    /// when there is none.
    const CDynListItemEntry* lookUp(int32_t listId, int32_t index);

    CDynList(const CDynList&) = delete;
    CDynList& operator=(const CDynList&) = delete;
};

} // namespace brv
