#pragma once

#include "Audio/Kernels/QWELTKernelCall.h"

namespace brv::qwelt {

/// The elementwise kernels (arithmetic, extrema, mixing and fills; see QWELTKernels.h) of one
/// processor level: the QWELT_ functions of the same names run the level's. Every level gives
/// the same bits: a frame runs the same operations whatever the vector it falls in, and the
/// levels differ only in how many frames a step computes. Tables are constant and may be used
/// from any thread.
struct ElementwiseKernels
{
    const char* level;    // "sse2", "avx" or "avx512"
    QWELTKernelFn copy, addcid, add2, add2i, add3, add4, add2mul1c, max2, max3, max4, min2, min3, min4, mix, mixb,
        mixbc, add2mul, add3mul, mulc, mul2, mul2addi, abs, fill0, fillc, filld;
};

/// The baseline build: SSE2, two frames a step.
const ElementwiseKernels& elementwiseKernelsSse2();
/// The AVX build, four frames a step; only for a processor whose code path is kCodePathAvx or
/// one that has AVX with the operating system saving its state.
const ElementwiseKernels& elementwiseKernelsAvx();
/// The AVX-512 build, eight frames a step; only where codePathAvx512() holds or the processor
/// has AVX-512 (cpuHasAvx512).
const ElementwiseKernels& elementwiseKernelsAvx512();
/// The build the process's code path level runs (codePathLevel() and codePathAvx512()).
const ElementwiseKernels& elementwiseKernels();

/// The rate changers' AVX-512 builds (QWELT_interp2, QWELT_decim2, QWELT_decim2s), eight
/// input or output frames a step, the same bits as the baseline's: only where
/// codePathAvx512() holds or the processor has AVX-512 (cpuHasAvx512).
void interp2Avx512(const QWELTKernelCall* call);
void decim2Avx512(const QWELTKernelCall* call);
void decim2sAvx512(const QWELTKernelCall* call);

} // namespace brv::qwelt
