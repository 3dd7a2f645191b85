#include "Audio/Viz/CAudioVizSource.h"

#include <new>

#include "Audio/Viz/CAudioVizDataMeter.h"

namespace brv {

namespace {

constexpr uint64_t kCapacity = CAudioVizSource::kQueueCapacity;

} // namespace

CAudioVizSource::CAudioVizSource(CAudioVizCollector* collector, const CString& name)
    : collector(collector), name(name), room(kRoomPackets)
{
    void* block = allocateBlock(sizeof(std::atomic<CAudioVizData*>) * kCapacity);
    if (block == nullptr)
        return;
    slots = static_cast<std::atomic<CAudioVizData*>*>(block);
    for (uint64_t i = 0; i < kCapacity; ++i)
        ::new (static_cast<void*>(&slots[i])) std::atomic<CAudioVizData*>(nullptr);
}

CAudioVizSource::~CAudioVizSource()
{
    if (slots == nullptr)
        return;
    dropQueued();
    freeBlock(slots);
}

CAudioVizDataMeter* CAudioVizSource::newMeterPacket()
{
    CAudioVizDataMeter* packet = room.take();
    while (packet == nullptr) {
        // Every packet of the room is queued or being written: the oldest queued one would be
        // the next to go anyway.
        CAudioVizData* oldest = takeOldest();
        if (oldest == nullptr)
            return nullptr;
        oldest->release();
        packet = room.take();
    }
    return packet;
}

CAudioVizData* CAudioVizSource::takeOldest()
{
    if (slots == nullptr)
        return nullptr;
    for (;;) {
        uint64_t h = head.load(std::memory_order_acquire);
        const uint64_t t = tail.load(std::memory_order_acquire);
        if (t == h)
            return nullptr;
        CAudioVizData* oldest = slots[h % kCapacity].load(std::memory_order_acquire);
        // The packet read belongs to whoever moves the head past it.
        if (head.compare_exchange_strong(h, h + 1, std::memory_order_acq_rel))
            return oldest;
    }
}

void CAudioVizSource::push(CAudioVizData* packet)
{
    if (packet == nullptr)
        return;
    if (slots == nullptr) {
        packet->release();
        return;
    }
    const uint64_t t = tail.load(std::memory_order_relaxed);
    for (;;) {
        uint64_t h = head.load(std::memory_order_acquire);
        if (t - h < kCapacity)
            break;
        CAudioVizData* oldest = slots[h % kCapacity].load(std::memory_order_acquire);
        if (head.compare_exchange_strong(h, h + 1, std::memory_order_acq_rel)) {
            oldest->release();
            break;
        }
        // A taker moved the head first: there is room now.
    }
    slots[t % kCapacity].store(packet, std::memory_order_release);
    tail.store(t + 1, std::memory_order_release);
}

int32_t CAudioVizSource::takeQueued(CAudioVizData** out)
{
    if (slots == nullptr)
        return 0;
    for (;;) {
        uint64_t h = head.load(std::memory_order_acquire);
        const uint64_t t = tail.load(std::memory_order_acquire);
        if (t == h)
            return 0;
        // The head moved on between the two reads: read both again.
        if (t - h > kCapacity)
            continue;
        const auto n = static_cast<int32_t>(t - h);
        // Read before the head moves: once it has moved, the producer may fill these slots
        // again. Should the producer drop the oldest meanwhile, the swap fails and the reads
        // are made again.
        for (int32_t i = 0; i < n; ++i)
            out[i] = slots[(h + static_cast<uint64_t>(i)) % kCapacity].load(std::memory_order_acquire);
        if (head.compare_exchange_strong(h, t, std::memory_order_acq_rel))
            return n;
    }
}

void CAudioVizSource::dropQueued()
{
    while (CAudioVizData* packet = takeOldest())
        packet->release();
}

int32_t CAudioVizSource::queuedCount() const
{
    const uint64_t h = head.load(std::memory_order_acquire);
    const uint64_t t = tail.load(std::memory_order_acquire);
    return t > h ? static_cast<int32_t>(t - h < kCapacity ? t - h : kCapacity) : 0;
}

} // namespace brv
