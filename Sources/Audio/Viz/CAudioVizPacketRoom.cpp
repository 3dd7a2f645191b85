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
    // Linked last to first, so that the first packets are taken first.
    for (int32_t i = capacity - 1; i >= 0; --i) {
        CAudioVizDataMeter* packet = ::new (static_cast<void*>(&packets[i])) CAudioVizDataMeter();
        packet->room = this;
        packet->roomNext = own;
        own = packet;
    }
}

CAudioVizPacketRoom::~CAudioVizPacketRoom()
{
    if (packets == nullptr)
        return;
    for (int32_t i = 0; i < packetCount; ++i)
        packets[i].~CAudioVizDataMeter();
    freeBlock(packets);
}

void CAudioVizPacketRoom::giveBack(CAudioVizData* packet)
{
    CAudioVizData* head = returned.load(std::memory_order_relaxed);
    do
        packet->roomNext = head;
    while (!returned.compare_exchange_weak(head, packet, std::memory_order_release, std::memory_order_relaxed));
}

} // namespace brv
