#include "Platform/Input.h"

#include "Platform/CCriticalSection.h"
#include "Platform/InputBackends.h"

namespace brv {
namespace {

// Guards the key target, the sink, the own-window set and both backends' state. No other
// lock is taken under it and it is released before a sink runs. Made with the pump's state
// and before every framework object, so that the keyboard hook can still detach its
// target when the library unloads.
CCriticalSection g_inputLock __attribute__((init_priority(1005)));

CCriticalSection& inputLock()
{
    return g_inputLock;
}

struct CKeyTarget
{
    PlatformWindow window = kNoPlatformWindow;
    KeySink sink = nullptr;
    void* context = nullptr;
};

CKeyTarget g_target;
PlatformWindow g_own[kMaxOwnWindows];
int32_t g_ownCount = 0;

// Hands a key of window to the target's sink when there is a target and window is ours.
bool forwardKey(PlatformWindow window, bool release, uint32_t keyCode, uint32_t modifiers)
{
    CKeyTarget target;
    {
        CLockScope scope(inputLock());
        if (g_target.window == kNoPlatformWindow || g_target.sink == nullptr || !inputIsOwnWindow(window))
            return false;
        target = g_target;
    }
    target.sink(target.context, target.window, release, keyCode, modifiers);
    return true;
}

} // namespace

bool inputIsOwnWindow(PlatformWindow window)
{
    for (int32_t i = 0; i < g_ownCount; ++i)
        if (g_own[i] == window)
            return true;
    return false;
}

bool inputReadPointer(PointerState& out)
{
    CLockScope scope(inputLock());
    if (x11InputActive())
        return x11ReadPointer(out);
    return headlessReadPointer(out);
}

bool inputAttachKeyTarget(PlatformWindow target, KeySink sink, void* context)
{
    if (target == kNoPlatformWindow || sink == nullptr)
        return false;
    CLockScope scope(inputLock());
    // From one target to the next the focus moves between our windows directly; it goes
    // back to where it came from only when the last target is detached.
    g_target.window = target;
    g_target.sink = sink;
    g_target.context = context;
    return x11InputActive() ? x11TakeFocus(target) : headlessTakeFocus(target);
}

void inputDetachKeyTarget(PlatformWindow target)
{
    CLockScope scope(inputLock());
    if (target == kNoPlatformWindow || target != g_target.window)
        return;
    if (x11InputActive())
        x11GiveFocusBack(target);
    else
        headlessGiveFocusBack(target);
    g_target = CKeyTarget();
}

PlatformWindow inputKeyTarget()
{
    CLockScope scope(inputLock());
    return g_target.window;
}

void inputSetOwnWindow(PlatformWindow window, bool own)
{
    if (window == kNoPlatformWindow)
        return;
    CLockScope scope(inputLock());
    // A window that goes can no longer be the key target, whoever forgot to detach it.
    if (!own && g_target.window == window)
        g_target = CKeyTarget();
    for (int32_t i = 0; i < g_ownCount; ++i) {
        if (g_own[i] == window) {
            if (!own)
                g_own[i] = g_own[--g_ownCount];
            return;
        }
    }
    if (own && g_ownCount < kMaxOwnWindows)
        g_own[g_ownCount++] = window;
}

PlatformWindow inputTopLevelOf(PlatformWindow window)
{
    if (window == kNoPlatformWindow)
        return kNoPlatformWindow;
    CLockScope scope(inputLock());
    return x11InputActive() ? x11TopLevelOf(window) : headlessTopLevelOf(window);
}

void setInputDisplay(void* display)
{
    CLockScope scope(inputLock());
    if (display == nullptr)
        g_target = CKeyTarget();
    x11InputSetDisplay(display);
}

bool inputHandleX11Event(void* event)
{
    PlatformWindow window = kNoPlatformWindow;
    uint32_t keyCode = 0;
    uint32_t modifiers = 0;
    bool release = false;
    {
        CLockScope scope(inputLock());
        if (!x11InputActive() || !x11KeyOfEvent(event, &window, &keyCode, &modifiers, &release))
            return false;
    }
    return forwardKey(window, release, keyCode, modifiers);
}

void headlessSetPointer(const PointerState& state)
{
    CLockScope scope(inputLock());
    headlessStorePointer(state);
}

bool headlessInjectKey(PlatformWindow window, bool release, uint32_t keyCode, uint32_t modifiers)
{
    return forwardKey(window, release, keyCode, modifiers);
}

PlatformWindow headlessFocusWindow()
{
    CLockScope scope(inputLock());
    return headlessFocus();
}

void headlessSetFocusWindow(PlatformWindow window)
{
    CLockScope scope(inputLock());
    headlessStoreFocus(window);
}

void headlessSetTopLevel(PlatformWindow window, PlatformWindow topLevel)
{
    CLockScope scope(inputLock());
    headlessStoreTopLevel(window, topLevel);
}

} // namespace brv
