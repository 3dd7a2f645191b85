#pragma once

// The SSE4.1 build's vector vocabulary. Included only by the build's own units, whose object
// library is compiled with -msse4.1 and nothing above it: a processor of level 4 runs them.
#if !defined(__SSE4_1__) || defined(__AVX__) || defined(__MOVBE__)
#error "The SSE4.1 FFT build must be compiled with -msse4.1 and no higher level's flags"
#endif

#include "Audio/FFT/FftLanes.h"

namespace brv::sse41 {
using namespace brv::fftlanes;
} // namespace brv::sse41
