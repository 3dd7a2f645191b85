#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "Platform/Clipboard.h"
#include "Platform/PixelSurface.h"
#include "Platform/Utf8Utf16.h"
#include "Platform/WindowSystemBackends.h"
#include "Platform/X11ErrorTrap.h"
#include "Platform/X11PixelFormat.h"

namespace brv {
namespace {

Display* g_display = nullptr;
// The visual, depth and colormap of our windows, and how pixels reach them.
CX11PixelFormat g_format;
int g_refusedDepth = 0;
Cursor g_blankCursor = 0;
bool g_pointerShown = true;
bool g_captured = false;
uint32_t g_extraHeld = 0;       // kStateExtra bits: the X core state has none for 8 and 9

Atom g_wmProtocols = 0;
Atom g_wmDeleteWindow = 0;
Atom g_netWmName = 0;
Atom g_utf8String = 0;
Atom g_motifHints = 0;
Atom g_netWmWindowType = 0;
Atom g_netWmTypeUtility = 0;
Atom g_netWmState = 0;
Atom g_netWmStateSkipTaskbar = 0;
Atom g_netActiveWindow = 0;
Atom g_netWmPid = 0;
Atom g_netWorkArea = 0;
Atom g_wmState = 0;

// The input method that composes dead keys (and, under an input-method server, whatever
// the user's method makes of keys), or none: keys are then looked up one by one.
XIM g_im = nullptr;
// The key event being served while the key input hands it to its sink, for the lookup of
// its text through its window's input context.
const XKeyEvent* g_servedKey = nullptr;
uint32_t g_servedCode = 0;
// The key code of the last press the input method took: the text it then commits comes as a
// press of key code 0, handed on under this code so that the key's release repeats it.
uint32_t g_composingCode = 0;
// Key codes whose last press the method took without committing text for it (a dead key, or
// a key that ended a composition with nothing): their releases give nothing either.
bool g_pressTaken[256] = {};

// One GC per window of ours (a GC belongs to a depth); far more than an editor opens.
struct CWindowGc
{
    Window window = 0;
    GC gc = nullptr;
    XIC ic = nullptr;       // the window's input context, none without an input method
    // Expose rectangles gathered until the last of a series (count 0).
    bool exposing = false;
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    // A hosted window: the host's window it is embedded in. A popup: the host's window it
    // belongs to (none for a popup of no host).
    Window embed = 0;
    Window owner = 0;
    bool shown = false;         // mapped on request (x11Show)
    bool withheld = false;      // a popup kept unmapped while its host's editor is not viewable
};
CWindowGc g_gcs[kMaxOwnWindows];

// Windows of the host (above our hosted windows, below the root) whose structure we follow
// for their mapping and reparenting; far more than any nesting of a host's windows.
constexpr int kMaxWatched = 64;
Window g_watched[kMaxWatched] = {};
int g_watchedCount = 0;

// The windows this connection made lately, also those destroyed since: a window manager
// may name one of them active after it is gone, and none of them is another program's.
constexpr int kMadeMemory = 64;
Window g_made[kMadeMemory] = {};
int g_nextMade = 0;

bool madeHere(Window window)
{
    for (Window made : g_made)
        if (made == window && window != 0)
            return true;
    return false;
}

CWindowGc* findGc(Window window)
{
    for (CWindowGc& entry : g_gcs)
        if (entry.window == window && window != 0)
            return &entry;
    return nullptr;
}

uint32_t stateBits(unsigned int state)
{
    uint32_t bits = g_extraHeld;
    if (state & Button1Mask)
        bits |= kStateLeft;
    if (state & Button2Mask)
        bits |= kStateMiddle;
    if (state & Button3Mask)
        bits |= kStateRight;
    if (state & ShiftMask)
        bits |= kStateShift;
    if (state & ControlMask)
        bits |= kStateCtrl;
    if (state & Mod1Mask)
        bits |= kStateAlt;
    return bits;
}

uint32_t buttonBit(unsigned int button)
{
    switch (button) {
    case 1: return kStateLeft;
    case 2: return kStateMiddle;
    case 3: return kStateRight;
    case 8: return kStateExtra1;
    case 9: return kStateExtra2;
    default: return 0;
    }
}

bool readCardinals(Window window, Atom property, long* out, int count)
{
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(g_display, window, property, 0, count, False, XA_CARDINAL, &type, &format, &items, &after,
                           &data) != Success || data == nullptr)
        return false;
    const bool ok = format == 32 && items >= static_cast<unsigned long>(count);
    if (ok)
        std::memcpy(out, data, sizeof(long) * static_cast<size_t>(count));
    XFree(data);
    return ok;
}

bool readWindowProperty(Window window, Atom property, Window& out)
{
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(g_display, window, property, 0, 1, False, XA_WINDOW, &type, &format, &items, &after,
                           &data) != Success || data == nullptr)
        return false;
    const bool ok = format == 32 && items == 1;
    if (ok)
        out = static_cast<Window>(*reinterpret_cast<long*>(data));
    XFree(data);
    return ok;
}

// The window above window, or 0 at the root (or for a window that is gone).
Window parentOf(Window window)
{
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(g_display, window, &root, &parent, &children, &count))
        return 0;
    if (children != nullptr)
        XFree(children);
    return parent == root ? 0 : parent;
}

