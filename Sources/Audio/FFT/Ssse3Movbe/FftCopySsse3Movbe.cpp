#include "Audio/FFT/FftCopyBodies.h"
#include "Audio/FFT/Ssse3Movbe/FftSsse3Movbe.h"
#include "Audio/FFT/Ssse3Movbe/FftSsse3MovbeLanes.h"

namespace brv::ssse3movbe {

namespace {

constexpr int64_t kCachedMaximum = 131072;         // copies up to 128 KiB stay in the caches
constexpr int64_t kBlock = 128;

// Below 16 bytes: 8 and 4 bytes from the front as the bits of r ask, then the last 0 to 3
// bytes one at a time from the back.
void copyTail(const uint8_t* s, uint8_t* d, int64_t r)
{
    int64_t at = 0;
    for (int64_t piece = 8; piece >= 4; piece /= 2)
        if (r & piece) {
            std::memcpy(d + at, s + at, static_cast<size_t>(piece));
            at += piece;
        }
    for (int64_t i = r - 1; i >= at; --i)
        d[i] = s[i];
}

// Below 128 bytes to a 16-byte aligned destination: 64, 32 and 16 bytes as the bits of r ask,
// then the tail.
void copyPieces(const uint8_t* s, uint8_t* d, int64_t r)
{
    for (int64_t piece = 64; piece >= 16; piece /= 2)
        if (r & piece) {
            for (int64_t i = 0; i < piece; i += 16)
                store16(d + i, load16(s + i));
            s += piece;
            d += piece;
        }
    copyTail(s, d, r & 15);
}

// 128-byte blocks to a 16-byte aligned destination while 128 bytes or more remain, then the
// pieces.
template <bool AlignedSource>
void copyCached(const uint8_t* s, uint8_t* d, int64_t r)
{
    const auto load = [](const uint8_t* p) { return AlignedSource ? load16Aligned(p) : load16(p); };
    for (; r >= kBlock; s += kBlock, d += kBlock, r -= kBlock) {
        const __m128i v0 = load(s), v1 = load(s + 16), v2 = load(s + 32), v3 = load(s + 48);
        const __m128i v4 = load(s + 64), v5 = load(s + 80), v6 = load(s + 96), v7 = load(s + 112);
        store16(d, v0);
        store16(d + 16, v1);
        store16(d + 32, v2);
        store16(d + 48, v3);
        store16(d + 64, v4);
        store16(d + 80, v5);
        store16(d + 96, v6);
        store16(d + 112, v7);
    }
    copyPieces(s, d, r);
}

} // namespace

bool copyBlockStreams(int64_t remaining)
{
    if (remaining <= kCachedMaximum || cpuIsGenuineIntel() != 1)
        return false;
    const int32_t cache = cpuCacheFromDescriptors(kStreamingThresholds);
    return cache >= 0 && remaining > cache / 2;
}

void* copyBlock(const void* source, void* destination, uint32_t length)
{
    const uint8_t* s = static_cast<const uint8_t*>(source);
    uint8_t* d = static_cast<uint8_t*>(destination);
    int64_t r = length;
    if (r < 16) {
        copyTail(s, d, r);
        return destination;
    }
    // The destination to its 16-byte boundary, each piece as the address reached so far asks.
    for (int64_t piece = 1; piece <= 8; piece *= 2)
        if (reinterpret_cast<uintptr_t>(d) & piece) {
            std::memcpy(d, s, static_cast<size_t>(piece));
            s += piece;
            d += piece;
            r -= piece;
        }
    if (r < kBlock) {
        copyPieces(s, d, r);
    } else if (!copyBlockStreams(r)) {
        if ((reinterpret_cast<uintptr_t>(s) & 15) == 0)
            copyCached<true>(s, d, r);
        else
            copyCached<false>(s, d, r);
    } else {
        for (; r >= 16; s += 16, d += 16, r -= 16)
            _mm_stream_si128(reinterpret_cast<__m128i*>(d), load16(s));
        _mm_sfence();
        copyTail(s, d, r);
    }
    return destination;
}

PrimStatus fftCopy(const double* source, double* destination, int32_t length)
{
    return copyChecked(source, destination, length, copyBlock);
}

} // namespace brv::ssse3movbe
