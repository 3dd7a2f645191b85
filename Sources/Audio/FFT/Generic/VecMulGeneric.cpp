/*
 * Complex products and squares on interleaved doubles, built for baseline SSE2.
 */
#include "Audio/FFT/Generic/FftGeneric.h"
#include "Audio/FFT/Generic/FftSse2.h"
#include "Audio/FFT/FftVecMulBodies.h"

namespace brv::fftgeneric {

PrimStatus vecMulComplex(const double* a, const double* b, double* d, int32_t n)
{
    mulComplex(a, b, d, n);
    return statusOk;
}

#include "Audio/FFT/FftProductEntries.h"

PrimStatus vecSqrComplexInPlace(double* z, int32_t n)
{
    int32_t k = 0;
    for (; k + 2 <= n; k += 2) {
        const Cx s = square(loadTwo(z + 2 * k));
        storeu(z + 2 * k, lo(s.re, s.im));
        storeu(z + 2 * k + 2, hi(s.re, s.im));
    }
    // An odd n leaves one element: n = 5 does pairs at 0 and 2, then squares element 4 alone.
    if (k < n)
        squareElement(z + 2 * k);
    return statusOk;
}

} // namespace brv::fftgeneric
