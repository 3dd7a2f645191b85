#pragma once

#include <cstdint>

namespace brv {

// Pointer and keyboard input of the editor's windows, as the window host needs it beyond
// the events of each window: the pointer's state read from the system, and the key focus
// that follows the view holding the editor's key focus. Two backends:
// - X11: while a display is set (setInputDisplay), the pointer comes from XQueryPointer and
//   the key focus is the X input focus. An X client sees only the keys of its own windows
//   while they hold the X focus, so attaching a target gives it the X focus when the focus
//   is already in the host's top-level window of the target or in a window registered as
//   ours (never taking it from another application), and every KeyPress and KeyRelease of
//   our windows is then handed to the sink for the target (inputHandleX11Event, called by
//   the X11 event loop for every event). Detaching hands the focus back to the window that
//   had it, when ours still holds it. Auto-repeat arrives as repeated presses.
// - Headless: otherwise, in memory: tests set the pointer and inject keys for a window.
//
// Threads: the editor's user-interface thread; a lock still serialises the backends' state
// and is never held while a sink runs.

/// A window of the window system: an X11 window id, or a headless window's number. 0 is none.
using PlatformWindow = uint64_t;
constexpr PlatformWindow kNoPlatformWindow = 0;

/// The pointer as the system reports it: screen pixels, buttons and modifier keys down.
struct PointerState
{
    double x = 0.0;
    double y = 0.0;
    bool left = false;
    bool right = false;
    bool alt = false;
    bool ctrl = false;
    bool shift = false;
};

/// Reads the pointer; false (out unchanged) when the system cannot say.
bool inputReadPointer(PointerState& out);

/// Modifier bits of a key handed to a sink.
constexpr uint32_t kKeyShift = 1;
constexpr uint32_t kKeyCtrl = 4;
constexpr uint32_t kKeyAlt = 8;

/// Receives a key meant for the key-focus target: release false for a press (auto-repeat
/// gives more presses), keyCode the system's key code, modifiers the kKey bits. Runs on the
/// user-interface thread with the input lock released.
using KeySink = void (*)(void* context, PlatformWindow target, bool release, uint32_t keyCode, uint32_t modifiers);

/// Makes target the window that receives the keys of our windows, through sink. A target
/// attached before is replaced, the focus moving from it to the new one. false when the
/// backend could not take the key focus (the keys of our windows still go to the sink).
bool inputAttachKeyTarget(PlatformWindow target, KeySink sink, void* context);
/// Forgets target when it is the key target, handing the focus back; any other window
/// changes nothing.
void inputDetachKeyTarget(PlatformWindow target);
/// The current key target, or none.
PlatformWindow inputKeyTarget();

/// Marks window as one of ours (registered: its keys go to the key target, and the focus
/// may move from it to the target), or no longer ours. The window system calls it when it
/// creates and destroys a window; a destroyed window that is the key target stops being it.
void inputSetOwnWindow(PlatformWindow window, bool own);

/// The top-level window that window sits in (itself for a top-level window), for dialogs
/// of other programs that stay above it; none when the system cannot say.
PlatformWindow inputTopLevelOf(PlatformWindow window);

/// Uses the X11 display (a Display*, borrowed) from now on; null returns to the headless
/// backend and forgets the key target without touching the focus.
void setInputDisplay(void* display);
/// Serves an X11 event (an XEvent*): a KeyPress or KeyRelease of one of our windows while a
/// key target is set goes to the sink; true then (the event is consumed).
bool inputHandleX11Event(void* event);

// --- the headless backend's controls, for tests

/// The pointer that inputReadPointer reports from now on.
void headlessSetPointer(const PointerState& state);
/// A key typed in window: true when it went to the key target's sink (window must be one
/// of ours), false when it is the window's own.
bool headlessInjectKey(PlatformWindow window, bool release, uint32_t keyCode, uint32_t modifiers);
/// The window that holds the headless key focus, and a way to set it (as the host would).
PlatformWindow headlessFocusWindow();
void headlessSetFocusWindow(PlatformWindow window);
/// Records topLevel as the top-level window that window sits in (the host's window for an
/// embedded editor); none forgets it. At most kHeadlessTopLevels windows are recorded.
void headlessSetTopLevel(PlatformWindow window, PlatformWindow topLevel);
constexpr int32_t kHeadlessTopLevels = 64;
/// Windows registered as ours at most at one time: far more than one editor opens.
constexpr int32_t kMaxOwnWindows = 256;

} // namespace brv
