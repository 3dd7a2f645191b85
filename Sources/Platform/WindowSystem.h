#pragma once

#include <cstdint>

#include "Platform/Input.h"

namespace brv {

// The editor's windows as the window system gives them: created, placed, shown, painted
// from 32-bit pixel rows and destroyed on request, and reporting what happens to them as
// neutral input records handed to their class's procedure. Two backends:
// - X11: while the display connection is held (windowSystemConnect, from the first editor
//   to the last), windows are X windows. A hosted window is a child of the host's window
//   at (0, 0), on a 24-bit TrueColor visual that shows the pixels as they are where the
//   screen has one, else on the screen's default visual with the pixels converted to it
//   (Platform/X11PixelFormat.h). A popup is an undecorated top-level window transient for
//   the host's client window (the window manager's client: the first window up from the
//   host's that carries WM_STATE, else the root's child above it) and kept out of the
//   taskbar; while the hosted window in the host's window is not viewable (it, or a window
//   above it, is unmapped: the host hid its editor window without closing the editor), the
//   popups of that host's window are unmapped, and they are mapped again when it returns. Each
//   request that names a window which may be gone (the host's, another program's, ours
//   destroyed with the host's window) runs under the display's error trap
//   (Platform/X11ErrorTrap.h): a window the host destroyed makes later requests fail
//   quietly and its events are dropped. Events are served without one. The
//   connection is lent to the key input (setInputDisplay), the clipboard and the pixel
//   surfaces made while it is held (the tiles'), and windowSystemPump offers the first two
//   every event. Key text comes from an input method (XIM,
//   in the host's locale) through each window's input context: it takes dead keys and
//   commits what they compose; without one, keys are looked up one by one.
// - Headless: otherwise, in memory: windows with a framebuffer each, a desktop with
//   monitors, and records that tests inject (headlessWindowInject).
//
// Threads: the editor's user-interface thread only; nothing here locks.

/// What a record reports. Pointer coordinates are screen pixels; paint rectangles client
/// pixels.
enum class WindowEvent : uint8_t
{
    PointerMove,    // x, y; buttons and modifiers as after the move
    ButtonDown,     // button, x, y; buttons and modifiers as after the press
    ButtonUp,       // button, x, y; as after the release
    Wheel,          // wheel (+1 away from the user, -1 towards), x, y
    PointerLeave,   // the pointer left the window (never reported for a grab)
    Paint,          // x, y, width, height: the part to paint
    Close,          // the user asked the window manager to close the window
    Activate,       // the window's top-level window became the active one
    Deactivate,     // it stopped being the active one; other: the new active one or none
    FocusLost,      // the window lost the key focus to other (none when unknown)
    AppDeactivate,  // a window of another program became the active one
};

/// Buttons of a record: 1 left, 2 middle, 3 right, 4 and 5 the first and second extra.
constexpr int32_t kButtonLeft = 1;
constexpr int32_t kButtonMiddle = 2;
constexpr int32_t kButtonRight = 3;
constexpr int32_t kButtonExtra1 = 4;
constexpr int32_t kButtonExtra2 = 5;

/// Bits of WindowRecord::state: the buttons held and modifier keys down.
constexpr uint32_t kStateLeft = 1u << 0;
constexpr uint32_t kStateRight = 1u << 1;
constexpr uint32_t kStateMiddle = 1u << 2;
constexpr uint32_t kStateExtra1 = 1u << 3;
constexpr uint32_t kStateExtra2 = 1u << 4;
constexpr uint32_t kStateShift = 1u << 8;
constexpr uint32_t kStateCtrl = 1u << 9;
constexpr uint32_t kStateAlt = 1u << 10;

/// One thing that happened to a window, as its procedure receives it.
struct WindowRecord
{
    WindowEvent event = WindowEvent::PointerMove;
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;      // Paint only
    int32_t height = 0;
    int32_t button = 0;     // ButtonDown, ButtonUp
    int32_t wheel = 0;      // Wheel
    uint32_t state = 0;     // kState bits
    uint32_t timeMs = 0;    // the system's time of the event (ms, wraps)
    PlatformWindow other = kNoPlatformWindow;
};

/// A window class's procedure: runs for each record of a window of the class, on the
/// user-interface thread, from windowSystemPump or headlessWindowInject.
using WindowProc = void (*)(PlatformWindow window, const WindowRecord& record);

/// Registers class name (UTF-8, not empty) with its procedure: 0, EEXIST when one of that
/// name exists (it stays), EINVAL for no name or procedure, ENOMEM.
int windowRegisterClass(const char* name, WindowProc proc);
/// Forgets class name: 0 or ENOENT. Its windows keep their procedure.
int windowUnregisterClass(const char* name);

/// Takes the X11 display connection (XOpenDisplay of $DISPLAY) for an editor; the first
/// call opens it, later ones count. 0, ENXIO when no display can be opened, or ENOTSUP when
/// its screen offers nothing the editor can draw on (windowSystemRefusedDepth tells its depth):
/// the connection is then closed again.
int windowSystemConnect();
/// The default depth of the screen the last refused connection found, 0 when none was refused.
int32_t windowSystemRefusedDepth();
/// Gives one editor's hold back; the last closes the connection after destroying the
/// windows still open. Without a hold nothing happens.
void windowSystemDisconnect();
/// True while the X11 connection is held.
bool windowSystemIsX11();
/// Whether window names a window ours can be embedded in: on X11 a window the display
/// knows (asked under the error trap, so a stale id costs nothing); headless any id but none.
bool windowIsHostWindow(PlatformWindow window);

/// What to create.
struct WindowCreateParams
{
    const char* className = nullptr;
    /// Hosted: the host's window to embed in (placed at (0, 0)). Popup: the window it is
    /// transient for (its top-level is used), or none.
    PlatformWindow parent = kNoPlatformWindow;
    bool popup = false;
    int32_t x = 0;          // popup: screen pixels; hosted: ignored
    int32_t y = 0;
    int32_t width = 1;      // > 0
    int32_t height = 1;
    /// Popup: whether a window manager may hand it the keyboard focus. A window whose
    /// presses type into a field of another window (the on-screen keyboard) takes none.
    bool takesFocus = true;
};

/// A new, hidden window; kNoPlatformWindow with *error (may be null) set to ENOENT (no
/// such class), EINVAL (no size, or a parent that is no window), ENOMEM or EIO.
PlatformWindow windowCreate(const WindowCreateParams& params, int* error);
/// Destroys window (no record follows); 0 or EBADF. Safe after the host destroyed it.
int windowDestroy(PlatformWindow window);
/// The window's user-data slot (the renderer it shows); 0 or EBADF.
int windowSetUserData(PlatformWindow window, void* data);
/// The window's user data; null for no such window.
void* windowUserData(PlatformWindow window);
/// Shows (maps) the window; 0 or EBADF.
int windowShow(PlatformWindow window);
/// Moves and sizes the window (screen pixels; a hosted window only resizes); 0 or EBADF.
int windowSetBounds(PlatformWindow window, int32_t x, int32_t y, int32_t width, int32_t height);
/// The window's rectangle on the screen; false when unknown.
bool windowBounds(PlatformWindow window, int32_t& x, int32_t& y, int32_t& width, int32_t& height);
/// Sets the window's title (UTF-8); 0 or EBADF.
int windowSetTitle(PlatformWindow window, const char* utf8);
/// Queues a Paint record for the rectangle (client pixels), reported after the current
/// record; rectangles queued before it is reported are joined. 0 or EBADF.
int windowInvalidate(PlatformWindow window, int32_t x, int32_t y, int32_t width, int32_t height);
/// Copies width x height pixels (0x00RRGGBB, rows of stride pixels, borrowed) to the
/// client point (x, y), clipped to the window; 0 or EBADF.
int windowBlit(PlatformWindow window, const uint32_t* pixels, int32_t stride, int32_t x, int32_t y,
               int32_t width, int32_t height);
/// Sends every pointer record to window until windowReleaseCapture (a pointer grab).
int windowCapture(PlatformWindow window);
void windowReleaseCapture();
/// Moves the pointer to the screen point.
void windowWarpPointer(int32_t x, int32_t y);
/// Shows or hides the pointer over our windows.
void windowShowPointer(bool show);
/// Gives window the key focus; 0 or EBADF.
int windowSetFocus(PlatformWindow window);
/// The work area of the monitor that holds most of the rectangle (the nearest one when
/// none does); false when the system cannot say.
bool windowMonitorWorkArea(int32_t x, int32_t y, int32_t width, int32_t height, int32_t& outX, int32_t& outY,
                           int32_t& outWidth, int32_t& outHeight);

/// The desktop's rectangle (left, top, right, bottom; screen pixels): the X screen, or the
/// bounding box of the headless monitors; false when the system cannot say.
bool windowDesktopRect(int32_t& left, int32_t& top, int32_t& right, int32_t& bottom);
/// True when upper lies above lower in the stacking of top-level windows: both ours and
/// upper shown later, or only upper ours (a window of the host lies below every window of
/// ours). A window is put on top when it is shown. False for the same window.
bool windowIsAbove(PlatformWindow upper, PlatformWindow lower);

/// Serves the windows' events: on X11 every pending event (the key input and the clipboard
/// are offered each first), then the paints queued. Returns the records delivered.
int32_t windowSystemPump();
/// Delivers only the paints queued (windowInvalidate), reading no event: what a frame just
/// drew reaches the screen now, not at the next pump. Returns the records delivered.
int32_t windowSystemPaint();

/// A key as text: the UTF-16 units a key press gives (up to 8), or the named key. A release
/// repeats the units of its press (the last press of that key code).
struct KeyText
{
    int32_t count = 0;          // units; -1 for a dead key (nothing yet)
    char16_t units[8] = {};
    uint32_t keysym = 0;        // the key's symbol (X11 keysym), for named keys
};
/// Translates keyCode (the system's, as the key input hands it) with the kKey modifier bits.
void windowKeyText(uint32_t keyCode, uint32_t modifiers, bool release, KeyText& out);

/// The host's vendor string, told by each plug-in instance: a press in an editor window
/// takes the key focus except under "Steinberg" hosts, whose own key handling it would
/// break. True before any instance told it.
void windowSystemSetHostVendor(const char* vendor);
bool windowSystemPressTakesFocus();

// --- the headless backend's controls, for tests

/// Hands record to window's procedure (as the system would): false for no such window.
/// Paints queued meanwhile follow it.
bool headlessWindowInject(PlatformWindow window, const WindowRecord& record);
/// A pixel of the window's framebuffer (0x00RRGGBB); 0 outside it.
uint32_t headlessWindowPixel(PlatformWindow window, int32_t x, int32_t y);
/// The window that holds the pointer capture, the last warp point, whether the pointer is
/// shown, and the number of live windows.
PlatformWindow headlessCaptureWindow();
bool headlessLastWarp(int32_t& x, int32_t& y);
bool headlessPointerShown();
int32_t headlessWindowCount();
bool headlessWindowShown(PlatformWindow window);
/// The title last set on window ("" for none).
const char* headlessWindowTitle(PlatformWindow window);
/// The desktop's monitors: up to kHeadlessMonitors rectangles, each its own work area;
/// a single 1920 x 1080 monitor until set.
constexpr int32_t kHeadlessMonitors = 8;
void headlessSetMonitors(const int32_t (*rects)[4], int32_t count);
/// Key codes of the headless backend: a code point for characters, an X11 keysym for named
/// and dead keys (0xFE50..0xFE5F); kKeyCtrl with a letter gives its control unit.

} // namespace brv
