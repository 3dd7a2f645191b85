// The partitioned convolution's steps. The spectrum products and the transforms belong to the
// FFT primitives, whose dispatch picks the build for this processor; only the input staging
// and the real DC and Nyquist terms, which share pair 0, are done here.
#include <cmath>

#include "Audio/FFT/FftPrimitives.h"
#include "Audio/Kernels/QWELTSignalKernels.h"

namespace brv {

namespace {

int32_t countOf(int32_t frames) { return frames & kQWELTConvCountMask; }
int32_t orderOf(int32_t frames) { return (frames >> kQWELTConvOrderShift) & kQWELTConvOrderMask; }

template <bool kAccumulate>
void multiplySpectra(const QWELTKernelCall* call)
{
    double* d = call->pointers[0];
    const double* a = call->pointers[1];
    const double* b = call->pointers[2];
    int32_t m = countOf(call->frames);
    const int32_t nyquistBin = int32_t{1} << orderOf(call->frames);
    // floor(x + 0.5): a scalar of 2.5 selects bin 3.
    int32_t first = static_cast<int32_t>(std::floor(call->scalar + 0.5));
    if (first == 0) {
        const double dc = a[0] * b[0];
        d[0] = kAccumulate ? d[0] + dc : dc;
        m -= 1;
        first = 1;
    }
    if (m == 0)
        return;
    if (first + m == nyquistBin + 1) {
        const double nyquist = a[1] * b[1];
        d[1] = kAccumulate ? d[1] + nyquist : nyquist;
        m -= 1;
    }
    // An empty complex range is refused by the primitive, which then writes nothing.
    if constexpr (kAccumulate)
        (void)vecMulAddComplex(a + 2 * first, b + 2 * first, d + 2 * first, m);
    else
        (void)vecMulComplex(a + 2 * first, b + 2 * first, d + 2 * first, m);
}

} // namespace

void QWELT_convacquire(const QWELTKernelCall* call)
{
    double* fftIn = call->pointers[0];
    double* previous = call->pointers[1];
    const double* in = call->pointers[2];
    const int32_t m = countOf(call->frames);
    const int32_t half = int32_t{1} << orderOf(call->frames);
    const double gain = call->scalar;
    for (int32_t i = 0; i < m; ++i) {
        const double v = in[i] * gain;
        fftIn[half + i] = previous[i];
        previous[i] = v;
        fftIn[i] = v;
    }
}

void QWELT_convmult(const QWELTKernelCall* call) { multiplySpectra<false>(call); }
void QWELT_convmultadd(const QWELTKernelCall* call) { multiplySpectra<true>(call); }

void QWELT_rdftf(const QWELTKernelCall* call)
{
    (void)fftRealFwd(call->pointers[0], reinterpret_cast<const FftPlan*>(call->pointers[1]), call->pointers[2]);
}

void QWELT_rdfti(const QWELTKernelCall* call)
{
    (void)fftRealInv(call->pointers[0], reinterpret_cast<const FftPlan*>(call->pointers[1]), call->pointers[2]);
}

} // namespace brv
