// The half-band all-pass pairs, one kernel pair per coefficient count, written once over N:
// the coefficients and the delayed branch output live in locals for the whole block.
#include "Audio/Kernels/QWELTSignalKernels.h"
#include "Audio/Kernels/QWELTStateFields.h"

namespace brv {

namespace {

using namespace qwelt;

template <int N>
struct HalfBand
{
    static constexpr int kSections = N / 2;
    static constexpr int kRings = N + 1;           // first ring element
    static constexpr int kPosition = 5 * N + 9;

    static void init(const QWELTKernelCall* call)
    {
        double* s = call->pointers[0];
        const double* c = call->pointers[1];
        for (int i = 0; i < N; ++i)
            s[i] = c[i];
        for (int i = N; i < kPosition; ++i)
            s[i] = 0.0;
        setHalves(s + kPosition, 3, highOf(s + kPosition));
    }

    static void run(const QWELTKernelCall* call)
    {
        double* out = call->pointers[0];
        double* s = call->pointers[1];
        const double* in = call->pointers[2];
        const int32_t n = call->frames;
        double c[N];
        for (int i = 0; i < N; ++i)
            c[i] = s[i];
        double delayed = s[N];
        double* ring = s + kRings;   // ring r, slot q: ring[4r + q]
        int32_t p = lowOf(s + kPosition);
        int32_t r = (p + 3) % 4;
        int32_t w = (r + 3) % 4;
        for (int32_t i = 0; i < n; ++i) {
            const double x = in[i];
            ring[w] = x;
            double u = x;
            for (int j = 1; j <= kSections; ++j) {
                const double v = (u - ring[4 * j + p]) * c[j - 1] + ring[4 * (j - 1) + p];
                ring[4 * j + w] = v;
                u = v;
            }
            out[i] = (u + delayed) * 0.5;
            constexpr int b = kSections + 1;
            ring[4 * b + w] = x;
            u = x;
            for (int j = 1; j <= kSections; ++j) {
                const double v = (u - ring[4 * (b + j) + p]) * c[kSections + j - 1] + ring[4 * (b + j - 1) + p];
                ring[4 * (b + j) + w] = v;
                u = v;
            }
            delayed = u;
            p = r;
            r = w;
            w = (w + 3) % 4;
        }
        setHalves(s + kPosition, p, highOf(s + kPosition));
        s[N] = delayed;
    }
};

} // namespace

void QWELT_flthbf2i(const QWELTKernelCall* call) { HalfBand<2>::init(call); }
void QWELT_flthbf2(const QWELTKernelCall* call) { HalfBand<2>::run(call); }
void QWELT_flthbf4i(const QWELTKernelCall* call) { HalfBand<4>::init(call); }
void QWELT_flthbf4(const QWELTKernelCall* call) { HalfBand<4>::run(call); }
void QWELT_flthbf6i(const QWELTKernelCall* call) { HalfBand<6>::init(call); }
void QWELT_flthbf6(const QWELTKernelCall* call) { HalfBand<6>::run(call); }
void QWELT_flthbf8i(const QWELTKernelCall* call) { HalfBand<8>::init(call); }
void QWELT_flthbf8(const QWELTKernelCall* call) { HalfBand<8>::run(call); }
void QWELT_flthbf10i(const QWELTKernelCall* call) { HalfBand<10>::init(call); }
void QWELT_flthbf10(const QWELTKernelCall* call) { HalfBand<10>::run(call); }
void QWELT_flthbf12i(const QWELTKernelCall* call) { HalfBand<12>::init(call); }
void QWELT_flthbf12(const QWELTKernelCall* call) { HalfBand<12>::run(call); }
void QWELT_flthbf14i(const QWELTKernelCall* call) { HalfBand<14>::init(call); }
void QWELT_flthbf14(const QWELTKernelCall* call) { HalfBand<14>::run(call); }
void QWELT_flthbf16i(const QWELTKernelCall* call) { HalfBand<16>::init(call); }
void QWELT_flthbf16(const QWELTKernelCall* call) { HalfBand<16>::run(call); }

} // namespace brv
