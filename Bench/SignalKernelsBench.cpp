// The per-frame signal kernels at 512 frames against a plain scalar loop of the same
// arithmetic, in the same run. Before every call both sides copy a saved state into the
// working one, so a biquad or first-order section stays mid-transition on every iteration and
// the copy costs both the same. The table after the runs gives ns per frame and the ratio
// (kernel / loop); the target is at most 1.2. The last row pair is a biquad whose delay line
// has decayed into subnormals, fed silence, against the same fed the denormal guard's noise.
// The rms-l, biqlp-l, hp1-l and damper-l rows run channels side by side through a lanes form;
// their loop column is the one-lane kernel run channel after channel; the glissrls-p2 row
// the same for a band's plain and inverted release envelopes in one call. The alphaenv-c6 row
// runs two followers feeding four in one chained lanes call; its loop column is the two
// lanes calls one after the other; the alphaenv-c6s row the same in calls of 32 frames, and
// the glissb-*-s rows the biased glide loop in calls of 32 frames. The
// damper-g row and the damper-l rows feed the damper a drum's gain, the damper row noise.
// Kernels are called on a record built here: nothing in the timed loop allocates. On a busy
// machine run with --benchmark_repetitions=5: the fastest repetition is kept.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "Audio/Kernels/CodePath.h"
#include "Audio/Kernels/QWELTDynamicsLevels.h"
#include "Audio/Kernels/QWELTGlideLevels.h"
#include "Audio/Kernels/QWELTKernels.h"
#include "Audio/Kernels/QWELTSignalKernels.h"
#include "Platform/CpuFeatures.h"
#include "RatioReporter.h"

using namespace brv;
using brv::bench::RatioReporter;
using brv::bench::runBenchmarks;

namespace {

constexpr int32_t kFrames = 512;
#define PLAIN __attribute__((noinline))

struct Fixture
{
    std::vector<double> in, in2, out, saved, state, history;
    const QWELTKernelDesc* desc = nullptr;
    std::function<void(Fixture&)> loop;
    std::vector<double*> buffers;   // the kernel's buffer list, in order

