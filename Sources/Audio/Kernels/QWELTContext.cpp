#include "Audio/Kernels/QWELTContext.h"

#include <algorithm>
#include <cstdlib>

#include "Audio/Kernels/CQWELTContextWorkspace.h"

namespace brv {

namespace {

/// A lanes call that runs no lane: its records, chained from first, go back, and the
/// refusal is counted.
void refuseLanes(QWELTContext& context, QWELTKernelCall* first)
{
    if (context.tape != nullptr)
        context.tape->spoil();
    while (first != nullptr) {
        QWELTKernelCall* next = first->next;
        context.giveBackCall(first);
        first = next;
    }
    context.refusedCalls.fetch_add(1, std::memory_order_relaxed);
}

} // namespace

QWELTContext::QWELTContext() : slotAllocate(&std::malloc), slotFree(&std::free)
{
    for (int32_t i = 0; i < kSlotCount; ++i)
        slots[i].refCount = i + 1;
    slots[kSlotCount - 1].refCount = -1;
    freeSlot = 0;
}

QWELTContext::~QWELTContext()
{
    flush();
    for (auto* node : workspaces)
        delete node->value;
    workspaces.clear();
    for (QWELTBufferSlot& slot : slots) {
        slotFree(slot.data);
        slot.data = nullptr;
    }
    while (QWELTKernelCall* call = freeCalls) {
        freeCalls = call->next;
        delete call;
    }
}

// --- buffers

int32_t QWELTContext::grownCapacity(int32_t bytes)
{
    // The next power of two, so that a slot asked for ever larger steps grows a few times
    // at most instead of once for every size in between; beyond 2^30, the size itself.
    if (bytes > (1 << 30))
        return bytes;
    int32_t capacity = kSmallestGrowth;
    while (capacity < bytes)
        capacity *= 2;
    return capacity;
}

bool QWELTContext::sizeSlot(QWELTBufferSlot& slot, int32_t capacity)
{
    // The old contents are not kept, so give the old block back before asking for the
    // larger one: the heap's peak stays one block lower.
    slotFree(slot.data);
    slot.data = slotAllocate(static_cast<size_t>(capacity));
    slot.capacity = slot.data != nullptr ? capacity : 0;
    return slot.data != nullptr;
}

bool QWELTContext::reserveRoom(int32_t count, int32_t bytes)
{
    BRV_SOFT_ASSERT_RETURN(bytes >= 0, false);
    growthFloor = std::max(growthFloor, std::min(grownCapacity(bytes), kLargestGrowthFloor));
    const int32_t capacity = std::max(grownCapacity(bytes), growthFloor);
    // The free list holds the sized slots first, then those never sized: sizing the next
    // ones keeps that order.
    for (int32_t at = freeSlot; count > 0 && at >= 0; at = slots[at].refCount, --count) {
        QWELTBufferSlot& slot = slots[at];
        if (slot.capacity >= bytes)
            continue;
        const bool fresh = slot.data == nullptr;
        if (!sizeSlot(slot, capacity)) {
            if (!fresh)
                --sizedSlots;
            return false;
        }
        if (fresh)
            ++sizedSlots;
    }
    return true;
}

QWELTBufferHandle QWELTContext::acquireGrowing(int32_t bytes)
{
    BRV_RT_SOFT_ASSERT_RETURN(bytes >= 0, kQWELTNoBuffer);
    int32_t index = freeSlot;
    if (index < 0) {
        failedAcquires.fetch_add(1, std::memory_order_relaxed);
        return kQWELTNoBuffer;
    }
    // The most recently freed slot is too small: a free slot further down the list that is
    // large enough serves instead, so that a step asking for a longer buffer than the last
    // one takes memory the pool already has. The walk ends at the first slot never sized:
    // the slots never used lie behind the ones that were.
    for (int32_t before = index, at = slots[index].refCount; at >= 0 && slots[at].data != nullptr;
         before = at, at = slots[at].refCount) {
        if (slots[at].capacity >= bytes) {
            slots[before].refCount = slots[at].refCount;
            slots[at].refCount = 1;
            return at;
        }
    }
    // A slot grows to the largest size grown so far (up to kLargestGrowthFloor), so that one
    // grown late serves any step a block asks for.
    const int32_t capacity = std::max(grownCapacity(bytes), growthFloor);
    const bool fresh = slots[index].data == nullptr;
    if (!sizeSlot(slots[index], capacity)) {
        // The slot stays free, unsized, at the head of the list.
        failedAcquires.fetch_add(1, std::memory_order_relaxed);
        return kQWELTNoBuffer;
    }
    if (capacity <= kLargestGrowthFloor)
        growthFloor = std::max(growthFloor, capacity);
    if (fresh) {
        // The graph holds more buffers at once than ever before (crossfades overlapping in a
        // new way): size as many unused slots again as are sized, behind this one, so that
        // the next peaks find memory ready instead of calling the heap each time. The count
        // of sized slots doubles, so the calls come early and soon stop.
        // A buffer beyond kLargestGrowthFloor (a long delay block) is one of a kind: the
        // slots sized along take the floor.
        const int32_t along = capacity <= kLargestGrowthFloor ? capacity : growthFloor;
        int32_t more = along > 0 ? sizedSlots : 0;
        ++sizedSlots;
        for (int32_t at = slots[index].refCount; more > 0 && at >= 0 && slots[at].data == nullptr;
             at = slots[at].refCount, --more) {
            if (!sizeSlot(slots[at], along))
                break;
            ++sizedSlots;
        }
    }
    freeSlot = slots[index].refCount;
    slots[index].refCount = 1;
    return index;
}

double* QWELTContext::resolve(QWELTBufferHandle handle) const
{
    if (handle == kQWELTNoBuffer)
        return nullptr;
    BRV_RT_SOFT_ASSERT_RETURN(handle >= 0 && handleSlot(handle) < kSlotCount, nullptr);
    const QWELTBufferSlot& slot = slots[handleSlot(handle)];
    if (slot.data == nullptr)
        return nullptr;
    return reinterpret_cast<double*>(static_cast<uint8_t*>(slot.data) + handleOffset(handle));
}

void QWELTContext::armNotify(QWELTBufferHandle handle, uint8_t* watcherA, uint8_t* watcherB)
{
    if (handle == kQWELTNoBuffer)
        return;
    BRV_RT_SOFT_ASSERT_RETURN(handle >= 0 && handleSlot(handle) < kSlotCount);
    QWELTBufferSlot& slot = slots[handleSlot(handle)];
    slot.watcherA = watcherA;
    slot.watcherB = watcherB;
    slot.flags |= kQWELTNotifyBit;
}

int32_t QWELTContext::freeListOrder(int32_t* order, int32_t& tail) const
{
    int32_t count = 0;
    int32_t at = freeSlot;
    for (; at >= 0 && slots[at].data != nullptr && count < kSlotCount; at = slots[at].refCount)
        order[count++] = at;
    tail = at;
    return count;
}

bool QWELTContext::restoreFreeListOrder(const int32_t* order, int32_t count, int32_t tail, uint8_t* marks)
{
    for (int32_t i = 0; i < count; ++i)
        marks[order[i]] = 1;
    int32_t seen = 0;
    int32_t at = freeSlot;
    bool same = true;
    for (; at >= 0 && slots[at].data != nullptr && seen < kSlotCount; at = slots[at].refCount, ++seen)
        same = same && marks[at] == 1;
    same = same && seen == count && at == tail;
    for (int32_t i = 0; i < count; ++i)
        marks[order[i]] = 0;
    if (!same)
        return false;
    for (int32_t i = 0; i + 1 < count; ++i)
        slots[order[i]].refCount = order[i + 1];
    if (count > 0) {
        slots[order[count - 1]].refCount = tail;
        freeSlot = order[0];
    }
    return true;
}

// --- calls

QWELTKernelCall* QWELTContext::newCall()
{
    QWELTKernelCall* call = new QWELTKernelCall();
    if (call != nullptr)
        ++callRecords;
    return call;
}

// Inlined into every runner: its flags then stay in a register, and a call of it cost as much
// as a short kernel's loop.
inline __attribute__((always_inline)) bool QWELTContext::resolveArguments(QWELTKernelCall* call, const QWELTBufferHandle* handles, uint32_t& flags)
{
    const int32_t count = static_cast<int32_t>(call->desc->bufferCount);
    // The flags gather in a register: ORed into flags itself, each argument's load, OR and
    // store waited for the one before.
    uint32_t seen = 0;
    for (int32_t k = 0; k < count; ++k) {
        const QWELTBufferHandle handle = handles[k];
        if (handle < 0 || handleSlot(handle) >= kSlotCount)
            return false;
        const int32_t index = handleSlot(handle);
        const QWELTBufferSlot& slot = slots[index];
        seen |= slot.flags;
        call->slot[k] = index;
        call->pointers[k] = reinterpret_cast<double*>(static_cast<uint8_t*>(slot.data) + handleOffset(handle));
    }
    flags |= seen;
    return true;
}

void QWELTContext::fireNotices(QWELTKernelCall* call)
{
    for (int32_t k = static_cast<int32_t>(call->desc->bufferCount) - 1; k >= 0; --k) {
        QWELTBufferSlot& slot = slots[call->slot[k]];
        if (slot.flags & kQWELTNotifyBit) {
            if (slot.watcherA != nullptr)
                *slot.watcherA = 1;
            if (slot.watcherB != nullptr)
                *slot.watcherB = 1;
            slot.flags &= ~kQWELTNotifyBit;
        }
    }
}

bool QWELTContext::runCall(QWELTKernelCall* call, const QWELTBufferHandle* handles)
{
    uint32_t flags = 0;
    if (!resolveArguments(call, handles, flags)) {
        refusedCalls.fetch_add(1, std::memory_order_relaxed);
        giveBackCall(call);
        if (tape != nullptr)
            tape->spoil();
        return false;
    }
    call->desc->kernel(call);
    if (flags & kQWELTNotifyBit)
        fireNotices(call);
    if (tape != nullptr)
        recordOnTape(call->desc->kernel, call, 1, flags);
    giveBackCall(call);
    return true;
}

bool QWELTContext::runLanes(const QWELTKernelDesc& desc, int32_t frames, double scalar,
                            const QWELTBufferHandle* handles, int32_t lanes, const QWELTKernelDesc* const* laneDescs)
{
    const int32_t perLane = static_cast<int32_t>(desc.bufferCount);
    bool fits = lanes >= 1;
    for (int32_t l = 0; fits && laneDescs != nullptr && l < lanes; ++l)
        fits = laneDescs[l] != nullptr && laneDescs[l]->bufferCount == desc.bufferCount;
    if (!fits) {
        refusedCalls.fetch_add(1, std::memory_order_relaxed);
        if (tape != nullptr)
            tape->spoil();
        return false;
    }
    // One pass takes each lane's record and resolves its arguments: resolving holds nothing,
    // so a missing record or a refused argument only gives back the records taken so far.
    QWELTKernelCall* first = nullptr;
    QWELTKernelCall* last = nullptr;
    uint32_t flags = 0;
    for (int32_t l = 0; l < lanes; ++l) {
        QWELTKernelCall* call = takeCall();
        if (call == nullptr) {
            refuseLanes(*this, first);
            return false;
        }
        call->desc = laneDescs != nullptr ? laneDescs[l] : &desc;
        call->frames = frames;
        call->scalar = scalar;
        (last != nullptr ? last->next : first) = call;
        last = call;
        if (!resolveArguments(call, handles + perLane * l, flags)) {
            refuseLanes(*this, first);
            return false;
        }
    }
    desc.kernel(first);
    if (flags & kQWELTNotifyBit)
        for (QWELTKernelCall* call = first; call != nullptr; call = call->next)
            fireNotices(call);
    if (tape != nullptr)
        recordOnTape(desc.kernel, first, lanes, flags);
    // The chain goes back whole, in lane order: the next lanes call takes the same records
    // in the same order.
    last->next = freeCalls;
    freeCalls = first;
    return true;
}

// Flattened: the record's protocol, its arguments' resolution and their notices run in one
// function, with the handles in registers and no call between them.
__attribute__((flatten)) bool QWELTContext::run(const QWELTKernelDesc& desc, int32_t frames, double scalar, QWELTBufferHandle h0,
                       QWELTBufferHandle h1, QWELTBufferHandle h2, QWELTBufferHandle h3, QWELTBufferHandle h4)
{
    QWELTKernelCall* call = takeCall();
    if (call == nullptr) {
        refusedCalls.fetch_add(1, std::memory_order_relaxed);
        if (tape != nullptr)
            tape->spoil();
        return false;
    }
    call->desc = &desc;
    call->frames = frames;
    call->scalar = scalar;
    const QWELTBufferHandle handles[kQWELTMaxBuffers] = {h0, h1, h2, h3, h4};
    return runCall(call, handles);
}

void QWELTContext::recordOnTape(QWELTKernelFn kernel, const QWELTKernelCall* first, int32_t lanes, uint32_t flags)
{
    // A notice tells its watcher that this block's call ran: a replay would not tell it
    // again, so a block that fires one is not replayed.
    if (flags & kQWELTNotifyBit)
        tape->spoil();
    tape->recordCall(kernel, first, lanes);
}

// --- workspaces

CQWELTContextWorkspace* QWELTContext::findWorkspace(int32_t key) const
{
    auto* node = workspaces.find(key);
    return node != workspaces.end() ? node->value : nullptr;
}

CQWELTContextWorkspace* QWELTContext::insertWorkspace(int32_t key, CQWELTContextWorkspace* workspace)
{
    auto* node = workspaces.findOrInsert(key, nullptr);
    if (node == nullptr) {
        // No map node to be had: the workspace cannot be kept, so it goes.
        delete workspace;
        return nullptr;
    }
    if (node->value == nullptr)
        node->value = workspace;
    else if (node->value != workspace)
        delete workspace;
    return node->value;
}

} // namespace brv
