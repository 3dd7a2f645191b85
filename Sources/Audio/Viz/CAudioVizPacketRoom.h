#pragma once

#include <atomic>
#include <cstdint>

#include "Core/Base/CAllocator.h"
#include "Platform/CLockFreeStack.h"

namespace brv {

class CAudioVizData;
class CAudioVizDataMeter;

/// A fixed room of meter packets, made in one block when a visualisation source is acquired,
/// from which the source's producer takes packets on the audio thread and to which their last
/// owner gives them back: the audio thread never allocates or frees a meter packet.
///
/// Owned by its source (CAudioVizSource); lives as long as the collector. Every packet of the
/// room must be back when the room is destroyed (the source drains its queue first).
/// take and giveBack are a pop and a push on a lock-free list: any thread, never waiting.
class CAudioVizPacketRoom : public CPooled
{
public:
    /// Makes capacity (>= 1) packets, all free. isReady() is false when the block was refused.
    explicit CAudioVizPacketRoom(int32_t capacity);
    ~CAudioVizPacketRoom();

    bool isReady() const { return packets != nullptr; }
    int32_t capacity() const { return packetCount; }
    /// Packets waiting in the room now.
    int32_t freeCount() const { return freePackets.load(std::memory_order_relaxed); }

    /// A free packet with every field zero and slot -1, owned by the caller until it passes
    /// it on; null when every packet is in use.
    CAudioVizDataMeter* take();
    /// Takes back packet, which belongs to this room.
    void giveBack(CAudioVizData* packet);

private:
    CLockFreeStack freeList;
    CAudioVizDataMeter* packets = nullptr;   // packetCount packets in one block
    int32_t packetCount = 0;
    std::atomic<int32_t> freePackets{0};

    CAudioVizPacketRoom(const CAudioVizPacketRoom&) = delete;
    CAudioVizPacketRoom& operator=(const CAudioVizPacketRoom&) = delete;
};

} // namespace brv
