/*
 * Binds three events to operations on a list of parameter bridges, with currentGroup as the state
 * they share. initChilds fills the list and reads the group the selector already shows; later
 * "group-change" events update it, and copy and reset take it as their source. Both operations
 * follow one path: check for a client and at least one bridge that can be found, create the undo
 * data, hand its id to each bridge found, then submit it. The list holds references that are
 * looked up at each use, not bridge pointers.
 */
#include "UI/Controls/CParamGroupController.h"

#include "Core/Objects/CHandlerMap.h"
#include "Other/Interface/CAudioInterfaceClient.h"
#include "UI/Controls/EventAttributes.h"
#include "UI/Params/CParamBridge.h"
#include "UI/Params/CParamGroupSelector.h"

namespace brv {
namespace {

// The handler map takes plain functions, so each handler gets its own instance, with the member
// pointer as template argument and no stored state. The cast below is unchecked: register an
// instance only in the map of this type or of one derived from it.
template <CErrorChain* (CParamGroupController::*operation)(CAttrMap&)>
CErrorChain* eventThunk(CObject* object, CAttrMap& attributes)
{
    if (CErrorChain* error = (static_cast<CParamGroupController*>(object)->*operation)(attributes))
        return BRV_PASS(error, CString::emptyString);
    return nullptr;
}

} // namespace

CObject* CParamGroupController::create(CTypeHandlers* handlers)
{
    return withTypeHandlers(new CParamGroupController(), handlers);
}

void CParamGroupController::buildHandlerMap(CTypeHandlers* handlers)
{
    CObject::buildHandlerMap(handlers);
    CHandlerMap& events = handlers->eventHandlers;
    events.setEventHandlerWithAttrs(CString("copy-group"), &eventThunk<&CParamGroupController::onCopyGroup>);
    events.setEventHandlerWithAttrs(CString("group-change"), &eventThunk<&CParamGroupController::onGroupChange>);
    events.setEventHandlerWithAttrs(CString("reset-group"), &eventThunk<&CParamGroupController::onResetGroup>);
}

CParamGroupController::~CParamGroupController()
{
    // After uninit the list is already empty and this loop does nothing; it frees the references
    // of a controller destroyed without uninit.
    for (int32_t i = bridges.count() - 1; i >= 0; --i)
        delete bridges[i];
    bridges.resize(0);
}

bool CParamGroupController::addBridge(CObject* owner, const CString& path)
{
    auto* reference = new CTarget<CParamBridge*>();
    if (reference == nullptr)
        return false;
    // On failure the list has not taken the reference, so it must be deleted here. init runs only
    // once the list holds it.
    if (bridges.append(reference) == nullptr) {
        delete reference;
        return false;
    }
    reference->init(owner, path, CString::emptyString, nullptr, CString::emptyString);
    return true;
}

CErrorChain* CParamGroupController::initChilds()
{
    if (CErrorChain* error = CObject::initChilds())
        return BRV_PASS(error, fullName);
    interfaceClient.init(this, CString::emptyString, CString::emptyString, nullptr, CString("interface-client"));
    interfaceClient.logIfMissing = true;
    groupSelector.init(this, CString::emptyString, CString::emptyString, nullptr, CString("group-selector"));
    groupSelector.logIfMissing = true;
    // The selector's event arrives here under the same name and so reaches onGroupChange.
    groupSelector.forwardEvent(CString("group-change"), CString("group-change"));
    // The event reports only later changes, so the group already shown is read once here. Without
    // this, copy and reset would act on group 0 until the user switched groups.
    if (CParamGroupSelector* selector = groupSelector.find())
        currentGroup = selector->groupIndex;

    const CString bridgeName("bridge");
    const CString objectName("object");
    for (int32_t i = 0; i < children.count(); ++i) {
        CObject* child = children[i];
        // "bridge" wins: a child that has one is done, and its "object" is not looked at.
        const CString& path = child->getAttrString(bridgeName);
        if (!path.isEmpty()) {
            addBridge(child, path);
            continue;
        }
        const CString& other = child->getAttrString(objectName);
        if (other.isEmpty())
            continue;
        // The other controller's list is copied as it stands now, so that controller must have run
        // its initChilds before. The test against this also keeps the loop below from growing the
        // list it walks.
        auto* earlier = dynamic_cast<CParamGroupController*>(findObject(other));
        if (earlier == nullptr || earlier == this)
            continue;
        // Makes new references with the same owner and path instead of sharing the pointers,
        // because each controller deletes its own list.
        for (CTarget<CParamBridge*>* reference : earlier->bridges)
            addBridge(reference->ownerObject, reference->fixedName);
    }
    return nullptr;
}

void CParamGroupController::uninit()
{
    // Each reference leaves the list before it is deleted, so the list never holds a dangling
    // pointer.
    while (!bridges.isEmpty()) {
        const int32_t last = bridges.count() - 1;
        CTarget<CParamBridge*>* reference = bridges[last];
        bridges.removeAt(last);
        delete reference;
    }
    CObject::uninit();
}

CErrorChain* CParamGroupController::onGroupChange(CAttrMap& attributes)
{
    eventInt(attributes, "index", currentGroup);
    return nullptr;
}

int32_t CParamGroupController::targetGroupOf(const CString& text)
{
    // The scan does not stop at the first ";", so at ends on the last one. "Lead;Bank 2;3" leaves
    // "3" and gives group 2; a plain "4" gives 3. "0" gives -1, which onCopyGroup refuses like a
    // missing number.
    int32_t at = -1;
    for (int32_t i = 0; i < text.length(); ++i)
        if (text.unitAt(i) == ';')
            at = i;
    const CString number = at >= 0 ? text.mid(at + 1, -1) : text;
    bool isNumber = false;
    const int32_t value = number.toInt(&isNumber);
    return isNumber ? value - 1 : -1;
}

CString CParamGroupController::groupName(CAudioInterfaceClient* client, int32_t group)
{
    CString name;
    if (client != nullptr)
        client->getGroupName(name, group);
    else
        name = CString::fromInt(group + 1, 0, 10);
    return name;
}

bool CParamGroupController::resolvesAnyBridge()
{
    // Asked before undo data is created, so that an operation with nothing to act on leaves no
    // empty undo step.
    for (CTarget<CParamBridge*>* reference : bridges)
        if (reference->find() != nullptr)
            return true;
    return false;
}

CErrorChain* CParamGroupController::onCopyGroup(CAttrMap& attributes)
{
    CString text;
    if (CAttrMap::Node* node = attributes.find(CString("text")))
        text = node->value.getText();
    const int32_t target = targetGroupOf(text);
    // Copying a group onto itself would change no value but still add an undo step.
    if (target < 0 || target == currentGroup)
        return nullptr;
    // A group the product does not have gets nothing.
    if (CObject* project = findObject(CString("shared::project"))) {
        // Groups count from 0, so target == groups is the first one out of range: with 4 groups
        // the text "5" gives 4 and is refused. A count of 0 or less sets no limit.
        const int32_t groups = project->getAttrInt(CString("plugin-group-count"));
        if (groups > 0 && target >= groups)
            return nullptr;
    }
    CAudioInterfaceClient* client = interfaceClient.find();
    if (client == nullptr || !resolvesAnyBridge())
        return nullptr;

    // With groups named A and B and the title "Filter" this builds "Group A to B copy (Filter)".
    CString name("Group ");
    name.append(groupName(client, currentGroup));
    name.append(" to ");
    name.append(groupName(client, target));
    name.append(" copy");
    const CString& title = getAttrString(CString("title"));
    if (!title.isEmpty()) {
        name.append(" (");
        name.append(title);
        name.append(")");
    }
    const uint32_t undoId = client->createUndoData(name, false, 0xFFFFFFFFu);
    // The bridges take a signed id in which -1 stands for no undo data. The copy still goes ahead
    // in that case; only the submit below is skipped.
    const int32_t id = undoId == CParamInterfaceClient::kNoId ? -1 : static_cast<int32_t>(undoId);
    for (CTarget<CParamBridge*>* reference : bridges)
        if (CParamBridge* bridge = reference->find())
            bridge->sendGroupValues(currentGroup, target, id);
    // Submitted after the last bridge has been served, so that all parameters share one undo step.
    if (id != -1)
        client->submitUndoData(undoId, CString::emptyString);
    return nullptr;
}

CErrorChain* CParamGroupController::onResetGroup(CAttrMap& /*attributes*/)
{
    CAudioInterfaceClient* client = interfaceClient.find();
    if (client == nullptr || !resolvesAnyBridge())
        return nullptr;
    CString name;
    const CString& title = getAttrString(CString("title"));
    if (!title.isEmpty()) {
        // Here the title leads: "Filter (A) reset", against "Group A reset" without one.
        name = title;
        name.append(" (");
        name.append(groupName(client, currentGroup));
        name.append(") reset");
    } else {
        name = CString("Group ");
        name.append(groupName(client, currentGroup));
        name.append(" reset");
    }
    const uint32_t undoId = client->createUndoData(name, false, 0xFFFFFFFFu);
    const int32_t id = undoId == CParamInterfaceClient::kNoId ? -1 : static_cast<int32_t>(undoId);
    // Same undo path as onCopyGroup; references that find no bridge are skipped.
    for (CTarget<CParamBridge*>* reference : bridges)
        if (CParamBridge* bridge = reference->find())
            bridge->resetValues(currentGroup, -1, id, false, false);
    if (id != -1)
        client->submitUndoData(undoId, CString::emptyString);
    return nullptr;
}

} // namespace brv
