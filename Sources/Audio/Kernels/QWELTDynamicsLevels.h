#pragma once

#include <cstdint>

#include "Audio/Kernels/QWELTKernelCall.h"

namespace brv::qwelt {

/// The running dynamics kernels (the compressor curves, the transient detector and the damper)
/// of one processor level, with the vector logarithm and exponential they are built on.
/// Every level gives the same bits for the same input: the levels differ only in how many
/// frames one step computes. Tables are constant and may be used from any thread.
struct DynamicsKernels
{
    const char* level;    // "sse2", "avx" or "avx512"
    QWELTKernelFn alphacomp;
    QWELTKernelFn alphacompe;
    QWELTKernelFn alphacompd;
    QWELTKernelFn alphacompde;
    QWELTKernelFn alphatr;
    QWELTKernelFn alphatrdamper;
    /// out[i] = ln in[i] and out[i] = e^in[i] for i in 0 .. n − 1 (n ≤ 0 writes nothing);
    /// out may be in. See QWELTVecMath.h for accuracy and special values.
    void (*logFrames)(double* out, const double* in, int32_t n);
    void (*expFrames)(double* out, const double* in, int32_t n);
};

/// The baseline build: SSE2, two frames a step.
const DynamicsKernels& dynamicsKernelsSse2();
/// The AVX build, four frames a step (no FMA); only for a processor whose code path is
/// kCodePathAvx or one that has AVX with the operating system saving its state.
const DynamicsKernels& dynamicsKernelsAvx();
/// The AVX-512 build, eight frames a step (no FMA); only where codePathAvx512() holds or the
/// processor has AVX-512 (cpuHasAvx512).
const DynamicsKernels& dynamicsKernelsAvx512();
/// The build the process's code path level runs (codePathLevel() and codePathAvx512(), chosen
/// at start-up).
const DynamicsKernels& dynamicsKernels();

} // namespace brv::qwelt
