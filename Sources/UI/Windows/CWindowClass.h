#pragma once

#include "Core/Base/CErrorChain.h"
#include "Core/Base/CString.h"

namespace brv {

/// The window classes of the window host, registered once per process by library start-up
/// and unregistered by its exit teardown.
///
/// "UIWindow", the class of the editor's windows, is a class of the window system
/// (Platform/WindowSystem.h) whose procedure is CWindowProc::uiWindowProc; "Bridge" is a
/// target class of the user-interface pump (Platform/UIPump.h): the hidden message targets
/// of the cross-thread event bridges (CUIEventBridge).
class CWindowClass
{
public:
    /// Registers prefix + "UIWindow" with the window system, makes the window procedure the
    /// keyboard hook's receiver, then registers prefix + "Bridge" ("Brelvin Punchwright
    /// Bridge") as the bridge class. A class of either name that exists already counts as
    /// registered (and is left alone at exit). Fails with "Unable to register window class
    /// '%1' (error %2)." (the bridge class then not registered) or "Unable to register bridge
    /// window class '%1' (error %2).", %2 the errno. Library start-up, before any editor.
    [[nodiscard]] static CErrorChain* init(const CString& prefix);
    /// The "UIWindow" class name windows are created from; empty before init.
    static const CString& uiClassName();
    /// Unregisters what init registered.
    static void uninit();

private:
    CWindowClass() = delete;
};

} // namespace brv
