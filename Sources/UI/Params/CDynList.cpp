/*
 * Answers state and value queries from itemCache, which getItems implementations fill through
 * itemEntry while producing texts. A query for a list id absent from the cache runs that
 * production first and drops the texts, whereas requestItems produces afresh each time.
 */
#include "UI/Params/CDynList.h"

#include "Core/Base/CStringList.h"

namespace brv {

int32_t CDynList::getSelectedItem(int32_t /*listId*/)
{
    return -1;
}

CErrorChain* CDynList::getItemAttributes(int32_t /*listId*/, int32_t /*index*/,
                                         CStringMap<CString>& attributes)
{
    attributes.clear();
    return nullptr;
}

int32_t CDynList::getChildListId(int32_t parentListId, int32_t /*index*/)
{
    return parentListId == -1 ? 0 : -1;
}

void CDynList::prefetchItems(int32_t listId)
{
    // requestFlag is not touched here, so getItems sees the one from the last requestItems call.
    CStringList items;
    getItems(listId, items);
}

void CDynList::requestItems(int32_t listId, CStringList& items, uint8_t flag)
{
    items.clear();
    // Indexing leaves an empty entry even if getItems records nothing, so later lookups do not
    // produce the list again.
    itemCache[listId].clear();
    requestFlag = flag;
    getItems(listId, items);
}

CDynListItemEntry& CDynList::itemEntry(int32_t listId, int32_t index)
{
    // Creates both levels on demand; the reference dies when that list's cache is cleared.
    return itemCache[listId][index];
}

const CDynListItemEntry* CDynList::lookUp(int32_t listId, int32_t index)
{
    auto list = itemCache.find(listId);
    if (list == itemCache.end()) {
        prefetchItems(listId);
        list = itemCache.find(listId);
        // Production recorded nothing, so the next lookup will produce again.
        if (list == itemCache.end())
            return nullptr;
    }
    auto item = list->second.find(index);
    return item != list->second.end() ? &item->second : nullptr;
}

uint8_t CDynList::getItemState(int32_t listId, int32_t index)
{
    const CDynListItemEntry* entry = lookUp(listId, index);
    return entry != nullptr ? entry->itemState : 0;
}

int32_t CDynList::getItemValue(int32_t listId, int32_t index)
{
    const CDynListItemEntry* entry = lookUp(listId, index);
    return entry != nullptr ? entry->itemValue : -1;
}

int32_t CDynList::findItemByValue(int32_t listId, int32_t value)
{
    if (itemCache.find(listId) == itemCache.end())
        prefetchItems(listId);
    auto list = itemCache.find(listId);
    if (list == itemCache.end())
        return -1;
    // A search for -1 can match an entry left at its default, never an item without one.
    for (const auto& [index, entry] : list->second)
        if (entry.itemValue == value)
            return index;
    return -1;
}

} // namespace brv
