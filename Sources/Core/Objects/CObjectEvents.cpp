#define BRV_SOURCE_FILE "Sources/Core/Objects/CObject.cpp"

// The event operations of CObject: listening by name, sending
// through the tree's notify server, running an object's own handler, and the bridged
// operations that reach an object's anchor thread.

#include "Core/Objects/CAttrMap.h"
#include "Core/Base/CDebugLog.h"
#include "Core/Base/CErrorChain.h"
#include "Core/Objects/CNotifyServer.h"
#include "Core/Objects/CObject.h"
#include "Core/Objects/CObjectEventBridge.h"

namespace brv {
namespace {

// Calls the handler of entry on object, with attributes when it reads them.
CErrorChain* callHandler(const CHandlerEntry& entry, CObject* object, CAttrMap& attributes)
{
    if (entry.selector == CHandlerEntry::kSelectWithAttrs)
        return entry.handlerWithAttrs(object, attributes);
    return entry.eventHandler(object);
}

// Posts attributes to bridge; a failure has no caller to go to and is logged.
void postLogged(CObjectEventBridge* bridge, const CAttrMap& attributes)
{
    CErrorChain::logAndFree(bridge->postEvent(attributes));
}

} // namespace

void CObject::listenObject(const CString& source, const CString& event, const CString& handlerName)
{
    CHandlerMap::Node* found = eventHandlers != nullptr ? eventHandlers->find(handlerName) : nullptr;
    if (found == nullptr) {
        if (fullName.isEmpty())
            debugLogFormat("Event handler '%s' not found in listenObject().", handlerName.narrowed().text8());
        else
            debugLogFormat("Event handler '%s' not found in listenObject(). // %s", handlerName.narrowed().text8(),
                           fullName.narrowed().text8());
        return;
    }

    CStringMap<CHandlerEntry>& events = listenMap.findOrInsert(source)->value;
    if (events.find(event) != events.end())
        return;
    events.findOrInsert(event)->value = found->value;
    if (notifyServer != nullptr)
        notifyServer->addListener(this, found->value, handlerName, source, event);
}

void CObject::unlistenObject(const CString& source, const CString& event)
{
    CStringMap<CStringMap<CHandlerEntry>>::Node* events = listenMap.find(source);
    if (events == listenMap.end())
        return;
    CStringMap<CHandlerEntry>::Node* entry = events->value.find(event);
    if (entry == events->value.end())
        return;
    // Copies: the caller's names may be the keys erased here.
    const CString sourceName(source);
    const CString eventName(event);
    events->value.erase(entry);
    if (events->value.isEmpty())
        listenMap.erase(events);
    if (notifyServer != nullptr)
        notifyServer->removeListener(this, sourceName, eventName);
}

CErrorChain* CObject::sendEvent(const CString& event)
{
    CAttrMap attributes;
    return sendEventWithAttrs(event, attributes);
}

CErrorChain* CObject::sendEventWithAttrs(const CString& event, CAttrMap& attributes)
{
    if (notifyServer == nullptr)
        return nullptr;
    // A listener may destroy the sender (a timer's tick, a closing popup): the name for the
    // error line is kept before the handlers run.
    const CString senderName(fullName);
    if (CErrorChain* error = notifyServer->dispatch(senderName, event, attributes, false))
        return BRV_PASS(error, senderName);
    return nullptr;
}

CErrorChain* CObject::runEvent(const CString& event)
{
    CAttrMap attributes;
    return runEvent(event, attributes);
}

CErrorChain* CObject::runEvent(const CString& event, CAttrMap& attributes)
{
    CHandlerMap::Node* entry = eventHandlers != nullptr ? eventHandlers->find(event) : nullptr;
    if (entry == nullptr)
        return BRV_ERROR(fullName, "@brvstr_CObject_runEvent_UnknownEvent Unknown event '%1'.", event);
    if (CErrorChain* error = callHandler(entry->value, this, attributes))
        return BRV_PASS(error, fullName);
    return nullptr;
}

void CObject::releaseBridged()
{
    if (parent == nullptr)
        return;
    uint32_t thread = 0;
    CObjectEventBridge* bridge = nullptr;
    if (findEventBridge(parent, thread, bridge) == nullptr || bridge == nullptr)
        return;
    CAttrMap attributes;
    attributes.findOrInsertValue("sender").setText(fullName);
    attributes.findOrInsertValue("listener").setText(parent->fullName);
    attributes.findOrInsertValue("listener-id").setInt(parent->objectId);
    attributes.findOrInsertValue("listener-proc").setText(CString("release-child-bridged"));
    postLogged(bridge, attributes);
}

CObject* findEventBridge(CObject* object, uint32_t& threadId, CObjectEventBridge*& bridge)
{
    for (CObject* at = object; at != nullptr; at = at->parent) {
        if (!at->inheritsThread) {
            threadId = at->anchorThreadId;
            bridge = at->eventBridge;
            return at;
        }
    }
    return nullptr;
}

void postObjectEvent(CObject* object, const CString& senderName, const CString& handlerName, CAttrMap& attributes)
{
    uint32_t thread = 0;
    CObjectEventBridge* bridge = nullptr;
    if (object == nullptr || findEventBridge(object, thread, bridge) == nullptr || bridge == nullptr)
        return;
    // Copies: the names may be texts of the set itself.
    const CString sender(senderName);
    const CString handler(handlerName);
    attributes.findOrInsertValue("sender").setText(sender);
    attributes.findOrInsertValue("listener").setText(object->fullName);
    attributes.findOrInsertValue("listener-id").setInt(object->objectId);
    attributes.findOrInsertValue("listener-proc").setText(handler);
    postLogged(bridge, attributes);
}

} // namespace brv