bool hasWmState(Window window)
{
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    const int status = XGetWindowProperty(g_display, window, g_wmState, 0, 0, False, AnyPropertyType, &type, &format,
                                          &items, &after, &data);
    if (data != nullptr)
        XFree(data);
    return status == Success && type != 0;
}

// The host's client window for a window of the host: the first window from it upwards that
// the window manager marked with WM_STATE (a reparenting manager puts its frame above it,
// and a transient for the frame is one for no client). Without such a window (no window
// manager) the root's child above it.
Window clientWindowOf(Window window)
{
    Window current = window;
    for (int depth = 0; depth < 64 && current != 0; ++depth) {
        if (hasWmState(current))
            return current;
        const Window parent = parentOf(current);
        if (parent == 0)
            return current;
        current = parent;
    }
    return current;
}

bool viewable(Window window)
{
    XWindowAttributes attributes;
    return XGetWindowAttributes(g_display, window, &attributes) && attributes.map_state == IsViewable;
}

// Whether the editor in the host's window owner can be seen: our hosted window there once
// shown, else the host's window itself. A host's window that is gone hides nothing.
bool ownerViewable(Window owner)
{
    for (const CWindowGc& entry : g_gcs)
        if (entry.window != 0 && entry.embed == owner && entry.shown)
            return viewable(entry.window);
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(g_display, owner, &attributes))
        return true;
    return attributes.map_state == IsViewable;
}

// The windows that are gone for all the server has told: gone[i] is set for each of
// windows[0..count) whose DestroyNotify waits in the display's queue. A sync first brings in
// the news of every destruction the server made before it, also another program's (a window
// manager's) that we only hear of as its events; the queue is read, never taken from.
void destroyedWindows(const Window* windows, int count, bool* gone)
{
    struct Scan
    {
        const Window* windows;
        int count;
        bool* gone;
    } scan{windows, count, gone};
    XSync(g_display, False);
    XEvent unused;
    XCheckIfEvent(
        g_display, &unused,
        [](Display*, XEvent* event, XPointer arg) -> Bool {
            const Scan& scan = *reinterpret_cast<const Scan*>(arg);
            if (event->type == DestroyNotify)
                for (int i = 0; i < scan.count; ++i)
                    scan.gone[i] = scan.gone[i] || scan.windows[i] == event->xdestroywindow.window;
            return False;
        },
        reinterpret_cast<XPointer>(&scan));
}

// Follows the mapping of the host's windows that hold ours, and of every window above them:
// the host hides its editor window by unmapping it or a window above it (a window manager's
// frame), which our own window hears nothing of. Windows that hold none of ours any more are
// let go.
void watchHostWindows()
{
    Window wanted[kMaxWatched];
    int count = 0;
    for (const CWindowGc& entry : g_gcs) {
        const Window host = entry.embed != 0 ? entry.embed : entry.owner;
        if (entry.window == 0 || host == 0)
            continue;
        for (Window current = host; current != 0 && count < kMaxWatched; current = parentOf(current)) {
            bool known = false;
            for (int i = 0; i < count; ++i)
                known = known || wanted[i] == current;
            if (!known)
                wanted[count++] = current;
        }
    }
    Window leaving[kMaxWatched];
    int leavingCount = 0;
    for (int i = 0; i < g_watchedCount; ++i) {
        bool kept = false;
        for (int j = 0; j < count; ++j)
            kept = kept || wanted[j] == g_watched[i];
        if (!kept)
            leaving[leavingCount++] = g_watched[i];
    }
    if (leavingCount > 0) {
        // A window destroyed meanwhile took our selection with it, and asking about it would
        // only make an error: an editor's close goes with the host's windows or a window
        // manager's frame destroyed moments before, their news not served yet.
        bool gone[kMaxWatched] = {};
        destroyedWindows(leaving, leavingCount, gone);
        for (int i = 0; i < leavingCount; ++i) {
            XWindowAttributes attributes;
            if (!gone[i] && XGetWindowAttributes(g_display, leaving[i], &attributes))
                XSelectInput(g_display, leaving[i], attributes.your_event_mask & ~StructureNotifyMask);
        }
    }
    for (int j = 0; j < count; ++j) {
        XWindowAttributes attributes;
        if (XGetWindowAttributes(g_display, wanted[j], &attributes) &&
            (attributes.your_event_mask & StructureNotifyMask) == 0)
            XSelectInput(g_display, wanted[j], attributes.your_event_mask | StructureNotifyMask);
        g_watched[j] = wanted[j];
    }
    g_watchedCount = count;
}

// Withholds the popups of every host whose editor cannot be seen and gives back those of
// the hosts whose editor returned, on top and transient for the host's client window as it
// stands now.
void followOwners()
{
    for (CWindowGc& entry : g_gcs) {
        if (entry.window == 0 || entry.owner == 0)
            continue;
        const bool seen = ownerViewable(entry.owner);
        if (!seen && !entry.withheld) {
            entry.withheld = true;
            if (entry.shown)
                XUnmapWindow(g_display, entry.window);
        } else if (seen && entry.withheld) {
            entry.withheld = false;
            XSetTransientForHint(g_display, entry.window, clientWindowOf(entry.owner));
            if (entry.shown)
                XMapRaised(g_display, entry.window);
        }
    }
}

// A host's window we followed is destroyed: its selection went with it, and it is never
// asked about again (its id may come back as another window's).
void forgetWatched(Window window)
{
    for (int i = 0; i < g_watchedCount; ++i)
        if (g_watched[i] == window) {
            g_watched[i] = g_watched[--g_watchedCount];
            return;
        }
}

