/*
 * Squares n interleaved complex values in place, next to the product entries it includes.
 */
#include "Audio/FFT/FftVecMulBodies.h"
#include "Audio/FFT/Sse41/FftSse41.h"
#include "Audio/FFT/Sse41/FftSse41Lanes.h"

namespace brv::sse41 {

namespace {

BRV_FFT_INLINE void squareTwo(double* z)
{
    const Cx s = square(loadTwo(z));
    storeu(z, lo(s.re, s.im));
    storeu(z + 2, hi(s.re, s.im));
}

} // namespace

#include "Audio/FFT/FftProductEntries.h"

PrimStatus vecSqrComplexInPlace(double* z, int32_t n)
{
    int32_t k = 0;
    for (; k + 4 <= n; k += 4) {
        squareTwo(z + 2 * k);
        squareTwo(z + 2 * k + 4);
    }
    // At most three values remain: n = 7 runs four, this pair, then one; n below 1 touches
    // nothing.
    if (k + 2 <= n) {
        squareTwo(z + 2 * k);
        k += 2;
    }
    if (k < n)
        squareElement(z + 2 * k);
    return statusOk;
}

} // namespace brv::sse41
