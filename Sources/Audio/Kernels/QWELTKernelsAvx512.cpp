// The elementwise kernels of the AVX-512 level: eight frames a step, the SSE2 build's one-lane
// tail (EVEX- or VEX-encoded here) for the frames before an aligned store and after the last
// whole vector. No FMA (see QWELTVecAvx512.h): every frame rounds as the SSE2 build's do.
#if !defined(__AVX512F__) || !defined(__AVX512VL__) || !defined(__AVX512DQ__)
#error "QWELTKernelsAvx512.cpp must be built with -mavx512f -mavx512vl -mavx512dq"
#endif

#include "Audio/Kernels/QWELTKernelBodies.h"
#include "Audio/Kernels/QWELTVecAvx512.h"
#include "Audio/Kernels/QWELTVecSse2.h"

namespace brv::qwelt {
namespace {

constexpr ElementwiseKernels kAvx512 = Elementwise<VecAvx512, TailSse2>::table("avx512");

} // namespace

const ElementwiseKernels& elementwiseKernelsAvx512()
{
    return kAvx512;
}

} // namespace brv::qwelt
