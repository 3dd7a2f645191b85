#pragma once

#include <atomic>
#include <cstdint>

#include "Audio/Params/CAudioParam.h"
#include "Audio/Params/CAudioParamIndex.h"
#include "Core/Bridges/CBridgeBase.h"
#include "Core/Objects/CObject.h"
#include "Core/Base/COrderedMap.h"
#include "Core/Base/CSmallArray.h"
#include "Core/Base/CString.h"
#include "Platform/CCriticalSection.h"

namespace brv {

class CAudioEnv;
class CAudioParamChangeQueue;
class CAudioParamRegistryListener;
class CAudioParamReservedChanges;
class CAudioParamStorage;
class CAudioParamTimedChange;
class CAudioParamTimedChangePool;
struct CAudioParamChange;
struct CAudioParamModuleBinding;
struct CTypeHandlers;

/// Type "audio:param-collector", one per plug-in instance: owns every audio parameter of
/// the instance by name and hands parameter changes from the threads that write them to
/// the process graph.
///
/// It creates parameters on first use and offers them to the registries; resolves the
/// parameter links that process definitions enter into `links`; binds process modules to
/// parameters (allocModuleParam); and keeps the changes written between two audio blocks
/// in `pending`. At the start of every block the host wrapper calls dispatchPendingChanges,
/// which stamps them with the block's start time and delivers them to the modules bound to
/// their parameters. It is also the bridge base through which every stored parameter write
/// is published: a client that follows a parameter attaches a bridge under the
/// parameter's address (CBridgeBase::pointerKey) and hears a CAudioParamNotice.
///
/// Attribute: "env", the path of the instance's environment (CAudioEnv), required.
///
/// Owned by the instance's object tree; destroyed with it, parameters and all (registries
/// remove themselves when they are un-initialised). Parameters never move while the
/// collector lives, so callers keep plain pointers.
///
/// Threads and locks (see CAudioParam for the whole order): `lock` guards params,
/// registryBuckets, registries and registriesAttached. A parameter that exists is found
/// through `index` without it (acquireParam, findParam, findExisting), so the audio thread,
/// binding a process it makes, never waits for an editor that holds it; only making a
/// parameter takes it. The environment's lock guards
/// pending and the environment's active flag; the dispatch holds it only to take pending
/// (a host block's dispatch only when it is free at once), and writers hold it only to list
/// a record they made beforehand (or to fold one); the audio thread's own writes only try it
/// (CAudioParamReservedChanges).
/// links, touchedParams, blockSerial, the parameters' bindings, audioValues and inFlight
/// and the module queues have no lock: dispatchPendingChanges, direct changes and
/// allocModuleParam come only from the audio thread and from graph set-up, never at once.
/// `orderLock` is the instance's parameter order lock.
class CAudioParamCollector : public CObject, public CBridgeBase
{
public:
    /// One entry of links: the parameter to use instead of the entry's name.
    struct CLink
    {
        CString target;
        int32_t useCount = 0;
    };

    /// The most records one parameter keeps in the pending queue between two blocks, and
    /// the room every queue the audio thread fills keeps per parameter: a parameter's
    /// in-flight queue this many nodes, a module's queue this many for each parameter it is
    /// bound to (made off the audio thread, in allocModuleParam). Below it changes queue as
    /// they come; at it a change folds into the parameter's latest pending record of its
    /// group whatever that record's time (which becomes the later of the two), a template-row
    /// change replaces the parameter's pending records, and only a change that neither
    /// folds nor resets goes beyond it. So a host writing thousands of values between two
    /// blocks costs bounded memory, the last value always lands, and the audio thread
    /// hands out the changes without a block.
    static constexpr int32_t kPendingPerParam = 8;

    /// The type's factory.
    static CObject* create(CTypeHandlers* handlers);

    CAudioParamCollector() = default;
    /// Frees touchedParams, links, the registry lists, every parameter and pending.
    ~CAudioParamCollector() override;

    /// Runs CObject::init, then resolves "env". Fails (environment none) when "env" is
    /// empty, names no object or an object that is not a CAudioEnv.
    [[nodiscard]] CErrorChain* init() override;

