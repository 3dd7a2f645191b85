/*
 * Multiplies vectors of complex doubles element by element: into a destination, added to an
 * accumulator, squared in place, or in a packed layout passed on to mulPacked. The three
 * interleaved kernels carry one index k through scalar elements up to an alignment boundary of the
 * written vector, then vector steps, then scalar elements for the remainder. The scalar and
 * four-wide helpers form the same products, so the stages can hand over at any element.
 */
#include "Audio/FFT/Avx/FftAvx.h"
#include "Audio/FFT/Avx/FftAvxLanes.h"
#include "Audio/FFT/FftVecMulBodies.h"

namespace brv::avx {

namespace {

constexpr int32_t kBlock = 8;                      // elements per step
// The 48 is 16 bytes per element in each of three vectors, so n = 683 (32784 bytes) is the first
// length to prefetch.
constexpr int64_t kPrefetchBytes = 32768;          // 48·n above this: blocks of 4 with prefetching
constexpr int32_t kPrefetchDoubles = 32;           // 256 bytes ahead

// Four consecutive elements of an interleaved vector as a Cq, and back.
BRV_FFT_INLINE Cq loadFour(const double* p) { return loadInterleaved(p); }

BRV_FFT_INLINE Cq productFour(Cq a, Cq b)
{
    return {sub4(mul4(a.re, b.re), mul4(a.im, b.im)), add4(mul4(a.im, b.re), mul4(a.re, b.im))};
}

// All four inputs are read before the first store, so d may be a or b itself.
inline void productOne(const double* a, const double* b, double* d)
{
    const double ar = a[0], ai = a[1], br = b[0], bi = b[1];
    d[0] = ar * br - ai * bi;
    d[1] = ai * br + ar * bi;
}

inline void mulAddOne(const double* a, const double* b, double* d)
{
    const double ar = a[0], ai = a[1], br = b[0], bi = b[1];
    d[0] = (ar * br - ai * bi) + d[0];
    d[1] = (ai * br + ar * bi) + d[1];
}

inline void squareOne(double* z)
{
    const double re = z[0], im = z[1];
    z[0] = re * re - im * im;
    z[1] = re * im + im * re;
}

BRV_FFT_INLINE Cq squareFour(Cq z)
{
    return {sub4(mul4(z.re, z.re), mul4(z.im, z.im)), add4(mul4(z.re, z.im), mul4(z.im, z.re))};
}

// Whether [p, p + bytes) and [q, q + bytes) meet: the start addresses less than bytes apart.
bool overlaps(const void* p, const void* q, int64_t bytes)
{
    const int64_t distance = reinterpret_cast<intptr_t>(p) - reinterpret_cast<intptr_t>(q);
    return (distance < 0 ? -distance : distance) < bytes;
}

// The elements before d's first 32-byte boundary (one element when d is 16- but not 32-byte
// aligned), or −1 when d is not 16-byte aligned.
int32_t headCount(const double* d)
{
    const uintptr_t a = reinterpret_cast<uintptr_t>(d);
    if (a & 15)
        return -1;
    return (a & 31) ? 1 : 0;
}

} // namespace

PrimStatus vecMulComplex(const double* a, const double* b, double* d, int32_t n)
{
    const int32_t head = headCount(d);
    int32_t k = 0;
    // On overlap the scalar loop runs throughout: a vector step loads eight elements before
    // storing any, so it would miss results that the scalar order has already written and reads
    // back.
    if (head >= 0 && n >= head + kBlock && !overlaps(d, a, 16 * int64_t(n)) && !overlaps(d, b, 16 * int64_t(n))) {
        for (; k < head; ++k)
            productOne(a + 2 * k, b + 2 * k, d + 2 * k);
        for (; k + kBlock <= n; k += kBlock) {
            const Cq p0 = productFour(loadFour(a + 2 * k), loadFour(b + 2 * k));
            const Cq p1 = productFour(loadFour(a + 2 * k + 8), loadFour(b + 2 * k + 8));
            storeInterleaved(d + 2 * k, p0);
            storeInterleaved(d + 2 * k + 8, p1);
        }
    }
    for (; k < n; ++k)
        productOne(a + 2 * k, b + 2 * k, d + 2 * k);
    return statusOk;
}

PrimStatus vecMulAddComplex(const double* a, const double* b, double* d, int32_t n)
{
    // The head up to d's 64-byte boundary: a pair, then one.
    const int32_t units = static_cast<int32_t>((reinterpret_cast<uintptr_t>(d) >> 4) & 3);
    // An aligned d at 16 past a 64-byte boundary gives units = 1 and a head of 3 elements, 48
    // bytes.
    int32_t head = units == 0 ? 0 : 4 - units;
    head = head < n ? head : n;
    int32_t k = 0;
    for (; k < head; ++k)
        mulAddOne(a + 2 * k, b + 2 * k, d + 2 * k);
    auto four = [a, b, d](int32_t at) __attribute__((always_inline)) {
        const Cq p = productFour(loadFour(a + 2 * at), loadFour(b + 2 * at));
        const Cq acc = loadFour(d + 2 * at);
        storeInterleaved(d + 2 * at, qadd(p, acc));
    };
    // The product is widened first, since 48·n can exceed 32 bits.
    if (48 * int64_t(n) > kPrefetchBytes) {
        for (; k + 4 <= n; k += 4) {
            // Four elements fill 64 bytes, so one prefetch per vector suffices for each step; near
            // the end the hint may point past the data, which does not fault.
            _mm_prefetch(reinterpret_cast<const char*>(a + 2 * k + kPrefetchDoubles), _MM_HINT_T0);
            _mm_prefetch(reinterpret_cast<const char*>(b + 2 * k + kPrefetchDoubles), _MM_HINT_T0);
            _mm_prefetch(reinterpret_cast<const char*>(d + 2 * k + kPrefetchDoubles), _MM_HINT_T0);
            four(k);
        }
    } else {
        for (; k + kBlock <= n; k += kBlock) {
            four(k);
            four(k + 4);
        }
        // With 15 elements left after the head, one step of eight and this one leave three for the
        // scalar loop.
        if (k + 4 <= n) {
            four(k);
            k += 4;
        }
    }
    for (; k < n; ++k)
        mulAddOne(a + 2 * k, b + 2 * k, d + 2 * k);
    return statusOk;
}

PrimStatus vecMulPacked(const double* a, const double* b, double* d, int32_t n)
{
    mulPacked(a, b, d, n);
    return statusOk;
}

PrimStatus vecSqrComplexInPlace(double* z, int32_t n)
{
    const int32_t head = headCount(z);
    int32_t k = 0;
    // No overlap test is needed, as each group is loaded whole before being stored back to the
    // same place.
    if (head >= 0 && n >= head + kBlock) {
        for (; k < head; ++k)
            squareOne(z + 2 * k);
        for (; k + kBlock <= n; k += kBlock) {
            storeInterleaved(z + 2 * k, squareFour(loadFour(z + 2 * k)));
            storeInterleaved(z + 2 * k + 8, squareFour(loadFour(z + 2 * k + 8)));
        }
    }
    for (; k < n; ++k)
        squareOne(z + 2 * k);
    return statusOk;
}

} // namespace brv::avx
