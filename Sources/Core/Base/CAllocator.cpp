#include "Core/Base/CAllocator.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

#if BRV_MALLOC_ONLY
#include <malloc.h>
#endif

#include "Core/Base/StaticInit.h"

namespace brv {

namespace {

// Bytes a chunk or large block needs beyond its payload: room to align the first block to
// 16 bytes while keeping at least 10 bytes of header before it.
constexpr size_t kHeaderRoom = 25;

uint8_t* alignedStart(void* heapBlock)
{
    uintptr_t at = reinterpret_cast<uintptr_t>(heapBlock);
    return static_cast<uint8_t*>(heapBlock) + (kHeaderRoom - (at + 9) % 16);
}

} // namespace

CBlockPools::CBlockPools()
{
    for (int j = 0; j < kClassCount; ++j) {
        CSizeClass& c = classes[j];
        c.classIndex = static_cast<uint8_t>(j);
        c.batchSize = 1;
        c.stride = 16 * (j + 2);
        c.batchLimit = c.stride >= 2048 ? 64 : 128;
    }
}

CBlockPools::~CBlockPools()
{
    for (int j = kClassCount - 1; j >= 0; --j) {
        void* chunk = classes[j].chunks;
        while (chunk != nullptr) {
            void* previous;
            std::memcpy(&previous, chunk, sizeof previous);
            std::free(chunk);
            chunk = previous;
        }
        classes[j].chunks = nullptr;
    }
}

void* CBlockPools::allocate(size_t n)
{
    size_t index = classIndexOf(n);
    if (index < kClassCount) {
        CSizeClass& c = classes[index];
        if (CStackEntry* block = c.freeListHead->pop())
            return block;
        return refill(c);
    }
    void* heapBlock = std::malloc(n + kHeaderRoom);
    if (heapBlock == nullptr)
        return nullptr;
    return placeLargeBlock(heapBlock, n);
}

void* CBlockPools::refill(CSizeClass& c)
{
    // Never wait on the class lock: whoever holds it is filling the free list, so take the
    // first block that arrives there instead.
    while (!c.lock.tryEnter()) {
        if (CStackEntry* block = c.freeListHead->pop())
            return block;
    }

    size_t stride = static_cast<size_t>(c.stride);
    size_t count = static_cast<size_t>(c.batchSize);
    uint8_t* chunk = static_cast<uint8_t*>(std::malloc(count * stride + kHeaderRoom));
    if (chunk == nullptr) {
        c.lock.leave();
        return nullptr;
    }
    std::memcpy(chunk, &c.chunks, sizeof c.chunks);
    c.chunks = chunk;

    uint8_t* first = alignedStart(chunk);
    for (size_t i = 0; i < count; ++i)
        first[i * stride - 1] = c.classIndex;
    for (size_t i = 1; i < count; ++i)
        c.freeListHead->push(reinterpret_cast<CStackEntry*>(first + i * stride));

    if (c.batchSize < c.batchLimit)
        c.batchSize *= 2;
    c.lock.leave();
    return first;
}

void CBlockPools::release(void* block)
{
    if (block == nullptr)
        return;
    uint8_t classByte = classByteOf(block);
    if (classByte == kLargeBlockFlag) {
        std::free(heapBlockOf(block));
        return;
    }
    classes[classByte].freeListHead->push(static_cast<CStackEntry*>(block));
}

void* CBlockPools::reallocate(void* block, size_t n)
{
    if (block == nullptr)
        return allocate(n);
    size_t oldSize = usableSize(block);
    void* moved = allocate(n);
    if (moved == nullptr)
        return nullptr;
    std::memcpy(moved, block, oldSize < n ? oldSize : n);
    release(block);
    return moved;
}

size_t CBlockPools::usableSize(const void* block)
{
    uint8_t classByte = classByteOf(block);
    if (classByte != kLargeBlockFlag)
        return 16 * (static_cast<size_t>(classByte) + 1);
    uint64_t size;
    std::memcpy(&size, static_cast<const uint8_t*>(block) - 9, sizeof size);
    return static_cast<size_t>(size);
}

void* CBlockPools::placeLargeBlock(void* heapBlock, size_t n)
{
    uint8_t* bytes = static_cast<uint8_t*>(heapBlock);
    // Each of the first 16 bytes holds its own offset, so the byte 10 before the user block
    // leads back to the heap block whatever the alignment turned out to be.
    for (uint8_t k = 0; k < 16; ++k)
        bytes[k] = k;
    uint8_t* user = alignedStart(heapBlock);
    uint64_t size = n;
    std::memcpy(user - 9, &size, sizeof size);
    user[-1] = kLargeBlockFlag;
    return user;
}

void* CBlockPools::heapBlockOf(void* userBlock)
{
    uint8_t* user = static_cast<uint8_t*>(userBlock);
    return user - 10 - user[-10];
}

namespace {

std::atomic<int64_t> g_poolHolds{0};

// The process-wide pools, built before every other static object of the library in storage
// of their own, and destroyed at its unload only when no hold is left. At a host's exit()
// the static destructors run while the host's other threads go on, and an instance the host
// never closed lives in these chunks while its audio thread still calls in; kept, they stay
// reachable from this storage for the rest of the process.
class CProcessPools
{
public:
    CProcessPools() { new (storage) CBlockPools(); }
    ~CProcessPools()
    {
        if (g_poolHolds.load(std::memory_order_acquire) == 0)
            pools().~CBlockPools();
    }
    CBlockPools& pools() { return *std::launder(reinterpret_cast<CBlockPools*>(storage)); }

private:
    alignas(CBlockPools) unsigned char storage[sizeof(CBlockPools)];
};

CProcessPools g_processPools BRV_STATIC_ORDER(kStaticAllocator);

#if BRV_MALLOC_ONLY

void* rawAllocate(size_t n)
{
    return std::malloc(n == 0 ? 1 : n);
}

void rawFree(void* block)
{
    std::free(block);
}

void* rawReallocate(void* block, size_t n)
{
    return std::realloc(block, n == 0 ? 1 : n);
}

int64_t usableBytes(void* block)
{
    return block == nullptr ? 0 : static_cast<int64_t>(malloc_usable_size(block));
}

#else

void* rawAllocate(size_t n)
{
    return g_processPools.pools().allocate(n);
}

void rawFree(void* block)
{
    g_processPools.pools().release(block);
}

void* rawReallocate(void* block, size_t n)
{
    return g_processPools.pools().reallocate(block, n);
}

int64_t usableBytes(void* block)
{
    return block == nullptr ? 0 : static_cast<int64_t>(CBlockPools::usableSize(block));
}

#endif

// The probe's state. Relaxed order throughout: the figures are read by the thread that
// made the requests, after them.
std::atomic<bool> g_probing{false};
std::atomic<int64_t> g_liveBytes{0};
std::atomic<int64_t> g_peakBytes{0};
std::atomic<int64_t> g_requests{0};
std::atomic<int64_t> g_failAt{0};
std::atomic<bool> g_failed{false};
// The one thread whose requests count (its marker's address), or null for every thread.
std::atomic<const void*> g_probedThread{nullptr};
thread_local char t_threadMarker = 0;

// Whether the probe counts the calling thread's requests now.
bool probesThisThread()
{
    if (!g_probing.load(std::memory_order_relaxed))
        return false;
    const void* only = g_probedThread.load(std::memory_order_relaxed);
    return only == nullptr || only == &t_threadMarker;
}

// Counts one request; false when it is the one armed to fail.
bool admitRequest()
{
    int64_t number = g_requests.fetch_add(1, std::memory_order_relaxed) + 1;
    if (number != g_failAt.load(std::memory_order_relaxed))
        return true;
    g_failed.store(true, std::memory_order_relaxed);
    return false;
}

// Refusals of this thread; only a refusal touches it.
thread_local uint64_t t_refusedRequests = 0;

void* noteRefusal()
{
    ++t_refusedRequests;
    return nullptr;
}

void countBytes(int64_t delta)
{
    int64_t live = g_liveBytes.fetch_add(delta, std::memory_order_relaxed) + delta;
    int64_t peak = g_peakBytes.load(std::memory_order_relaxed);
    while (live > peak && !g_peakBytes.compare_exchange_weak(peak, live, std::memory_order_relaxed)) {
    }
}

} // namespace

CPoolHold::CPoolHold()
{
    g_poolHolds.fetch_add(1, std::memory_order_relaxed);
}

CPoolHold::~CPoolHold()
{
    g_poolHolds.fetch_sub(1, std::memory_order_release);
}

size_t usableBlockSize(const void* block)
{
    return static_cast<size_t>(usableBytes(const_cast<void*>(block)));
}

void* allocateBlock(size_t n)
{
    if (!probesThisThread()) {
        void* block = rawAllocate(n);
        return block != nullptr ? block : noteRefusal();
    }
    if (!admitRequest())
        return noteRefusal();
    void* block = rawAllocate(n);
    if (block == nullptr)
        return noteRefusal();
    countBytes(usableBytes(block));
    return block;
}

void freeBlock(void* block)
{
    if (block != nullptr && probesThisThread())
        countBytes(-usableBytes(block));
    rawFree(block);
}

void* reallocateBlock(void* block, size_t n)
{
    if (!probesThisThread()) {
        void* moved = rawReallocate(block, n);
        return moved != nullptr ? moved : noteRefusal();
    }
    if (!admitRequest())
        return noteRefusal();
    int64_t before = usableBytes(block);
    void* moved = rawReallocate(block, n);
    if (moved == nullptr)
        return noteRefusal();
    countBytes(usableBytes(moved) - before);
    return moved;
}

uint64_t refusedRequestsOfThisThread()
{
    return t_refusedRequests;
}

namespace {

// Resets the figures and counts the requests of thread (null: of every thread) from now on.
void startProbe(const void* thread)
{
    g_probing.store(false, std::memory_order_relaxed);
    g_probedThread.store(thread, std::memory_order_relaxed);
    g_liveBytes.store(0, std::memory_order_relaxed);
    g_peakBytes.store(0, std::memory_order_relaxed);
    g_requests.store(0, std::memory_order_relaxed);
    g_failAt.store(0, std::memory_order_relaxed);
    g_failed.store(false, std::memory_order_relaxed);
    g_probing.store(true, std::memory_order_seq_cst);
}

} // namespace

void CAllocationProbe::start()
{
    startProbe(nullptr);
}

void CAllocationProbe::startOnThisThread()
{
    startProbe(&t_threadMarker);
}

void CAllocationProbe::stop()
{
    g_failAt.store(0, std::memory_order_relaxed);
    g_probing.store(false, std::memory_order_seq_cst);
}

int64_t CAllocationProbe::liveBytes()
{
    return g_liveBytes.load(std::memory_order_relaxed);
}

int64_t CAllocationProbe::peakBytes()
{
    return g_peakBytes.load(std::memory_order_relaxed);
}

int64_t CAllocationProbe::requestCount()
{
    return g_requests.load(std::memory_order_relaxed);
}

void CAllocationProbe::failRequest(int64_t n)
{
    if (!g_probing.load(std::memory_order_relaxed))
        start();
    g_failed.store(false, std::memory_order_relaxed);
    g_failAt.store(n <= 0 ? 0 : g_requests.load(std::memory_order_relaxed) + n, std::memory_order_relaxed);
}

bool CAllocationProbe::hasFailed()
{
    return g_failed.load(std::memory_order_relaxed);
}

void* zlibAlloc(void*, unsigned items, unsigned size)
{
    // A product past 32 bits would wrap into a short block; zlib takes null as out of memory.
    uint64_t bytes = static_cast<uint64_t>(items) * size;
    if (bytes > UINT32_MAX)
        return nullptr;
    return allocateBlock(static_cast<size_t>(bytes));
}

void zlibFree(void*, void* block)
{
    freeBlock(block);
}

} // namespace brv
