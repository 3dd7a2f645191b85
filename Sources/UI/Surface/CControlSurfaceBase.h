#pragma once

#include <cstdint>

#include "UI/Controls/CElementSelection.h"
#include "UI/Params/CElementValue.h"
#include "UI/Surface/CControlSurfaceStructs.h"

namespace brv {

class CColorSwatch;
class CMinMax;
class CRuler;
class CUIParam;

/// The control surface's base: its layers and points kept in step with the layers'
/// ui-params, the selection, the mapping between values and plot positions, the cursor
/// read-out and the set-up.
///
/// Points are elements of their layer's ui-params: a ui-param's report refills the point
/// records (handleLayerUIParam); an edit changes the records (or stages a move), flags the
/// point and flushes, which writes runs of elements through the change group; the ui-params'
/// reports then refresh the records again.
///
/// Owned by its parent in the object tree; the layer objects are its children and add their
/// records in their own init. User-interface thread only.
class CControlSurfaceBase : public CControlSurfaceStructs, public CElementSelection
{
public:
    static constexpr double kTiny = 2.220446049250313e-16;   // 2^-52
    static constexpr int32_t kSimpleXyMaxPoints = 999;
    static constexpr int32_t kAutoScrollFps = 60;

    CControlSurfaceBase() = default;
    ~CControlSurfaceBase() override;

    /// The view's set-up, then the references, the change group, rulers, document flags, the
    /// read-out's first values, draw slots, colour slots, the auto types and the
    /// "auto-scroll-timer" child.
    [[nodiscard]] CErrorChain* init() override;
    /// The view's, then the sweep, the first read-out, the zoom label and
    /// "control-surface-ready".
    [[nodiscard]] CErrorChain* initChilds() override;

    /// Keeps the selection in view after the points changed; nothing at this level.
    virtual void startAutoScroll();
    /// Rebuilds the display model; success at this level.
    [[nodiscard]] virtual CErrorChain* updateShownPoints();

    // --- set-up

    CControlSurfaceAutoType* addAutoType();
    CTarget<CRuler*>* addRuler();
    /// Reads "add-band-auto-types": integers three at a time (low, high, type); a part that is
    /// no whole integer reads 0; an incomplete last triple is ignored.
    void parseAutoTypes(const CString& text);
    /// The filter type of a new point whose x shows as value: the first triple whose bounds
    /// include it rounded, else 0.
    int32_t autoTypeFor(double value) const;
    /// Replaces the layer's point records; an existing point keeps its x (y) unless the new
    /// record fixes it.
    void setLayerPoints(int32_t layer, const std::vector<CControlSurfacePoint>& newPoints);
    /// Brings in the selection saved under requestedSelectionContext (per frame).
    void switchSelectionContext();

    // --- points, groups and selection

