#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "Audio/Viz/CAudioVizDataMeter.h"
#include "Audio/Viz/CAudioVizSource.h"
#include "Support/TestSupport.h"

using namespace brv;

namespace {

constexpr int32_t kCapacity = CAudioVizSource::kQueueCapacity;

std::unique_ptr<CAudioVizSource> makeSource()
{
    auto source = std::make_unique<CAudioVizSource>(nullptr, CString("plugin.modMain.modMeterOut"));
    EXPECT_TRUE(source->isReady());
    return source;
}

// Pushes a meter packet whose first reading carries its number.
void pushNumbered(CAudioVizSource& source, int number)
{
    CAudioVizDataMeter* packet = source.newMeterPacket();
    ASSERT_NE(packet, nullptr);
    packet->value1 = number;
    source.push(packet);
}

// Takes what is queued, gives it back, and returns the numbers in the order taken.
std::vector<int> takeNumbers(CAudioVizSource& source)
{
    std::vector<CAudioVizData*> taken(kCapacity);
    const int32_t n = source.takeQueued(taken.data());
    std::vector<int> numbers;
    for (int32_t i = 0; i < n; ++i) {
        numbers.push_back(static_cast<int>(static_cast<CAudioVizDataMeter*>(taken[i])->value1));
        taken[i]->release();
    }
    return numbers;
}

std::vector<int> range(int first, int last)
{
    std::vector<int> out;
    for (int k = first; k <= last; ++k)
        out.push_back(k);
    return out;
}

} // namespace

TEST(CAudioVizSource, KeepsTheNewestPacketsInOrderWhenFull)
{
    const struct
    {
        int pushes;
        int firstKept;
    } cases[] = {{0, 1}, {1, 1}, {kCapacity, 1}, {kCapacity + 1, 2}, {3 * kCapacity + 7, 2 * kCapacity + 8}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pushes);
        auto source = makeSource();
        for (int k = 1; k <= c.pushes; ++k)
            pushNumbered(*source, k);
        EXPECT_EQ(source->queuedCount(), std::min(c.pushes, kCapacity));
        EXPECT_EQ(takeNumbers(*source), range(c.firstKept, c.pushes));
        EXPECT_TRUE(takeNumbers(*source).empty()) << "each packet is handed out once";
        // Dropped and taken packets alike went back to the room.
        EXPECT_EQ(source->queuedCount(), 0);
    }
}

TEST(CAudioVizSource, PacketsComeFromTheRoomAndGoBackToIt)
{
    auto source = makeSource();
    std::vector<CAudioVizDataMeter*> held;
    for (int k = 0; k < CAudioVizSource::kRoomPackets; ++k) {
        CAudioVizDataMeter* p = source->newMeterPacket();
        ASSERT_NE(p, nullptr) << k;
        held.push_back(p);
    }
    EXPECT_EQ(source->newMeterPacket(), nullptr) << "an empty room and an empty queue give nothing";

    // With the room empty, the oldest queued packet makes room for a new one.
    held.back()->value1 = 1;
    source->push(held.back());
    held.pop_back();
    held.back()->value1 = 2;
    source->push(held.back());
    held.pop_back();
    CAudioVizDataMeter* reused = source->newMeterPacket();
    ASSERT_NE(reused, nullptr);
    EXPECT_EQ(reused->value1, 0.0) << "a packet from the room starts cleared";
    EXPECT_EQ(reused->slot, -1);
    reused->value1 = 3;
    source->push(reused);
    EXPECT_EQ(takeNumbers(*source), std::vector<int>({2, 3}));
    for (CAudioVizDataMeter* p : held)
        p->release();
    for (int k = 0; k < CAudioVizSource::kRoomPackets; ++k)
        ASSERT_NE(source->newMeterPacket(), nullptr) << "all back: " << k;
}

TEST(CAudioVizSource, AProducerAndTwoTakersOnThreadsSeeEachPacketOnceInOrder)
{
    pwtest::Watchdog watchdog(120, "the source's producer and takers");
    auto source = makeSource();
    constexpr int kPackets = 200000;
    std::atomic<bool> done{false};
    std::vector<int> seen[2];
    auto taker = [&](int which) {
        std::vector<CAudioVizData*> taken(kCapacity);
        for (;;) {
            const bool last = done.load();
            const int32_t n = source->takeQueued(taken.data());
            for (int32_t i = 0; i < n; ++i) {
                seen[which].push_back(static_cast<int>(static_cast<CAudioVizDataMeter*>(taken[i])->value1));
                taken[i]->release();
            }
            if (last && n == 0)
                return;
        }
    };
    std::thread a(taker, 0);
    std::thread b(taker, 1);
    for (int k = 1; k <= kPackets; ++k) {
        // The room holds a full queue and one answer's worth more. Two takers descheduled
        // while each holds a whole batch can leave it empty: the producer then drops the
        // oldest queued packets, or, with none queued, gets nothing until they release (a
        // real producer loses that reading). Here it waits for them; the count of what comes
        // back at the end still shows that none was lost to the room.
        CAudioVizDataMeter* p = source->newMeterPacket();
        while (p == nullptr) {
            std::this_thread::yield();
            p = source->newMeterPacket();
        }
        p->value1 = k;
        source->push(p);
    }
    done.store(true);
    a.join();
    b.join();

    std::vector<bool> got(kPackets + 1, false);
    for (const std::vector<int>& numbers : seen) {
        for (size_t i = 0; i < numbers.size(); ++i) {
            if (i > 0) {
                ASSERT_LT(numbers[i - 1], numbers[i]) << "each taker sees oldest first";
            }
            ASSERT_FALSE(got[numbers[i]]) << "packet " << numbers[i] << " handed out twice";
            got[numbers[i]] = true;
        }
    }
    // A push into a full queue and a producer finding the room empty both drop the oldest
    // queued packet, never the newest.
    EXPECT_TRUE(got[kPackets]) << "the newest packet went missing";
    for (int k = 0; k < CAudioVizSource::kRoomPackets; ++k)
        ASSERT_NE(source->newMeterPacket(), nullptr) << "no packet lost to the room: " << k;
}
