#pragma once

#include <cstdint>

#include "Audio/FFT/FftPlan.h"
#include "Audio/Kernels/PrimDispatch.h"

/// The SSSE3 build of the FFT primitives: what level 2 (SSSE3 without MOVBE) runs, and level 3
/// for the spectrum products the dispatch table gives it. Compiled with -mssse3 only.
namespace brv::ssse3 {

/// d[k] += a[k]·b[k]: re = (dr + ar·br) − ai·bi, im = (di + ai·br) + ar·bi.
PrimStatus vecMulAddComplex(const double* a, const double* b, double* d, int32_t n);
/// The product of two packed real spectra.
PrimStatus vecMulPacked(const double* a, const double* b, double* d, int32_t n);
/// z[k]·z[k] as re = (re − im)·(re + im), im = re·im + re·im, one element at a time.
PrimStatus vecSqrComplexInPlace(double* z, int32_t n);

} // namespace brv::ssse3
