#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "Audio/Kernels/CQWELTContextWorkspace.h"
#include "Audio/Kernels/QWELTContext.h"
#include "Audio/Kernels/QWELTKernels.h"
#include "Core/Base/SoftAssert.h"

using namespace brv;

namespace {

// The slot memory functions of a context under test: count the blocks and sizes asked for,
// and fail on request.
struct SlotMemory
{
    static inline int allocations = 0;
    static inline size_t lastSize = 0;
    static inline bool failNext = false;

    static void* allocate(size_t bytes)
    {
        if (failNext) {
            failNext = false;
            return nullptr;
        }
        ++allocations;
        lastSize = bytes;
        return std::malloc(bytes);
    }
    static void reset()
    {
        allocations = 0;
        lastSize = 0;
        failNext = false;
    }
};

std::unique_ptr<QWELTContext> makeContext()
{
    std::unique_ptr<QWELTContext> context(new QWELTContext());
    context->slotAllocate = &SlotMemory::allocate;
    SlotMemory::reset();
    return context;
}

} // namespace

TEST(QWELTContext, HandsOutSlotsInOrderAndAReleasedSlotFirst)
{
    auto context = makeContext();
    EXPECT_EQ(context->acquireBuffer(64), 0);
    EXPECT_EQ(context->acquireBuffer(64), 1);
    EXPECT_EQ(context->acquireBuffer(64), 2);
    context->releaseBuffer(1);
    context->releaseBuffer(0);
    EXPECT_EQ(context->acquireBuffer(64), 0) << "last in, first out";
    EXPECT_EQ(context->acquireBuffer(64), 1);
    EXPECT_EQ(context->acquireBuffer(64), 3);
}

TEST(QWELTContext, GrowsASlotToAPowerOfTwoOrTheLargestGrowthAndKeepsItsMemoryForSmallerOnes)
{
    auto context = makeContext();
    QWELTBufferHandle h = context->acquireBuffer(80);
    ASSERT_EQ(h, 0);
    void* first = context->slots[0].data;
    EXPECT_EQ(context->slots[0].capacity, 128);
    EXPECT_EQ(SlotMemory::lastSize, 128u);
    context->releaseBuffer(h);

    ASSERT_EQ(context->acquireBuffer(40), 0);
    EXPECT_EQ(context->slots[0].data, first) << "a smaller size keeps the memory";
    context->releaseBuffer(0);
    ASSERT_EQ(context->acquireBuffer(128), 0) << "a size up to the power of two fits as it is";
    EXPECT_EQ(context->slots[0].data, first);
    EXPECT_EQ(SlotMemory::allocations, 1);
    context->releaseBuffer(0);

    // A slot asked for ever longer steps grows once per power of two, not once per size.
    for (int32_t bytes = 129; bytes <= 256; bytes += 8) {
        ASSERT_EQ(context->acquireBuffer(bytes), 0);
        context->releaseBuffer(0);
    }
    EXPECT_EQ(SlotMemory::allocations, 2);
    EXPECT_EQ(SlotMemory::lastSize, 256u);
    EXPECT_EQ(context->slots[0].capacity, 256);
    EXPECT_NE(context->slots[0].data, nullptr) << "a free slot keeps its memory";

    // A slot sized later takes the largest growth so far, whatever it is asked for, and
    // brings as many unused slots again as are sized along (here one).
    ASSERT_EQ(context->acquireBuffer(256), 0);
    ASSERT_EQ(context->acquireBuffer(8), 1);
    EXPECT_EQ(context->slots[1].capacity, 256);
    EXPECT_EQ(context->slots[2].capacity, 256);
    EXPECT_EQ(context->slots[3].data, nullptr);
    EXPECT_EQ(SlotMemory::allocations, 4);
    EXPECT_EQ(context->acquireBuffer(200), 2);
    EXPECT_EQ(SlotMemory::allocations, 4) << "the slot sized along serves";
    EXPECT_EQ(context->sizedSlots, 3);

    // A buffer beyond the largest floor grows alone; the slots sized along take the floor.
    for (int32_t k = 3; k < 7; ++k)
        ASSERT_EQ(context->acquireBuffer(16), k);   // slot 3 brings slots 4 to 6 along
    ASSERT_EQ(context->sizedSlots, 7);
    ASSERT_EQ(context->acquireBuffer(QWELTContext::kLargestGrowthFloor * 4), 7);
    EXPECT_EQ(context->slots[7].capacity, QWELTContext::kLargestGrowthFloor * 4);
    EXPECT_EQ(context->growthFloor, 256);
    for (int32_t k = 8; k < 15; ++k)
        EXPECT_EQ(context->slots[k].capacity, 256) << k;
    EXPECT_EQ(context->slots[15].data, nullptr);

    struct Case
    {
        int32_t bytes, capacity;
    };
    for (const Case& c : {Case{0, 16}, Case{1, 16}, Case{16, 16}, Case{17, 32}, Case{4096, 4096}, Case{4097, 8192},
                          Case{(1 << 30) - 1, 1 << 30}, Case{(1 << 30) + 1, (1 << 30) + 1}})
        EXPECT_EQ(QWELTContext::grownCapacity(c.bytes), c.capacity) << c.bytes;
}

