#pragma once

#include <cstdint>
#include <vector>

#include "UI/Surface/CControlSurfaceBase.h"

namespace brv {

class CAttrMap;
class CAttrValue;
class CValueList;

/// The control surface's events level: its display attributes, the two child timers (the
/// auto-scroll timer of 60 ticks a second from init on, the update timer at "update-fps"),
/// the smooth scrolling toward the selection, the rubber band with its zoom label, and the
/// updates of the layers' ui-params held while a mouse gesture lasts.
///
/// Owned by its parent in the object tree; the timers are its children. User-interface thread.
class CControlSurfaceEvents : public CControlSurfaceBase
{
public:
    static constexpr double kAutoScrollMargin = 20.0;     // pixels kept between mouse and edge
    static constexpr double kAutoScrollShare = 0.15;      // of the remaining distance per tick
    static constexpr double kUnholdSeconds = 0.2;

    CControlSurfaceEvents() = default;
    ~CControlSurfaceEvents() override;

    /// The base's, then scrolling may follow the selection.
    [[nodiscard]] CErrorChain* initChilds() override;
    /// Clears isMouseOutside and updates the read-out (the view's own handler is not run).
    [[nodiscard]] CErrorChain* onMouseEnter() override;

    // --- the mouse: presses start gestures (point drag, rubber band, zoom rectangle, value
    // drag, freehand stroke, pan), moves drive them, releases end them with one undo entry
    [[nodiscard]] CErrorChain* onMousePress(CAttrMap& attributes) override;
    [[nodiscard]] CErrorChain* onMousePressR(CAttrMap& attributes) override;
    [[nodiscard]] CErrorChain* onMouseMove(CAttrMap& attributes) override;
    [[nodiscard]] CErrorChain* onMouseRelease(CAttrMap& attributes) override;
    [[nodiscard]] CErrorChain* onMouseReleaseR(CAttrMap& attributes) override;
    /// A slider's band or the nearest simple-xy point moves by the wheel precision (finer
    /// with SHIFT); elsewhere the value of the point under the mouse, or of the dragged ones.
    [[nodiscard]] CErrorChain* onMouseWheel(CAttrMap& attributes) override;
    /// "xbutton" 1 and 2 step the hovered point's filter type forward and back, wrapping.
    [[nodiscard]] CErrorChain* onMouseXButtonRelease(CAttrMap& attributes) override;
    /// The point popup's answer: a filter type, the removal of the point, or with nothing
    /// selected a new point where the popup opened.
    [[nodiscard]] CErrorChain* onPopupResult(CAttrMap& attributes) override;
    /// Clears the hover state and marks the mouse outside (the view's own handler is not run).
    [[nodiscard]] CErrorChain* onMouseExit() override;

    [[nodiscard]] CErrorChain* startValueDrag();
    /// One step of the point drag from the positions at the press plus the drag's offset.
    void dragSelectedPoints(double x, double y, bool queueLinkedMoves, bool fine, bool isOutside);
    /// One step of a freehand stroke to (x, y): the points whose cell the stroke crosses follow it.
    void freehandStrokeTo(double x, double y, bool keepValues);
    /// Moves the plane by (dx, dy) fractions of the plot within the scroller base views.
    [[nodiscard]] CErrorChain* panBy(double dx, double dy);
    [[nodiscard]] CErrorChain* resetZoom();
    /// Zooms to the rectangle from zoomAnchor to end (fractions of the plot).
    [[nodiscard]] CErrorChain* zoomToRect(double endX, double endY);

    /// Takes the scroller base views' offsets as the pending ones and lets the auto-scroll
    /// timer move them (after the set-up only).
    void startAutoScroll() override;

