#pragma once

#include <atomic>
#include <cstdint>

#include "Audio/Viz/CAudioVizDataMeter.h"
#include "Core/Base/CAllocator.h"

namespace brv {

/// A fixed room of meter packets, made in one block when a visualisation source is acquired,
/// from which the source's producer takes packets on the audio thread and to which their last
/// owner gives them back: the audio thread never allocates or frees a meter packet.
///
/// Two lists of free packets: the producer's own, which only the producer touches (take and
/// keep cost a pointer move), and the returned list, onto which any other thread pushes with
/// one compare-and-swap. When its own list is empty the producer takes the whole returned
/// list with one exchange; since nothing ever pops single packets from the returned list,
/// no pop can see a packet that was taken and pushed again in between.
///
/// Owned by its source (CAudioVizSource); lives as long as the collector. Every packet of the
/// room must be back when the room is destroyed (the source drains its queue first).
class CAudioVizPacketRoom : public CPooled
{
public:
    /// Makes capacity (>= 1) packets, all free. isReady() is false when the block was refused.
    explicit CAudioVizPacketRoom(int32_t capacity);
    ~CAudioVizPacketRoom();

    bool isReady() const { return packets != nullptr; }
    int32_t capacity() const { return packetCount; }

    /// A free packet with every field zero and slot -1, owned by the caller until it passes
    /// it on; null when every packet is in use. The producer only (one thread at a time).
    CAudioVizDataMeter* take()
    {
        if (own == nullptr)
            own = returned.exchange(nullptr, std::memory_order_acquire);
        if (own == nullptr)
            return nullptr;
        auto* packet = static_cast<CAudioVizDataMeter*>(own);
        own = packet->roomNext;
        packet->roomNext = nullptr;
        packet->channel = 0;
        packet->group = 0;
        packet->band = 0;
        packet->time = 0.0;
        packet->slot = -1;
        packet->value1 = 0.0;
        packet->value2 = 0.0;
        return packet;
    }
    /// Takes back packet, which belongs to this room, into the producer's own list. The
    /// producer only.
    void keep(CAudioVizData* packet)
    {
        packet->roomNext = own;
        own = packet;
    }
    /// Takes back packet, which belongs to this room. Any thread; never waits.
    void giveBack(CAudioVizData* packet);

private:
    CAudioVizDataMeter* packets = nullptr;   // packetCount packets in one block
    int32_t packetCount = 0;
    CAudioVizData* own = nullptr;            // the producer's free list, through roomNext
    std::atomic<CAudioVizData*> returned{nullptr};   // given back by other threads

    CAudioVizPacketRoom(const CAudioVizPacketRoom&) = delete;
    CAudioVizPacketRoom& operator=(const CAudioVizPacketRoom&) = delete;
};

} // namespace brv
