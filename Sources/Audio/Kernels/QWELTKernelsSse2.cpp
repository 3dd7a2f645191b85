// The kernels of the baseline level: SSE2, which every x86-64 processor has, two 64-bit
// lanes, unaligned loads and stores (buffers are only 8-byte aligned) and a one-lane tail. The
// elementwise entries run the build of the process's level (QWELTKernelsAvx.cpp and
// QWELTKernelsAvx512.cpp): they are bound by loads and stores, which the wider builds halve.
#ifndef __SSE2__
#error "QWELTKernelsSse2.cpp must be built with SSE2"
#endif
#include "Audio/Kernels/CodePath.h"
#include "Audio/Kernels/QWELTGlideBodies.h"
#include "Audio/Kernels/QWELTKernelBodies.h"
#include "Audio/Kernels/QWELTKernels.h"
#include "Audio/Kernels/QWELTVecSse2.h"

namespace brv {
namespace {

using qwelt::TailSse2;
using qwelt::VecSse2;

constexpr qwelt::ElementwiseKernels kElementwiseSse2 = qwelt::Elementwise<VecSse2, TailSse2>::table("sse2");

constexpr qwelt::GlideKernels kGlideSse2 = qwelt::GlideBodies<VecSse2, TailSse2>::table("sse2");

} // namespace

const qwelt::GlideKernels& qwelt::glideKernelsSse2() { return kGlideSse2; }

const qwelt::ElementwiseKernels& qwelt::elementwiseKernelsSse2() { return kElementwiseSse2; }

const qwelt::ElementwiseKernels& qwelt::elementwiseKernels()
{
    if (codePathAvx512())
        return elementwiseKernelsAvx512();
    return codePathLevel() >= kCodePathAvx ? elementwiseKernelsAvx() : kElementwiseSse2;
}

void QWELT_copy(const QWELTKernelCall* call) { qwelt::elementwiseKernels().copy(call); }
void QWELT_addcid(const QWELTKernelCall* call) { qwelt::elementwiseKernels().addcid(call); }
void QWELT_add2(const QWELTKernelCall* call) { qwelt::elementwiseKernels().add2(call); }
void QWELT_add2i(const QWELTKernelCall* call) { qwelt::elementwiseKernels().add2i(call); }
void QWELT_add3(const QWELTKernelCall* call) { qwelt::elementwiseKernels().add3(call); }
void QWELT_add4(const QWELTKernelCall* call) { qwelt::elementwiseKernels().add4(call); }
void QWELT_add2mul1c(const QWELTKernelCall* call) { qwelt::elementwiseKernels().add2mul1c(call); }
void QWELT_max2(const QWELTKernelCall* call) { qwelt::elementwiseKernels().max2(call); }
void QWELT_max3(const QWELTKernelCall* call) { qwelt::elementwiseKernels().max3(call); }
void QWELT_max4(const QWELTKernelCall* call) { qwelt::elementwiseKernels().max4(call); }
void QWELT_min2(const QWELTKernelCall* call) { qwelt::elementwiseKernels().min2(call); }
void QWELT_min3(const QWELTKernelCall* call) { qwelt::elementwiseKernels().min3(call); }
void QWELT_min4(const QWELTKernelCall* call) { qwelt::elementwiseKernels().min4(call); }
void QWELT_mix(const QWELTKernelCall* call) { qwelt::elementwiseKernels().mix(call); }
void QWELT_mixb(const QWELTKernelCall* call) { qwelt::elementwiseKernels().mixb(call); }
void QWELT_mixbc(const QWELTKernelCall* call) { qwelt::elementwiseKernels().mixbc(call); }
void QWELT_add2mul(const QWELTKernelCall* call) { qwelt::elementwiseKernels().add2mul(call); }
void QWELT_add3mul(const QWELTKernelCall* call) { qwelt::elementwiseKernels().add3mul(call); }
void QWELT_mulc(const QWELTKernelCall* call) { qwelt::elementwiseKernels().mulc(call); }
void QWELT_mul2(const QWELTKernelCall* call) { qwelt::elementwiseKernels().mul2(call); }
void QWELT_mul2addi(const QWELTKernelCall* call) { qwelt::elementwiseKernels().mul2addi(call); }
void QWELT_abs(const QWELTKernelCall* call) { qwelt::elementwiseKernels().abs(call); }
void QWELT_fill0(const QWELTKernelCall* call) { qwelt::elementwiseKernels().fill0(call); }
void QWELT_fillc(const QWELTKernelCall* call) { qwelt::elementwiseKernels().fillc(call); }
void QWELT_filld(const QWELTKernelCall* call) { qwelt::elementwiseKernels().filld(call); }

// Mid/side and rate change: two lanes at a time where the frames are independent.

void QWELT_msenc(const QWELTKernelCall* call)
{
    double* mid = call->pointers[0];
    double* side = call->pointers[1];
    const double* left = call->pointers[2];
    const double* right = call->pointers[3];
    const int32_t n = call->frames;
    int32_t i = 0;
    const __m128d half = _mm_set1_pd(-0.5);
    for (; i + 2 <= n; i += 2) {
        __m128d l = _mm_loadu_pd(left + i);
        __m128d r = _mm_loadu_pd(right + i);
        __m128d s = _mm_mul_pd(_mm_sub_pd(r, l), half);
        _mm_storeu_pd(mid + i, _mm_add_pd(r, s));
        _mm_storeu_pd(side + i, s);
    }
    for (; i < n; ++i) {
        __m128d l = _mm_load_sd(left + i);
        __m128d r = _mm_load_sd(right + i);
        __m128d s = _mm_mul_sd(_mm_sub_sd(r, l), half);
        _mm_store_sd(mid + i, _mm_add_sd(r, s));
        _mm_store_sd(side + i, s);
    }
}

void QWELT_msdec(const QWELTKernelCall* call)
{
    double* left = call->pointers[0];
    double* right = call->pointers[1];
    const double* mid = call->pointers[2];
    const double* side = call->pointers[3];
    const int32_t n = call->frames;
    int32_t i = 0;
    // The inputs are loaded again after the left store, lane for lane what the frame-by-frame
    // order gives when an output is also an input.
    for (; i + 2 <= n; i += 2) {
        _mm_storeu_pd(left + i, _mm_add_pd(_mm_loadu_pd(mid + i), _mm_loadu_pd(side + i)));
        _mm_storeu_pd(right + i, _mm_sub_pd(_mm_loadu_pd(mid + i), _mm_loadu_pd(side + i)));
    }
    for (; i < n; ++i) {
        _mm_store_sd(left + i, _mm_add_sd(_mm_load_sd(mid + i), _mm_load_sd(side + i)));
        _mm_store_sd(right + i, _mm_sub_sd(_mm_load_sd(mid + i), _mm_load_sd(side + i)));
    }
}

void QWELT_interp2(const QWELTKernelCall* call)
{
    if (codePathAvx512()) {
        qwelt::interp2Avx512(call);
        return;
    }
    double* out = call->pointers[0];
    const double* in = call->pointers[1];
    const int32_t n = call->frames;
    const __m128d zero = _mm_setzero_pd();
    int32_t i = 0;
    for (; i + 2 <= n; i += 2) {
        __m128d x = _mm_loadu_pd(in + i);
        __m128d twice = _mm_add_pd(x, x);
        _mm_storeu_pd(out + 2 * i, _mm_unpacklo_pd(twice, zero));
        _mm_storeu_pd(out + 2 * i + 2, _mm_unpackhi_pd(twice, zero));
    }
    for (; i < n; ++i) {
        __m128d x = _mm_load_sd(in + i);
        _mm_storeu_pd(out + 2 * i, _mm_unpacklo_pd(_mm_add_sd(x, x), zero));
    }
}

namespace {

// b0[i] = b1[2i + odd]: two input pairs give two output frames; in place the loads of a step
// lie at or after its stores.
template <bool odd>
void decimate2(const QWELTKernelCall* call)
{
    double* out = call->pointers[0];
    const double* in = call->pointers[1];
    const int32_t n = call->frames;
    int32_t i = 0;
    // The even kernel needs in[2n - 2] at most: its last pair is left to the scalar loop, so
    // that the vector loads never read in[2n - 1], which an input of 2n - 1 frames lacks.
    const int32_t pairs = odd ? n : n - 1;
    for (; i + 2 <= pairs; i += 2) {
        __m128d a = _mm_loadu_pd(in + 2 * i);
        __m128d b = _mm_loadu_pd(in + 2 * i + 2);
        _mm_storeu_pd(out + i, odd ? _mm_unpackhi_pd(a, b) : _mm_unpacklo_pd(a, b));
    }
    for (; i < n; ++i)
        _mm_store_sd(out + i, _mm_load_sd(in + 2 * i + (odd ? 1 : 0)));
}

} // namespace

void QWELT_decim2(const QWELTKernelCall* call)
{
    if (codePathAvx512())
        qwelt::decim2Avx512(call);
    else
        decimate2<false>(call);
}

void QWELT_decim2s(const QWELTKernelCall* call)
{
    if (codePathAvx512())
        qwelt::decim2sAvx512(call);
    else
        decimate2<true>(call);
}

} // namespace brv