    // --- handlers
    [[nodiscard]] virtual CErrorChain* attrIsCrosshairShown(CAttrValue& value);
    [[nodiscard]] virtual CErrorChain* attrIsSliderMode(CAttrValue& value);
    [[nodiscard]] virtual CErrorChain* attrUiStyleShadowHidden(CAttrValue& value);
    /// n > 0 creates "update-timer" at n ticks a second or retunes it; n <= 0 releases it.
    [[nodiscard]] virtual CErrorChain* attrUpdateFps(CAttrValue& value);
    /// One step of automatic scrolling: with a rubber band the view follows the mouse near the
    /// edges, else it follows the selection; nothing in slider mode.
    [[nodiscard]] virtual CErrorChain* onAutoScrollTimer();
    /// Copies every editable, active layer's values into the group "text" names (from 1).
    [[nodiscard]] virtual CErrorChain* onCopyGroup(CAttrMap& attributes);
    /// Opens the file dialog for a point file ("csv"); its answer runs the perform handler.
    [[nodiscard]] virtual CErrorChain* onCsvLoad();
    [[nodiscard]] virtual CErrorChain* onCsvSave();
    [[nodiscard]] virtual CErrorChain* onDisableFreeformDrawing();
    /// Reads the point file "path" + "filename" whole into the active layer's xy ui-param
    /// (one undo step "CSV file load"): 20 Hz and 20 kHz at "0.0" unless the file gives them,
    /// one point per line "x,y" with 19.99 < x < 20000.01, nearly equal x replacing. A file that
    /// cannot be read, or holds more points than the layer takes, loads nothing and runs
    /// "error-csv-load".
    [[nodiscard]] virtual CErrorChain* onPerformCsvLoad(CAttrMap& attributes);
    /// Writes the active layer's points as "x,y\r\n" lines (x a plain number, y as the
    /// parameter shows it, 3 decimals); a file that cannot be written runs "error-csv-save".
    [[nodiscard]] virtual CErrorChain* onPerformCsvSave(CAttrMap& attributes);
    /// Resets every active layer to its defaults in one undo step.
    [[nodiscard]] virtual CErrorChain* onReset(CAttrMap& attributes);
    [[nodiscard]] virtual CErrorChain* onSelNext();
    [[nodiscard]] virtual CErrorChain* onSelPrev();
    [[nodiscard]] virtual CErrorChain* onToggleFreeformDrawing(CAttrMap& attributes);
    /// Delivers the held updates of the layers' ui-params.
    [[nodiscard]] virtual CErrorChain* onUnholdTimer();
    /// Writes the staged point changes.
    [[nodiscard]] virtual CErrorChain* onUpdateTimer();

    /// Moves the end of the rubber band to the view position (x, y); the zoom label hides
    /// while the band is under 10 pixels along its diagonal.
    [[nodiscard]] CErrorChain* updateSelectionArea(double x, double y);
    /// Moves the scroller base views 15 % of the way toward the pending offsets.
    [[nodiscard]] CErrorChain* stepAutoScroll();

    /// Puts the editable layers' ui-params into collecting mode (a mouse button went down).
    void holdLayerUpdates();
    /// Delivers what is held now when a timer still waits, then waits 0.2 s ("unhold-timer").
    [[nodiscard]] CErrorChain* startUnholdTimer();
    /// Releases the unhold timer and lets the editable layers' ui-params deliver what they held.
    [[nodiscard]] CErrorChain* releaseHeldUpdates();

    // --- fields, in this order

    CDragInfo valueDragInfo;
    std::vector<double> valueDragStartValues;
    std::vector<CUIParam*> gestureParams;       // borrowed: the ui-params of the running gesture
    bool isPointDragArmed = false;
    bool isShiftPress = false;
    bool isSetUp = false;                       // initChilds has run

private:
    /// Starts a freehand stroke at (x, y).
    void beginFreehand(double x, double y);
    /// Listens to the update timer's ticks while a gesture lasts (flushing the staged points).
    void listenUpdateTimer(bool on);
    /// Ends a running value drag and puts the pointer back where the drag started.
    void endValueDrag();
    /// The global settings' factors: shift-key precision, mouse-wheel precision, tablet mode.
    double shiftFactor();
    double wheelFactor();
    bool isTabletMode();
    /// The file dialog for a point file: mode, answer event.
    [[nodiscard]] CErrorChain* openPointFileDialog(int32_t mode, const char* answer);
    /// The active layer's record for a command; null, with one log line, when the surface
    /// has no such layer.
    CControlSurfaceLayerRecord* commandLayer(const char* command);
    /// The value list of a layer's filter types, or null.
    CValueList* filterTypes(int32_t layer);

    /// The base view's scroll state along an axis: extent, offset and visible fraction.
    static bool scrollState(CView* view, int32_t axis, double& extent, double& offset, double& visible);
    /// The 20-pixel rule: the offset that brings p into view, else offset unchanged.
    static double followOffset(double p, double extent, double offset, double visible, bool& moved);

    CControlSurfaceEvents(const CControlSurfaceEvents&) = delete;
    CControlSurfaceEvents& operator=(const CControlSurfaceEvents&) = delete;
};

} // namespace brv
