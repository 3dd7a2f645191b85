#pragma once

#include <cstdint>

#include "Core/Base/COrderedMap.h"
#include "Core/Base/CSmallArray.h"
#include "Core/Objects/CTarget.h"
#include "UI/Controls/CDragInfo.h"
#include "UI/Views/CView.h"

namespace brv {

class CElementSelection;
class CGlobalSettings;
class CUIParam;

/// Type "ui:ui-param-controller": the one way a drag, a wheel step, a reset or a scaling
/// changes a parameter. An invisible, click-through view; a knob holds one as its child
/// "ui-param-controller" and calls the gesture operations from its mouse handlers, a read-out
/// makes one when it needs one, and other objects can drive a scaling with the events
/// "start-scale", "advance-scale", "finish-scale" and "scale".
///
/// A gesture is one change of the parameter, so the undo history gets one step per drag,
/// however many moves and timer ticks it has; a press without movement writes nothing.
/// Values are computed from the gesture's start values at every move, so rounding never
/// accumulates, and every value is clamped to 0..1 before it is written, in every group.
/// With "update-fps" 1 or more, a child timer throttles the writes: moves queue the latest
/// value per element and each tick writes the queue.
///
/// Active groups ("active-audio-groups", collected when the owning knob sets
/// useActiveGroups): the other groups move by the same difference as the current one, each
/// clamped by itself.
///
/// Owned by its parent view; user-interface thread only.
class CUIParamController : public CView
{
public:
    /// Gesture modes.
    enum EGestureMode : int32_t
    {
        kScale = 0,      // values scale around the centre; vertical travel sets the factor
        kOffset = 1,     // vertical travel times the drag scale is subtracted
        kAbsolute = 2,   // the owner computes the value (setGestureValue); travel unused
    };

    CUIParamController() = default;
    /// A gesture still running writes its queue, closes its change and gives the pointer
    /// back (uninit); then the lists and the drag go.
    ~CUIParamController() override;

    /// The view's init, then "is-axis-zero", "use-first-element-reset", "sensitivity" and the
    /// global settings' reference.
    [[nodiscard]] CErrorChain* init() override;
    /// Ends a running gesture as finishGesture does, while the parameter is still there;
    /// then the view's uninit.
    void uninit() override;

    // --- gestures, called by the owning control; none fails

    /// Arms a gesture over count elements from first (-1: all counted elements) in mode,
    /// following master's drag when given. Nothing is written yet.
    void startGesture(int32_t mode, int32_t first, int32_t count, CUIParamController* master);
    /// One pointer move: the values from the start values and the drag's vertical offset.
    void advanceGesture(bool isFine, bool isInverse, bool isLimited);
    /// The absolute mode's value for every element of the gesture.
    void setGestureValue(double value);
    /// Writes what is queued, closes the gesture's change (its one undo step), ends the drag.
    void finishGesture();
    /// One wheel event over count elements from first: a change of its own, written at once.
    void applyWheel(double delta, int32_t first, int32_t count, bool isFine);
    /// Resets count elements from first (-1: all counted elements) to their defaults, in the
    /// active groups of this press when there are any, else in the current group; each
    /// element's reset is one undo step, however many groups it covers.
    void resetToDefault(int32_t first, int32_t count);

    // --- handlers

    [[nodiscard]] virtual CErrorChain* onUpdateFps(CAttrValue& value);
    [[nodiscard]] virtual CErrorChain* onAdvanceScale(CAttrMap& attributes);
    [[nodiscard]] virtual CErrorChain* onFinishScale(CAttrMap& attributes);
    [[nodiscard]] virtual CErrorChain* onScale(CAttrMap& attributes);
    [[nodiscard]] virtual CErrorChain* onStartScale(CAttrMap& attributes);
    /// The update timer's tick: writes the queued values; the change stays open.
    [[nodiscard]] virtual CErrorChain* onUpdateTimer(CAttrMap& attributes);

    /// The elements a gesture over all covers: "ui-param-count"'s first value rounded half
    /// away from zero when it is there, else the parameter's element count.
    int32_t countedElements();

    static CObject* create(CTypeHandlers* handlers);
    static void buildHandlerMap(CTypeHandlers* handlers);

    // --- data, in order
    double dragScale = 0.0;
    double scaleCentre = 0.0;
    int32_t gestureMode = kScale;
    CElementSelection* controlSurface = nullptr;        // not owned
    CIntMap<double> pendingValues;                      // element → normalised value
    CDragInfo dragInfo;
    CSmallArray<double, 4> startValues;                 // entry i: element firstElement + i
    int32_t firstElement = 0;
    CTarget<CGlobalSettings*> globalSettings;           // "ui.global-settings"
    bool isAxisZero = false;
    bool isChangeOpen = false;
    bool isDragging = false;
    bool isCursorKept = false;
    bool useActiveGroups = false;                       // switched by the owning knob
    bool isSecondComponent = false;
    bool useFirstElementReset = false;
    CUIParamController* master = nullptr;               // not owned
    CSmallArray<int32_t, 8> activeGroups;
    double sensitivity = 1.0;
    CUIParam* uiParam = nullptr;                        // not owned
    CUIParam* uiParamCount = nullptr;                   // not owned
    CObject* updateTimer = nullptr;                     // child "update-timer"

private:
    /// An optional link found unnamed (its attribute absent or empty): not looked up again
    /// while the attribute set keeps its entries and the entry (end() when absent) no text.
    struct CUnnamedLink
    {
        CAttrMap::Node* entry = nullptr;
        uint64_t stamp = 0;
        int32_t entriesCount = -1;   // -1: not known unnamed
    };
    CUnnamedLink surfaceUnnamed;     // "control-surface"
    CUnnamedLink countUnnamed;       // "ui-param-count"
    bool isKnownUnnamed(const CUnnamedLink& link);
    void noteUnnamed(CUnnamedLink& link, const CString& name);

    /// Resolves the links still null; each failure is logged, the next call tries again.
    void resolveLinks();
    void collectActiveGroups();
    /// The driven component of element in group (-1: the current group), normalised.
    double drivenComponent(int32_t element, int32_t group = -1);
    /// The mean of the smallest and largest driven component of the counted elements; 0.5
    /// with "is-axis-zero" or none.
    double centreOfElements();
    /// The drag factor, wheel factor and fine factor of the global settings (1.0, 1.0, 1.0
    /// without them).
    double dragFactor();
    double wheelFactor();
    double fineFactor();
    bool isDiscrete();
    /// The component of the discrete parameter's whole plain value nearest to v.
    double roundedToWhole(double v);
    /// Opens the gesture's change unless it is open or a master on the same bridge covers it.
    void openChange();
    /// Writes v as the driven component of element in the current group and moves the
    /// other active groups by the same difference.
    void writeValue(int32_t element, double v);
    /// The queued values written; the change opened first.
    void writePending();
    /// An event's "element" and "element-count": true when both read and neither is -1;
    /// otherwise both become -1 (all counted elements).
    static bool readRange(CAttrMap& attributes, int32_t& first, int32_t& count);
    /// What every start shares: the start values, the centre and the drag.
    void armGesture(int32_t first, int32_t count, CUIParamController* followed);

    CUIParamController(const CUIParamController&) = delete;
    CUIParamController& operator=(const CUIParamController&) = delete;
};

} // namespace brv
