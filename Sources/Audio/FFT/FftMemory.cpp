/*
 * Serves the transforms with aligned memory, zero fills, scaling by a constant and a cache-size
 * query. Blocks come from a replaceable allocate/release pair and carry their raw address just in
 * front, which is how the release finds it again. The zero fills all end in one routine, which
 * aligns the destination and then picks cached or streaming stores for the bulk. The cache size is
 * probed through CPUID on first demand and kept in one atomic word. The allocation pair is a plain
 * pointer without synchronisation, unlike that word.
 */
#include "Audio/FFT/FftMemory.h"

// Every FFT build calls this unit: it stays at baseline x86-64, which any level runs.
#ifdef __SSE3__
#error "The FFT builds' shared units must be compiled for baseline x86-64 (SSE2, no SSE3)"
#endif

#include <emmintrin.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "Audio/FFT/FftProbes.h"
#include "Platform/CpuFeatures.h"

namespace brv {

namespace {

constexpr uint64_t kAlignment = 32;
// The 40 bytes are 8 for the start word, up to 31 to reach the boundary, and 1 to spare.
constexpr uint64_t kAlignedOverhead = 40;   // room for the start word and the rounding

void* cAllocate(uint64_t bytes)
{
    return std::malloc(static_cast<size_t>(bytes));
}

void cRelease(void* block)
{
    std::free(block);
}

const CAlignedAllocHooks kCHooks = {cAllocate, cRelease};
const CAlignedAllocHooks* g_allocHooks = &kCHooks;

// Fills below this length never bypass the cache.
constexpr int64_t kStreamingMinimum = 524288;

inline void store16(uint8_t* p)
{
    _mm_store_si128(reinterpret_cast<__m128i*>(p), _mm_setzero_si128());
}

// 0 to 15 bytes: two overlapping stores of the widest size that fits.
inline void fillTail(uint8_t* d, int64_t n)
{
    // For n = 11 the stores cover bytes 0 to 7 and 3 to 10; the overlap is harmless because both
    // write zeros. A count of 0 or less reaches the byte loop and writes nothing.
    if (n >= 8) {
        std::memset(d, 0, 8);
        std::memset(d + n - 8, 0, 8);
    } else if (n >= 4) {
        std::memset(d, 0, 4);
        std::memset(d + n - 4, 0, 4);
    } else {
        for (int64_t i = 0; i < n; ++i)
            d[i] = 0;
    }
}

constexpr int32_t kLeafCacheParameters = 4;
constexpr int32_t kCacheSubLeaves = 32;
constexpr uint32_t kCacheTypeMask = 0x1F;
constexpr uint32_t kCacheTypeNone = 0;
constexpr uint32_t kCacheTypeInstruction = 2;

// The kept answer of getCacheSize: the status in the high word, the size in the low word;
// kCacheUnknown until the first query.
constexpr int64_t kCacheUnknown = int64_t(1) << 62;
std::atomic<int64_t> g_cacheAnswer{kCacheUnknown};

// The size goes through uint32_t so that a set top bit cannot sign-extend into the status half.
// One word holds both, so a reader cannot see the status of one probe with the size of another.
int64_t packCacheAnswer(PrimStatus status, int32_t size)
{
    return (static_cast<int64_t>(status) << 32) | static_cast<uint32_t>(size);
}

int64_t probeCacheSize()
{
    if (cpuidMaxLeaf() < 2 || cpuIsGenuineIntel() != 1)
        return packCacheAnswer(statusCpuUnsupported, 0);
    if (cpuidMaxLeaf() >= 4) {
        uint32_t largest = 0;
        for (int32_t i = 0; i < kCacheSubLeaves; ++i) {
            CCpuidRecord r;
            cpuidProbe(&r, kLeafCacheParameters, i);
            uint32_t type = r.eax & kCacheTypeMask;
            // Type 0 ends the processor's list of caches; the 32 sub-leaves only bound the loop
            // should no terminator appear.
            if (type == kCacheTypeNone)
                break;
            if (type == kCacheTypeInstruction)
                continue;
            // CPUID stores each of these fields minus one. Fields of 63 (line), 0 (partitions), 7
            // (ways) and 63 (sets) give 64 × 1 × 8 × 64 = 32768 bytes.
            uint32_t lineSize = (r.ebx & 0xFFF) + 1;
            uint32_t partitions = ((r.ebx >> 12) & 0x3FF) + 1;
            uint32_t ways = ((r.ebx >> 22) & 0x3FF) + 1;
            uint32_t sets = r.ecx + 1;
            uint32_t bytes = lineSize * sets * partitions * ways;   // 32-bit, as the processor's own
            if (bytes > largest)
                largest = bytes;
        }
        if (largest == 0)
            return packCacheAnswer(statusCacheSizeUnknown, 0);
        return packCacheAnswer(statusOk, static_cast<int32_t>(largest));
    }
    // Reached when the highest leaf is 2 or 3, where the descriptor bytes are the only source; a
    // negative result means no size was found.
    int32_t bytes = cpuCacheFromDescriptors(kCacheDescriptors);
    if (bytes < 0)
        return packCacheAnswer(statusCacheSizeUnknown, 0);
    return packCacheAnswer(statusOk, bytes);
}

} // namespace

const CAlignedAllocHooks* setAlignedAllocHooks(const CAlignedAllocHooks* hooks)
{
    const CAlignedAllocHooks* previous = g_allocHooks;
    g_allocHooks = hooks ? hooks : &kCHooks;
    return previous;
}

void* alignedMalloc(int32_t length)
{
    if (length <= 0)
        return nullptr;
    uint64_t total = static_cast<uint64_t>(length) + kAlignedOverhead;
    void* block = g_allocHooks->allocate(total);
    if (!block)
        return nullptr;
    uintptr_t start = reinterpret_cast<uintptr_t>(block);
    // The result lies 8 to 39 bytes past start, so the start word fits in front and the length
    // still fits behind. A start ending in 0x10 gives 16 + 39 = 55, rounded down to 32: a gap of
    // 16 bytes.
    uintptr_t aligned = (start + kAlignedOverhead - 1) & ~(uintptr_t(kAlignment) - 1);
    std::memcpy(reinterpret_cast<void*>(aligned - sizeof(void*)), &block, sizeof(void*));
    return reinterpret_cast<void*>(aligned);
}

void alignedFree(void* block)
{
    if (!block)
        return;
    // The release goes to the pair installed now, so a block must be freed while hooks matching
    // its allocation are in place.
    void* start = nullptr;
    std::memcpy(&start, static_cast<uint8_t*>(block) - sizeof(void*), sizeof(void*));
    g_allocHooks->release(start);
}

void* fftAllocWork(int32_t bytes)
{
    if (bytes <= 0)
        return nullptr;
    return alignedMalloc(bytes);
}

void fftFreeWork(void* block)
{
    alignedFree(block);
}

bool zeroFillStreams(int64_t remaining)
{
    if (remaining <= kStreamingMinimum)
        return false;
    if (cpuIsGenuineIntel() != 1)
        return false;
    // A negative threshold means none is known, and the fill then stays in the cache.
    int32_t threshold = cpuCacheFromDescriptors(kStreamingThresholds);
    return threshold >= 0 && remaining >= threshold;
}

void* zeroFillBytes(void* destination, int64_t length)
{
    uint8_t* d = static_cast<uint8_t*>(destination);
    int64_t n = length;
    if (n < 16) {
        fillTail(d, n);
        return destination;
    }
    uint32_t misalign = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(d) & 15);
    if (misalign) {
        // The set bits of k choose the stores, smallest first, so each lands on its own natural
        // boundary. An address ending in 5 gives k = 11: 1 byte to 6, 2 to 8, then 8 to 16. Since
        // k is at most 15, the 16 bytes ensured above cover it.
        uint32_t k = 16 - misalign;
        if (k & 1) { *d = 0; d += 1; }
        if (k & 2) { std::memset(d, 0, 2); d += 2; }
        if (k & 4) { std::memset(d, 0, 4); d += 4; }
        if (k & 8) { std::memset(d, 0, 8); d += 8; }
        n -= k;
        if (n == 0)
            return destination;
    }
    if (n >= 64) {
        if (zeroFillStreams(n)) {
            const __m128i z = _mm_setzero_si128();
            while (n >= 16) {
                _mm_stream_si128(reinterpret_cast<__m128i*>(d), z);
                d += 16;
                n -= 16;
            }
            // Streaming stores are weakly ordered; the fence makes them visible before any store
            // that follows, such as a flag telling another thread the block is ready.
            _mm_sfence();
        } else {
            while (n >= 64) {
                store16(d);
                store16(d + 16);
                store16(d + 32);
                store16(d + 48);
                d += 64;
                n -= 64;
            }
        }
    }
    // Takes up to three blocks left by the 64-byte loop, or a fill that was below 64 bytes; after
    // streaming, fewer than 16 bytes remain.
    while (n >= 16) {
        store16(d);
        d += 16;
        n -= 16;
    }
    fillTail(d, n);
    return destination;
}