    // --- parameters

    /// The parameter of name, created when missing; once registries are attached a new one
    /// is offered to them. Null only when a missing one cannot be made for want of memory.
    /// Any thread; one that exists is found without a lock.
    CAudioParam* acquireParam(const CString& name);
    /// The parameter of name when it exists (found without a lock), else null; creates
    /// nothing. Any thread.
    CAudioParam* findExisting(const CString& name);
    /// The most parameters that preset entries may create in one instance. Entry names come
    /// from files and host chunks, so the cap holds for the instance's whole life, not per
    /// preset: a stream of chunks each naming new parameters cannot grow the collector without
    /// end. The product has far fewer parameters than this.
    static constexpr int32_t kMaxCreatedFromPresets = 256;
    /// As acquireParam for a name read from a preset entry: a parameter that exists is
    /// returned; a missing one is created only while fewer than kMaxCreatedFromPresets were
    /// so created in this instance, else null (the first refusal is logged, once). Any thread.
    CAudioParam* acquireParamFromPreset(const CString& name);

    // --- the host's writes

    /// Marks, for its length, a write the host makes through its parameter entry (of any
    /// parameter of collector, which may be null) as the calling thread's host write: the
    /// notices of every write it causes on this thread, linked parameters and presets
    /// included, know it by isHostWriteOnThisThread. The first scope of a thread takes the
    /// mark; a scope that finds another thread holding it marks nothing (that thread's write
    /// ends within moments). Stack only; any thread, the audio thread too: no lock, no
    /// allocation.
    class CHostWrite
    {
    public:
        explicit CHostWrite(CAudioParamCollector* collector);
        ~CHostWrite();

    private:
        CAudioParamCollector* const collector;
        bool owned = false;

        CHostWrite(const CHostWrite&) = delete;
        CHostWrite& operator=(const CHostWrite&) = delete;
        static void* operator new(decltype(sizeof(0))) = delete;
    };
    /// Whether the calling thread is inside a host write (CHostWrite). Any thread.
    bool isHostWriteOnThisThread() const;
    /// As acquireParam for the name that name's chain of links leads to (the name itself
    /// when it has no link). A chain that comes back to a name it passed ends at the first
    /// name of the loop instead of running forever. A parameter that exists is found
    /// without the collector's lock.
    CAudioParam* findParam(const CString& name);
    /// True when links send name to another name (not for a name without a link or one
    /// linked to itself).
    bool hasParam(const CString& name) const;

    // --- registries

    /// The first registry whose full object name is fullName, or null.
    CAudioParamRegistryListener* findParamIndex(const CString& fullName);
    /// Adds registry (not owned) behind the registries of its prefix length; a registry
    /// added twice is listed twice. Registries with shorter prefixes come first. False,
    /// nothing added, when out of memory.
    bool addRegistry(CAudioParamRegistryListener* registry);
    /// Removes the first occurrence of registry; nothing when it is not listed.
    void removeRegistry(CAudioParamRegistryListener* registry);
    /// Once: offers every parameter, in name order, to the registries, then activates every
    /// registry's initial preset; from then on new parameters are offered when created.
    /// Takes the order lock and then the collector's lock.
    void attachRegistries();

    // --- changes