bool isWatched(Window window)
{
    for (int i = 0; i < g_watchedCount; ++i)
        if (g_watched[i] == window)
            return true;
    for (const CWindowGc& entry : g_gcs)
        if (entry.window == window && entry.embed != 0)
            return true;
    return false;
}

// An input-method server that goes away takes its contexts with it: they are forgotten,
// never destroyed, and keys are looked up one by one from then on.
void inputMethodGone(XIM, XPointer, XPointer)
{
    g_im = nullptr;
    for (CWindowGc& entry : g_gcs)
        entry.ic = nullptr;
}

// Opens the input method. The locale is the host's: setlocale is process-wide and not
// thread-safe, so it is never changed here (the C locale still composes Latin-1 dead keys).
// The locale modifiers are set from XMODIFIERS only when the host set none; when the
// method they name cannot be opened, Xlib's own compose-only method is tried, and the
// modifiers found are put back.
void openInputMethod(Display* display)
{
    g_im = nullptr;
    if (!XSupportsLocale())
        return;
    const char* current = XSetLocaleModifiers(nullptr);
    char before[256] = {};
    const bool hadModifiers = current != nullptr && current[0] != '\0' && std::strlen(current) < sizeof(before);
    if (hadModifiers)
        std::memcpy(before, current, std::strlen(current) + 1);
    else
        XSetLocaleModifiers("");
    g_im = XOpenIM(display, nullptr, nullptr, nullptr);
    if (g_im == nullptr) {
        XSetLocaleModifiers("@im=none");
        g_im = XOpenIM(display, nullptr, nullptr, nullptr);
        XSetLocaleModifiers(hadModifiers ? before : "");
    }
    if (g_im == nullptr)
        return;
    XIMCallback gone = {};
    gone.callback = reinterpret_cast<XIMProc>(&inputMethodGone);
    XSetIMValues(g_im, XNDestroyCallback, &gone, nullptr);
}

// The window's input context: keys only, no pre-edit or status area of the method's own.
// None when the method offers no such style.
XIC createInputContext(Window window)
{
    if (g_im == nullptr)
        return nullptr;
    XIC ic = XCreateIC(g_im, XNInputStyle, XIMPreeditNothing | XIMStatusNothing, XNClientWindow, window,
                       XNFocusWindow, window, nullptr);
    if (ic == nullptr)
        return nullptr;
    // The method may need more of the window's events than the keys we select.
    long filterMask = 0;
    XWindowAttributes attributes;
    if (XGetICValues(ic, XNFilterEvents, &filterMask, nullptr) == nullptr && filterMask != 0 &&
        XGetWindowAttributes(g_display, window, &attributes))
        XSelectInput(g_display, window, attributes.your_event_mask | filterMask);
    return ic;
}

void destroyInputContext(CWindowGc& entry)
{
    if (entry.ic != nullptr)
        XDestroyIC(entry.ic);
    entry.ic = nullptr;
}

// A function key's text is kept only where the keyboard's own text for it is: Backspace,
// Tab, Enter, Escape and the keypad's characters. Xlib gives Delete the unit 0x7F; the key
// is reported by its symbol instead.
bool keepsFunctionKeyText(const KeyText& text)
{
    for (int32_t i = 0; i < text.count; ++i) {
        const char16_t unit = text.units[i];
        if (unit == 0x7F || (unit < 0x20 && unit != 8 && unit != 9 && unit != 13 && unit != 27))
            return false;
    }
    return true;
}

// A window of another process became the active one: its _NET_WM_PID is not ours.
void noteActiveWindowChange()
{
    Window active = 0;
    if (!readWindowProperty(DefaultRootWindow(g_display), g_netActiveWindow, active) || active == 0)
        return;
    // One of ours, maybe destroyed by now: never asked about.
    if (madeHere(active))
        return;
    long pid = 0;
    {
        // Another program's window, which may be gone by now.
        CX11ErrorTrap trap(g_display);
        if (readCardinals(active, g_netWmPid, &pid, 1) && pid == static_cast<long>(getpid()))
            return;
    }
    PlatformWindow windows[kMaxOwnWindows];
    // The popups are our top-level windows, the ones the system tells.
    const int32_t count = windowTableList(windows, kMaxOwnWindows, true);
    WindowRecord record;
    record.event = WindowEvent::AppDeactivate;
    record.other = active;
    for (int32_t i = 0; i < count; ++i)
        windowDeliver(windows[i], record);
}

