#include <X11/XKBlib.h>
#include <X11/Xlib.h>

#include "Platform/InputBackends.h"
#include "Platform/X11ErrorTrap.h"

namespace brv {
namespace {

// The display the window system opened, and the window the key target took the X focus
// from, under the input lock.
Display* g_display = nullptr;
Window g_focusBefore = None;

// The parent of window and the root of its screen; false when the tree cannot be read.
bool parentOf(Window window, Window* parent, Window* root)
{
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(g_display, window, root, parent, &children, &count))
        return false;
    if (children != nullptr)
        XFree(children);
    return true;
}

// The top-level window that window sits in (the child of the root on its way up); None
// when the tree cannot be read.
Window topLevelOf(Window window)
{
    Window current = window;
    for (int depth = 0; depth < 64 && current != None; ++depth) {
        Window root = None;
        Window parent = None;
        if (!parentOf(current, &parent, &root))
            return None;
        if (parent == root || parent == None)
            return current;
        current = parent;
    }
    return None;
}

bool isInside(Window window, Window ancestor)
{
    Window current = window;
    for (int depth = 0; depth < 64 && current != None; ++depth) {
        if (current == ancestor)
            return true;
        Window root = None;
        Window parent = None;
        if (!parentOf(current, &parent, &root) || parent == root)
            return false;
        current = parent;
    }
    return false;
}

} // namespace

PlatformWindow x11TopLevelOf(PlatformWindow window)
{
    CX11ErrorTrap quiet(g_display);
    return topLevelOf(static_cast<Window>(window));
}

bool x11InputActive()
{
    return g_display != nullptr;
}

void x11InputSetDisplay(void* display)
{
    g_display = static_cast<Display*>(display);
    g_focusBefore = None;
    if (g_display != nullptr) {
        // Held keys repeat as presses without releases in between, as the framework expects.
        Bool supported = False;
        XkbSetDetectableAutoRepeat(g_display, True, &supported);
    }
}

bool x11ReadPointer(PointerState& out)
{
    Window root = None;
    Window child = None;
    int rootX = 0;
    int rootY = 0;
    int windowX = 0;
    int windowY = 0;
    unsigned int mask = 0;
    if (!XQueryPointer(g_display, DefaultRootWindow(g_display), &root, &child, &rootX, &rootY, &windowX, &windowY,
                       &mask))
        return false;
    out.x = rootX;
    out.y = rootY;
    out.left = (mask & Button1Mask) != 0;
    out.right = (mask & Button3Mask) != 0;
    out.shift = (mask & ShiftMask) != 0;
    out.ctrl = (mask & ControlMask) != 0;
    out.alt = (mask & Mod1Mask) != 0;
    return true;
}

bool x11TakeFocus(PlatformWindow target)
{
    CX11ErrorTrap quiet(g_display);
    Window focus = None;
    int revert = 0;
    XGetInputFocus(g_display, &focus, &revert);
    const Window want = static_cast<Window>(target);
    if (focus == want)
        return true;
    if (focus == None || focus == PointerRoot)
        return false;
    const bool ours = inputIsOwnWindow(focus);
    // Only from the host's window that holds our editor, or from one of ours: the focus of
    // another application (or of another host window) is never taken.
    const Window top = topLevelOf(want);
    if (!ours && (top == None || !isInside(focus, top)))
        return false;
    if (!ours || g_focusBefore == None)
        g_focusBefore = focus;
    XSetInputFocus(g_display, want, RevertToParent, CurrentTime);
    return true;
}

void x11GiveFocusBack(PlatformWindow target)
{
    CX11ErrorTrap quiet(g_display);
    Window focus = None;
    int revert = 0;
    XGetInputFocus(g_display, &focus, &revert);
    if (g_focusBefore != None && (focus == static_cast<Window>(target) || inputIsOwnWindow(focus)))
        XSetInputFocus(g_display, g_focusBefore, RevertToParent, CurrentTime);
    g_focusBefore = None;
}

bool x11KeyOfEvent(void* event, PlatformWindow* window, uint32_t* keyCode, uint32_t* modifiers, bool* release)
{
    XEvent* x = static_cast<XEvent*>(event);
    if (x == nullptr || (x->type != KeyPress && x->type != KeyRelease) || x->xkey.display != g_display)
        return false;
    *window = x->xkey.window;
    *keyCode = x->xkey.keycode;
    *release = x->type == KeyRelease;
    *modifiers = ((x->xkey.state & ShiftMask) != 0 ? kKeyShift : 0) | ((x->xkey.state & ControlMask) != 0 ? kKeyCtrl : 0)
                 | ((x->xkey.state & Mod1Mask) != 0 ? kKeyAlt : 0);
    return true;
}

} // namespace brv
