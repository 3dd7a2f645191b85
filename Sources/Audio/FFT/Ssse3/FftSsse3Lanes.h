#pragma once

// The SSSE3 build's vector vocabulary. Included only by the build's own units, whose object
// library is compiled with -mssse3 and nothing above it: a processor of level 2 runs them.
#if !defined(__SSSE3__) || defined(__MOVBE__) || defined(__SSE4_1__) || defined(__AVX__)
#error "The SSSE3 FFT build must be compiled with -mssse3 and no higher level's flags"
#endif

#include "Audio/FFT/FftLanes.h"

namespace brv::ssse3 {
using namespace brv::fftlanes;
} // namespace brv::ssse3