// A crossfade takes more buffers, of other sizes, than the steady steps: the slot freed last
// may be a small one (a kernel's state) while a large one waits further down the list. The
// large one serves; no slot is regrown while one that fits is free.
TEST(QWELTContext, ALargeEnoughFreeSlotServesBeforeTheHeadIsRegrown)
{
    auto context = makeContext();
    const QWELTBufferHandle state = context->acquireBuffer(64);
    const QWELTBufferHandle big = context->acquireBuffer(4096);
    ASSERT_EQ(SlotMemory::allocations, 3) << "64 bytes, 4096 and one unused slot sized along";
    context->releaseBuffer(big);
    context->releaseBuffer(state);   // the free list: state, big, the slot sized along, unused ones

    EXPECT_EQ(context->acquireBuffer(4096), big);
    EXPECT_EQ(SlotMemory::allocations, 3) << "nothing regrown";
    EXPECT_EQ(context->freeSlot, state) << "the smaller slot stays free, in its place";
    EXPECT_EQ(context->slots[state].refCount, 2);
    EXPECT_EQ(context->acquireBuffer(64), state);
    EXPECT_EQ(context->acquireBuffer(4096), 2);
    EXPECT_EQ(SlotMemory::allocations, 3);

    // When no free slot is large enough, the one freed last grows, and the slots never used
    // stay unused: the walk ends at the first of them.
    context->releaseBuffer(state);
    EXPECT_EQ(context->acquireBuffer(8192), state);
    EXPECT_EQ(SlotMemory::allocations, 4);
    EXPECT_EQ(context->slots[state].capacity, 8192);
    EXPECT_EQ(context->slots[3].data, nullptr);
}

TEST(QWELTContext, ReservedRoomServesAsManyLargeBuffersAtOnceWithoutTheHeap)
{
    auto context = makeContext();
    // A graph holds small buffers first: three sized slots (one along), then the room.
    const QWELTBufferHandle a = context->acquireBuffer(64);
    const QWELTBufferHandle b = context->acquireBuffer(64);
    context->releaseBuffer(b);
    context->releaseBuffer(a);
    ASSERT_LT(context->sizedSlots, 6);
    ASSERT_TRUE(context->reserveRoom(6, 32768));
    EXPECT_EQ(context->sizedSlots, 6) << "the slots never sized behind them too";
    EXPECT_EQ(context->growthFloor, QWELTContext::kLargestGrowthFloor);
    const int made = SlotMemory::allocations;

    QWELTBufferHandle held[6];
    for (QWELTBufferHandle& handle : held)
        ASSERT_NE(handle = context->acquireBuffer(32768), kQWELTNoBuffer);
    EXPECT_EQ(SlotMemory::allocations, made) << "six buffers of the reserved size came from the room";
    for (QWELTBufferHandle handle : held)
        context->releaseBuffer(handle);
    // One more than the room grows a slot as before.
    for (QWELTBufferHandle& handle : held)
        handle = context->acquireBuffer(32768);
    EXPECT_NE(context->acquireBuffer(32768), kQWELTNoBuffer);
    EXPECT_GT(SlotMemory::allocations, made);

    // Out of memory the room stops short and says so.
    auto refused = makeContext();
    SlotMemory::failNext = true;
    EXPECT_FALSE(refused->reserveRoom(2, 4096));
    EXPECT_EQ(refused->slots[0].data, nullptr);
    EXPECT_EQ(refused->sizedSlots, 0);
}

