// The tape of a recorded block: what it keeps of each kernel call, time addition and hook,
// when two tapes stand for the same block, and what spoils one.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Audio/Kernels/QWELTCallTape.h"
#include "Audio/Kernels/QWELTContext.h"
#include "Audio/Kernels/QWELTTapeHook.h"

using namespace brv;

namespace {

/// Adds the scalar to each frame of buffer 0 and counts its runs (lanes: every record).
struct Accumulate
{
    static inline int runs = 0;
    static void kernel(const QWELTKernelCall* call)
    {
        ++runs;
        for (const QWELTKernelCall* c = call; c != nullptr; c = c->next)
            for (int32_t t = 0; t < c->frames; ++t)
                c->pointers[0][t] += c->scalar;
    }
};

constexpr QWELTKernelDesc kAccumulate = {&Accumulate::kernel, 1, 1, "test_accumulate"};
constexpr QWELTKernelDesc kAccumulateToo = {&Accumulate::kernel, 1, 1, "test_accumulate_too"};

struct HookLog : QWELTTapeHook
{
    void replayTapeEntry(int32_t a, int32_t b, int32_t c, double* data) override
    {
        calls.push_back({a, b, c});
        pointers.push_back(data);
    }
    std::vector<std::vector<int32_t>> calls;
    std::vector<double*> pointers;
};

/// A context with two buffers of 8 frames, zeroed.
struct Pool
{
    Pool()
    {
        a = context->acquireBuffer(64);
        b = context->acquireBuffer(64);
        std::memset(context->resolve(a), 0, 64);
        std::memset(context->resolve(b), 0, 64);
    }
    std::unique_ptr<QWELTContext> context{new QWELTContext()};
    QWELTBufferHandle a = kQWELTNoBuffer;
    QWELTBufferHandle b = kQWELTNoBuffer;
};

} // namespace

TEST(QWELTCallTape, AReplayRunsTheRecordedCallsOnTheirPointersThenTheHooksAndAdditions)
{
    Pool pool;
    QWELTCallTape tape;
    ASSERT_TRUE(tape.reserve(16, 16));
    HookLog hook;
    double time = 1.0;
    pool.context->tape = &tape;
    Accumulate::runs = 0;
    ASSERT_TRUE(pool.context->run(kAccumulate, 4, 1.5, pool.a));
    const QWELTBufferHandle lanes[2] = {pool.b, advanceHandle(pool.a, 4)};
    ASSERT_TRUE(pool.context->runLanes(kAccumulate, 2, 0.25, lanes, 2));
    tape.recordHook(&hook, 7, -1, 3, pool.context->resolve(pool.b));
    tape.recordTime(&time, 0.125);
    pool.context->tape = nullptr;
    ASSERT_FALSE(tape.isSpoiled());
    EXPECT_EQ(tape.entriesRecorded(), 3);
    EXPECT_EQ(tape.timesRecorded(), 1);
    EXPECT_EQ(Accumulate::runs, 2);
    // Recording leaves the additions to the step loop.
    EXPECT_EQ(time, 1.0);

    tape.replay();
    tape.replay();
    const double* x = pool.context->resolve(pool.a);
    const double* y = pool.context->resolve(pool.b);
    EXPECT_EQ(Accumulate::runs, 6);
    EXPECT_EQ(std::vector<double>(x, x + 8), (std::vector<double>{4.5, 4.5, 4.5, 4.5, 0.75, 0.75, 0.0, 0.0}));
    EXPECT_EQ(std::vector<double>(y, y + 8), (std::vector<double>{0.75, 0.75, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0}));
    EXPECT_EQ(time, 1.25);
    ASSERT_EQ(hook.calls.size(), 2u);
    EXPECT_EQ(hook.calls[1], (std::vector<int32_t>{7, -1, 3}));
    EXPECT_EQ(hook.pointers[1], pool.context->resolve(pool.b));
}