void translate(XEvent& event)
{
    WindowRecord record;
    PlatformWindow window = event.xany.window;
    switch (event.type) {
    case Expose: {
        CWindowGc* entry = findGc(event.xexpose.window);
        if (entry == nullptr)
            return;
        const int32_t l = event.xexpose.x, t = event.xexpose.y;
        const int32_t r = l + event.xexpose.width, b = t + event.xexpose.height;
        if (!entry->exposing) {
            entry->exposing = true;
            entry->left = l, entry->top = t, entry->right = r, entry->bottom = b;
        } else {
            entry->left = std::min(entry->left, l), entry->top = std::min(entry->top, t);
            entry->right = std::max(entry->right, r), entry->bottom = std::max(entry->bottom, b);
        }
        if (event.xexpose.count != 0)
            return;
        entry->exposing = false;
        record.event = WindowEvent::Paint;
        record.x = entry->left;
        record.y = entry->top;
        record.width = entry->right - entry->left;
        record.height = entry->bottom - entry->top;
        break;
    }
    case MotionNotify:
        record.event = WindowEvent::PointerMove;
        record.x = event.xmotion.x_root;
        record.y = event.xmotion.y_root;
        record.state = stateBits(event.xmotion.state);
        record.timeMs = static_cast<uint32_t>(event.xmotion.time);
        break;
    case ButtonPress:
    case ButtonRelease: {
        const unsigned int button = event.xbutton.button;
        const bool press = event.type == ButtonPress;
        record.x = event.xbutton.x_root;
        record.y = event.xbutton.y_root;
        record.timeMs = static_cast<uint32_t>(event.xbutton.time);
        if (button == 4 || button == 5) {
            if (!press)
                return;
            record.event = WindowEvent::Wheel;
            record.wheel = button == 4 ? 1 : -1;
            record.state = stateBits(event.xbutton.state);
            break;
        }
        const uint32_t bit = buttonBit(button);
        if (bit == 0)
            return;
        if (bit & (kStateExtra1 | kStateExtra2))
            g_extraHeld = press ? (g_extraHeld | bit) : (g_extraHeld & ~bit);
        record.event = press ? WindowEvent::ButtonDown : WindowEvent::ButtonUp;
        record.button = button == 1 ? kButtonLeft
                      : button == 2 ? kButtonMiddle
                      : button == 3 ? kButtonRight
                      : button == 8 ? kButtonExtra1
                                    : kButtonExtra2;
        // The core state is the one before the event; a record carries the one after it.
        record.state = press ? (stateBits(event.xbutton.state) | bit) : (stateBits(event.xbutton.state) & ~bit);
        break;
    }
    case LeaveNotify:
        if (event.xcrossing.mode != NotifyNormal)
            return;     // grabs and ungrabs move no pointer out of the window
        record.event = WindowEvent::PointerLeave;
        break;
    case FocusIn:
        if (CWindowGc* entry = findGc(event.xfocus.window); entry != nullptr && entry->ic != nullptr) {
            // The window may be gone with the host's: an input-method server asks after it.
            CX11ErrorTrap trap(g_display);
            XSetICFocus(entry->ic);
        }
        if (event.xfocus.mode != NotifyNormal && event.xfocus.mode != NotifyWhileGrabbed)
            return;
        record.event = WindowEvent::Activate;
        break;
    case FocusOut: {
        if (CWindowGc* entry = findGc(event.xfocus.window); entry != nullptr && entry->ic != nullptr) {
            CX11ErrorTrap trap(g_display);
            XUnsetICFocus(entry->ic);
        }
        if (event.xfocus.mode != NotifyNormal && event.xfocus.mode != NotifyWhileGrabbed)
            return;
        Window focus = 0;
        int revert = 0;
        XGetInputFocus(g_display, &focus, &revert);
        record.event = WindowEvent::FocusLost;
        record.other = focus > PointerRoot ? focus : 0;
        windowDeliver(window, record);
        record.event = WindowEvent::Deactivate;
        break;
    }
    case ClientMessage:
        if (event.xclient.message_type != g_wmProtocols ||
            static_cast<Atom>(event.xclient.data.l[0]) != g_wmDeleteWindow)
            return;
        record.event = WindowEvent::Close;
        break;
    case PropertyNotify:
        if (event.xproperty.window == DefaultRootWindow(g_display) && event.xproperty.atom == g_netActiveWindow)
            noteActiveWindowChange();
        return;
    default:
        return;
    }
    windowDeliver(window, record);
}

} // namespace

int x11Connect()
{
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return ENXIO;
    g_refusedDepth = 0;
    if (!x11MakePixelFormat(display, g_format, g_refusedDepth)) {
        XCloseDisplay(display);
        return ENOTSUP;
    }
    g_display = display;
    const Window root = DefaultRootWindow(display);
    g_wmProtocols = XInternAtom(display, "WM_PROTOCOLS", False);
    g_wmDeleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
    g_netWmName = XInternAtom(display, "_NET_WM_NAME", False);
    g_utf8String = XInternAtom(display, "UTF8_STRING", False);
    g_motifHints = XInternAtom(display, "_MOTIF_WM_HINTS", False);
    g_netWmWindowType = XInternAtom(display, "_NET_WM_WINDOW_TYPE", False);
    g_netWmTypeUtility = XInternAtom(display, "_NET_WM_WINDOW_TYPE_UTILITY", False);
    g_netWmState = XInternAtom(display, "_NET_WM_STATE", False);
    g_netWmStateSkipTaskbar = XInternAtom(display, "_NET_WM_STATE_SKIP_TASKBAR", False);
    g_netActiveWindow = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
    g_netWmPid = XInternAtom(display, "_NET_WM_PID", False);
    g_netWorkArea = XInternAtom(display, "_NET_WORKAREA", False);
    g_wmState = XInternAtom(display, "WM_STATE", False);
    static char blank[8] = {};
    Pixmap empty = XCreateBitmapFromData(display, root, blank, 8, 8);
    XColor black = {};
    g_blankCursor = XCreatePixmapCursor(display, empty, empty, &black, &black, 0, 0);
    XFreePixmap(display, empty);
    {
        CX11ErrorTrap trap(display);
        XWindowAttributes rootAttributes;
        if (XGetWindowAttributes(display, root, &rootAttributes))
            XSelectInput(display, root, rootAttributes.your_event_mask | PropertyChangeMask);
    }
    g_pointerShown = true;
    g_captured = false;
    g_extraHeld = 0;
    g_composingCode = 0;
    std::memset(g_pressTaken, 0, sizeof(g_pressTaken));
    openInputMethod(display);
    setInputDisplay(display);
    setClipboardDisplay(display);
    x11LendPixelFormat(&g_format);
    setPixelSurfaceDisplay(display, true);
    return 0;
}

