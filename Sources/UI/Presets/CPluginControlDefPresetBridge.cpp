#include "UI/Presets/CPluginControlDefPresetBridge.h"

#include "Core/Objects/CAttrMap.h"
#include "UI/Presets/CPluginControl.h"

namespace brv {

void CPluginControlDefPresetBridge::onNotify(const CBridgeNotice* /*notice*/)
{
    // The writing thread, under the store's bridge lock: only a post, which finds the
    // control again on its own thread if it still exists.
    CAttrMap attributes;
    postObjectEvent(owner, CString::emptyString, CString("default-preset-update"), attributes);
}

} // namespace brv
