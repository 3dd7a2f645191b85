/*
 * Fills byte blocks with zeros and copies them, choosing the method by length and alignment.
 * Blocks under 256 bytes are split by the bits of their length; longer ones first store an
 * unaligned head, so that the main loop can use aligned stores, and run backwards from a set size
 * on. The Large variants stream past the cache when fftBypassesCache agrees, and otherwise hand
 * over to the ordinary routines. The two entry points that return a status check their arguments
 * and then pick a variant by size; the block routines check nothing.
 */
#include <cstring>

#include "Audio/FFT/Avx/FftAvx.h"
#include "Audio/FFT/Avx/FftAvxLanes.h"
#include "Audio/FFT/FftMemory.h"

namespace brv::avx {

namespace {

constexpr int64_t kSmallBytes = 256;
constexpr int64_t kBackwardZeroBytes = 32768;      // from here the zero fill runs backwards
constexpr int64_t kBackwardCopyBytes = 16384;      // and the copy
constexpr int64_t kStreamingZeroBytes = 2097152;   // fills above this may bypass the cache
constexpr int64_t kStreamingCopyBytes = 1048576;   // copies above this

inline __m256i zero8() { return _mm256_setzero_si256(); }
inline void put32(uint8_t* d, __m256i v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(d), v); }
inline void put32a(uint8_t* d, __m256i v) { _mm256_store_si256(reinterpret_cast<__m256i*>(d), v); }
inline __m256i get32(const uint8_t* s) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s)); }
inline __m256i get32a(const uint8_t* s) { return _mm256_load_si256(reinterpret_cast<const __m256i*>(s)); }
inline __m128i get16(const uint8_t* s) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(s)); }
inline __m128i get16a(const uint8_t* s) { return _mm_load_si128(reinterpret_cast<const __m128i*>(s)); }
inline void put16(uint8_t* d, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(d), v); }
inline void put16a(uint8_t* d, __m128i v) { _mm_store_si128(reinterpret_cast<__m128i*>(d), v); }

// Below 256 bytes: pieces of 128 (four 32-byte stores) down to 1 byte as the bits of n say.
void zeroBits(uint8_t* d, int64_t n)
{
    // For n = 77 = 64 + 8 + 4 + 1 this loop stores two vectors, and the memset loop below finishes
    // with 8, 4 and 1 bytes.
    for (int64_t piece = 128; piece >= 32; piece /= 2)
        if (n & piece) {
            for (int64_t i = 0; i < piece; i += 32)
                put32(d + i, zero8());
            d += piece;
        }
    if (n & 16) {
        put16(d, _mm_setzero_si128());
        d += 16;
    }
    for (int64_t piece = 8; piece >= 1; piece /= 2)
        if (n & piece) {
            std::memset(d, 0, static_cast<size_t>(piece));
            d += piece;
        }
}

// Works like zeroBits, with s and d advancing together; n = 200 moves as 128 + 64 + 8. It needs no
// alignment, and n must be below 256 because higher bits are ignored.
void copyBits(const uint8_t* s, uint8_t* d, int64_t n)
{
    for (int64_t piece = 128; piece >= 32; piece /= 2)
        if (n & piece) {
            // A whole piece is loaded before any of it is stored.
            __m256i v[4];
            for (int64_t i = 0; i < piece / 32; ++i)
                v[i] = get32(s + 32 * i);
            for (int64_t i = 0; i < piece / 32; ++i)
                put32(d + 32 * i, v[i]);
            s += piece;
            d += piece;
        }
    if (n & 16) {
        put16(d, get16(s));
        s += 16;
        d += 16;
    }
    for (int64_t piece = 8; piece >= 1; piece /= 2)
        if (n & piece) {
            std::memcpy(d, s, static_cast<size_t>(piece));
            s += piece;
            d += piece;
        }
}

