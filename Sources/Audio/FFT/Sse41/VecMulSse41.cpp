#include "Audio/FFT/FftVecMulBodies.h"
#include "Audio/FFT/Sse41/FftSse41.h"
#include "Audio/FFT/Sse41/FftSse41Lanes.h"

namespace brv::sse41 {

namespace {

// re = re·re − im·im; im = p + p with p = re·im, the product added to itself.
BRV_FFT_INLINE Cx square(Cx x)
{
    const V p = mul(x.re, x.im);
    return {sub(mul(x.re, x.re), mul(x.im, x.im)), add(p, p)};
}

BRV_FFT_INLINE void squareTwo(double* z)
{
    const Cx s = square(loadTwo(z));
    storeu(z, lo(s.re, s.im));
    storeu(z + 2, hi(s.re, s.im));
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
    for (; k + 4 <= n; k += 4) {
        squareTwo(z + 2 * k);
        squareTwo(z + 2 * k + 4);
    }
    if (k + 2 <= n) {
        squareTwo(z + 2 * k);
        k += 2;
    }
    if (k < n) {
        const double re = z[2 * k], im = z[2 * k + 1];
        const double p = re * im;
        z[2 * k] = re * re - im * im;
        z[2 * k + 1] = p + p;
    }
    return statusOk;
}

} // namespace brv::sse41
