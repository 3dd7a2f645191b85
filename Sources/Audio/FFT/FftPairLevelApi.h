// What the SSSE3 and SSE4.1 builds (levels 2 and 4) declare alike, declared once for both: the
// orders of their paths, the straight-line kernels they share with every build, and their
// whole-vector radix kernel. A build's header includes this file inside its own namespace, after
// FftSmallKernels.h (hence no include guard and no includes here).

/// The highest real orders of the straight-line real kernels, of the half-length kernels (the
/// shared 32-point pair) and of the radix kernel; above it the large-order transform.
inline constexpr int32_t kRealKernelMaxOrder = 5;
inline constexpr int32_t kHalfLengthMaxOrder = 6;
inline constexpr int32_t kRadixMaxOrder = 17;
/// The straight-line kernels: those every build shares.
inline constexpr const CFftKernelTable* kFwdKernels = &kFftSharedFwdKernels;
inline constexpr const CFftKernelTable* kInvKernels = &kFftSharedInvKernels;

/// Complex DFT of n = 2^m points (m up to 16; the build's header gives the lowest), natural
/// order in and out, source may be the destination. work: 16·n bytes on a 16-byte boundary,
/// untouched when the destination is another 16-byte aligned array (it then holds the
/// intermediate values). Unscaled.
void fftRadixFwd(const double* source, double* destination, int32_t n, const double* twiddles,
                 const int32_t* bitRev, double* work);
void fftRadixInv(const double* source, double* destination, int32_t n, const double* twiddles,
                 const int32_t* bitRev, double* work);
