#include "Other/Graphics/ByteBlend.h"

#include <cstring>

#include <immintrin.h>

namespace brv {
namespace {

// Sixteen bytes of the blend: d + ((s − d) × k + 32768) >> 16 (floor) for k in 1 … 65535.
// With δ = s − d and K = k − 32768 (a signed 16-bit weight), δ × k + 32768 is
// δ × K + 32768 × (δ + 1), so the blended byte is ⌊(δ × K / 32768 + δ + 1) / 2⌋ above d; the
// inner fraction may be floored first (adding whole numbers and halving keep the floor), and
// ⌊δ × K / 32768⌋ = ⌊2δ × K / 65536⌋ is one signed high multiply, v. That gives
// d + ⌊(v + δ + 1) / 2⌋ = (d + s + v + 1) >> 1: never below 0 (v ≥ −2d, as δ × k > −65536 × d)
// and never above 511, so an unsigned rounding average with 0 halves it and a saturating pack
// keeps its low byte. The same bytes as the plain formula, in 16-bit lanes: each half of the
// sixteen bytes is widened, worked and packed back.
inline __m128i blendBytes(__m128i d, __m128i s, __m128i weight)
{
    const __m128i zero = _mm_setzero_si128();
    const auto half = [weight, zero](__m128i dWide, __m128i sWide) {
        const __m128i delta = _mm_sub_epi16(sWide, dWide);
        const __m128i v = _mm_mulhi_epi16(_mm_add_epi16(delta, delta), weight);
        return _mm_avg_epu16(_mm_add_epi16(_mm_add_epi16(dWide, sWide), v), zero);
    };
    return _mm_packus_epi16(half(_mm_unpacklo_epi8(d, zero), _mm_unpacklo_epi8(s, zero)),
                            half(_mm_unpackhi_epi8(d, zero), _mm_unpackhi_epi8(s, zero)));
}

// The same on 32 bytes, in each sixteen of them (the unpacks and packs stay inside them).
// d + s and 2δ come from one interleave of d and s, multiplied and added by 1, 1 and −2, 2.
__attribute__((target("avx2"))) inline __m256i blendHalf256(__m256i pairs, __m256i weight)
{
    const __m256i sum = _mm256_maddubs_epi16(pairs, _mm256_set1_epi16(0x0101));
    const __m256i v = _mm256_mulhi_epi16(_mm256_maddubs_epi16(pairs, _mm256_set1_epi16(0x02FE)), weight);
    return _mm256_avg_epu16(_mm256_add_epi16(sum, v), _mm256_setzero_si256());
}

__attribute__((target("avx2"))) inline __m256i blendBytes256(__m256i d, __m256i s, __m256i weight)
{
    return _mm256_packus_epi16(blendHalf256(_mm256_unpacklo_epi8(d, s), weight),
                               blendHalf256(_mm256_unpackhi_epi8(d, s), weight));
}

// Each row is blended a register at a time; its last part that fills no register is blended
// as the row's last register's worth of bytes, worked out before the row is written (each
// byte's result depends on its own two bytes only, so the overlap gets the same values).

// One row, sixteen bytes at a time; a row shorter than that goes through a buffer.
void blendRow128(uint8_t* d, const uint8_t* s, uint8_t* copy, size_t bytes, __m128i weight)
{
    if (bytes < 16) {
        alignas(16) uint8_t dd[16] = {};
        alignas(16) uint8_t ss[16] = {};
        std::memcpy(dd, d, bytes);
        std::memcpy(ss, s, bytes);
        const __m128i out = blendBytes(_mm_load_si128(reinterpret_cast<const __m128i*>(dd)),
                                       _mm_load_si128(reinterpret_cast<const __m128i*>(ss)), weight);
        _mm_store_si128(reinterpret_cast<__m128i*>(dd), out);
        std::memcpy(d, dd, bytes);
        if (copy != nullptr)
            std::memcpy(copy, dd, bytes);
        return;
    }
    const size_t last = bytes - 16;
    const __m128i tail = blendBytes(_mm_loadu_si128(reinterpret_cast<const __m128i*>(d + last)),
                                    _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + last)), weight);
    for (size_t i = 0; i < last; i += 16) {
        const __m128i out = blendBytes(_mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i)),
                                       _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i)), weight);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), out);
        if (copy != nullptr)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(copy + i), out);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + last), tail);
    if (copy != nullptr)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(copy + last), tail);
}

// Rows of 32 bytes or more, 32 at a time.
__attribute__((target("avx2"))) void blendRows256(uint8_t* d, ptrdiff_t dStride, const uint8_t* s,
                                                  ptrdiff_t sStride, uint8_t* copy, ptrdiff_t copyStride,
                                                  int32_t rows, size_t bytes, int32_t k)
{
    const __m256i weight = _mm256_set1_epi16(static_cast<int16_t>(k - 32768));
    const size_t last = bytes - 32;
    for (int32_t row = 0; row < rows; ++row, d += dStride, s += sStride) {
        const __m256i tail = blendBytes256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + last)),
                                           _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + last)), weight);
        for (size_t i = 0; i < last; i += 32) {
            const __m256i out = blendBytes256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + i)),
                                              _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i)), weight);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + i), out);
            if (copy != nullptr)
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(copy + i), out);
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + last), tail);
        if (copy != nullptr) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(copy + last), tail);
            copy += copyStride;
        }
    }
}

// The widest registers that the processor and the operating system offer, in bytes; asked
// once, at the first blend (not while the library loads). 64-byte registers take a row in
// half the steps, but each step costs more: they saved about a fifteenth of a cross-fade's
// pixel work, too little for multiplies that can lower the clock of the whole core on some
// processors (and of the audio thread sharing it).
int32_t widestOffered()
{
    static const int32_t widest = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0 ? 32 : 16;
    }();
    return widest;
}

} // namespace

int32_t widestByteBlend()
{
    return widestOffered();
}

void blendByteRows(uint8_t* d, ptrdiff_t dStride, const uint8_t* s, ptrdiff_t sStride, uint8_t* copy,
                   ptrdiff_t copyStride, int32_t rows, size_t bytes, int32_t k)
{
    blendByteRowsWithin(widestOffered(), d, dStride, s, sStride, copy, copyStride, rows, bytes, k);
}

void blendByteRowsWithin(int32_t widest, uint8_t* d, ptrdiff_t dStride, const uint8_t* s, ptrdiff_t sStride,
                         uint8_t* copy, ptrdiff_t copyStride, int32_t rows, size_t bytes, int32_t k)
{
    if (bytes >= 32 && widest >= 32 && widestOffered() >= 32) {
        blendRows256(d, dStride, s, sStride, copy, copyStride, rows, bytes, k);
        return;
    }
    const __m128i weight = _mm_set1_epi16(static_cast<int16_t>(k - 32768));
    for (int32_t row = 0; row < rows; ++row, d += dStride, s += sStride) {
        blendRow128(d, s, copy, bytes, weight);
        if (copy != nullptr)
            copy += copyStride;
    }
}

} // namespace brv