    /// True with an empty selection; else whether (layer, element) is selected for a layer
    /// whose xy or y slot holds uiParam.
    bool isElementSelected(CUIParam* uiParam, int32_t element) override;
    int32_t addLayer(const CString& name);
    void onLayerParamActivated(int32_t layer, CUIParam* uiParam);
    void onLayerParamDeactivated(int32_t layer, CUIParam* uiParam);
    /// count and maximum of the layer's points in group (-1: each ui-param's own). A count-mode
    /// layer without a count ui-param fails and leaves both unchanged.
    [[nodiscard]] CErrorChain* getPointCount(int32_t layer, int32_t& count, int32_t& maximum, int32_t group);
    int32_t getLayerGroup(int32_t layer);
    bool isValidRef(const CControlSurfacePointRef& ref) const;
    CControlSurfaceLayerRecord* layerAt(int32_t layer) const;
    void clearSelection(bool publish);
    [[nodiscard]] CErrorChain* handleLayerUIParam(int32_t layer, CUIParam* uiParam, int32_t first, int32_t count);
    void refreshLayer(int32_t layer);
    void flagPointDirty(const CControlSurfacePointRef& ref);
    [[nodiscard]] CErrorChain* flushPointChanges();
    /// Stages the values of point of layer (and of the sweep's other points with it) into
    /// stagedWrites, noting in stagedResortLayers the layers to re-sort.
    void stagePointValues(int32_t layer, int32_t point);
    /// Stages a write of parts (CControlSurfaceStagedWrite) of value into element point of param.
    void stageWrite(CUIParam* param, int32_t point, uint8_t parts, const CElementValue& value);
    /// Sorts dirtyElements by layer and point.
    void orderDirtyElements();
    /// Drops the points of layer from dirtyElements (the whole layer is written instead).
    void forgetDirtyLayer(int32_t layer);
    /// Simple-xy mode: orders the xy ui-param's elements by x (four decimals), with the new
    /// point (newX, newY) inserted when hasNewPoint; remaps the references that follow points.
    [[nodiscard]] CErrorChain* sortSimpleXyPoints(int32_t layer, bool sort, int32_t group, bool hasNewPoint,
                                                  double newX, double newY);
    [[nodiscard]] CErrorChain* removePoint(const CControlSurfacePointRef& ref, bool fromSweep, int32_t group);
    [[nodiscard]] CErrorChain* resetEndPoint(const CControlSurfacePointRef& ref);

    // --- point editing

    /// The filter type a new point of layer at normalised x value u gets from the auto
    /// types; 0 for none or a layer out of range.
    int32_t autoFilterType(int32_t layer, double u);
    /// Adds a point to layer at the view position (x, y): in count mode as element "count"
    /// of every bound ui-param with the count raised by one (one undo step "Control point
    /// add" unless programmatic), in simple-xy mode inserted in x order between the ends.
    [[nodiscard]] CErrorChain* addPoint(int32_t layer, double x, double y, bool programmatic, int32_t group);
    /// Switches the point's filter off (remembering its type) or back on; switchOnOnly leaves a
    /// point whose filter is on alone. With commit: one undo step "Filter type change".
    void changeFilterType(const CControlSurfacePointRef& ref, bool switchOnOnly, bool commit);
    /// Opens the filter-type popup list for the point under a right click at (x, y), and
    /// remembers where and on which layer a point goes when the answer comes with nothing
    /// selected.
    [[nodiscard]] CErrorChain* openPointPopup(double x, double y);
    /// Freeform drawing on: the layer's xy points become the layer's freeform point count of
    /// points sampled from a spline through them; off: points on straight runs are thinned
    /// out. One undo step "Freeform drawing mode toggle".
    [[nodiscard]] CErrorChain* setFreeformDrawing(int32_t layer, bool on);

    // --- point state shared with editing, selection and hover

    [[nodiscard]] CErrorChain* setCurrentPoint(const CControlSurfacePointRef& ref);
    [[nodiscard]] CErrorChain* setLayerPointCount(int32_t layer, int32_t count);
    void sortLayerPoints(int32_t layer);
    void publishSelectedPoint(const CControlSurfacePointRef& ref);
    /// The one-character label of the point ("1", "2" … with the default base); empty for
    /// temporary points, invalid references and points beyond the shown limits.
    CString getPointLabel(const CControlSurfacePointRef& ref);
    void addToSelection(const CControlSurfacePointRef& ref, bool direct);
    /// Selects the point under (x, y) (toggle: deselects a selected one), else grabs the
    /// segment there with both its ends and freezes the drag's x axis.
    [[nodiscard]] CErrorChain* selectAt(double x, double y, bool toggle, bool eligibleOnly);
    /// Makes the next (+1) or previous (-1) shown point, by horizontal image position, the
    /// only selected one and publishes it; the ends wrap.
    [[nodiscard]] CErrorChain* selectNextPoint(int32_t direction);
    /// Slider mode: resets the point under (x, y) to its defaults (each ui-param with an undo
    /// entry of its own), and with includeLinked the same point of the linked layer.
    void resetPointAt(double x, double y, bool includeLinked);
    [[nodiscard]] CErrorChain* updateCurrentGraphPoint(bool force);
    /// "curpos-db-delta": the level difference of two spectrum curves at the mouse's column.
    [[nodiscard]] CErrorChain* updateLevelDelta();
    void refreshPointSnapshots();
    void resetHover();

