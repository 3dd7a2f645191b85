#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "Audio/Values/CAudioParamChange.h"
#include "Audio/Values/CAudioParamData.h"
#include "Audio/Values/CAudioParamTimedChange.h"
#include "Audio/Values/CAudioParamTimedChangePool.h"
#include "Core/Base/CAllocator.h"
#include "Core/Base/CString.h"
#include "Support/TestSupport.h"

using namespace brv;

namespace {

// The pool never dereferences a parameter: distinct addresses are all it needs.
int parameterTokens[2];
CAudioParam* const kParamA = reinterpret_cast<CAudioParam*>(&parameterTokens[0]);
CAudioParam* const kParamB = reinterpret_cast<CAudioParam*>(&parameterTokens[1]);

CAudioParamChange realChange(int32_t group, const std::vector<double>& values)
{
    CAudioParamChange change;
    change.groupIndex = group;
    change.elementCount = static_cast<int32_t>(values.size());
    change.layout = CAudioParamLayout::real(1);
    change.values = values.empty() ? nullptr : values.data();
    return change;
}

std::vector<double> valuesOf(const CAudioParamTimedChange& record)
{
    const int32_t n = record.change.elementCount * record.change.layout.elementSize;
    return n > 0 ? std::vector<double>(record.change.values, record.change.values + n) : std::vector<double>{};
}

} // namespace

TEST(CAudioParamTimedChangePool, ARecordLetGoIsTakenAgainFilledAnewWithoutAllocating)
{
    CAudioParamTimedChangePool* pool = CAudioParamTimedChangePool::make();
    ASSERT_NE(pool, nullptr);
    const std::vector<double> first{1.0, 2.0};
    CAudioParamTimedChange* record = pool->take(kParamA, realChange(3, first), 0.5);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->referenceCount(), 1);
    // Shared as the queues share it: only the last release gives it back.
    record->addReference();
    record->release();
    EXPECT_EQ(pool->keptCount(), 0);
    // A fold while it was pending moved its values to a block.
    std::vector<double> long20(20, 7.0);
    CAudioParamChange grown = realChange(3, long20);
    ASSERT_TRUE(record->merge(grown));
    ASSERT_FALSE(record->values.isInline());
    record->release();
    EXPECT_EQ(pool->keptCount(), 1);

    CAllocationProbe::startOnThisThread();
    const std::vector<double> second{9.0};
    CAudioParamTimedChange* again = pool->take(kParamB, realChange(1, second), 0.25);
    const int64_t requests = CAllocationProbe::requestCount();
    const int64_t live = CAllocationProbe::liveBytes();
    CAllocationProbe::stop();
    ASSERT_EQ(again, record) << "the record kept is the one taken";
    EXPECT_EQ(requests, 0);
    EXPECT_LT(live, 0) << "the grown block went on the writer's take";
    EXPECT_EQ(pool->keptCount(), 0);
    // Every field is the new change's, nothing of the old one's is left.
    EXPECT_EQ(again->referenceCount(), 1);
    EXPECT_EQ(again->parameter, kParamB);
    EXPECT_EQ(again->time, 0.25);
    EXPECT_EQ(again->change.groupIndex, 1);
    EXPECT_EQ(again->change.elementCount, 1);
    EXPECT_TRUE(again->values.isInline());
    EXPECT_EQ(valuesOf(*again), second);
    EXPECT_EQ(again->change.items, &again->items);
    again->release();
    pool->close();
}

TEST(CAudioParamTimedChangePool, TextsAreCopiedIntoTheRecordAndTheOldOnesDropped)
{
    CAudioParamTimedChangePool* pool = CAudioParamTimedChangePool::make();
    ASSERT_NE(pool, nullptr);
    CAudioParamData texts;
    const double ids[2] = {static_cast<double>(texts.addString(CString("Legacy"))),
                           static_cast<double>(texts.addString(CString("Precise")))};
    CAudioParamChange change;
    change.elementCount = 1;
    change.layout = CAudioParamLayout::text();
    change.items = &texts;
    change.values = &ids[0];
    CAudioParamTimedChange* record = pool->take(kParamA, change, 0.0);
    ASSERT_NE(record, nullptr);
    record->release();
    change.values = &ids[1];
    CAudioParamTimedChange* again = pool->take(kParamA, change, 0.0);
    ASSERT_EQ(again, record);
    ASSERT_EQ(again->items.itemCount(), 1) << "the first text went";
    EXPECT_EQ(pwtest::str(again->items.getString(CAudioParamData::idOfValue(valuesOf(*again)[0]))), "Precise");
    again->release();
    pool->close();
}

