#include "Audio/FFT/Generic/FftGeneric.h"
#include "Audio/FFT/Generic/FftSse2.h"
#include "Audio/FFT/FftVecMulBodies.h"

namespace brv::fftgeneric {

PrimStatus vecMulComplex(const double* a, const double* b, double* d, int32_t n)
{
    mulComplex(a, b, d, n);
    return statusOk;
}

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
    for (; k + 2 <= n; k += 2) {
        Cx x = loadTwo(z + 2 * k);
        V p = mul(x.re, x.im);
        V re = sub(mul(x.re, x.re), mul(x.im, x.im));
        V im = add(p, p);
        storeu(z + 2 * k, lo(re, im));
        storeu(z + 2 * k + 2, hi(re, im));
    }
    if (k < n) {
        const double re = z[2 * k], im = z[2 * k + 1];
        const double p = re * im;
        z[2 * k] = re * re - im * im;
        z[2 * k + 1] = p + p;
    }
    return statusOk;
}

} // namespace brv::fftgeneric