    void setLayerColorSwatch(int32_t layer, CColorSwatch* swatch);
    void setLayerFreeformThreshold(int32_t layer, double value);
    void setLayerFreeformPointCount(int32_t layer, int32_t value);
    void setLayerDragSegments(int32_t layer, bool value);
    void setLayerEditable(int32_t layer, bool value);
    void setLayerSorted(int32_t layer, bool value);
    void setLayerVertical(int32_t layer, bool value);
    void setLayerVisible(int32_t layer, bool value);

    // --- hit-testing and hover (view pixels)

    /// Whether the layer's points can be edited: editable, active and shown.
    bool isLayerEligible(int32_t layer) const;
    /// The shown point under (x, y) nearest its centre (with xOnly: nearest in x, no hit
    /// rectangle), the later one on a tie; an index into shownPoints, -1 for none.
    int32_t findPointAt(double x, double y, bool eligibleOnly, bool xOnly);
    bool isSelectedPointAt(double x, double y);
    /// The segment within 6 pixels of (x, y) but at least 12 from both its ends; -1 none.
    int32_t findSegmentAt(double x, double y, bool eligibleOnly);
    /// Where (x, y) falls along segment as a fraction from its start; projection takes the
    /// foot point when it lies between the ends.
    double projectOnSegment(double x, double y, const CControlSurfaceSegment& segment, CPointD& projection);
    int32_t findLayerByName(const CString& name) const;
    /// The record of ref; null when ref names no point.
    CControlSurfacePoint* getPointRecord(const CControlSurfacePointRef& ref);
    /// Whether (x, y) lies in the rubber band, 7 pixels around it once it has an extent.
    bool isInZoomRect(double x, double y) const;
    /// The point, segment and band under the mouse after a move.
    void updateHover(double x, double y);

    // --- coordinates and read-out

    /// direction 1: plot position to normalised ui-param value; 0: the reverse. The
    /// ui-param's displayed range is laid over the layer's min/max axis range.
    double mapAxisValue(int32_t axis, int32_t layer, double value, bool toValue);
    static double minMaxPositionToValue(const CMinMax& minMax, double position);
    /// The view position of the dragged point or grabbed segment; false when there is none
    /// (position then maps (0, 0)).
    bool getDragPosition(CPointD& position);
    bool isCursorOutside();
    /// Clamps value into low … high; returns the value before.
    static double clampValue(double& value, double low, double high);
    [[nodiscard]] CErrorChain* updateCursorReadout();
    /// The note name with octave ("A4", "C#5") and the detune in cents of a frequency in Hz;
    /// both empty for a frequency that is not positive and finite.
    static void noteTexts(double frequency, CString& note, CString& detune);

    /// Flags the surface's area changed for the next layout pass.
    void queueLayout();
    /// A child timer of the type "timer-tag" names, called name, its rate attribute rateName
    /// set to rate before its set-up (an integer for "fps"); reference is bound to it (logged
    /// when missing) and forwards its "tick" to handler when one is given.
    [[nodiscard]] CErrorChain* createTimer(const char* name, const char* rateName, double rate,
                                           CTarget<CObject*>& reference, const char* handler);

private:
    CUIParam* selectionContextParam(CControlSurfaceLayerRecord& record) const;

    CControlSurfaceBase(const CControlSurfaceBase&) = delete;
    CControlSurfaceBase& operator=(const CControlSurfaceBase&) = delete;
};

} // namespace brv