// The tail of a streaming fill or copy below 64 bytes: 32 and 16 non-temporal, the rest plain.
void streamTail(const uint8_t* s, uint8_t* d, int64_t n)
{
    // The caller passes d on a 64-byte boundary. Taking 32 before 16 keeps d aligned as each
    // non-temporal store requires; the smaller pieces have no such form here.
    if (n & 32) {
        _mm256_stream_si256(reinterpret_cast<__m256i*>(d), s ? get32(s) : zero8());
        // A null s selects the zero fill, so it has to stay null instead of being advanced.
        s = s ? s + 32 : nullptr;
        d += 32;
    }
    if (n & 16) {
        _mm_stream_si128(reinterpret_cast<__m128i*>(d), s ? get16(s) : _mm_setzero_si128());
        s = s ? s + 16 : nullptr;
        d += 16;
    }
    for (int64_t piece = 8; piece >= 1; piece /= 2)
        if (n & piece) {
            if (s) {
                std::memcpy(d, s, static_cast<size_t>(piece));
                s += piece;
            } else {
                std::memset(d, 0, static_cast<size_t>(piece));
            }
            d += piece;
        }
}

} // namespace

// True only for a length above both the threshold and the reported cache size. A failed query or a
// size of 0 counts as no, which leaves the caller on the ordinary path.
bool fftBypassesCache(int64_t length, int64_t threshold)
{
    if (length <= threshold)
        return false;
    int32_t cache = 0;
    return getCacheSize(&cache) == statusOk && cache > 0 && cache < length;
}

void* fftBlockZero(void* destination, int64_t length)
{
    uint8_t* d = static_cast<uint8_t*>(destination);
    int64_t n = length;
    if (n < kSmallBytes) {
        zeroBits(d, n);
        return destination;
    }
    // With off = 8 the store covers 32 bytes but d moves only 24, so the last 8 are written again
    // by what follows. At least 256 bytes are present, so the head fits.
    if (const int64_t off = reinterpret_cast<uintptr_t>(d) & 31) {
        put32(d, zero8());
        d += 32 - off;
        n -= 32 - off;
    }
    // The test sees the length left after the head: 32768 bytes starting at off = 8 leave 32744
    // and still run forwards.
    if (n >= kBackwardZeroBytes) {
        // Two unaligned stores cover the last 64 bytes, overlapping the whole blocks below, so n
        // can drop to a multiple of 64 and each 16-byte store in the loop stays aligned.
        if (n % 64) {
            put32(d + n - 64, zero8());
            put32(d + n - 32, zero8());
            n -= n % 64;
        }
        for (int64_t at = n - 64; at >= 0; at -= 64)
            for (int64_t i = 0; i < 64; i += 16)
                put16a(d + at + i, _mm_setzero_si128());
        return destination;
    }
    for (; n >= kSmallBytes; n -= kSmallBytes, d += kSmallBytes)
        for (int64_t i = 0; i < kSmallBytes; i += 32)
            put32a(d + i, zero8());
    // Fewer than 256 bytes are left here, as zeroBits needs.
    zeroBits(d, n);
    return destination;
}

void* fftBlockZeroLarge(void* destination, int64_t length)
{
    if (!fftBypassesCache(length, kStreamingZeroBytes))
        return fftBlockZero(destination, length);
    uint8_t* d = static_cast<uint8_t*>(destination);
    int64_t n = length;
    // Aligns to 64 so that each loop step streams one full cache line. With off = 48, 64 bytes are
    // written and d moves 16; the other 48 are written again.
    if (const int64_t off = reinterpret_cast<uintptr_t>(d) & 63) {
        put32(d, zero8());
        put32(d + 32, zero8());
        d += 64 - off;
        n -= 64 - off;
    }
    for (; n >= 64; n -= 64, d += 64) {
        _mm256_stream_si256(reinterpret_cast<__m256i*>(d), zero8());
        _mm256_stream_si256(reinterpret_cast<__m256i*>(d + 32), zero8());
    }
    streamTail(nullptr, d, n);
    // Non-temporal stores are weakly ordered; the fence puts them before any store that follows.
    _mm_sfence();
    return destination;
}

PrimStatus fftZeroDoubles(double* data, int32_t count)
{
    if (!data)
        return statusNullPointer;
    if (count <= 0)
        return statusBadLength;
    // Widened before multiplying: 300,000,000 doubles take 2,400,000,000 bytes, more than an
    // int32_t holds.
    const int64_t bytes = static_cast<int64_t>(count) * 8;
    if (bytes > kStreamingZeroBytes)
        fftBlockZeroLarge(data, bytes);
    else
        fftBlockZero(data, bytes);
    return statusOk;
}

