/*
 * Checks the block pools, the allocation functions built around them and the probe that counts or
 * refuses requests. Requests up to 4080 bytes come from one of 255 size classes in steps of 16,
 * larger ones from the heap, and a byte kept with the block tells release() and reallocate() which
 * it was. The pool tests each use pools of their own, while the probe's state is shared by the
 * program, so each test that starts or arms it also stops it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <set>
#include <thread>
#include <vector>

#include "Core/Base/CAllocator.h"
#include "Support/TestSupport.h"

using brv::CBlockPools;

namespace {

uintptr_t address(const void* p)
{
    return reinterpret_cast<uintptr_t>(p);
}

// The pools are big (255 classes); keep them off the test's stack.
std::unique_ptr<CBlockPools> makePools()
{
    return std::make_unique<CBlockPools>();
}

} // namespace

TEST(CBlockPools, ServesEachSizeFromItsClassOrTheHeap)
{
    struct Case { size_t request; int classByte; size_t usable; };
    // A request is rounded up to a multiple of 16, with 0 treated as 1: 17 becomes 32, which is
    // class 32 / 16 - 1 = 1. The last class is 254 with 255 * 16 = 4080 bytes. From 4081 on the
    // class byte is 255 and the usable size is exactly what was asked.
    const Case cases[] = {
        {0, 0, 16},  {1, 0, 16},    {16, 0, 16},     {17, 1, 32},
        {48, 2, 48}, {4080, 254, 4080}, {4081, 255, 4081}, {100000, 255, 100000},
    };
    auto pools = makePools();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        void* block = pools->allocate(c.request);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(address(block) % 16, 0u);
        EXPECT_EQ(CBlockPools::classByteOf(block), c.classByte);
        EXPECT_EQ(CBlockPools::usableSize(block), c.usable);
        std::memset(block, 0xA5, c.usable);  // the whole usable size is ours to write
        pools->release(block);
    }
}

TEST(CBlockPools, PlacesLargeBlocksAlignedAndFindsTheirHeapBlock)
{
    // Every residue of the heap block's address modulo 16; the three the layout names are
    // 0 -> 16 bytes in, 6 -> 10 bytes in, 7 -> 25 bytes in.
    alignas(16) static uint8_t arena[16 + 25 + 64 + 16];
    // The arena is aligned to 16, so arena + residue has just the residue wanted. The offsets 10
    // to 25 are 16 neighbouring values, so exactly one of them gives an aligned address. Residues
    // 0 to 6 lead to arena + 16 and 7 to 15 to arena + 32, so the 64 bytes end at arena + 96 at
    // the latest.
    for (size_t residue = 0; residue < 16; ++residue) {
        SCOPED_TRACE(residue);
        uint8_t* heapBlock = arena + residue;
        void* user = CBlockPools::placeLargeBlock(heapBlock, 64);
        size_t offset = static_cast<uint8_t*>(user) - heapBlock;
        EXPECT_EQ(address(user) % 16, 0u);
        EXPECT_GE(offset, 10u);
        EXPECT_LE(offset, 25u);
        // The byte ten before the user's block holds 0 to 15. For residue 7 it is 15, and 10 + 15
        // = 25 bytes back lies the heap block.
        EXPECT_EQ(static_cast<uint8_t*>(user)[-10], offset - 10) << "byte names its own distance";
        EXPECT_EQ(CBlockPools::heapBlockOf(user), heapBlock);
        EXPECT_EQ(CBlockPools::usableSize(user), 64u);
        EXPECT_EQ(CBlockPools::classByteOf(user), CBlockPools::kLargeBlockFlag);
        if (residue == 0) {
            EXPECT_EQ(offset, 16u);
        } else if (residue == 6) {
            EXPECT_EQ(offset, 10u);
        } else if (residue == 7) {
            EXPECT_EQ(offset, 25u);
        }
    }
}

TEST(CBlockPools, RefillsDoubleTheirBatchUpToTheClassLimit)
{
    struct Case { int classIndex; std::vector<int> batches; };
    // A stride is the usable size plus 16: class 125 has 126 * 16 = 2016 usable bytes and a stride
    // of 2032. One class further the stride is 2048 and the batch stops growing at 64 instead of
    // 128.
    const Case cases[] = {
        {0, {1, 2, 4, 8, 16, 32, 64, 128, 128}},
        {125, {1, 2, 4, 8, 16, 32, 64, 128, 128}},   // stride 2032
        {126, {1, 2, 4, 8, 16, 32, 64, 64}},         // stride 2048
        {254, {1, 2, 4, 8, 16, 32, 64, 64}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.classIndex);
        auto pools = makePools();
        brv::CSizeClass& sizeClass = pools->sizeClass(c.classIndex);
        size_t request = 16 * static_cast<size_t>(c.classIndex + 1);
        std::vector<int> batches;
        std::vector<void*> held;
        // Nothing is given back, so the free list runs empty only when a batch is used up. An
        // empty list means that the next allocate() refills, and batchSize read just before it is
        // the size of that refill. For class 0 the first eight batches hold 255 blocks, so the
        // ninth is noted before the 256th allocation.
        while (batches.size() < c.batches.size()) {
            if (sizeClass.freeList.isEmpty())
                batches.push_back(sizeClass.batchSize);
            held.push_back(pools->allocate(request));
        }
        EXPECT_EQ(batches, c.batches);
        std::set<void*> distinct(held.begin(), held.end());
        EXPECT_EQ(distinct.size(), held.size());
    }
}

TEST(CBlockPools, ReleasedBlockIsTheNextOneServed)
{
    auto pools = makePools();
    // Requests of 40 and 33 bytes both round up to 48, so the later 33 is served from the list
    // that block a went back to.
    void* a = pools->allocate(40);
    void* b = pools->allocate(40);
    pools->release(a);
    EXPECT_EQ(pools->allocate(33), a) << "same class, last in first out";
    pools->release(b);
    pools->release(nullptr);
}

TEST(CBlockPools, ReallocationMovesTheBlockAndKeepsWhatFits)
{
    struct Case { size_t from; size_t to; size_t kept; };
    // What is kept is the smaller of the old usable size and the new request. 100 bytes sit in a
    // 112-byte block, so growing to 5000 keeps 112, while shrinking 5000 to 20 keeps 20.
    const Case cases[] = {
        {16, 8, 8},          // same class: still moves
        {48, 100, 48},       // class 2 grows
        {100, 5000, 112},    // pool to heap keeps the class's usable size
        {5000, 20, 20},      // heap to pool
        {6000, 9000, 6000},  // heap to heap
    };
    auto pools = makePools();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.from);
        uint8_t* block = static_cast<uint8_t*>(pools->allocate(c.from));
        size_t usable = CBlockPools::usableSize(block);
        // The pattern fills the whole usable size, beyond what was asked, since reallocation has
        // to carry that over too.
        for (size_t i = 0; i < usable; ++i)
            block[i] = static_cast<uint8_t>(i * 7 + 1);
        uint8_t* moved = static_cast<uint8_t*>(pools->reallocate(block, c.to));
        // Only the old pointer's value is compared. The block was handed over to reallocate() and
        // must not be read or released again.
        EXPECT_NE(moved, block);
        EXPECT_GE(CBlockPools::usableSize(moved), c.to);
        size_t mismatches = 0;
        for (size_t i = 0; i < c.kept; ++i)
            mismatches += moved[i] != static_cast<uint8_t>(i * 7 + 1);
        EXPECT_EQ(mismatches, 0u);
        pools->release(moved);
    }
    // Without an old block this is a plain allocation: 24 rounds up to 32, class 1.
    void* fresh = pools->reallocate(nullptr, 24);
    EXPECT_EQ(CBlockPools::classByteOf(fresh), 1);
    pools->release(fresh);
}

// While another thread holds a class's lock, an allocating thread must not sleep on it: it
// takes the first block that reaches the free list.
TEST(CBlockPools, AllocationNeverWaitsOnARefillingThread)
{
    // The holder lets go of the lock only after the allocating thread has been joined, so an
    // allocation that slept on the lock would hang for good. The watchdog turns that into a
    // failure.
    pwtest::Watchdog watchdog(10, "an allocation while another thread refills");
    auto pools = makePools();
    constexpr int kClass = 5;
    const size_t request = 16 * (kClass + 1);
    void* first = pools->allocate(request);  // the first refill cuts one block: list empty
    brv::CSizeClass& sizeClass = pools->sizeClass(kClass);
    ASSERT_TRUE(sizeClass.freeList.isEmpty());

    std::atomic<bool> held{false};
    std::atomic<bool> done{false};
    std::thread holder([&] {
        sizeClass.lock.enter();
        held = true;
        while (!done)
            std::this_thread::yield();
        sizeClass.lock.leave();
    });
    // The allocating thread may start only once the lock is taken, or it could do the refill
    // itself.
    while (!held)
        std::this_thread::yield();

    void* got = nullptr;
    std::thread allocating([&] { got = pools->allocate(request); });
    // Gives the other thread time to find the list empty. The result does not depend on it: a late
    // thread finds the released block waiting.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // Released while the holder still has the class lock, so release() must manage without it too.
    pools->release(first);
    allocating.join();
    done = true;
    holder.join();

    EXPECT_EQ(got, first);
    // The first refill cut one block and doubled the batch to 2; another would have made it 4.
    EXPECT_EQ(sizeClass.batchSize, 2) << "no second refill happened";
}

TEST(CBlockPools, ThreadsSharingAClassNeverGetTheSameBlock)
{
    pwtest::Watchdog watchdog(10, "threads sharing a size class");
    auto pools = makePools();
    constexpr int kThreads = 4;
    constexpr int kBlocks = 5000;
    // Sized before the threads start, so each thread touches only its own inner vector and no lock
    // is needed.
    std::vector<std::vector<void*>> got(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kBlocks; ++i) {
                void* block = pools->allocate(64);
                std::memset(block, t, 64);
                got[static_cast<size_t>(t)].push_back(block);
                // Rounds 0, 3, up to 4998 give a block back, 1667 of 5000. Each thread ends with
                // 3333 blocks, 13332 in all.
                if (i % 3 == 0) {  // churn: give some back for the others to take
                    pools->release(got[static_cast<size_t>(t)].back());
                    got[static_cast<size_t>(t)].pop_back();
                }
            }
        });
    }
    for (std::thread& t : threads)
        t.join();
    std::set<void*> distinct;
    size_t total = 0;
    for (int t = 0; t < kThreads; ++t) {
        for (void* block : got[static_cast<size_t>(t)]) {
            // A block served to two threads would carry the number of the one that wrote last, and
            // would also make the set smaller than the total.
            EXPECT_EQ(static_cast<uint8_t*>(block)[63], t) << "another thread wrote this block";
            distinct.insert(block);
            ++total;
        }
    }
    EXPECT_EQ(distinct.size(), total);
}

TEST(Allocator, ZlibAllocationRefusesProductsBeyond32Bits)
{
    // The product is 0x100010000. Cut to 32 bits it would be 0x10000, and the caller would get a
    // block far smaller than it asked for.
    EXPECT_EQ(brv::zlibAlloc(nullptr, 0x10000u, 0x10001u), nullptr);
    void* block = brv::zlibAlloc(nullptr, 3, 7);
    ASSERT_NE(block, nullptr);
    std::memset(block, 0, 21);
    brv::zlibFree(nullptr, block);
}

TEST(AllocationProbe, CountsLiveBytesTheirPeakAndRequests)
{
    brv::CAllocationProbe::start();
    void* a = brv::allocateBlock(1000);
    void* b = brv::allocateBlock(5000);
    const int64_t both = brv::CAllocationProbe::liveBytes();
    brv::freeBlock(a);
    // The first block is gone by now, so about 10000 bytes are live afterwards. The peak must not
    // count the old and the new block together, which would be about 15000.
    b = brv::reallocateBlock(b, 10000);
    const int64_t afterGrowth = brv::CAllocationProbe::liveBytes();
    brv::freeBlock(b);
    const int64_t end = brv::CAllocationProbe::liveBytes();
    const int64_t peak = brv::CAllocationProbe::peakBytes();
    const int64_t requests = brv::CAllocationProbe::requestCount();
    brv::CAllocationProbe::stop();

    // Usable sizes are at least what was asked and, in both builds, less than a class step
    // (pools) or a malloc header (sanitizer build) more.
    EXPECT_GE(both, 6000);
    EXPECT_LT(both, 6000 + 64);
    EXPECT_GE(afterGrowth, 10000);
    EXPECT_LT(afterGrowth, 10000 + 64);
    EXPECT_EQ(end, 0);
    EXPECT_EQ(peak, std::max(both, afterGrowth));
    // Two allocations and one reallocation; the frees do not count as requests.
    EXPECT_EQ(requests, 3);
}

TEST(AllocationProbe, FailsExactlyTheArmedRequest)
{
    // Counting starts with this call: the two allocations are requests 1 and 2, the reallocation
    // is the third.
    brv::CAllocationProbe::failRequest(3);
    void* first = brv::allocateBlock(16);
    void* second = brv::allocateBlock(5000);
    EXPECT_FALSE(brv::CAllocationProbe::hasFailed());
    void* third = brv::reallocateBlock(second, 8000);
    const bool failed = brv::CAllocationProbe::hasFailed();
    void* fourth = brv::allocateBlock(16);
    brv::CAllocationProbe::stop();
    EXPECT_NE(first, nullptr);
    EXPECT_NE(second, nullptr);
    EXPECT_EQ(third, nullptr) << "the third request fails";
    EXPECT_TRUE(failed);
    EXPECT_NE(fourth, nullptr) << "and only that one";
    brv::freeBlock(first);
    brv::freeBlock(second);   // a failed reallocation leaves the old block to its owner
    brv::freeBlock(fourth);
}

TEST(AllocationProbe, FailedNewOfAPooledObjectGivesNullWithoutConstructing)
{
    // Static because a local class cannot use the function's automatic variables.
    static int constructed = 0;
    struct Counted : brv::CPooled
    {
        Counted() { ++constructed; }
        char payload[40];
    };
    brv::CAllocationProbe::failRequest(1);
    // The new expression checks for null and skips the constructor only if the class's operator
    // new is declared as not throwing. Without that, the constructor would run on a null address.
    Counted* made = new Counted();
    brv::CAllocationProbe::stop();
    EXPECT_EQ(made, nullptr);
    EXPECT_EQ(constructed, 0);
}

// An audio thread's count among threads that allocate as they please: only the requests of
// the thread that started the probe are counted, before and after another thread's.
TEST(AllocationProbe, CountsOnlyTheStartingThreadWhenAskedTo)
{
    int64_t requests = -1;
    std::thread counted([&] {
        brv::CAllocationProbe::startOnThisThread();
        void* own = brv::allocateBlock(100);
        // Runs to its end between the two requests of the counted thread, so its own two would
        // show up as a count of 4.
        std::thread other([] {
            void* a = brv::allocateBlock(200);
            void* b = brv::reallocateBlock(a, 9000);
            brv::freeBlock(b);
        });
        other.join();
        own = brv::reallocateBlock(own, 300);
        brv::freeBlock(own);
        requests = brv::CAllocationProbe::requestCount();
        brv::CAllocationProbe::stop();
    });
    counted.join();
    EXPECT_EQ(requests, 2) << "the allocation and the reallocation of the starting thread";
    EXPECT_EQ(brv::CAllocationProbe::liveBytes(), 0);

    // start() counts every thread again.
    brv::CAllocationProbe::start();
    // One allocation on a thread that did not start the probe. Freeing the block and starting the
    // thread add no request.
    std::thread other([] { brv::freeBlock(brv::allocateBlock(64)); });
    other.join();
    const int64_t everyThread = brv::CAllocationProbe::requestCount();
    brv::CAllocationProbe::stop();
    EXPECT_EQ(everyThread, 1);
}

// A refusal counts for the thread that was refused, whichever of the two requests it was,
// and for no other thread: a builder's watch sees its own shortfalls only.
TEST(AllocationProbe, ARefusalIsSeenByTheWatchOfTheRefusedThreadOnly)
{
    for (bool reallocating : {false, true}) {
        SCOPED_TRACE(reallocating ? "reallocateBlock" : "allocateBlock");
        void* kept = brv::allocateBlock(16);
        // A watch reports refusals of its own thread since it was made, so this one has to exist
        // before the other thread's request fails.
        const brv::CRefusalWatch watch;
        bool otherSaw = true;
        std::thread other([&] {
            const brv::CRefusalWatch otherWatch;
            brv::CAllocationProbe::failRequest(1);
            void* refused = reallocating ? brv::reallocateBlock(kept, 64) : brv::allocateBlock(64);
            brv::CAllocationProbe::stop();
            EXPECT_EQ(refused, nullptr);
            otherSaw = otherWatch.refused();
        });
        other.join();
        EXPECT_TRUE(otherSaw);
        EXPECT_FALSE(watch.refused()) << "another thread's refusal";
        void* served = brv::allocateBlock(64);
        EXPECT_FALSE(watch.refused()) << "a request served";
        brv::CAllocationProbe::failRequest(1);
        // A refused reallocation leaves the old block valid. That is why kept can be offered twice
        // and is still freed at the end.
        void* refused = reallocating ? brv::reallocateBlock(kept, 64) : brv::allocateBlock(64);
        brv::CAllocationProbe::stop();
        EXPECT_EQ(refused, nullptr);
        EXPECT_TRUE(watch.refused());
        brv::freeBlock(served);
        brv::freeBlock(kept);
    }
}