    /// Announces a stored change (called by the parameter's write when its context has no
    /// queue). Deferred: under the environment's lock, folded into a pending change while
    /// the environment is inactive when the queue's rules allow, else appended to pending.
    /// Direct: added to the parameter's in-flight changes and delivered to its bindings at
    /// once, time unchanged. Without an environment a deferred change is dropped: no block
    /// could ever take it. reserved: an open audio-thread write (see
    /// CAudioParamReservedChanges) whose record a deferred change fills instead of making
    /// one, under the environment's lock the open holds and leaves here; null otherwise.
    void notifyChange(CAudioParam* param, const CAudioParamChange* change, bool direct, double time,
                      CAudioParamReservedChanges* reserved = nullptr);
    /// Off the audio thread, while no block runs (graph set-up, a resume): room for
    /// `changes` more deferred changes of param on the way to the modules, so that an
    /// audio-thread writer with records made ahead allocates nothing: a pending queue (the
    /// spare, made when neither exists) and param's in-flight queue and the queues of its
    /// bound modules each get that many free nodes, and the touched list room for every
    /// parameter.
    void reserveRoom(CAudioParam* param, int32_t changes);
    /// Joins the changes of queue to pending in order (folded where possible while the
    /// environment is inactive, and as notifyChange does at kPendingPerParam). When nothing is pending the queue itself becomes pending
    /// and queue is set to null; otherwise queue is left empty and its caller deletes it.
    /// Without an environment nothing is taken.
    void applyRecords(CAudioParamChangeQueue*& queue);
    /// Binds a module to param: it receives param's current audio-side values as initial
    /// changes at time -1 (every group, or group alone), then the changes handed out since
    /// the last fold that concern its group and element, then every later one. moduleValues
    /// takes param's audio-side layout and template row. queue and param's in-flight queue
    /// get their room for kPendingPerParam changes of param. Null, binding nothing, when the
    /// parameter already holds the most bindings (kMaxBindingBlocks x kBindingBlockSize).
    CAudioParamModuleBinding* allocModuleParam(CAudioParam* param, CAudioParamChangeQueue* queue,
                                               CAudioParamStorage* moduleValues, bool* changedFlag, int32_t group,
                                               int32_t element);
    /// Makes room, off the audio thread, for groups 0 to groups - 1 (at least those the
    /// parameter's audio-side values hold and any asked before) of elements elements (at
    /// least the defaults and the longest group, and any asked before) in its audio-side
    /// values, in every copy bound to all its groups and in each copy bound to one group for
    /// that group: the first value a group receives, or a longer one, then takes no block
    /// where it is folded or applied. Called when a copy is bound and by the host wrapper at
    /// start (the groups its host parameters write, reserveStoredRoom); from graph set-up
    /// only, as allocModuleParam.
    void reserveGroupRoom(CAudioParam* param, int32_t groups, int32_t elements);
    /// reserveGroupRoom for every parameter with the longest group the registries' presets
    /// hold for it, so that applying a preset (a processing mode) lengthens no array on the
    /// audio thread. Takes the collector's lock, then, without it, each registry's.
    void reserveStoredRoom();
    /// For a binding whose changes were held back (heldFlag set while it was): writes
    /// param's audio-side values into the module's copy in place (every group, or group
    /// alone, truncated as a new binding's first change is), then delivers the changes
    /// handed out since the last fold as allocModuleParam does. Allocates nothing while the
    /// copy's layout and group lengths fit; audio thread or graph set-up.
    void refreshBinding(CAudioParamModuleBinding* binding);
    /// Audio thread, at the start of every block (blockStart: the environment's audio time
    /// in seconds). When changes are pending: folds the changes handed out before into the
    /// parameters' audioValues, then stamps every pending change with blockStart added to
    /// its time and delivers it to the matching bindings (in the room their queues keep,
    /// CAudioParamChangeQueue::appendReferenceInRoom); the emptied queue becomes the
    /// spare. Nothing pending: nothing at all. mayWait false (a host block): the environment's
    /// lock is only tried, and while a writer holds it the changes stay pending for the next
    /// block, as if none had been written yet.
    void dispatchPendingChanges(double blockStart, bool mayWait = true);
    /// Folds the changes handed out since the last fold into the parameters' audioValues, as
    /// a dispatch with changes pending does first. A fold may grow a value's arrays (a
    /// processing mode's reset of every group); the host wrapper folds at the end of a
    /// resume what the resume handed out, so that a suspend or a block that follows with
    /// nothing handed out since allocates nothing. The thread that runs the graph.
    void foldHandedOutChanges();

    /// Whether change concerns binding (the rule of delivery).
    static bool matches(const CAudioParamChange& change, const CAudioParamModuleBinding& binding);

    // --- fields, in this order

