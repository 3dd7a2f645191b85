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

} // namespace

PrimStatus vecMulAddComplex(const double* a, const double* b, double* d, int32_t n)
{
    mulAddComplex(a, b, d, n);
    return statusOk;
}

PrimStatus vecMulPacked(const double* a, const double* b, double* d, int32_t n)
{
    mulPacked(a, b, d, n);
    return statusOk;
}

PrimStatus vecSqrComplexInPlace(double* z, int32_t n)
{
    const bool prefetch = n >= kSquarePrefetchLength;
    int32_t k = 0;
    for (; k + 4 <= n; k += 4) {
        if (prefetch)
            _mm_prefetch(reinterpret_cast<const char*>(z + 2 * k + kSquarePrefetchDoubles), _MM_HINT_T0);
        squareOne(z + 2 * k);
        squareOne(z + 2 * k + 2);
        squareOne(z + 2 * k + 4);
        squareOne(z + 2 * k + 6);
    }
    for (; k < n; ++k)
        squareOne(z + 2 * k);
    return statusOk;
}

} // namespace brv::ssse3
