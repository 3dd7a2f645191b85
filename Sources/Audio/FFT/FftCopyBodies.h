#pragma once

// The byte copies of the FFT builds' large orders, which may stream past the caches for copies
// large for the processor. Internal linkage, as FftLanes.h.

#include <emmintrin.h>

#include <cstdint>
#include <cstring>

#include "Audio/Kernels/PrimStatus.h"

namespace brv::fftlanes {
namespace {


constexpr int64_t kStreamingPiece = 262144;        // source lines touched, then copied, per piece
constexpr int64_t kLine = 64;

inline __m128i load16(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline __m128i load16Aligned(const uint8_t* p) { return _mm_load_si128(reinterpret_cast<const __m128i*>(p)); }
inline void store16(uint8_t* p, __m128i v) { _mm_store_si128(reinterpret_cast<__m128i*>(p), v); }

// Below 64 bytes: 32, 16, 8 and 4 bytes from the front as the bits of r ask, then the last
// 0 to 3 bytes one at a time from the back.
void copySmall(const uint8_t* s, uint8_t* d, int64_t r)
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

// Past the caches: each 256 KiB piece's source lines touched once, then copied with
// non-temporal stores; a fence before the last bytes.
void copyStreaming(const uint8_t* s, uint8_t* d, int64_t r)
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

// The bulk as 64-byte blocks, aligned loads where the source allows them.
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
template <typename Streams>
PrimStatus copyChecked(const double* source, double* destination, int32_t length, Streams streams)
{
    if (!source || !destination)
        return statusNullPointer;
    if (length < 1)
        return statusBadLength;
    copyBytes(source, destination, static_cast<uint32_t>(length), streams);
    return statusOk;
}

} // namespace
} // namespace brv::fftlanes
