#pragma once

#include <cstdint>

namespace brv::qwelt {

/// One processor level's per-frame glide envelope loop (the work of QWELT_glissenv and
/// QWELT_glissenvb after their checks): out[0 .. n) from the glide state s and the inputs B
/// and A, carrying s's running elements on. n >= 1. out may be inB or inA or lie apart from
/// both, but never overlap one at an offset (a frame's output is written several frames after
/// its input is read), nor s.
using GlideFramesFn = void (*)(double* out, double* s, const double* inB, const double* inA, int32_t n);

/// The glide loops of one level, indexed [biased][soft]. Every level gives the same bits for
/// the same state and input; the levels differ only in how many frames one step of the
/// ratio and curve passes computes. Tables are constant and may be used from any thread.
struct GlideKernels
{
    const char* level;   // "sse2" or "avx"
    GlideFramesFn frames[2][2];
};

/// The baseline build: SSE2, two frames a step.
const GlideKernels& glideKernelsSse2();
/// The AVX build, four frames a step, no FMA; only for a processor whose code path is
/// kCodePathAvx or that has AVX with the operating system saving its state.
const GlideKernels& glideKernelsAvx();
/// The build the process's code path level runs (codePathLevel(), chosen at start-up).
const GlideKernels& glideKernels();

} // namespace brv::qwelt
