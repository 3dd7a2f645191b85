#pragma once

#include <cstdint>

#include "Core/Base/CSmallArray.h"
#include "Core/Objects/CTarget.h"
#include "UI/Params/CUIParamUpdateHandler.h"
#include "UI/Views/CView.h"

namespace brv {

class CColorSwatch;
class CGlobalSettings;
class CKnobLabels;
class CStringList;
class CUIParam;
class CUIParamController;

/// Type "ui:knob": the rotary control. It shows the normalised value of one element
/// ("element") of its ui-parameter "ui-param" as a frame of its image set's range, and
/// changes it through its child ".ui-param-controller" when the user drags it (vertically,
/// or by the angle in the radial mode), turns the wheel over it or double-clicks it. It
/// learns of every change, its own and any other, as the ui-parameter's owner.
///
/// Knobs named in "linked-knob" follow a drag with CTRL or the right button, and the wheel
/// with CTRL. An ALT press shows the overlay ("knob-multichange") that lists the active
/// groups with the value in each and has the controller change them all.
///
/// Owned by its parent in the object tree; user-interface thread only.
class CKnob : public CView, public CUIParamUpdateHandler
{
public:
    CKnob() = default;
    ~CKnob() override;

    /// Drag modes.
    enum EDragMode : int32_t
    {
        kNoDrag = 0,
        kVerticalDrag = 1,
        kRadialDrag = 2,
    };

    // --- life cycle

    /// The view's init, then the references, the geometry attributes and the colour slots.
    [[nodiscard]] CErrorChain* init() override;
    /// The view's initChilds, then the controller (required), the labels' and overlay's
    /// references and the disabled state.
    [[nodiscard]] CErrorChain* initChilds() override;

    // --- the pointer

    [[nodiscard]] CErrorChain* onMouseEnter() override;
    [[nodiscard]] CErrorChain* onMouseExit() override;
    [[nodiscard]] CErrorChain* onMouseMove(CAttrMap& attributes) override;
    [[nodiscard]] CErrorChain* onMousePress(CAttrMap& attributes) override;
    [[nodiscard]] CErrorChain* onMousePressR(CAttrMap& attributes) override;
    [[nodiscard]] CErrorChain* onMouseRelease(CAttrMap& attributes) override;
    [[nodiscard]] CErrorChain* onMouseReleaseR(CAttrMap& attributes) override;
    [[nodiscard]] CErrorChain* onMouseWheel(CAttrMap& attributes) override;

    /// The frame of the shown value, layer by layer in the knob's colour slots.
    void draw() override;
    /// The view's area update, then the pixel geometry and the image range.
    [[nodiscard]] CErrorChain* handleViewAreaUpdate(const CRealRect& total, const CRealRect& clip) override;
    /// "element": a new element disables the knob while it is negative and shows its value.
    [[nodiscard]] virtual CErrorChain* attrElement(CAttrValue& value);

    // --- the ui-parameter

    void onUIParamRegistered(CUIParam* uiParam) override;
    void onUIParamActivated(CUIParam* uiParam) override;
    void onUIParamDeactivated(CUIParam* uiParam) override;
    /// Redraws when the element's value changed by more than 2^-52.
    [[nodiscard]] CErrorChain* onUIParamChanged(CUIParam* uiParam, int32_t first, int32_t count) override;

    // --- the multi-change overlay

    /// Shows (ALT press) or hides (release) the overlay, and has the controller change the
    /// active groups while it is shown. Nothing without an overlay.
    [[nodiscard]] CErrorChain* showMultiChange(bool show);
    /// Brings the overlay's items in step with the active groups and their values, and
    /// places it above the knob. Nothing while it is hidden.
    [[nodiscard]] CErrorChain* updateMultiChangeItems();
    /// The names and value texts of the active groups, in the list's order.
    [[nodiscard]] CErrorChain* collectGroupValues(CStringList& names, CStringList& values);

    /// The frame drawn for value (clamped to 0..1), counted from the range's first image.
    int32_t frameOf(double value) const;
    /// The value 0..1 of the angle of (x, y) around the centre, through the dead zone.
    double radialPosition(double x, double y) const;

    static CObject* create(CTypeHandlers* handlers);
    static void buildHandlerMap(CTypeHandlers* handlers);

    // --- data, in order
    double centerX = 0.0;
    double centerY = 0.0;
    int32_t dragMode = kNoDrag;
    CTarget<CColorSwatch*> colorSwatch;         // "color-swatch"
    int32_t colorIndex = 0;
    double shownValue = 0.0;
    int32_t imageX = 0;
    int32_t imageY = 0;
    double centerPxX = 0.0;
    double centerPxY = 0.0;
    double innerRadiusPx = 0.0;
    double outerRadiusPx = 0.0;
    int32_t rangeFirst = 0;
    int32_t rangeLast = -1;
    int32_t element = 0;
    CTarget<CGlobalSettings*> globalSettings;   // "ui.global-settings"
    double innerRadius = 0.0;
    bool isLinkInversed = false;
    bool isMultiChangeShown = false;
    bool linkInversion = false;
    bool isLinkActive = false;
    CTarget<CKnobLabels*> knobLabels;           // ".knob-labels"
    CTarget<CView*> multiChangeView;            // "knob-multichange"
    CSmallArray<CTarget<CKnob*>*, 4> linkedKnobs;   // owned references
    double outerRadius = 0.0;
    CUIParam* uiParam = nullptr;                // not owned
    CUIParamController* controller = nullptr;   // child; not owned
    double zoneStart = 0.0;
    double zoneEnd = 0.0;

private:
    /// Sets the view's disabled state: an inactive ui-parameter or a negative element.
    [[nodiscard]] CErrorChain* updateDisabled();
    /// A press of either button (follow: the linked knobs join the gesture).
    [[nodiscard]] CErrorChain* press(CAttrMap& attributes, bool follow);
    /// Builds the linked-knob references once.
    void resolveLinkedKnobs();
    /// Starts (start) or stops the linked knobs' gestures.
    void setLinkedGesture(bool start, double x, double y, bool reset);
    /// Ends knob's gesture and its linked knobs' gestures.
    static void endGesture(CKnob* knob);
    /// Shows the overlay of linked knob according to this knob's overlay and link state.
    [[nodiscard]] CErrorChain* followOverlay(CKnob* linked);
    /// Sets or removes the overlay's "show" state and the flags that go with it.
    [[nodiscard]] CErrorChain* setOverlayShown(CView* overlay, bool show);
    /// The settings' radial mode and label switch (off, on without settings).
    bool isRadialMode();
    bool isShowingLabels();
    /// The current range name: the state's, else "image-set-range".
    const CString& currentRangeName() const;
    /// Refreshes the shown value from the ui-parameter, logging a failure.
    void refreshShownValue();
};

} // namespace brv
