// The large-order entries of the SSSE3, SSSE3-with-MOVBE, SSE4.1 and AVX builds, declared once
// for all of them: a build's header includes this file inside its own namespace, after
// FftPlan.h (hence no include guard and no includes here); the build's header gives its split
// of the orders and the orders it takes.

/// Builds the large-order tables of complex order m from tableArea (the bit-reversal table, the
/// leaves' radix twiddles and each level's pass twiddles or column stream); sets the plan's
/// pointers and work size; returns the 32-byte boundary behind the regions it reserved.
uint8_t* fftSetupLargeOrder(FftPlan* plan, int32_t m, const double* sine, int32_t sineOrder, uint8_t* tableArea);
/// The large-order transforms of 2^m points from source into destination (the same or not
/// overlapping), natural order, the leaves scaled when the plan scales the direction. work: the
/// plan's work size, 32-byte aligned.
void fftLargeFwd(const FftPlan* plan, const double* source, double* destination, int32_t m, double* work);
void fftLargeInv(const FftPlan* plan, const double* source, double* destination, int32_t m, double* work);