int32_t x11RefusedDepth()
{
    return g_refusedDepth;
}

void x11Disconnect()
{
    if (g_display == nullptr)
        return;
    setPixelSurfaceDisplay(nullptr, true);
    setClipboardDisplay(nullptr);
    setInputDisplay(nullptr);
    {
        CX11ErrorTrap trap(g_display);
        if (g_captured)
            XUngrabPointer(g_display, CurrentTime);
        XFreeCursor(g_display, g_blankCursor);
        for (CWindowGc& entry : g_gcs)
            destroyInputContext(entry);
        if (g_im != nullptr)
            XCloseIM(g_im);
        g_im = nullptr;
    }
    x11ReleasePixelFormat(g_format);
    g_watchedCount = 0;     // the selections go with the connection
    for (Window& made : g_made)
        made = 0;               // another connection's ids may come again
    XCloseDisplay(g_display);
    g_display = nullptr;
    g_blankCursor = 0;
}

bool x11WindowExists(PlatformWindow window)
{
    // Ids are 29 bits wide: anything wider is not one, whatever the server would say.
    if (window > 0x1FFFFFFFu)
        return false;
    CX11ErrorTrap trap(g_display);
    XWindowAttributes attributes;
    return XGetWindowAttributes(g_display, static_cast<Window>(window), &attributes) != 0 && trap.sync() == 0;
}

PlatformWindow x11Create(const WindowCreateParams& params, int* error)
{
    CX11ErrorTrap trap(g_display);
    const Window root = DefaultRootWindow(g_display);
    Window parent = root;
    int x = params.x, y = params.y;
    Window transientFor = 0;
    if (!params.popup) {
        XWindowAttributes attributes;
        if (params.parent == kNoPlatformWindow || !XGetWindowAttributes(g_display, params.parent, &attributes)) {
            *error = EINVAL;
            return kNoPlatformWindow;
        }
        parent = static_cast<Window>(params.parent);
        x = 0;
        y = 0;
    } else if (params.parent != kNoPlatformWindow) {
        transientFor = clientWindowOf(static_cast<Window>(params.parent));
    }
    XSetWindowAttributes set = {};
    set.colormap = g_format.colormap;
    set.background_pixmap = None;
    set.border_pixel = 0;
    set.event_mask = ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask | LeaveWindowMask |
                     FocusChangeMask | StructureNotifyMask | KeyPressMask | KeyReleaseMask;
    const Window window =
        XCreateWindow(g_display, parent, x, y, static_cast<unsigned>(params.width), static_cast<unsigned>(params.height),
                      0, g_format.depth, InputOutput, g_format.visual, CWColormap | CWBackPixmap | CWBorderPixel | CWEventMask, &set);
    XSync(g_display, False);
    XWindowAttributes check;
    if (window == 0 || !XGetWindowAttributes(g_display, window, &check)) {
        *error = EIO;
        return kNoPlatformWindow;
    }
    g_made[g_nextMade] = window;
    g_nextMade = (g_nextMade + 1) % kMadeMemory;
    if (params.popup) {
        Atom protocols[] = {g_wmDeleteWindow};
        XSetWMProtocols(g_display, window, protocols, 1);
        // Motif hints: flags MWM_HINTS_DECORATIONS (2), decorations 0.
        long motif[5] = {2, 0, 0, 0, 0};
        XChangeProperty(g_display, window, g_motifHints, g_motifHints, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(motif), 5);
        long type = static_cast<long>(g_netWmTypeUtility);
        XChangeProperty(g_display, window, g_netWmWindowType, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(&type), 1);
        long state = static_cast<long>(g_netWmStateSkipTaskbar);
        XChangeProperty(g_display, window, g_netWmState, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(&state), 1);
        long pid = static_cast<long>(getpid());
        XChangeProperty(g_display, window, g_netWmPid, XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(&pid), 1);
        if (transientFor != 0)
            XSetTransientForHint(g_display, window, transientFor);
        // Without WM_HINTS a manager takes the window for one that wants the focus, and a
        // click-to-focus manager would take it from the field a window such as the
        // on-screen keyboard types into.
        XWMHints wmHints = {};
        wmHints.flags = InputHint;
        wmHints.input = params.takesFocus ? True : False;
        XSetWMHints(g_display, window, &wmHints);
        XSizeHints hints = {};
        hints.flags = USPosition | PPosition;
        hints.x = x;
        hints.y = y;
        XSetWMNormalHints(g_display, window, &hints);
    }
    for (CWindowGc& entry : g_gcs)
        if (entry.window == 0) {
            entry = CWindowGc();
            entry.window = window;
            entry.gc = XCreateGC(g_display, window, 0, nullptr);
            entry.ic = createInputContext(window);
            if (!params.popup) {
                entry.embed = parent;
                watchHostWindows();
            } else if (transientFor != 0) {
                entry.owner = static_cast<Window>(params.parent);
                entry.withheld = !ownerViewable(entry.owner);
                watchHostWindows();
            }
            return window;
        }
    XDestroyWindow(g_display, window);
    *error = ENOMEM;
    return kNoPlatformWindow;
}