PrimStatus vecZero(double* destination, int32_t count)
{
    if (!destination)
        return statusNullPointer;
    if (count <= 0)
        return statusBadLength;
    zeroFillBytes(destination, static_cast<int64_t>(count) * 8);
    return statusOk;
}

void fftBlockFill(void* destination, int32_t bytes)
{
    zeroFillBytes(destination, bytes);
}

PrimStatus fftZeroFill(void* block, int32_t bytes)
{
    if (!block)
        return statusNullPointer;
    if (bytes <= 0)
        return statusBadLength;
    fftBlockFill(block, bytes);
    return statusOk;
}

void vecMulC(double scale, double* data, int32_t count)
{
    // Past 131,072 values the steps ask for the data 512 bytes ahead: the scaling of a large
    // transform walks arrays far beyond the caches.
    constexpr int32_t kPrefetchFrom = 131072;
    constexpr int32_t kPrefetchDoubles = 64;
    // Single values through memcpy: the data may lie off the 8-byte grid.
    auto mulOne = [data, scale](int32_t j) {
        double v;
        std::memcpy(&v, data + j, sizeof v);
        v *= scale;
        std::memcpy(data + j, &v, sizeof v);
    };
    int32_t i = 0;
    const uintptr_t at = reinterpret_cast<uintptr_t>(data);
    // Data off the 8-byte grid can never reach a 16-byte boundary in whole doubles, so it skips
    // this step and takes the unaligned branch. The lone value is scaled before count is
    // consulted, hence the minimum of 1.
    if ((at & 7) == 0 && (at & 15) != 0)
        mulOne(i++);   // one value alone brings the rest to a 16-byte boundary
    const bool aligned = (reinterpret_cast<uintptr_t>(data + i) & 15) == 0;
    // Ten values starting 8 bytes past a boundary split into 1 alone, 2 steps of 4, and 1 in the
    // closing loop.
    const int32_t steps = (count - i) / 4;
    const bool prefetch = count - i > kPrefetchFrom;
    const __m128d factor = _mm_set1_pd(scale);
    for (int32_t k = 0; k < steps; ++k, i += 4) {
        // Near the end this address lies past the array, which is harmless: a prefetch is a hint
        // and does not fault.
        if (prefetch)
            _mm_prefetch(reinterpret_cast<const char*>(data + i + kPrefetchDoubles), _MM_HINT_T0);
        if (aligned) {
            _mm_store_pd(data + i, _mm_mul_pd(_mm_load_pd(data + i), factor));
            _mm_store_pd(data + i + 2, _mm_mul_pd(_mm_load_pd(data + i + 2), factor));
        } else {
            _mm_storeu_pd(data + i, _mm_mul_pd(_mm_loadu_pd(data + i), factor));
            _mm_storeu_pd(data + i + 2, _mm_mul_pd(_mm_loadu_pd(data + i + 2), factor));
        }
    }
    for (; i < count; ++i)
        mulOne(i);
}

PrimStatus getCacheSize(int32_t* size)
{
    if (!size)
        return statusNullPointer;
    int64_t answer = g_cacheAnswer.load(std::memory_order_acquire);
    if (answer == kCacheUnknown) {
        // If the exchange fails, it loads the other thread's stored word into answer, so both
        // callers return the same pair.
        int64_t probed = probeCacheSize();
        // A thread that asked at the same time probed the same processor: either answer stands.
        if (g_cacheAnswer.compare_exchange_strong(answer, probed, std::memory_order_acq_rel))
            answer = probed;
    }
    *size = static_cast<int32_t>(static_cast<uint32_t>(answer));
    return static_cast<PrimStatus>(answer >> 32);
}

void resetCacheSizeQuery()
{
    g_cacheAnswer.store(kCacheUnknown, std::memory_order_release);
}

} // namespace brv
