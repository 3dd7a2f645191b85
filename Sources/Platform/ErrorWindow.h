#pragma once

#include <cstdint>

namespace brv {

// The fatal-error window: a top-level window of fixed initial size that shows a caption, an
// introduction and the details of a failure until the user closes it. The framework composes
// the texts (CSystem::showErrorWindow); this layer only shows them.
//
// The X11 backend opens a display connection of its own ($DISPLAY), so it neither needs nor
// disturbs a display the host or the editor may have open, and closes it again before it
// returns. Without a display nothing is shown.

/// The window's size in pixels when it opens.
constexpr int32_t kErrorWindowWidth = 600;
constexpr int32_t kErrorWindowHeight = 600;
/// The margin around and between the two text areas.
constexpr int32_t kErrorWindowMargin = 10;

struct CErrorWindowPoint
{
    int32_t x = 0;
    int32_t y = 0;
};

struct CErrorWindowRect
{
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
};

/// Where the window opens for a work area whose right and bottom edges are workRight and
/// workBottom: ((workRight − 600) / 2, (workBottom − 600) / 2), each division truncating
/// towards zero. The work area's left and top are deliberately not added, so a work area
/// that does not start at 0 shifts the window; a work area narrower than the window gives a
/// negative position (590 wide: x = −5).
inline CErrorWindowPoint errorWindowPosition(int32_t workRight, int32_t workBottom)
{
    return {(workRight - kErrorWindowWidth) / 2, (workBottom - kErrorWindowHeight) / 2};
}

/// The two text areas inside a client area of width × height: the introduction at the top,
/// (10, 10) sized (width − 20) × (height / 3 − 20); the details below it, (10, height / 3 + 10)
/// sized (width − 20) × (height − height / 3 − 20). height / 3 truncates. Sizes may come out
/// negative for a tiny client area; such an area is drawn as empty.
inline void errorWindowLayout(int32_t width, int32_t height, CErrorWindowRect* introduction, CErrorWindowRect* details)
{
    const int32_t third = height / 3;
    *introduction = {kErrorWindowMargin, kErrorWindowMargin, width - 2 * kErrorWindowMargin,
                     third - 2 * kErrorWindowMargin};
    *details = {kErrorWindowMargin, third + kErrorWindowMargin, width - 2 * kErrorWindowMargin,
                height - third - 2 * kErrorWindowMargin};
}

/// The texts of one window, UTF-8, zero-terminated, borrowed for the call. Lines of the
/// introduction end in "\n"; lines of the details in "\r\n" or "\n".
struct CErrorWindowTexts
{
    const char* caption;
    const char* introduction;
    const char* details;
};

/// Shows a window; returns 0 once the user has closed it, or an errno value when nothing
/// was shown.
using ErrorWindowShow = int (*)(const CErrorWindowTexts& texts);

/// Shows the window through the installed backend and waits on the calling thread, serving
/// the window's events, until the user closes it (the window manager's close, Escape or
/// Return); then removes it. The details area is read-only; the mouse wheel and the arrow,
/// page, Home and End keys scroll it. Returns 0 after the user closed the window; ENXIO when
/// no display could be opened, ENOENT when the display has no usable font; nothing is shown
/// then. Never call it where no user may be watching, such as inside library load.
int showErrorWindowAndWait(const CErrorWindowTexts& texts);

/// The X11 backend that showErrorWindowAndWait uses unless a test installed another.
int showErrorWindowX11(const CErrorWindowTexts& texts);

/// Installs show (null: the X11 backend again) and returns the one it replaces. For tests,
/// which record the texts instead of opening a window; call it while no other thread shows
/// an error window, and put the returned one back afterwards.
ErrorWindowShow setErrorWindowShow(ErrorWindowShow show);

} // namespace brv
