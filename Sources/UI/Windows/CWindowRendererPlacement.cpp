// Sizes and positions the window from its content and its alignment rule, before it exists and on
// later changes. onContentReady drives the opening: placement, the stored position, creation, an
// update, the fit to the monitor and a replayed pointer move. Coordinates go through the "x" and
// "y" attributes, and onPositionAttr copies these into the window position and requests the new
// bounds. Once the window is open, another openWindow call only updates its bounds. Content
// smaller than one unit in either direction is neither placed nor opened.
#define BRV_SOURCE_FILE "Sources/UI/Windows/CWindowRenderer.cpp"
// The renderer's placement: where a window opens, how it follows its root view's size, its
// monitor and its stored position; and the handlers that open and constrain it.

#include <algorithm>
#include <cmath>

#include "Core/Base/RoundToInt32.h"
#include "Core/App/Application.h"
#include "Core/App/CApplicationData.h"
#include "Core/Base/CDebugLog.h"
#include "Core/Base/CStringList.h"
#include "Core/Events/CTimer.h"
#include "Core/Objects/CAttrMap.h"
#include "Other/Graphics/CSectorMap.h"
#include "Platform/WindowSystem.h"
#include "UI/Windows/CViewRole.h"
#include "UI/Windows/CWindowRenderer.h"
#include "UI/Windows/CWindowSharedData.h"

