/*
 * Flips a button between an A and a B state and keeps the display, a ui-param and the plug-in
 * control in step with it. Clicks, outside parameter changes, child set-up and the late arrival of
 * the copy button all go through setABState, which redraws this button, the copy button and the
 * two labels. Only a click passes notify, so only a click writes the parameter and runs "on-ab";
 * the other paths just show the state.
 */
#include "UI/Controls/CButtonAB.h"

#include <cmath>

#include "Core/Objects/CHandlerMap.h"
#include "UI/Params/CUIParam.h"
#include "UI/Presets/CPluginControl.h"
#include "UI/Views/CView.h"

namespace brv {
namespace {

// The cast relies on this handler being registered only by CButtonAB::buildHandlerMap.
CErrorChain* onCopyButtonReadyEvent(CObject* object)
{
    if (CErrorChain* error = static_cast<CButtonAB*>(object)->onCopyButtonReady())
        return BRV_PASS(error, CString::emptyString);
    return nullptr;
}

} // namespace

CButtonAB::~CButtonAB() = default;

CObject* CButtonAB::create(CTypeHandlers* handlers)
{
    return withTypeHandlers(new CButtonAB(), handlers);
}

void CButtonAB::buildHandlerMap(CTypeHandlers* handlers)
{
    CButton::buildHandlerMap(handlers);
    handlers->eventHandlers.setEventHandler(CString("copy-button-ready"), &onCopyButtonReadyEvent);
}

CErrorChain* CButtonAB::init()
{
    if (CErrorChain* error = CButton::init())
        return BRV_PASS(error, fullName);
    // The button has no activity ui-param; its required activity slot must not disable it.
    isMissingAllowed = true;
    abStateSlot = declareUIParam(CString(".ui-param-ab-state"), true);
    copyButton.init(this, CString::emptyString, CString::emptyString, nullptr, CString("copy-button-path"));
    if (copyButton.find() == nullptr) {
        const CString path = getAttrString(CString("copy-button-path"));
        // The copy button may not exist yet. Its "view-ready" then comes back here as
        // "copy-button-ready", and onCopyButtonReady gives it the current state.
        listenObject(resolveFullName(path), CString("view-ready"), CString("copy-button-ready"));
    }
    if (CErrorChain* error = findObjectChecked(&pluginControl, CString("ui.plugin-control")))
        return BRV_PASS(error, fullName);
    return nullptr;
}

CErrorChain* CButtonAB::initChilds()
{
    if (CErrorChain* error = CButton::initChilds())
        return BRV_PASS(error, fullName);
    if (CErrorChain* error = findObjectChecked(&labelsView, CString(".labels")))
        return BRV_PASS(error, fullName);
    if (CErrorChain* error = findObjectChecked(&labelA, CString(".labels.a")))
        return BRV_PASS(error, fullName);
    if (CErrorChain* error = findObjectChecked(&labelB, CString(".labels.b")))
        return BRV_PASS(error, fullName);
    // Passing the current state changes nothing and only refreshes the display, now that the
    // labels are found.
    if (CErrorChain* error = setABState(isAState, false))
        return BRV_PASS(error, fullName);
    return nullptr;
}

CErrorChain* CButtonAB::showState(CView* view)
{
    CErrorChain* error =
        isAState ? view->unsetStates(CString("b-state"), 0) : view->setStates(CString("b-state"), 0);
    if (error != nullptr)
        return BRV_PASS(error, fullName);
    return nullptr;
}

// An unchanged state skips the write and the event but still redraws, which initChilds and
// onCopyButtonReady depend on. With notify and no plug-in control the error is logged and freed
// here, the state stays, and the caller sees success.
CErrorChain* CButtonAB::setABState(bool isA, bool notify)
{
    if (isA != isAState) {
        if (notify && pluginControl == nullptr) {
            // The plug-in would not swap: showing the other state would mislead the user.
            CErrorChain::logAndFree(BRV_ERROR(fullName, "@brvstr_CButtonAB_setABState_NoPluginControl Unable to "
                                                        "switch between A and B: the editor has no plug-in control."));
            return nullptr;
        }
        // Set before the parameter is written: if that write leads back to onNamedUIParamChanged,
        // the state already matches and is only redrawn.
        isAState = isA;
        if (notify) {
            if (isNamedSlotMode && isUIParamActive)
                if (CUIParam* state = slotUIParam(abStateSlot)) {
                    CElementValue value;
                    // A is stored as 0 and B as 1, the same coding onNamedUIParamChanged reads
                    // back.
                    value.v[0] = isA ? 0.0 : 1.0;
                    state->setValue(0, value, -1);
                }
            if (CErrorChain* error = pluginControl->runEvent(CString("on-ab")))
                return BRV_PASS(error, fullName);
        }
    }
    if (CErrorChain* error = showState(this))
        return error;
    if (CButton* copy = copyButton.find())
        if (CErrorChain* error = showState(copy))
            return error;
    // The labels are null until initChilds has found them, and a state change can arrive earlier.
    if (labelA != nullptr && labelB != nullptr) {
        if (CErrorChain* error = labelA->setAttrText(CString("title"), CString(isAState ? "[B]A[/B]" : "A"), true))
            return BRV_PASS(error, fullName);
        if (CErrorChain* error = labelB->setAttrText(CString("title"), CString(isAState ? "B" : "[B]B[/B]"), true))
            return BRV_PASS(error, fullName);
    }
    return nullptr;
}

CErrorChain* CButtonAB::onNamedUIParamChanged(const CUIParamUpdateInfo& info)
{
    if (CErrorChain* error = CButton::onNamedUIParamChanged(info))
        return BRV_PASS(error, fullName);
    if (info.slot != abStateSlot)
        return nullptr;
    CUIParam* state = info.uiParam != nullptr ? info.uiParam : slotUIParam(abStateSlot);
    if (state == nullptr)
        return nullptr;
    // Rounded halves away from zero: 0.5 and -0.6 are B, 0.49 is A.
    const double rounded = std::round(state->getValue(0).v[0]);
    // Only a rounded zero is A: -0.4 rounds to -0.0, which equals 0.0, while 2.0 gives B. Without
    // notify the value is not written back.
    if (CErrorChain* error = setABState(rounded == 0.0, false))
        return BRV_PASS(error, fullName);
    return nullptr;
}

CErrorChain* CButtonAB::onMouseRelease(CAttrMap& attributes)
{
    // The state flips before the base release, so commands bound to the release already run with
    // the new state.
    if (CErrorChain* error = setABState(!isAState, true))
        return BRV_PASS(error, fullName);
    if (CErrorChain* error = CButton::onMouseRelease(attributes))
        return BRV_PASS(error, fullName);
    return nullptr;
}

// Fills the base class's empty hook: the border of the labels view follows the press.
CErrorChain* CButtonAB::setPushedLook(bool pushed)
{
    if (labelsView == nullptr)
        return nullptr;
    if (CErrorChain* error = labelsView->setAttrText(CString("inner-border"), CString(pushed ? "LT1" : "BR1"), true))
        return BRV_PASS(error, fullName);
    return nullptr;
}

CErrorChain* CButtonAB::onCopyButtonReady()
{
    if (CErrorChain* error = setABState(isAState, false))
        return BRV_PASS(error, fullName);
    return nullptr;
}

} // namespace brv
