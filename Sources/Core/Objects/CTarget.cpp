#include "Core/Objects/CTarget.h"

#include "Core/Base/CDebugLog.h"
#include "Core/Base/CErrorChain.h"

namespace brv {
namespace {

// Runs object's own handler of event at once, without attributes (CObject::runEvent). A
// reference has no caller to hand a failure to, so what fails is logged and freed.
void runEventLogged(CObject* object, const CString& event)
{
    CErrorChain::logAndFree(object->runEvent(event));
}

} // namespace

CTargetBase::~CTargetBase()
{
    stopListening();
    targetFullName = CString::emptyString;
    attrName = CString::emptyString;
    changeEvent = CString::emptyString;
    fixedName = CString::emptyString;
    notifyObject = nullptr;
    targetObject = nullptr;
    ownerObject = nullptr;
    logIfMissing = false;
    requestViewAreaUpdates = false;
    forwardedEvents.clear();
}

void CTargetBase::init(CObject* owner, const CString& fixed, const CString& changeEventName, CObject* notify,
                       const CString& attribute)
{
    // The registrations are the previous owner's: they go through it, before it changes.
    stopListening();
    keptGeneration = 0;

    attrName = attribute;
    changeEvent = changeEventName;
    notifyObject = notify != nullptr ? notify : owner;
    logIfMissing = false;
    targetObject = nullptr;
    targetObjectId = -1;
    fixedName = fixed;
    ownerObject = owner;

    // Worked out whether or not the target exists yet: events are filed by full name.
    const CString path = currentPath();
    targetFullName = ownerObject->resolveFullName(path);

    // The forwarded events move to the new full name (none for an empty path).
    if (!path.isEmpty()) {
        for (CStringMap<CString>::Node* entry : forwardedEvents)
            listen(entry->key, entry->value);
    }

    if (!changeEvent.isEmpty())
        runEventLogged(notifyObject, changeEvent);
    // Set only when a handler run just now has looked the target up already.
    if (requestViewAreaUpdates && targetObject != nullptr)
        runEventLogged(targetObject, "request-view-area-updates");
}

void CTargetBase::forwardEvent(const CString& eventName, const CString& handlerName)
{
    // Copies: the caller's names may be texts of this reference's maps.
    const CString event(eventName);
    const CString handler(handlerName);
    forwardedEvents.findOrInsert(event)->value = handler;
    if (ownerObject != nullptr) {
        CString path = currentPath();
        if (!path.isEmpty()) {
            targetFullName = ownerObject->resolveFullName(path);
            listen(event, handler);
        }
    }
    if (eventName == CString("view-area-update"))
        requestViewAreaUpdates = true;
}

void CTargetBase::listen(const CString& eventName, const CString& handlerName)
{
    CStringMap<CString>::Node* previous = listenedAt.find(eventName);
    if (previous != listenedAt.end()) {
        if (previous->value == targetFullName)
            return;
        ownerObject->unlistenObject(previous->value, eventName);
    }
    ownerObject->listenObject(targetFullName, eventName, handlerName);
    listenedAt.findOrInsert(eventName)->value = targetFullName;
}

void CTargetBase::stopListening()
{
    if (ownerObject != nullptr) {
        for (CStringMap<CString>::Node* entry : listenedAt)
            ownerObject->unlistenObject(entry->value, entry->key);
    }
    listenedAt.clear();
}

CString CTargetBase::currentPath() const
{
    return currentPathText();
}

const CString& CTargetBase::currentPathText() const
{
    if (ownerObject != nullptr && !attrName.isEmpty())
        return ownerObject->getAttrString(attrName);
    return fixedName;
}

bool CTargetBase::noteLookup(CObject* found)
{
    // The address alone would miss a new object that took over the storage of the one it
    // replaced; the object id, never reused within a tree, tells the two apart. The old
    // target may be gone, so only the values kept at the last lookup are compared.
    const int32_t foundId = found != nullptr ? found->objectId : -1;
    if (found == targetObject && foundId == targetObjectId)
        return false;
    targetObject = found;
    targetObjectId = foundId;
    onTargetChanged();
    return true;
}

void CTargetBase::onTargetChanged()
{
    if (!changeEvent.isEmpty() && notifyObject != nullptr)
        runEventLogged(notifyObject, changeEvent);
    if (requestViewAreaUpdates && targetObject != nullptr)
        runEventLogged(targetObject, "request-view-area-updates");
}

void CTargetBase::logNotFound(const CString& path) const
{
    if (ownerObject == nullptr) {
        debugLogFormat("Target object not found: %s (attr: %s)", fixedName.narrowed().text8(),
                       attrName.narrowed().text8());
        return;
    }
    debugLogFormat("Target object not found: %s (attr: %s)", path.narrowed().text8(), attrName.narrowed().text8());
    debugLogFormat("Owner: %s", ownerObject->fullName.narrowed().text8());
}

void CTargetBase::logNullUse() const
{
    debugLog(CString("NULL pointer usage detected!"));
    if (ownerObject != nullptr)
        debugLogFormat("Owner: %s", ownerObject->fullName.narrowed().text8());
    debugLogFormat("ObjectName: %s", currentPath().narrowed().text8());
}

} // namespace brv
