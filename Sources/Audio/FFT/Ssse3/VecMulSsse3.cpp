#include "Audio/FFT/Ssse3/FftSsse3.h"
#include "Audio/FFT/Ssse3/FftSsse3Lanes.h"
#include "Audio/FFT/FftVecMulBodies.h"

namespace brv::ssse3 {

namespace {

// From this length on each step fetches the values 512 bytes ahead.
constexpr int32_t kSquarePrefetchLength = 1024;
constexpr int32_t kSquarePrefetchDoubles = 64;

inline void squareOne(double* z)
{
    const double re = z[0];
    const double im = z[1];
    z[0] = (re - im) * (re + im);
    z[1] = re * im + re * im;
}

// Two elements with squareOne's operations lane by lane: the same bits. The real parts and the
// imaginary parts are loaded 8 bytes at a time straight into their own registers: without
// the three-operand forms, splitting two whole elements costs a copy and two shuffles, which
// at this level's arithmetic made the square slower than the generic build's.
BRV_FFT_INLINE void squareTwo(double* z)
{
    const V re0 = _mm_loadh_pd(_mm_load_sd(z), z + 2);
    const V im0 = _mm_loadh_pd(_mm_load_sd(z + 1), z + 3);
    const V re = mul(sub(re0, im0), add(re0, im0));
    const V p = mul(re0, im0);
    const V im = add(p, p);
    storeu(z, lo(re, im));
    storeu(z + 2, hi(re, im));
}

} // namespace

#include "Audio/FFT/FftProductEntries.h"

PrimStatus vecSqrComplexInPlace(double* z, int32_t n)
{
    // Steps of four elements, walking a pointer, two steps a turn (each prefetching step with
    // its own prefetch): the loop's own instructions are a share worth halving at every length,
    // and with one step a turn the square of 4096 elements ran 7 % behind the generic build's.
    double* p = z;
    if (n >= kSquarePrefetchLength) {
        for (const double* const end = z + 2 * static_cast<int64_t>(n & ~7); p < end; p += 16) {
            _mm_prefetch(reinterpret_cast<const char*>(p + kSquarePrefetchDoubles), _MM_HINT_T0);
            squareTwo(p);
            squareTwo(p + 4);
            _mm_prefetch(reinterpret_cast<const char*>(p + 8 + kSquarePrefetchDoubles), _MM_HINT_T0);
            squareTwo(p + 8);
            squareTwo(p + 12);
        }
        if (n & 4) {
            _mm_prefetch(reinterpret_cast<const char*>(p + kSquarePrefetchDoubles), _MM_HINT_T0);
            squareTwo(p);
            squareTwo(p + 4);
            p += 8;
        }
    } else {
        for (const double* const end = z + 2 * static_cast<int64_t>(n & ~7); p < end; p += 16) {
            squareTwo(p);
            squareTwo(p + 4);
            squareTwo(p + 8);
            squareTwo(p + 12);
        }
        if (n & 4) {
            squareTwo(p);
            squareTwo(p + 4);
            p += 8;
        }
    }
    if (n & 2) {
        squareTwo(p);
        p += 4;
    }
    if (n & 1)
        squareOne(p);
    return statusOk;
}

} // namespace brv::ssse3