void x11Destroy(PlatformWindow window)
{
    CX11ErrorTrap trap(g_display);
    bool hosted = false;
    if (CWindowGc* entry = findGc(static_cast<Window>(window))) {
        hosted = entry->embed != 0 || entry->owner != 0;
        destroyInputContext(*entry);
        XFreeGC(g_display, entry->gc);
        *entry = CWindowGc();
    }
    XDestroyWindow(g_display, static_cast<Window>(window));
    if (hosted)
        watchHostWindows();
}

void x11Show(PlatformWindow window)
{
    CX11ErrorTrap trap(g_display);
    CWindowGc* entry = findGc(static_cast<Window>(window));
    if (entry != nullptr) {
        entry->shown = true;
        // A popup of an editor that cannot be seen appears when the editor does.
        if (entry->withheld)
            return;
    }
    XMapWindow(g_display, static_cast<Window>(window));
    if (entry != nullptr && entry->embed != 0)
        followOwners();
}

void x11SetBounds(PlatformWindow window, bool popup, int32_t x, int32_t y, int32_t width, int32_t height)
{
    CX11ErrorTrap trap(g_display);
    if (popup)
        XMoveResizeWindow(g_display, static_cast<Window>(window), x, y, static_cast<unsigned>(width),
                          static_cast<unsigned>(height));
    else
        XResizeWindow(g_display, static_cast<Window>(window), static_cast<unsigned>(width),
                      static_cast<unsigned>(height));
}

bool x11Bounds(PlatformWindow window, int32_t& x, int32_t& y, int32_t& width, int32_t& height)
{
    CX11ErrorTrap trap(g_display);
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(g_display, static_cast<Window>(window), &attributes))
        return false;
    Window child = 0;
    int rx = 0, ry = 0;
    if (!XTranslateCoordinates(g_display, static_cast<Window>(window), attributes.root, 0, 0, &rx, &ry, &child))
        return false;
    x = rx;
    y = ry;
    width = attributes.width;
    height = attributes.height;
    return true;
}

void x11SetTitle(PlatformWindow window, const char* utf8)
{
    CX11ErrorTrap trap(g_display);
    XChangeProperty(g_display, static_cast<Window>(window), g_netWmName, g_utf8String, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(utf8), static_cast<int>(std::strlen(utf8)));
}

void x11Blit(PlatformWindow window, const uint32_t* pixels, int32_t stride, int32_t x, int32_t y, int32_t width,
             int32_t height)
{
    CWindowGc* entry = findGc(static_cast<Window>(window));
    if (entry == nullptr)
        return;
    CX11ErrorTrap trap(g_display);
    if (g_format.kind != X11PixelKind::direct) {
        // The screen's own pixels, made for this blit.
        XImage* converted = x11CreateConvertedImage(g_format, width, height);
        if (converted == nullptr)
            return;
        x11ConvertPixels(g_format, pixels, stride, converted, width, height, x, y);
        XPutImage(g_display, static_cast<Window>(window), entry->gc, converted, 0, 0, x, y,
                  static_cast<unsigned>(width), static_cast<unsigned>(height));
        XDestroyImage(converted);
        return;
    }
    // The image borrows the caller's rows; its data pointer is cleared before it is freed.
    XImage* image = XCreateImage(g_display, g_format.visual, static_cast<unsigned>(g_format.depth), ZPixmap, 0,
                                 reinterpret_cast<char*>(const_cast<uint32_t*>(pixels)), static_cast<unsigned>(width),
                                 static_cast<unsigned>(height), 32, stride * 4);
    if (image == nullptr)
        return;
    XPutImage(g_display, static_cast<Window>(window), entry->gc, image, 0, 0, x, y, static_cast<unsigned>(width),
              static_cast<unsigned>(height));
    image->data = nullptr;
    XDestroyImage(image);
}

void x11Capture(PlatformWindow window)
{
    CX11ErrorTrap trap(g_display);
    const int result = XGrabPointer(g_display, static_cast<Window>(window), False,
                                    ButtonPressMask | ButtonReleaseMask | PointerMotionMask, GrabModeAsync,
                                    GrabModeAsync, None, g_pointerShown ? None : g_blankCursor, CurrentTime);
    g_captured = result == GrabSuccess;
}

void x11ReleaseCapture()
{
    if (!g_captured)
        return;
    XUngrabPointer(g_display, CurrentTime);     // names no window: nothing to trap
    g_captured = false;
}

void x11Warp(int32_t x, int32_t y)
{
    // The root only, which never goes: nothing to trap.
    XWarpPointer(g_display, None, DefaultRootWindow(g_display), 0, 0, 0, 0, x, y);
}

void x11ShowPointer(bool show)
{
    g_pointerShown = show;
    CX11ErrorTrap trap(g_display);
    PlatformWindow windows[kMaxOwnWindows];
    const int32_t count = windowTableList(windows, kMaxOwnWindows);
    for (int32_t i = 0; i < count; ++i) {
        if (show)
            XUndefineCursor(g_display, static_cast<Window>(windows[i]));
        else
            XDefineCursor(g_display, static_cast<Window>(windows[i]), g_blankCursor);
    }
    if (g_captured)
        XChangeActivePointerGrab(g_display, ButtonPressMask | ButtonReleaseMask | PointerMotionMask,
                                 show ? None : g_blankCursor, CurrentTime);
}

