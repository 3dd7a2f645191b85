#pragma once

#include "Core/Objects/CTarget.h"
#include "Other/Graphics/CSectorView.h"
#include "UI/Windows/CHIDInfoUpdateHandler.h"

namespace brv {

class CGlobalSettings;
class CInputState;
class CView;
class CWindowRenderer;
class CWindowSharedData;

/// The state of one mouse drag on a view, held by every control that can be dragged and
/// driven from its mouse handlers: startDrag on a press, updateDrag on every move, endDrag
/// on release or cancel. It turns pointer travel into an offset in pixels: scaled for fine
/// adjustment (SHIFT, the settings' "shift-key-precision"), summed into raw totals, limited
/// by clipping (setLimits: a step past a limit is cut, movement back hands out nothing until
/// the raw total is inside again) or by clamping (limitAtCurrent, setLimitsFromRects), with
/// either axis lockable. It can hide the pointer during the drag, put it back at the end
/// and wrap the hidden pointer around the view's visible rectangle, none of which happens in
/// the settings' tablet mode. Without "ui.global-settings" a drag runs with tablet mode off
/// and a precision factor of 1.0.
///
/// The settings, the pointer record and the view's window are looked up at every step, but
/// a step finds what the last one found without walking a path as long as no object of any
/// tree has been named anew (CObject::namesGeneration): a replaced window or settings
/// object is followed at the next step.
///
/// While running it is registered in the view's pointer record so that a program move of
/// the pointer makes the start point the point the next step is measured from. Owners read
/// stepX/stepY, posX/posY and vertical and write the lock fields directly.
/// User-interface thread only.
class CDragInfo : public CHIDInfoUpdateHandler
{
public:
    CDragInfo() = default;
    /// Ends a running drag as endDrag does.
    ~CDragInfo() override;

    /// Starts (or restarts) a drag on view, following leading when given. Always null.
    [[nodiscard]] CErrorChain* startDrag(CView* dragged, CDragInfo* leading, bool isVertical, bool hide,
                                         bool restore);
    /// Takes the pointer travel since the last update; precise scales it down.
    void updateDrag(bool precise);
    /// Ends a running drag: unregisters, puts the pointer back and shows it as the flags say.
    void endDrag();
    /// Moves the hidden pointer back to the start point (toStart) or wraps it around the
    /// edges of the view's visible rectangle.
    void keepCursorInWindow(bool toStart);
    /// Clip mode with both limits on the main axis.
    void setLimits(double lower, double upper);
    /// Clamp mode with a one-sided limit at the main axis's current position.
    void limitAtCurrent();
    /// Clamp mode keeping inner (moved by the position) touching or inside outer.
    void setLimitsFromRects(const CRealRect& outer, const CRealRect& inner);
    /// Moves the pointer to rect's centre (relative to the view) and starts from there.
    void moveCursorToRectCenter(const CRealRect& rect);
    /// Pixels between the start point and the recorded pointer; 0 without a view.
    double getDistanceFromStart();
    /// The program moved the pointer: the next step is measured from the start point.
    void onPointerWarped() override;

    bool lowerXSet = false;
    bool lowerYSet = false;
    bool upperXSet = false;
    bool upperYSet = false;
    double lowerX = 0.0;
    double lowerY = 0.0;
    double upperX = 0.0;
    double upperY = 0.0;
    CTarget<CGlobalSettings*> settings;     // "ui.global-settings", bound at each start
    CTarget<CWindowSharedData*> shared;     // the view's "ui.window-shared-data", ditto
    CTarget<CWindowRenderer*> window;       // the view's window (its root's "window"), ditto
    bool clipMode = false;
    bool lockX = false;
    bool lockY = false;
    bool hidePointer = false;
    bool restorePointer = false;
    bool active = false;
    bool vertical = false;
    double lastX = 0.0;                     // screen pixels
    double lastY = 0.0;
    double stepX = 0.0;
    double stepY = 0.0;
    CDragInfo* linked = nullptr;            // not owned
    double startX = 0.0;                    // screen pixels
    double startY = 0.0;
    CView* view = nullptr;                  // not owned
    double posX = 0.0;
    double posY = 0.0;
    double rawX = 0.0;
    double rawY = 0.0;
    double lockValueX = 0.0;
    double lockValueY = 0.0;

private:
    /// The settings' tablet mode; off without settings.
    bool isTabletMode();
    CInputState* pointer();

    CDragInfo(const CDragInfo&) = delete;
    CDragInfo& operator=(const CDragInfo&) = delete;
};

} // namespace brv
