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

// Two elements with squareOne's operations lane by lane: the same bits.
inline void squareTwo(double* z)
{
    const Cx x = loadTwo(z);
    const V re = mul(sub(x.re, x.im), add(x.re, x.im));
    const V p = mul(x.re, x.im);
    const V im = add(p, p);
    storeu(z, lo(re, im));
    storeu(z + 2, hi(re, im));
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
    int32_t k = 0;
    if (n >= kSquarePrefetchLength)
        for (; k + 4 <= n; k += 4) {
            _mm_prefetch(reinterpret_cast<const char*>(z + 2 * k + kSquarePrefetchDoubles), _MM_HINT_T0);
            squareTwo(z + 2 * k);
            squareTwo(z + 2 * k + 4);
        }
    for (; k + 2 <= n; k += 2)
        squareTwo(z + 2 * k);
    if (k < n)
        squareOne(z + 2 * k);
    return statusOk;
}

} // namespace brv::ssse3
