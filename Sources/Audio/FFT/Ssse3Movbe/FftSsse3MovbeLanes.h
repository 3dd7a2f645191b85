#pragma once

// The SSSE3-with-MOVBE build's vector vocabulary. Included only by the build's own units,
// whose object library is compiled with -mssse3 -mmovbe and nothing above: level 3 runs them.
#if !defined(__SSSE3__) || !defined(__MOVBE__) || defined(__SSE4_1__) || defined(__AVX__)
#error "The SSSE3-with-MOVBE FFT build must be compiled with -mssse3 -mmovbe and no higher level's flags"
#endif

#include "Audio/FFT/FftLanes.h"

namespace brv::ssse3movbe {
using namespace brv::fftlanes;
} // namespace brv::ssse3movbe
