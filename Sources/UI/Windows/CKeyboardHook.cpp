#include "UI/Windows/CKeyboardHook.h"

#include "Core/Base/StaticInit.h"
#include "Platform/CCriticalSection.h"
#include "Platform/Input.h"

namespace brv {
namespace {

// The spin count of the hook's lock, as for the framework's other user-interface locks.
constexpr int kHookSpinCount = 4000;

struct CHookState
{
    CCriticalSection lock{kHookSpinCount};
    PlatformWindow targetWindow = kNoPlatformWindow;
    CKeyboardHook::Receiver receiver = nullptr;

    // Nothing stays attached when the library goes: the platform would keep handing keys
    // to code that is gone.
    ~CHookState()
    {
        if (targetWindow != kNoPlatformWindow)
            inputDetachKeyTarget(targetWindow);
    }
};

CHookState g_hook BRV_STATIC_ORDER(kStaticKeyboardHook);

// The platform's key sink: the target's procedure runs under the hook's lock, which its
// key handlers may enter again.
void deliverKey(void*, PlatformWindow target, bool release, uint32_t keyCode, uint32_t modifiers)
{
    CLockScope scope(g_hook.lock);
    if (g_hook.targetWindow != target || g_hook.receiver == nullptr)
        return;
    g_hook.receiver(target, release ? CKeyboardHook::kKeyUpMessage : CKeyboardHook::kKeyDownMessage, keyCode,
                    static_cast<intptr_t>(modifiers));
}

void detachLocked(PlatformWindow window)
{
    if (window == kNoPlatformWindow || window != g_hook.targetWindow)
        return;
    g_hook.targetWindow = kNoPlatformWindow;
    inputDetachKeyTarget(window);
}

} // namespace

void CKeyboardHook::attach(uint64_t window)
{
    if (window == kNoPlatformWindow)
        return;
    CLockScope scope(g_hook.lock);
    g_hook.targetWindow = window;
    // Whether the focus could be taken, keys of our windows go to the target from now on.
    inputAttachKeyTarget(window, &deliverKey, nullptr);
}

void CKeyboardHook::detach(uint64_t window)
{
    CLockScope scope(g_hook.lock);
    detachLocked(window);
}

bool CKeyboardHook::isAttached()
{
    CLockScope scope(g_hook.lock);
    // A window destroyed while attached took its target role with it (Platform/Input.h).
    return g_hook.targetWindow != kNoPlatformWindow && inputKeyTarget() == g_hook.targetWindow;
}

uint64_t CKeyboardHook::target()
{
    CLockScope scope(g_hook.lock);
    return g_hook.targetWindow;
}

void CKeyboardHook::setReceiver(Receiver receiver)
{
    CLockScope scope(g_hook.lock);
    g_hook.receiver = receiver;
}

} // namespace brv
