#pragma once

#include "Core/Base/CErrorChain.h"
#include "Core/Base/CString.h"

namespace brv {

/// The window classes of the window host, registered once per process by library start-up
/// and unregistered by its exit teardown.
///
/// Here the classes are target classes of the user-interface pump (Platform/UIPump.h).
/// Of the two classes the framework registers, only the "Bridge" class is a pump class: the
/// hidden message targets of the cross-thread event bridges (CUIEventBridge). The editor
/// windows themselves ("UIWindow") come from the window-system backends (X11 or headless),
/// which need no class registration.
class CWindowClass
{
public:
    /// Registers prefix + "Bridge" ("Brelvin Punchwright Bridge") as the bridge class; a class
    /// of that name that exists already counts as registered (and is left alone at exit).
    /// Fails with "Unable to register bridge window class '%1' (error %2)." (%2 the pump's
    /// errno). Library start-up, before any editor is built.
    [[nodiscard]] static CErrorChain* init(const CString& prefix);
    /// Unregisters what init registered.
    static void uninit();

private:
    CWindowClass() = delete;
};

} // namespace brv
