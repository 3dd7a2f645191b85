#include "UI/Presets/CPresetManagerListBridge.h"

#include "Core/Objects/CAttrMap.h"
#include "UI/Presets/CPresetManager.h"

namespace brv {

void CPresetManagerListBridge::onNotify(const CBridgeNotice* /*notice*/)
{
    // The writing thread, under the store's bridge lock: the manager is touched only on its
    // own thread, where the post finds it again if it still exists.
    CAttrMap attributes;
    postObjectEvent(owner, CString::emptyString, CString("shared-banks-update"), attributes);
}

} // namespace brv
