// The spectrum products every FFT build beside level 3's defines, declared once for all of them:
// a build's header includes this file inside its own namespace, after PrimDispatch.h (hence no
// include guard and no includes here). FftProductEntries.h defines the first two for the builds
// that take them from FftVecMulBodies.h.

/// d[k] += a[k]·b[k]: re = (dr + ar·br) − ai·bi, im = (di + ai·br) + ar·bi; the AVX build
/// (level 5) associates as (ar·br − ai·bi) + dr, (ai·br + ar·bi) + di.
PrimStatus vecMulAddComplex(const double* a, const double* b, double* d, int32_t n);
/// The product of two packed real spectra of n values.
PrimStatus vecMulPacked(const double* a, const double* b, double* d, int32_t n);
/// z[k]·z[k] as re = re·re − im·im, im = re·im doubled; the SSSE3 build (levels 2 and 3) as
/// re = (re − im)·(re + im), im = re·im + re·im.
PrimStatus vecSqrComplexInPlace(double* z, int32_t n);
