#pragma once

// The SSE4.1 build's vector vocabulary. Included only by the build's own units, whose object
// library is compiled with -msse4.1 and nothing above it: a processor of level 4 runs them.
#if !defined(__SSE4_1__) || defined(__AVX__) || defined(__MOVBE__)
#error "The SSE4.1 FFT build must be compiled with -msse4.1 and no higher level's flags"
#endif

#include "Audio/FFT/FftLanes.h"
#include "Audio/FFT/FftTables.h"

namespace brv::sse41 {
using namespace brv::fftlanes;

namespace {

// The level-4 pass plan (the twiddle builder shared with level 2 follows the same one); every
// radix-8 pass turns by an eighth with the sums formed first and the radix kernels' √½.
struct CSse41PassPlan
{
    static constexpr CEighthRotation kLaterRotation = kSumsFirst;
    static constexpr bool kAdjacentFirstBlocks = true;
    static int firstRadix(int64_t n) { return 1 << fftSsse3RadixBits(n, 0); }
    static int laterRadix(int bits) { return 1 << fftSsse3RadixBits(0, bits); }
};

} // namespace
} // namespace brv::sse41
