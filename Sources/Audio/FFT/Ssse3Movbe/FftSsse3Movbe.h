#pragma once

#include <cstdint>

#include "Audio/FFT/FftPlan.h"
#include "Audio/Kernels/PrimDispatch.h"

/// The SSSE3-with-MOVBE build of the FFT primitives: what level 3 runs where the dispatch table
/// names it. Compiled with -mssse3 -mmovbe only.
namespace brv::ssse3movbe {

/// d[k] = a[k]·b[k]: re = ar·br − ai·bi, im = ai·br + ar·bi; the result streams past the cache
/// above 1 MiB. d may be a or b.
PrimStatus vecMulComplex(const double* a, const double* b, double* d, int32_t n);

} // namespace brv::ssse3movbe
