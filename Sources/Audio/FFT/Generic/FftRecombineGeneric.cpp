/*
 * Binds the shared recombination loops to this build's vectors and provides the scaling step. The
 * unnamed direction arguments are ignored.
 */
#include "Audio/FFT/FftMemory.h"
#include "Audio/FFT/FftTables.h"
#include "Audio/FFT/Generic/FftGeneric.h"
#include "Audio/FFT/Generic/FftSse2.h"
#include "Audio/FFT/FftRecombineBodies.h"

namespace brv::fftgeneric {

void fftRecombineFwd(double* data, int32_t m, int32_t, const double* table)
{
    recombineForward(data, m, table, kFftRecombTwoLevelOrder);
}

void fftRecombineInv(const double* src, double* dst, int32_t m, int32_t, const double* table)
{
    recombineInverse(src, dst, m, table, kFftRecombTwoLevelOrder);
}

PrimStatus fftScale(double scale, double* data, int32_t count)
{
    if (!data)
        return statusNullPointer;
    if (count < 1)
        return statusBadLength;
    if (scale == 1.0)
        return statusOk;
    // Zero is stored rather than multiplied, since 0 times a NaN or infinity would leave NaN in
    // the data. A scale of −0.0 also compares equal here.
    if (scale == 0.0)
        return vecZero(data, count);
    vecMulC(scale, data, count);
    return statusOk;
}

} // namespace brv::fftgeneric
