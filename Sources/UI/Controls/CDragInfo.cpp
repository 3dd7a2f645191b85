/*
 * Turns pointer travel into a step, a limited position and an unlimited raw total. startDrag binds
 * the lookups and clears limits and locks, so both have to be set after it. updateDrag then reads
 * the pointer record, and keepCursorInWindow works on the point updateDrag left in lastX and
 * lastY. A linked drag copies its leader's start point and steps, so the leader has to be started
 * and updated first.
 */
#include "UI/Controls/CDragInfo.h"

#include <algorithm>
#include <cmath>

#include "UI/Behaviour/CGlobalSettings.h"
#include "UI/Views/CView.h"
#include "UI/Windows/CInputState.h"
#include "UI/Windows/CWindowRenderer.h"
#include "UI/Windows/CWindowSharedData.h"

namespace brv {

namespace {

/// Points closer than this are the same point.
constexpr double kSamePoint = 2.220446049250313e-16;

} // namespace

// Without this the pointer record's listener list would keep the address of a dead object. A
// running drag still uses view here, so the view has to outlive it.
CDragInfo::~CDragInfo()
{
    endDrag();
}

CInputState* CDragInfo::pointer()
{
    // The view's own lookup, from the view, along the same path.
    CWindowSharedData* found = view != nullptr ? shared.find() : nullptr;
    return found != nullptr ? &found->inputState : nullptr;
}

bool CDragInfo::isTabletMode()
{
    CGlobalSettings* found = settings.find();
    return found != nullptr && found->isTabletMode;
}

CErrorChain* CDragInfo::startDrag(CView* dragged, CDragInfo* leading, bool isVertical, bool hide, bool restore)
{
    linked = leading;
    lowerXSet = lowerYSet = upperXSet = upperYSet = false;
    stepX = stepY = posX = posY = rawX = rawY = 0.0;
    view = dragged;
    clipMode = lockX = lockY = false;
    hidePointer = hide;
    restorePointer = restore;
    vertical = isVertical;
    if (view != nullptr) {
        settings.init(view, CString("ui.global-settings"), CString::emptyString, nullptr, CString::emptyString);
        settings.logIfMissing = true;
        settings.keepsFound = true;
        shared.init(view, CString("ui.window-shared-data"), CString::emptyString, nullptr, CString::emptyString);
        shared.logIfMissing = true;
        shared.keepsFound = true;
        // The window's name is the root view's, given when the window is made: a drag
        // cannot change it.
        window.init(view, view->rootAsView()->getAttrString(CString("window")), CString::emptyString, nullptr,
                    CString::emptyString);
        window.keepsFound = true;
    }
    // Looked up only now, because pointer() needs both view and the binding of shared made above.
    CInputState* input = pointer();
    if (linked != nullptr) {
        startX = linked->startX;
        startY = linked->startY;
    } else if (input != nullptr) {
        startX = input->x;
        startY = input->y;
    }
    if (input != nullptr) {
        bool listed = false;
        // A restart may find this object already listed; a second entry would survive endDrag,
        // which removes just one.
        for (CHIDInfoUpdateHandler* listener : input->inputListeners)
            listed = listed || listener == this;
        if (!listed)
            input->inputListeners.append(this);
    }
    lastX = startX;
    lastY = startY;
    active = true;
    return nullptr;
}

void CDragInfo::updateDrag(bool precise)
{
    if (!active)
        return;
    // One lookup of the settings and one of the pointer serve the whole step.
    const bool hides = hidePointer && view != nullptr;
    CGlobalSettings* found = precise || hides ? settings.find() : nullptr;
    CInputState* input = pointer();
    if (linked != nullptr) {
        lastX = linked->lastX;
        lastY = linked->lastY;
        // The leader's step is already scaled and cut by its own limits, so precise has no effect
        // on a follower's step.
        stepX = linked->stepX;
        stepY = linked->stepY;
    } else {
        const double factor = precise && found != nullptr ? found->shiftKeyPrecision : 1.0;
        const double x = input != nullptr ? input->x : lastX;
        const double y = input != nullptr ? input->y : lastY;
        // The factor scales the step alone, while lastX takes the real pointer position: with a
        // factor of 0.25, 8 pixels of travel give a step of 2, and the other 6 are not made up
        // later.
        stepX = (x - lastX) * factor;
        stepY = (y - lastY) * factor;
        lastX = x;
        lastY = y;
    }
    rawX += stepX;
    rawY += stepY;
    bool pinnedX = false;
    bool pinnedY = false;
    if (clipMode) {
        // With upperX 100 and both posX and rawX at 95, a step of 10 brings rawX to 105: stepX is
        // cut to 5 and posX pinned to 100. A step of -3 then leaves rawX at 102, still past the
        // limit, so stepX becomes 0.
        if (upperXSet && rawX > upperX) {
            stepX = std::max(0.0, upperX - posX);
            posX = upperX;
            pinnedX = true;
        }
        if (upperYSet && rawY > upperY) {
            stepY = std::max(0.0, upperY - posY);
            posY = upperY;
            pinnedY = true;
        }
        if (lowerXSet && rawX < lowerX) {
            stepX = std::min(0.0, lowerX - posX);
            posX = lowerX;
            pinnedX = true;
        }
        if (lowerYSet && rawY < lowerY) {
            stepY = std::min(0.0, lowerY - posY);
            posY = lowerY;
            pinnedY = true;
        }
    }
    // A lock outranks the clipping above, though rawX has still summed the travel.
    if (lockX) {
        stepX = 0.0;
        posX = lockValueX;
    } else if (!pinnedX) {
        posX += stepX;
    }
    if (lockY) {
        stepY = 0.0;
        posY = lockValueY;
    } else if (!pinnedY) {
        posY += stepY;
    }
    // Clamping corrects the position only; stepX and stepY keep the whole step. The upper limit is
    // applied last, so it wins should the two cross.
    if (!clipMode) {
        if (lowerXSet)
            posX = std::max(posX, lowerX);
        if (upperXSet)
            posX = std::min(posX, upperX);
        if (lowerYSet)
            posY = std::max(posY, lowerY);
        if (upperYSet)
            posY = std::min(posY, upperY);
    }
    // A pointer hidden already stays so without the view looking it up again.
    if (hides && !(found != nullptr && found->isTabletMode) && input != nullptr && input->isCursorVisible != 0)
        view->showCursor(false);
}

void CDragInfo::endDrag()
{
    if (!active)
        return;
    // Done before the pointer is put back, so that move no longer reaches this object through the
    // list.
    if (CInputState* input = pointer()) {
        for (int i = 0; i < input->inputListeners.count(); ++i)
            if (input->inputListeners[i] == this) {
                input->inputListeners.removeAt(i);
                break;
            }
    }
    linked = nullptr;
    stepX = stepY = posX = posY = 0.0;
    if (view != nullptr && (restorePointer || hidePointer) && !isTabletMode()) {
        if (restorePointer)
            view->setScreenCursorPos(startX, startY, true);
        if (hidePointer)
            view->showCursor(true);
    }
    active = false;
}

void CDragInfo::keepCursorInWindow(bool toStart)
{
    if (!active || view == nullptr || isTabletMode())
        return;
    if (toStart) {
        view->setScreenCursorPos(startX, startY, true);
        return;
    }
    CWindowRenderer* renderer = window.find();
    if (renderer == nullptr)
        return;
    if (CErrorChain* error = renderer->updateActualPosition())
        CErrorChain::logAndFree(error);
    const CRealRect clip = view->clipRect();
    // Adding the window's origin gives screen pixels, the unit of lastX. With clip.x 10, an origin
    // of 200 and a width of 300 the edges are 210 and 510; a lastX of 205 wraps to 510, which the
    // strict comparison does not send back.
    const double left = clip.x + renderer->windowOriginX;
    const double right = left + clip.width;
    const double top = clip.y + renderer->windowOriginY;
    const double bottom = top + clip.height;
    double x = lastX;
    double y = lastY;
    if (x < left)
        x = right;
    else if (x > right)
        x = left;
    if (y < top)
        y = bottom;
    else if (y > bottom)
        y = top;
    if (std::fabs(x - lastX) > kSamePoint || std::fabs(y - lastY) > kSamePoint) {
        view->setScreenCursorPos(x, y, true);
        // Set after the move, since onPointerWarped would put the start point here; the next step
        // then does not count the jump as travel.
        lastX = x;
        lastY = y;
    }
}

void CDragInfo::setLimits(double lower, double upper)
{
    clipMode = true;
    lowerXSet = lowerYSet = upperXSet = upperYSet = false;
    if (vertical) {
        lowerY = lower;
        upperY = upper;
        lowerYSet = upperYSet = true;
    } else {
        lowerX = lower;
        upperX = upper;
        lowerXSet = upperXSet = true;
    }
}

void CDragInfo::limitAtCurrent()
{
    clipMode = false;
    lowerXSet = lowerYSet = upperXSet = upperYSet = false;
    const double v = vertical ? posY : posX;
    // At 40 the position can no longer rise above 40 but may fall without bound; zero takes the
    // lower branch and stops movement below it.
    if (v > 0.0) {
        (vertical ? upperY : upperX) = v;
        (vertical ? upperYSet : upperXSet) = true;
    } else {
        (vertical ? lowerY : lowerX) = v;
        (vertical ? lowerYSet : lowerXSet) = true;
    }
}

void CDragInfo::setLimitsFromRects(const CRealRect& outer, const CRealRect& inner)
{
    clipMode = false;
    lowerXSet = lowerYSet = upperXSet = upperYSet = true;
    // With outer from 0 to 100 and inner at 20, 30 wide, the position may run from -50 to 80: at
    // either end inner just touches outer's edge from outside.
    lowerX = outer.x - inner.x - inner.width;
    lowerY = outer.y - inner.y - inner.height;
    upperX = outer.x + outer.width - inner.x;
    upperY = outer.y + outer.height - inner.y;
}

void CDragInfo::moveCursorToRectCenter(const CRealRect& rect)
{
    if (view == nullptr || isTabletMode())
        return;
    view->setCursorPosition(rect.x + rect.width * 0.5, rect.y + rect.height * 0.5, true);
    // rect is relative to the view while the start point is in screen pixels, so the start is read
    // back from the record.
    if (const CInputState* input = pointer()) {
        startX = input->x;
        startY = input->y;
    }
}

double CDragInfo::getDistanceFromStart()
{
    const CInputState* input = pointer();
    if (view == nullptr || input == nullptr)
        return 0.0;
    return std::sqrt((startX - input->x) * (startX - input->x) + (startY - input->y) * (startY - input->y));
}

void CDragInfo::onPointerWarped()
{
    lastX = startX;
    lastY = startY;
}

} // namespace brv
