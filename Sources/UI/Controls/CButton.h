#pragma once

#include <cstdint>

#include "Core/Objects/CTarget.h"
#include "UI/Controls/CFrame.h"
#include "UI/Params/CUIParamUpdateHandler.h"

namespace brv {

class CDynListObject;
class CSharedAttribute;
class CStringList;

/// Type "ui:button-base": every button of the editor (command, toggle, check box, popup,
/// item-list, repeat and picture buttons). A frame, or in picture mode one image of its
/// image set, that never acts by itself: each pointer event updates the press flag and the
/// states "hover" and "pushed", runs the commands the document bound to the event, and shows
/// or hides the hard shadow ("is-shadow-hidden"). What a click does is written as commands
/// ("toggle-attr" "is-active", "run-event" "shared-attr-toggle", "popup-toggle" ...).
///
/// The on state ("is-active") may follow a parameter through the ui-param child
/// "ui-param-activity": an outside change of the parameter shows without being written
/// back, a click writes it as one undo step. An item list ("item-list", a dynamic list or a
/// value list) gives the button "is-item-list-empty" and "is-value-undefined"; the wheel and
/// the extra mouse buttons step through it, skipping items the list flags and items marked
/// "[N/A]"; short lists flip on release, longer ones open a popup list on press.
///
/// Owned by its parent in the object tree; the references own nothing. User-interface
/// thread only.
class CButton : public CFrame, public CUIParamUpdateHandler
{
public:
    CButton() = default;
    /// The shared-attribute reference goes first, then the item list, then the slots.
    ~CButton() override;

    /// The frame's init, then the references, the activity slot, the flags (read once) and
    /// the item-list flags.
    [[nodiscard]] CErrorChain* init() override;
    /// "is-disabled": the disabled state from the value, the activity ui-param and the item list.
    [[nodiscard]] CErrorChain* attrIsDisabled(CAttrValue& value) override;

    // --- pointer and popup events
    [[nodiscard]] CErrorChain* onMouseCancel() override;
    [[nodiscard]] CErrorChain* onMouseCancelR() override;
    [[nodiscard]] CErrorChain* onMouseEnter() override;
    [[nodiscard]] CErrorChain* onMouseExit() override;
    [[nodiscard]] CErrorChain* onMousePress(CAttrMap& attributes) override;
    [[nodiscard]] CErrorChain* onMousePressR(CAttrMap& attributes) override;
    [[nodiscard]] CErrorChain* onMouseRelease(CAttrMap& attributes) override;
    [[nodiscard]] CErrorChain* onMouseReleaseR(CAttrMap& attributes) override;
    /// Forwards as "mouse-xbutton-release" with "xbutton" 1 for a positive "delta", else 2.
    [[nodiscard]] CErrorChain* onMouseWheel(CAttrMap& attributes) override;
    /// The commands (with the event's attributes); when extra buttons are allowed, "xbutton"
    /// 1 steps the item list forward and 2 back, combining the changes.
    [[nodiscard]] CErrorChain* onMouseXButtonRelease(CAttrMap& attributes) override;
    /// "popup-closed": "is-active" 0.
    [[nodiscard]] CErrorChain* onPopupClosed() override;
    /// "popup-toggle": the view's toggle; an opened popup makes the button active and ends
    /// its press.
    [[nodiscard]] CErrorChain* onPopupToggle(CAttrMap& attributes) override;
    /// A popup list that attributes open (a "popup-text-source") bands the item the button
    /// shows: "popup-selected-paragraph" becomes its "selected-item" with an item list, else
    /// the current item of the dynamic list shown (-1: none). One the attributes name stays.
    [[nodiscard]] CErrorChain* markCurrentItem(CAttrMap& attributes);

    // --- drawing
    /// Picture mode paints without building a frame.
    bool checkDrawInFrame(uint32_t frame) override;
    /// The picture, or the frame.
    void draw() override;