TEST(QWELTContext, AFullPoolOrAFailedAllocationGivesNoBufferAndIsCounted)
{
    auto context = makeContext();
    SlotMemory::failNext = true;
    EXPECT_EQ(context->acquireBuffer(64), kQWELTNoBuffer);
    EXPECT_EQ(context->failedAcquires.load(), 1);
    EXPECT_EQ(context->slots[0].data, nullptr);
    EXPECT_EQ(context->slots[0].capacity, 0);
    EXPECT_EQ(context->freeSlot, 0) << "the slot stays free";

    for (int32_t i = 0; i < QWELTContext::kSlotCount; ++i)
        ASSERT_EQ(context->acquireBuffer(8), i);
    EXPECT_EQ(context->freeSlot, -1);
    EXPECT_EQ(context->acquireBuffer(8), kQWELTNoBuffer);
    EXPECT_EQ(context->failedAcquires.load(), 2);

    context->releaseBuffer(3999);
    EXPECT_EQ(context->acquireBuffer(8), 3999);
}

TEST(QWELTContext, NoBufferIsNeitherReleasedNorRunNorResolved)
{
    auto context = makeContext();
    QWELTBufferHandle out = context->acquireBuffer(4 * 8);
    QWELTBufferHandle in = context->acquireBuffer(4 * 8);
    double* o = context->resolve(out);
    for (int i = 0; i < 4; ++i)
        o[i] = 5.0;
    const int32_t freeBefore = context->freeSlot;

    context->releaseBuffer(kQWELTNoBuffer);
    context->addRef(kQWELTNoBuffer);
    EXPECT_EQ(context->freeSlot, freeBefore);
    EXPECT_EQ(context->resolve(kQWELTNoBuffer), nullptr);

    struct Case
    {
        const char* what;
        QWELTBufferHandle b0, b1;
    };
    const Case cases[] = {
        {"no output", kQWELTNoBuffer, in},
        {"no input", out, kQWELTNoBuffer},
        {"a slot beyond the pool", out, 4000},
        {"a negative offset", out, -4096},
    };
    int32_t refused = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(context->run(kQWELT_add2i, 4, 0.0, c.b0, c.b1));
        EXPECT_EQ(context->refusedCalls.load(), ++refused);
        EXPECT_EQ(o[0], 5.0);
        EXPECT_EQ(context->slots[out].refCount, 1);
        EXPECT_EQ(context->slots[in].refCount, 1);
    }
    EXPECT_EQ(context->callRecords, 1) << "a refused call gives its record back";
}

