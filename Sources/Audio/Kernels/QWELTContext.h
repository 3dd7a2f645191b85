#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "Audio/Kernels/QWELTCallTape.h"
#include "Audio/Kernels/QWELTKernelCall.h"
#include "Core/Base/COrderedMap.h"

namespace brv {

class CQWELTContextWorkspace;

/// One buffer slot of the pool. A free slot keeps its memory for the next holder; the memory
/// only grows.
struct QWELTBufferSlot
{
    void* data = nullptr;           // C-heap block of capacity bytes; null until first sized
    int32_t capacity = 0;           // bytes
    int32_t refCount = 0;           // in use: holders (>= 1); free: index of the next free slot, -1 ends
    uint32_t flags = 0;             // kQWELTNotifyBit
    uint8_t* watcherA = nullptr;    // set to 1 when the notify bit fires (borrowed)
    uint8_t* watcherB = nullptr;
};

/// Armed by a holder that wants to learn when the next kernel call naming the slot has
/// completed (the level meter on its state buffer): that call sets both watcher bytes to 1 and
/// clears the bit, which must then be armed again.
inline constexpr uint32_t kQWELTNotifyBit = 0x40000000;

/// The kernel run-time of one plug-in instance: a pool of 4000 reusable buffer slots of 64-bit
/// frames addressed by QWELTBufferHandle, a free list of kernel-call records, and a map of
/// workspaces its users share.
///
/// Owned by the instance's "qwelt-context" object (CQWELTContextObject); every process of the
/// instance's graph borrows it. No lock: one thread at a time uses it, the host's audio thread
/// while a block runs and the thread that starts, stops, resets or rebuilds the graph
/// otherwise (keeping those apart is the host wrapper's business).
///
/// A call runs at once on the calling thread (there is no deferred mode). The protocol:
/// acquireBuffer or hold handles; takeCall and set desc, frames and (for kernels that read it)
/// scalar; runCall with the argument handles; release the handles no longer needed. run() does
/// the middle steps in one. Once slots and records have reached their working sizes nothing
/// here allocates, locks or logs: acquireBuffer allocates only to grow a slot, takeCall only
/// to add a record.
///
/// Failures never yield a bad buffer: a full pool or a failed allocation makes acquireBuffer
/// return kQWELTNoBuffer and counts it in failedAcquires, for the host wrapper to report off
/// the audio thread; a call with such an argument runs no kernel (refusedCalls counts it).
class QWELTContext
{
public:
    static constexpr int32_t kSlotCount = 4000;
    /// Workspace keys: the filter generators' workspace and the real-DFT workspace.
    static constexpr int32_t kFilterWorkspaceKey = 0xFFFF;
    static constexpr int32_t kRealDftWorkspaceKey = 0xDFDF;
    /// The first noise seed an instance draws (nextNoiseSeed).
    static constexpr uint32_t kFirstNoiseSeed = 1;
    /// The least memory a slot grows to, in bytes.
    static constexpr int32_t kSmallestGrowth = 16;
    /// The largest growthFloor: 2048 frames. Larger buffers (long delay blocks) grow alone.
    static constexpr int32_t kLargestGrowthFloor = 2048 * 8;

    /// The capacity a slot that must hold bytes grows to: the next power of two (at least
    /// kSmallestGrowth), or bytes itself beyond 2^30.
    static int32_t grownCapacity(int32_t bytes);

    /// Every slot free and unsized, the free list running 0, 1, 2 ... 3999; no records, no
    /// workspaces.
    QWELTContext();
    /// Deletes the workspaces, frees every slot's memory and every record.
    ~QWELTContext();

    // noexcept: a context that cannot be allocated comes out null, never as undefined code.
    static void* operator new(size_t n) noexcept { return allocateBlock(n); }
    static void operator delete(void* block) { freeBlock(block); }

    // --- buffers