    // --- added after the frame's operations, in this order
    [[nodiscard]] virtual CErrorChain* attrImageSetIndex(CAttrValue& value);
    [[nodiscard]] virtual CErrorChain* attrIsItemListEmpty(CAttrValue& value);
    [[nodiscard]] virtual CErrorChain* attrIsActive(CAttrValue& value);
    [[nodiscard]] virtual CErrorChain* attrIsTempPushed(CAttrValue& value);
    [[nodiscard]] virtual CErrorChain* attrSelectedItem(CAttrValue& value);
    [[nodiscard]] virtual CErrorChain* attrTitle(CAttrValue& value);
    [[nodiscard]] virtual CErrorChain* attrUiStyleShadowHidden(CAttrValue& value);
    [[nodiscard]] virtual CErrorChain* onItemListUpdated();
    /// Opens the popup list (the event's attributes describe it) unless the item list has
    /// two items or fewer.
    [[nodiscard]] virtual CErrorChain* onPopupToggleCheckPress(CAttrMap& attributes);
    /// With one or two items, reports the next one as a popup result (unless it is "[N/A]").
    [[nodiscard]] virtual CErrorChain* onPopupToggleCheckRelease();
    /// Stores the opposite of the shared setting's boolean value ("true" when absent).
    [[nodiscard]] virtual CErrorChain* onSharedAttrToggle();
    /// Moves "selected-item" by step (+1, -1) through list 0, wrapping, past flagged and
    /// "[N/A]" items, at most one round; another item is reported as "popup-result" with
    /// "index" and "combine-changes".
    [[nodiscard]] virtual CErrorChain* stepSelectedItem(int32_t step, bool combineChanges);
    /// The push-look hook: true when the pushed look starts, false when it ends. Nothing here.
    [[nodiscard]] virtual CErrorChain* setPushedLook(bool pushed);

    // --- CViewAreaUpdateHandler
    /// The frame's update, then a picture's position.
    [[nodiscard]] CErrorChain* handleViewAreaUpdate(const CRealRect& total, const CRealRect& clip) override;
    /// Picture mode: "compact-width" and "compact-height" from the image, in document units.
    [[nodiscard]] CErrorChain* updateCompactSize() override;

    // --- CUIParamUpdateHandler
    /// The activity ui-param: its element 0 rounded, non-zero active, shown without writing back.
    [[nodiscard]] CErrorChain* onNamedUIParamChanged(const CUIParamUpdateInfo& info) override;

    // --- CUIParamViewRole: an empty item list keeps the button disabled
    [[nodiscard]] CErrorChain* setDisabledByUIParams(bool disabled) override;

    // --- the rules behind the handlers
    /// Applies the on state; with writeBack a click writes the activity ui-param as one change.
    [[nodiscard]] CErrorChain* setActive(bool active, bool writeBack);
    /// "is-shadow-hidden": the style hides shadows, or pushed, or active and no check box.
    [[nodiscard]] CErrorChain* updateShadowHidden(bool pushed);
    /// Disabled by the value of "is-disabled", an inactive activity ui-param or an empty list.
    [[nodiscard]] CErrorChain* updateDisabled(bool isDisabledValue);
    /// "is-value-undefined" and "is-item-list-empty" from the item list and the title.
    [[nodiscard]] CErrorChain* updateItemListFlags();

    static CObject* create(CTypeHandlers* handlers);
    static void buildHandlerMap(CTypeHandlers* handlers);

    // --- fields, in this order
    int32_t picAlignH = -1;
    int32_t picAlignV = -1;
    int32_t imageIndex = 0;
    bool isActive = false;
    bool isInverse = false;
    bool isCheckbox = false;
    bool isPicture = false;
    bool isPressed = false;
    bool isRightClickAllowed = false;
    bool isTempPushed = false;
    bool isXButtonAllowed = false;
    CTarget<CDynListObject*> itemList;
    int32_t picturePos[2] = {0, 0};
    CTarget<CSharedAttribute*> sharedAttribute;
    int32_t activitySlot = -1;

private:
    /// The common steps of a press: pressed, the commands, and the pushed look unless a
    /// command ended the press.
    [[nodiscard]] CErrorChain* press(const CString& event, CAttrMap& attributes);
    /// The common steps of a release or cancel: not pressed, the commands, the look back.
    [[nodiscard]] CErrorChain* release(const CString& event);
    /// The pushed look off: "pushed" unset, the hook, the shadow.
    [[nodiscard]] CErrorChain* endPushedLook();
    /// The items of list 0 into items; false when the item list does not resolve.
    bool fetchItems(CStringList& items);
    /// Stores value (0 or 1) in name with its handler now, unless read-only.
    [[nodiscard]] CErrorChain* setFlag(const char* name, bool value);
};

} // namespace brv