namespace brv {
CErrorChain* CWindowRenderer::onPositionAttr(CAttrValue&)
{
    // Both coordinates are read whichever one changed, so the argument is not needed.
    windowPositionX = getAttrInt(CString("x"));
    windowPositionY = getAttrInt(CString("y"));
    if (CErrorChain* error = applyWindowBounds(true))
        return BRV_PASS(error, fullName);
    // Reached only when the bounds were applied without error.
    isPositionChanged = 1;
    return nullptr;
}

// With move set, the bounds are requested at once; without it, only isResizePending is raised and
// the request is left for later.
CErrorChain* CWindowRenderer::applyWindowBounds(bool move)
{
    double width = 0.0;
    double height = 0.0;
    contentSize(width, height);
    // Written as a negated comparison so that a NaN size is refused too.
    if (state < 3 || !(width >= 1.0) || !(height >= 1.0))
        return nullptr;
    if (CErrorChain* error = sectorMap->resize(dynamic_cast<CSectorView*>(rootView), width, height))
        return BRV_PASS(error, fullName);
    // A child window has its sector map resized but is never positioned here.
    if (isChildWindow != 0)
        return nullptr;
    // Only a window that placement pulls keeps its bottom edge at "constrain-y" as it grows:
    // a centred, side-by-side or pointer-placed popup keeps the position its rule gave it.
    if (isPulledAboveOpener())
        windowPositionY = constrainY - height;
    // With automatic alignment, each size change places the window anew, since a centred position
    // depends on its size.
    if (rootView->getAttrBool(CString("is-window-alignment-auto")))
        if (CErrorChain* error = placeWindow())
            return BRV_PASS(error, fullName);
    if (!move) {
        isResizePending = 1;
        return nullptr;
    }
    isResizePending = 0;
    requestBounds(width, height);
    return nullptr;
}

// Chooses the opening position and writes only the coordinates that a rule set; with plain
// "bottom" and no pull or centring, "x" and "y" stay untouched. Later steps override earlier ones:
// the opener's rule, then the pull above the opener, then the centring of a main window.
CErrorChain* CWindowRenderer::placeWindow()
{
    double width = 0.0;
    double height = 0.0;
    contentSize(width, height);
    if (!(width >= 1.0) || !(height >= 1.0))
        return nullptr;
    const CString alignment = rootView->getAttrString(CString("window-alignment"));
    const char* const kAlignments[] = {"bottom", "bottom-center", "bottom-local-center", "center",
                                       "center-overlay", "left", "right", "cursor"};
    // The rule is the name's index in kAlignments, and the tests and the switch below use these
    // numbers, so a new name must not shift the existing ones.
    int32_t rule = -1;
    for (int32_t i = 0; i < 8; ++i)
        if (alignment == CString(kAlignments[i]))
            rule = i;
    if (rule < 0)
        return BRV_ERROR(fullName, "@brvstr_CWindow_createWindow_InvalidWinAlign Invalid window alignment '%1'",
                         alignment);
    double x = initialX;
    double y = initialY;
    // Returns at once, so a pointer-placed window is neither pulled up nor centred. Without shared
    // data it opens at 5, 3.
    if (rule == 7) {
        CWindowSharedData* shared = sharedData.find();
        const double px = shared != nullptr ? shared->inputState.x : 0.0;
        const double py = shared != nullptr ? shared->inputState.y : 0.0;
        if (CErrorChain* error = setAttrReal(CString("x"), px + 5.0, false))
            return BRV_PASS(error, fullName);
        if (CErrorChain* error = setAttrReal(CString("y"), py + 3.0, false))
            return BRV_PASS(error, fullName);
        return nullptr;
    }
    bool setX = false;
    bool setY = false;
    if (rule != 0) {
        CObject* opener = findView(rootView->getAttrString(CString("opener")));
        auto* openerRole = dynamic_cast<CViewRole*>(opener);
        if (openerRole != nullptr) {
            const CRealRect o = openerRole->totalRect();
            auto* openerRoot = dynamic_cast<CViewRole*>(openerRole->rootViewObject());
            const CRealRect w = openerRoot != nullptr ? openerRoot->totalRect() : CRealRect();
            auto* own = dynamic_cast<CViewRole*>(rootView);
            const CRealRect r = own != nullptr ? own->totalRect() : CRealRect();
            // Taking o.x off initialX goes back from the opener's left edge to that of its window,
            // and taking off o.y and o.height does the same for the top.
            switch (rule) {
            // Centres on the opener's window: initialX 500, o.x 100, w.width 800 and r.width 300
            // give 400 + 250 = 650.
            case 1: x = initialX - o.x + (w.width - r.width) / 2; setX = true; break;
            case 2: x = initialX + (o.width - r.width) / 2; setX = true; break;
            case 3:
                x = initialX - o.x + (w.width - r.width) / 2;
                y = initialY - o.y - o.height + (w.height - r.height) / 2;
                setX = setY = true;
                break;
            case 4:
                x = initialX + (o.width - r.width) / 2;
                y = initialY + (o.height - r.height) / 2;
                setX = setY = true;
                break;
            // Puts the right edge of the new window against the left edge of the opener's window;
            // the next case starts at that window's right edge instead.
            case 5: x = initialX - o.x - r.width; y = initialY - o.y - o.height; setX = setY = true; break;
            case 6: x = initialX - o.x + w.width; y = initialY - o.y - o.height; setX = setY = true; break;
            default: break;
            }
        }
    }
    if (isPulledAboveOpener()) {
        // Replaces only y, so a "bottom-local-center" popup keeps the x that centres it on its
        // opener.
        y = constrainY - height;
        setY = true;
    }
    if (isMainWindow != 0 && isChildWindow == 0) {
        int32_t left = 0;
        int32_t top = 0;
        int32_t right = 0;
        int32_t bottom = 0;
        if (windowDesktopRect(left, top, right, bottom)) {
            // Integer arithmetic keeps the result whole: (1920 - 801) / 2 gives 559.
            x = (right - roundToInt32(width, 0)) / 2;
            y = (bottom - roundToInt32(height, 0)) / 2;
            setX = setY = true;
        }
    }
    if (setX)
        if (CErrorChain* error = setAttrReal(CString("x"), x, false))
            return BRV_PASS(error, fullName);
    if (setY)
        if (CErrorChain* error = setAttrReal(CString("y"), y, false))
            return BRV_PASS(error, fullName);
    return nullptr;
}

// Shared by applyWindowBounds and placeWindow, so that both give the same y. With constrainY 600,
// a height of 200 puts the top at 400 and a height of 250 at 350, while the bottom stays at 600. A
// negative or NaN constrainY means no limit.
bool CWindowRenderer::isPulledAboveOpener()
{
    if (isPopupWindow == 0 || !(constrainY >= 0.0))
        return false;
    const CString alignment = rootView->getAttrString(CString("window-alignment"));
    return alignment == CString("bottom") || alignment == CString("bottom-local-center");
}

// Moves the window into the work area of its monitor but never resizes it. It needs an existing
// top-level window and so does nothing before createWindow has made one.
CErrorChain* CWindowRenderer::constrainToMonitor()
{
    if (isChildWindow != 0 || topWindow == kNoPlatformWindow)
        return nullptr;
    // Where this renderer puts the window and how large it makes it, not what the system
    // reports: under a window manager a window read back right after it was mapped, moved
    // or sized can still show its old place and size (or the frame the manager has not yet
    // placed), and a window constrained by that lands off screen.
    double contentWidth = 0.0;
    double contentHeight = 0.0;
    contentSize(contentWidth, contentHeight);
    if (!(contentWidth >= 1.0) || !(contentHeight >= 1.0))
        return nullptr;
    const int32_t left = roundToInt32(windowPositionX, 0);
    const int32_t top = roundToInt32(windowPositionY, 0);
    const int32_t width = roundToInt32(contentWidth, 0);
    const int32_t height = roundToInt32(contentHeight, 0);
    int32_t workX = 0;
    int32_t workY = 0;
    int32_t workWidth = 0;
    int32_t workHeight = 0;
    if (!windowMonitorWorkArea(left, top, width, height, workX, workY, workWidth, workHeight))
        return nullptr;
    // The upper limit is applied first and the lower one last, so a window larger than the work
    // area lines up with its left or top edge. In an area from 0 to 1920, width 800 at 1500 moves
    // to 1120, while width 2000 gives -80 and then 0.
    const double newX = std::max<double>(workX, std::min<double>(workX + workWidth - width, left));
    const double newY = std::max<double>(workY, std::min<double>(workY + workHeight - height, top));
    // Both sides hold whole numbers, so they differ by 0 or by at least 1, and this tolerance
    // simply tests for equality.
    constexpr double kSame = 0x1p-52;
    if (std::fabs(newX - left) > kSame)
        if (CErrorChain* error = setRealNow(CString("x"), newX))
            return BRV_PASS(error, fullName);
    if (std::fabs(newY - top) > kSame)
        if (CErrorChain* error = setRealNow(CString("y"), newY))
            return BRV_PASS(error, fullName);
    return nullptr;
}

// Returns true only with a positive height, so callers need not test for an empty work area.
bool CWindowRenderer::monitorWorkHeight(int32_t& height)
{
    double contentWidth = 0.0;
    double contentHeight = 0.0;
    contentSize(contentWidth, contentHeight);
    // Until the window is placed its position is not yet where it opens: the opener's corner
    // ("window-x", "window-y") lies on the monitor it opens on.
    const bool placed = isWindowOpen != 0;
    const int32_t x = roundToInt32(placed ? windowPositionX : initialX, 0);
    const int32_t y = roundToInt32(placed ? windowPositionY : initialY, 0);
    int32_t workX = 0;
    int32_t workY = 0;
    int32_t workWidth = 0;
    // The size is raised to at least 1 because this can be asked before there is any content, and
    // an empty rectangle lies on no monitor.
    if (!windowMonitorWorkArea(x, y, std::max(1, roundToInt32(contentWidth, 0)),
                               std::max(1, roundToInt32(contentHeight, 0)), workX, workY, workWidth, height))
        return false;
    return height > 0;
}

// The stored text holds two whole numbers, the unscaled offset from the parent window's origin.
// "100 50" at scale 1.5 with the parent at 200, 300 gives 350, 375. Without a parent, the offset
// counts from 0, 0. Missing or malformed text leaves the position that placeWindow chose.
CErrorChain* CWindowRenderer::restoreWindowPosition()
{
    if (isPositionStored == 0 || !rootView->getAttrBool(CString("is-window-position-storing-enabled")))
        return nullptr;
    CWindowRenderer* parentWindow = findParentWindow();
    // The parent's ID is needed because the parent takes part in choosing the stored item. Its
    // absence only skips the restoring, with a log line, whereas a missing ID of the window itself
    // is an error.
    if (parentWindow != nullptr &&
        parentWindow->rootView->getAttrString(CString("window-position-id")).isEmpty()) {
        CString line("Parent window position ID is empty.");
        if (!fullName.isEmpty()) {
            line.append(" // ");
            line.append(fullName);
        }
        debugLog(line);
        return nullptr;
    }
    if (rootView->getAttrString(CString("window-position-id")).isEmpty())
        return BRV_ERROR(fullName,
                         "@brvstr_CWindowRenderer_restoreWindowPosition_NoWinPosId Window position ID is empty.");
    const CString text = positionStore().loadString(positionItem(parentWindow), CString::emptyString);
    if (text.isEmpty())
        return nullptr;
    CStringList pieces;
    text.split(pieces, ' ', true);
    if (pieces.count() != 2)
        return nullptr;
    double parentX = 0.0;
    double parentY = 0.0;
    if (parentWindow != nullptr) {
        // The offset is only right against the parent's present origin, so that is refreshed
        // first; on failure the last one held is used.
        if (CErrorChain* error = parentWindow->updateActualPosition())
            CErrorChain::logAndFree(error);
        parentX = parentWindow->windowOriginX;
        parentY = parentWindow->windowOriginY;
    }
    bool ok = false;
    // A piece that is not a number counts as 0 and puts the window at the parent's origin in that
    // direction.
    int32_t dx = pieces[0].toInt(&ok);
    if (!ok)
        dx = 0;
    int32_t dy = pieces[1].toInt(&ok);
    if (!ok)
        dy = 0;
    // Written before y because onPositionAttr reads both attributes together, and would otherwise
    // pair the new y with the old x.
    if (CErrorChain* error = setAttrReal(CString("x"), parentX + dx * g_uiScale, false))
        return BRV_PASS(error, fullName);
    if (CErrorChain* error = setRealNow(CString("y"), parentY + dy * g_uiScale))
        return BRV_PASS(error, fullName);
    return nullptr;
}

// Can be called repeatedly: it does nothing until the state and the content size allow opening,
// and it creates the window only once.
CErrorChain* CWindowRenderer::openWindow()
{
    double width = 0.0;
    double height = 0.0;
    contentSize(width, height);
    if (state < 3 || !(width >= 1.0) || !(height >= 1.0))
        return nullptr;
    if (isWindowOpen != 0) {
        if (CErrorChain* error = applyWindowBounds(false))
            return BRV_PASS(error, fullName);
        return nullptr;
    }
    CWindowSharedData* shared = sharedData.find();
    // A popup opens with no view focused, so the focus is cleared before the window appears.
    if (isPopupWindow != 0 && shared != nullptr)
        if (CErrorChain* error = shared->setFocusView(nullptr, nullptr, 0))
            return BRV_PASS(error, fullName);
    if (CErrorChain* error = placeWindow())
        return BRV_PASS(error, fullName);
    // The placement's coordinates were queued: they take effect before the window exists.
    if (CErrorChain* error = runPendingHandlers())
        return BRV_PASS(error, fullName);
    // Runs after the placement so that a stored position wins over the alignment, and before
    // createWindow so that the window opens there directly.
    if (CErrorChain* error = restoreWindowPosition())
        return BRV_PASS(error, fullName);
    if (CErrorChain* error = sectorMap->resize(dynamic_cast<CSectorView*>(rootView), width, height))
        return BRV_PASS(error, fullName);
    if (CErrorChain* error = createWindow(width, height))
        return BRV_PASS(error, fullName);
    // The timers are optional, and their ticks are listened to only after the window was created.
    if (autoClickTimer != nullptr)
        listenObject(autoClickTimer->fullName, CString("tick"), CString("auto-click-timer"));
    if (deactivateTimer != nullptr)
        listenObject(deactivateTimer->fullName, CString("tick"), CString("deactivate-timer"));
    if (renderTimer != nullptr)
        listenObject(renderTimer->fullName, CString("tick"), CString("render-timer"));
    // Set last: if a step above fails, the next call tries the whole opening again.
    // monitorWorkHeight also relies on it to choose between the opening corner and the window
    // position.
    isWindowOpen = 1;
    return nullptr;
}

CErrorChain* CWindowRenderer::onContentReady()
{
    if (CErrorChain* error = openWindow())
        return BRV_PASS(error, fullName);
    if (CErrorChain* error = update())
        return BRV_PASS(error, fullName);
    // Follows openWindow because the constraint needs the created window, and update so that it
    // works with the current size.
    if (CErrorChain* error = constrainToMonitor())
        return BRV_PASS(error, fullName);
    CWindowSharedData* shared = sharedData.find();
    if (shared == nullptr)
        return nullptr;
    // New content may now lie under a pointer that has not moved. Replaying the last position as a
    // move gives that content its hover and hint without waiting for the user.
    CAttrMap pointer;
    pointer.findOrInsertValue("x").setReal(shared->inputState.x);
    pointer.findOrInsertValue("y").setReal(shared->inputState.y);
    if (CErrorChain* error = onMouseMove(pointer))
        return BRV_PASS(error, fullName);
    return nullptr;
}

// Repeats only the fit to the monitor, without the update and the replayed move of onContentReady.
CErrorChain* CWindowRenderer::onConstrainWindow()
{
    if (CErrorChain* error = constrainToMonitor())
        return BRV_PASS(error, fullName);
    return nullptr;
}

} // namespace brv
