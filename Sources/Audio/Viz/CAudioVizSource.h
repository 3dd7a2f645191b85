#pragma once

#include <atomic>
#include <cstdint>

#include "Audio/Values/CAudioParamReservedChanges.h"
#include "Audio/Viz/CAudioVizData.h"
#include "Audio/Viz/CAudioVizPacketRoom.h"
#include "Core/Base/CAllocator.h"
#include "Core/Base/CString.h"

namespace brv {

class CAudioParam;
class CAudioVizCollector;

/// One named visualisation source of a collector (CAudioVizCollector), and the handle by
/// which its producer and the editor's listeners reach it: its packet queue, the room of
/// packets its producer takes from, its listener counts and its "-enable" parameter.
///
/// The queue is a ring of kQueueCapacity packets with one producer (the instance's audio
/// thread, through CAudioVizCollector::pushData) and any number of takers (answers on the
/// editor thread, reset): each packet is handed out once, oldest first; when the ring is full
/// a push gives the oldest packet back to make room. Neither side ever waits: the producer
/// advances the tail, takers (and the producer when it drops the oldest) advance the head by
/// compare-and-swap, and the counters never wrap.
///
/// Made by the collector's acquireSource, owned by the collector, never removed before the
/// collector is destroyed, so a handle stays valid as long as the collector.
class CAudioVizSource : public CPooled
{
public:
    /// Packets a source queues at most.
    static constexpr int32_t kQueueCapacity = 1024;
    /// Meter packets in the room: a full queue, another full queue's worth that an answer
    /// may be writing meanwhile, and a few in the producer's hands.
    static constexpr int32_t kRoomPackets = 2 * kQueueCapacity + 32;
    /// Export positions, one per channel group.
    static constexpr int32_t kPositions = 8;

    /// A source of collector named name, with an empty queue and a full room. isReady() is
    /// false when memory for the ring or the room was refused.
    CAudioVizSource(CAudioVizCollector* collector, const CString& name);
    /// Gives back every packet still queued.
    ~CAudioVizSource();

    bool isReady() const { return slots != nullptr && room.isReady(); }

    // --- producer: the instance's audio thread

    /// A meter packet from the source's room (every field zero, slot -1), for the producer to
    /// fill and pass to CAudioVizCollector::pushData; the producer's thread only. When the room is empty the oldest queued
    /// packet is dropped to make one; null only when nothing can be had (then the reading is
    /// lost). Never allocates or waits.
    CAudioVizDataMeter* newMeterPacket();
    /// Queues packet (ownership passes), dropping the oldest when kQueueCapacity are queued.
    void push(CAudioVizData* packet)
    {
        // Inline for the usual case, a queue with room: two stores.
        const uint64_t t = tail.load(std::memory_order_relaxed);
        if (packet != nullptr && slots != nullptr && t - head.load(std::memory_order_acquire) < kQueueCapacity) {
            slots[t % kQueueCapacity].store(packet, std::memory_order_release);
            tail.store(t + 1, std::memory_order_release);
            return;
        }
        pushDropping(packet);
    }

    // --- takers: any thread

    /// Moves every queued packet, oldest first, into out (room for kQueueCapacity) and returns
    /// how many; they are the caller's to release. Packets pushed meanwhile stay queued.
    int32_t takeQueued(CAudioVizData** out);
    /// Gives back every queued packet.
    void dropQueued();
    /// Packets queued at the moment of the call.
    int32_t queuedCount() const;

    // --- fields

    CAudioVizCollector* const collector;   // the owner
    const CString name;                    // the collector's map key
    /// Listener-count changes from the editor (listen +1, unlisten -1) not yet applied by the
    /// collector's block step; several collapse into their sum.
    std::atomic<int32_t> pendingDelta{0};
    /// Direct and slot listeners; never below 0. Audio thread (and init) only.
    int32_t listenerCount = 0;
    /// Listeners through any export slot, and per export position. Audio thread only.
    int32_t slotListenerTotal = 0;
    int32_t slotListeners[kPositions] = {};
    /// The parameter named name + "-enable", found when the source is made; null when the
    /// collector had no parameter collector then. Not owned.
    CAudioParam* enableParam = nullptr;
    /// The change records of the block step's enable writes, made with the source and
    /// again by the collector's reserveEnableWrites; used on the audio thread only.
    CAudioParamReservedChanges enableRecords;
    /// The next source of the collector's list (newest first); set before the source is
    /// published and never changed.
    CAudioVizSource* next = nullptr;

private:
    /// push for a full queue (and a null packet or a source without a ring).
    void pushDropping(CAudioVizData* packet);
    /// Takes the oldest queued packet when one is there; null otherwise.
    CAudioVizData* takeOldest();
    /// Puts a packet that the producer took out of the queue back into the room's producer
    /// list, or releases it when it is not of the room.
    void reuseOrRelease(CAudioVizData* packet);

    CAudioVizPacketRoom room;
    std::atomic<CAudioVizData*>* slots = nullptr;   // kQueueCapacity, owned
    std::atomic<uint64_t> head{0};   // packets ever taken or dropped
    std::atomic<uint64_t> tail{0};   // packets ever pushed; written by the producer only

    CAudioVizSource(const CAudioVizSource&) = delete;
    CAudioVizSource& operator=(const CAudioVizSource&) = delete;
};

} // namespace brv