    void restore() { std::memcpy(state.data(), saved.data(), saved.size() * sizeof(double)); }
};

void call(const QWELTKernelDesc& d, int32_t n, double scalar, std::initializer_list<double*> b)
{
    QWELTKernelCall c;
    c.desc = &d;
    c.frames = n;
    c.scalar = scalar;
    int k = 0;
    for (double* p : b)
        c.pointers[k++] = p;
    d.kernel(&c);
}

// A level's dynamics kernel fn over kFrames frames of buffers b0, b1 and b2.
void callLevel(QWELTKernelFn fn, double* b0, double* b1, double* b2)
{
    QWELTKernelCall c;
    c.frames = kFrames;
    c.pointers[0] = b0;
    c.pointers[1] = b1;
    c.pointers[2] = b2;
    fn(&c);
}

std::vector<double> signal(double amplitude, double offset, uint32_t seed)
{
    std::vector<double> v(kFrames);
    uint32_t x = seed;
    for (double& s : v) {
        x = x * 1664525u + 1013904223u;
        s = offset + amplitude * (static_cast<double>(x >> 8) / 16777216.0 - 0.5);
    }
    return v;
}

// A drum's gain as the product's damper sees it: up at each hit, down over the 1500 frames
// to the next, with a slow ripple; the first hit at an offset of the seed's. The envelope
// falls on most frames, as it does in the product graph.
std::vector<double> drumGain(uint32_t seed)
{
    std::vector<double> v(kFrames);
    for (int32_t i = 0; i < kFrames; ++i) {
        const double since = static_cast<double>((i + static_cast<int32_t>(seed) * 97) % 1500);
        const double hit = since < 40.0 ? since / 40.0 : std::exp(-(since - 40.0) / 300.0);
        v[static_cast<size_t>(i)] = 0.3 + 0.7 * hit + 0.01 * std::sin(0.013 * i);
    }
    return v;
}

int32_t lowOf(const double& e) { int32_t v; std::memcpy(&v, &e, 4); return v; }

// --- plain loops of the kernels' arithmetic

// One frame of the glide envelopes from the squared inputs b and a: the four followers, then r.
inline double glideRatio(double& sB, double& sA, double& pB, double& pA, const double* s, double b, double a)
{
    sB = sB + (b - sB) * s[11];
    pB = pB + (b - pB) * (b > pB ? s[10] : s[11]);
    sA = sA + (a - sA) * s[11];
    pA = pA + (a - pA) * (a > pA ? s[10] : s[11]);
    return sB > sA ? std::sqrt(sA / (sB + 1e-10) * pA / (pB + 1e-10)) : std::sqrt(pB * (sB / (sA + 1e-10)) / (pA + 1e-10));
}

PLAIN void loopRms(double* out, double* s, const double* in, int n)
{
    double p = s[2];
    for (int i = 0; i < n; ++i) { p = p + (in[i] * in[i] - p) * s[1]; out[i] = std::sqrt(p) + 1e-15; }
    s[2] = p;
}

PLAIN void loopMeter(double* s, const double* in, int n)
{
    // The per-frame rule of the max meter; block closes cost the same on both sides (once per B).
    double P = s[6], E = s[8], X = s[14];
    for (int i = 0; i < n; ++i) {
        double x2 = in[i] * in[i];
        P = P + (x2 - P) * s[11];
        if (P > E) E = P; else E = E + (P - E) * s[12];
        double t = x2 > X ? x2 : X;
        X = E > t ? E : t;
    }
    s[6] = P; s[8] = E; s[14] = X;
}

PLAIN void loopAlphaEnv(double* out, double* s, const double* in, int n)
{
    double y[4] = {s[7], s[8], s[9], s[10]};
    for (int i = 0; i < n; ++i) {
        double v = in[i];
        for (int j = 0; j < 4; ++j) {
            double r, c;
            if (v >= y[j]) { r = s[25] * y[j] / (1e-15 + v) + s[24]; c = s[11 + 2 * j]; }
            else { r = s[27] * v / y[j] + s[26]; c = s[12 + 2 * j]; }
            y[j] = y[j] + (v - y[j]) * (s[4] > r ? s[4] : r) * c;
            v = y[j];
        }
        double sum = s[22] * (s[19] * y[0] + s[20] * y[1] + s[21] * y[2] + y[3]);
        out[i] = sum;
        s[23] = sum;
    }
    for (int j = 0; j < 4; ++j) s[7 + j] = y[j];
}

// The minimum meter in ratio mode and the difference meter in ratio mode, per frame, with
// the Part's own divisions (the kernels also stop quotients that overflow).
PLAIN void loopMeterRatio(double* s, const double* in, int n)
{
    double P = s[6], E = s[8], S = s[9], X = s[14];
    for (int i = 0; i < n; ++i) {
        double x2 = in[i] * in[i];
        double v = S == 0.0 ? 1.0 : x2 / S;
        S = S + (x2 - S) * s[13];
        P = P + (v - P) * s[11];
        if (E > P) E = P; else E = E + (P - E) * s[12];
        double t = v < X ? v : X;
        X = E < t ? E : t;
    }
    s[6] = P; s[8] = E; s[9] = S; s[14] = X;
}

PLAIN void loopMeterDiff(double* s, const double* a, const double* b, int n)
{
    double P = s[6], Q = s[7], E = s[8], S = s[9], X = s[14];
    for (int i = 0; i < n; ++i) {
        P = P + (a[i] * a[i] - P) * s[11];
        Q = Q + (b[i] * b[i] - Q) * s[11];
        double r = Q == 0.0 ? 1.0 : P / Q;
        S = S + (r - S) * s[13];
        E = S == 0.0 ? 1.0 : r / S;
        X = E < X ? E : X;
    }
    s[6] = P; s[7] = Q; s[8] = E; s[9] = S; s[14] = X;
}

// The inverse follower in feedback mode, dividing by the previous sum as the Part writes it.
PLAIN void loopAlphaEnvInvFeedback(double* out, double* s, const double* in, int n)
{
    double y[4] = {s[7], s[8], s[9], s[10]};
    double z = s[23];
    for (int i = 0; i < n; ++i) {
        double v = in[i] / z;
        for (int j = 0; j < 4; ++j) {
            double r, c;
            if (y[j] >= v) { r = s[25] * v / (1e-15 + y[j]) + s[24]; c = s[11 + 2 * j]; }
            else { r = s[27] * y[j] / v + s[26]; c = s[12 + 2 * j]; }
            y[j] = y[j] + (v - y[j]) * (s[4] > r ? s[4] : r) * c;
            v = y[j];
        }
        double sum = s[22] * (s[19] * y[0] + s[20] * y[1] + s[21] * y[2] + y[3]);
        out[i] = z * sum;
        z = sum;
    }
    for (int j = 0; j < 4; ++j) s[7 + j] = y[j];
    s[23] = z;
}

// The plain loop once per lane of a lanes fixture (see the alphaenv-l cases).
void loopAlphaEnvLanes(Fixture& x, int lanes)
{
    for (int l = 0; l < lanes; ++l)
        loopAlphaEnv(x.out.data() + kFrames * l, x.state.data() + kQWELTAlphaEnvStateElements * l,
                     x.in.data() + kFrames * l, kFrames);
}

// Channels side by side in a lanes form (the alpha envelope, steady biquad and RMS ones): lane l's state is the
// stateElements elements from l × stateElements, its input and output the kFrames frames
// from l × kFrames. channelsOneByOne runs the one-lane kernel once per lane, channelsInLanes
// one call of the lanes form with its records linked as the kernel context links them.
void channelsOneByOne(Fixture& x, const QWELTKernelDesc& one, int lanes, int stateElements)
{
    for (int l = 0; l < lanes; ++l)
        call(one, kFrames, 0, {x.out.data() + kFrames * l, x.state.data() + stateElements * l, x.in.data() + kFrames * l});
}

// The lanes call of channelsInLanes with lane l's record naming forms[l].
void channelsInMixedLanes(Fixture& x, const QWELTKernelDesc* const* forms, int lanes, int stateElements)
{
    QWELTKernelCall calls[8];
    for (int l = 0; l < lanes; ++l) {
        calls[l].desc = forms[l];
        calls[l].frames = kFrames;
        calls[l].pointers[0] = x.out.data() + kFrames * l;
        calls[l].pointers[1] = x.state.data() + stateElements * l;
        calls[l].pointers[2] = x.in.data() + kFrames * l;
        calls[l].next = l + 1 < lanes ? &calls[l + 1] : nullptr;
    }
    forms[0]->kernel(calls);
}

void channelsInLanes(Fixture& x, const QWELTKernelDesc& form, int lanes, int stateElements)
{
    QWELTKernelCall calls[8];
    for (int l = 0; l < lanes; ++l) {
        calls[l].desc = &form;
        calls[l].frames = kFrames;
        calls[l].pointers[0] = x.out.data() + kFrames * l;
        calls[l].pointers[1] = x.state.data() + stateElements * l;
        calls[l].pointers[2] = x.in.data() + kFrames * l;
        calls[l].next = l + 1 < lanes ? &calls[l + 1] : nullptr;
    }
    form.kernel(calls);
}

// The product's filter pair on a stereo signal: a high-pass and a low-pass biquad on each
// channel, lanes 0 and 1 the high-pass ones, 2 and 3 the low-pass ones, lane l reading
// channel l % 2; states, outputs lane after lane. paired: one lanes call whose records name
// each lane's own numerator; else the two lanes calls one after the other, as the filters
// stepping apart make them.
void biquadPair(Fixture& x, bool paired)
{
    constexpr int kElements = kQWELTBiquadStateBytes / 8;
    const QWELTKernelDesc* forms[4] = {&kQWELT_fltbiqhplanes, &kQWELT_fltbiqhplanes, &kQWELT_fltbiqlplanes,
                                       &kQWELT_fltbiqlplanes};
    QWELTKernelCall calls[4];
    for (int l = 0; l < 4; ++l) {
        calls[l].desc = forms[l];
        calls[l].frames = kFrames;
        calls[l].pointers[0] = x.out.data() + kFrames * l;
        calls[l].pointers[1] = x.state.data() + kElements * l;
        calls[l].pointers[2] = x.in.data() + kFrames * (l % 2);
        calls[l].next = l == 3 || (!paired && l == 1) ? nullptr : &calls[l + 1];
    }
    kQWELT_fltbiqhplanes.kernel(&calls[0]);
    if (!paired)
        kQWELT_fltbiqlplanes.kernel(&calls[2]);
}

// The alpha envelope lanes fixture (its states kQWELTAlphaEnvStateElements apart) in one call.
void callAlphaEnvLanes(Fixture& x, int lanes)
{
    channelsInLanes(x, kQWELT_alphaenvlanes, lanes, kQWELTAlphaEnvStateElements);
}

// The leveler envelopes of two bands (lanes 0 and 1) feeding two envelopes each (lanes 2 to
// 5, lane j reading lane j % 2's output), as the Precise graph runs them: one chained lanes
// call, or the feeding lanes' call and then the fed lanes' call (the loop column of the
// alphaenv-c6 row). The frames go in calls of frames each (the alphaenv-c6s row: 32, as at
// a host's 32-frame blocks, where the calls' ends weigh most).
void callAlphaEnvChain(Fixture& x, bool chained, int32_t frames = kFrames)
{
    for (int32_t at = 0; at < kFrames; at += frames) {
        QWELTKernelCall calls[6];
        for (int l = 0; l < 6; ++l) {
            calls[l].desc = &kQWELT_alphaenvlanes;
            calls[l].frames = frames;
            calls[l].pointers[0] = x.out.data() + kFrames * l + at;
            calls[l].pointers[1] = x.state.data() + kQWELTAlphaEnvStateElements * l;
            calls[l].pointers[2] = (l < 2 ? x.in.data() + kFrames * l : x.out.data() + kFrames * (l % 2)) + at;
            calls[l].pointers[3] = nullptr;
            calls[l].next = l + 1 < 6 ? &calls[l + 1] : nullptr;
        }
        if (chained) {
            kQWELT_alphaenvlanes.kernel(calls);
        } else {
            calls[1].next = nullptr;
            kQWELT_alphaenvlanes.kernel(calls);
            kQWELT_alphaenvlanes.kernel(calls + 2);
        }
    }
}

PLAIN void loopCompExpanderBoost(double* out, const double* k, const double* in, int n)
{
    for (int i = 0; i < n; ++i) {
        double x = in[i] < 0 ? 0 : in[i];
        double o = k[0] - 8.685889638065037 * std::log(x), d;
        if (k[5] >= o) d = 0; else if (o >= k[7]) d = k[3] * o; else d = std::sqrt(k[8] - (o - k[5]) * (o - k[5])) + k[6];
        out[i] = 1.0 / std::exp(0.11512925464970228 * d);
    }
}

PLAIN void loopComp(double* out, const double* k, const double* in, int n)
{
    for (int i = 0; i < n; ++i) {
        double x = in[i] < 0 ? 0 : in[i];
        double o = 8.685889638065037 * std::log(x) - k[0], d;
        if (k[5] >= o) d = 0; else if (o >= k[7]) d = k[3] * o; else d = std::sqrt(k[8] - (o - k[5]) * (o - k[5])) + k[6];
        out[i] = std::exp(0.11512925464970228 * d);
    }
}

PLAIN void loopCompDownward(double* out, const double* k, const double* in, int n)
{
    for (int i = 0; i < n; ++i) {
        double x = in[i] < 0 ? 0 : in[i];
        double o = k[0] - 8.685889638065037 * std::log(x), d;
        if (k[5] >= o) d = 0; else if (o >= k[7]) d = k[3] * o; else d = std::sqrt(k[8] - (o - k[5]) * (o - k[5])) + k[6];
        out[i] = std::exp(0.11512925464970228 * d);
    }
}

PLAIN void loopTr(double* out, const double* a, const double* b, int n)
{
    for (int i = 0; i < n; ++i) out[i] = 8.685889638065037 * std::log((a[i] + 1e-15) / (b[i] + 1e-15));
}

PLAIN void loopDamper(double* out, double* s, const double* in, int n)
{
    double e = s[2];
    for (int i = 0; i < n; ++i) {
        double p = (in[i] * in[i]) * (in[i] * in[i]);
        if (e > p) e = p; else e = (p - e) * std::exp(s[6] * p + s[5]) + e;
        out[i] = e;
    }
    s[2] = e;
}

PLAIN void loopLog(double* out, const double* in, int n)
{
    for (int i = 0; i < n; ++i) out[i] = std::log(in[i]);
}

PLAIN void loopExp(double* out, const double* in, int n)
{
    for (int i = 0; i < n; ++i) out[i] = std::exp(in[i]);
}

PLAIN void loopGlide(double* out, double* s, const double* B, const double* A, int n)
{
    double sB = s[6], sA = s[7], pB = s[8], pA = s[9];
    for (int i = 0; i < n; ++i) {
        double r = glideRatio(sB, sA, pB, pA, s, B[i] * B[i], A[i] * A[i]);
        double v = 1 - (1 - r) * s[2];
        out[i] = 1e-15 > v ? 1e-15 : v;
    }
    s[6] = sB; s[7] = sA; s[8] = pB; s[9] = pA;
}

// The biased glide envelope, "Soft" (the product's defaults), as the plain loop a reader would
// write from its rules.
PLAIN void loopGlideBiased(double* out, double* s, const double* B, const double* A, int n)
{
    double sB = s[6], sA = s[7], pB = s[8], pA = s[9], E = s[12];
    for (int i = 0; i < n; ++i) {
        double r = glideRatio(sB, sA, pB, pA, s, B[i] * B[i], A[i] * A[i]);
        E = E + (r - E) * (r > E ? s[14] : s[13]);
        double d = (s[2] + s[2]) * (1 - ((r + 1) - E));
        out[i] = 24 / (d * (((3 + d) * d + 6) * d + 12) + 24);
    }
    s[6] = sB; s[7] = sA; s[8] = pB; s[9] = pA; s[12] = E;
}

PLAIN void loopRelease(double* out, double* s, const double* in, int n)
{
    double y1 = s[5], y2 = s[6], y3 = s[7], y4 = s[8];
    for (int i = 0; i < n; ++i) {
        double x = in[i];
        if (y1 >= x) y1 = x; else y1 = y1 + (x - y1) * s[4];
        y2 = y2 + (y1 - y2) * s[3];
        if (y3 >= y2) y3 = y2; else y3 = y3 + (y2 - y3) * s[4];
        y4 = y4 + (y3 - y4) * s[3];
        out[i] = y4;
    }
    s[5] = y1; s[6] = y2; s[7] = y3; s[8] = y4;
}

PLAIN void loopSustain(double* out, double* s, const double* in, int n)
{
    double y = s[3], p = s[5];
    for (int i = 0; i < n; ++i) {
        double x = in[i];
        double q = x * (1 - std::fabs(p - x));
        double g = 1 - (1 - q) * s[0];
        g = 1e-15 > g ? 1e-15 : g;
        p = x;
        y = y + (g - y) * s[4];
        out[i] = y;
    }
    s[3] = y; s[5] = p;
}

PLAIN void loopBiquad(double* out, double* s, const double* in, int n)
{
    double w1 = s[5], w2 = s[6];
    for (int i = 0; i < n; ++i) {
        double w = in[i] + s[3] * w1 + s[4] * w2;
        out[i] = s[0] * w + s[1] * w1 + s[2] * w2;
        w2 = w1; w1 = w;
    }
    s[5] = w1; s[6] = w2;
}

PLAIN void loopBiquadTransition(double* out, double* s, const double* in, int n)
{
    double w1 = s[5], w2 = s[6], o1 = s[7], o2 = s[8], c = s[15], cp = s[16];
    for (int i = 0; i < n; ++i) {
        double B = 0.5 - c, M = c + 0.5, x = in[i];
        double o = x + s[3] * o1 + s[4] * o2;
        double yo = s[0] * o + s[1] * o1 + s[2] * o2;
        double m[5];
        for (int k = 0; k < 5; ++k) m[k] = s[9 + k] * B + s[k] * M;
        double w = x + m[3] * w1 + m[4] * w2;
        double yn = m[0] * w + m[1] * w1 + m[2] * w2;
        out[i] = B * yn + M * yo;
        w2 = w1; w1 = w; o2 = o1; o1 = o;
        double cn = s[17] * c - cp; cp = c; c = cn;
    }
    s[5] = w1; s[6] = w2; s[7] = o1; s[8] = o2; s[15] = c; s[16] = cp;
}

PLAIN void loopLp1(double* out, double* s, const double* in, int n)
{
    double z = s[2];
    for (int i = 0; i < n; ++i) { z = z + (in[i] - z) * s[0]; out[i] = z; }
    s[2] = z;
}

PLAIN void loopLp1Glide(double* out, double* s, const double* in, int n)
{
    double z = s[2], w = s[6], wp = s[7];
    for (int i = 0; i < n; ++i) {
        double k = (0.5 - w) * s[3] + (w + 0.5) * s[0];
        z = z + (in[i] - z) * k;
        out[i] = z;
        double nw = s[8] * w - wp; wp = w; w = nw;
    }
    s[2] = z; s[6] = w; s[7] = wp;
}

PLAIN void loopHalfBand8(double* out, double* s, const double* in, int n)
{
    // Plain delay lines of two per section instead of rings: the same arithmetic.
    double a[5][2] = {}, b[5][2] = {};
    double delayed = s[8];
    for (int i = 0; i < n; ++i) {
        double u = in[i], x = u;
        for (int j = 1; j <= 4; ++j) {
            double v = (u - a[j][1]) * s[j - 1] + a[j - 1][1];
            a[j - 1][1] = a[j - 1][0]; a[j - 1][0] = u;
            u = v;
        }
        a[4][1] = a[4][0]; a[4][0] = u;
        out[i] = (u + delayed) * 0.5;
        u = x;
        for (int j = 1; j <= 4; ++j) {
            double v = (u - b[j][1]) * s[3 + j] + b[j - 1][1];
            b[j - 1][1] = b[j - 1][0]; b[j - 1][0] = u;
            u = v;
        }
        b[4][1] = b[4][0]; b[4][0] = u;
        delayed = u;
    }
    s[8] = delayed;
}

PLAIN void loopNoise(double* out, double* s, int n)
{
    double* u = s + 2;
    int32_t I = lowOf(s[103]), J; std::memcpy(&J, reinterpret_cast<char*>(s + 103) + 4, 4);
    double c = s[100], y = s[104];
    for (int f = 0; f < n; ++f) {
        double v = u[I] - u[J];
        if (v <= 0) v += 1;
        u[I] = v;
        I = I == 1 ? 97 : I - 1;
        J = J == 1 ? 97 : J - 1;
        c -= s[101];
        if (c < 0) c += s[102];
        v -= c;
        if (v < 0) v += 1;
        y = y + ((v - 0.5) * s[1] - y) * s[105];
        out[f] = y;
    }
    s[100] = c; s[104] = y;
}

// --- the cases

struct Case
{
    std::string name;
    Fixture f;
    std::function<void(Fixture&)> kernel;
};

std::vector<Case>& cases()
{
    static std::vector<Case> all;
    return all;
}

void add(const std::string& name, Fixture f, std::function<void(Fixture&)> kernel)
{
    cases().push_back({name, std::move(f), std::move(kernel)});
}

Fixture fixture(int32_t stateElements)
{
    Fixture f;
    f.in = signal(1.0, 0.0, 1);
    f.in2 = signal(0.8, 0.0, 2);
    f.out.assign(kFrames, 0.0);
    f.state.assign(static_cast<size_t>(stateElements), 0.0);
    f.history.assign(64, 0.0);
    return f;
}

void buildCases()
{
    {
        Fixture f = fixture(kQWELTRmsStateElements);
        f.state[0] = 50;
        call(kQWELT_rmsi, 0, 48000, {f.state.data()});
        f.saved = f.state;
        f.loop = [](Fixture& x) { loopRms(x.out.data(), x.state.data(), x.in.data(), kFrames); };
        add("rms", f, [](Fixture& x) { call(kQWELT_rms, kFrames, 0, {x.out.data(), x.state.data(), x.in.data()}); });
    }
    {
        Fixture f = fixture(kQWELTMeterStateElements);
        int32_t nb[2] = {16, 4096};
        std::memcpy(&f.state[1], nb, 8);
        f.state[2] = 0.01; f.state[3] = 0.3; f.state[4] = 0.1;
        call(kQWELT_meteri, 0, 48000, {f.history.data(), f.state.data()});
        f.saved = f.state;
        f.loop = [](Fixture& x) { loopMeter(x.state.data(), x.in.data(), kFrames); };
        add("meter", f, [](Fixture& x) { call(kQWELT_meter, kFrames, 0, {x.history.data(), x.state.data(), x.in.data()}); });
    }
    for (bool diff : {false, true}) {
        Fixture f = fixture(kQWELTMeterStateElements);
        int32_t nb[2] = {16, 4096};
        std::memcpy(&f.state[1], nb, 8);
        f.state[0] = 0.5;
        f.state[2] = 0.01; f.state[3] = 0.3; f.state[4] = 0.1;
        unsigned char one = 1;
        std::memcpy(&f.state[5], &one, 1);
        call(kQWELT_meteri, 0, 48000, {f.history.data(), f.state.data()});
        f.saved = f.state;
        if (diff) {
            f.loop = [](Fixture& x) { loopMeterDiff(x.state.data(), x.in.data(), x.in2.data(), kFrames); };
            add("meterd-r", f, [](Fixture& x) {
                call(kQWELT_meterd, kFrames, 0, {x.history.data(), x.state.data(), x.in.data(), x.in2.data()});
            });
        } else {
            f.loop = [](Fixture& x) { loopMeterRatio(x.state.data(), x.in.data(), kFrames); };
            add("meterc-r", f, [](Fixture& x) { call(kQWELT_meterc, kFrames, 0, {x.history.data(), x.state.data(), x.in.data()}); });
        }
    }
    for (int lanes : {2, 4}) {
        // The meters of an open editor, a channel a lane (the output meter, the transient
        // meter and the difference meter, the last two in ratio mode), against the one-lane
        // kernel run channel after channel (the loop column); ns per frame of all the lanes
        // together. Blocks of a packet at 48 kHz and 30 a second, so some calls close one.
        struct Form { const char* name; const QWELTKernelDesc* one; const QWELTKernelDesc* lanes; bool ratio; };
        static const Form forms[] = {
            {"meter-l", &kQWELT_meter, &kQWELT_meterlanes, false},
            {"meterc-r-l", &kQWELT_meterc, &kQWELT_meterclanes, true},
            {"meterd-r-l", &kQWELT_meterd, &kQWELT_meterdlanes, true},
        };
        for (const Form& form : forms) {
            constexpr int kElements = kQWELTMeterStateElements;
            Fixture f = fixture(kElements * lanes);
            f.in.resize(static_cast<size_t>(kFrames * lanes));
            f.in2.resize(static_cast<size_t>(kFrames * lanes));
            f.history.assign(static_cast<size_t>(64 * lanes), 0.0);
            for (int l = 0; l < lanes; ++l) {
                const std::vector<double> a = signal(1.0, 0.0, 21 + static_cast<uint32_t>(l));
                const std::vector<double> b = signal(0.8, 0.0, 41 + static_cast<uint32_t>(l));
                std::copy(a.begin(), a.end(), f.in.begin() + kFrames * l);
                std::copy(b.begin(), b.end(), f.in2.begin() + kFrames * l);
                double* st = f.state.data() + kElements * l;
                const int32_t nb[2] = {16, 1600};
                std::memcpy(&st[1], nb, 8);
                st[0] = form.ratio ? 1.0 : 0.0;
                st[2] = 0.01; st[3] = 0.3; st[4] = 0.1;
                const unsigned char flag = form.ratio ? 1 : 0;
                std::memcpy(&st[5], &flag, 1);
                call(kQWELT_meteri, 0, 48000, {f.history.data() + 64 * l, st});
            }
            f.saved = f.state;
            f.loop = [form, lanes](Fixture& x) {
                for (int l = 0; l < lanes; ++l)
                    call(*form.one, kFrames, 0,
                         {x.history.data() + 64 * l, x.state.data() + kElements * l, x.in.data() + kFrames * l,
                          x.in2.data() + kFrames * l});
            };
            add(form.name + std::to_string(lanes), f, [form, lanes](Fixture& x) {
                QWELTKernelCall calls[4];
                for (int l = 0; l < lanes; ++l) {
                    calls[l].desc = form.lanes;
                    calls[l].frames = kFrames;
                    calls[l].pointers[0] = x.history.data() + 64 * l;
                    calls[l].pointers[1] = x.state.data() + kElements * l;
                    calls[l].pointers[2] = x.in.data() + kFrames * l;
                    calls[l].pointers[3] = x.in2.data() + kFrames * l;
                    calls[l].next = l + 1 < lanes ? &calls[l + 1] : nullptr;
                }
                form.lanes->kernel(calls);
            });
        }
    }
    {
        Fixture f = fixture(kQWELTAlphaEnvStateElements);
        for (double& v : f.in) v = std::fabs(v) + 0.01;
        f.state[0] = 0.002; f.state[1] = 0.05; f.state[5] = 0.4;
        int32_t modes[2] = {1, 1};
        std::memcpy(&f.state[2], modes, 8);
        call(kQWELT_alphaenvi, 0, 48000, {f.state.data()});
        f.saved = f.state;
        f.loop = [](Fixture& x) { loopAlphaEnv(x.out.data(), x.state.data(), x.in.data(), kFrames); };
        add("alphaenv", f, [](Fixture& x) { call(kQWELT_alphaenv, kFrames, 0, {x.out.data(), x.state.data(), x.in.data()}); });
    }
    {
        Fixture f = fixture(kQWELTAlphaEnvStateElements);
        for (double& v : f.in) v = std::fabs(v) + 0.01;
        f.state[0] = 0.002; f.state[1] = 0.05; f.state[5] = 0.4;
        int32_t modes[2] = {1, 1};
        std::memcpy(&f.state[2], modes, 8);
        std::memset(&f.state[3], 1, 1);   // inverse
        std::memset(&f.state[6], 1, 1);   // feedback
        call(kQWELT_alphaenvi, 0, 48000, {f.state.data()});
        f.saved = f.state;
        f.loop = [](Fixture& x) { loopAlphaEnvInvFeedback(x.out.data(), x.state.data(), x.in.data(), kFrames); };
        add("alphainvfb", f, [](Fixture& x) { call(kQWELT_alphaenvinv, kFrames, 0, {x.out.data(), x.state.data(), x.in.data()}); });
    }
    for (int lanes : {1, 2, 4, 8}) {
        // Channels side by side: one lanes call against the plain loop run channel after
        // channel. States, inputs and outputs lie lane after lane; the ns per frame are per
        // frame of all the lanes together. One lane stands for the lone follower the product
        // runs after the bands' maximum.
        Fixture f = fixture(kQWELTAlphaEnvStateElements * lanes);
        f.in.resize(static_cast<size_t>(kFrames * lanes));
        f.out.assign(static_cast<size_t>(kFrames * lanes), 0.0);
        for (int l = 0; l < lanes; ++l) {
            std::vector<double> level = signal(1.0, 0.0, 11 + static_cast<uint32_t>(l));
            double* s = f.state.data() + kQWELTAlphaEnvStateElements * l;
            for (int i = 0; i < kFrames; ++i)
                f.in[static_cast<size_t>(kFrames * l + i)] = std::fabs(level[static_cast<size_t>(i)]) + 0.01;
            s[0] = 0.0005 * (l + 1); s[1] = 0.05; s[5] = 1.0;
            int32_t modes[2] = {2, l % 3};
            std::memcpy(&s[2], modes, 8);
            call(kQWELT_alphaenvi, 0, 48000, {s});
        }
        f.saved = f.state;
        if (lanes == 1) {
            f.loop = [](Fixture& x) { loopAlphaEnvLanes(x, 1); };
            add("alphaenv-l1", f, [](Fixture& x) { callAlphaEnvLanes(x, 1); });
        } else if (lanes == 2) {
            f.loop = [](Fixture& x) { loopAlphaEnvLanes(x, 2); };
            add("alphaenv-l2", f, [](Fixture& x) { callAlphaEnvLanes(x, 2); });
        } else if (lanes == 4) {    // the two bands' two envelopes each, as the product runs them
            f.loop = [](Fixture& x) { loopAlphaEnvLanes(x, 4); };
            add("alphaenv-l4", f, [](Fixture& x) { callAlphaEnvLanes(x, 4); });
        } else {
            f.loop = [](Fixture& x) { loopAlphaEnvLanes(x, 8); };
            add("alphaenv-l8", f, [](Fixture& x) { callAlphaEnvLanes(x, 8); });
        }
    }
    {
        Fixture f = fixture(kQWELTAlphaEnvStateElements * 6);
        f.in.resize(static_cast<size_t>(kFrames * 2));
        f.out.assign(static_cast<size_t>(kFrames * 6), 0.0);
        for (int l = 0; l < 6; ++l) {
            double* s = f.state.data() + kQWELTAlphaEnvStateElements * l;
            if (l < 2) {
                std::vector<double> level = signal(1.0, 0.0, 21 + static_cast<uint32_t>(l));
                for (int i = 0; i < kFrames; ++i)
                    f.in[static_cast<size_t>(kFrames * l + i)] = std::fabs(level[static_cast<size_t>(i)]) + 0.01;
            }
            s[0] = 0.0005 * (l + 1); s[1] = l < 2 ? 0.2 : 0.05; s[5] = l < 2 ? 0.5 : 1.0;
            int32_t modes[2] = {2, l % 3};
            std::memcpy(&s[2], modes, 8);
            call(kQWELT_alphaenvi, 0, 48000, {s});
        }
        f.saved = f.state;
        Fixture shortCalls = f;
        f.loop = [](Fixture& x) { callAlphaEnvChain(x, false); };
        add("alphaenv-c6", f, [](Fixture& x) { callAlphaEnvChain(x, true); });
        shortCalls.loop = [](Fixture& x) { callAlphaEnvChain(x, false, 32); };
        add("alphaenv-c6s", shortCalls, [](Fixture& x) { callAlphaEnvChain(x, true, 32); });
    }
    for (int lanes : {2, 8}) {
        // Channels side by side, against the one-lane kernel run channel after channel (the
        // loop column of these rows); the ns per frame are per frame of all the lanes together.
        struct Form { const char* name; const QWELTKernelDesc* one; const QWELTKernelDesc* lanes; int elements; };
        static const Form forms[] = {
            {"rms-l", &kQWELT_rms, &kQWELT_rmslanes, kQWELTRmsStateElements},
            {"biqlp-l", &kQWELT_fltbiqlp, &kQWELT_fltbiqlplanes, kQWELTBiquadStateBytes / 8},
            {"hp1-l", &kQWELT_flthp1, &kQWELT_flthp1lanes, kQWELTFirstOrderStateElements},
            {"damper-l", &kQWELT_alphatrdamper, &kQWELT_alphatrdamperlanes, kQWELTDamperStateElements},
            // The glide release and sustain envelopes follow a drum's gain, as the product's bands do.
            {"glissrls-l", &kQWELT_glissenvrls2, &kQWELT_glissenvrls2lanes, kQWELTGlideReleaseStateElements},
            {"glisssus-l", &kQWELT_glissenvsus, &kQWELT_glissenvsuslanes, kQWELTGlideSustainStateElements},
        };
        for (const Form& form : forms) {
            Fixture f = fixture(form.elements * lanes);
            f.in.resize(static_cast<size_t>(kFrames * lanes));
            f.out.assign(static_cast<size_t>(kFrames * lanes), 0.0);
            for (int l = 0; l < lanes; ++l) {
                // The dampers follow a drum's gain, each lane's hits at other frames.
                const bool followsGain = form.one == &kQWELT_alphatrdamper || form.one == &kQWELT_glissenvrls2
                                         || form.one == &kQWELT_glissenvsus;
                const std::vector<double> x = followsGain
                                                  ? drumGain(21 + static_cast<uint32_t>(l))
                                                  : signal(1.0, 0.0, 21 + static_cast<uint32_t>(l));
                std::copy(x.begin(), x.end(), f.in.begin() + kFrames * l);
                double* s = f.state.data() + form.elements * l;
                if (form.one == &kQWELT_rms) {
                    s[0] = 1000.0 + 100.0 * l;
                    call(kQWELT_rmsi, 0, 48000, {s});
                } else if (form.one == &kQWELT_alphatrdamper) {
                    s[0] = 0.0001;
                    s[1] = 0.001 + 0.001 * l;
                    call(kQWELT_alphatrdamperi, 0, 48000, {s});
                } else if (form.one == &kQWELT_glissenvrls2) {
                    s[0] = 0.002; s[1] = 0.05 + 0.01 * l; s[2] = 1.0;
                    call(kQWELT_glissenvrlsi, 0, 48000, {s});
                } else if (form.one == &kQWELT_glissenvsus) {
                    s[0] = 0.6; s[2] = 200.0 + 50.0 * l;
                    call(kQWELT_glissenvsusi, 0, 48000, {s});
                } else if (form.one == &kQWELT_flthp1) {
                    const double set[3] = {0.1, -0.1, -0.9 + 0.01 * l};
                    call(kQWELT_fltlphp1i, 3, 48000, {s, const_cast<double*>(set)});
                } else {
                    const double set[5] = {0.02 + 0.001 * l, 0.04, 0.02, -1.5610153912536877, 0.6413488535105328};
                    call(kQWELT_fltbiqi, 5, 48000, {s, const_cast<double*>(set)});
                }
            }
            f.saved = f.state;
            f.loop = [form, lanes](Fixture& x) { channelsOneByOne(x, *form.one, lanes, form.elements); };
            add(form.name + std::to_string(lanes), f,
                [form, lanes](Fixture& x) { channelsInLanes(x, *form.lanes, lanes, form.elements); });
        }
    }
    {
        // A band's two release envelopes, the plain and the inverted one, in one lanes call as
        // the product runs them, against the two one-lane calls (the loop column); ns per frame
        // of both lanes together.
        constexpr int kElements = kQWELTGlideReleaseStateElements;
        Fixture f = fixture(kElements * 2);
        f.in.resize(static_cast<size_t>(kFrames * 2));
        f.out.assign(static_cast<size_t>(kFrames * 2), 0.0);
        const std::vector<double> gain = drumGain(27);
        for (int l = 0; l < 2; ++l) {
            std::copy(gain.begin(), gain.end(), f.in.begin() + kFrames * l);
            double* s = f.state.data() + kElements * l;
            s[0] = 0.002; s[1] = 0.05; s[2] = 1.0;
            call(kQWELT_glissenvrlsi, 0, 48000, {s});
        }
        f.saved = f.state;
        f.loop = [](Fixture& x) {
            call(kQWELT_glissenvrls, kFrames, 0, {x.out.data(), x.state.data(), x.in.data()});
            call(kQWELT_glissenvrls2, kFrames, 0,
                 {x.out.data() + kFrames, x.state.data() + kElements, x.in.data() + kFrames});
        };
        add("glissrls-p2", f, [](Fixture& x) {
            static const QWELTKernelDesc* const forms[2] = {&kQWELT_glissenvrlslanes, &kQWELT_glissenvrls2lanes};
            channelsInMixedLanes(x, forms, 2, kElements);
        });
    }
    {
        // The high-pass and low-pass pair in one lanes call, against the two calls one after
        // the other (the loop column); ns per frame of the four lanes together. Sets of the
        // product's 650 Hz at 48 kHz (RBJ, Q 0.707): the numerators read b0, a1, a2 only.
        constexpr int kElements = kQWELTBiquadStateBytes / 8;
        Fixture f = fixture(kElements * 4);
        f.in.resize(static_cast<size_t>(kFrames * 2));
        f.out.assign(static_cast<size_t>(kFrames * 4), 0.0);
        for (int c = 0; c < 2; ++c) {
            const std::vector<double> x = signal(1.0, 0.0, 31 + static_cast<uint32_t>(c));
            std::copy(x.begin(), x.end(), f.in.begin() + kFrames * c);
        }
        const double highPass[5] = {0.9416, -1.8833, 0.9416, -1.8799, 0.8866};
        const double lowPass[5] = {0.0017, 0.0034, 0.0017, -1.8799, 0.8866};
        for (int l = 0; l < 4; ++l)
            call(kQWELT_fltbiqi, 5, 48000,
                 {f.state.data() + kElements * l, const_cast<double*>(l < 2 ? highPass : lowPass)});
        f.saved = f.state;
        f.loop = [](Fixture& x) { biquadPair(x, false); };
        add("biqhl-l4", f, [](Fixture& x) { biquadPair(x, true); });
    }
    {
        Fixture f = fixture(kQWELTAlphaCompElements);
        for (double& v : f.in) v = std::fabs(v) * 2;
        f.state[0] = -12; f.state[1] = 0.25; f.state[2] = 6;
        call(kQWELT_alphacompi, 0, 0, {f.state.data()});
        f.saved = f.state;
        f.loop = [](Fixture& x) { loopComp(x.out.data(), x.state.data(), x.in.data(), kFrames); };
        add("alphacomp", f, [](Fixture& x) { call(kQWELT_alphacomp, kFrames, 0, {x.out.data(), x.state.data(), x.in.data()}); });
        f.loop = [](Fixture& x) { loopCompExpanderBoost(x.out.data(), x.state.data(), x.in.data(), kFrames); };
        add("compde", f, [](Fixture& x) { call(kQWELT_alphacompde, kFrames, 0, {x.out.data(), x.state.data(), x.in.data()}); });
    }
    {
        Fixture f = fixture(1);
        for (double& v : f.in) v = std::fabs(v);
        for (double& v : f.in2) v = std::fabs(v);
        f.saved = f.state;
        f.loop = [](Fixture& x) { loopTr(x.out.data(), x.in.data(), x.in2.data(), kFrames); };
        add("alphatr", f, [](Fixture& x) { call(kQWELT_alphatr, kFrames, 0, {x.out.data(), x.in.data(), x.in2.data()}); });
    }
    {
        Fixture f = fixture(kQWELTDamperStateElements);
        f.state[0] = 0.0001; f.state[1] = 0.001;
        call(kQWELT_alphatrdamperi, 0, 48000, {f.state.data()});
        f.saved = f.state;
        f.loop = [](Fixture& x) { loopDamper(x.out.data(), x.state.data(), x.in.data(), kFrames); };
        add("damper", f, [](Fixture& x) { call(kQWELT_alphatrdamper, kFrames, 0, {x.out.data(), x.state.data(), x.in.data()}); });
        // The same on a drum's gain, where the envelope falls on most frames.
        f.in = drumGain(7);
        add("damper-g", f, [](Fixture& x) { call(kQWELT_alphatrdamper, kFrames, 0, {x.out.data(), x.state.data(), x.in.data()}); });
    }
    // The dynamics kernels' vector logarithm and exponential, the compressor curves and the
    // transient detector at each level this processor runs (the kernel rows above run the level
    // start-up chose), against the C library's functions: levels 1e-6 .. 0.5, exponents
    // -10 .. 0.
    std::vector<const qwelt::DynamicsKernels*> levels{&qwelt::dynamicsKernelsSse2()};
    uint64_t mask = 0;
    if (getCpuFeatures(&mask) == statusOk && (mask & (kCpuAvx | kCpuOsAvxState)) == (kCpuAvx | kCpuOsAvxState)) {
        levels.push_back(&qwelt::dynamicsKernelsAvx());
        if (cpuHasAvx512() == 1)
            levels.push_back(&qwelt::dynamicsKernelsAvx512());
    }
    for (const qwelt::DynamicsKernels* level : levels) {
        Fixture f = fixture(kQWELTAlphaCompElements);
        for (double& v : f.in) v = std::fabs(v) + 1e-6;
        for (double& v : f.in2) v = -12.5 * std::fabs(v);
        f.saved = f.state;
        const std::string suffix = level->level;
        f.loop = [](Fixture& x) { loopLog(x.out.data(), x.in.data(), kFrames); };
        add("log-" + suffix, f, [level](Fixture& x) { level->logFrames(x.out.data(), x.in.data(), kFrames); });
        f.loop = [](Fixture& x) { loopExp(x.out.data(), x.in2.data(), kFrames); };
        add("exp-" + suffix, f, [level](Fixture& x) { level->expFrames(x.out.data(), x.in2.data(), kFrames); });
        for (double& v : f.in) v = v * 4;
        f.state[0] = -12; f.state[1] = 0.25; f.state[2] = 6;
        call(kQWELT_alphacompi, 0, 0, {f.state.data()});
        f.saved = f.state;
        f.loop = [](Fixture& x) { loopComp(x.out.data(), x.state.data(), x.in.data(), kFrames); };
        add("comp-" + suffix, f, [level](Fixture& x) { callLevel(level->alphacomp, x.out.data(), x.state.data(), x.in.data()); });
        // The product's detector curve: the downward curve at -12 dB, 20:1, a 6 dB knee, fed
        // what the transient detector gives it on drums (decibels from 0 to 0.4, nine in ten
        // of them below the knee, where the curve needs both the logarithm and the
        // exponential), and the detector itself on two envelopes.
        for (double& v : f.in) v = v / 5;
        f.state.assign(f.state.size(), 0.0);
        f.state[0] = -12; f.state[1] = 0.05; f.state[2] = 6;
        call(kQWELT_alphacompi, 0, 0, {f.state.data()});
        f.saved = f.state;
        f.loop = [](Fixture& x) { loopCompDownward(x.out.data(), x.state.data(), x.in.data(), kFrames); };
        add("compd-" + suffix, f, [level](Fixture& x) { callLevel(level->alphacompd, x.out.data(), x.state.data(), x.in.data()); });
        for (double& v : f.in2) v = 0.5 + std::fabs(v) / 25;
        f.loop = [](Fixture& x) { loopTr(x.out.data(), x.in.data(), x.in2.data(), kFrames); };
        add("tr-" + suffix, f, [level](Fixture& x) { callLevel(level->alphatr, x.out.data(), x.in.data(), x.in2.data()); });
    }
    {
        Fixture f = fixture(kQWELTGlideStateElements);
        f.state[0] = 0.003; f.state[1] = 0.08; f.state[2] = 0.7; f.state[4] = 0.2; f.state[5] = 0.01;
        call(kQWELT_glissenvi, 0, 48000, {f.state.data()});
        f.saved = f.state;
        f.loop = [](Fixture& x) { loopGlide(x.out.data(), x.state.data(), x.in.data(), x.in2.data(), kFrames); };
        add("glissenv", f, [](Fixture& x) { call(kQWELT_glissenv, kFrames, 0, {x.out.data(), x.state.data(), x.in.data(), x.in2.data()}); });
    }
    // The biased "Soft" glide loop, the one the product runs, at each level this processor has.
    std::vector<const qwelt::GlideKernels*> glideLevels{&qwelt::glideKernelsSse2()};
    uint64_t glideMask = 0;
    if (getCpuFeatures(&glideMask) == statusOk && (glideMask & kCpuAvx) && (glideMask & kCpuOsAvxState))
        glideLevels.push_back(&qwelt::glideKernelsAvx());
    for (const qwelt::GlideKernels* level : glideLevels) {
        Fixture f = fixture(kQWELTGlideStateElements);
        f.state[0] = 0.003; f.state[1] = 0.08; f.state[2] = 0.7; f.state[4] = 0.2; f.state[5] = 0.01;
        const int32_t soft = 1;
        std::memcpy(&f.state[3], &soft, 4);
        call(kQWELT_glissenvi, 0, 48000, {f.state.data()});
        f.saved = f.state;
        f.loop = [](Fixture& x) { loopGlideBiased(x.out.data(), x.state.data(), x.in.data(), x.in2.data(), kFrames); };
        add(std::string("glissb-") + level->level, f, [level](Fixture& x) {
            level->frames[1][1](x.out.data(), x.state.data(), x.in.data(), x.in2.data(), kFrames);
        });
        // The same frames in calls of 32, as a host's short blocks give them: a call shorter
        // than the loop's stagger runs its stages one after another.
        add(std::string("glissb-") + level->level + "-s", f, [level](Fixture& x) {
            for (int32_t at = 0; at < kFrames; at += 32)
                level->frames[1][1](x.out.data() + at, x.state.data(), x.in.data() + at, x.in2.data() + at, 32);
        });
    }
    {
        Fixture f = fixture(kQWELTGlideReleaseStateElements);
        f.state[0] = 0.002; f.state[1] = 0.05; f.state[2] = 1;
        call(kQWELT_glissenvrlsi, 0, 48000, {f.state.data()});
        f.saved = f.state;
        f.loop = [](Fixture& x) { loopRelease(x.out.data(), x.state.data(), x.in.data(), kFrames); };
        add("glissrls", f, [](Fixture& x) { call(kQWELT_glissenvrls, kFrames, 0, {x.out.data(), x.state.data(), x.in.data()}); });
    }
    {
        Fixture f = fixture(kQWELTGlideSustainStateElements);
        f.state[0] = 0.8; f.state[2] = 200;
        call(kQWELT_glissenvsusi, 0, 48000, {f.state.data()});
        f.saved = f.state;
        f.loop = [](Fixture& x) { loopSustain(x.out.data(), x.state.data(), x.in.data(), kFrames); };
        add("glisssus", f, [](Fixture& x) { call(kQWELT_glissenvsus, kFrames, 0, {x.out.data(), x.state.data(), x.in.data()}); });
    }
    const double setA[5] = {0.0200833655642112, 0.0401667311284225, 0.0200833655642112, -1.5610153912536877, 0.6413488535105328};
    const double setB[5] = {0.6389437261127494, -1.2778874522254988, 0.6389437261127494, -1.1429805025399011, 0.4127943819110964};
    {
        Fixture f = fixture(kQWELTBiquadStateBytes / 8);
        call(kQWELT_fltbiqi, 5, 48000, {f.state.data(), const_cast<double*>(setA)});
        call(kQWELT_fltbiqcommon, kFrames, 0, {f.out.data(), f.state.data(), f.in.data()});
        f.saved = f.state;
        f.loop = [](Fixture& x) { loopBiquad(x.out.data(), x.state.data(), x.in.data(), kFrames); };
        add("biquad", f, [](Fixture& x) { call(kQWELT_fltbiqcommon, kFrames, 0, {x.out.data(), x.state.data(), x.in.data()}); });
        call(kQWELT_fltbiqi, 5, 384000, {f.state.data(), const_cast<double*>(setA)});
        call(kQWELT_fltbiqu, 5, 0, {f.state.data(), const_cast<double*>(setB)});
        call(kQWELT_fltbiqcommon, kFrames, 0, {f.out.data(), f.state.data(), f.in.data()});
        f.saved = f.state;
        f.loop = [](Fixture& x) { loopBiquadTransition(x.out.data(), x.state.data(), x.in.data(), kFrames); };
        add("biquad-tr", f, [](Fixture& x) { call(kQWELT_fltbiqcommon, kFrames, 0, {x.out.data(), x.state.data(), x.in.data()}); });
    }
    {
        const double fo[3] = {0.1, -0.1, -0.9}, fo2[3] = {0.5, 0.3, -0.6};
        Fixture f = fixture(kQWELTFirstOrderStateElements);
        call(kQWELT_fltlphp1i, 3, 48000, {f.state.data(), const_cast<double*>(fo)});
        f.saved = f.state;
        f.loop = [](Fixture& x) { loopLp1(x.out.data(), x.state.data(), x.in.data(), kFrames); };
        add("lp1", f, [](Fixture& x) { call(kQWELT_fltlp1, kFrames, 0, {x.out.data(), x.state.data(), x.in.data()}); });
        call(kQWELT_fltlphp1i, 3, 384000, {f.state.data(), const_cast<double*>(fo)});
        call(kQWELT_fltlphp1u, 3, 0, {f.state.data(), const_cast<double*>(fo2)});
        call(kQWELT_fltlp1, kFrames, 0, {f.out.data(), f.state.data(), f.in.data()});
        f.saved = f.state;
        f.loop = [](Fixture& x) { loopLp1Glide(x.out.data(), x.state.data(), x.in.data(), kFrames); };
        add("lp1-glide", f, [](Fixture& x) { call(kQWELT_fltlp1, kFrames, 0, {x.out.data(), x.state.data(), x.in.data()}); });
    }
    {
        const double hb[8] = {0.035832788431062100, 0.272040143396457710, 0.572057197235700250, 0.827124761997323770,
                              0.134090141943066930, 0.424324871271868350, 0.706292142138639220, 0.941503094173755220};
        Fixture f = fixture(kQWELTHalfBandStateBytes(8) / 8);
        call(kQWELT_flthbf8i, 8, 0, {f.state.data(), const_cast<double*>(hb)});
        f.saved = f.state;
        f.loop = [](Fixture& x) { loopHalfBand8(x.out.data(), x.state.data(), x.in.data(), kFrames); };
        add("hbf8", f, [](Fixture& x) { call(kQWELT_flthbf8, kFrames, 0, {x.out.data(), x.state.data(), x.in.data()}); });
    }
    {
        Fixture f = fixture(kQWELTNoiseStateElements);
        int32_t seed = 4711;
        std::memcpy(&f.state[0], &seed, 4);
        f.state[1] = 1e-9; f.state[2] = 5000;
        call(kQWELT_fltnoisei, 0, 48000, {f.state.data()});
        f.saved = f.state;
        f.loop = [](Fixture& x) { loopNoise(x.out.data(), x.state.data(), kFrames); };
        add("noise", f, [](Fixture& x) { call(kQWELT_fltnoise, kFrames, 0, {x.out.data(), x.state.data()}); });
    }
    {
        // A biquad tail: w1, w2 already subnormal, fed silence; the guarded one is fed the
        // denormal guard's noise instead (the kernel both times).
        Fixture f = fixture(kQWELTBiquadStateBytes / 8);
        call(kQWELT_fltbiqi, 5, 48000, {f.state.data(), const_cast<double*>(setA)});
        f.state[5] = 3e-310;
        f.state[6] = 2.5e-310;
        f.saved = f.state;
        std::fill(f.in.begin(), f.in.end(), 0.0);
        f.in2.assign(kFrames, 0.0);
        double generator[1] = {0.0};
        call(kQWELT_denormn, kFrames, 0, {f.in2.data(), generator});
        f.loop = [](Fixture& x) { call(kQWELT_fltbiqcommon, kFrames, 0, {x.out.data(), x.state.data(), x.in2.data()}); };
        add("subnormal", f, [](Fixture& x) { call(kQWELT_fltbiqcommon, kFrames, 0, {x.out.data(), x.state.data(), x.in.data()}); });
    }
}

void kernelBench(benchmark::State& st, Case* c)
{
    for (auto _ : st) {
        c->f.restore();
        c->kernel(c->f);
        benchmark::ClobberMemory();
    }
}

// The kernel rows again with the AVX-512 builds set aside: the AVX builds, where start-up
// chose the AVX-512 ones (the "avx" column beside them).
void kernelAvxBench(benchmark::State& st, Case* c)
{
    brv::bench::withoutAvx512([&] { kernelBench(st, c); });
}

void loopBench(benchmark::State& st, Case* c)
{
    for (auto _ : st) {
        c->f.restore();
        c->f.loop(c->f);
        benchmark::ClobberMemory();
    }
}

} // namespace

