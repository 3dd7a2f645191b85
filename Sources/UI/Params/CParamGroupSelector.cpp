/*
 * Keeps one current parameter group in step with the "group-index" attribute, the list of active
 * groups and the group parameter in its slot. Attribute, revalidation event and parameter change
 * all end in selectGroup, which checks the index against the list, stores it, writes the parameter
 * where that differs and announces a new group. init has to run first, because it binds the
 * targets and declares the slot that selectGroup uses. While isSelecting is set, further
 * selections are ignored.
 */
#include "UI/Params/CParamGroupSelector.h"

#include "Core/Base/RoundToInt32.h"
#include "Core/Objects/CAttrMap.h"
#include "Core/Objects/CTypeRegistry.h"
#include "UI/Params/CParamBridge.h"
#include "UI/Params/CUIParam.h"
#include "UI/Params/CValueList.h"

namespace brv {

CObject* CParamGroupSelector::create(CTypeHandlers* handlers)
{
    return withTypeHandlers(new CParamGroupSelector(), handlers);
}

void CParamGroupSelector::buildHandlerMap(CTypeHandlers* handlers)
{
    CObject::buildHandlerMap(handlers);
    handlers->attrHandlers.setAttrHandler(CString("group-index"), &CParamGroupSelector::onGroupIndexAttr);
    handlers->eventHandlers.setEventHandler(CString("update-group-count"), &CParamGroupSelector::onUpdateGroupCountEvent);
}

// The handler map takes plain functions on CObject, so this casts without a check; it relies on
// being registered for this type alone. The call goes to the virtual method, so an override is
// reached.
CErrorChain* CParamGroupSelector::onGroupIndexAttr(CObject* object, CAttrValue& value)
{
    if (CErrorChain* error = static_cast<CParamGroupSelector*>(object)->attrGroupIndex(value))
        return BRV_PASS(error, CString::emptyString);
    return nullptr;
}

CErrorChain* CParamGroupSelector::onUpdateGroupCountEvent(CObject* object)
{
    if (CErrorChain* error = static_cast<CParamGroupSelector*>(object)->onUpdateGroupCount())
        return BRV_PASS(error, CString::emptyString);
    return nullptr;
}

CErrorChain* CParamGroupSelector::init()
{
    if (CErrorChain* error = CObject::init())
        return BRV_PASS(error, fullName);
    // The selector is no view: nothing to disable.
    isDisableWhenMissing = false;
    isDisableWhenInactive = false;
    groupParamSlot = declareUIParam(CString(".ui-param-group"), true);
    groupIndex = 0;
    isSelecting = false;
    requestedIndex = 0;
    interfaceClient.init(this, CString::emptyString, CString::emptyString, nullptr, CString("interface-client"));
    interfaceClient.logIfMissing = true;
    interfaceClient.forwardEvent(CString("update-group-count"), CString("update-group-count"));
    activeGroupsList.init(this, CString::emptyString, CString("update-group-count"), nullptr,
                          CString("active-groups-list"));
    activeGroupsList.forwardEvent(CString("values-changed"), CString("update-group-count"));
    return nullptr;
}

CErrorChain* CParamGroupSelector::initChilds()
{
    if (CErrorChain* error = CObject::initChilds())
        return BRV_PASS(error, fullName);
    activeGroupsList.find();
    if (CErrorChain* error = sendEvent(CString("group-selector-ready")))
        return BRV_PASS(error, fullName);
    return nullptr;
}

CErrorChain* CParamGroupSelector::attrGroupIndex(CAttrValue& value)
{
    int32_t index = 0;
    if (!value.getInt(index))
        index = 0;
    if (CErrorChain* error = selectGroup(index))
        return BRV_PASS(error, fullName);
    return nullptr;
}

// Asks again for requestedIndex, not groupIndex, so a request the list could not meet is kept: if
// 3 was asked for and the first group was taken instead, a later list holding 3 brings it back,
// unless another selection came in between.
CErrorChain* CParamGroupSelector::onUpdateGroupCount()
{
    if (CErrorChain* error = selectGroup(requestedIndex))
        return BRV_PASS(error, fullName);
    return nullptr;
}

CErrorChain* CParamGroupSelector::selectGroup(int32_t index)
{
    if (isSelecting)
        return nullptr;
    // Set before the list is looked up, since a newly resolved target asks for a revalidation that
    // comes back here. An ignored call must not change requestedIndex either, hence the order.
    isSelecting = true;
    requestedIndex = index;
    CValueList* list = activeGroupsList.find();
    if (list != nullptr && index >= 0) {
        int32_t first = -1;
        bool valid = false;
        for (int32_t i = 0; i < list->values.count() && !valid; ++i) {
            // Suffixes are 1-based and come back 0-based: items "A;2" and "B;4" give 1 and 3, so a
            // request for 5 finds no match and falls back to 1. Items with an unreadable number
            // are skipped.
            const int32_t group = parseIndexSuffix(list->values[i]);
            if (group < 0)
                continue;
            if (first < 0)
                first = group;
            valid = group == index;
        }
        if (!valid)
            index = first >= 0 ? first : 0;
    }
    // Compared before groupIndex is overwritten. The new index is stored before the parameter
    // write and the event, so listeners that read groupIndex already find it.
    const bool isNewGroup = index != groupIndex;
    groupIndex = index;
    // The group parameter is written only where it holds another group. Its echoes (of this
    // write, or late ones of an earlier write) come back here as selections of what it then
    // holds, so they write nothing, and the editor and the audio side settle instead of
    // answering each other for ever. A parameter left on a group that is not active takes the
    // group selected in its place.
    if (isNamedSlotMode && isUIParamActive)
        if (CUIParam* uiParam = slotUIParam(groupParamSlot))
            if (roundToInt32(uiParam->getValue(0, -1).v[0], 0) != index) {
                CElementValue value;
                value.v[0] = index;
                uiParam->setValue(0, value, -1);
            }
    if (!isNewGroup) {
        isSelecting = false;
        return nullptr;
    }
    CAttrMap attributes;
    attributes.findOrInsertValue("index").setInt(index);
    CErrorChain* error = sendEventWithAttrs(CString("group-change"), attributes);
    // Cleared before the error is looked at; a failing listener would otherwise leave the selector
    // ignoring every later selection.
    isSelecting = false;
    if (error != nullptr)
        return BRV_PASS(error, fullName);
    return nullptr;
}

CErrorChain* CParamGroupSelector::onNamedUIParamChanged(const CUIParamUpdateInfo& info)
{
    if (info.slot != groupParamSlot)
        return nullptr;
    CUIParam* uiParam = slotUIParam(groupParamSlot);
    if (uiParam == nullptr)
        return nullptr;
    const CElementValue value = uiParam->getValue(0, -1);
    if (CErrorChain* error = selectGroup(roundToInt32(value.v[0], 0)))
        return BRV_PASS(error, fullName);
    return nullptr;
}

} // namespace brv
