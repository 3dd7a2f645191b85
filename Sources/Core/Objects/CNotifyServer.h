#pragma once

#include <atomic>
#include <cstdint>

#include "Core/Base/CAllocator.h"
#include "Core/Objects/CHandlerMap.h"
#include "Core/Base/COrderedMap.h"
#include "Core/Base/CSmallArray.h"
#include "Core/Base/CString.h"
#include "Platform/CCriticalSection.h"

namespace brv {

class CAttrMap;
class CDispatchScratch;
class CErrorChain;
class CObject;

/// The event registry of one instance or editor tree, which also numbers the tree's objects.
/// Created with the tree's root and owned by it: the root's destructor deletes it. The
/// shared tree has none. Each server has an identifier unique in the process (1 for the
/// first server, then 2, 3 ...) and is entered in the process-wide server registry from its
/// construction to its destruction.
///
/// An event is named by its event name and its sender's full name. A listener registers,
/// under both names, one of its type's event handlers; registrations are by name, so a
/// listener may wait for an object that does not exist yet and hears whatever object bears
/// that full name. The server holds bare listener pointers: CObject::uninit removes every
/// registration of an object before it is destroyed.
///
/// Threads and locks. Any thread may construct, destroy (while no dispatch runs), number,
/// register and dispatch. Lock order, outermost first:
///   1. the server registry lock (postByIdentifier holds it through a queued dispatch, so
///      the server cannot go meanwhile);
///   2. this server's registry lock, or one event record's event lock, never both: the
///      registry lock is held only to find or create a record, which is never removed while
///      the server lives;
///   3. an event bridge's queue lock (CObjectEventBridge::postEvent, called with the event
///      lock held);
///   4. the pump's lock (inside the post).
/// No lock of a server is held while an event handler runs, and a thread holds at most one
/// event lock at a time. Two threads whose handlers send events to each other therefore
/// cannot deadlock: each waits for an event lock only from a state in which it holds none.
/// (Keeping the event lock through the handler calls would let thread A hold "a" and
/// wait for "b" while thread B holds "b" and waits for "a".) The handlers of one event
/// on one thread still run one after another, and a handler that sends the same event runs
/// a complete nested dispatch first.
class CNotifyServer : public CPooled
{
public:
    /// Takes the next process-wide identifier and enters the server in the registry (out of
    /// memory: not entered, see isRegistered).
    CNotifyServer();
    /// Leaves the registry; frees every event record, listener entry and delivery list.
    ~CNotifyServer();

    /// The identifier, unique in the process while the server lives; never 0.
    int32_t getIdentifier() const { return identifier; }

    /// The next object number of this server (0, 1, 2 ... in attach order, never reused),
    /// read and incremented under the server's id lock. Any thread.
    int32_t takeObjectId();

    /// Whether the constructor could enter the server in the registry: a server that is not
    /// there cannot be posted to, and its tree is refused. Read under the registry's lock.
    bool isRegistered() const;

    /// Number of servers now in the process-wide registry, read under its lock.
    static int32_t registeredServerCount();

    /// Registers listener's handler (named handlerName) for event of sender; an earlier
    /// registration of listener for the same pair is overwritten. listener is borrowed and
    /// must be removed (removeListener) before it is destroyed.
    void addListener(CObject* listener, const CHandlerEntry& handler, const CString& handlerName,
                     const CString& sender, const CString& event);
    /// Removes listener's registration for event of sender, and its calls still pending in
    /// the dispatches of that event now running, so that it is not called afterwards.
    /// Nothing registered: nothing happens.
    void removeListener(CObject* listener, const CString& sender, const CString& event);

    /// Delivers event of sender to its listeners, in ascending order of their addresses.
    /// Does nothing to attributes when nobody listens to event; otherwise sets "sender" and
    /// "event-name" in it (the caller's set, changed in place). A listener whose thread
    /// anchor belongs to the calling thread is called directly with attributes, after every
    /// queued delivery has been posted; the others (and all of them when queued is true) go
    /// to their anchor's event bridge with "listener", "listener-id" and "listener-proc" set.
    /// A listener without anchor receives nothing. The first failing post or handler ends
    /// the dispatch and its error is returned with this server's location line. A handler
    /// may destroy listeners and the sender, but not the tree that owns this server (a
    /// closing window releases its subtree through CObject::releaseBridged instead).
    [[nodiscard]] CErrorChain* dispatch(const CString& sender, const CString& event, CAttrMap& attributes,
                                        bool queued);
    /// As dispatch with the sender's scratch (not in use by another dispatch): its list, its
    /// set, and its copies of the names. Not queued, what the last dispatch's handlers added
    /// to the set is dropped first; queued, no handler runs and the set keeps the entries
    /// the posts write again. Nothing of it stays with the server afterwards. With
    /// describedFirst the caller has described this dispatch in the set already (entries it
    /// writes again at every dispatch): nothing is dropped.
    [[nodiscard]] CErrorChain* dispatchKept(CDispatchScratch& scratch, const CString& sender, const CString& event,
                                            bool queued = false, bool describedFirst = false);

