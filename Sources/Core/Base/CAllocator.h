#pragma once

#include <cstddef>
#include <cstdint>

#include "Platform/CCriticalSection.h"
#include "Platform/CLockFreeStack.h"

namespace brv {

/// One size class of the small-block allocator: the blocks of 16·(classIndex + 1) usable
/// bytes, cut from chunks of the run-time heap and kept in a lock-free free list.
struct CSizeClass
{
    CCriticalSection lock;      // only ever tried, and only to refill
    int32_t batchLimit = 128;   // most blocks cut from one chunk
    int32_t stride = 0;         // bytes between blocks in a chunk
    uint8_t classIndex = 0;
    CLockFreeStack freeList;
    CLockFreeStack* freeListHead = &freeList;
    int32_t batchSize = 1;      // blocks cut from the next chunk
    void* chunks = nullptr;     // newest chunk; each chunk's first 8 bytes link the one before
};

/// The small-block allocator: requests of up to 4080 bytes come from 255 size classes of
/// 16-byte steps; larger ones from the run-time heap with a header that names their size.
/// Every block is 16-byte aligned and the byte before it names its class (255: large block).
/// A pooled allocation or release is a pop or push on a lock-free list. A class whose list
/// is empty is refilled with malloc, which may take the run-time heap's lock and call the
/// system; the class lock is only tried, so an allocation that finds another thread
/// refilling spins on the free list until a block arrives. Large blocks always come from
/// malloc and go back through free. Only a class that still has free blocks is served
/// without waiting.
/// The process has one instance (allocateBlock and friends), never destroyed while a
/// CPoolHold lives; tests may make their own. Pooled memory is returned to the run-time heap
/// only when the instance is destroyed.
class CBlockPools
{
public:
    static constexpr int kClassCount = 255;
    static constexpr size_t kLargestPooled = 4080;
    static constexpr uint8_t kLargeBlockFlag = 255;

    CBlockPools();
    ~CBlockPools();

    /// A block of at least n bytes; n = 0 gives a 16-byte block.
    void* allocate(size_t n);
    /// Returns a block of this instance to its pool or the run-time heap; null is ignored.
    void release(void* block);
    /// A new block of n bytes holding the old contents (as much as fits); the block always
    /// moves. A null block is a plain allocation.
    void* reallocate(void* block, size_t n);

    /// Class of a request of n bytes: ((n + 15) / 16) − 1, 0 for n = 0; kClassCount and
    /// above go to the run-time heap.
    static size_t classIndexOf(size_t n) { return n == 0 ? 0 : (n + 15) / 16 - 1; }
    /// Usable bytes of a block of any instance: 16·(class + 1), or a large block's own size.
    static size_t usableSize(const void* block);
    /// The class byte stored before a block (0..254, or kLargeBlockFlag).
    static uint8_t classByteOf(const void* block) { return static_cast<const uint8_t*>(block)[-1]; }

    /// Lays out a large block of n bytes inside heapBlock (n + 25 bytes) and returns the
    /// 16-byte aligned user block 10 to 25 bytes after its start.
    static void* placeLargeBlock(void* heapBlock, size_t n);
    /// The heap block that holds a large user block.
    static void* heapBlockOf(void* userBlock);

    CSizeClass& sizeClass(int index) { return classes[index]; }

private:
    void* refill(CSizeClass& sizeClass);

    CSizeClass classes[kClassCount];

    CBlockPools(const CBlockPools&) = delete;
    CBlockPools& operator=(const CBlockPools&) = delete;
};

/// A hold on the process-wide pools: while one lives, the library's unload leaves the pools
/// and their chunks in place for the rest of the process instead of returning them to the
/// run-time heap. A host that calls exit() while another of its threads is still inside an
/// instance (its audio thread in processReplacing) has the library's static destructors run
/// under that thread's feet; the objects of an instance it never closed then stay whole.
/// Each plug-in instance holds one for its life. Any thread.
class CPoolHold
{
public:
    CPoolHold();
    ~CPoolHold();

private:
    CPoolHold(const CPoolHold&) = delete;
    CPoolHold& operator=(const CPoolHold&) = delete;
};

/// The process-wide allocator. In the sanitizer build every request goes to malloc instead,
/// so that the sanitizers see each block's bounds.
void* allocateBlock(size_t n);
void freeBlock(void* block);
void* reallocateBlock(void* block, size_t n);
/// Usable bytes of a block of allocateBlock or reallocateBlock, at least what was asked for;
/// 0 for null. Any build (the sanitizer build asks the C library).
size_t usableBlockSize(const void* block);

/// Requests of the calling thread that allocateBlock or reallocateBlock answered with null,
/// since the thread began. Most code goes on without the block it was refused (a text stays
/// short, an entry is not made) and cannot say so; code that builds something that must be
/// whole compares this count before and after, and refuses the result when it grew.
uint64_t refusedRequestsOfThisThread();

/// Whether the calling thread was refused a block since the watch was made: for code that
/// builds something whole and cannot tell by itself that a part of it came out short.
class CRefusalWatch
{
public:
    CRefusalWatch() : start(refusedRequestsOfThisThread()) {}
    bool refused() const { return refusedRequestsOfThisThread() != start; }

private:
    uint64_t start;
};

/// Test hooks on the process-wide allocator (allocateBlock and reallocateBlock): the bytes
/// live since start() and their peak, counted through the allocator in every build, and a
/// chosen request made to fail. Off until started; then each request costs a few relaxed
/// atomic operations. Process-wide: a test that uses it runs alone in its program's thread
/// of work (other threads' requests are counted and can be failed too).
class CAllocationProbe
{
public:
    /// Starts counting from zero: live bytes, their peak and the requests served.
    static void start();
    /// As start(), counting only the requests (and bytes) of the calling thread: an audio
    /// thread among threads that allocate as they please.
    static void startOnThisThread();
    /// Stops counting and disarms a pending failure; the figures stay readable.
    static void stop();
    /// Usable bytes allocated since start() less those freed since (blocks from before
    /// start() that are freed make it smaller, even negative).
    static int64_t liveBytes();
    /// The largest liveBytes() seen since start().
    static int64_t peakBytes();
    /// Requests (allocations and reallocations) since start(), failed ones included.
    static int64_t requestCount();
    /// Starts counting if it was off, and makes the request with number n, counted from now
    /// (1 is the next one), return null as an exhausted heap would; 0 disarms.
    static void failRequest(int64_t n);
    /// Whether the armed request has come and was failed.
    static bool hasFailed();
};

/// zlib's allocation functions over the framework allocator; opaque is unused.
void* zlibAlloc(void* opaque, unsigned items, unsigned size);
void zlibFree(void* opaque, void* block);

/// Base of classes whose instances come from the framework allocator. The library never
/// replaces the global operator new, which belongs to the host's process. operator new is
/// noexcept: when the heap is exhausted a new-expression gives null without running the
/// constructor, and whoever made the object reports "out of memory" instead of throwing.
struct CPooled
{
    static void* operator new(size_t n) noexcept { return allocateBlock(n); }
    static void operator delete(void* block) { freeBlock(block); }
};

} // namespace brv