TEST(QWELTContext, HandlesCarryAByteOffsetOverTheSlotAndNeverWrap)
{
    EXPECT_EQ(makeHandle(7, 80), 327687);
    EXPECT_EQ(advanceHandle(327687, 1), 327687 + 0x8000);
    EXPECT_EQ(handleSlot(advanceHandle(327687, 1)), 7);
    EXPECT_EQ(handleOffset(advanceHandle(327687, 1)), 88);

    struct Case
    {
        const char* what;
        QWELTBufferHandle handle;
        int32_t frames;
        QWELTBufferHandle expected;
        bool asserts;
    };
    const uint32_t lastByte = kQWELTMaxHandleOffset;
    const Case cases[] = {
        {"back to the start", makeHandle(5, 16), -2, 5, false},
        {"to the last whole frame a handle holds", 3, 65535, makeHandle(3, 65535 * 8), false},
        {"one frame past what a handle holds", 3, 65536, kQWELTNoBuffer, true},
        {"the last byte plus one frame", makeHandle(3, lastByte), 1, kQWELTNoBuffer, true},
        {"far past, where 32 bits would wrap", makeHandle(9, 8), 0x7FFFFFF, kQWELTNoBuffer, true},
        {"before the start", makeHandle(5, 8), -2, kQWELTNoBuffer, true},
        {"no buffer stays no buffer", kQWELTNoBuffer, 3, kQWELTNoBuffer, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const uint32_t before = softAssertCount();
        EXPECT_EQ(advanceHandle(c.handle, c.frames), c.expected);
        EXPECT_EQ(softAssertCount() - before, c.asserts ? 1u : 0u);
    }
    EXPECT_EQ(lastSoftAssert().line > 0, true);
}

TEST(QWELTContext, ACallSeesItsBuffersAtTheirOffsetsAndLeavesEveryCountAsItWas)
{
    auto context = makeContext();
    QWELTBufferHandle a = context->acquireBuffer(8 * 8);
    QWELTBufferHandle b = context->acquireBuffer(8 * 8);
    context->addRef(b);     // a second holder
    double* pa = context->resolve(a);
    double* pb = context->resolve(b);
    for (int i = 0; i < 8; ++i) {
        pa[i] = i;
        pb[i] = 10 + i;
    }

    // Copies frames 3..5 of b onto frames 1..3 of a.
    ASSERT_TRUE(context->run(kQWELT_copy, 3, 0.0, advanceHandle(a, 1), advanceHandle(b, 3)));
    EXPECT_EQ(std::vector<double>(pa, pa + 8), (std::vector<double>{0, 13, 14, 15, 4, 5, 6, 7}));
    EXPECT_EQ(context->slots[a].refCount, 1);
    EXPECT_EQ(context->slots[b].refCount, 2);

    // The same slot three times in one call: every use resolves it, and its count ends as it was.
    ASSERT_TRUE(context->run(kQWELT_add2, 8, 0.0, a, a, a));
    EXPECT_EQ(pa[1], 26.0);
    EXPECT_EQ(context->slots[a].refCount, 1);
    EXPECT_EQ(context->callRecords, 1) << "the record is reused";

    QWELTKernelCall* call = context->takeCall();
    EXPECT_EQ(call->slot[0], a) << "the record keeps its last use";
    EXPECT_EQ(call->pointers[0], pa);
    context->giveBackCall(call);
    EXPECT_EQ(context->takeCall(), call);
    context->giveBackCall(call);
}

TEST(QWELTContext, TheNotifyBitFiresBothWatchersOnceAtTheEndOfTheNextCall)
{
    auto context = makeContext();
    QWELTBufferHandle meter = context->acquireBuffer(4 * 8);
    QWELTBufferHandle out = context->acquireBuffer(4 * 8);
    context->addRef(meter);    // other holders keep the slot in use
    uint8_t watcherA = 0;
    uint8_t watcherB = 0;
    context->armNotify(meter, &watcherA, &watcherB);
    EXPECT_EQ(watcherA, 0);

    ASSERT_TRUE(context->run(kQWELT_copy, 4, 0.0, out, meter));
    EXPECT_EQ(watcherA, 1);
    EXPECT_EQ(watcherB, 1);
    EXPECT_EQ(context->slots[meter].flags & kQWELTNotifyBit, 0u);
    EXPECT_EQ(context->slots[meter].refCount, 2);

    watcherA = watcherB = 0;
    ASSERT_TRUE(context->run(kQWELT_copy, 4, 0.0, out, meter));
    EXPECT_EQ(watcherA, 0) << "fires once, until armed again";
    EXPECT_EQ(watcherB, 0);

    context->armNotify(meter, &watcherA, &watcherB);
    ASSERT_TRUE(context->run(kQWELT_fill0, 4, 0.0, out));
    EXPECT_EQ(watcherA, 0) << "a call not naming the slot leaves it armed";
    ASSERT_TRUE(context->run(kQWELT_fill0, 4, 0.0, meter));
    EXPECT_EQ(watcherA, 1);
    EXPECT_EQ(watcherB, 1);
}

namespace {

struct CountedWorkspace : CQWELTContextWorkspace
{
    explicit CountedWorkspace(int* deleted) : deleted(deleted) {}
    ~CountedWorkspace() override { ++*deleted; }
    int* deleted;
};

} // namespace

TEST(QWELTContext, KeepsOneWorkspacePerKeyAndDeletesThemWithTheContext)
{
    int deleted = 0;
    {
        auto context = makeContext();
        EXPECT_EQ(context->findWorkspace(QWELTContext::kFilterWorkspaceKey), nullptr);
        auto* filter = new CountedWorkspace(&deleted);
        EXPECT_EQ(context->insertWorkspace(QWELTContext::kFilterWorkspaceKey, filter), filter);
        auto* dft = new CountedWorkspace(&deleted);
        EXPECT_EQ(context->insertWorkspace(QWELTContext::kRealDftWorkspaceKey, dft), dft);
        EXPECT_EQ(context->findWorkspace(0xFFFF), filter);
        EXPECT_EQ(context->findWorkspace(0xDFDF), dft);

        EXPECT_EQ(context->insertWorkspace(0xFFFF, new CountedWorkspace(&deleted)), filter)
            << "the first workspace of a key stays";
        EXPECT_EQ(deleted, 1);
    }
    EXPECT_EQ(deleted, 3);
}

namespace {

// A lanes kernel that records what it sees: per lane, in the order of the records, the
// frames and the first value of each of its two buffers, and how often it ran.
struct LaneLog
{
    static inline int runs = 0;
    static inline std::vector<std::vector<double>> seen;
    static inline std::vector<const QWELTKernelDesc*> descs;    // each record's

    static void kernel(const QWELTKernelCall* call)
    {
        ++runs;
        for (const QWELTKernelCall* c = call; c != nullptr; c = c->next) {
            seen.push_back({static_cast<double>(c->frames), c->pointers[0][0], c->pointers[1][0]});
            descs.push_back(c->desc);
        }
    }
};

constexpr QWELTKernelDesc kLogLanes = {&LaneLog::kernel, 2, 1, "test_loglanes"};

} // namespace

TEST(QWELTContext, ALanesCallLinksOneRecordPerLaneAndLeavesEveryLanesBufferCountAsItWas)
{
    auto context = makeContext();
    QWELTBufferHandle h[6];
    for (int i = 0; i < 6; ++i) {
        h[i] = context->acquireBuffer(4 * 8);
        context->resolve(h[i])[0] = i;
        context->resolve(h[i])[2] = 10 + i;
    }
    uint8_t watcherA = 0, watcherB = 0;
    context->armNotify(h[5], &watcherA, &watcherB);
    LaneLog::runs = 0;
    LaneLog::seen.clear();
    // Three lanes; lane 1's second buffer starts two frames on; lane 2 names lane 0's first
    // buffer again.
    const QWELTBufferHandle lanes[6] = {h[0], h[1], h[2], advanceHandle(h[3], 2), h[0], h[5]};
    ASSERT_TRUE(context->runLanes(kLogLanes, 77, 0.0, lanes, 3));
    EXPECT_EQ(LaneLog::runs, 1);
    EXPECT_EQ(LaneLog::seen, (std::vector<std::vector<double>>{{77, 0, 1}, {77, 2, 13}, {77, 0, 5}}));
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(context->slots[h[i]].refCount, 1) << "every count as it was, slot " << i;
    EXPECT_EQ(watcherA, 1);
    EXPECT_EQ(watcherB, 1);
    EXPECT_EQ(context->callRecords, 3);

    // Records are reused: a second call of as many lanes or fewer makes none.
    ASSERT_TRUE(context->runLanes(kLogLanes, 5, 0.0, lanes, 2));
    ASSERT_TRUE(context->run(kQWELT_copy, 1, 0.0, h[4], h[5]));
    EXPECT_EQ(context->callRecords, 3);
    EXPECT_EQ(LaneLog::runs, 2);

    // One lane naming no buffer runs no lane and holds nothing.
    struct Refused { const char* what; QWELTBufferHandle bad; int32_t lanes; };
    const Refused refusals[] = {
        {"no buffer in the last lane", kQWELTNoBuffer, 3},
        {"a slot beyond the pool", QWELTContext::kSlotCount + 5, 3},
        {"no lane at all", h[0], 0},
    };
    for (const Refused& r : refusals) {
        SCOPED_TRACE(r.what);
        QWELTBufferHandle bad[6] = {h[0], h[1], h[2], h[3], h[4], r.bad};
        const int32_t refusedBefore = context->refusedCalls.load();
        EXPECT_FALSE(context->runLanes(kLogLanes, 5, 0.0, bad, r.lanes));
        EXPECT_EQ(LaneLog::runs, 2);
        EXPECT_EQ(context->refusedCalls.load(), refusedBefore + 1);
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(context->slots[h[i]].refCount, 1) << "slot " << i;
    }
}

TEST(QWELTContext, EachLaneOfALanesCallCanNameADescriptorOfItsOwn)
{
    // A related form's descriptor rides on its lane's record; the kernel called is the call's.
    // One of another buffer count, or none, refuses the call before any record is taken.
    static constexpr QWELTKernelDesc kRelated = {
        [](const QWELTKernelCall*) { ADD_FAILURE() << "the related form's kernel ran"; }, 2, 1, "test_related"};
    static constexpr QWELTKernelDesc kWider = {&LaneLog::kernel, 3, 1, "test_wider"};
    auto context = makeContext();
    QWELTBufferHandle lanes[6];
    for (QWELTBufferHandle& h : lanes) {
        h = context->acquireBuffer(8);
        context->resolve(h)[0] = 0.0;
    }
    LaneLog::runs = 0;
    LaneLog::descs.clear();
    const QWELTKernelDesc* related[3] = {&kRelated, &kLogLanes, &kRelated};
    ASSERT_TRUE(context->runLanes(kLogLanes, 9, 0.0, lanes, 3, related));
    EXPECT_EQ(LaneLog::runs, 1);
    EXPECT_EQ(LaneLog::descs, (std::vector<const QWELTKernelDesc*>{&kRelated, &kLogLanes, &kRelated}));
    EXPECT_EQ(context->callRecords, 3);

    const QWELTKernelDesc* wider[3] = {&kLogLanes, &kRelated, &kWider};
    const QWELTKernelDesc* missing[3] = {&kLogLanes, nullptr, &kRelated};
    for (const QWELTKernelDesc* const* refused : {wider, missing}) {
        const int32_t refusedBefore = context->refusedCalls.load();
        EXPECT_FALSE(context->runLanes(kLogLanes, 9, 0.0, lanes, 3, refused));
        EXPECT_EQ(context->refusedCalls.load(), refusedBefore + 1);
        EXPECT_EQ(LaneLog::runs, 1);
        for (QWELTBufferHandle h : lanes)
            EXPECT_EQ(context->slots[h].refCount, 1);
    }
    // The records went back: a plain lanes call of three makes none.
    ASSERT_TRUE(context->runLanes(kLogLanes, 9, 0.0, lanes, 3));
    EXPECT_EQ(context->callRecords, 3);
    EXPECT_EQ(LaneLog::descs.back(), &kLogLanes);
}