    /// A buffer of at least bytes bytes (frames × 8 for signals, a kernel's state size for
    /// states), held once, with its memory as it is: the most recently freed slot when it is
    /// large enough, else the first free slot down the list that is. When none is, the most
    /// recently freed slot grows (contents then not kept, new memory not cleared) to bytes
    /// rounded up to a power of two (grownCapacity) or to growthFloor when that is larger; a
    /// slot never sized before brings as many unused slots again as are sized to that size
    /// along (sizedSlots doubles). Offset 0. kQWELTNoBuffer, counted in failedAcquires, when every slot
    /// is in use or the memory cannot be had (the slot then stays free and unsized);
    /// kQWELTNoBuffer with a soft assert for a negative size.
    QWELTBufferHandle acquireBuffer(int32_t bytes)
    {
        // Inline: a step takes and gives back buffers by the dozen, and the usual one is a
        // free slot already large enough.
        const int32_t index = freeSlot;
        if (index >= 0 && bytes >= 0 && slots[index].capacity >= bytes) {
            freeSlot = slots[index].refCount;
            slots[index].refCount = 1;
            return index;
        }
        return acquireGrowing(bytes);
    }
    /// Gives the first count slots of the free list at least bytes each (growing those that
    /// hold less, sizing those never sized, contents not kept), so that as many buffers of
    /// that size can be held at once later without calling the heap; the growth floor rises
    /// to bytes (up to kLargestGrowthFloor). Not on the audio thread: while the graph is
    /// built or the host resumes. False when memory could not be had (the slots reached
    /// before keep theirs).
    bool reserveRoom(int32_t count, int32_t bytes);
    /// One holder more for the handle's slot. kQWELTNoBuffer does nothing.
    void addRef(QWELTBufferHandle handle)
    {
        if (handle == kQWELTNoBuffer)
            return;
        BRV_RT_SOFT_ASSERT_RETURN(handle >= 0 && handleSlot(handle) < kSlotCount);
        ++slots[handleSlot(handle)].refCount;
    }
    /// One holder less; the last one puts the slot back at the head of the free list, its
    /// memory kept. kQWELTNoBuffer does nothing.
    void releaseBuffer(QWELTBufferHandle handle)
    {
        if (handle == kQWELTNoBuffer)
            return;
        BRV_RT_SOFT_ASSERT_RETURN(handle >= 0 && handleSlot(handle) < kSlotCount);
        releaseSlot(handleSlot(handle));
    }
    /// The first frame the handle addresses: slot memory + offset. Null for kQWELTNoBuffer.
    double* resolve(QWELTBufferHandle handle) const;
    /// Arms the notify bit of the handle's slot with the two bytes (borrowed; each may be null)
    /// that the next call naming the slot sets to 1. kQWELTNoBuffer does nothing.
    void armNotify(QWELTBufferHandle handle, uint8_t* watcherA, uint8_t* watcherB);

    // --- calls

    /// A call record from the free list, or a new one (the only allocation of a call);
    /// null when that allocation fails.
    QWELTKernelCall* takeCall()
    {
        if (QWELTKernelCall* call = freeCalls) {
            freeCalls = call->next;
            call->next = nullptr;
            return call;
        }
        return newCall();
    }
    /// Puts a record taken and not run back on the free list (runCall does so itself).
    void giveBackCall(QWELTKernelCall* call)
    {
        call->next = freeCalls;
        freeCalls = call;
    }
    /// Runs call (taken from this context, desc and frames set) on the handles of its buffer
    /// arguments, handles[k] for buffer k of desc, then gives the record back. After the
    /// kernel, the arguments are gone through last to first, and a slot whose notify bit is
    /// armed fires it; every reference count ends as it was. (A call that ran later would
    /// hold each argument until it completed; one that runs at once, on the thread that
    /// holds the buffers, needs no hold of its own, and the hold and its release would cancel
    /// out, so neither is made.) An argument that names no buffer (negative, or a slot beyond
    /// the pool) runs no kernel: the record goes back, refusedCalls counts it and the result
    /// is false.
    bool runCall(QWELTKernelCall* call, const QWELTBufferHandle* handles);
    /// takeCall, set desc, frames and scalar, runCall on h0.. (those beyond desc's buffer
    /// count are not read). False when the call did not run (no record, or a refused argument).
    bool run(const QWELTKernelDesc& desc, int32_t frames, double scalar, QWELTBufferHandle h0,
             QWELTBufferHandle h1 = kQWELTNoBuffer, QWELTBufferHandle h2 = kQWELTNoBuffer,
             QWELTBufferHandle h3 = kQWELTNoBuffer, QWELTBufferHandle h4 = kQWELTNoBuffer);
    /// Runs a lanes kernel (a kernel that serves several channels in one call, each a lane
    /// with buffers of its own) once over lanes lanes (>= 1): lane l's buffer arguments are
    /// handles[l × desc.bufferCount + k]. Each lane gets a record of its own (desc, frames,
    /// scalar, its resolved pointers), linked to the next lane's through next; the kernel gets
    /// the first. Arguments are resolved and notify bits fired as runCall does, lane by
    /// lane. An argument of any lane that names no buffer, or a record that cannot be had,
    /// runs no lane: refusedCalls counts it and the result is false.
    /// laneDescs (null: none) gives each lane's record a descriptor of its own, laneDescs[l], in
    /// place of desc: for a lanes kernel that serves the lanes of related forms in one call
    /// (the biquad numerators'). Each must take desc's buffer count, or no lane runs.
    bool runLanes(const QWELTKernelDesc& desc, int32_t frames, double scalar, const QWELTBufferHandle* handles,
                  int32_t lanes, const QWELTKernelDesc* const* laneDescs = nullptr);
    /// Completes the calls handed on: nothing to do, as every call runs at once.
    void flush() {}

