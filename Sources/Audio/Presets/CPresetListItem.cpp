/*
 * Splits a store-name into a store and an item name, and supplies the two parts of read that do
 * not depend on its callable: fetching the library's copy and logging that it stands in for the
 * user's.
 */
#include "Audio/Presets/CPresetListItem.h"

#include "Core/Base/CDebugLog.h"
#include "Core/App/CGlobalData.h"
#include "Core/App/CLocalData.h"
#include "Core/Streams/CResourceReader.h"

namespace brv {

namespace {

bool namesSharedStore(const CString& storeName)
{
    return storeName.unitAt(0) == '/';
}

} // namespace

// "/Banks" gives the shared store and the item "Banks"; "Banks" gives the product's own store and
// keeps the text whole.
CPresetListItem::CPresetListItem(const CString& storeName)
    : store(namesSharedStore(storeName) ? static_cast<CApplicationData&>(CGlobalData::instance())
                                        : static_cast<CApplicationData&>(CLocalData::instance())),
      itemName(namesSharedStore(storeName) ? storeName.mid(1, -1) : storeName)
{
}

CErrorChain* CPresetListItem::readLibraryCopy(CDataBuffer& list) const
{
    CString resource(store.prefix);
    resource.append(itemName);
    // Emptied first, so that a library without the item cannot leave earlier bytes in list.
    list.release();
    // A library without its own copy of the list is no error: the list is then empty.
    bool absent = false;
    if (CErrorChain* chain = CResourceReader::readBlock(resource, CAudioPresetBank::kListBlockTag, list, &absent))
        return BRV_PASS(chain, CString::emptyString);
    return nullptr;
}

void CPresetListItem::logFallback(const CString& owner) const
{
    CString line("Preset list '");
    line.append(itemName).append("' cannot be read; the embedded list is used instead. // ").append(owner);
    debugLog(line.narrowed());
}

} // namespace brv
