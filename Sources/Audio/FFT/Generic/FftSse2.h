#pragma once

// The generic build's vector vocabulary: SSE2 only, the baseline of every x86-64 processor.
// Included only by the generic build's files, whose object library has no -m flag above SSE2.
#ifdef __SSE3__
#error "The generic FFT build must be compiled for baseline x86-64 (SSE2, no SSE3)"
#endif

#include "Audio/FFT/FftLanes.h"

namespace brv::fftgeneric {
using namespace brv::fftlanes;
} // namespace brv::fftgeneric