    // --- workspaces

    /// The workspace kept under key, or null.
    CQWELTContextWorkspace* findWorkspace(int32_t key) const;
    /// Keeps workspace (owned from now on) under key and returns it. When key already holds
    /// one, that one stays and is returned, and workspace is deleted. Null, with workspace
    /// deleted, when the map cannot grow.
    CQWELTContextWorkspace* insertWorkspace(int32_t key, CQWELTContextWorkspace* workspace);

    // --- noise seeds

    /// The seed of the instance's next noise generator (the denormal guards', a muted gain's):
    /// kFirstNoiseSeed for the first, then one more for each (modulo 2^32). A fixed start per
    /// instance, not per process: a fresh instance given the same input, the same settings
    /// and the same blocks draws the same seeds in the same order and writes the same bits.
    int32_t nextNoiseSeed()
    {
        const uint32_t seed = noiseSeed++;
        return static_cast<int32_t>(seed);
    }

    /// The memory functions of the slots, malloc and free; tests count or fail them.
    void* (*slotAllocate)(size_t bytes);
    void (*slotFree)(void* block);

    // --- recording a block

    /// While a block is recorded for replay (CAudioBlockReplay), the tape every call that
    /// runs goes to; null otherwise (borrowed).
    QWELTCallTape* tape = nullptr;
    /// Counts the changes of the graph's structure and state that a recorded block cannot
    /// stand for (wiring, resets, processes made or destroyed): a replay armed under one
    /// count stands only as long as the count stays.
    uint64_t generation = 0;
    void bumpGeneration() { ++generation; }
    /// The sized slots at the head of the free list, in order, into order (kSlotCount
    /// entries); tail gets the slot that follows them (the first never sized, or -1). The
    /// count comes back.
    int32_t freeListOrder(int32_t* order, int32_t& tail) const;
    /// Puts the free list back into an order freeListOrder gave, where the same slots are
    /// free now (in any order) before the same tail: a block that took and gave back
    /// buffers in an order that does not undo itself leaves the next block the very buffers
    /// it had. False, nothing changed, where the free slots differ. marks: kSlotCount bytes,
    /// all 0, left so.
    bool restoreFreeListOrder(const int32_t* order, int32_t count, int32_t tail, uint8_t* marks);

    QWELTBufferSlot slots[kSlotCount];
    int32_t freeSlot = 0;                       // first free slot, -1 when none
    QWELTKernelCall* freeCalls = nullptr;       // record free list (owned)
    int32_t callRecords = 0;                    // records made so far; they live as long as the context
    /// Written on the thread using the context, read by any (the host wrapper's report).
    std::atomic<int32_t> failedAcquires{0};
    std::atomic<int32_t> refusedCalls{0};
    uint32_t noiseSeed = kFirstNoiseSeed;       // the next nextNoiseSeed
    int32_t sizedSlots = 0;                     // slots that hold memory
    int32_t growthFloor = 0;                    // the largest growth so far, up to kLargestGrowthFloor

private:
    /// acquireBuffer when the free slot must grow, none is free or bytes is negative.
    QWELTBufferHandle acquireGrowing(int32_t bytes);
    /// Gives slot a fresh block of capacity bytes (its old one freed first); false, the slot
    /// left unsized, when there is none.
    bool sizeSlot(QWELTBufferSlot& slot, int32_t capacity);
    /// takeCall when the free list is empty.
    QWELTKernelCall* newCall();
    void releaseSlot(int32_t index)
    {
        QWELTBufferSlot& slot = slots[index];
        if (slot.refCount == 1) {
            slot.refCount = freeSlot;
            freeSlot = index;
        } else {
            --slot.refCount;
        }
    }
    /// Puts each argument's slot and pointer into call, holding none (see runCall), and ORs
    /// the slots' flags into flags. False when an argument names no buffer: what was written
    /// into call then is not to be read. One pass, as a call costs more than a short kernel.
    bool resolveArguments(QWELTKernelCall* call, const QWELTBufferHandle* handles, uint32_t& flags);
    /// Fires the armed notify bits among the call's arguments, last to first.
    void fireNotices(QWELTKernelCall* call);
    /// Puts a call that ran on the tape (out of line: only a recorded block comes here).
    __attribute__((noinline)) void recordOnTape(QWELTKernelFn kernel, const QWELTKernelCall* first, int32_t lanes,
                                                uint32_t flags);

    COrderedMap<int32_t, CQWELTContextWorkspace*> workspaces;   // values owned

    QWELTContext(const QWELTContext&) = delete;
    QWELTContext& operator=(const QWELTContext&) = delete;
};

} // namespace brv