TEST(CAudioParamTimedChangePool, RecordsHeldPastTheOwnersCloseStayWholeAndGoWithTheLastRelease)
{
    // Warm the allocator's size classes, so that the figures below are the pool's alone.
    CAudioParamTimedChangePool* warm = CAudioParamTimedChangePool::make();
    ASSERT_NE(warm, nullptr);
    const std::vector<double> value{0.5};
    warm->take(kParamA, realChange(0, value), 0.0)->release();
    warm->close();

    CAllocationProbe::start();
    CAudioParamTimedChangePool* pool = CAudioParamTimedChangePool::make();
    ASSERT_NE(pool, nullptr);
    CAudioParamTimedChange* kept = pool->take(kParamA, realChange(0, value), 0.0);
    const std::vector<double> held{0.75};
    CAudioParamTimedChange* out = pool->take(kParamA, realChange(2, held), 1.0);
    ASSERT_NE(kept, nullptr);
    ASSERT_NE(out, nullptr);
    out->addReference();   // two queues of the audio side hold it
    kept->release();
    EXPECT_EQ(pool->keptCount(), 1);
    const int64_t beforeClose = CAllocationProbe::liveBytes();
    // The collector goes with its instance; the audio side still holds one record.
    pool->close();
    EXPECT_LT(CAllocationProbe::liveBytes(), beforeClose) << "the kept record is freed at the close";
    EXPECT_GT(CAllocationProbe::liveBytes(), 0) << "the record held and its pool stay";
    // Read after the close: whole (the sanitizer build sees any use after free).
    EXPECT_EQ(valuesOf(*out), held);
    EXPECT_EQ(out->change.groupIndex, 2);
    out->release();
    EXPECT_GT(CAllocationProbe::liveBytes(), 0);
    out->release();   // the last holder lets go: the record and the pool are freed
    EXPECT_EQ(CAllocationProbe::liveBytes(), 0) << "nothing is left behind";
    CAllocationProbe::stop();
}

TEST(CAudioParamTimedChangePool, ARefusedTakeLeavesNothingTakenAndThePoolWhole)
{
    CAllocationProbe::start();
    CAudioParamTimedChangePool* pool = CAudioParamTimedChangePool::make();
    ASSERT_NE(pool, nullptr);
    const std::vector<double> value{0.5};
    // The record's own block refused.
    CAllocationProbe::failRequest(1);
    EXPECT_EQ(pool->take(kParamA, realChange(0, value), 0.0), nullptr);
    EXPECT_TRUE(CAllocationProbe::hasFailed());
    // A record made, its values' block refused (beyond the inline room): it stays kept.
    std::vector<double> long20(20, 1.0);
    CAllocationProbe::failRequest(2);
    EXPECT_EQ(pool->take(kParamA, realChange(0, long20), 0.0), nullptr);
    EXPECT_TRUE(CAllocationProbe::hasFailed());
    EXPECT_EQ(pool->keptCount(), 1);
    CAudioParamTimedChange* record = pool->take(kParamA, realChange(0, long20), 0.0);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(valuesOf(*record), long20);
    record->release();
    pool->close();
    EXPECT_EQ(CAllocationProbe::liveBytes(), 0) << "nothing is left behind";
    CAllocationProbe::stop();
}

TEST(CAudioParamTimedChangePool, AWriterAndTheAudioThreadPassRecordsWithoutSharingOne)
{
    // The writer takes records and hands them over; the audio thread reads each and lets it
    // go. A record handed out while another holder still read it would show another value.
    CAudioParamTimedChangePool* pool = CAudioParamTimedChangePool::make();
    ASSERT_NE(pool, nullptr);
    constexpr int kRecords = 20000;
    constexpr int kSlots = 64;
    std::atomic<CAudioParamTimedChange*> slots[kSlots] = {};
    std::atomic<int> wrong{0};
    std::thread audio([&] {
        for (int i = 0; i < kRecords; ++i) {
            std::atomic<CAudioParamTimedChange*>& slot = slots[i % kSlots];
            CAudioParamTimedChange* record;
            while ((record = slot.exchange(nullptr, std::memory_order_acquire)) == nullptr)
                std::this_thread::yield();
            if (record->change.values == nullptr || record->change.values[0] != static_cast<double>(i) ||
                record->time != static_cast<double>(i))
                wrong.fetch_add(1);
            record->release();
        }
    });
    for (int i = 0; i < kRecords; ++i) {
        const std::vector<double> value{static_cast<double>(i)};
        CAudioParamTimedChange* record = pool->take(kParamA, realChange(0, value), static_cast<double>(i));
        ASSERT_NE(record, nullptr);
        std::atomic<CAudioParamTimedChange*>& slot = slots[i % kSlots];
        while (slot.load(std::memory_order_acquire) != nullptr)
            std::this_thread::yield();
        slot.store(record, std::memory_order_release);
    }
    audio.join();
    EXPECT_EQ(wrong.load(), 0);
    // At most one record per slot, the one the audio thread reads and the one the writer
    // waits to hand over were ever out at once: no more were made.
    EXPECT_LE(pool->keptCount(), kSlots + 2) << "records are reused, not made anew";
    pool->close();
}