int main(int argc, char** argv)
{
    (void)selectCodePath();    // as the plug-in's start-up does: the kernels run its level
    (void)selectAvx512();
    const bool avx512 = codePathAvx512();
    buildCases();
    for (Case& c : cases()) {
        benchmark::RegisterBenchmark(("kernel/" + c.name).c_str(), kernelBench, &c)->Unit(benchmark::kNanosecond);
        if (avx512)
            benchmark::RegisterBenchmark(("kernel-avx/" + c.name).c_str(), kernelAvxBench, &c)->Unit(benchmark::kNanosecond);
        benchmark::RegisterBenchmark(("loop/" + c.name).c_str(), loopBench, &c)->Unit(benchmark::kNanosecond);
    }
    RatioReporter reporter;
    if (!runBenchmarks(argc, argv, reporter))
        return 1;

    std::printf("\n%-10s %12s %12s %8s %12s   (ns per frame at %d frames; avx: the kernel at the AVX builds where\n"
                "%-58sthe kernel column runs the AVX-512 ones)\n",
                "kernel", "kernel", "loop", "ratio", "avx", kFrames, "");
    for (const Case& c : cases()) {
        auto k = reporter.nsPerRun.find("kernel/" + c.name);
        auto l = reporter.nsPerRun.find("loop/" + c.name);
        if (k == reporter.nsPerRun.end() || l == reporter.nsPerRun.end())
            continue;
        const std::string avxColumn = brv::bench::avxColumn(reporter, "kernel-avx/" + c.name, kFrames);
        const bool oneByOne = c.name.rfind("rms-l", 0) == 0 || c.name.rfind("biqlp-l", 0) == 0
                              || c.name.rfind("hp1-l", 0) == 0 || c.name.rfind("damper-l", 0) == 0;
        const char* loopName = c.name == "subnormal"   ? "  (loop column: the same fed guard noise)"
                               : oneByOne              ? "  (loop column: the one-lane kernel per channel)"
                               : c.name == "alphaenv-c6" ? "  (loop column: the feeding and the fed lanes' calls)"
                               : c.name == "alphaenv-c6s" ? "  (32-frame calls; loop column: the feeding and the fed lanes' calls)"
                               : c.name.rfind("glissb-", 0) == 0 && c.name.size() > 2 && c.name.compare(c.name.size() - 2, 2, "-s") == 0
                                   ? "  (32-frame calls; loop column: one plain loop over all frames)"
                               : c.name == "biqhl-l4"    ? "  (loop column: a lanes call per numerator)"
                                                         : "";
        std::printf("%-10s %12.3f %12.3f %8.2f %s%s\n", c.name.c_str(), k->second / kFrames, l->second / kFrames,
                    k->second / l->second, avxColumn.c_str(), loopName);
    }
    return 0;
}
