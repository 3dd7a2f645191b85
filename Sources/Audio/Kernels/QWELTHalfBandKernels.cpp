// The half-band all-pass pairs, one kernel pair per coefficient count, written once over N:
// the coefficients and the delayed branch output live in locals for the whole block. The
// filtering kernels and their lanes forms run a channel two frames at a time with both
// branches side by side (QWELTChannelLanes.h): in two SSE2 vectors at the baseline; where the
// AVX level runs, a channel in one AVX vector, two channels in one a branch; two channels to
// an AVX-512 vector where the processor has those and a call has two channels or more. The
// groups of a lanes call run two at a time beside each other; an odd last frame runs as the
// plain recursion does.
#include "Audio/Kernels/CodePath.h"
#include "Audio/Kernels/QWELTChannelLanes.h"
#include "Audio/Kernels/QWELTSignalKernels.h"
#include "Audio/Kernels/QWELTStateFields.h"
#include "Audio/Kernels/QWELTVecSse2.h"

namespace brv {

namespace {

using namespace qwelt;

/// A channel's four half-band lanes (branch a at the even and the odd frame, branch b at
/// both) in two SSE2 vectors, one a branch.
struct PairsSse2 : VecSse2
{
    static constexpr int kChannels = 1;
    static constexpr int kParts = 2;
    using Carry = __m128d;   // its high lane: branch b's output of the frame before
    using Pair = __m128d;

    static void set(const double* values, V* parts)
    {
        parts[0] = _mm_loadu_pd(values);
        parts[1] = _mm_loadu_pd(values + 2);
    }
    static void get(const V* parts, double* values)
    {
        _mm_storeu_pd(values, parts[0]);
        _mm_storeu_pd(values + 2, parts[1]);
    }
    static void input(const double* const* in, int32_t i, V* parts) { parts[0] = parts[1] = _mm_loadu_pd(in[0] + 2 * i); }
    static Carry carry(const double* s) { return _mm_set_pd(s[0], 0.0); }
    static void carried(Carry c, double* s) { _mm_storeh_pd(s, c); }
    static Pair output(const V* u, Carry& c)
    {
        // Even frame: a + b of the frame before; odd frame: a + b of the even frame.
        const __m128d s = _mm_shuffle_pd(c, u[1], 1);
        c = u[1];
        return _mm_mul_pd(_mm_add_pd(u[0], s), _mm_set1_pd(0.5));
    }
    static void store(double* const* out, int32_t i, Pair y) { _mm_storeu_pd(out[0] + 2 * i, y); }
};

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

    /// The plain recursion, frame by frame: the odd last frame of a call.
    static void runFrames(double* out, double* s, const double* in, int32_t n)
    {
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

    /// frames frames (< 1: nothing) of lanes[0 .. count): the pairs side by side at this
    /// processor's level, then an odd last frame lane by lane.
    static void runLanes(const QWELTChannelLane* lanes, int32_t count, int32_t frames)
    {
        if (frames < 1)
            return;
        const int32_t pairs = frames / 2;
        if (pairs > 0) {
            // Two channels share an AVX-512 vector, a stereo pair too: its recursions wait on
            // the same three operations at either width, and one vector a signal issues half
            // the operations two AVX vectors do (on AMD Zen 5, stereo at 2048 frames: 1.59
            // against 1.96 ns a frame at 2 × 4 coefficients, 1.33 against 1.48 at 2 × 2).
            if (count >= 2 && codePathAvx512())
                halfBandLanesAvx512()[N / 2 - 1](lanes, count, pairs);
            else if (codePathLevel() >= kCodePathAvx)
                channelLanesAvx()->halfBand[N / 2 - 1](lanes, count, pairs);
            else
                runChannelLanes<halfband::Channels<PairsSse2, N>>(lanes, count, pairs);
        }
        if (frames % 2 != 0)
            for (int32_t l = 0; l < count; ++l)
                runFrames(lanes[l].out + frames - 1, lanes[l].state, lanes[l].in + frames - 1, 1);
    }

    static void run(const QWELTKernelCall* call)
    {
        const QWELTChannelLane lane = {call->pointers[0], call->pointers[1], call->pointers[2]};
        runLanes(&lane, 1, call->frames);
    }

    static void runRecords(const QWELTKernelCall* call)
    {
        forLaneChunks<1>(
            call, [](const QWELTKernelCall*) { return 0; }, [](const QWELTKernelCall*) { return false; },
            [](const QWELTChannelLane* lanes, const int32_t* counts, int32_t frames) {
                runLanes(lanes, counts[0], frames);
            });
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

void QWELT_flthbf2lanes(const QWELTKernelCall* call) { HalfBand<2>::runRecords(call); }
void QWELT_flthbf4lanes(const QWELTKernelCall* call) { HalfBand<4>::runRecords(call); }
void QWELT_flthbf6lanes(const QWELTKernelCall* call) { HalfBand<6>::runRecords(call); }
void QWELT_flthbf8lanes(const QWELTKernelCall* call) { HalfBand<8>::runRecords(call); }
void QWELT_flthbf10lanes(const QWELTKernelCall* call) { HalfBand<10>::runRecords(call); }
void QWELT_flthbf12lanes(const QWELTKernelCall* call) { HalfBand<12>::runRecords(call); }
void QWELT_flthbf14lanes(const QWELTKernelCall* call) { HalfBand<14>::runRecords(call); }
void QWELT_flthbf16lanes(const QWELTKernelCall* call) { HalfBand<16>::runRecords(call); }

} // namespace brv
