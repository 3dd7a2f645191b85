/*
 * Ties writes made through several ui-params to one undo record of the client. The record's id is
 * lent to each added bridge, and on closing the bridges' changed flags decide whether the record
 * is submitted under a built name or removed. Commit and cancel both detach the bridges and then
 * open the next record, so ui-params must be added again for each step.
 */
#include "UI/Params/CUIParamChangeGroup.h"

#include "Other/Interface/CAudioInterfaceClient.h"
#include "UI/Params/CParamBridge.h"
#include "UI/Params/CUIParam.h"

namespace brv {

CUIParamChangeGroup::~CUIParamChangeGroup()
{
    clearGroupNames();
}

void CUIParamChangeGroup::clearGroupNames()
{
    // The map holds raw pointers, so the lists are deleted before the nodes that point to them go.
    for (CStringMap<CStringList*>::Node* node : groupNames)
        delete node->value;
    groupNames.clear();
}

int32_t CUIParamChangeGroup::openRecord(bool merge)
{
    undoId = -1;
    // Without a client, or when it answers kNoId, undoId stays -1 and closing neither submits nor
    // removes anything.
    if (client != nullptr) {
        const uint32_t id = client->createUndoData(CString::emptyString, merge, 0xFFFFFFFFu);
        if (id != static_cast<uint32_t>(CParamInterfaceClient::kNoId))
            undoId = static_cast<int32_t>(id);
    }
    return undoId;
}

int32_t CUIParamChangeGroup::start(CAudioInterfaceClient* target)
{
    client = target;
    return openRecord(false);
}

void CUIParamChangeGroup::add(CUIParam* uiParam)
{
    if (uiParam == nullptr || uiParam->bridge == nullptr)
        return;
    for (CUIParam* added : uiParams)
        if (added == uiParam)
            return;
    uiParams.append(uiParam);
    // One bridge with several groups is enough to put group names into the undo name, until the
    // next commit or cancel.
    if (!uiParam->bridge->isSingleGroup())
        isSingleGroupOnly = false;
    uiParam->bridge->setUndoId(undoId);
}

void CUIParamChangeGroup::closeRecord(const CString& text)
{
    // Names outlive the record they were built for, so leftovers are dropped before collecting
    // again.
    clearGroupNames();
    if (undoId != -1 && client != nullptr) {
        for (CUIParam* uiParam : uiParams) {
            CParamBridge* bridge = uiParam->bridge;
            if (bridge == nullptr || !bridge->changed)
                continue;
            CString group;
            client->getGroupName(group, uiParam->currentGroup);
            CStringMap<CStringList*>::Node* node = groupNames.findOrInsert(group);
            if (node->value == nullptr)
                node->value = new CStringList();
            // Each visual name is listed once per group, so two parameters both shown as "Gain"
            // still count as one in buildUndoName.
            bool listed = false;
            for (int i = 0; i < node->value->count() && !listed; ++i)
                listed = CString::compare((*node->value)[i], bridge->info.visualName) == 0;
            if (!listed)
                node->value->append(bridge->info.visualName);
        }
        if (groupNames.isEmpty())
            client->removeUndoData(static_cast<uint32_t>(undoId));
        else
            client->submitUndoData(static_cast<uint32_t>(undoId), buildUndoName(text));
    }
    undoId = -1;
    // Must come after the loop above, which still needs uiParams to find the changed bridges.
    releaseBridges();
}

void CUIParamChangeGroup::releaseBridges()
{
    for (CUIParam* uiParam : uiParams)
        if (uiParam->bridge != nullptr)
            uiParam->bridge->setUndoId(-1);
    uiParams.resize(0);
}

int32_t CUIParamChangeGroup::commit(const CString& text)
{
    closeRecord(text);
    // Reset only after closeRecord, because buildUndoName reads the flag.
    isSingleGroupOnly = true;
    return openRecord(false);
}

int32_t CUIParamChangeGroup::commitAndContinue()
{
    closeRecord(CString::emptyString);
    isSingleGroupOnly = true;
    return openRecord(true);
}

int32_t CUIParamChangeGroup::cancel()
{
    clearGroupNames();
    if (undoId != -1 && client != nullptr)
        client->removeUndoData(static_cast<uint32_t>(undoId));
    undoId = -1;
    releaseBridges();
    isSingleGroupOnly = true;
    return openRecord(false);
}

CString CUIParamChangeGroup::buildUndoName(const CString& text)
{
    CString name = text;
    CStringMap<CStringList*>::Node* first = groupNames.isEmpty() ? nullptr : *groupNames.begin();
    // Only the first group's list is looked at. With text "Edit", a list of just "Gain" gives
    // "Gain change", while "Gain" and "Pan" give "Edit"; with an empty text the latter gives "Gain
    // change".
    if (first != nullptr && first->value->count() > 0 && (text.isEmpty() || first->value->count() == 1)) {
        name = (*first->value)[0];
        name.append(" change");
    }
    if (!isSingleGroupOnly)
        for (CStringMap<CStringList*>::Node* node : groupNames)
            name.append(" (").append(node->key).append(")");
    return name;
}

} // namespace brv
