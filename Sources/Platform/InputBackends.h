#pragma once

#include "Platform/Input.h"

// The backends behind Input.h, called by its dispatch under the input lock. The key sink
// and the own-window set live in the dispatch; the backends move the focus.

namespace brv {

bool headlessReadPointer(PointerState& out);
void headlessStorePointer(const PointerState& state);
/// Takes the focus for target when ours or the target's top-level holds it; remembers
/// the window it came from. False when it did not.
bool headlessTakeFocus(PlatformWindow target);
void headlessGiveFocusBack(PlatformWindow target);
PlatformWindow headlessFocus();
void headlessStoreFocus(PlatformWindow window);
void headlessStoreTopLevel(PlatformWindow window, PlatformWindow topLevel);

bool x11InputActive();
PlatformWindow x11TopLevelOf(PlatformWindow window);
PlatformWindow headlessTopLevelOf(PlatformWindow window);
void x11InputSetDisplay(void* display);
bool x11ReadPointer(PointerState& out);
bool x11TakeFocus(PlatformWindow target);
void x11GiveFocusBack(PlatformWindow target);
/// For a key event of the display: true with its window, key code, modifier bits and
/// whether it is a release; false for any other event.
bool x11KeyOfEvent(void* event, PlatformWindow* window, uint32_t* keyCode, uint32_t* modifiers, bool* release);

/// True when window is registered as ours (dispatch's set; the backends ask it).
bool inputIsOwnWindow(PlatformWindow window);

} // namespace brv
