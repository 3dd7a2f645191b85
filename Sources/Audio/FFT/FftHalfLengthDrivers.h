// The drivers of a build whose half-length transform takes the three paths of CHalfLengthBuild,
// written once: the build's driver unit includes this file inside its own namespace, after
// FftDriverBodies.h and its own header, which names the paths: kFwdKernels and kInvKernels (its
// straight-line kernel tables), kRealKernelMaxOrder, kHalfLengthMaxOrder and kRadixMaxOrder, and
// its radix kernels, fftScale, large-order transforms and recombinations. Hence no include guard
// and no includes but the entries'.

namespace {

using CLevelBuild =
    fftlanes::CHalfLengthBuild<kFwdKernels, kInvKernels, kRealKernelMaxOrder, kHalfLengthMaxOrder, kRadixMaxOrder,
                               fftRadixFwd, fftRadixInv, fftScale, fftLargeFwd, fftLargeInv, fftRecombineFwd,
                               fftRecombineInv>;

} // namespace

#include "Audio/FFT/FftDriverEntries.h"
