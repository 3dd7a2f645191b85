/*
 * Joins the recombination, zeroing and scaling entries to the shared bodies; the order at which
 * recombination tables become two-level has to be the one plan set-up used.
 */
#include "Audio/FFT/FftMemory.h"
#include "Audio/FFT/FftRecombineBodies.h"
#include "Audio/FFT/Sse41/FftSse41.h"
#include "Audio/FFT/Sse41/FftSse41Lanes.h"

namespace brv::sse41 {

void fftRecombineFwd(double* data, int32_t n, const double* twiddles)
{
    recombineForward(data, n, twiddles, kRecombTwoLevelOrder);
}

void fftRecombineInv(const double* source, double* destination, int32_t n, const double* twiddles)
{
    recombineInverse(source, destination, n, twiddles, kRecombTwoLevelOrder);
}

PrimStatus fftZeroDoubles(double* data, int32_t count)
{
    return vecZero(data, count);
}

PrimStatus fftScale(double factor, double* data, int32_t count)
{
    if (!data)
        return statusNullPointer;
    if (count < 1)
        return statusBadLength;
    // Tested after the arguments, so bad input is still reported.
    if (factor == 1.0)
        return statusOk;
    // Stored, not multiplied: infinities and NaN become zero too.
    if (factor == 0.0)
        return fftZeroDoubles(data, count);
    vecMulC(factor, data, count);
    return statusOk;
}

} // namespace brv::sse41