// Only the destination is brought to a boundary; the source then has whatever alignment it has,
// and the loops choose their loads by it.
void* fftBlockCopy(const void* source, void* destination, int64_t length)
{
    const uint8_t* s = static_cast<const uint8_t*>(source);
    uint8_t* d = static_cast<uint8_t*>(destination);
    int64_t n = length;
    if (n < kSmallBytes) {
        copyBits(s, d, n);
        return destination;
    }
    if (const int64_t off = reinterpret_cast<uintptr_t>(d) & 31) {
        put32(d, get32(s));
        s += 32 - off;
        d += 32 - off;
        n -= 32 - off;
    }
    // Must be taken after the head step, which moves s as well: an aligned source with off = 8 is
    // now 24 bytes past its boundary.
    const bool sourceAligned32 = (reinterpret_cast<uintptr_t>(s) & 31) == 0;
    if (n >= kBackwardCopyBytes) {
        if (n % 64) {
            // Both tail vectors are read before either is written.
            const __m256i a = get32(s + n - 64), b = get32(s + n - 32);
            put32(d + n - 64, a);
            put32(d + n - 32, b);
            n -= n % 64;
        }
        for (int64_t at = n - 64; at >= 0; at -= 64) {
            __m128i v[4];
            for (int i = 0; i < 4; ++i)
                v[i] = sourceAligned32 ? get16a(s + at + 16 * i) : get16(s + at + 16 * i);
            for (int i = 0; i < 4; ++i)
                put16a(d + at + 16 * i, v[i]);
        }
        return destination;
    }
    // A source on the 16-byte grid moves in 32-byte vectors, 256 bytes a step; any other moves in
    // 16-byte pieces, 64 a step. Either way copyBits receives less than 256 bytes.
    if ((reinterpret_cast<uintptr_t>(s) & 15) == 0) {
        for (; n >= kSmallBytes; n -= kSmallBytes, s += kSmallBytes, d += kSmallBytes)
            for (int64_t i = 0; i < kSmallBytes; i += 32)
                put32a(d + i, sourceAligned32 ? get32a(s + i) : get32(s + i));
    } else {
        for (; n >= 64; n -= 64, s += 64, d += 64)
            for (int64_t i = 0; i < 64; i += 16)
                put16a(d + i, get16(s + i));
    }
    copyBits(s, d, n);
    return destination;
}

// Follows fftBlockZeroLarge, with a streaming threshold of 1 MB instead of 2 MB. Only the
// destination is aligned, so source loads stay unaligned throughout.
void* fftBlockCopyLarge(const void* source, void* destination, int64_t length)
{
    if (!fftBypassesCache(length, kStreamingCopyBytes))
        return fftBlockCopy(source, destination, length);
    const uint8_t* s = static_cast<const uint8_t*>(source);
    uint8_t* d = static_cast<uint8_t*>(destination);
    int64_t n = length;
    if (const int64_t off = reinterpret_cast<uintptr_t>(d) & 63) {
        const __m256i a = get32(s), b = get32(s + 32);
        put32(d, a);
        put32(d + 32, b);
        s += 64 - off;
        d += 64 - off;
        n -= 64 - off;
    }
    for (; n >= 64; n -= 64, s += 64, d += 64) {
        const __m256i a = get32(s), b = get32(s + 32);
        _mm256_stream_si256(reinterpret_cast<__m256i*>(d), a);
        _mm256_stream_si256(reinterpret_cast<__m256i*>(d + 32), b);
    }
    streamTail(s, d, n);
    _mm_sfence();
    return destination;
}

// Null pointers are reported ahead of a bad length when both apply.
PrimStatus fftCopyBytes(const void* source, void* destination, int32_t length)
{
    if (!source || !destination)
        return statusNullPointer;
    if (length < 1)
        return statusBadLength;
    if (length > kStreamingCopyBytes)
        fftBlockCopyLarge(source, destination, length);
    else
        fftBlockCopy(source, destination, length);
    return statusOk;
}

} // namespace brv::avx