TEST(QWELTCallTape, TwoTapesAreTheSameOnlyWithTheSameCallsPointersScalarsAndAdditions)
{
    // A block as a function of what may differ between two recordings of it.
    struct Block
    {
        const QWELTKernelDesc* desc = &kAccumulate;
        int32_t frames = 4;
        double scalar = 0.0;
        bool otherBuffer = false;
        double delta = 0.1;
        int32_t hookArgument = 2;
        bool secondTime = false;
        bool spoil = false;
    };
    struct Case
    {
        const char* name;
        std::function<void(Block&)> change;
        bool same;
    };
    const Case cases[] = {
        {"the same block", [](Block&) {}, true},
        {"another kernel", [](Block& b) { b.desc = &kAccumulateToo; }, false},
        {"another frame count", [](Block& b) { b.frames = 5; }, false},
        {"a scalar of the other sign of zero", [](Block& b) { b.scalar = -0.0; }, false},
        {"another buffer", [](Block& b) { b.otherBuffer = true; }, false},
        {"an addition one bit apart", [](Block& b) { b.delta = 0.10000000000000002; }, false},
        {"a hook's other argument", [](Block& b) { b.hookArgument = 3; }, false},
        {"one more addition", [](Block& b) { b.secondTime = true; }, false},
        {"a spoiled tape", [](Block& b) { b.spoil = true; }, false},
    };
    Pool pool;
    HookLog hook;
    double time = 0.0;
    auto record = [&](QWELTCallTape& tape, const Block& block) {
        tape.clear();
        pool.context->tape = &tape;
        pool.context->run(*block.desc, block.frames, block.scalar, block.otherBuffer ? pool.b : pool.a);
        tape.recordHook(&hook, block.hookArgument, 0, 0, nullptr);
        tape.recordTime(&time, block.delta);
        if (block.secondTime)
            tape.recordTime(&time, block.delta);
        if (block.spoil)
            tape.spoil();
        pool.context->tape = nullptr;
    };
    QWELTCallTape base;
    QWELTCallTape other;
    ASSERT_TRUE(base.reserve(8, 8));
    ASSERT_TRUE(other.reserve(8, 8));
    record(base, Block{});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Block block;
        c.change(block);
        record(other, block);
        EXPECT_EQ(other.sameAs(base), c.same);
        EXPECT_EQ(base.sameAs(other), c.same);
    }
}

TEST(QWELTCallTape, ABlockBeyondItsRoomARefusedCallOrAFiredNoticeSpoilsIt)
{
    struct Case
    {
        const char* name;
        std::function<void(Pool&)> block;
    };
    const Case cases[] = {
        {"more calls than entries",
         [](Pool& p) {
             for (int i = 0; i < 3; ++i)
                 p.context->run(kAccumulate, 1, 0.0, p.a);
         }},
        {"more lanes than records",
         [](Pool& p) {
             const QWELTBufferHandle lanes[3] = {p.a, p.b, p.a};
             p.context->runLanes(kAccumulate, 1, 0.0, lanes, 3);
         }},
        {"more additions than entries",
         [](Pool& p) {
             double t = 0.0;
             for (int i = 0; i < 3; ++i)
                 p.context->tape->recordTime(&t, 1.0);
         }},
        {"a call on no buffer", [](Pool& p) { p.context->run(kAccumulate, 1, 0.0, kQWELTNoBuffer); }},
        {"a lanes call on no buffer",
         [](Pool& p) {
             const QWELTBufferHandle lanes[2] = {p.a, kQWELTNoBuffer};
             p.context->runLanes(kAccumulate, 1, 0.0, lanes, 2);
         }},
        {"a notice fired",
         [](Pool& p) {
             static uint8_t seen = 0;
             p.context->armNotify(p.a, &seen, nullptr);
             p.context->run(kAccumulate, 1, 0.0, p.a);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Pool pool;
        QWELTCallTape tape;
        ASSERT_TRUE(tape.reserve(2, 2));
        pool.context->tape = &tape;
        c.block(pool);
        pool.context->tape = nullptr;
        EXPECT_TRUE(tape.isSpoiled());
        EXPECT_FALSE(tape.sameAs(tape));
    }
}

TEST(QWELTContext, AFreeListGivenBackInAnotherOrderIsPutBackIntoTheOrderItHad)
{
    struct Case
    {
        const char* name;
        std::vector<int> releaseOrder;  // of the four buffers taken, by the order taken
        bool keepOne;                   // the last one taken stays held
    };
    const Case cases[] = {
        {"given back in the order taken", {0, 1, 2, 3}, false},
        {"given back last first", {3, 2, 1, 0}, false},
        {"given back mixed", {2, 0, 3, 1}, false},
        {"one still held", {0, 1, 2}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QWELTContext context;
        ASSERT_TRUE(context.reserveRoom(6, 64));
        std::vector<int32_t> order(QWELTContext::kSlotCount);
        std::vector<uint8_t> marks(QWELTContext::kSlotCount, 0);
        int32_t tail = 0;
        const int32_t count = context.freeListOrder(order.data(), tail);
        ASSERT_GE(count, 6);
        QWELTBufferHandle taken[4];
        for (QWELTBufferHandle& h : taken)
            h = context.acquireBuffer(64);
        for (int i : c.releaseOrder)
            context.releaseBuffer(taken[i]);
        const bool restored = context.restoreFreeListOrder(order.data(), count, tail, marks.data());
        EXPECT_EQ(restored, !c.keepOne);
        EXPECT_EQ(std::count(marks.begin(), marks.end(), 1), 0);
        if (!restored)
            continue;
        // The next buffers taken are those the first taking had.
        for (QWELTBufferHandle h : taken)
            EXPECT_EQ(context.acquireBuffer(64), h);
        int32_t tailAfter = 0;
        std::vector<int32_t> after(QWELTContext::kSlotCount);
        EXPECT_EQ(context.freeListOrder(after.data(), tailAfter), count - 4);
        EXPECT_EQ(tailAfter, tail);
        EXPECT_TRUE(std::equal(after.begin(), after.begin() + (count - 4), order.begin() + 4));
    }
}
