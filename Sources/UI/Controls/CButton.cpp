/*
 * Runs a button: pointer and popup events become commands, view states and attribute changes.
 * Presses and releases share two helpers that run the bound command and switch the pushed look.
 * The on/off state lives in isActive; attribute changes and updates of the activity parameter meet
 * in setActive, whose equality test keeps them from echoing each other. The item list and the
 * title feed two flags, and the flag for an empty list feeds the disabled state. init has to come
 * first, since it declares the parameter slot and binds the item list.
 */
#include "UI/Controls/CButton.h"

#include <cmath>

#include "Core/App/Application.h"
#include "Core/App/CSharedAttribute.h"
#include "Core/Base/CStringList.h"
#include "Core/Objects/CAttrMap.h"
#include "Core/Objects/CHandlerMap.h"
#include "UI/Params/CDynListObject.h"
#include "UI/Params/CDynListValueList.h"
#include "UI/Params/CUIParam.h"
#include "UI/Params/NAMark.h"

namespace brv {
namespace {

// A value that cannot be read as a boolean counts as false.
bool boolOf(CAttrValue& value)
{
    bool out = false;
    return value.getBool(out) && out;
}

/// The handler entries: each calls the button's virtual operation and adds this class's
/// location to a failure.
template <CErrorChain* (CButton::*Op)(CAttrValue&)>
CErrorChain* attrThunk(CObject* object, CAttrValue& value)
{
    // The operations add fullName to a failure themselves, so the entry passes an empty location.
    if (CErrorChain* error = (static_cast<CButton*>(object)->*Op)(value))
        return BRV_PASS(error, CString::emptyString);
    return nullptr;
}

template <CErrorChain* (CButton::*Op)()>
CErrorChain* plainThunk(CObject* object)
{
    if (CErrorChain* error = (static_cast<CButton*>(object)->*Op)())
        return BRV_PASS(error, CString::emptyString);
    return nullptr;
}

template <CErrorChain* (CButton::*Op)(CAttrMap&)>
CErrorChain* eventThunk(CObject* object, CAttrMap& attributes)
{
    if (CErrorChain* error = (static_cast<CButton*>(object)->*Op)(attributes))
        return BRV_PASS(error, CString::emptyString);
    return nullptr;
}

/// Whether an item's text begins with the N/A mark: stripping changes only such a text.
bool isNotAvailable(const CString& text)
{
    // Comparing lengths is enough, since stripping the mark can only shorten the text.
    return stripNAMark(text, true).length() != text.length();
}

} // namespace

CObject* CButton::create(CTypeHandlers* handlers)
{
    return withTypeHandlers(new CButton(), handlers);
}

void CButton::buildHandlerMap(CTypeHandlers* handlers)
{
    CView::buildHandlerMap(handlers);
    auto& attrs = handlers->attrHandlers;
    attrs.setAttrHandler(CString("image-set-index"), &attrThunk<&CButton::attrImageSetIndex>);
    attrs.setAttrHandler(CString("is-active"), &attrThunk<&CButton::attrIsActive>);
    attrs.setAttrHandler(CString("is-item-list-empty"), &attrThunk<&CButton::attrIsItemListEmpty>);
    attrs.setAttrHandler(CString("is-temp-pushed"), &attrThunk<&CButton::attrIsTempPushed>);
    attrs.setAttrHandler(CString("selected-item"), &attrThunk<&CButton::attrSelectedItem>);
    attrs.setAttrHandler(CString("title"), &attrThunk<&CButton::attrTitle>);
    attrs.setAttrHandler(CString("ui-style-shadow-hidden"), &attrThunk<&CButton::attrUiStyleShadowHidden>);
    auto& events = handlers->eventHandlers;
    events.setEventHandler(CString("item-list-updated"), &plainThunk<&CButton::onItemListUpdated>);
    events.setEventHandlerWithAttrs(CString("popup-toggle-check-press"),
                                    &eventThunk<&CButton::onPopupToggleCheckPress>);
    events.setEventHandler(CString("popup-toggle-check-release"), &plainThunk<&CButton::onPopupToggleCheckRelease>);
    events.setEventHandler(CString("shared-attr-toggle"), &plainThunk<&CButton::onSharedAttrToggle>);
}

// The members go in reverse order: the shared-attribute reference, then the item list, each
// leaving the events it listened for; then the parameter slots and the view.
CButton::~CButton() = default;

// ---------------------------------------------------------------------------------------
// Life cycle

CErrorChain* CButton::init()
{
    if (CErrorChain* error = CFrame::init())
        return BRV_PASS(error, fullName);
    sharedAttribute.init(this, CString::emptyString, CString::emptyString, nullptr, CString("shared-attribute"));
    // The slot number is kept because onNamedUIParamChanged compares it to tell the activity
    // parameter from others, and setActive and updateDisabled look the ui-param up by it.
    activitySlot = declareUIParam(CString(".ui-param-activity"), true);
    // The options read from here on are kept in members, and the drawing and event methods test
    // the members, not the attributes.
    isPicture = getAttrBool(CString("is-picture"));
    isXButtonAllowed = getAttrBool(CString("is-x-button-allowed"));
    if (isPicture) {
        const CString& h = getAttrString(CString("pic-alignment-h"));
        // -1 stands for left and also for any text that is neither "center" nor "right"; the
        // vertical case below works alike, with -1 for top.
        picAlignH = h == CString("center") ? 0 : h == CString("right") ? 1 : -1;
        const CString& v = getAttrString(CString("pic-alignment-v"));
        picAlignV = v == CString("center") ? 0 : v == CString("bottom") ? 1 : -1;
    }
    isInverse = getAttrBool(CString("is-inverse"));
    isCheckbox = getAttrBool(CString("is-checkbox"));
    isRightClickAllowed = getAttrBool(CString("is-right-click-allowed"));
    // Binds itemList and has "item-list-updated" sent to this button when the list changes, which
    // leads to onItemListUpdated. It must precede updateItemListFlags, which asks itemList for its
    // items.
    if (CErrorChain* error = CDynListValueList::findDynList(this, itemList, CString("item-list"),
                                                           CString("item-list-updated"), false))
        return BRV_PASS(error, fullName);
    // A first evaluation, so that the flags are right before the list or the title reports a
    // change.
    if (CErrorChain* error = updateItemListFlags())
        return BRV_PASS(error, fullName);
    return nullptr;
}

// ---------------------------------------------------------------------------------------
// Pointer and popup events

CErrorChain* CButton::press(const CString& event, CAttrMap& attributes)
{
    (void)attributes;   // the commands of a press run without the event's attributes
    // Set before the command runs, because onPopupToggle clears it when that command opens the
    // popup; the test after the command depends on this order.
    isPressed = true;
    if (CErrorChain* error = runCommand(event, nullptr))
        return BRV_PASS(error, fullName);
    // onPopupToggle has already taken the pushed look off in that case, and setting it now would
    // leave the button looking pressed under its open popup.
    if (!isPressed)     // a command opened the button's popup
        return nullptr;
    if (CErrorChain* error = setStates(CString("pushed"), 0))
        return BRV_PASS(error, fullName);
    if (CErrorChain* error = setPushedLook(true))
        return BRV_PASS(error, fullName);
    if (CErrorChain* error = updateShadowHidden(true))
        return BRV_PASS(error, fullName);
    return nullptr;
}

// Takes off what press put on, in the same order. It leaves isPressed alone: release and
// onPopupToggle clear it beforehand, so that attrUiStyleShadowHidden, should it run meanwhile,
// already works with the released state.
CErrorChain* CButton::endPushedLook()
{
    if (CErrorChain* error = unsetStates(CString("pushed"), 0))
        return BRV_PASS(error, fullName);
    if (CErrorChain* error = setPushedLook(false))
        return BRV_PASS(error, fullName);
    if (CErrorChain* error = updateShadowHidden(false))
        return BRV_PASS(error, fullName);
    return nullptr;
}

CErrorChain* CButton::release(const CString& event)
{
    // Cleared before the command runs, so anything the command triggers sees the button as
    // released, although the "pushed" state goes only afterwards.
    isPressed = false;
    if (CErrorChain* error = runCommand(event, nullptr))
        return BRV_PASS(error, fullName);
    if (CErrorChain* error = endPushedLook())
        return BRV_PASS(error, fullName);
    return nullptr;
}

CErrorChain* CButton::onMousePress(CAttrMap& attributes)
{
    if (CErrorChain* error = press(CString("mouse-press"), attributes))
        return BRV_PASS(error, fullName);
    return nullptr;
}

CErrorChain* CButton::onMousePressR(CAttrMap& attributes)
{
    // Without "is-right-click-allowed" the right button is ignored altogether: no command runs and
    // no state changes. The release and cancel handlers make the same test, so the three stay in
    // step.
    if (!isRightClickAllowed)
        return nullptr;
    if (CErrorChain* error = press(CString("mouse-press-r"), attributes))
        return BRV_PASS(error, fullName);
    return nullptr;
}

CErrorChain* CButton::onMouseRelease(CAttrMap&)
{
    if (CErrorChain* error = release(CString("mouse-release")))
        return BRV_PASS(error, fullName);
    return nullptr;
}

CErrorChain* CButton::onMouseReleaseR(CAttrMap&)
{
    if (!isRightClickAllowed)
        return nullptr;
    if (CErrorChain* error = release(CString("mouse-release-r")))
        return BRV_PASS(error, fullName);
    return nullptr;
}

// Ends the press as a release does, but under its own event name, so a command bound to
// "mouse-release" does not run for a press that was cancelled.
CErrorChain* CButton::onMouseCancel()
{
    if (CErrorChain* error = release(CString("mouse-cancel")))
        return BRV_PASS(error, fullName);
    return nullptr;
}

CErrorChain* CButton::onMouseCancelR()
{
    if (!isRightClickAllowed)
        return nullptr;
    if (CErrorChain* error = release(CString("mouse-cancel-r")))
        return BRV_PASS(error, fullName);
    return nullptr;
}

CErrorChain* CButton::onMouseEnter()
{
    if (CView::isDisabled())
        return nullptr;
    // The pointer came back during a press that began on the button: the pushed look that
    // onMouseExit removed is put on again together with the hover.
    if (isPressed) {
        if (CErrorChain* error = setStates(CString("hover pushed"), 0))
            return BRV_PASS(error, fullName);
        if (CErrorChain* error = setPushedLook(true))
            return BRV_PASS(error, fullName);
        if (CErrorChain* error = updateShadowHidden(true))
            return BRV_PASS(error, fullName);
    } else if (CErrorChain* error = setStates(CString("hover"), 0)) {
        return BRV_PASS(error, fullName);
    }
    if (CErrorChain* error = runCommand(CString("mouse-enter"), nullptr))
        return BRV_PASS(error, fullName);
    return nullptr;
}

CErrorChain* CButton::onMouseExit()
{
    if (CView::isDisabled())
        return nullptr;
    // isPressed is deliberately not changed here, since onMouseEnter reads it to restore the
    // pushed look.
    if (isPressed) {
        // The press stays: entering again before the release shows the button pushed again.
        if (CErrorChain* error = unsetStates(CString("hover pushed"), 0))
            return BRV_PASS(error, fullName);
        if (CErrorChain* error = setPushedLook(false))
            return BRV_PASS(error, fullName);
        if (CErrorChain* error = updateShadowHidden(false))
            return BRV_PASS(error, fullName);
    } else if (CErrorChain* error = unsetStates(CString("hover"), 0)) {
        return BRV_PASS(error, fullName);
    }
    if (CErrorChain* error = runCommand(CString("mouse-exit"), nullptr))
        return BRV_PASS(error, fullName);
    return nullptr;
}

// Translates a wheel step into a "mouse-xbutton-release" event, so that the wheel and the extra
// mouse buttons share the commands and the item stepping of onMouseXButtonRelease.
CErrorChain* CButton::onMouseWheel(CAttrMap& attributes)
{
    // A button the wheel neither steps nor toggles leaves it to the view it lies on.
    if (!isXButtonAllowed && commandMap.find(CString("mouse-xbutton-release")) == nullptr)
        return CFrame::onMouseWheel(attributes);
    double delta = 0.0;
    if (CAttrMap::Node* node = attributes.find(CString("delta")); node == nullptr || !node->value.getReal(delta))
        delta = 0.0;
    CAttrMap forwarded;
    // A delta of 1.0 becomes button 1, which onMouseXButtonRelease turns into step +1; a delta of
    // -1.0 becomes button 2 and step -1.
    forwarded.findOrInsertValue("xbutton").setInt(delta > 0.0 ? 1 : 2);
    if (CErrorChain* error = runEvent(CString("mouse-xbutton-release"), forwarded))
        return BRV_PASS(error, fullName);
    return nullptr;
}

CErrorChain* CButton::onMouseXButtonRelease(CAttrMap& attributes)
{
    // Commands run before the permission test, so a document can bind this event on a button that
    // does not step through its items.
    if (CErrorChain* error = runCommand(CString("mouse-xbutton-release"), &attributes))
        return BRV_PASS(error, fullName);
    if (!isXButtonAllowed)
        return nullptr;
    int32_t xbutton = 0;
    if (CAttrMap::Node* node = attributes.find(CString("xbutton")); node == nullptr || !node->value.getInt(xbutton))
        return nullptr;
    // The second extra button (the forward one) and a wheel step up move to the next item.
    const int32_t step = xbutton == 1 ? 1 : xbutton == 2 ? -1 : 0;
    // Button numbers other than 1 and 2 move nothing.
    if (step == 0)
        return nullptr;
    if (CErrorChain* error = stepSelectedItem(step, true))
        return BRV_PASS(error, fullName);
    return nullptr;
}

CErrorChain* CButton::onPopupToggle(CAttrMap& attributes)
{
    // The current row has to be in the attributes before the base class receives them to open the
    // popup.
    if (CErrorChain* error = markCurrentItem(attributes))
        return BRV_PASS(error, fullName);
    if (CErrorChain* error = CView::onPopupToggle(attributes))
        return BRV_PASS(error, fullName);
    // The event also closes an open popup; what follows applies to opening alone.
    if (!isPopupOpen)
        return nullptr;
    // The handler runs at once and reaches setActive with write-back, so a bound activity
    // parameter is switched on too.
    if (CErrorChain* error = setAttrInt(CString("is-active"), 1, true))
        return BRV_PASS(error, fullName);
    // This is what press tests after its command: a false value there makes it return without
    // setting the pushed look.
    isPressed = false;
    if (CErrorChain* error = endPushedLook())
        return BRV_PASS(error, fullName);
    return nullptr;
}

CErrorChain* CButton::markCurrentItem(CAttrMap& attributes)
{
    // The popup list bands the row these attributes name as current; without one it would
    // band its first row, whatever the button shows.
    CAttrMap::Node* source = attributes.find(CString("popup-text-source"));
    // Nothing is added when the popup does not take its rows from a text source, or when the event
    // already names the paragraph to mark.
    if (source == nullptr || source->value.getText().isEmpty() || attributes.find(CString("popup-selected-paragraph")))
        return nullptr;
    int32_t current = -1;
    // A bound item list takes precedence, and its current row is the button's own "selected-item".
    // Without one, the text source is looked up as a dynamic list and asked for its selection.
    if (itemList.find() != nullptr) {
        current = getAttrInt(CString("selected-item"));
    } else if (auto* list = dynamic_cast<CDynList*>(findObject(source->value.getText()))) {
        // These defaults stand when the event names no parent item; the two numbers choose which
        // child list is asked for its selected item.
        int32_t parentId = -1;
        int32_t parentItem = 0;
        if (CAttrMap::Node* node = attributes.find(CString("popup-dynamic-list-parent-id")))
            (void)node->value.getInt(parentId);
        if (CAttrMap::Node* node = attributes.find(CString("popup-dynamic-list-parent-item")))
            (void)node->value.getInt(parentItem);
        current = list->getSelectedItem(list->getChildListId(parentId, parentItem));
    } else {
        // The source names no dynamic list, so no row can be determined and the attributes stay as
        // they came.
        return nullptr;
    }
    attributes.findOrInsertValue("popup-selected-paragraph").setInt(current);
    return nullptr;
}

CErrorChain* CButton::onPopupClosed()
{
    if (CErrorChain* error = CView::onPopupClosed())
        return BRV_PASS(error, fullName);
    // Counterpart of the write in onPopupToggle: the handler runs at once and switches the active
    // state, and a bound activity parameter, off again.
    if (CErrorChain* error = setAttrInt(CString("is-active"), 0, true))
        return BRV_PASS(error, fullName);
    return nullptr;
}

// ---------------------------------------------------------------------------------------
// Drawing and layout

bool CButton::checkDrawInFrame(uint32_t frame)
{
    // A picture button draws its image itself in draw, so the frame test of CFrame is not
    // consulted.
    if (isPicture)
        return true;
    return CFrame::checkDrawInFrame(frame);
}

void CButton::draw()
{
    if (!isPicture) {
        CFrame::draw();
        return;
    }
    // Uses the position that handleViewAreaUpdate computed last, so drawing does no alignment
    // work.
    drawImage(imageIndex, true, picturePos[0], picturePos[1], mainDrawSlot, 1.0, false, false, false);
}

CErrorChain* CButton::handleViewAreaUpdate(const CRealRect& total, const CRealRect& clip)
{
    if (CErrorChain* error = CFrame::handleViewAreaUpdate(total, clip))
        return BRV_PASS(error, fullName);
    // Comes after the base class has handled the new area. The result is kept for draw until the
    // next area update.
    if (isPicture)
        getAlignedImageCoords(imageIndex, true, picAlignH, picAlignV, mainDrawSlot, picturePos[0], picturePos[1]);
    return nullptr;
}

CErrorChain* CButton::updateCompactSize()
{
    if (!isPicture)
        return nullptr;
    double width = 0.0;
    double height = 0.0;
    // The image size is divided by the interface scale before it is stored: an image 120 wide at
    // scale 2.0 gives a "compact-width" of 60.
    getImageSize(imageIndex, true, width, height);
    if (CErrorChain* error = setAttrReal(CString("compact-width"), width / g_uiScale, true))
        return BRV_PASS(error, fullName);
    if (CErrorChain* error = setAttrReal(CString("compact-height"), height / g_uiScale, true))
        return BRV_PASS(error, fullName);
    return nullptr;
}

// ---------------------------------------------------------------------------------------
// Attribute and event handlers

CErrorChain* CButton::attrImageSetIndex(CAttrValue& value)
{
    int32_t index = 0;
    // A value that is not an integer selects image 0. Only a picture button is invalidated here,
    // as only then does draw use imageIndex.
    imageIndex = value.getInt(index) ? index : 0;
    if (isPicture)
        invalidate();
    return nullptr;
}

CErrorChain* CButton::attrIsItemListEmpty(CAttrValue&)
{
    // updateDisabled reads the emptiness flag itself, so the stored "is-disabled" is handed in to
    // be combined with it; passing the flag's value instead would lose that attribute.
    if (CErrorChain* error = updateDisabled(getAttrBool(CString("is-disabled"))))
        return BRV_PASS(error, fullName);
    return nullptr;
}

CErrorChain* CButton::attrIsActive(CAttrValue& value)
{
    // The change came through the attribute, so it is written back to the activity parameter. If
    // setActive finds the state unchanged, nothing is written.
    if (CErrorChain* error = setActive(boolOf(value), true))
        return BRV_PASS(error, fullName);
    return nullptr;
}

CErrorChain* CButton::attrIsTempPushed(CAttrValue& value)
{
    const bool pushed = boolOf(value);
    // Writing the same value again neither sets nor unsets the state a second time.
    if (pushed == isTempPushed)
        return nullptr;
    isTempPushed = pushed;
    CErrorChain* error = pushed ? setStates(CString("temp-pushed"), 0) : unsetStates(CString("temp-pushed"), 0);
    if (error != nullptr)
        return BRV_PASS(error, fullName);
    return nullptr;
}

CErrorChain* CButton::attrSelectedItem(CAttrValue&)
{
    if (CErrorChain* error = updateItemListFlags())
        return BRV_PASS(error, fullName);
    return nullptr;
}

CErrorChain* CButton::attrTitle(CAttrValue&)
{
    if (CErrorChain* error = updateItemListFlags())
        return BRV_PASS(error, fullName);
    return nullptr;
}

CErrorChain* CButton::attrUiStyleShadowHidden(CAttrValue&)
{
    // Passing isPressed keeps the shadow hidden when the style changes while the button is held
    // down.
    if (CErrorChain* error = updateShadowHidden(isPressed))
        return BRV_PASS(error, fullName);
    return nullptr;
}

CErrorChain* CButton::attrIsDisabled(CAttrValue& value)
{
    // The new value is taken from the argument and combined with the other reasons to be disabled,
    // so false here does not by itself enable the button.
    if (CErrorChain* error = updateDisabled(boolOf(value)))
        return BRV_PASS(error, fullName);
    return nullptr;
}

CErrorChain* CButton::onItemListUpdated()
{
    if (CErrorChain* error = updateItemListFlags())
        return BRV_PASS(error, fullName);
    return nullptr;
}

CErrorChain* CButton::onPopupToggleCheckPress(CAttrMap& attributes)
{
    CStringList items;
    // A list of at most two items opens no popup; with one or two, onPopupToggleCheckRelease steps
    // to the next item instead. Three or more items open it, and so does a button without an item
    // list, for which fetchItems returns false.
    if (fetchItems(items) && items.count() <= 2)
        return nullptr;
    if (CErrorChain* error = runEvent(CString("popup-toggle"), attributes))
        return BRV_PASS(error, fullName);
    return nullptr;
}

CErrorChain* CButton::onPopupToggleCheckRelease()
{
    CStringList items;
    // The complement of the test on press: lists of three or more items were served by the popup,
    // and an empty or absent list has nothing to step to.
    if (!fetchItems(items) || items.count() < 1 || items.count() > 2)
        return nullptr;
    int32_t next = getAttrInt(CString("selected-item")) + 1;
    // With two items, selected 0 gives 1, and selected 1 gives 2, which wraps to 0. With one item
    // the result is 0 again. A negative result, from a selection below -1, also becomes 0.
    if (next >= items.count() || next < 0)
        next = 0;
    if (isNotAvailable(items[next]))
        return nullptr;
    // The choice is reported as "popup-result", the event stepSelectedItem uses too, so one
    // handler can serve toggling and stepping.
    CAttrMap result;
    result.findOrInsertValue("index").setInt(next);
    if (CErrorChain* error = runEvent(CString("popup-result"), result))
        return BRV_PASS(error, fullName);
    return nullptr;
}

CErrorChain* CButton::onSharedAttrToggle()
{
    CSharedAttribute* shared = sharedAttribute.find();
    if (shared == nullptr)
        return nullptr;
    // The shared object's "attribute" holds the name of another of its attributes, and that one
    // holds the value. A name of "x" makes the next line read attribute "x".
    const CString valueName = shared->getAttrString(CString("attribute"));
    const bool on = shared->getAttrBool(valueName);
    // The opposite is stored as text through storeValue rather than set on the object directly.
    if (CErrorChain* error = shared->storeValue(CString(on ? "false" : "true")))
        return BRV_PASS(error, fullName);
    return nullptr;
}

// Moves the selection by step, wrapping at both ends and passing over items that cannot be chosen,
// and reports the result as a "popup-result" event. It does not write "selected-item" itself.
CErrorChain* CButton::stepSelectedItem(int32_t step, bool combineChanges)
{
    CDynListObject* list = itemList.find();
    if (list == nullptr)
        return nullptr;
    const int32_t current = getAttrInt(CString("selected-item"));
    CStringList items;
    list->requestItems(0, items, 0);
    const int32_t count = items.count();
    if (count < 1)
        return nullptr;
    int32_t index = current;
    bool chosen = false;
    // At most count tries, so the loop ends even when no item can be chosen. Four items, current
    // 3, step 1: index 4 wraps to 0; if item 0 is refused, the next try is 1.
    for (int32_t tried = 0; tried < count && !chosen; ++tried) {
        index += step;
        if (index < 0)
            index = count - 1;
        if (index >= count)
            index = 0;
        // An item is refused when the list gives it a state other than 0, or when its text begins
        // with the N/A mark.
        if (list->getItemState(0, index) != 0)
            continue;
        chosen = !isNotAvailable(items[index]);
    }
    // With a step of 1 or -1 the last try comes back to the current item, so a list in which that
    // is the sole usable one sends no event.
    if (!chosen || index == current)
        return nullptr;
    CAttrMap result;
    result.findOrInsertValue("index").setInt(index);
    // Tells the receiver whether this step may be merged with neighbouring changes; the extra
    // buttons and the wheel pass true.
    result.findOrInsertValue("combine-changes").setInt(combineChanges ? 1 : 0);
    if (CErrorChain* error = runEvent(CString("popup-result"), result))
        return BRV_PASS(error, fullName);
    return nullptr;
}

// Does nothing here. It is called with true and false beside the setting and unsetting of the
// "pushed" state, on press, enter, exit and release.
CErrorChain* CButton::setPushedLook(bool)
{
    return nullptr;
}

// ---------------------------------------------------------------------------------------
// Parameter updates

CErrorChain* CButton::onNamedUIParamChanged(const CUIParamUpdateInfo& info)
{
    if (info.slot != activitySlot || info.uiParam == nullptr)
        return nullptr;
    // Rounded before the test, so 0.4 counts as off and 0.5, which rounds to 1, as on.
    const bool active = std::round(info.uiParam->getValue(0).v[0]) != 0.0;
    if (active == isActive)
        return nullptr;
    // Stored with its handler queued: when it runs it finds the button already showing the
    // value, so a change that came from the parameter is never written back.
    if (CErrorChain* error = setAttrInt(CString("is-active"), active ? 1 : 0, false))
        return BRV_PASS(error, fullName);
    if (CErrorChain* error = setActive(active, false))
        return BRV_PASS(error, fullName);
    return nullptr;
}

CErrorChain* CButton::setDisabledByUIParams(bool disabled)
{
    // An empty item list keeps the button disabled even when its ui-params are usable.
    if (CErrorChain* error = setDisabled(disabled || getAttrBool(CString("is-item-list-empty"))))
        return BRV_PASS(error, fullName);
    return nullptr;
}

// ---------------------------------------------------------------------------------------
// Rules

CErrorChain* CButton::setActive(bool active, bool writeBack)
{
    // Ends the circle between attribute and parameter: when a write below is reported back by the
    // parameter, the state already matches and nothing is done again.
    if (active == isActive)
        return nullptr;
    // Assigned before anything else, because updateShadowHidden reads it and the parameter write
    // below can lead back into this object.
    isActive = active;
    if (CErrorChain* error = updateShadowHidden(isPressed))
        return BRV_PASS(error, fullName);
    // Nothing is written for a change that came from the parameter itself, nor while the button's
    // ui-params are inactive or not used by named slots.
    if (writeBack && isNamedSlotMode && isUIParamActive)
        if (CUIParam* activity = slotUIParam(activitySlot)) {
            CElementValue value;
            value.v[0] = active ? 1.0 : 0.0;
            // The value is set between beginChange and endChange, so the ui-param sees one
            // complete edit.
            activity->beginChange(0, -1);
            activity->setValue(0, value, -1);
            activity->endChange();
        }
    // An inverse button shows "active" while its value is off: isActive false and isInverse true
    // differ, so the state is set. The parameter above still receives the value without inversion.
    CErrorChain* error = isActive != isInverse ? setStates(CString("active"), 0) : unsetStates(CString("active"), 0);
    if (error != nullptr)
        return BRV_PASS(error, fullName);
    return nullptr;
}

CErrorChain* CButton::updateShadowHidden(bool pushed)
{
    // A checkbox keeps its shadow while active, since active there means checked, not held down;
    // the style's wish and a press hide it for both kinds.
    const bool hidden = getAttrBool(CString("ui-style-shadow-hidden")) || pushed || (isActive && !isCheckbox);
    if (CErrorChain* error = setFlag("is-shadow-hidden", hidden))
        return BRV_PASS(error, fullName);
    return nullptr;
}

CErrorChain* CButton::updateDisabled(bool isDisabledValue)
{
    // A registered activity ui-param that cannot be used disables the button, whatever the
    // handler's last check found.
    bool activityUsable = true;
    // Without named slots, or with no ui-param in the activity slot, activityUsable stays true and
    // the parameter has no say.
    if (isNamedSlotMode)
        if (CUIParam* activity = slotUIParam(activitySlot))
            activityUsable = activity->isActive();
    const bool disabled = !activityUsable || isDisabledValue || getAttrBool(CString("is-item-list-empty"));
    if (CErrorChain* error = setDisabled(disabled))
        return BRV_PASS(error, fullName);
    return nullptr;
}

// False means that there is no list, while true with no items means that the list is empty.
// updateItemListFlags and onPopupToggleCheckPress depend on the difference.
bool CButton::fetchItems(CStringList& items)
{
    CDynListObject* list = itemList.find();
    if (list == nullptr)
        return false;
    list->requestItems(0, items, 0);
    return true;
}

CErrorChain* CButton::updateItemListFlags()
{
    bool empty = false;
    CStringList items;
    if (fetchItems(items))
        empty = items.count() == 0 || (items.count() == 1 && items[0] == CString("---"));
    const CString& title = getAttrString(CString("title"));
    // A title of "---" or "?" marks the value as undefined without making the list empty, so it
    // does not disable the button.
    const bool undefined = empty || title == CString("---") || title == CString("?");
    if (CErrorChain* error = setFlag("is-value-undefined", undefined))
        return BRV_PASS(error, fullName);
    // The handler runs at once and leads through attrIsItemListEmpty to updateDisabled, so the
    // disabled state follows the list without a further call here.
    if (CErrorChain* error = setFlag("is-item-list-empty", empty))
        return BRV_PASS(error, fullName);
    return nullptr;
}

CErrorChain* CButton::setFlag(const char* name, bool value)
{
    // Stored as 1 or 0 with the attribute's handlers run before the call returns, so callers may
    // rely on their effects in the next step.
    if (CErrorChain* error = setAttrInt(CString(name), value ? 1 : 0, true))
        return BRV_PASS(error, fullName);
    return nullptr;
}

} // namespace brv
