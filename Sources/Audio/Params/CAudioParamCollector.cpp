#include "Audio/Params/CAudioParamCollector.h"

#include <algorithm>

#include "Audio/Params/CAudioEnv.h"
#include "Audio/Values/CAudioParamChange.h"
#include "Audio/Values/CAudioParamChangeQueue.h"
#include "Audio/Values/CAudioParamReservedChanges.h"
#include "Audio/Params/CAudioParamModuleBinding.h"
#include "Audio/Params/CAudioParamRegistryListener.h"
#include "Audio/Params/CAudioParamScopedLock.h"
#include "Audio/Values/CAudioParamStorage.h"
#include "Audio/Values/CAudioParamTimedChange.h"
#include "Audio/Values/CAudioParamTimedChangePool.h"
#include "Core/Base/CDebugLog.h"
#include "Platform/Thread.h"

namespace brv {

CObject* CAudioParamCollector::create(CTypeHandlers* handlers)
{
    return withTypeHandlers(new CAudioParamCollector(), handlers);
}

CAudioParamCollector::~CAudioParamCollector()
{
    touchedParams.destroy();
    links.clear();
    registries.destroy();
    registryBuckets.clear();
    params.clear();
    delete pending;
    pending = nullptr;
    delete spare.exchange(nullptr);
    // Records a module's queue still holds come back after this: the pool frees them then,
    // and goes with the last of them.
    if (recordPool != nullptr)
        recordPool->close();
    recordPool = nullptr;
}

CErrorChain* CAudioParamCollector::init()
{
    if (CErrorChain* chain = CObject::init())
        return BRV_PASS(chain, fullName);
    CAudioEnv* found = nullptr;
    if (CErrorChain* chain = findObjectByAttr(&found, CString("env"), true)) {
        env = nullptr;
        return BRV_PASS(chain, fullName);
    }
    env = found;
    // Without a pool (no block for it) every deferred change makes its own record.
    if (recordPool == nullptr)
        recordPool = CAudioParamTimedChangePool::make();
    registriesAttached = false;
    blockSerial = 0;
    touchedParams.resize(0);
    return nullptr;
}

// --- parameters

CAudioParam* CAudioParamCollector::acquireLocked(const CString& name)
{
    const CRefusalWatch watch;
    auto* node = params.findOrInsert(name);
    if (node == nullptr)
        return nullptr;
    CAudioParam* param = &node->value;
    if (param->collector == nullptr) {
        if (watch.refused()) {
            // Out of memory: its name or its parts came out short; not listed, not kept.
            params.erase(node);
            return nullptr;
        }
        param->name = &node->key;
        param->collector = this;
        if (registriesAttached)
            offer(param);
        // Listed once whole: a lookup without the lock never sees it half made.
        index.insert(param);
    }
    return param;
}

CAudioParam* CAudioParamCollector::findExisting(const CString& name)
{
    if (CAudioParam* param = index.find(name))
        return param;
    CLockScope hold(lock);
    auto* node = params.find(name);
    return node != params.end() ? &node->value : nullptr;
}

CAudioParam* CAudioParamCollector::acquireParam(const CString& name)
{
    if (CAudioParam* param = index.find(name))
        return param;
    CLockScope hold(lock);
    return acquireLocked(name);
}

CAudioParam* CAudioParamCollector::acquireParamFromPreset(const CString& name)
{
    CLockScope hold(lock);
    if (auto* node = params.find(name))
        return &node->value;
    if (createdFromPresets >= kMaxCreatedFromPresets) {
        if (!presetCapLogged) {
            presetCapLogged = true;
            debugLogFormat("Preset entries already created %i parameters; '%s' and later new names are skipped.",
                           static_cast<int>(kMaxCreatedFromPresets), name.narrowed().text8());
        }
        return nullptr;
    }
    ++createdFromPresets;
    return acquireLocked(name);
}

CAudioParamCollector::CHostWrite::CHostWrite(CAudioParamCollector* collector) : collector(collector)
{
    if (collector == nullptr)
        return;
    uint32_t none = 0;
    owned = collector->hostWriter.compare_exchange_strong(none, currentThreadId(), std::memory_order_acq_rel);
}

CAudioParamCollector::CHostWrite::~CHostWrite()
{
    if (owned)
        collector->hostWriter.store(0, std::memory_order_release);
}

bool CAudioParamCollector::isHostWriteOnThisThread() const
{
    return hostWriter.load(std::memory_order_acquire) == currentThreadId();
}

CAudioParam* CAudioParamCollector::findParam(const CString& name)
{
    auto next = [this](const CString* at) -> const CString* {
        auto* node = links.find(*at);
        return node != nullptr ? &node->value.target : nullptr;
    };
    // Links come from document data and may form a loop. A second cursor walks the chain
    // at twice the pace (Floyd): it either reaches the chain's last name, or the two meet
    // inside a loop; then cursors from the start and from the meeting point, one name per
    // step, meet where the loop begins, and that name is taken. A name linked to itself
    // thus resolves to itself.
    const CString* slow = &name;
    const CString* fast = &name;
    const CString* resolved = nullptr;
    while (resolved == nullptr) {
        const CString* once = next(fast);
        if (once == nullptr) {
            resolved = fast;
            break;
        }
        const CString* twice = next(once);
        if (twice == nullptr) {
            resolved = once;
            break;
        }
        fast = twice;
        slow = next(slow);
        if (*slow == *fast) {
            const CString* from = &name;
            while (*from != *slow) {
                from = next(from);
                slow = next(slow);
            }
            resolved = from;
        }
    }
    // A parameter that exists is found without the lock, which an editor's request may hold
    // for long: the audio thread binds processes it makes to parameters that exist by then.
    if (CAudioParam* param = index.find(*resolved))
        return param;
    CLockScope hold(lock);
    return acquireLocked(*resolved);
}

bool CAudioParamCollector::hasParam(const CString& name) const
{
    auto* node = links.find(name);
    return node != nullptr && node->value.target != name;
}

// --- registries

CAudioParamRegistryListener* CAudioParamCollector::findParamIndex(const CString& name)
{
    CLockScope hold(lock);
    for (CAudioParamRegistryListener* registry : registries)
        if (registry->registryName() == name)
            return registry;
    return nullptr;
}

bool CAudioParamCollector::addRegistry(CAudioParamRegistryListener* registry)
{
    CLockScope hold(lock);
    // The flat list takes its room first, so that its rebuild below cannot fall short.
    if (!registries.reserve(registries.count() + 1))
        return false;
    auto* bucket = registryBuckets.findOrInsert(registry->prefixLength());
    if (bucket == nullptr)
        return false;
    if (bucket->value.append(registry) == nullptr) {
        if (bucket->value.isEmpty())
            registryBuckets.erase(bucket);
        return false;
    }
    rebuildRegistryList();
    return true;
}

void CAudioParamCollector::removeRegistry(CAudioParamRegistryListener* registry)
{
    CLockScope hold(lock);
    auto* bucket = registryBuckets.find(registry->prefixLength());
    if (bucket == nullptr)
        return;
    CSmallArray<CAudioParamRegistryListener*, 4>& list = bucket->value;
    for (int32_t k = 0; k < list.count(); ++k) {
        if (list[k] == registry) {
            list.removeAt(k);
            break;
        }
    }
    rebuildRegistryList();
}

void CAudioParamCollector::rebuildRegistryList()
{
    registries.resize(0);
    for (auto* bucket : registryBuckets)
        for (CAudioParamRegistryListener* registry : bucket->value)
            registries.append(registry);
}

void CAudioParamCollector::offer(CAudioParam* param)
{
    for (CAudioParamRegistryListener* registry : registries)
        if (registry->takesParamsAlone() && registry->attachParam(*param->name, param))
            return;
    for (CAudioParamRegistryListener* registry : registries)
        if (!registry->takesParamsAlone())
            registry->attachParam(*param->name, param);
}

void CAudioParamCollector::attachRegistries()
{
    // Activating the initial presets writes many parameters: the order lock comes first,
    // as for every writer of several parameters, then the collector's own lock.
    CLockScope order(orderLock);
    CLockScope hold(lock);
    if (registriesAttached)
        return;
    registriesAttached = true;
    for (auto* node : params)
        offer(&node->value);
    for (CAudioParamRegistryListener* registry : registries)
        registry->activateInitialPreset();
}

// --- changes

bool CAudioParamCollector::matches(const CAudioParamChange& change, const CAudioParamModuleBinding& binding)
{
    if (change.groupIndex == CAudioParamChange::kResetGroup)
        return true;
    if (!(change.groupIndex == binding.group || binding.group == -1 ||
          (change.layout.isSingleGroup != 0 && change.groupIndex == 0)))
        return false;
    if (binding.element == -1)
        return true;
    if (change.layout.isSingleElement != 0 && change.elementStart == 0)
        return true;
    return binding.element >= change.elementStart &&
           (change.truncate || int64_t{binding.element} < int64_t{change.elementStart} + change.elementCount);
}

void CAudioParamCollector::deliver(CAudioParamTimedChange* record, CAudioParamModuleBinding* binding)
{
    if (binding->heldFlag != nullptr) {
        *binding->heldFlag = true;
        return;
    }
    if (binding->queue->appendReferenceInRoom(record))
        *binding->changedFlag = true;
}

void CAudioParamCollector::touch(CAudioParam* param)
{
    if (param->touchedSerial != blockSerial) {
        touchedParams.append(param);
        param->touchedSerial = blockSerial;
    }
}

void CAudioParamCollector::handOut(CAudioParam* param, CAudioParamTimedChange* record)
{
    ++handedOutChanges;
    touch(param);
    for (CAudioParamModuleBinding* binding = param->bindings; binding != nullptr; binding = binding->poolLink)
        if (matches(record->change, *binding))
            deliver(record, binding);
}

int32_t& CAudioParamCollector::pendingCountOf(CAudioParam* param)
{
    if (param->pendingSerial != pendingSerial) {
        param->pendingSerial = pendingSerial;
        param->pendingCount = 0;
    }
    return param->pendingCount;
}

void CAudioParamCollector::queuePending(CAudioParam* param, const CAudioParamChange& change, double time,
                                        CAudioParamTimedChange* record)
{
    if (pending == nullptr)
        pending = takeSpareQueue();
    if (pending == nullptr)
        return;
    int32_t& count = pendingCountOf(param);
    if (count < kPendingPerParam) {
        // While the host does not process, the graph takes nothing: changes of the same
        // parameter, group and time fold into one instead of piling up.
        if ((env->isActive || !pending->tryMerge(param, change, time)) && pending->appendReference(record))
            ++count;
        return;
    }
    // The parameter has no room left before the next block (a host writing a dense curve):
    // the latest value goes where the last one went, so the final value lands and the
    // queues the audio thread fills keep to their room.
    if (pending->tryMerge(param, change, time, true))
        return;
    if (change.groupIndex == CAudioParamChange::kResetGroup)
        count -= pending->removeParameter(param);
    if (pending->appendReference(record))
        ++count;
}

void CAudioParamCollector::notifyChange(CAudioParam* param, const CAudioParamChange* change, bool direct, double time,
                                        CAudioParamReservedChanges* reserved)
{
    if (!direct) {
        if (env == nullptr)
            return;
        if (reserved != nullptr && reserved->isOpen()) {
            // The audio thread's write: the record was made ahead, and the open took the
            // environment's lock without waiting before the value was stored. The lock is
            // left at once, so the bridges and filters run outside it as for any writer.
            CAudioParamTimedChange* record = reserved->fill(param, *change, time);
            if (record != nullptr)
                queuePending(param, *change, time, record);
            reserved->close();
            if (record != nullptr)
                return;
        }
        // Made before the lock is taken: the audio thread waits for that lock at every block,
        // and copying the values (and texts) of a change is the slow part of queueing it.
        CAudioParamTimedChange* record = recordPool != nullptr ? recordPool->take(param, *change, time)
                                                               : CAudioParamTimedChange::create(param, *change, time);
        if (record == nullptr)
            return;
        CLockScope hold(env->lock);
        queuePending(param, *change, time, record);
        // Under the lock: the use count has no lock of its own, and the audio thread may
        // take the queue the moment the lock is left. A record that was folded in instead
        // goes back to the pool here.
        record->release();
        return;
    }
    CAudioParamTimedChange* record = param->inFlight.append(param, *change, time);
    if (record == nullptr)
        return;
    handOut(param, record);
}

void CAudioParamCollector::applyRecords(CAudioParamChangeQueue*& queue)
{
    if (queue == nullptr || env == nullptr)
        return;
    CLockScope hold(env->lock);
    if (pending == nullptr) {
        pending = queue;
        queue = nullptr;
        for (const CAudioParamChangeQueue::Node* node = pending->first(); node != nullptr; node = node->next)
            ++pendingCountOf(node->record->parameter);
        return;
    }
    for (const CAudioParamChangeQueue::Node* node = queue->first(); node != nullptr; node = node->next) {
        CAudioParamTimedChange* record = node->record;
        queuePending(record->parameter, record->change, record->time, record);
    }
    // The records' use counts have no lock of their own, and once the lock is left the audio
    // thread takes references to them and drops them: the caller's references go while the
    // lock still keeps it out.
    queue->clear();
}

CAudioParamModuleBinding* CAudioParamCollector::allocModuleParam(CAudioParam* param, CAudioParamChangeQueue* queue,
                                                                 CAudioParamStorage* moduleValues, bool* changedFlag,
                                                                 int32_t group, int32_t element)
{
    if (param->freeBindings == nullptr) {
        if (param->bindingBlockCount >= CAudioParam::kMaxBindingBlocks)
            return nullptr;
        void* block = allocateBlock(sizeof(CAudioParamModuleBinding) * CAudioParam::kBindingBlockSize);
        if (block == nullptr)
            return nullptr;
        auto* bindings = static_cast<CAudioParamModuleBinding*>(block);
        param->bindingBlocks[param->bindingBlockCount++] = bindings;
        for (int32_t k = CAudioParam::kBindingBlockSize - 1; k >= 0; --k) {
            bindings[k] = CAudioParamModuleBinding{};
            bindings[k].poolLink = param->freeBindings;
            param->freeBindings = &bindings[k];
        }
    }
    // Room for a block's changes of the parameter, made here, off the audio thread, so that
    // handing them out takes no block (a queue beyond its room makes room first, see
    // CAudioParamChangeQueue::appendReferenceInRoom). A refused block leaves less room.
    (void)queue->addRoom(kPendingPerParam);
    (void)param->inFlight.reserveCapacity(kPendingPerParam);
    CAudioParamModuleBinding* binding = param->freeBindings;
    param->freeBindings = binding->poolLink;
    binding->param = param;
    binding->queue = queue;
    binding->moduleValues = moduleValues;
    binding->changedFlag = changedFlag;
    binding->group = group;
    binding->element = element;
    binding->ownerLink = nullptr;
    binding->heldFlag = nullptr;
    binding->poolLink = param->bindings;
    param->bindings = binding;

    const CAudioParamStorage& audio = param->audioValues;
    if (audio.isLayoutSet) {
        moduleValues->clear(audio.layout);
        moduleValues->setDefaultValues(audio.defaultValues.data(), audio.defaultValues.count(), audio.items);
        int32_t first = 0;
        int32_t end = 0;
        boundGroups(param, *binding, first, end);
        for (int32_t g = first; g < end; ++g)
            if (queue->append(param, groupChange(param, g), -1.0) != nullptr)
                *changedFlag = true;
    } else {
        // Defined, its definition not yet on the audio side: the copy takes the layout and the
        // defaults now, so that its room is made here. A process kept aside hears the
        // definition only as a notice, and its wake then finds nothing to make.
        CAudioParamScopedLock hold(param, CAudioParamScopedLock::kTryOnly);
        const CAudioParamStorage& defined = param->values;
        if (hold.isHeld() && defined.isLayoutSet) {
            moduleValues->clear(defined.layout);
            moduleValues->setDefaultValues(defined.defaultValues.data(), defined.defaultValues.count(), defined.items);
            // Room for the groups the definition brings, which the audio side has not counted yet.
            const int32_t groups = group >= 0 ? group + 1 : std::max(1, defined.groupCount);
            (void)moduleValues->reserveRoom(groups, defined.defaultValues.count() / std::max(1, defined.layout.elementSize),
                                            group >= 0 ? 1 : -1);
        }
    }
    reserveGroupRoom(param, group >= 0 ? group + 1 : 0, 0);
    deliverInFlight(param, binding);
    return binding;
}

void CAudioParamCollector::reserveGroupRoom(CAudioParam* param, int32_t groups, int32_t elements)
{
    // The first value of a group, folded into the audio-side values and written into every
    // copy that follows the group, finds its array made here instead of on the audio thread.
    param->roomGroups = std::max({param->roomGroups, groups, param->audioValues.groupCount});
    param->roomElements = std::max(param->roomElements, elements);
    CAudioParamStorage& audio = param->audioValues;
    (void)audio.reserveRoom(param->roomGroups, param->roomElements);
    // A copy grows no longer than the audio-side values it follows.
    int32_t longest = param->roomElements;
    if (audio.isLayoutSet) {
        longest = std::max(longest, audio.defaultValues.count() / std::max(1, audio.layout.elementSize));
        for (int32_t g = 0; g < audio.groupCount; ++g)
            longest = std::max(longest, audio.elementCounts[g]);
    }
    for (CAudioParamModuleBinding* binding = param->bindings; binding != nullptr; binding = binding->poolLink)
        (void)binding->moduleValues->reserveRoom(binding->group >= 0 ? binding->group + 1 : param->roomGroups,
                                                 longest, binding->group >= 0 ? 1 : -1);
}

void CAudioParamCollector::reserveStoredRoom()
{
    // The parameters and registries are listed under the lock, and the registries asked
    // without it: a registry's own locks come before the collector's.
    CSmallArray<CAudioParam*, 4> listed;
    CSmallArray<CAudioParamRegistryListener*, 4> asked;
    {
        CLockScope hold(lock);
        if (!listed.reserve(params.size()) || !asked.reserve(registries.count()))
            return;
        for (auto* node : params)
            listed.append(&node->value);
        for (CAudioParamRegistryListener* registry : registries)
            asked.append(registry);
    }
    for (CAudioParam* param : listed) {
        int32_t elements = 0;
        for (CAudioParamRegistryListener* registry : asked)
            elements = std::max(elements, registry->mostStoredElements(*param->name));
        if (elements > 0)
            reserveGroupRoom(param, 0, elements);
    }
}

void CAudioParamCollector::refreshBinding(CAudioParamModuleBinding* binding)
{
    CAudioParam* param = binding->param;
    const CAudioParamStorage& audio = param->audioValues;
    if (audio.isLayoutSet) {
        // A copy held while the parameter got its definition (or a new one) heard only a
        // notice: it takes the layout and the defaults first, which no group's values fit
        // without. (A meter of an algorithm kept aside would otherwise never hear its enable.)
        CAudioParamStorage& copy = *binding->moduleValues;
        if (!copy.isLayoutSet || copy.layout != audio.layout) {
            CAudioParamChange reset;
            reset.groupIndex = CAudioParamChange::kResetGroup;
            reset.elementCount = audio.defaultValues.count() / std::max(1, audio.layout.elementSize);
            reset.origin = this;
            reset.layout = audio.layout;
            reset.values = reset.elementCount > 0 ? audio.defaultValues.data() : nullptr;
            reset.items = &audio.items;
            (void)copy.storeValues(reset, true);
        }
        int32_t first = 0;
        int32_t end = 0;
        boundGroups(param, *binding, first, end);
        for (int32_t g = first; g < end; ++g)
            binding->moduleValues->storeValues(groupChange(param, g), true);
    }
    deliverInFlight(param, binding);
}

CAudioParamChange CAudioParamCollector::groupChange(const CAudioParam* param, int32_t g)
{
    const CAudioParamStorage& audio = param->audioValues;
    CAudioParamChange change;
    change.groupIndex = g;
    change.elementStart = 0;
    change.elementCount = audio.elementCounts[g];
    change.truncate = true;
    change.origin = this;
    change.layout = audio.layout;
    change.values = change.elementCount > 0 ? audio.groupValues[g] : nullptr;
    change.items = &audio.items;
    return change;
}

void CAudioParamCollector::boundGroups(const CAudioParam* param, const CAudioParamModuleBinding& binding,
                                       int32_t& first, int32_t& end)
{
    const int32_t groups = param->audioValues.groupCount;
    const int32_t group = binding.group;
    first = group == -1 ? 0 : group;
    end = group == -1 ? groups : (group >= 0 && group < groups ? group + 1 : 0);
}

void CAudioParamCollector::deliverInFlight(CAudioParam* param, CAudioParamModuleBinding* binding)
{
    for (const CAudioParamChangeQueue::Node* node = param->inFlight.first(); node != nullptr; node = node->next)
        if (matches(node->record->change, *binding))
            deliver(node->record, binding);
}

void CAudioParamCollector::dispatchPendingChanges(double blockStart, bool mayWait)
{
    if (env == nullptr)
        return;
    CAudioParamChangeQueue* taken;
    if (mayWait) {
        CLockScope hold(env->lock);
        taken = pending;
        pending = nullptr;
        pendingSerial = static_cast<int32_t>(static_cast<uint32_t>(pendingSerial) + 1u);
    } else {
        if (!env->lock.tryEnter())
            return;
        taken = pending;
        pending = nullptr;
        pendingSerial = static_cast<int32_t>(static_cast<uint32_t>(pendingSerial) + 1u);
        env->lock.leave();
    }
    if (taken == nullptr)
        return;
    foldHandedOutChanges();
    // Wraps instead of overflowing: a session that changes parameters every block outlives
    // the signed range. Only the inequality with the parameters' serials counts.
    blockSerial = static_cast<int32_t>(static_cast<uint32_t>(blockSerial) + 1u);
    for (const CAudioParamChangeQueue::Node* node = taken->first(); node != nullptr; node = node->next) {
        CAudioParamTimedChange* record = node->record;
        record->time += blockStart;
        CAudioParam* param = record->parameter;
        param->inFlight.appendReferenceInRoom(record);
        handOut(param, record);
    }
    // The queue goes back emptied, its nodes kept, for the writers of the next block.
    taken->clear();
    delete spare.exchange(taken);
}

void CAudioParamCollector::foldHandedOutChanges()
{
    // The changes handed out before are now applied by the modules: the audio-side values
    // catch up with them. A text (a processing mode's name) goes into the item it replaces,
    // so that the fold on the audio thread allocates nothing.
    for (CAudioParam* param : touchedParams) {
        for (const CAudioParamChangeQueue::Node* node = param->inFlight.first(); node != nullptr; node = node->next)
            param->audioValues.storeValues(node->record->change, true);
        param->inFlight.clear();
    }
    touchedParams.resize(0);
}

void CAudioParamCollector::reserveRoom(CAudioParam* param, int32_t changes)
{
    if (env != nullptr) {
        CLockScope hold(env->lock);
        // Every dispatch hands its emptied queue back as the spare, so once one of the two
        // exists a writer never makes a queue again.
        if (pending == nullptr && spare.load() == nullptr)
            delete spare.exchange(new CAudioParamChangeQueue());
        CAudioParamChangeQueue* next = pending != nullptr ? pending : spare.load();
        if (next != nullptr)
            (void)next->reserve(changes);
    }
    if (param == nullptr)
        return;
    (void)param->inFlight.reserve(changes);
    for (CAudioParamModuleBinding* binding = param->bindings; binding != nullptr; binding = binding->poolLink)
        (void)binding->queue->reserve(changes);
    // A dispatch lists each parameter once at most.
    int32_t paramCount = 0;
    {
        CLockScope hold(lock);
        paramCount = params.size();
    }
    (void)touchedParams.reserve(paramCount);
}

CAudioParamChangeQueue* CAudioParamCollector::takeSpareQueue()
{
    CAudioParamChangeQueue* queue = spare.exchange(nullptr);
    return queue != nullptr ? queue : new CAudioParamChangeQueue();
}

} // namespace brv
