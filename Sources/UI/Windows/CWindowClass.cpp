#include "UI/Windows/CWindowClass.h"

#include <cerrno>

#include "Core/Events/CUIEventBridge.h"

namespace brv {

CErrorChain* CWindowClass::init(const CString& prefix)
{
    CString name(prefix);
    name.append("Bridge");
    int error = CUIEventBridge::registerWindowClass(name);
    if (error != 0 && error != EEXIST)
        return BRV_ERROR(CString::emptyString,
                         "@brvstr_CWindowClass_init_RegBridgeClassError Unable to register bridge window class '%1' "
                         "(error %2).",
                         name, CString::fromInt(error, 0, 10));
    return nullptr;
}

void CWindowClass::uninit()
{
    CUIEventBridge::unregisterWindowClass();
}

} // namespace brv
