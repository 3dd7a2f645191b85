// The elementwise kernels of the AVX level: four frames a step, the SSE2 build's one-lane tail
// (VEX-encoded here) for the frames before an aligned store and after the last whole vector.
// No FMA (see QWELTVecAvx.h): every frame rounds as the SSE2 build's do.
#ifndef __AVX__
#error "QWELTKernelsAvx.cpp must be built with -mavx"
#endif

#include "Audio/Kernels/QWELTKernelBodies.h"
#include "Audio/Kernels/QWELTVecAvx.h"
#include "Audio/Kernels/QWELTVecSse2.h"

namespace brv::qwelt {
namespace {

constexpr ElementwiseKernels kAvx = Elementwise<VecAvx, TailSse2>::table("avx");

} // namespace

const ElementwiseKernels& elementwiseKernelsAvx()
{
    return kAvx;
}

} // namespace brv::qwelt