    int32_t blockSerial = 0;           // raised by each dispatch that had pending changes
    /// Raised by every change handed to the graph's bindings (dispatched or direct): a
    /// replayed block stands only while it stays (CAudioBlockReplay). Wraps.
    uint32_t handedOutChanges = 0;
    int32_t pendingSerial = 0;         // raised by each dispatch that takes pending; under the environment's lock
    bool registriesAttached = false;
    CAudioEnv* env = nullptr;          // not owned
    CAudioParamChangeQueue* pending = nullptr;   // owned; guarded by the environment's lock
    CCriticalSection lock;
    CStringMap<CAudioParam> params;
    CIntMap<CSmallArray<CAudioParamRegistryListener*, 4>> registryBuckets;   // by prefix length
    CSmallArray<CAudioParamRegistryListener*, 4> registries;                 // flattened buckets
    CStringMap<CLink> links;           // entered by the process graph
    CSmallArray<CAudioParam*, 4> touchedParams;
    /// The instance's parameter order lock (see CAudioParam, lock order).
    CCriticalSection orderLock;
    /// A dispatched pending queue, emptied, that the next writer takes as pending instead of
    /// making one: its grown node pool comes back block after block, and the audio thread
    /// frees no queue. Owned; handed over by exchange, so the dispatch takes no second lock.
    std::atomic<CAudioParamChangeQueue*> spare{nullptr};
    /// The records of deferred changes, kept between writes: the audio thread gives each back
    /// when its last queue lets it go, and the next write takes it instead of allocating.
    /// Made by init; closed (not deleted) with the collector, since module queues may hold
    /// records longer than the collector lives. Null before init: records are made alone.
    CAudioParamTimedChangePool* recordPool = nullptr;
    /// Every parameter, for the lookups that take no lock (filled under lock).
    CAudioParamIndex index;
    /// The thread inside a host write (CHostWrite), 0 for none.
    std::atomic<uint32_t> hostWriter{0};

private:
    /// Offers param to the registries: the enumerated ones first, the first that takes it
    /// keeping it alone; otherwise every other registry. Under lock.
    void offer(CAudioParam* param);
    /// Makes registries the concatenation of the buckets in key order. Under lock.
    void rebuildRegistryList();
    /// The parameter of name, created (and offered once registries are attached) when new.
    /// Under lock.
    CAudioParam* acquireLocked(const CString& name);
    /// Appends a reference to record to binding's queue and sets its changed flag; for a
    /// binding held back, sets its held flag only.
    static void deliver(CAudioParamTimedChange* record, CAudioParamModuleBinding* binding);
    /// The change that writes group g of param's audio-side values whole.
    CAudioParamChange groupChange(const CAudioParam* param, int32_t g);
    /// The groups of param's audio-side values binding reads: [first, end).
    static void boundGroups(const CAudioParam* param, const CAudioParamModuleBinding& binding, int32_t& first,
                            int32_t& end);
    /// Delivers the records of param's in-flight queue that concern binding.
    static void deliverInFlight(CAudioParam* param, CAudioParamModuleBinding* binding);
    /// Lists param in touchedParams once per dispatch.
    void touch(CAudioParam* param);
    /// A record now in param's in-flight queue: param is listed as touched and the record
    /// delivered to every binding it concerns.
    void handOut(CAudioParam* param, CAudioParamTimedChange* record);
    /// param's record count in pending, restarted when a dispatch took pending since it
    /// was last counted. Under the environment's lock.
    int32_t& pendingCountOf(CAudioParam* param);
    /// The spare queue, or a new one when there is none. Under the environment's lock.
    CAudioParamChangeQueue* takeSpareQueue();
    /// Lists record at pending's tail, or folds change into a pending one while the
    /// environment is inactive or param has kPendingPerParam records pending (see
    /// kPendingPerParam). Under the environment's lock.
    void queuePending(CAudioParam* param, const CAudioParamChange& change, double time,
                      CAudioParamTimedChange* record);

    int32_t createdFromPresets = 0;    // under lock
    bool presetCapLogged = false;      // under lock

    CAudioParamCollector(const CAudioParamCollector&) = delete;
    CAudioParamCollector& operator=(const CAudioParamCollector&) = delete;
};

} // namespace brv
