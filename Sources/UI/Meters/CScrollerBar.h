#pragma once

#include <cstdint>

#include "Core/Objects/CTarget.h"
#include "Other/Graphics/CSectorView.h"
#include "UI/Controls/CDragInfo.h"
#include "UI/Params/CUIParamUpdateHandler.h"
#include "UI/Views/CView.h"

namespace brv {

class CAttrMap;
struct CTypeHandlers;

/// Type "ui:scroller-bar": the scroll (and, when "is-resizeable", zoom) bar of a scrolled
/// view, inside a scroller container whose "scrolled-view" names that view. Along its axis
/// ("is-vertical") it shows the view's offset and ratio as a handle of at least 40 pixels;
/// dragging the handle scrolls, the grips (resizeable bars) change the ratio, the track pages,
/// the wheel scrolls or zooms, and the container's buttons scroll repeatedly through
/// "scroll-start" / "scroll-stop" on the "scroll-timer" child ("timer-tag", "scroll-fps").
/// It follows the view through the view's "update-scroller" and writes back "offset-x"/"-y"
/// and "ratio-x"/"-y" (and the ui-params ".ui-param-offset", ".ui-param-ratio" when bound).
/// A non-resizeable bar shows its container (state "shown") only while the ratio is below 1.
///
/// Drags go through `drag` (CDragInfo): a drag that hides the pointer brings it back when it
/// leaves the bar along the axis, and puts it on the dragged part's centre at the release;
/// the pointer warps skip the one move they cause; none of this in tablet mode.
///
/// Owned by its parent in the object tree; the timer is its child. User-interface thread.
class CScrollerBar : public CView, public CUIParamUpdateHandler
{
public:
    static constexpr double kMinHandlePixels = 40.0;

    CScrollerBar() = default;
    ~CScrollerBar() override;

    static CObject* create(CTypeHandlers* handlers);
    /// The view's handlers and "change-ratio-by", "scroll", "scroll-by", "scroll-start",
    /// "scroll-stop", "scroll-timer", "scrolled-view-changed", "switch-snapshot",
    /// "update-scroller".
    static void buildHandlerMap(CTypeHandlers* handlers);

    [[nodiscard]] CErrorChain* init() override;
    [[nodiscard]] CErrorChain* onMouseExit() override;
    [[nodiscard]] CErrorChain* onMouseMove(CAttrMap& attributes) override;
    [[nodiscard]] CErrorChain* onMousePress(CAttrMap& attributes) override;
    [[nodiscard]] CErrorChain* onMousePressR(CAttrMap& attributes) override;
    [[nodiscard]] CErrorChain* onMouseRelease(CAttrMap& attributes) override;
    [[nodiscard]] CErrorChain* onMouseReleaseR(CAttrMap& attributes) override;
    [[nodiscard]] CErrorChain* onMouseWheel(CAttrMap& attributes) override;
    void draw() override;
    [[nodiscard]] CErrorChain* handleViewAreaUpdate(const CRealRect& total, const CRealRect& clip) override;

    // --- handlers, in the order of the handler map
    [[nodiscard]] virtual CErrorChain* onChangeRatioBy(CAttrMap& attributes);
    [[nodiscard]] virtual CErrorChain* onScroll(CAttrMap& attributes);
    [[nodiscard]] virtual CErrorChain* onScrollBy(CAttrMap& attributes);
    [[nodiscard]] virtual CErrorChain* onScrollStart(CAttrMap& attributes);
    [[nodiscard]] virtual CErrorChain* onScrollStop();
    [[nodiscard]] virtual CErrorChain* onScrollTimer();
    [[nodiscard]] virtual CErrorChain* onScrolledViewChanged();
    [[nodiscard]] virtual CErrorChain* onSwitchSnapshot();
    [[nodiscard]] virtual CErrorChain* onUpdateScroller();

    // --- CUIParamUpdateHandler
    [[nodiscard]] CErrorChain* onNamedUIParamChanged(const CUIParamUpdateInfo& info) override;

    // --- model
    [[nodiscard]] CErrorChain* setOffset(double value, bool writeToView, bool moveHandle);
    [[nodiscard]] CErrorChain* setRatio(double value, int32_t mode, bool writeToView);
    void layoutParts();
    [[nodiscard]] CErrorChain* switchSnapshot();
    [[nodiscard]] CErrorChain* updateFromView();
    [[nodiscard]] CErrorChain* pressAt(double x, double y, bool isRightButton, bool isPan, bool canPage);

    /// The bar's length along its axis (pixels).
    double length() const;

    // --- fields, in this order

    int32_t partSlots[5] = {0, 0, 0, 0, 0};
    int32_t partImagePos[5][2] = {};
    int32_t snapshotIndex = 0;
    int32_t panMoveCount = 0;
    int32_t hoverPart = -1;
    CDragInfo drag;
    bool dragHidesCursor = false;
    bool isMoveDrag = false;
    bool isPressed = false;
    bool isResizeable = false;
    bool isShowRealRange = false;
    bool isSnapshotsEnabled = false;
    bool isVertical = false;
    int32_t dragPart = -1;
    CRealRect partRects[3] = {};
    int32_t realRangeSlot = -1;
    CTarget<CView*> scrolledView;
    double offset = 0.0;
    double ratio = 1.0;
    CObject* scrollTimer = nullptr;     // the child "scroll-timer"
    int32_t scrollDelayTicks = 0;
    double scrollStep = 0.0;
    double snapshots[2][2] = {{0.0, 1.0}, {0.0, 1.0}};
    double initTime = 0.0;
    int32_t offsetParamSlot = -1;
    int32_t ratioParamSlot = -1;
    double handleOffset = 0.0;
    double handleRatio = 1.0;

private:
    /// The scrolled view's window along the axis: its scroll values, or 0 and 1.
    void readViewWindow(CView* view, double* o, double* r) const;
    /// Writes value to the ui-param of slot (named-slot mode, active, bound).
    void writeParam(int32_t slot, double value);
    /// The view's minimum ratio along the axis.
    double minRatio(CView* view) const;
    /// Ends a drag started by a move (the next press or the exit).
    void endMoveDrag();
    void redrawScrolledView();
    /// Part under (x, y) among 0..2 in order (the last that contains it), -1 for none.
    bool partContains(int32_t part, double x, double y) const;

    CScrollerBar(const CScrollerBar&) = delete;
    CScrollerBar& operator=(const CScrollerBar&) = delete;
};

} // namespace brv
