#pragma once

#include <cstdint>

#include "Audio/FFT/FftPlan.h"
#include "Audio/Kernels/PrimDispatch.h"

namespace brv {

/// The public entries of the FFT primitives: spectrum products and in-place real FFTs. Each
/// makes its argument checks, then one indexed load of the code-path level and one indirect
/// call into the build the product's table names for it (selectCodePath chose the level at
/// start-up; before that every entry runs the generic build). A level whose own build does
/// not exist yet runs the generic entries. None keeps state or takes a lock: any thread, on
/// distinct data; the real FFTs allocate nothing when given a work buffer (audio thread).
/// Failing calls write nothing. Complex vectors are interleaved (re, im) doubles.

/// The product's dispatch table: one complete set of entries per level.
const CPrimDispatchTable& primDispatchTable();

/// d[k] = a[k]·b[k] for k < n complex elements. d may be a or b (same start), never a partial
/// overlap. statusNullPointer, then statusBadLength for n ≤ 0.
PrimStatus vecMulComplex(const double* a, const double* b, double* d, int32_t n);
/// d[k] += a[k]·b[k], checks as vecMulComplex.
PrimStatus vecMulAddComplex(const double* a, const double* b, double* d, int32_t n);
/// d = a·b for two packed real spectra of n values (DC, Nyquist for even n, then complex
/// bins); checks as vecMulComplex.
PrimStatus vecMulPacked(const double* a, const double* b, double* d, int32_t n);
/// z[k] = z[k]·z[k] for k < n; statusNullPointer, then statusBadLength.
PrimStatus vecSqrComplexInPlace(double* z, int32_t n);

/// The bytes of plan block, initialisation buffer (orders above 10 only) and work buffer for a
/// real FFT of order 0 to 28 with a scaling flag (kFftScale...); each includes the slack for
/// rounding the caller's start up to 32 bytes. statusBadOrder for an order outside 0 to 30
/// (before anything else), statusNullPointer, statusBadScaleFlag, then statusBadOrder above
/// 28. Writes only on success.
PrimStatus fftGetSize(int32_t order, int32_t flag, int32_t hint, int32_t* planSize, int32_t* initSize,
                      int32_t* workSize);
/// Builds the plan in planBlock (its first 32-byte boundary) and stores its address in *plan.
/// initBuffer is scratch for the set-up only (may be null up to order 10). statusNullPointer
/// for a null plan output, statusBadOrder, statusNullPointer for a null block; a bad flag
/// leaves a header with kindId 0 and returns statusBadScaleFlag; a missing initialisation
/// buffer returns statusNullPointer. *plan is written only on success.
PrimStatus fftInitPlan(FftPlan** plan, int32_t order, int32_t flag, int32_t hint, void* planBlock,
                       void* initBuffer);
/// Replaces N = 2^order real values by their spectrum in the packed layout (X[0], X[N/2], then
/// re, im of bins 1 … N/2 − 1), unnormalised unless the plan scales the forward direction.
/// work: the plan's work size from any address (rounded up to 32 bytes), or null to have one
/// allocated and freed (statusNoMemory if that fails, data untouched). statusNullPointer for a
/// null plan, statusWrongPlan for a plan not built, statusNullPointer for null data.
PrimStatus fftRealFwd(double* data, const FftPlan* plan, void* work);
/// Replaces a packed spectrum by N times its signal (or the signal scaled as the plan says).
PrimStatus fftRealInv(double* data, const FftPlan* plan, void* work);

/// The half-length complex transform alone, of the build the level's real FFT runs: for a plan
/// of real order n, the 2^(n−1) complex values at source (interleaved) transformed into
/// destination (the same or not overlapping), natural order, scaled as the plan scales the
/// direction. Checks and work buffer as fftRealFwd. For tests and the benchmark.
PrimStatus fftComplexFwd(const double* source, double* destination, const FftPlan* plan, void* work);
PrimStatus fftComplexInv(const double* source, double* destination, const FftPlan* plan, void* work);

} // namespace brv
