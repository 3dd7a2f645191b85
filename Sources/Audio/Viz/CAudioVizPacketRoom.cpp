#include "Audio/Viz/CAudioVizPacketRoom.h"

#include <new>

#include "Audio/Viz/CAudioVizDataMeter.h"

namespace brv {

CAudioVizPacketRoom::CAudioVizPacketRoom(int32_t capacity)
{
    if (capacity < 1)
        return;
    void* block = allocateBlock(sizeof(CAudioVizDataMeter) * static_cast<size_t>(capacity));
    if (block == nullptr)
        return;
    packets = static_cast<CAudioVizDataMeter*>(block);
    packetCount = capacity;
    // Pushed last to first, so that the first packets are taken first.
    for (int32_t i = capacity - 1; i >= 0; --i) {
        CAudioVizDataMeter* packet = ::new (static_cast<void*>(&packets[i])) CAudioVizDataMeter();
        packet->room = this;
        freeList.push(&packet->roomLink);
    }
    freePackets.store(capacity, std::memory_order_relaxed);
}

CAudioVizPacketRoom::~CAudioVizPacketRoom()
{
    if (packets == nullptr)
        return;
    for (int32_t i = 0; i < packetCount; ++i)
        packets[i].~CAudioVizDataMeter();
    freeBlock(packets);
}

CAudioVizDataMeter* CAudioVizPacketRoom::take()
{
    CStackEntry* entry = freeList.pop();
    if (entry == nullptr)
        return nullptr;
    freePackets.fetch_sub(1, std::memory_order_relaxed);
    // Every packet of the room has its link at the same offset, so the entry's distance from
    // the first packet's link counts whole packets.
    const auto first = reinterpret_cast<uintptr_t>(&packets[0].roomLink);
    const size_t index = (reinterpret_cast<uintptr_t>(entry) - first) / sizeof(CAudioVizDataMeter);
    CAudioVizDataMeter* packet = &packets[index];
    packet->channel = 0;
    packet->group = 0;
    packet->band = 0;
    packet->time = 0.0;
    packet->slot = -1;
    packet->value1 = 0.0;
    packet->value2 = 0.0;
    return packet;
}

void CAudioVizPacketRoom::giveBack(CAudioVizData* packet)
{
    freeList.push(&packet->roomLink);
    freePackets.fetch_add(1, std::memory_order_relaxed);
}

} // namespace brv
