/*
 * Keeps a text view and one element of a parameter in step, in both directions. init makes the
 * parameter child, which reports itself through onUIParamRegistered, and initChilds then chooses
 * the element and shows the first text. From there change notices flow through onUIParamChanged
 * into "title", while an edit flows through onTextChanged into the parameter. Pointer events go to
 * the controller child, if there is one, and then on to the text view. uiParam and controller may
 * both be null, and the methods here check for that.
 */
#include "UI/Controls/CReadOut.h"

#include "Core/Base/CAllocator.h"
#include "Core/Objects/CHandlerMap.h"
#include "UI/Controls/CUIParamController.h"
#include "UI/Controls/EventAttributes.h"
#include "UI/Params/CParamBridge.h"
#include "UI/Params/CUIParam.h"

namespace brv {
namespace {

CErrorChain* elementThunk(CObject* object, CAttrValue& value)
{
    if (CErrorChain* error = static_cast<CReadOut*>(object)->attrElement(value))
        return BRV_PASS(error, CString::emptyString);
    return nullptr;
}

int32_t intOrZero(CAttrValue& value)
{
    int32_t number = 0;
    return value.getInt(number) ? number : 0;
}

} // namespace

CObject* CReadOut::create(CTypeHandlers* handlers)
{
    return withTypeHandlers(new CReadOut(), handlers);
}

void CReadOut::buildHandlerMap(CTypeHandlers* handlers)
{
    CTextView::buildHandlerMap(handlers);
    handlers->attrHandlers.setAttrHandler(CString("element"), &elementThunk);
}

// ---------------------------------------------------------------------------------------
// Life cycle

CErrorChain* CReadOut::init()
{
    if (CErrorChain* error = CTextView::init())
        return BRV_PASS(error, fullName);
    // No element yet. This lets the first setElement(0) get past its test for an unchanged index.
    element = -1;
    const CString bridgePath = getAttrString(CString("bridge"));
    const CString selectorPath = getAttrString(CString("group-selector"));
    const CString sharedPath = getAttrString(CString("shared-attribute"));
    isSharedAttribute = !sharedPath.isEmpty();
    // The plain text case: uiParam stays null, so setElement does nothing and onTextChanged keeps
    // what was typed.
    if (bridgePath.isEmpty() && sharedPath.isEmpty())
        return nullptr;

    // Paths go over as they are: the ui-parameter resolves them itself.
    CAttrMap attributes;
    attributes.findOrInsertValue("bridge").setLiteralText(bridgePath);
    attributes.findOrInsertValue("group-selector").setLiteralText(selectorPath);
    attributes.findOrInsertValue("shared-attribute").setLiteralText(sharedPath);
    const CString sharedName = getAttrString(CString("shared-attribute-name"));
    if (!sharedName.isEmpty()) {
        // A live link to the setting's mirrored attribute.
        CString link("{*/");
        link.append(sharedPath);
        link.append(" ");
        link.append(sharedName);
        link.append("}");
        // setText, not setLiteralText as for the paths above, because the braces have to work as a
        // reference here.
        attributes.findOrInsertValue("shared-attribute-value").setText(link);
    }
    // Only receives the result of createChild; the member uiParam is set by onUIParamRegistered.
    CUIParam* made = nullptr;
    if (CErrorChain* error = createChild(&made, getAttrString(CString("ui-param-tag")), CString("ui-param"), true,
                                         &attributes, nullptr))
        return BRV_PASS(error, fullName);

    if (getAttrBool(CString("needs-ui-param-controller")) && uiParam != nullptr) {
        // The map is used again, so the parameter's attributes must go first or the controller
        // child would receive them too.
        attributes.clear();
        attributes.findOrInsertValue("ui-param").setLiteralText(uiParam->fullName);
        CObject* child = nullptr;
        // A failure here is logged and not returned: the readout still shows and edits its value
        // without drag and wheel. A failure of the parameter child above does end init.
        if (CErrorChain* error = createChild(&child, getAttrString(CString("ui-param-controller-tag")),
                                             CString("ui-param-controller"), true, &attributes, nullptr))
            CErrorChain::logAndFree(BRV_PASS(error, fullName));
        // Stays null when the child is of another type, and the pointer handlers then go straight
        // to the text view.
        controller = dynamic_cast<CUIParamController*>(child);
    }
    return nullptr;
}

CErrorChain* CReadOut::initChilds()
{
    if (CErrorChain* error = CTextView::initChilds())
        return BRV_PASS(error, fullName);
    if (CErrorChain* error = setElement(getAttrInt(CString("element"))))
        return BRV_PASS(error, fullName);
    return nullptr;
}

CErrorChain* CReadOut::attrElement(CAttrValue& value)
{
    if (CErrorChain* error = setElement(intOrZero(value)))
        return BRV_PASS(error, fullName);
    return nullptr;
}

CErrorChain* CReadOut::setElement(int32_t index)
{
    if (uiParam == nullptr || index == element)
        return nullptr;
    // Stored before the two calls below, since both read it.
    element = index;
    if (CErrorChain* error = updateDisabled())
        return BRV_PASS(error, fullName);
    // Fetches the new element's text at once instead of waiting for the next change notice.
    if (CErrorChain* error = onUIParamChanged(uiParam, 0, 0))
        return BRV_PASS(error, fullName);
    return nullptr;
}

CErrorChain* CReadOut::updateDisabled()
{
    const bool active = uiParam != nullptr && uiParam->isActive();
    if (CErrorChain* error = setDisabled(!active || element < 0))
        return BRV_PASS(error, fullName);
    return nullptr;
}

// ---------------------------------------------------------------------------------------
// The ui-parameter

void CReadOut::onUIParamRegistered(CUIParam* registered)
{
    uiParam = registered;
}

void CReadOut::onUIParamActivated(CUIParam* changed)
{
    // The return type leaves no way to pass an error on, so it is logged. Notices about other
    // parameters are ignored.
    if (changed == uiParam && uiParam != nullptr)
        CErrorChain::logAndFree(updateDisabled());
}

void CReadOut::onUIParamDeactivated(CUIParam* changed)
{
    // The same path serves both directions because updateDisabled asks the parameter for its
    // present state.
    onUIParamActivated(changed);
}

CString CReadOut::elementText()
{
    CString text;
    // Reads the parameter anew instead of using valueText, which may hold the "default-value"
    // placeholder.
    if (element >= 0 && uiParam != nullptr)
        uiParam->getValueText(element, text, -1);
    return text;
}

CErrorChain* CReadOut::onUIParamChanged(CUIParam* changed, int32_t /*first*/, int32_t /*count*/)
{
    // valueText is brought up to date even for a read-only view, which then returns before "title"
    // is written.
    valueText = CString();
    if (element >= 0 && changed != nullptr)
        changed->getValueText(element, valueText, -1);
    if (valueText.isEmpty())
        valueText = getAttrString(CString("default-value"));
    // The converter's text is shown as it is: never read as a number or a reference.
    if (readOnly)
        return nullptr;
    const CRefusalWatch watch;
    if (CErrorChain* error = setEntryLiteralText(titleEntry.entry(attributes, 0), valueText, true, watch))
        return BRV_PASS(error, fullName);
    return nullptr;
}

// ---------------------------------------------------------------------------------------
// Editing

bool CReadOut::isReadable(const CString& text)
{
    CParamBridge* bridge = uiParam != nullptr ? uiParam->bridge : nullptr;
    return bridge == nullptr || bridge->isTextReadable(0, text);
}

CErrorChain* CReadOut::onTextChanged()
{
    const CTextParagraph* paragraph = wrapper != nullptr ? wrapper->getParagraph(0) : nullptr;
    // Copied before "title" is written below, since that write replaces the text being edited.
    const CString typedRaw = paragraph != nullptr ? paragraph->text : CString();
    if (uiParam != nullptr) {
        // Both sides are trimmed, so blanks around an unchanged value do not count as an edit:
        // with "50 %" shown, " 50 % " writes nothing.
        const CString current = elementText().trim();
        CString typed = typedRaw.trim();
        if (typed.isEmpty())
            typed = getAttrString(CString("default-value"));
        // Puts the old value back first, so a refused text disappears from the view. An accepted
        // one comes back through the change notice, in the converter's own form.
        if (CErrorChain* error = setAttrLiteralText(CString("title"), current, true))
            return BRV_PASS(error, fullName);
        // A text the converter cannot read (the placeholder among them) changes nothing: it
        // is no value, and neither an undo step nor a write of a made-up number is wanted.
        if (typed != current && isReadable(typed)) {
            // The begin and end calls bracket the write so that it counts as one change.
            uiParam->beginChange(0, -1, nullptr);
            uiParam->setValueText(element, typed, 0);
            uiParam->endChange();
        }
    } else if (!isSharedAttribute) {
        // Reached only for plain text. With a shared attribute but no ui-parameter neither branch
        // runs, and what was typed is not stored.
        if (CErrorChain* error = setAttrLiteralText(CString("title"), typedRaw.trim(), true))
            return BRV_PASS(error, fullName);
    }
    // Sent after the write, and also when the text was refused or unchanged.
    if (CErrorChain* error = sendEvent(CString("text-changed")))
        return BRV_PASS(error, fullName);
    return nullptr;
}

// ---------------------------------------------------------------------------------------
// The pointer

CErrorChain* CReadOut::onMousePress(CAttrMap& attributes)
{
    // In all four pointer handlers the controller acts first and the text view then gets the same
    // event.
    if (controller != nullptr)
        controller->startGesture(CUIParamController::kOffset, element, 1, nullptr);
    if (CErrorChain* error = CTextView::onMousePress(attributes))
        return BRV_PASS(error, fullName);
    return nullptr;
}

CErrorChain* CReadOut::onMouseMove(CAttrMap& attributes)
{
    // Shift is read at each move, so pressing or releasing it during a drag takes effect at once.
    if (controller != nullptr)
        controller->advanceGesture(eventBool(attributes, "is-shift"), false, true);
    if (CErrorChain* error = CTextView::onMouseMove(attributes))
        return BRV_PASS(error, fullName);
    return nullptr;
}

CErrorChain* CReadOut::onMouseRelease(CAttrMap& attributes)
{
    // The gesture is finished before the text view runs, so an error there cannot leave it open.
    if (controller != nullptr)
        controller->finishGesture();
    if (CErrorChain* error = CTextView::onMouseRelease(attributes))
        return BRV_PASS(error, fullName);
    return nullptr;
}

CErrorChain* CReadOut::onMouseWheel(CAttrMap& attributes)
{
    // A wheel step stands alone: it needs no startGesture before it.
    if (controller != nullptr)
        controller->applyWheel(eventReal(attributes, "delta"), element, 1, eventBool(attributes, "is-shift"));
    if (CErrorChain* error = CTextView::onMouseWheel(attributes))
        return BRV_PASS(error, fullName);
    return nullptr;
}

} // namespace brv
