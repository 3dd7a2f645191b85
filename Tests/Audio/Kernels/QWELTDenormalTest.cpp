/*
 * An impulse followed by silence is fed through recursive kernels, so that their decaying states
 * reach the subnormal range. The table from recursiveKernels() gives each kernel a set-up, a run
 * function and the state elements to inspect, and both tests walk it with a zeroed state, set up
 * before the first run. One test compares calls of 500 frames with random call lengths, in output
 * and state. The other first passes the impulse through kQWELT_denorm and then expects no watched
 * element to be subnormal after any call.
 */
#include <gtest/gtest.h>

#include <xmmintrin.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "Audio/Kernels/QWELTKernels.h"
#include "Audio/Kernels/QWELTSignalKernels.h"
#include "SignalKernelSupport.h"

using namespace brv;
using namespace brv::test;

namespace {

// Bits of the SSE control register MXCSR: the first turns subnormal results into zero, the second
// reads subnormal operands as zero.
constexpr uint32_t kFlushToZero = 0x8000;
constexpr uint32_t kDenormalsAreZero = 0x0040;

// One recursive kernel: its state set-up, one call over n frames, and the state elements that
// carry the recursion.
struct Recursive
{
    const char* name;
    // Counted in doubles, so sizes given in bytes are divided by 8 in the table.
    int32_t stateElements;
    // Expects a zeroed state: it writes only the parameters it needs before calling the init
    // kernel.
    std::function<void(std::vector<double>&)> setUp;
    std::function<void(double* out, double* state, const double* in, int32_t n)> run;
    // Indices into the state vector, used unchecked, so each must stay below stateElements.
    std::vector<int> watched;
};

std::vector<Recursive> recursiveKernels()
{
    // Static because the lambdas capture nothing and are called after this function has returned.
    static const double setA[5] = {0.0200833655642112, 0.0401667311284225, 0.0200833655642112, -1.5610153912536877, 0.6413488535105328};
    static const double hb[2] = {0.138024994073021350, 0.584683257487323190};
    static const double fo[3] = {0.1, -0.1, -0.9};
    return {
        {"rms", kQWELTRmsStateElements, [](std::vector<double>& s) { s[0] = 200; callKernel(kQWELT_rmsi, 0, 48000, {s.data()}); },
         [](double* o, double* s, const double* x, int32_t n) { callKernel(kQWELT_rms2, n, 0, {o, s, const_cast<double*>(x)}); }, {2, 3}},
        {"first-order low-pass", kQWELTFirstOrderStateElements,
         [](std::vector<double>& s) { callKernel(kQWELT_fltlphp1i, 3, 48000, {s.data(), const_cast<double*>(fo)}); },
         [](double* o, double* s, const double* x, int32_t n) { callKernel(kQWELT_fltlp1, n, 0, {o, s, const_cast<double*>(x)}); }, {2}},
        {"biquad", kQWELTBiquadStateBytes / 8,
         [](std::vector<double>& s) { callKernel(kQWELT_fltbiqi, 5, 48000, {s.data(), const_cast<double*>(setA)}); },
         [](double* o, double* s, const double* x, int32_t n) { callKernel(kQWELT_fltbiqcommon, n, 0, {o, s, const_cast<double*>(x)}); }, {5, 6}},
        {"half-band", kQWELTHalfBandStateBytes(2) / 8,
         [](std::vector<double>& s) { callKernel(kQWELT_flthbf2i, 2, 0, {s.data(), const_cast<double*>(hb)}); },
         [](double* o, double* s, const double* x, int32_t n) { callKernel(kQWELT_flthbf2, n, 0, {o, s, const_cast<double*>(x)}); },
         {2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18}},
        {"alpha envelope", kQWELTAlphaEnvStateElements,
         [](std::vector<double>& s) { s[0] = 0.0001; s[1] = 0.001; s[5] = 0.5; callKernel(kQWELT_alphaenvi, 0, 48000, {s.data()}); },
         [](double* o, double* s, const double* x, int32_t n) { callKernel(kQWELT_alphaenv, n, 0, {o, s, const_cast<double*>(x)}); },
         {7, 8, 9, 10, 23}},
        {"glide release", kQWELTGlideReleaseStateElements,
         [](std::vector<double>& s) { s[0] = 0.0005; s[1] = 0.0005; s[2] = 1; callKernel(kQWELT_glissenvrlsi, 0, 48000, {s.data()}); },
         [](double* o, double* s, const double* x, int32_t n) { callKernel(kQWELT_glissenvrls, n, 0, {o, s, const_cast<double*>(x)}); },
         {5, 6, 7, 8}},
        {"meter", kQWELTMeterStateElements + 8,   // the history rides behind the state
         [](std::vector<double>& s) {
             setHalves(s[1], 4, 64); s[2] = 0.0005; s[3] = 0.001; s[4] = 0.001;
             // History and state share one vector, so the final state comparison covers the
             // history too.
             callKernel(kQWELT_meteri, 0, 48000, {s.data() + kQWELTMeterStateElements, s.data()});
         },
         [](double*, double* s, const double* x, int32_t n) { callKernel(kQWELT_meter, n, 0, {s + kQWELTMeterStateElements, s, const_cast<double*>(x)}); },
         {6, 8}},
    };
}

// Zero is not subnormal, so a state that has decayed all the way to 0 does not count.
bool isSubnormal(double v) { return std::fpclassify(v) == FP_SUBNORMAL; }

} // namespace

