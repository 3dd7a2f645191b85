#include "UI/Presets/CPresetManagerListBridge.h"

#include "Core/Objects/CAttrMap.h"
#include "UI/Presets/CPresetManager.h"

namespace brv {

void CPresetManagerListBridge::onNotify(const CBridgeNotice* notice)
{
    // The writing thread, under the store's bridge lock: the manager is touched only on its
    // own thread, where the post finds it again if it still exists. The manager that wrote
    // the list holds what it wrote: it only shows it again, and the others read it.
    const bool own = notice != nullptr && notice->origin == static_cast<const void*>(owner);
    CAttrMap attributes;
    postObjectEvent(owner, CString::emptyString, CString(own ? "preset-update" : "shared-banks-update"), attributes);
}

} // namespace brv
