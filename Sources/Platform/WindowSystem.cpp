/*
 * Offers one set of window operations over two backends: X11 while a connection is held, the
 * headless one otherwise. The choice is made afresh in each call, so a window has to be used under
 * the backend that created it. A fixed table keeps the procedure, user data and queued paint of
 * each own window; creation fills a slot and destruction empties it. Events reach the procedure
 * through windowDeliver, while paints are first merged into one rectangle per window and served
 * afterwards. The tables are plain globals without a lock, so calls must not overlap between
 * threads.
 */
#include <cerrno>
#include <cstring>

#include "Platform/WindowSystemBackends.h"

namespace brv {
namespace {

// Classes an editor registers: "UIWindow" and the tests' own; far more than needed.
constexpr int32_t kMaxClasses = 16;
// Counts the terminating zero, so a name has at most 127 bytes.
constexpr size_t kMaxClassName = 128;

struct CClassEntry
{
    char name[kMaxClassName] = {};
    // Null marks a free slot.
    WindowProc proc = nullptr;
};
CClassEntry g_classes[kMaxClasses];

struct CWindowEntry
{
    // kNoPlatformWindow marks a free slot; resetting the entry also drops its queued paint.
    PlatformWindow window = kNoPlatformWindow;
    WindowProc proc = nullptr;
    void* userData = nullptr;
    bool popup = false;
    bool paintQueued = false;
    uint64_t stackOrder = 0;    // 0 until shown; a later show lies above
    int32_t left = 0, top = 0, right = 0, bottom = 0;   // the queued paint's bounding box
};
CWindowEntry g_windows[kMaxOwnWindows];

// The units of the last press of each key code, repeated by its release: an input method
// gives a release no text of its own.
constexpr int32_t kPressMemory = 32;
struct CPressEntry
{
    uint32_t keyCode = 0;
    KeyText text;
};
CPressEntry g_presses[kPressMemory];
// The slot that the next new key code overwrites.
int32_t g_nextPress = 0;

// Holders of the X11 connection; above zero selects the X11 backend.
int g_connections = 0;
uint64_t g_stackCounter = 0;
bool g_pressTakesFocus = true;

CClassEntry* findClass(const char* name)
{
    for (CClassEntry& entry : g_classes)
        if (entry.proc != nullptr && std::strcmp(entry.name, name) == 0)
            return &entry;
    return nullptr;
}

CWindowEntry* findWindow(PlatformWindow window)
{
    // Without this test the search would match a free slot, since those hold kNoPlatformWindow.
    if (window == kNoPlatformWindow)
        return nullptr;
    for (CWindowEntry& entry : g_windows)
        if (entry.window == window)
            return &entry;
    return nullptr;
}

bool deliverPaint(CWindowEntry* entry)
{
    if (!entry->paintQueued)
        return false;
    // Cleared before the procedure runs, so that an invalidation made while painting queues a new
    // paint instead of being lost.
    entry->paintQueued = false;
    WindowRecord paint;
    paint.event = WindowEvent::Paint;
    paint.x = entry->left;
    paint.y = entry->top;
    paint.width = entry->right - entry->left;
    paint.height = entry->bottom - entry->top;
    // The entry is not touched after the call, because the procedure may destroy its window and so
    // empty the slot.
    const PlatformWindow window = entry->window;
    entry->proc(window, paint);
    return true;
}

} // namespace

int windowRegisterClass(const char* name, WindowProc proc)
{
    // The length test keeps the strcpy below within the entry's name.
    if (name == nullptr || name[0] == '\0' || proc == nullptr || std::strlen(name) >= kMaxClassName)
        return EINVAL;
    if (findClass(name) != nullptr)
        return EEXIST;
    for (CClassEntry& entry : g_classes)
        if (entry.proc == nullptr) {
            std::strcpy(entry.name, name);
            entry.proc = proc;
            return 0;
        }
    return ENOMEM;
}

int windowUnregisterClass(const char* name)
{
    // Windows already created keep working, since their table entries hold their own copy of the
    // procedure.
    CClassEntry* entry = name != nullptr ? findClass(name) : nullptr;
    if (entry == nullptr)
        return ENOENT;
    *entry = CClassEntry();
    return 0;
}

int windowSystemConnect()
{
    // Only the first holder opens the connection. If that fails the count stays 0 and the headless
    // backend remains in use.
    if (g_connections == 0)
        if (int error = x11Connect())
            return error;
    ++g_connections;
    return 0;
}

void windowSystemDisconnect()
{
    if (g_connections == 0)
        return;
    if (g_connections > 1) {
        --g_connections;
        return;
    }
    // The windows left are X windows: destroyed while the connection still counts as held.
    PlatformWindow left[kMaxOwnWindows];
    // Works from a copy of the handles, as each windowDestroy changes the table.
    const int32_t count = windowTableList(left, kMaxOwnWindows);
    for (int32_t i = 0; i < count; ++i)
        windowDestroy(left[i]);
    g_connections = 0;
    x11Disconnect();
}

int32_t windowSystemRefusedDepth()
{
    return x11RefusedDepth();
}

bool windowSystemIsX11()
{
    return g_connections > 0;
}

bool windowIsHostWindow(PlatformWindow window)
{
    if (window == kNoPlatformWindow)
        return false;
    // The headless backend has no host windows to look up, so it accepts whatever is not
    // kNoPlatformWindow.
    return windowSystemIsX11() ? x11WindowExists(window) : true;
}

bool windowTableAdd(PlatformWindow window, WindowProc proc, bool popup)
{
    for (CWindowEntry& entry : g_windows)
        if (entry.window == kNoPlatformWindow) {
            entry = CWindowEntry();
            entry.window = window;
            entry.proc = proc;
            entry.popup = popup;
            return true;
        }
    return false;
}

void windowTableRemove(PlatformWindow window)
{
    if (CWindowEntry* entry = findWindow(window))
        *entry = CWindowEntry();
}

bool windowTableHas(PlatformWindow window)
{
    return findWindow(window) != nullptr;
}

int32_t windowTableList(PlatformWindow* out, int32_t capacity, bool popupsOnly)
{
    int32_t count = 0;
    // Handles come in slot order, not stacking order, and those beyond capacity are left out
    // without notice.
    for (const CWindowEntry& entry : g_windows)
        if (entry.window != kNoPlatformWindow && (entry.popup || !popupsOnly) && count < capacity)
            out[count++] = entry.window;
    return count;
}

// Runs the procedure at once for everything but a paint, then serves the queued paints of all
// windows, so what a handler invalidates is drawn before this returns. The entry is not used after
// the procedure, which may have destroyed the window.
bool windowDeliver(PlatformWindow window, const WindowRecord& record)
{
    CWindowEntry* entry = findWindow(window);
    if (entry == nullptr)
        return false;
    if (record.event == WindowEvent::Paint) {
        // A system paint joins what the window queued itself.
        windowInvalidate(window, record.x, record.y, record.width, record.height);
    } else {
        entry->proc(window, record);
    }
    windowDeliverQueuedPaints();
    return true;
}

// Makes one pass over the slots, so a procedure that invalidates itself while painting cannot keep
// it going: that paint waits for the next call. A paint queued meanwhile for a later slot is still
// served in this pass.
int32_t windowDeliverQueuedPaints()
{
    int32_t delivered = 0;
    for (CWindowEntry& entry : g_windows)
        if (entry.window != kNoPlatformWindow && deliverPaint(&entry))
            ++delivered;
    return delivered;
}

PlatformWindow windowCreate(const WindowCreateParams& params, int* error)
{
    int ignored = 0;
    // Lets the code below write err without testing whether the caller passed a pointer.
    int& err = error != nullptr ? *error : ignored;
    const CClassEntry* windowClass = params.className != nullptr ? findClass(params.className) : nullptr;
    if (windowClass == nullptr) {
        err = ENOENT;
        return kNoPlatformWindow;
    }
    if (params.width <= 0 || params.height <= 0) {
        err = EINVAL;
        return kNoPlatformWindow;
    }
    const PlatformWindow window = windowSystemIsX11() ? x11Create(params, &err) : headlessCreate(params, &err);
    if (window == kNoPlatformWindow)
        return kNoPlatformWindow;
    // With the table full, the backend window just made is destroyed again, so a failed call
    // leaves none behind.
    if (!windowTableAdd(window, windowClass->proc, params.popup)) {
        if (windowSystemIsX11())
            x11Destroy(window);
        else
            headlessDestroy(window);
        err = ENOMEM;
        return kNoPlatformWindow;
    }
    // Paired with the call in windowDestroy that passes false.
    inputSetOwnWindow(window, true);
    err = 0;
    return window;
}

int windowDestroy(PlatformWindow window)
{
    if (!windowTableHas(window))
        return EBADF;
    // The entry goes first, so a record that arrives while the backend destroys the window finds
    // no procedure to call.
    windowTableRemove(window);
    inputSetOwnWindow(window, false);
    if (windowSystemIsX11())
        x11Destroy(window);
    else
        headlessDestroy(window);
    return 0;
}

int windowSetUserData(PlatformWindow window, void* data)
{
    CWindowEntry* entry = findWindow(window);
    if (entry == nullptr)
        return EBADF;
    entry->userData = data;
    return 0;
}

void* windowUserData(PlatformWindow window)
{
    CWindowEntry* entry = findWindow(window);
    return entry != nullptr ? entry->userData : nullptr;
}

int windowShow(PlatformWindow window)
{
    if (!windowTableHas(window))
        return EBADF;
    if (windowSystemIsX11())
        x11Show(window);
    else
        headlessShow(window);
    // The counter only grows: showing A, B and A again gives A 1, B 2, then A 3, which puts A
    // above B.
    findWindow(window)->stackOrder = ++g_stackCounter;
    return 0;
}

bool windowIsAbove(PlatformWindow upper, PlatformWindow lower)
{
    if (upper == lower)
        return false;
    const CWindowEntry* up = findWindow(upper);
    const CWindowEntry* down = findWindow(lower);
    if (up == nullptr)
        return false;
    // A lower window that is not in the table counts as below every own window. Two own windows
    // not yet shown both have 0, so neither is above the other.
    return down == nullptr || up->stackOrder > down->stackOrder;
}

bool windowDesktopRect(int32_t& left, int32_t& top, int32_t& right, int32_t& bottom)
{
    return windowSystemIsX11() ? x11DesktopRect(left, top, right, bottom)
                               : headlessDesktopRect(left, top, right, bottom);
}

int windowSetBounds(PlatformWindow window, int32_t x, int32_t y, int32_t width, int32_t height)
{
    CWindowEntry* entry = findWindow(window);
    if (entry == nullptr)
        return EBADF;
    // Sizes below 1 are raised to 1 here, whereas windowCreate refuses them with EINVAL.
    if (width < 1)
        width = 1;
    if (height < 1)
        height = 1;
    if (windowSystemIsX11())
        x11SetBounds(window, entry->popup, x, y, width, height);
    else
        headlessSetBounds(window, x, y, width, height);
    return 0;
}

bool windowBounds(PlatformWindow window, int32_t& x, int32_t& y, int32_t& width, int32_t& height)
{
    if (!windowTableHas(window))
        return false;
    return windowSystemIsX11() ? x11Bounds(window, x, y, width, height) : headlessBounds(window, x, y, width, height);
}

int windowSetTitle(PlatformWindow window, const char* utf8)
{
    // A null title also answers EBADF, even for a window that exists.
    if (!windowTableHas(window) || utf8 == nullptr)
        return EBADF;
    if (windowSystemIsX11())
        x11SetTitle(window, utf8);
    else
        headlessSetTitle(window, utf8);
    return 0;
}

int windowInvalidate(PlatformWindow window, int32_t x, int32_t y, int32_t width, int32_t height)
{
    CWindowEntry* entry = findWindow(window);
    if (entry == nullptr)
        return EBADF;
    // An empty area is a success that queues nothing.
    if (width <= 0 || height <= 0)
        return 0;
    const int32_t right = x + width;
    const int32_t bottom = y + height;
    if (!entry->paintQueued) {
        entry->paintQueued = true;
        entry->left = x;
        entry->top = y;
        entry->right = right;
        entry->bottom = bottom;
    } else {
        // Grows the box to cover both areas and whatever lies between: 0,0 to 10,10 joined with a
        // 10 by 10 area at 20,5 gives 0,0 to 30,15.
        entry->left = x < entry->left ? x : entry->left;
        entry->top = y < entry->top ? y : entry->top;
        entry->right = right > entry->right ? right : entry->right;
        entry->bottom = bottom > entry->bottom ? bottom : entry->bottom;
    }
    return 0;
}

int windowBlit(PlatformWindow window, const uint32_t* pixels, int32_t stride, int32_t x, int32_t y, int32_t width,
               int32_t height)
{
    if (!windowTableHas(window))
        return EBADF;
    // stride is compared with width, so it counts pixels per row, not bytes. Nothing to draw is no
    // error.
    if (pixels == nullptr || width <= 0 || height <= 0 || stride < width)
        return 0;
    if (windowSystemIsX11())
        x11Blit(window, pixels, stride, x, y, width, height);
    else
        headlessBlit(window, pixels, stride, x, y, width, height);
    return 0;
}

int windowCapture(PlatformWindow window)
{
    if (!windowTableHas(window))
        return EBADF;
    if (windowSystemIsX11())
        x11Capture(window);
    else
        headlessCapture(window);
    return 0;
}

void windowReleaseCapture()
{
    // The headless backend has no separate release: capturing kNoPlatformWindow ends the capture.
    if (windowSystemIsX11())
        x11ReleaseCapture();
    else
        headlessCapture(kNoPlatformWindow);
}

void windowWarpPointer(int32_t x, int32_t y)
{
    if (windowSystemIsX11())
        x11Warp(x, y);
    else
        headlessWarp(x, y);
}

void windowShowPointer(bool show)
{
    if (windowSystemIsX11())
        x11ShowPointer(show);
    else
        headlessShowPointer(show);
}

int windowSetFocus(PlatformWindow window)
{
    if (!windowTableHas(window))
        return EBADF;
    if (windowSystemIsX11())
        x11SetFocus(window);
    else
        headlessSetFocusWindow(window);
    return 0;
}

bool windowMonitorWorkArea(int32_t x, int32_t y, int32_t width, int32_t height, int32_t& outX, int32_t& outY,
                           int32_t& outWidth, int32_t& outHeight)
{
    return windowSystemIsX11() ? x11WorkArea(x, y, width, height, outX, outY, outWidth, outHeight)
                               : headlessWorkArea(x, y, width, height, outX, outY, outWidth, outHeight);
}

int32_t windowSystemPump()
{
    int32_t delivered = windowSystemIsX11() ? x11Pump() : 0;
    // Serves paints queued outside event delivery too; without X11 these are all that a pump
    // delivers.
    return delivered + windowDeliverQueuedPaints();
}

int32_t windowSystemPaint()
{
    return windowDeliverQueuedPaints();
}

// A press asks the backend for its text and remembers it; a release gets the remembered text
// whatever the modifiers are now. If Shift+A gave a capital and Shift is let go first, the release
// of A still reports the capital.
void windowKeyText(uint32_t keyCode, uint32_t modifiers, bool release, KeyText& out)
{
    out = KeyText();
    if (release) {
        // Entries with neither units nor a keysym are passed over, which also skips unused slots.
        for (const CPressEntry& press : g_presses)
            if (press.keyCode == keyCode && (press.text.count > 0 || press.text.keysym != 0)) {
                out = press.text;
                return;
            }
        // A release whose press we never saw: its own text.
    }
    if (windowSystemIsX11())
        x11KeyText(keyCode, modifiers, out);
    else
        headlessKeyText(keyCode, modifiers, out);
    // Text looked up for a release is not stored, so the memory holds presses only.
    if (release)
        return;
    // A key code already known reuses its slot, so auto-repeat does not push other keys out.
    for (CPressEntry& press : g_presses)
        if (press.keyCode == keyCode) {
            press.text = out;
            return;
        }
    g_presses[g_nextPress].keyCode = keyCode;
    g_presses[g_nextPress].text = out;
    // Wraps from 31 to 0, so the 33rd different key code replaces the first.
    g_nextPress = (g_nextPress + 1) % kPressMemory;
}

void windowSystemSetHostVendor(const char* vendor)
{
    // Only an exact match, case included, turns this off; a null vendor turns it back on.
    g_pressTakesFocus = vendor == nullptr || std::strcmp(vendor, "Steinberg") != 0;
}

bool windowSystemPressTakesFocus()
{
    return g_pressTakesFocus;
}

bool headlessWindowInject(PlatformWindow window, const WindowRecord& record)
{
    // Refused while X11 is in use, so injected records reach headless windows only.
    if (windowSystemIsX11())
        return false;
    return windowDeliver(window, record);
}

} // namespace brv
