#pragma once

#include "Core/Objects/CObject.h"
#include "UI/Params/CDynList.h"

namespace brv {

/// The base of the dynamic list objects of the document (value-list adapter, preset
/// lists, release notes): a document object carrying the dynamic-list interface. Consumers
/// hold either the object or the interface; both reach the same list.
class CDynListObject : public CObject, public CDynList
{
public:
    CDynListObject() = default;
    ~CDynListObject() override = default;

    /// The update notice: the whole item cache goes (states of every list id would be
    /// stale), then "dynamic-list-updated" is sent from the list.
    [[nodiscard]] CErrorChain* notifyUpdated()
    {
        itemCache.clear();
        if (CErrorChain* error = sendEvent(CString("dynamic-list-updated")))
            return ::brv::CErrorChain::add(error, ::brv::CErrorChain::sourcePath(__FILE__), __LINE__, fullName,
                                           ::brv::CString::emptyString);
        return nullptr;
    }
};

} // namespace brv
