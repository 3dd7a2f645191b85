#pragma once

// The byte copies of the FFT builds' large orders, which may stream past the caches for copies
// large for the processor. Internal linkage, as FftLanes.h. The shifted loads of
// copyToAlignedDestination need SSSE3: only the builds of level 2 and up call it.

#include <emmintrin.h>
#include <tmmintrin.h>

#include <cstdint>
#include <cstring>

#include "Audio/FFT/FftProbes.h"
#include "Audio/Kernels/PrimStatus.h"
#include "Platform/CpuFeatures.h"

namespace brv::fftlanes {
namespace {


constexpr int64_t kStreamingPiece = 262144;        // source lines touched, then copied, per piece
constexpr int64_t kLine = 64;

inline __m128i load16(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline __m128i load16Aligned(const uint8_t* p) { return _mm_load_si128(reinterpret_cast<const __m128i*>(p)); }
inline void store16(uint8_t* p, __m128i v) { _mm_store_si128(reinterpret_cast<__m128i*>(p), v); }

// Below 64 bytes: 32, 16, 8 and 4 bytes from the front as the bits of r ask, then the last
// 0 to 3 bytes one at a time from the back.
inline void copySmall(const uint8_t* s, uint8_t* d, int64_t r)
{
    int64_t at = 0;
    for (int64_t piece = 32; piece >= 4; piece /= 2) {
        if (r & piece) {
            std::memcpy(d + at, s + at, static_cast<size_t>(piece));
            at += piece;
        }
    }
    for (int64_t i = r - 1; i >= at; --i)
        d[i] = s[i];
}

// 64-byte blocks to a 16-byte aligned destination while 64 bytes or more remain; the pointers
// and the count move past them.
template <bool AlignedSource>
void copyWholeBlocks(const uint8_t*& s, uint8_t*& d, int64_t& r)
{
    while (r >= 64) {
        const __m128i a = AlignedSource ? load16Aligned(s) : load16(s);
        const __m128i b = AlignedSource ? load16Aligned(s + 16) : load16(s + 16);
        const __m128i c = AlignedSource ? load16Aligned(s + 32) : load16(s + 32);
        const __m128i e = AlignedSource ? load16Aligned(s + 48) : load16(s + 48);
        store16(d, a);
        store16(d + 16, b);
        store16(d + 32, c);
        store16(d + 48, e);
        s += 64;
        d += 64;
        r -= 64;
    }
}

// 64-byte blocks to a 16-byte aligned destination, then the remainder.
template <bool AlignedSource>
void copyBlocks(const uint8_t* s, uint8_t* d, int64_t r)
{
    copyWholeBlocks<AlignedSource>(s, d, r);
    copySmall(s, d, r);
}

// Whether the blocks of a 16-byte aligned source go forward: loads that would alias the stores
// just made at the same offset within a 4 KiB page stall the copy, so the direction keeps the
// loads ahead of them. Forward when the source lies 1 to 160 bytes after the destination within
// the page, or more than 3,936 bytes before it.
inline bool copyRunsForward(const void* source, const void* destination)
{
    const int64_t d = static_cast<int64_t>(reinterpret_cast<uintptr_t>(source) & 4095) -
                      static_cast<int64_t>(reinterpret_cast<uintptr_t>(destination) & 4095);
    return (d > 0 && d <= 160) || d < -3936;
}

// Both pointers 16-byte aligned: 64-byte blocks of aligned moves, forward then the last 32, 16,
// 8, 4, 2 and 1 bytes as the bits of the length ask, or backward: those end pieces first, each
// from the current end, then the blocks from the end towards the start.
inline void copyAlignedForward(const uint8_t* s, uint8_t* d, int64_t r)
{
    copyWholeBlocks<true>(s, d, r);
    for (int64_t piece = 32; piece >= 1; piece /= 2)
        if (r & piece) {
            if (piece >= 16)
                store16(d, load16Aligned(s));
            if (piece == 32)
                store16(d + 16, load16Aligned(s + 16));
            if (piece < 16)
                std::memcpy(d, s, static_cast<size_t>(piece));
            s += piece;
            d += piece;
        }
}

inline void copyAlignedBackward(const uint8_t* s, uint8_t* d, int64_t r)
{
    for (int64_t piece = 1; piece <= 32; piece *= 2)
        if (r & piece) {
            r -= piece;
            if (piece >= 16)
                store16(d + r, load16Aligned(s + r));
            if (piece == 32)
                store16(d + r + 16, load16Aligned(s + r + 16));
            if (piece < 16)
                std::memcpy(d + r, s + r, static_cast<size_t>(piece));
        }
    while (r > 0) {
        r -= 64;
        const __m128i a = load16Aligned(s + r + 48);
        const __m128i b = load16Aligned(s + r + 32);
        const __m128i c = load16Aligned(s + r + 16);
        const __m128i e = load16Aligned(s + r);
        store16(d + r + 48, a);
        store16(d + r + 32, b);
        store16(d + r + 16, c);
        store16(d + r, e);
    }
}

// A source 4, 8 or 12 bytes past a 16-byte boundary, to an aligned destination: after 16 bytes
// moved unaligned, each 64-byte block is built from five aligned loads at the boundary below
// the source, neighbours joined by a byte shift, while 80 or more bytes remain (the fifth load
// then stays inside the source); the rest by unaligned loads and the small pieces. The byte
// shift is an SSSE3 instruction: the function says so itself, so that a unit built for the
// baseline (the benchmark's frame) may include these bodies and never reach it.
template <int Shift>
__attribute__((target("ssse3"))) void copyShifted(const uint8_t* s, uint8_t* d, int64_t r)
{
    store16(d, load16(s));
    s += 16;
    d += 16;
    r -= 16;
    const uint8_t* below = s - Shift;
    __m128i previous = load16Aligned(below);
    while (r >= 80) {
        const __m128i l1 = load16Aligned(below + 16);
        const __m128i l2 = load16Aligned(below + 32);
        const __m128i l3 = load16Aligned(below + 48);
        const __m128i l4 = load16Aligned(below + 64);
        store16(d, _mm_alignr_epi8(l1, previous, Shift));
        store16(d + 16, _mm_alignr_epi8(l2, l1, Shift));
        store16(d + 32, _mm_alignr_epi8(l3, l2, Shift));
        store16(d + 48, _mm_alignr_epi8(l4, l3, Shift));
        previous = l4;
        below += 64;
        s += 64;
        d += 64;
        r -= 64;
    }
    copyBlocks<false>(s, d, r);
}

// 64 bytes or more to a 16-byte aligned destination, by the source's alignment: an aligned
// source in the direction of its page offset, one 4, 8 or 12 bytes off by shifted aligned
// loads, any other by unaligned loads.
inline void copyToAlignedDestination(const uint8_t* s, uint8_t* d, int64_t r)
{
    switch (reinterpret_cast<uintptr_t>(s) & 15) {
    case 0:
        if (copyRunsForward(s, d))
            copyAlignedForward(s, d, r);
        else
            copyAlignedBackward(s, d, r);
        break;
    case 4:
        copyShifted<4>(s, d, r);
        break;
    case 8:
        copyShifted<8>(s, d, r);
        break;
    case 12:
        copyShifted<12>(s, d, r);
        break;
    default:
        copyBlocks<false>(s, d, r);
        break;
    }
}

// Past the caches: each 256 KiB piece's source lines touched once, then copied with
// non-temporal stores; a fence before the last bytes.
inline void copyStreaming(const uint8_t* s, uint8_t* d, int64_t r)
{
    volatile uint8_t sink = 0;
    while (r >= kStreamingPiece) {
        for (int64_t i = 0; i < kStreamingPiece; i += kLine)
            sink = s[i];
        for (int64_t i = 0; i < kStreamingPiece; i += 16)
            _mm_stream_si128(reinterpret_cast<__m128i*>(d + i), load16(s + i));
        s += kStreamingPiece;
        d += kStreamingPiece;
        r -= kStreamingPiece;
    }
    for (int64_t i = r - (r % kLine == 0 ? kLine : r % kLine); i >= 0; i -= kLine)
        sink = s[i];
    (void)sink;
    while (r >= 16) {
        _mm_stream_si128(reinterpret_cast<__m128i*>(d), load16(s));
        s += 16;
        d += 16;
        r -= 16;
    }
    _mm_sfence();
    copySmall(s, d, r);
}


constexpr int64_t kStreamingMinimum = 1048576;     // copies below 1 MiB stay in the caches

// The streaming rule of levels 2 and 4: remaining bytes of 1 MiB or more that reach half the
// largest cache a "GenuineIntel" processor's leaf-2 descriptors name (asked afresh each time).
inline bool streamsFromOneMiB(int64_t remaining)
{
    if (remaining < kStreamingMinimum || cpuIsGenuineIntel() != 1)
        return false;
    const int32_t cache = cpuCacheFromDescriptors(kStreamingThresholds);
    return cache >= 0 && remaining >= cache / 2;
}

// The copy of length bytes (1 or more) between buffers that do not overlap: small copies by
// pieces, the destination brought to a 16-byte boundary (some bytes written twice), then, where
// streams(remaining) says so, the streaming copy, else bulk(source, destination, remaining) for
// the remaining 64 bytes or more.
template <typename Streams, typename Bulk>
void* copyBytesWith(const void* source, void* destination, uint32_t length, Streams streams, Bulk bulk)
{
    const uint8_t* s = static_cast<const uint8_t*>(source);
    uint8_t* d = static_cast<uint8_t*>(destination);
    int64_t r = length;
    if (r >= 64) {
        if (const int64_t misaligned = reinterpret_cast<uintptr_t>(d) & 15) {
            // The first 16 bytes unaligned, then on from the destination's boundary: the bytes
            // in between are written twice with the same values.
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d), load16(s));
            s += 16 - misaligned;
            d += 16 - misaligned;
            r -= 16 - misaligned;
        }
    }
    if (r < 64)
        copySmall(s, d, r);
    else if (streams(r))
        copyStreaming(s, d, r);
    else
        bulk(s, d, r);
    return destination;
}

// The plain frame: the bulk as 64-byte blocks, aligned loads where the source allows them. The
// builds copy by their own rules; the benchmark measures them against this.
template <typename Streams>
void* copyBytes(const void* source, void* destination, uint32_t length, Streams streams)
{
    return copyBytesWith(source, destination, length, streams, [](const uint8_t* s, uint8_t* d, int64_t r) {
        if ((reinterpret_cast<uintptr_t>(s) & 15) == 0)
            copyBlocks<true>(s, d, r);
        else
            copyBlocks<false>(s, d, r);
    });
}

// The checks of a build's fftCopy: null pointers, then a length below 1; nothing copied then.
// Else copy(source, destination, length) with the length as unsigned.
template <typename Copy>
PrimStatus copyChecked(const void* source, void* destination, int32_t length, Copy copy)
{
    if (!source || !destination)
        return statusNullPointer;
    if (length < 1)
        return statusBadLength;
    copy(source, destination, static_cast<uint32_t>(length));
    return statusOk;
}

} // namespace
} // namespace brv::fftlanes