void x11SetFocus(PlatformWindow window)
{
    CX11ErrorTrap trap(g_display);
    XSetInputFocus(g_display, static_cast<Window>(window), RevertToParent, CurrentTime);
}

bool x11DesktopRect(int32_t& left, int32_t& top, int32_t& right, int32_t& bottom)
{
    if (g_display == nullptr)
        return false;
    left = 0;
    top = 0;
    right = DisplayWidth(g_display, DefaultScreen(g_display));
    bottom = DisplayHeight(g_display, DefaultScreen(g_display));
    return true;
}

namespace {

// The monitor that holds most of the rectangle, else the nearest one (XRandR's monitors of
// the screen); false when the server has no RandR or reports none.
bool monitorOf(int32_t x, int32_t y, int32_t width, int32_t height, int32_t out[4])
{
    int eventBase = 0;
    int errorBase = 0;
    if (!XRRQueryExtension(g_display, &eventBase, &errorBase))
        return false;
    int count = 0;
    XRRMonitorInfo* monitors = XRRGetMonitors(g_display, DefaultRootWindow(g_display), True, &count);
    if (monitors == nullptr)
        return false;
    int64_t bestArea = -1;
    int64_t bestDistance = INT64_MAX;
    for (int i = 0; i < count; ++i) {
        const XRRMonitorInfo& m = monitors[i];
        const int64_t w = std::min<int64_t>(x + width, m.x + m.width) - std::max<int64_t>(x, m.x);
        const int64_t h = std::min<int64_t>(y + height, m.y + m.height) - std::max<int64_t>(y, m.y);
        const int64_t area = w > 0 && h > 0 ? w * h : 0;
        // Without overlap: the distance between the rectangle and the monitor, on both axes.
        const int64_t dx = std::max<int64_t>({0, m.x - (int64_t(x) + width), int64_t(x) - (m.x + m.width)});
        const int64_t dy = std::max<int64_t>({0, m.y - (int64_t(y) + height), int64_t(y) - (m.y + m.height)});
        const int64_t distance = dx * dx + dy * dy;
        if (area > bestArea || (area == 0 && bestArea == 0 && distance < bestDistance)) {
            bestArea = area;
            bestDistance = distance;
            out[0] = m.x;
            out[1] = m.y;
            out[2] = m.width;
            out[3] = m.height;
        }
    }
    XRRFreeMonitors(monitors);
    return count > 0;
}

} // namespace

bool x11WorkArea(int32_t x, int32_t y, int32_t width, int32_t height, int32_t& outX, int32_t& outY,
                 int32_t& outWidth, int32_t& outHeight)
{
    // The monitor that holds the window (XRandR), cut to the desktop's work area
    // (_NET_WORKAREA of the first desktop, which leaves out panels); without RandR the work
    // area alone, else the screen.
    CX11ErrorTrap trap(g_display);
    int32_t screen[4] = {0, 0, DisplayWidth(g_display, DefaultScreen(g_display)),
                         DisplayHeight(g_display, DefaultScreen(g_display))};
    int32_t monitor[4] = {screen[0], screen[1], screen[2], screen[3]};
    const bool haveMonitor = monitorOf(x, y, width, height, monitor);
    long area[4] = {};
    int32_t work[4] = {screen[0], screen[1], screen[2], screen[3]};
    if (readCardinals(DefaultRootWindow(g_display), g_netWorkArea, area, 4) && area[2] > 0 && area[3] > 0)
        for (int i = 0; i < 4; ++i)
            work[i] = static_cast<int32_t>(area[i]);
    int32_t result[4] = {work[0], work[1], work[2], work[3]};
    if (haveMonitor) {
        const int32_t left = std::max(monitor[0], work[0]);
        const int32_t top = std::max(monitor[1], work[1]);
        const int32_t right = std::min(monitor[0] + monitor[2], work[0] + work[2]);
        const int32_t bottom = std::min(monitor[1] + monitor[3], work[1] + work[3]);
        if (right > left && bottom > top) {
            result[0] = left;
            result[1] = top;
            result[2] = right - left;
            result[3] = bottom - top;
        } else {
            // A work area that misses the monitor (one desktop's area spans the others): the
            // whole monitor.
            for (int i = 0; i < 4; ++i)
                result[i] = monitor[i];
        }
    }
    outX = result[0];
    outY = result[1];
    outWidth = result[2];
    outHeight = result[3];
    return true;
}

