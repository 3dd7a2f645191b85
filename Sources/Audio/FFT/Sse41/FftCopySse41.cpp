#include "Audio/FFT/FftCopyBodies.h"
#include "Audio/FFT/FftProbes.h"
#include "Audio/FFT/Sse41/FftSse41.h"
#include "Audio/FFT/Sse41/FftSse41Lanes.h"
#include "Platform/CpuFeatures.h"

#include <tmmintrin.h>

namespace brv::sse41 {

namespace {

constexpr int64_t kStreamingMinimum = 1048576;     // copies below 1 MiB stay in the caches

// A copy from a 16-byte aligned source to a 16-byte aligned destination: 64-byte blocks of
// aligned moves, forward then the last 32, 16, 8, 4, 2 and 1 bytes as the bits of the length
// ask, or backward: those end pieces first, each from the current end, then the blocks from
// the end towards the start.
void copyAlignedForward(const uint8_t* s, uint8_t* d, int64_t r)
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

void copyAlignedBackward(const uint8_t* s, uint8_t* d, int64_t r)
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
// then stays inside the source); the rest by unaligned loads and the small pieces.
template <int Shift>
void copyShifted(const uint8_t* s, uint8_t* d, int64_t r)
{
    _mm_store_si128(reinterpret_cast<__m128i*>(d), load16(s));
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

} // namespace

bool fftBlockCopyRunsForward(const void* source, const void* destination)
{
    const int64_t d = static_cast<int64_t>(reinterpret_cast<uintptr_t>(source) & 4095) -
                      static_cast<int64_t>(reinterpret_cast<uintptr_t>(destination) & 4095);
    return (d > 0 && d <= 160) || d < -3936;
}

bool fftBlockCopyStreams(int64_t remaining)
{
    if (remaining < kStreamingMinimum || cpuIsGenuineIntel() != 1)
        return false;
    const int32_t cache = cpuCacheFromDescriptors(kStreamingThresholds);
    return cache >= 0 && remaining >= cache / 2;
}

void* fftBlockCopy(const void* source, void* destination, int32_t length)
{
    return copyBytesWith(source, destination, static_cast<uint32_t>(length), fftBlockCopyStreams,
                         [](const uint8_t* s, uint8_t* d, int64_t r) {
                             // Loads that would alias the stores just made at the same offset
                             // within a 4 KiB page stall the copy: the direction keeps the loads
                             // ahead of them.
                             switch (reinterpret_cast<uintptr_t>(s) & 15) {
                             case 0:
                                 if (fftBlockCopyRunsForward(s, d))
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
                         });
}

PrimStatus fftCopyBytes(const void* source, void* destination, int32_t length)
{
    if (!source || !destination)
        return statusNullPointer;
    if (length < 1)
        return statusBadLength;
    fftBlockCopy(source, destination, length);
    return statusOk;
}

} // namespace brv::sse41