    /// Dispatches, queued, through the server whose identifier is given, while holding the
    /// server registry lock; nothing (null) when no such server lives. Any thread.
    [[nodiscard]] static CErrorChain* postByIdentifier(int32_t identifier, const CString& sender,
                                                       const CString& event, CAttrMap& attributes);

    /// Listeners registered for event of sender (0 when none), for tests and checks.
    int32_t listenerCount(const CString& sender, const CString& event);
    /// How many times a listener was added or removed, from 1: while it stands, every
    /// sender has the listeners it had. Any thread.
    uint64_t listenerChangeCount() const { return listenerChanges.load(std::memory_order_acquire); }

    /// What one listener registered: its handler and the handler's name.
    struct CListener
    {
        CHandlerEntry handler;
        CString handlerName;
    };
    /// Listeners of one sender's event, ordered by address.
    using CListenerMap = COrderedMap<CObject*, CListener>;

    /// One pending call of a dispatch.
    struct CDeliveryEntry
    {
        CObject* listener;
        CHandlerEntry handler;
    };
    /// The direct calls of one dispatch in progress, and the index of the next to make.
    /// Kept on the event record, so that removeListener can take pending calls out.
    struct CDeliveryList : public CPooled
    {
        CSmallArray<CDeliveryEntry, 16> entries;
        int32_t next = 0;
        bool isKept = false;    // a sender's scratch list: taken off the record, never freed here
    };

    /// The listeners of one event name, created with its first listener and kept until
    /// the server goes (also when its last listener leaves).
    struct CEventRecord : public CPooled
    {
        CCriticalSection lock;                      // the event lock
        CStringMap<CListenerMap> senders;           // sender full name -> its listeners
        CSmallArray<CDeliveryList*, 4> deliveries;  // dispatches in progress, owned
    };

private:
    /// The record of event, created when create is set and it is missing; null otherwise.
    /// Takes the registry lock for the lookup only.
    CEventRecord* findRecord(const CString& event, bool create);
    /// Takes list off record's delivery stack (its lock held) and frees it (a kept list
    /// only comes off).
    static void popDelivery(CEventRecord* record, CDeliveryList* list);
    /// What dispatchKept has deliver write into its scratch's set once a listener is found:
    /// the names (false namesWhole: they could not be copied), after dropping what the last
    /// dispatch's handlers added when clearAdded.
    struct CKeptDescription
    {
        CDispatchScratch* scratch;
        bool namesWhole;
        bool clearAdded;
        const std::atomic<uint64_t>* listenerChanges;   // the server's
    };
    /// Writes description into its scratch's set; false when no memory was left for it.
    static bool describeKept(const CKeptDescription& description);
    /// Both dispatch forms once the names are set in attributes (for dispatchKept: once
    /// description, when given, has set them, under the event lock): the queued posts and
    /// the direct calls of senderName's listeners, through kept (null: a new list). heard
    /// (when given) is set when senderName has listeners.
    static CErrorChain* deliver(CEventRecord* record, const CString& senderName, CAttrMap& attributes, bool queued,
                                CDeliveryList* kept, const CKeptDescription* description, bool* heard);
    /// With record's lock held: the next pending call of list into call, or, with none
    /// left, list popped (false): one lock serves the last check and the pop.
    static bool takeNextCall(CEventRecord* record, CDeliveryList* list, CDeliveryEntry& call);

    int32_t identifier;
    /// Counts every listener added or removed (from 1): a scratch that found its sender
    /// quiet at one count knows it quiet while the count stands (dispatchKept).
    std::atomic<uint64_t> listenerChanges{1};
    CCriticalSection idLock;        // guards objectIdCounter only
    int32_t objectIdCounter = 0;
    CCriticalSection registryLock;  // guards events
    CStringMap<CEventRecord*> events;   // event name -> owned record

    CNotifyServer(const CNotifyServer&) = delete;
    CNotifyServer& operator=(const CNotifyServer&) = delete;
};

} // namespace brv