int32_t x11Pump()
{
    int32_t served = 0;
    while (g_display != nullptr && XPending(g_display) > 0) {
        XEvent event;
        XNextEvent(g_display, &event);
        ++served;
        // The input method sees every event first: a key it takes (a dead key that starts a
        // composition) gives nothing yet, and its own protocol's events are its own.
        // Xlib's own method clears the key code of the event it takes.
        const bool codedPress = event.type == KeyPress && event.xkey.keycode != 0;
        const uint32_t code = codedPress ? event.xkey.keycode : 0;
        if (g_im != nullptr && XFilterEvent(&event, None)) {
            if (codedPress) {
                g_composingCode = code;
                g_pressTaken[code & 0xFF] = true;
            }
            continue;
        }
        if (event.type == KeyRelease && g_pressTaken[event.xkey.keycode & 0xFF]) {
            g_pressTaken[event.xkey.keycode & 0xFF] = false;
            continue;
        }
        if (clipboardHandleX11Event(&event))
            continue;
        if (event.type == KeyPress || event.type == KeyRelease) {
            XEvent handed = event;
            if (event.type == KeyPress && event.xkey.keycode == 0)
                handed.xkey.keycode = g_composingCode;
            if (event.type == KeyPress)
                g_pressTaken[handed.xkey.keycode & 0xFF] = false;
            g_servedKey = &event.xkey;
            g_servedCode = handed.xkey.keycode;
            const bool consumed = inputHandleX11Event(&handed);
            g_servedKey = nullptr;
            if (consumed)
                continue;
        } else if (inputHandleX11Event(&event)) {
            continue;
        }
        if (event.type == MappingNotify) {
            // The keyboard's layout changed: later lookups use the new one.
            XRefreshKeyboardMapping(&event.xmapping);
            continue;
        }
        if (event.type == DestroyNotify) {
            // The host destroyed its window and ours with it: forget ours, drop its events.
            // Else a host's window we follow, or a frame above it, is gone.
            const PlatformWindow gone = event.xdestroywindow.window;
            if (windowTableHas(gone)) {
                windowTableRemove(gone);
                inputSetOwnWindow(gone, false);
                if (CWindowGc* entry = findGc(static_cast<Window>(gone))) {
                    CX11ErrorTrap trap(g_display);
                    const bool hosted = entry->embed != 0 || entry->owner != 0;
                    destroyInputContext(*entry);
                    XFreeGC(g_display, entry->gc);
                    *entry = CWindowGc();
                    if (hosted)
                        watchHostWindows();
                }
            } else {
                forgetWatched(static_cast<Window>(gone));
            }
            continue;
        }
        if (event.type == MapNotify || event.type == UnmapNotify || event.type == ReparentNotify) {
            // Our hosted windows or the host's windows above them: the editor was shown or
            // hidden, or moved under another window (a window manager's frame).
            const Window changed = event.type == MapNotify     ? event.xmap.window
                                 : event.type == UnmapNotify ? event.xunmap.window
                                                             : event.xreparent.window;
            if (isWatched(changed)) {
                CX11ErrorTrap trap(g_display);
                if (event.type == ReparentNotify)
                    watchHostWindows();
                followOwners();
            }
            continue;
        }
        // Served without a trap, which would wait for the server twice an event: translate
        // traps the few requests that name a window which may be gone, and the editor's
        // handlers reach the server through this file's calls, each trapped where its window
        // may be gone. An error of any other request is a fault of ours, left for the host's
        // handler to tell.
        translate(event);
    }
    return served;
}

void x11KeyText(uint32_t keyCode, uint32_t modifiers, KeyText& out)
{
    // The event being served when it is this key's: its window's input context composes it.
    // Otherwise (a release whose press went unseen, a key handed on later) the key alone,
    // with the modifiers given.
    XKeyEvent key = {};
    XIC ic = nullptr;
    if (g_servedKey != nullptr && g_servedCode == keyCode) {
        key = *g_servedKey;
        if (key.type == KeyPress)
            if (CWindowGc* entry = findGc(key.window))
                ic = entry->ic;
    } else {
        key.type = KeyPress;
        key.display = g_display;
        key.keycode = keyCode;
        key.state = ((modifiers & kKeyShift) ? ShiftMask : 0) | ((modifiers & kKeyCtrl) ? ControlMask : 0) |
                    ((modifiers & kKeyAlt) ? Mod1Mask : 0);
    }
    char buffer[64] = {};
    KeySym keysym = NoSymbol;
    if (ic != nullptr) {
        Status status = XLookupNone;
        const int bytes = Xutf8LookupString(ic, &key, buffer, sizeof(buffer) - 1, &keysym, &status);
        if (status != XLookupKeySym && status != XLookupBoth)
            keysym = NoSymbol;
        if ((status == XLookupChars || status == XLookupBoth) && bytes > 0) {
            // More than 8 units (a long committed string) keeps its first 8.
            char16_t units[sizeof(buffer)];
            const size_t count = utf8ToUtf16(buffer, static_cast<size_t>(bytes), units);
            for (size_t i = 0; i < count && out.count < 8; ++i)
                out.units[out.count++] = units[i];
        }
    } else {
        const int bytes = XLookupString(&key, buffer, sizeof(buffer) - 1, &keysym, nullptr);
        if (keysym > 0x1000000 && keysym <= 0x110FFFF) {
            // A Unicode keysym beyond the Latin-1 text XLookupString gives: its code point.
            out.count = static_cast<int32_t>(codePointToUtf16(static_cast<uint32_t>(keysym - 0x1000000), out.units));
        } else {
            // Latin-1 text, control units with Ctrl.
            for (int i = 0; i < bytes && out.count < 8; ++i)
                out.units[out.count++] = static_cast<unsigned char>(buffer[i]);
        }
    }
    out.keysym = static_cast<uint32_t>(keysym);
    if (keysym >= 0xFE50 && keysym <= 0xFE8F) {
        out = KeyText();
        out.keysym = static_cast<uint32_t>(keysym);
        out.count = -1;     // a dead key the method did not take: nothing yet
        return;
    }
    if (keysym >= 0xFF00 && keysym <= 0xFFFF && !keepsFunctionKeyText(out)) {
        out.count = 0;      // a named key: its symbol says which
        for (char16_t& unit : out.units)
            unit = 0;
    }
}

} // namespace brv
