#include "Core/Objects/CNotifyServer.h"

#include "Core/Objects/CAttrMap.h"
#include "Core/Base/CErrorChain.h"
#include "Core/Objects/CDispatchScratch.h"
#include "Core/Objects/CObject.h"
#include "Core/Objects/CObjectEventBridge.h"
#include "Core/Base/StaticInit.h"
#include "Platform/Thread.h"

namespace brv {
namespace {

// The servers of the process by identifier. Its lock also guards the identifier counter,
// so that identifiers and registry entries are handed out together, and, in
// postByIdentifier, the life of the server it dispatches through.
struct CServerRegistry
{
    CCriticalSection lock;
    CIntMap<CNotifyServer*> servers;
    int32_t lastIdentifier = 0;
};

CServerRegistry g_notifyServers BRV_STATIC_ORDER(kStaticNotifyServers);

// Whether two entries call the same handler: the same form, and for it the same function.
bool sameHandler(const CHandlerEntry& a, const CHandlerEntry& b)
{
    if (a.selector != b.selector)
        return false;
    if (a.selector == CHandlerEntry::kSelectWithAttrs)
        return a.handlerWithAttrs == b.handlerWithAttrs;
    return a.eventHandler == b.eventHandler;
}

// Stores text in value unless value already holds it as its text: a store would allocate.
void keepText(CAttrValue& value, const CString& text)
{
    if (value.type() != CAttrValue::kTypeText || !(value.getText() == text))
        value.setText(text);
}

} // namespace

CNotifyServer::CNotifyServer()
{
    CLockScope scope(g_notifyServers.lock);
    identifier = ++g_notifyServers.lastIdentifier;
    if (CIntMap<CNotifyServer*>::Node* entry = g_notifyServers.servers.findOrInsert(identifier))
        entry->value = this;
}

bool CNotifyServer::isRegistered() const
{
    CLockScope scope(g_notifyServers.lock);
    CIntMap<CNotifyServer*>::Node* entry = g_notifyServers.servers.find(identifier);
    return entry != g_notifyServers.servers.end() && entry->value == this;
}

CNotifyServer::~CNotifyServer()
{
    {
        CLockScope scope(g_notifyServers.lock);
        CIntMap<CNotifyServer*>::Node* node = g_notifyServers.servers.find(identifier);
        if (node != g_notifyServers.servers.end() && node->value == this)
            g_notifyServers.servers.erase(node);
    }
    for (CStringMap<CEventRecord*>::Node* entry : events) {
        CEventRecord* record = entry->value;
        for (CDeliveryList* list : record->deliveries)
            if (!list->isKept)
                delete list;
        delete record;
    }
    events.clear();
}

int32_t CNotifyServer::takeObjectId()
{
    CLockScope scope(idLock);
    return objectIdCounter++;
}

int32_t CNotifyServer::registeredServerCount()
{
    CLockScope scope(g_notifyServers.lock);
    return g_notifyServers.servers.size();
}

CNotifyServer::CEventRecord* CNotifyServer::findRecord(const CString& event, bool create)
{
    CLockScope scope(registryLock);
    if (!create) {
        CStringMap<CEventRecord*>::Node* entry = events.find(event);
        return entry != events.end() ? entry->value : nullptr;
    }
    CStringMap<CEventRecord*>::Node* entry = events.findOrInsert(event);
    if (entry == nullptr)
        return nullptr;
    if (entry->value == nullptr)
        entry->value = new CEventRecord();
    CEventRecord* record = entry->value;
    if (record == nullptr)
        events.erase(entry);   // out of memory: no record, as before
    return record;
}

void CNotifyServer::popDelivery(CEventRecord* record, CDeliveryList* list)
{
    // Dispatches of other threads may have pushed lists after this one, so the list is
    // searched from the top rather than assumed to be there.
    for (int i = record->deliveries.count() - 1; i >= 0; --i) {
        if (record->deliveries[i] == list) {
            record->deliveries.removeAt(i);
            break;
        }
    }
    if (!list->isKept)
        delete list;
}

void CNotifyServer::addListener(CObject* listener, const CHandlerEntry& handler, const CString& handlerName,
                                const CString& sender, const CString& event)
{
    CEventRecord* record = findRecord(event, true);
    if (record == nullptr)
        return;
    CLockScope scope(record->lock);
    CStringMap<CListenerMap>::Node* listeners = record->senders.findOrInsert(sender);
    if (listeners == nullptr)
        return;
    CListenerMap::Node* entry = listeners->value.findOrInsert(listener);
    if (entry == nullptr) {
        // Out of memory: a sender's entry exists only while it has listeners.
        if (listeners->value.isEmpty())
            record->senders.erase(listeners);
        return;
    }
    entry->value.handler = handler;
    entry->value.handlerName = handlerName;
    listenerChanges.fetch_add(1, std::memory_order_acq_rel);
}

void CNotifyServer::removeListener(CObject* listener, const CString& sender, const CString& event)
{
    CEventRecord* record = findRecord(event, false);
    if (record == nullptr)
        return;
    CLockScope scope(record->lock);
    CStringMap<CListenerMap>::Node* listeners = record->senders.find(sender);
    if (listeners == record->senders.end())
        return;
    CListenerMap::Node* entry = listeners->value.find(listener);
    if (entry == listeners->value.end())
        return;

    const CHandlerEntry handler = entry->value.handler;
    for (CDeliveryList* list : record->deliveries) {
        for (int i = list->entries.count() - 1; i >= list->next; --i) {
            const CDeliveryEntry& pending = list->entries[i];
            if (pending.listener == listener && sameHandler(pending.handler, handler))
                list->entries.removeAt(i);
        }
    }

    listeners->value.erase(entry);
    if (listeners->value.isEmpty())
        record->senders.erase(listeners);
    listenerChanges.fetch_add(1, std::memory_order_acq_rel);
}

int32_t CNotifyServer::listenerCount(const CString& sender, const CString& event)
{
    CEventRecord* record = findRecord(event, false);
    if (record == nullptr)
        return 0;
    CLockScope scope(record->lock);
    CStringMap<CListenerMap>::Node* listeners = record->senders.find(sender);
    return listeners != record->senders.end() ? listeners->value.size() : 0;
}

namespace {

/// Whether value is the text text already (as setText would store it).
bool holdsText(CAttrValue& value, const CString& text)
{
    return value.type() == CAttrValue::kTypeText && value.getText() == text;
}

} // namespace

CErrorChain* CNotifyServer::dispatch(const CString& sender, const CString& event, CAttrMap& attributes, bool queued)
{
    CEventRecord* record = findRecord(event, false);
    if (record == nullptr)
        return nullptr;
    // Copies: the names may be texts of attributes, which the settings below replace, or
    // of objects that a handler destroys.
    const CString senderName(sender);
    const CString eventName(event);
    CAttrMap::Node* senderEntry = attributes.findOrInsert("sender");
    CAttrMap::Node* eventEntry = attributes.findOrInsert("event-name");
    if (senderEntry == nullptr || eventEntry == nullptr)
        return BRV_ERROR(CString::emptyString, "@brvstr_CNotifyServer_dispatch_NoMemory Out of memory.");
    // A set sent again already names both: not written again, it costs nothing.
    if (!holdsText(senderEntry->value, senderName))
        senderEntry->value.setText(senderName);
    if (!holdsText(eventEntry->value, eventName))
        eventEntry->value.setText(eventName);
    return deliver(record, senderName, attributes, queued, nullptr, nullptr, nullptr);
}

CErrorChain* CNotifyServer::dispatchKept(CDispatchScratch& scratch, const CString& sender, const CString& event,
                                         bool queued, bool describedFirst)
{
    // A sender nobody listens to (a quiet window's frame) costs no attribute set, and,
    // while no listener came or went since it was found quiet, no lookup either. The count
    // is read first: a listener added during the lookups below counts again.
    const uint64_t changes = listenerChanges.load(std::memory_order_acquire);
    if (scratch.quietServer == this && scratch.quietChanges == changes && scratch.eventName == event &&
        scratch.senderName == sender)
        return nullptr;
    scratch.quietServer = nullptr;
    // A record lives as long as its server: the one found for this server and event serves
    // the next dispatches without the registry's lock.
    const bool sameEvent = scratch.eventName == event;
    const bool sameSender = scratch.senderName == sender;
    const bool recordKept = scratch.record != nullptr && scratch.recordServer == this &&
                            scratch.recordServerId == identifier && sameEvent;
    CEventRecord* record = recordKept ? scratch.record : findRecord(event, false);
    // The names are assigned into the kept strings, whose blocks then serve again; a name
    // the string holds already is not copied again.
    if (!sameSender)
        scratch.senderName = sender;
    if (!sameEvent)
        scratch.eventName = event;
    const bool namesWhole = scratch.senderName.length() == sender.length() && scratch.eventName.length() == event.length();
    // The sender's listeners entry found last serves only the same sender in the same record.
    if (!recordKept || !sameSender || !namesWhole)
        scratch.listeners = nullptr;
    scratch.record = namesWhole ? record : nullptr;
    scratch.recordServer = this;
    scratch.recordServerId = identifier;
    if (record == nullptr) {
        if (namesWhole) {
            scratch.quietServer = this;
            scratch.quietChanges = changes;
        }
        return nullptr;
    }
    // The set is described under the event lock, once a listener is found: a quiet sender's
    // set stays as it was.
    CKeptDescription description{&scratch, namesWhole, !queued && !describedFirst, &listenerChanges};
    bool heard = false;
    CErrorChain* error = deliver(record, scratch.senderName, scratch.attributes, queued, &scratch.list, &description,
                                 &heard);
    if (!heard && namesWhole) {
        scratch.quietServer = this;
        scratch.quietChanges = changes;
    }
    return error;
}

bool CNotifyServer::describeKept(const CKeptDescription& description)
{
    CDispatchScratch& scratch = *description.scratch;
    if (!description.namesWhole)
        return false;
    if (description.clearAdded)
        scratch.clearAdded();
    CAttrMap::Node* senderEntry = scratch.nameEntries.entry(scratch.attributes, 0);
    CAttrMap::Node* eventEntry = scratch.nameEntries.entry(scratch.attributes, 1);
    if (senderEntry == nullptr || eventEntry == nullptr)
        return false;
    // A value that already holds its text keeps it.
    keepText(senderEntry->value, scratch.senderName);
    keepText(eventEntry->value, scratch.eventName);
    return true;
}

CErrorChain* CNotifyServer::deliver(CEventRecord* record, const CString& senderName, CAttrMap& attributes,
                                    bool queued, CDeliveryList* kept, const CKeptDescription* description,
                                    bool* heard)
{
    // Step one, under the event lock: post every queued delivery and collect the direct
    // calls. The list goes on the record so that removeListener sees the pending calls.
    CDeliveryList* list = nullptr;
    CDeliveryEntry call;
    {
        CLockScope scope(record->lock);
        // A kept send's entry of its sender, found at a listener count that still stands, is
        // the sender's entry still: an entry goes only with a removal, which counts. The
        // count is read under the event lock, which every change of this record holds.
        CDispatchScratch* keeper = description != nullptr && description->namesWhole ? description->scratch : nullptr;
        const uint64_t changes = keeper != nullptr ? description->listenerChanges->load(std::memory_order_acquire) : 0;
        CStringMap<CListenerMap>::Node* listeners = nullptr;
        if (keeper != nullptr && keeper->listeners != nullptr && keeper->listenersChanges == changes)
            listeners = keeper->listeners;
        else
            listeners = record->senders.find(senderName);
        if (keeper != nullptr) {
            keeper->listeners = listeners;
            keeper->listenersChanges = changes;
        }
        if (listeners == record->senders.end())
            return nullptr;
        if (heard != nullptr)
            *heard = true;
        if (description != nullptr && !describeKept(*description))
            return BRV_ERROR(CString::emptyString, "@brvstr_CNotifyServer_dispatch_NoMemory Out of memory.");

        const uint32_t thread = currentThreadId();
        if (kept != nullptr) {
            list = kept;
            list->entries.resize(0);
            list->next = 0;
        } else {
            list = new CDeliveryList();
        }
        if (list == nullptr || record->deliveries.append(list) == nullptr) {
            if (list != kept)
                delete list;
            return BRV_ERROR(CString::emptyString, "@brvstr_CNotifyServer_dispatch_NoMemory Out of memory.");
        }
        for (CListenerMap::Node* entry : listeners->value) {
            CObject* listener = entry->key;
            uint32_t anchorThread = 0;
            CObjectEventBridge* bridge = nullptr;
            if (findEventBridge(listener, anchorThread, bridge) == nullptr || bridge == nullptr)
                continue;
            if (queued || thread != anchorThread) {
                CAttrMap::Node* named = attributes.findOrInsert("listener");
                CAttrMap::Node* numbered = attributes.findOrInsert("listener-id");
                CAttrMap::Node* proc = attributes.findOrInsert("listener-proc");
                if (named == nullptr || numbered == nullptr || proc == nullptr) {
                    popDelivery(record, list);
                    return BRV_ERROR(CString::emptyString, "@brvstr_CNotifyServer_dispatch_NoMemory Out of memory.");
                }
                named->value.setText(listener->fullName);
                numbered->value.setInt(listener->objectId);
                proc->value.setText(entry->value.handlerName);
                if (CErrorChain* error = bridge->postEvent(attributes)) {
                    popDelivery(record, list);
                    return BRV_PASS(error, CString::emptyString);
                }
            } else if (list->entries.append(CDeliveryEntry{listener, entry->value.handler}) == nullptr) {
                popDelivery(record, list);
                return BRV_ERROR(CString::emptyString, "@brvstr_CNotifyServer_dispatch_NoMemory Out of memory.");
            }
        }
        if (!takeNextCall(record, list, call))
            return nullptr;
    }

    // Step two: the direct calls, each taken out under the event lock and made without it
    // (see the lock order in the header). A handler that unlistens or destroys a listener
    // whose call is still pending removes that call from the list meanwhile. The first call
    // was taken under step one's lock; the lock that finds no call left also pops the list.
    for (;;) {
        CErrorChain* error = nullptr;
        if (call.handler.selector == CHandlerEntry::kSelectWithAttrs)
            error = call.handler.handlerWithAttrs(call.listener, attributes);
        else
            error = call.handler.eventHandler(call.listener);
        if (error != nullptr) {
            CLockScope scope(record->lock);
            popDelivery(record, list);
            return BRV_PASS(error, CString::emptyString);
        }
        CLockScope scope(record->lock);
        if (!takeNextCall(record, list, call))
            return nullptr;
    }
}

bool CNotifyServer::takeNextCall(CEventRecord* record, CDeliveryList* list, CDeliveryEntry& call)
{
    if (list->next >= list->entries.count()) {
        popDelivery(record, list);
        return false;
    }
    call = list->entries[list->next++];
    return true;
}

CErrorChain* CNotifyServer::postByIdentifier(int32_t identifier, const CString& sender, const CString& event,
                                             CAttrMap& attributes)
{
    CLockScope scope(g_notifyServers.lock);
    CIntMap<CNotifyServer*>::Node* node = g_notifyServers.servers.find(identifier);
    if (node == g_notifyServers.servers.end())
        return nullptr;
    if (CErrorChain* error = node->value->dispatch(sender, event, attributes, true))
        return BRV_PASS(error, CString::emptyString);
    return nullptr;
}

} // namespace brv
