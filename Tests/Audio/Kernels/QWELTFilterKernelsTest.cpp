/*
 * Checks half-band filters, one-pole sections with gliding coefficients, and low-passed noise, all
 * run through kernels that keep their state in a vector of doubles owned by the caller. An init
 * kernel fills that state, run kernels advance it, and cutting the input into several calls must
 * change neither the output nor the final state. Plain scalar recursions supply the expected
 * values for the first two families, compared bit for bit, so their order of arithmetic matters.
 * Steady tones, an impulse and published generator values check results independently. The lanes
 * tests hold the multi-channel kernels to the single-channel results.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "Audio/Kernels/QWELTSignalKernels.h"
#include "SignalKernelSupport.h"

using namespace brv;
using namespace brv::test;

namespace {

// --- Half-band --------------------------------------------------------------------------------

struct HalfBandMember { int32_t n; const QWELTKernelDesc* init; const QWELTKernelDesc* run; };
// Rows go up in steps of two from 2 to 16 coefficients, which memberOf relies on for its index.
// Init and run must come from the same row, because the size and layout of the state depend on n.
const HalfBandMember kMembers[] = {
    {2, &kQWELT_flthbf2i, &kQWELT_flthbf2},    {4, &kQWELT_flthbf4i, &kQWELT_flthbf4},
    {6, &kQWELT_flthbf6i, &kQWELT_flthbf6},    {8, &kQWELT_flthbf8i, &kQWELT_flthbf8},
    {10, &kQWELT_flthbf10i, &kQWELT_flthbf10}, {12, &kQWELT_flthbf12i, &kQWELT_flthbf12},
    {14, &kQWELT_flthbf14i, &kQWELT_flthbf14}, {16, &kQWELT_flthbf16i, &kQWELT_flthbf16},
};

// Same order as kMembers, so n / 2 - 1 picks the lanes kernel for n coefficients here too.
const QWELTKernelDesc* const kHalfBandLanes[] = {
    &kQWELT_flthbf2lanes,  &kQWELT_flthbf4lanes,  &kQWELT_flthbf6lanes,  &kQWELT_flthbf8lanes,
    &kQWELT_flthbf10lanes, &kQWELT_flthbf12lanes, &kQWELT_flthbf14lanes, &kQWELT_flthbf16lanes,
};

// n must be even and from 2 to 16; nothing checks it. 2 gives row 0 and 16 gives row 7, while 0
// would wrap round to a huge index.
const HalfBandMember& memberOf(size_t n)
{
    return kMembers[n / 2 - 1];
}

// The product's half-band sets: branch a's coefficients, then branch b's.
struct HalfBandSet { const char* name; std::vector<double> c; };
// Both branches have equally many coefficients, so c splits in the middle. The sizes 2, 4 and so
// on up to 16 all occur among the sets, so a loop over them reaches each row of kMembers.
const std::vector<HalfBandSet>& productSets()
{
    static const std::vector<HalfBandSet> sets = {
        {"hbf212t20", {0.009671236272564429, 0.082947356972484801, 0.210366155920985650, 0.364041004654972740,
                       0.519643573857522910, 0.663202022419399520, 0.791622976783688200, 0.910330668655478850,
                       0.037984028660154184, 0.141586217109648530, 0.285641118181376830, 0.442747446534294100,
                       0.593353291960788230, 0.729134762155008610, 0.851584164747336450, 0.969559720402660590}},
        {"hbf186t20", {0.012500522167405909, 0.105747433722917600, 0.261796878516555860, 0.440053513749852690,
                       0.610578536468152080, 0.761838034206636870, 0.898198515064526860, 0.048836243587834394,
                       0.178515367048370090, 0.350431758889910900, 0.527433427130388320, 0.688657059416373780,
                       0.831119517689171810, 0.965418189413303370}},
        {"hbf159t20", {0.016774666777235565, 0.139021488197177990, 0.332501111739473050, 0.537661053144879890,
                       0.721418402421580060, 0.882185840207816210, 0.065013192744459603, 0.230941299908409170,
                       0.436494234842035420, 0.632960955139934890, 0.803780867911122350, 0.959968740480067970}},
        {"hbf133t20", {0.023668314198834743, 0.189894762271801710, 0.431573180621185550, 0.663202022419399520,
                       0.860015542499582230, 0.090565559049933811, 0.307857572374903960, 0.551678240250793480,
                       0.765214686377980620, 0.952472837866753300}},
        {"hbf106t20", {0.035832788431062100, 0.272040143396457710, 0.572057197235700250, 0.827124761997323770,
                       0.134090141943066930, 0.424324871271868350, 0.706292142138639220, 0.941503094173755220}},
        {"hbf80t20", {0.060297390957124358, 0.412590720361056260, 0.772715653742923840, 0.215971444560929480,
                      0.604358626465836160, 0.923886138653290720}},
        {"hbf53t20", {0.120732117516754470, 0.663202022419399520, 0.390362187234500670, 0.890786832653498230}},
        {"hbf225t4", {0.011895121747543543, 0.107298815124090190, 0.302691477841015800, 0.624310405189227980,
                      0.047600688803108131, 0.191701916664550910, 0.444308384398486580, 0.856804935666758530}},
        {"hbf171t4", {0.020342469726993929, 0.184299628014595620, 0.535754127708285230, 0.081470965110413199,
                      0.332445500134007090, 0.816782360082087490}},
        {"hbf116t4", {0.042454709865267684, 0.393319893190328010, 0.170739850497499070, 0.745713588720222980}},
        {"hbf62t4", {0.138024994073021350, 0.584683257487323190}},
    };
    return sets;
}

std::vector<double> halfBandState(const std::vector<double>& c)
{
    // The size comes in bytes and is turned into doubles. The fill of -5.0 rather than zero
    // exposes a history word that init leaves unset: a run reading it would drift from the
    // reference, whose history is zeros.
    std::vector<double> s(static_cast<size_t>(kQWELTHalfBandStateBytes(static_cast<int32_t>(c.size()))) / 8, -5.0);
    callKernel(*memberOf(c.size()).init, static_cast<int32_t>(c.size()), 0.0, {s.data(), const_cast<double*>(c.data())});
    return s;
}

// The filter from its difference equations: each all-pass y[n] = (x[n] − y[n−2])·c + x[n−2].
// state, where given, receives what the kernel leaves after the whole input from a fresh
// state: the last branch b output, each signal's last four values in the ring slots the
// rotating position gives them (frame f of the input went to slot (1 − f) mod 4) and the
// position.
std::vector<double> refHalfBand(const std::vector<double>& c, const std::vector<double>& in,
                                std::vector<double>* state = nullptr)
{
    const size_t h = c.size() / 2;
    // Row 0 holds the input and row j the output of section j, hence h + 1 rows. The two extra
    // zeros in front keep t - 2 in range for frame 0 and act as the silent past.
    std::vector<std::vector<double>> a(h + 1, std::vector<double>(in.size() + 2, 0.0)), b = a;
    std::vector<double> out(in.size());
    double delayed = 0;
    for (size_t n = 0; n < in.size(); ++n) {
        const size_t t = n + 2;   // two leading zeros
        a[0][t] = in[n];
        b[0][t] = in[n];
        // Sections run in ascending order because section j reads the output of section j - 1 for
        // the same frame.
        for (size_t j = 1; j <= h; ++j) {
            a[j][t] = (a[j - 1][t] - a[j][t - 2]) * c[j - 1] + a[j - 1][t - 2];
            b[j][t] = (b[j - 1][t] - b[j][t - 2]) * c[h + j - 1] + b[j - 1][t - 2];
        }
        // Branch b enters one frame late: delayed still holds the previous frame's value, so the
        // output must be formed before delayed is updated. For c = {0.3, 0.7} and a unit impulse,
        // frame 0 gives (0.3 + 0) / 2 = 0.15 and frame 1 gives (0 + 0.7) / 2 = 0.35.
        out[n] = (a[h][t] + delayed) * 0.5;
        delayed = b[h][t];
    }
    // The expected state starts as the init kernel leaves it, so words that a run should not touch
    // are compared with their values after init.
    if (state != nullptr) {
        *state = halfBandState(c);
        const size_t n = c.size();
        const int32_t frames = static_cast<int32_t>(in.size());
        (*state)[n] = delayed;
        // With fewer than four frames the loop starts at 0, and the slots not reached keep what
        // init put there.
        for (int32_t f = std::max(0, frames - 4); f < frames; ++f) {
            // The C++ remainder takes the sign of the dividend, so 4 is added before the second
            // remainder. Frames 0 to 4 land in slots 1, 0, 3, 2 and 1; for frame 2 the steps are
            // -1, then 3.
            const size_t slot = static_cast<size_t>(((1 - f) % 4 + 4) % 4);
            for (size_t j = 0; j <= h; ++j) {
                (*state)[n + 1 + 4 * j + slot] = a[j][static_cast<size_t>(f) + 2];
                (*state)[n + 1 + 4 * (h + 1 + j) + slot] = b[j][static_cast<size_t>(f) + 2];
            }
        }
        // The ring slots take 4 * (n + 2) doubles from index n + 1, which puts the position at 5n
        // + 9, or 19 for n = 2. It is 3 before the first frame and goes down by one per frame
        // modulo 4, so 5001 frames leave 2. The other half of the word keeps its value from init.
        setHalves((*state)[5 * n + 9], ((3 - frames) % 4 + 4) % 4, highOf((*state)[5 * n + 9]));
    }
    return out;
}

} // namespace

TEST(QWELTHalfBandKernels, EveryMemberMatchesTheDifferenceEquationsOverSplits)
{
    // At every level this processor runs: frames run two at a time, an odd last frame alone,
    // so splits with odd and one-frame calls reach every path; the state left holds each
    // signal's last four values where the plain recursion leaves them.
    constexpr int32_t kFrames = 5001;
    const std::vector<double> in = noise(kFrames, 1.0, 91);
    for (int32_t level : lanesLevels()) {
        // The scope must open before the states are made, so that init and run both work at the
        // level under test.
        CodePathLevelScope scope(level);
        for (const HalfBandSet& set : productSets()) {
            SCOPED_TRACE(std::string(set.name) + levelName(level));
            std::vector<double> refState;
            // Computed again for each level, since its starting state comes from the init kernel,
            // which runs under the current scope.
            const std::vector<double> ref = refHalfBand(set.c, in, &refState);
            // Seed 0 stands for a single call over the whole input; the other seeds cut it at
            // random places.
            for (uint32_t seed : {0u, 92u, 93u}) {
                std::vector<double> s = halfBandState(set.c), out(kFrames);
                int32_t at = 0;
                for (int32_t len : seed == 0 ? std::vector<int32_t>{kFrames} : randomSplit(kFrames, seed)) {
                    // Input and output move on by at while the state pointer stays put: the state
                    // alone carries the filter from one call to the next.
                    callKernel(*memberOf(set.c.size()).run, len, 0.0,
                               {out.data() + at, s.data(), const_cast<double*>(in.data()) + at});
                    at += len;
                }
                EXPECT_TRUE(sameBits(out, ref)) << "split " << seed;
                EXPECT_TRUE(sameBits(s, refState)) << "split " << seed;
            }
        }
    }
}

TEST(QWELTHalfBandKernels, LanesGiveEachChannelTheBitsOfItsOwnFilter)
{
    // Every member with lanes of coefficients of their own, one, two, three, five and
    // seventeen of them (the last pair runs alone; more than 16 take two passes), reading
    // signals of their own or, as two filters of one channel do, shared ones, over calls
    // whose lengths are odd and even, 0 and 1 among them.
    constexpr int32_t kFrames = 1501;
    for (int32_t level : lanesLevels()) {
        CodePathLevelScope scope(level);
        for (const HalfBandSet& set : productSets()) {
            const size_t n = set.c.size();
            for (size_t count : {1u, 2u, 3u, 5u, 17u}) {
                for (bool shared : {false, true}) {
                    SCOPED_TRACE(std::string(set.name) + levelName(level) + ", " + std::to_string(count) + " lanes"
                                 + (shared ? ", shared inputs" : ""));
                    std::vector<std::vector<double>> in(count), c(count), out(count), state(count), ref(count),
                        refState(count);
                    for (size_t l = 0; l < count; ++l) {
                        // When shared, even lanes get the samples of seed 500 and odd lanes those
                        // of seed 501; otherwise the seed differs from lane to lane.
                        in[l] = noise(kFrames, 1.0, 500 + static_cast<uint32_t>(shared ? l % 2 : l));
                        c[l] = set.c;
                        // Scaling by the lane number gives each lane a different filter, so
                        // coefficients taken from a neighbouring lane would show up as wrong bits.
                        // Lane 16 uses 0.952 times the set, which keeps the coefficients between 0
                        // and 1.
                        for (double& k : c[l])
                            k *= 1.0 - 0.003 * static_cast<double>(l);
                        ref[l] = refHalfBand(c[l], in[l], &refState[l]);
                        out[l].assign(kFrames, 0.0);
                        state[l] = halfBandState(c[l]);
                    }
                    // The seed depends on the lane count, so different counts meet different call
                    // lengths.
                    callLanesOver(*kHalfBandLanes[n / 2 - 1], 0, randomSplit(kFrames, 7 + static_cast<uint32_t>(count)),
                                  count, [&](size_t l, int32_t at) -> LaneBuffers {
                                      return {out[l].data() + at, state[l].data(), in[l].data() + at};
                                  });
                    for (size_t l = 0; l < count; ++l) {
                        EXPECT_TRUE(sameBits(out[l], ref[l])) << "lane " << l;
                        EXPECT_TRUE(sameBits(state[l], refState[l])) << "lane " << l;
                    }
                }
            }
        }
    }
}

// At DC and at Nyquist each all-pass has gain 1, and the one-frame delay of branch b keeps or
// flips its sign: (1 + 1) / 2 = 1 and (1 - 1) / 2 = 0. At a quarter of the rate each section gives
// -1, and both branches have the same number of sections, so they differ just by the delay's 90
// degrees. The sum then has amplitude sqrt(2) / 2, half the power.
TEST(QWELTHalfBandKernels, ProductSetsPassDcStopNyquistAndHalveThePowerAtAQuarter)
{
    constexpr int32_t kFrames = 40000;   // the slowest pole (c 0.97 in z²) has long decayed
    constexpr double kTolerance = 1e-9;
    for (const HalfBandSet& set : productSets()) {
        SCOPED_TRACE(set.name);
        const double quarter[4] = {0, 1, 0, -1};
        std::vector<double> dc(kFrames, 1.0), nyquist(kFrames), fs4(kFrames), out(kFrames);
        for (int32_t i = 0; i < kFrames; ++i) {
            nyquist[i] = i % 2 == 0 ? 1.0 : -1.0;
            fs4[i] = quarter[i % 4];
        }
        std::vector<double> s = halfBandState(set.c);
        callKernel(*memberOf(set.c.size()).run, kFrames, 0.0, {out.data(), s.data(), dc.data()});
        EXPECT_NEAR(out.back(), 1.0, kTolerance);
        // A fresh state for each signal keeps the tail of the previous one out of the measurement.
        s = halfBandState(set.c);
        callKernel(*memberOf(set.c.size()).run, kFrames, 0.0, {out.data(), s.data(), nyquist.data()});
        EXPECT_NEAR(out.back(), 0.0, kTolerance);
        s = halfBandState(set.c);
        callKernel(*memberOf(set.c.size()).run, kFrames, 0.0, {out.data(), s.data(), fs4.data()});
        // At fs/4 the output is A·sin(π·n/2 + φ): two neighbours give A² = y[n]² + y[n+1]².
        const double power = out[kFrames - 2] * out[kFrames - 2] + out[kFrames - 1] * out[kFrames - 1];
        // The value is already a squared amplitude, so the factor is 10 and not 20.
        EXPECT_NEAR(10.0 * std::log10(power), kMinus3Db, 1e-6);
    }
}

TEST(QWELTHalfBandKernels, ImpulseOfTheTwoCoefficientMember)
{
    const std::vector<double> c = {0.3, 0.7};
    std::vector<double> s = halfBandState(c), in = {1, 0, 0, 0}, out(4);
    callKernel(kQWELT_flthbf2, 4, 0.0, {out.data(), s.data(), in.data()});
    // Branch a answers the impulse with c0 at frame 0 and 1 - c0² at frame 2; branch b does the
    // same with c1, one frame later. Halved, that is 0.15, 0.35, 0.455 and 0.255.
    const double expected[4] = {0.3 / 2, 0.7 / 2, (1 - 0.3 * 0.3) / 2, (1 - 0.7 * 0.7) / 2};
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(out[i], expected[i], 1e-16) << i;
    const std::vector<double> before = s;
    // A call with zero frames must leave the state as it was, down to the last bit.
    callKernel(kQWELT_flthbf2, 0, 0.0, {out.data(), s.data(), in.data()});
    EXPECT_TRUE(sameBits(s, before));
}

// --- First order ----------------------------------------------------------------------------

namespace {

enum class FoOut { Lp, Hp, HpG };

// One-pole section computed a frame at a time. z is the low-pass memory, L the glide length in
// frames and R the glide frames still to run. k and g are in force, k1 and g1 are the target of
// the running glide, and k2 and g2 wait for the next glide while pending is true.
struct RefFirstOrder
{
    FoOut kind;
    double k = 0, g = 0, z = 0, k1 = 0, g1 = 0, w = 0, wp = 0, f = 0, k2 = 0, g2 = 0;
    int32_t R = 0, L = 0;
    bool pending = false;

    explicit RefFirstOrder(FoOut o) : kind(o) {}

    void init(const double* c, double fs)
    {
        // A set is b0, b1, a1, of which b0 is not read. The gain is b1 / a1, so a1 must not be
        // zero.
        k = 1 + c[2]; g = c[1] / c[2]; z = 0;
        // The glide lasts 15 ms. L must come out as at least 1, because start divides by it.
        L = static_cast<int32_t>(std::round(0.015 * fs));
        R = 0; pending = false;
    }
    void start()
    {
        const double pi = 3.141592653589793;
        // w follows 0.5 * cos(pi * n / L) by recursion: wp is the value one step before the start,
        // and f = 2 * cos(pi / L) turns two neighbouring values into the next. This spares a
        // cosine per frame. For L = 4 the glide frames see 0.5, 0.354, 0 and -0.354.
        w = 0.5 * std::sin(pi / 2);
        wp = 0.5 * std::sin(pi / 2 - pi / L);
        f = 2 * std::cos(pi / L);
        R = L;
    }
    void update(const double* c)
    {
        // A set arriving during a glide has to wait, so the running glide is not bent. A later one
        // overwrites k2 and g2, so the latest wins.
        if (R != 0) { pending = true; k2 = 1 + c[2]; g2 = c[1] / c[2]; return; }
        start();
        k1 = 1 + c[2]; g1 = c[1] / c[2];
    }
    double frame(double x)
    {
        double y;
        if (R >= 1) {
            // The two weights add up to 1. The first glide frame has w = 0.5 and so still uses the
            // old k alone; the share of k1 then grows as w falls towards -0.5.
            double kk = (0.5 - w) * k1 + (w + 0.5) * k;
            z = z + (x - z) * kk;
            // The high-pass is the input minus the low-pass value just updated, so z has to be
            // advanced first.
            y = kind == FoOut::Lp ? z : kind == FoOut::Hp ? x - z : (x - z) * ((0.5 - w) * g1 + (w + 0.5) * g);
            double nw = f * w - wp; wp = w; w = nw;
            if (--R == 0) {
                // Taking the target itself clears the rounding left by the recursion. This must
                // precede the move of k2 into k1, because a waiting set glides on from the value
                // just reached. That next glide starts with the following frame.
                k = k1;
                if (kind == FoOut::HpG) g = g1;
                if (pending) { k1 = k2; g1 = g2; start(); pending = false; }
            }
            return y;
        }
        z = z + (x - z) * k;
        return kind == FoOut::Lp ? z : kind == FoOut::Hp ? x - z : (x - z) * g;
    }
};

const QWELTKernelDesc& foRunner(FoOut o)
{
    return o == FoOut::Lp ? kQWELT_fltlp1 : o == FoOut::Hp ? kQWELT_flthp1 : kQWELT_flthp1g;
}

const double kFoA[3] = {0.1, -0.1, -0.9};
const double kFoB[3] = {0.5, 0.3, -0.6};
const double kFoC[3] = {0.02, 0.01, -0.98};

} // namespace

TEST(QWELTFirstOrderKernels, SectionsMatchThePlainReferenceThroughGlidesAndSplits)
{
    constexpr int32_t kFrames = 5000;
    const std::vector<double> in = noise(kFrames, 1.0, 101);
    struct Ev { int32_t at; const double* set; };
    // A glide lasts 662 frames at this rate. The one from frame 50 runs up to 711; the set from
    // 200 waits and is replaced by the one from 300, which glides from 712 to 1373. The last event
    // falls on 1374, the first frame after that, and so starts at once.
    const std::vector<Ev> events = {{50, kFoB}, {200, kFoC}, {300, kFoA}, {50 + 2 * 662, kFoC}};
    for (FoOut kind : {FoOut::Lp, FoOut::Hp, FoOut::HpG}) {
        SCOPED_TRACE(foRunner(kind).name);
        RefFirstOrder ref(kind);
        ref.init(kFoA, 44100.0);
        std::vector<double> expected(kFrames);
        size_t e = 0;
        for (int32_t i = 0; i < kFrames; ++i) {
            while (e < events.size() && events[e].at == i) ref.update(events[e++].set);
            expected[i] = ref.frame(in[i]);
        }
        std::vector<double> whole;
        for (uint32_t seed : {0u, 102u, 103u}) {
            std::vector<double> s(kQWELTFirstOrderStateElements, 0.0), out(kFrames);
            callKernel(kQWELT_fltlphp1i, 3, 44100.0, {s.data(), const_cast<double*>(kFoA)});
            int32_t at = 0;
            e = 0;
            for (int32_t len : seed == 0 ? std::vector<int32_t>{kFrames} : randomSplit(kFrames, seed)) {
                const int32_t end = at + len;
                // The body runs at least once, so a split of length zero still reaches the kernel.
                do {
                    while (e < events.size() && events[e].at == at)
                        callKernel(kQWELT_fltlphp1u, 3, 0.0, {s.data(), const_cast<double*>(events[e++].set)});
                    // Calls are cut at the next event, because an update takes effect between
                    // calls. An event exactly at end is left for the next split, which applies it
                    // before its first frame.
                    const int32_t stop = e < events.size() && events[e].at < end ? events[e].at : end;
                    callKernel(foRunner(kind), stop - at, 0.0, {out.data() + at, s.data(), const_cast<double*>(in.data()) + at});
                    at = stop;
                } while (at < end);
            }
            EXPECT_TRUE(sameBits(out, expected)) << "split " << seed;
            // Seed 0 comes first and leaves the state that the split runs must reproduce.
            if (seed == 0) whole = s; else EXPECT_TRUE(sameBits(s, whole));
        }
    }
}

TEST(QWELTFirstOrderKernels, GlideLengthFollowsTheRate)
{
    struct R { double fs; int32_t frames; };
    // 44100 * 0.015 = 661.5 rounds up to 662. At a rate of 10 the product 0.15 would round to 0,
    // but a glide of one frame is expected.
    for (const R& r : {R{8000, 120}, R{44100, 662}, R{48000, 720}, R{96000, 1440}, R{384000, 5760}, R{10, 1}}) {
        SCOPED_TRACE(r.fs);
        std::vector<double> s(kQWELTFirstOrderStateElements, 0.0);
        callKernel(kQWELT_fltlphp1i, 3, r.fs, {s.data(), const_cast<double*>(kFoA)});
        EXPECT_EQ(highOf(s[12]), r.frames);
        callKernel(kQWELT_fltlphp1u, 3, 0.0, {s.data(), const_cast<double*>(kFoB)});
        std::vector<double> in(r.frames, 0.5), out(r.frames);
        // Stopping one frame short must leave a count of 1. The next frame ends the glide, after
        // which the coefficient must equal the new 1 + a1 exactly, not just nearly. For a glide of
        // one frame, this first call has zero frames.
        callKernel(kQWELT_fltlp1, r.frames - 1, 0.0, {out.data(), s.data(), in.data()});
        EXPECT_EQ(lowOf(s[9]), 1);
        callKernel(kQWELT_fltlp1, 1, 0.0, {out.data(), s.data(), in.data()});
        EXPECT_EQ(lowOf(s[9]), 0);
        EXPECT_EQ(s[0], 1 + kFoB[2]);
        for (double v : s) EXPECT_FALSE(std::isnan(v));
    }
}

TEST(QWELTFirstOrderKernels, SteadyResponsesAndGain)
{
    std::vector<double> s(kQWELTFirstOrderStateElements, 0.0), in(20000, 0.75), lp(20000), hp(20000), hpg(20000);
    callKernel(kQWELT_fltlphp1i, 3, 48000.0, {s.data(), const_cast<double*>(kFoA)});
    callKernel(kQWELT_fltlp1, 20000, 0.0, {lp.data(), s.data(), in.data()});
    EXPECT_NEAR(lp.back(), 0.75, 1e-12);
    const double same[3] = {0.1, -0.8, -0.8};   // b1 = a1: gain 1
    callKernel(kQWELT_fltlphp1i, 3, 48000.0, {s.data(), const_cast<double*>(same)});
    std::vector<double> x = noise(20000, 1.0, 3);
    callKernel(kQWELT_flthp1, 20000, 0.0, {hp.data(), s.data(), x.data()});
    // Starting again from init clears the filter memory, so both high-pass runs begin alike. With
    // a gain of exactly 1 the multiplication changes no bits, and the outputs must be identical.
    callKernel(kQWELT_fltlphp1i, 3, 48000.0, {s.data(), const_cast<double*>(same)});
    callKernel(kQWELT_flthp1g, 20000, 0.0, {hpg.data(), s.data(), x.data()});
    EXPECT_TRUE(sameBits(hp, hpg));
    callKernel(kQWELT_fltlphp1i, 3, 48000.0, {s.data(), const_cast<double*>(same)});
    callKernel(kQWELT_flthp1, 20000, 0.0, {hp.data(), s.data(), in.data()});
    EXPECT_NEAR(hp.back(), 0.0, 1e-12);
}

namespace {

// Coefficients b0, b1, a1 of its own for lane l: a corner between 0.03 and 0.6 of the rate's
// half, a gain between 0.5 and 1.2.
std::vector<double> firstOrderSet(size_t l, double shift)
{
    // The corner repeats after 10 lanes and the gain after 8, so the pair repeats only after 40
    // and seventeen lanes all differ. Lane 3 with no shift gets a1 = -0.79, gain 0.8 and b1 =
    // -0.632.
    const double a1 = -0.97 + 0.06 * static_cast<double>(l % 10) + shift;
    return {0.1, a1 * (0.5 + 0.1 * static_cast<double>(l % 8)), a1};
}

} // namespace

TEST(QWELTFirstOrderKernels, LanesGiveEachChannelTheBitsOfItsOwnSection)
{
    // Lanes whose number leaves a remainder on two and four vector lanes, and more than one
    // pass of the kernel takes (16).
    struct Case { const char* what; const QWELTKernelDesc* one; const QWELTKernelDesc* lanes; int count; bool inPlace; };
    // The two kernels in a row must produce the same kind of output, since the single-channel one
    // sets the bits expected of the lanes.
    const Case cases[] = {
        {"one high-pass lane", &kQWELT_flthp1, &kQWELT_flthp1lanes, 1, false},
        {"two high-pass lanes", &kQWELT_flthp1, &kQWELT_flthp1lanes, 2, false},
        {"three low-pass lanes", &kQWELT_fltlp1, &kQWELT_fltlp1lanes, 3, false},
        {"five high-pass lanes with gain in place", &kQWELT_flthp1g, &kQWELT_flthp1glanes, 5, true},
        {"eight high-pass lanes in place", &kQWELT_flthp1, &kQWELT_flthp1lanes, 8, true},
        {"seventeen high-pass lanes with gain", &kQWELT_flthp1g, &kQWELT_flthp1glanes, 17, false},
    };
    for (int32_t level : lanesLevels())
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.what) + levelName(level));
        CodePathLevelScope scope(level);
        expectSectionLanesGiveTheirOwnBits({c.one, c.lanes, &kQWELT_fltlphp1i, &kQWELT_fltlphp1u,
                                            kQWELTFirstOrderStateElements, &firstOrderSet},
                                           c.count, c.inPlace);
    }
}

// --- Noise ----------------------------------------------------------------------------------

namespace {

std::vector<double> noiseState(int32_t seed, double amplitude, double cutoff, double fs)
{
    std::vector<double> s(kQWELTNoiseStateElements, 0.0);
    // The init kernel reads its parameters from the state, so they must be in place before the
    // call. The seed's integer bits are copied into the first four bytes of the word, not
    // converted to a double.
    std::memcpy(&s[0], &seed, sizeof seed);
    s[1] = amplitude;
    s[2] = cutoff;
    callKernel(kQWELT_fltnoisei, 0, fs, {s.data()});
    return s;
}

} // namespace

TEST(QWELTNoiseKernels, UniversalGeneratorGivesThePublishedSequence)
{
    // Marsaglia and Zaman's test of the universal generator: seeds 1802 and 9373, after 20,000
    // values the next six times 2^24 are these. The output is low-passed, so each uniform is
    // read back from two neighbouring outputs: u = (y − y₋₁) / k + y₋₁ + 0.5 (amplitude 0.5).
    const int32_t kPublished[6] = {6533892, 14220222, 7275067, 6172232, 8354498, 10633180};
    // The two seeds are packed into one integer: the remainder modulo 31329 is 1802 and the
    // quotient 9373. The negative seed is expected to yield the same sequence.
    for (int32_t seed : {1802 + 31329 * 9373, -5}) {
        SCOPED_TRACE(seed);
        // Amplitude 0.5 makes the scale factor 1, as init stores twice the amplitude. The high
        // corner keeps the coefficient large, so dividing by it later magnifies rounding errors
        // little.
        std::vector<double> s = noiseState(seed, 0.5, 20000.0, 48000.0);
        std::vector<double> out(20006);
        callKernel(kQWELT_fltnoise, 20006, 0.0, {out.data(), s.data()});
        for (int i = 0; i < 6; ++i) {
            const double y = out[20000 + i], prev = out[19999 + i];
            const double u = (y - prev) / s[105] + prev + 0.5;
            // Rounding to the nearest integer removes the small error of undoing the filter, so
            // the comparison can be exact.
            EXPECT_EQ(static_cast<int32_t>(std::lround(u * 16777216.0)), kPublished[i]) << i;
        }
    }
}

TEST(QWELTNoiseKernels, SplitsContinueTheSequenceAndTheAmplitudeIsBounded)
{
    std::vector<double> s = noiseState(4711, 0.25, 1000.0, 44100.0);
    EXPECT_EQ(s[1], 0.5);
    const std::vector<double> start = s;
    std::vector<double> whole(5000);
    callKernel(kQWELT_fltnoise, 5000, 0.0, {whole.data(), s.data()});
    const std::vector<double> end = s;
    // A uniform value less 0.5 lies within ±0.5, which the stored factor 0.5 turns into ±0.25. The
    // low-pass averages such values and cannot go beyond them.
    for (double v : whole) EXPECT_LE(std::fabs(v), 0.25);
    s = start;
    std::vector<double> parts(5000);
    int32_t at = 0;
    for (int32_t len : randomSplit(5000, 7)) {
        callKernel(kQWELT_fltnoise, len, 0.0, {parts.data() + at, s.data()});
        at += len;
    }
    // A negative length must do nothing: it comes before the comparisons, so a stray write to the
    // output or the state would fail them.
    callKernel(kQWELT_fltnoise, -3, 0.0, {parts.data(), s.data()});
    EXPECT_TRUE(sameBits(parts, whole));
    EXPECT_TRUE(sameBits(s, end));
}

TEST(QWELTNoiseKernels, LowPassIsMinus3DbAtItsCorner)
{
    for (double fs : {8000.0, 44100.0, 48000.0, 96000.0, 384000.0})
        for (double f : {5.0, 100.0, 2000.0}) {
            const std::vector<double> s = noiseState(1, 1.0, f, fs);
            // No samples are run here; the response is worked out from the coefficient that init
            // leaves in s[105] and the corner in radians per sample. For 2000 Hz at a rate of 8000
            // that angle is pi / 2.
            EXPECT_NEAR(onePoleDb(s[105], 6.283185307179586 * f / fs), kMinus3Db, kCornerToleranceDb) << fs << " " << f;
        }
}
