/*
 * Runs the shared complex multiplication under this build's flags; arguments pass unchecked and
 * the status is constant.
 */
#include "Audio/FFT/Ssse3Movbe/FftSsse3Movbe.h"
#include "Audio/FFT/Ssse3Movbe/FftSsse3MovbeLanes.h"
#include "Audio/FFT/FftVecMulBodies.h"

namespace brv::ssse3movbe {

PrimStatus vecMulComplex(const double* a, const double* b, double* d, int32_t n)
{
    mulComplex(a, b, d, n);
    return statusOk;
}

} // namespace brv::ssse3movbe