TEST(QWELTDenormals, StatesPassThroughSubnormalsTheSameOverAnySplit)
{
    // With either bit set, decaying states could drop to zero instead of passing through
    // subnormals.
    ASSERT_EQ(_mm_getcsr() & (kFlushToZero | kDenormalsAreZero), 0u) << "the test needs FTZ and DAZ clear";
    constexpr int32_t kFrames = 300000;
    std::vector<double> in(kFrames, 0.0);
    in[0] = 1.0;
    for (const Recursive& k : recursiveKernels()) {
        SCOPED_TRACE(k.name);
        std::vector<double> whole(kFrames), wholeState(static_cast<size_t>(k.stateElements), 0.0);
        k.setUp(wholeState);
        bool sawSubnormal = false;
        // 300000 is a multiple of 500, so the 600 calls end exactly at the buffers' end.
        for (int32_t at = 0; at < kFrames; at += 500) {
            k.run(whole.data() + at, wholeState.data(), in.data() + at, 500);
            // Looking only between calls can suffice because rounding may hold a decay in this
            // range: 4 times the smallest subnormal, times 0.9, is 3.6 and rounds back to 4.
            for (int e : k.watched) sawSubnormal = sawSubnormal || isSubnormal(wholeState[e]);
        }
        EXPECT_TRUE(sawSubnormal) << "no state passed through subnormals: the case tests nothing";
        std::vector<double> split(kFrames), state(static_cast<size_t>(k.stateElements), 0.0);
        k.setUp(state);
        int32_t at = 0;
        // The lengths must add up to kFrames, since the offset advances by each without a bound
        // check.
        for (int32_t len : randomSplit(kFrames, 17)) {
            k.run(split.data() + at, state.data(), in.data() + at, len);
            at += len;
        }
        EXPECT_TRUE(sameBits(split, whole));
        EXPECT_TRUE(sameBits(state, wholeState));
    }
}

TEST(QWELTDenormals, GuardNoiseUpstreamKeepsEveryStateNormal)
{
    constexpr int32_t kFrames = 300000;
    std::vector<double> in(kFrames, 0.0), guarded(kFrames);
    in[0] = 1.0;
    double generator = 0.0;
    const uint32_t seed = 99;
    // The double is only storage: the seed fills four of its bytes and the rest stay zero, so its
    // numeric value means nothing.
    std::memcpy(&generator, &seed, sizeof seed);
    callKernel(kQWELT_denorm, kFrames, 0.0, {guarded.data(), &generator, in.data()});
    for (const Recursive& k : recursiveKernels()) {
        SCOPED_TRACE(k.name);
        std::vector<double> out(kFrames), state(static_cast<size_t>(k.stateElements), 0.0);
        k.setUp(state);
        for (int32_t at = 0; at < kFrames; at += 500) {
            k.run(out.data() + at, state.data(), guarded.data() + at, 500);
            // The state seen here is the one after the call: a failure reported at frame 1000
            // describes it after frame 1499. The assertion ends the whole test, so later kernels
            // do not run.
            for (int e : k.watched)
                ASSERT_FALSE(isSubnormal(state[e])) << "element " << e << " at frame " << at;
        }
    }
}
