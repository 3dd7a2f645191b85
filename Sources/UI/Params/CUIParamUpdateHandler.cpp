/*
 * Routes the notices that ui-params send to their owner, in one of two modes. Until the first slot
 * is declared, notices go straight to the owner's virtual methods. After that, a registering
 * ui-param is bound to the slot whose resolved path equals its full name, and the later notices
 * recompute whether the required slots are served. A change reaches the owner only while they are.
 * The same recomputation sets the disabled state of an owner that is a view, so slots must be
 * declared before the ui-params register.
 */
#include "UI/Params/CUIParamUpdateHandler.h"

#include <cstdio>

#include "Core/Base/CDebugLog.h"
#include "Core/Base/CErrorChain.h"
#include "Core/Objects/CObject.h"
#include "UI/Params/CParamBridge.h"
#include "UI/Params/CUIParam.h"
#include "UI/Params/CUIParamViewRole.h"

namespace brv {

CUIParamUpdateHandler::~CUIParamUpdateHandler()
{
    // The slot records come from declareUIParam and are freed here; the ui-params they point to
    // are not owned and stay alone.
    for (CIntMap<CUIParamSlot*>::Node* node : slots)
        delete node->value;
    slots.clear();
}

void CUIParamUpdateHandler::onUIParamRegistered(CUIParam*) {}
void CUIParamUpdateHandler::onUIParamActivated(CUIParam*) {}
void CUIParamUpdateHandler::onUIParamDeactivated(CUIParam*) {}

CErrorChain* CUIParamUpdateHandler::onUIParamChanged(CUIParam*, int32_t, int32_t)
{
    return nullptr;
}

CErrorChain* CUIParamUpdateHandler::onNamedUIParamChanged(const CUIParamUpdateInfo&)
{
    return nullptr;
}

void CUIParamUpdateHandler::trace(const CString& line) const
{
    if (isTraceOn)
        debugLog(line);
}

namespace {

CString number(int32_t value)
{
    return CString::fromInt(value, 0, 10);
}

} // namespace

int32_t CUIParamUpdateHandler::declareUIParam(const CString& name, bool required)
{
    // A ui-param that registered before this switch went to onUIParamRegistered and is not bound
    // to any slot afterwards.
    isNamedSlotMode = true;
    const int32_t number = nextSlotNumber;
    CIntMap<CUIParamSlot*>::Node* node = slots.findOrInsert(number);
    // A number seen for the first time has a null node value, so its record is made here.
    if (node->value == nullptr)
        node->value = new CUIParamSlot();
    node->value->number = number;
    node->value->required = required;
    node->value->name = name;
    trace(CString("registerUIParam ").append(CString::fromInt(number, 0, 10)).append(" ").append(name));
    ++nextSlotNumber;
    return number;
}

CUIParam* CUIParamUpdateHandler::slotUIParam(int32_t slot)
{
    CIntMap<CUIParamSlot*>::Node* node = slots.find(slot);
    return node != nullptr && node->value != nullptr ? node->value->uiParam : nullptr;
}

CErrorChain* CUIParamUpdateHandler::registerUIParam(CUIParam* uiParam)
{
    if (!isNamedSlotMode) {
        onUIParamRegistered(uiParam);
        return nullptr;
    }
    // This class is no CObject itself, so the owner is reached by cross-cast; without it the slot
    // paths could not be resolved.
    CObject* owner = dynamic_cast<CObject*>(this);
    if (owner == nullptr)
        return BRV_ERROR(CString::emptyString, "@brvstr_CUIParamUpdateHandler_registerUIParam_NotObject Not an object.");
    for (CIntMap<CUIParamSlot*>::Node* node : slots) {
        CUIParamSlot* slot = node->value;
        // The slot holds a path from the owner and the ui-param a full name, so the path is
        // resolved before comparing. The first match ends the search: of two slots with the same
        // path, only the first in map order is bound.
        if (CString::compare(owner->resolveFullName(slot->name), uiParam->fullName) != 0)
            continue;
        slot->uiParam = uiParam;
        if (isTraceOn) {
            char address[32];
            std::snprintf(address, sizeof(address), "%p", static_cast<void*>(uiParam));
            trace(CString("performRegisterUIParam ").append(number(slot->number)).append(" ").append(slot->name)
                      .append(" ").append(address));
        }
        // This binding may have filled the last required slot, so the activity is recomputed at
        // once.
        if (CErrorChain* error = checkUIParamActivity())
            return BRV_PASS(error, owner->fullName);
        return nullptr;
    }
    // A ui-param that fits no slot is no error; it stays unbound and leaves the activity as it
    // was.
    trace(CString("performRegisterUIParam NOT HANDLED ").append(uiParam->fullName));
    return nullptr;
}

CErrorChain* CUIParamUpdateHandler::activateUIParam(CUIParam* uiParam)
{
    if (!isNamedSlotMode) {
        onUIParamActivated(uiParam);
        return nullptr;
    }
    if (CErrorChain* error = checkUIParamActivity())
        return BRV_PASS(error, CString::emptyString);
    return nullptr;
}

CErrorChain* CUIParamUpdateHandler::deactivateUIParam(CUIParam* uiParam)
{
    if (!isNamedSlotMode) {
        onUIParamDeactivated(uiParam);
        return nullptr;
    }
    if (CErrorChain* error = checkUIParamActivity())
        return BRV_PASS(error, CString::emptyString);
    return nullptr;
}

CErrorChain* CUIParamUpdateHandler::handleUIParam(CUIParam* uiParam, int32_t first, int32_t count)
{
    if (!isNamedSlotMode) {
        if (CErrorChain* error = onUIParamChanged(uiParam, first, count))
            return BRV_PASS(error, CString::emptyString);
        return nullptr;
    }
    // Recomputed before the test below, so that the change is judged by the present state of the
    // slots and not by that of the last notice.
    if (CErrorChain* error = checkUIParamActivity())
        return BRV_PASS(error, CString::emptyString);
    trace(CString("handleUIParam active=").append(number(isUIParamActive ? 1 : 0)));
    if (!isUIParamActive)
        return nullptr;
    for (CIntMap<CUIParamSlot*>::Node* node : slots) {
        // An unbound ui-param matches no slot, and its change ends here without a notice.
        if (node->value->uiParam != uiParam)
            continue;
        CUIParamUpdateInfo info;
        info.first = first;
        info.count = count;
        info.uiParam = uiParam;
        info.slot = node->value->number;
        if (CErrorChain* error = onNamedUIParamChanged(info))
            return BRV_PASS(error, CString::emptyString);
        return nullptr;
    }
    return nullptr;
}

CErrorChain* CUIParamUpdateHandler::checkUIParamActivity()
{
    // Starts true, so an owner without required slots counts as active.
    isUIParamActive = true;
    for (CIntMap<CUIParamSlot*>::Node* node : slots) {
        const CUIParamSlot* slot = node->value;
        if (!slot->required)
            continue;
        // A bound slot is judged by its ui-param, an unbound one by isMissingAllowed. With one
        // slot active and another unbound, the handler is active only if isMissingAllowed is set.
        if (slot->uiParam != nullptr ? !slot->uiParam->isActive() : !isMissingAllowed) {
            isUIParamActive = false;
            break;
        }
    }
    // With both switches off the view's disabled state is left untouched, though isUIParamActive
    // is already up to date.
    if (!isDisableWhenMissing && !isDisableWhenInactive)
        return nullptr;
    CUIParamViewRole* view = dynamic_cast<CUIParamViewRole*>(this);
    CObject* owner = dynamic_cast<CObject*>(this);
    // Starting from the attribute keeps a view that "is-disabled" holds disabled from being
    // enabled when its ui-params become active.
    bool disabled = view != nullptr && owner != nullptr ? owner->getAttrBool(CString("is-disabled")) : false;
    for (CIntMap<CUIParamSlot*>::Node* node : slots) {
        CUIParamSlot* slot = node->value;
        if (!slot->required || disabled)
            continue;
        if (slot->uiParam == nullptr) {
            if (isMissingAllowed)
                continue;
            // With this switch off, a missing ui-param makes the handler inactive but leaves the
            // view enabled.
            if (isDisableWhenMissing) {
                disabled = true;
                break;
            }
            continue;
        }
        if (isDisableWhenInactive && !slot->uiParam->isActive()) {
            trace(CString("param ")
                      .append(slot->uiParam->bridge != nullptr ? slot->uiParam->bridge->fullName : CString::emptyString)
                      .append(" is inactive"));
            disabled = true;
            break;
        }
    }
    trace(CString("checkUIParamActivity active=").append(number(isUIParamActive ? 1 : 0)).append(" disable=").append(number(disabled ? 1 : 0)));
    if (view != nullptr)
        if (CErrorChain* error = view->setDisabledByUIParams(disabled))
            return BRV_PASS(error, owner != nullptr ? owner->fullName : CString::emptyString);
    return nullptr;
}

} // namespace brv
