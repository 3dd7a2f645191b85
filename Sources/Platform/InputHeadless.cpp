/*
 * Simulates the pointer, the key focus and window nesting in process-wide variables, for use while
 * no display is set. Nothing here locks; callers must hold the input lock. Taking the focus
 * records where it came from, giving it back restores and clears that record, and the top-level
 * table tells which window that is not ours may lose the focus to a target.
 */
#include "Platform/InputBackends.h"

namespace brv {
namespace {

// The in-memory pointer and key focus of the process, under the input lock.
PointerState g_pointer;
PlatformWindow g_focus = kNoPlatformWindow;
PlatformWindow g_focusBefore = kNoPlatformWindow;   // what the key target took it from

struct CTopLevel
{
    PlatformWindow window = kNoPlatformWindow;
    PlatformWindow topLevel = kNoPlatformWindow;
};
CTopLevel g_topLevels[kHeadlessTopLevels];

// Gives none for an unrecorded window, where headlessTopLevelOf answers with the window itself.
PlatformWindow topLevelOf(PlatformWindow window)
{
    for (const CTopLevel& entry : g_topLevels)
        if (entry.window == window && window != kNoPlatformWindow)
            return entry.topLevel;
    return kNoPlatformWindow;
}

} // namespace

PlatformWindow headlessTopLevelOf(PlatformWindow window)
{
    const PlatformWindow top = topLevelOf(window);
    return top != kNoPlatformWindow ? top : window;
}

bool headlessReadPointer(PointerState& out)
{
    out = g_pointer;
    return true;
}

void headlessStorePointer(const PointerState& state)
{
    g_pointer = state;
}

bool headlessTakeFocus(PlatformWindow target)
{
    if (g_focus == target)
        return true;
    // With host window 10 recorded as top-level of our windows 20 and 21, taking the focus for 20
    // remembers 10; moving on to 21 keeps 10, so giving back from 21 returns there.
    const PlatformWindow top = topLevelOf(target);
    const bool ours = inputIsOwnWindow(g_focus);
    if (g_focus == kNoPlatformWindow || (!ours && g_focus != top))
        return false;
    // From one of our windows the focus goes back to where it came from originally.
    if (!ours || g_focusBefore == kNoPlatformWindow)
        g_focusBefore = g_focus;
    g_focus = target;
    return true;
}

void headlessGiveFocusBack(PlatformWindow target)
{
    if (g_focus == target && g_focusBefore != kNoPlatformWindow)
        g_focus = g_focusBefore;
    // Cleared even when target had already lost the focus, so a later give-back cannot restore an
    // outdated window.
    g_focusBefore = kNoPlatformWindow;
}

PlatformWindow headlessFocus()
{
    return g_focus;
}

void headlessStoreFocus(PlatformWindow window)
{
    g_focus = window;
    // Focus set outside our windows ends the chain; among ours the remembered origin stays.
    if (!inputIsOwnWindow(window))
        g_focusBefore = kNoPlatformWindow;
}

void headlessStoreTopLevel(PlatformWindow window, PlatformWindow topLevel)
{
    if (window == kNoPlatformWindow)
        return;
    CTopLevel* free = nullptr;
    for (CTopLevel& entry : g_topLevels) {
        if (entry.window == window) {
            entry.topLevel = topLevel;
            if (topLevel == kNoPlatformWindow)
                entry.window = kNoPlatformWindow;
            return;
        }
        // The scan goes on past a free slot, because removals leave holes and the window may be
        // recorded further on.
        if (free == nullptr && entry.window == kNoPlatformWindow)
            free = &entry;
    }
    // When the table is full a new window is dropped silently.
    if (free != nullptr && topLevel != kNoPlatformWindow) {
        free->window = window;
        free->topLevel = topLevel;
    }
}

} // namespace brv
