/*
 * Binds the shared recombination bodies to this build's two-level threshold, the same constant the
 * plan builder passes, so that the tables are read in the layout they were written in.
 */
#include "Audio/FFT/FftMemory.h"
#include "Audio/FFT/FftRecombineBodies.h"
#include "Audio/FFT/Ssse3/FftSsse3.h"
#include "Audio/FFT/Ssse3/FftSsse3Lanes.h"

namespace brv::ssse3 {

void fftRecombineFwd(double* data, int32_t n, const double* twiddles)
{
    recombineForward(data, n, twiddles, kRecombTwoLevelOrder);
}

void fftRecombineInv(const double* source, double* destination, int32_t n, const double* twiddles)
{
    recombineInverse(source, destination, n, twiddles, kRecombTwoLevelOrder);
}

void fftScale(double factor, double* data, int32_t count)
{
    vecMulC(factor, data, count);
}

} // namespace brv::ssse3
