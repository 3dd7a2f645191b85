#pragma once

#include <cstring>

#include "Audio/Presets/CAudioPresetBank.h"
#include "Core/App/CApplicationData.h"
#include "Core/Base/CDataBuffer.h"
#include "Core/Base/CErrorChain.h"
#include "Core/Base/CString.h"

namespace brv {

/// A preset list kept as an application-data item (a block tagged "alst"), named by a
/// "store-name": "/name" is the item "name" of the store that all of the maker's plug-ins
/// share, any other text an item of the product's own store.
///
/// A plain value for the one call that reads the list.
class CPresetListItem
{
public:
    explicit CPresetListItem(const CString& storeName);

    /// Reads the list with readList, a callable CErrorChain*(const CDataBuffer& payload) that
    /// leaves its owner without a list when it fails. A list the user's folders hold damaged
    /// (the store answers a broken block with no data; readList refuses a broken payload)
    /// must not keep the plug-in from loading: it is logged, naming owner, and the library's
    /// own copy is read instead; without one there is no list. Fails only when the library's
    /// own copy cannot be read. Null, with nothing read, when the item exists nowhere.
    template <class ReadList>
    [[nodiscard]] CErrorChain* read(const CString& owner, ReadList readList) const;

    CApplicationData& store;
    CString itemName;

private:
    /// The library's own copy of the item into list; list empty, and no failure, when the
    /// library has none.
    [[nodiscard]] CErrorChain* readLibraryCopy(CDataBuffer& list) const;
    /// Logs that the user's copy cannot be read and the library's is used.
    void logFallback(const CString& owner) const;
};

template <class ReadList>
CErrorChain* CPresetListItem::read(const CString& owner, ReadList readList) const
{
    CDataBuffer list;
    store.load(itemName, list, CAudioPresetBank::kListBlockTag, false);
    CErrorChain* damaged = nullptr;
    if (list.size() > 0) {
        damaged = readList(list);
        if (damaged == nullptr)
            return nullptr;
    }
    // The store answers with the library's copy only when no folder holds the item: no data
    // means the item exists nowhere, or the user's copy is broken.
    CDataBuffer library;
    if (CErrorChain* chain = readLibraryCopy(library)) {
        // The caller hears of the library's failure; the user's damaged copy goes to the log.
        CErrorChain::logAndFree(damaged);
        return chain;
    }
    if (damaged == nullptr && library.size() == 0)
        return nullptr;
    // What was refused was the library's copy itself: reading it again cannot help.
    if (damaged != nullptr && library.size() == list.size() &&
        std::memcmp(library.data(), list.data(), static_cast<size_t>(list.size())) == 0)
        return damaged;
    logFallback(owner);
    CErrorChain::logAndFree(damaged);
    return library.size() > 0 ? readList(library) : nullptr;
}

} // namespace brv
