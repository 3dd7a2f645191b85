#include "UI/Windows/CWindowClass.h"

#include <cerrno>

#include "Core/Base/StaticInit.h"
#include "Core/Events/CUIEventBridge.h"
#include "Platform/WindowSystem.h"
#include "UI/Windows/CKeyboardHook.h"
#include "UI/Windows/CWindowProc.h"

namespace brv {
namespace {

// The "UIWindow" class as this process registered it; one that existed before stays
// registered at exit (it is not ours).
bool g_uiClassRegistered = false;
// Built before start-up runs, which names it.
CString g_uiClassName BRV_STATIC_ORDER(kStaticEditorWindowClass);

} // namespace

CErrorChain* CWindowClass::init(const CString& prefix)
{
    CString uiName(prefix);
    uiName.append("UIWindow");
    uiName = uiName.narrowed();
    const int uiError = windowRegisterClass(uiName.text8(), &CWindowProc::uiWindowProc);
    if (uiError != 0 && uiError != EEXIST)
        return BRV_ERROR(CString::emptyString,
                         "@brvstr_CWindowClass_init_RegClassError Unable to register window class '%1' (error %2).",
                         uiName, CString::fromInt(uiError, 0, 10));
    if (uiError == 0)
        g_uiClassRegistered = true;
    g_uiClassName = uiName;
    // Keys forwarded to the focused view's window reach its procedure here.
    CKeyboardHook::setReceiver(&CWindowProc::keyReceiver);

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

const CString& CWindowClass::uiClassName()
{
    return g_uiClassName;
}

void CWindowClass::uninit()
{
    if (g_uiClassRegistered)
        windowUnregisterClass(g_uiClassName.text8());
    g_uiClassRegistered = false;
    CUIEventBridge::unregisterWindowClass();
}

} // namespace brv
