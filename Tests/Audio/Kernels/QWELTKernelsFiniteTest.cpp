/*
 * Pushes generated signals through the signal kernels over grids of rates and settings, then scans
 * the results for NaN and infinity. A typical case zeroes a state vector, writes the settings into
 * its first elements, runs the init kernel, and calls the processing kernel block by block on that
 * same state. The settings must be in place before the init call, and the init call must come
 * before the first block. The signals sit in one shared static table that kernels reach through
 * const_cast, so later cases rely on the kernels only reading it. The last tests each hold a small
 * fixed setup instead of a grid.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <limits>
#include <numbers>
#include <set>
#include <string>
#include <vector>

#include "Audio/Kernels/QWELTSignalKernels.h"
#include "SignalKernelSupport.h"

// Every signal kernel the product runs, at every rate it supports, across the ends and the
// middle of the settings its parameters allow, fed what drums feed it: no output and no state
// element may become NaN or infinite.

using namespace brv;
using namespace brv::test;

namespace {

// These also name the per-rate tests after a cast to int, so two rates must not share a
// whole-number part. At 8000 the higher cut-offs in the sweeps, such as 21000, lie far above
// Nyquist.
constexpr double kRates[] = {8000.0, 44100.0, 48000.0, 96000.0, 384000.0};
// With blocks of 487 this makes 13 calls per run: twelve full blocks cover 5844 frames and the
// last one has 156.
constexpr int32_t kFrames = 6000;
constexpr int32_t kBlock = 487;   // odd, so blocks end anywhere

// Drums-like inputs: impulses, full-scale noise, silence, a level falling 400 dB.
struct Input { const char* name; std::vector<double> x; };
// The order of the entries is part of the contract: kFeeds and several tests pick inputs by index
// (0 impulses, 1 noise, 2 silence, 3 falling level). Append new inputs at the end, and note that
// the pairings that take "the next input" will shift.
const std::vector<Input>& inputs()
{
    // Built on the first call and shared by the tests from then on, so the sweeps don't regenerate
    // the noise for each combination.
    static const std::vector<Input> in = [] {
        std::vector<Input> v;
        std::vector<double> imp(kFrames, 0.0);
        // A +1, -1 pair at frames 0, 1500, 3000 and 4500, with 1498 zeros after each pair for the
        // state to decay in. The inner check keeps the second write in bounds if the length or the
        // spacing is changed.
        for (int32_t i = 0; i < kFrames; i += 1500) { imp[i] = 1.0; if (i + 1 < kFrames) imp[i + 1] = -1.0; }
        v.push_back({"impulses", imp});
        std::vector<double> full = noise(kFrames, 1.0, 7);
        // Plants exact full-scale peaks whatever the noise generator gives: frame 0 becomes -1,
        // frame 97 becomes +1, frame 194 becomes -1, and so on.
        for (int32_t i = 0; i < kFrames; i += 97) full[i] = (i / 97) % 2 ? 1.0 : -1.0;
        v.push_back({"full-scale noise", full});
        v.push_back({"silence", std::vector<double>(kFrames, 0.0)});
        std::vector<double> fall = noise(kFrames, 1.0, 9);
        // The exponent runs linearly from 0 to -20, so the last frame is scaled by 1e-20, which is
        // -400 dB. The double literals come first, which keeps the whole expression out of integer
        // division.
        for (int32_t i = 0; i < kFrames; ++i) fall[i] *= std::pow(10.0, -400.0 / 20.0 * i / (kFrames - 1));
        v.push_back({"falling level", fall});
        return v;
    }();
    return in;
}

// Rectifies a signal into the non-negative level that the followers and gain curves take. It
// returns a new vector, so the shared inputs stay as they are.
std::vector<double> magnitude(const std::vector<double>& x)
{
    std::vector<double> m(x.size());
    for (size_t i = 0; i < x.size(); ++i) m[i] = std::fabs(x[i]);
    return m;
}

// Elements holding packed integers are not floating-point values and are skipped.
void expectFinite(const std::vector<double>& v, const char* what, std::initializer_list<size_t> skip = {})
{
    // The skipped indices count elements of the state vector, so they must follow any change in a
    // kernel's state layout. A stale index would hide a real double or report packed bits as a bad
    // value.
    const std::set<size_t> s(skip);
    for (size_t i = 0; i < v.size(); ++i) {
        if (s.count(i)) continue;
        if (!std::isfinite(v[i])) {
            // One bad value tends to spread to those after it, so only the first is reported. The
            // failure is non-fatal: the return leaves this helper, and the test goes on with its
            // next check.
            ADD_FAILURE() << what << "[" << i << "] = " << v[i];
            return;
        }
    }
}

// Runs one filtering kernel over x in blocks; returns the whole output.
std::vector<double> runBlocks(const std::function<void(double*, const double*, int32_t)>& step, const std::vector<double>& x)
{
    // The step sees pointers already moved to the block's start and must keep its kernel state
    // outside, usually by capturing it by reference. That way the state carries over from one
    // block to the next.
    std::vector<double> out(x.size(), 0.0);
    for (int32_t at = 0; at < static_cast<int32_t>(x.size()); at += kBlock) {
        // Shortens the last block to what is left, for 6000 frames 6000 - 5844 = 156, so the step
        // never goes past the end of either vector.
        int32_t n = std::min<int32_t>(kBlock, static_cast<int32_t>(x.size()) - at);
        step(out.data() + at, x.data() + at, n);
    }
    return out;
}

std::string rateName(double fs) { return "rate " + std::to_string(static_cast<int>(fs)); }

// The followers are fed levels, but a level that comes out of a difference or a filter can dip
// below 0: besides the magnitudes, the signals themselves, negative halves and all.
struct Feed { size_t input; bool signedValues; };
// Indices into inputs(): impulses, noise and falling level as magnitudes, then the noise again
// with its signs. Silence has no entry of its own, though the impulses bring long runs of zeros.
constexpr Feed kFeeds[] = {{0, false}, {1, false}, {3, false}, {1, true}};

std::vector<double> feedOf(const Feed& f)
{
    return f.signedValues ? inputs()[f.input].x : magnitude(inputs()[f.input].x);
}

std::string feedName(const Feed& f)
{
    return std::string(inputs()[f.input].name) + (f.signedValues ? " (signed)" : "");
}

// Coefficient sets of even sizes from 2 to 16, with sizes 4, 6 and 8 present twice. The size of a
// set selects its kernel in the HalfBands test, so a set of odd or larger size would index that
// test's table wrongly. Each set is two rising runs of N/2 values, so the order of the values
// matters.
const std::vector<std::vector<double>>& halfBandSets()
{
    static const std::vector<std::vector<double>> sets = {
          {0.009671236272564429, 0.082947356972484801, 0.210366155920985650, 0.364041004654972740,
                         0.519643573857522910, 0.663202022419399520, 0.791622976783688200, 0.910330668655478850,
                         0.037984028660154184, 0.141586217109648530, 0.285641118181376830, 0.442747446534294100,
                         0.593353291960788230, 0.729134762155008610, 0.851584164747336450, 0.969559720402660590},
          {0.012500522167405909, 0.105747433722917600, 0.261796878516555860, 0.440053513749852690,
                         0.610578536468152080, 0.761838034206636870, 0.898198515064526860, 0.048836243587834394,
                         0.178515367048370090, 0.350431758889910900, 0.527433427130388320, 0.688657059416373780,
                         0.831119517689171810, 0.965418189413303370},
          {0.016774666777235565, 0.139021488197177990, 0.332501111739473050, 0.537661053144879890,
                         0.721418402421580060, 0.882185840207816210, 0.065013192744459603, 0.230941299908409170,
                         0.436494234842035420, 0.632960955139934890, 0.803780867911122350, 0.959968740480067970},
          {0.023668314198834743, 0.189894762271801710, 0.431573180621185550, 0.663202022419399520,
                         0.860015542499582230, 0.090565559049933811, 0.307857572374903960, 0.551678240250793480,
                         0.765214686377980620, 0.952472837866753300},
          {0.035832788431062100, 0.272040143396457710, 0.572057197235700250, 0.827124761997323770,
                         0.134090141943066930, 0.424324871271868350, 0.706292142138639220, 0.941503094173755220},
          {0.060297390957124358, 0.412590720361056260, 0.772715653742923840, 0.215971444560929480,
                        0.604358626465836160, 0.923886138653290720},
          {0.120732117516754470, 0.663202022419399520, 0.390362187234500670, 0.890786832653498230},
          {0.011895121747543543, 0.107298815124090190, 0.302691477841015800, 0.624310405189227980,
                        0.047600688803108131, 0.191701916664550910, 0.444308384398486580, 0.856804935666758530},
          {0.020342469726993929, 0.184299628014595620, 0.535754127708285230, 0.081470965110413199,
                        0.332445500134007090, 0.816782360082087490},
          {0.042454709865267684, 0.393319893190328010, 0.170739850497499070, 0.745713588720222980},
          {0.138024994073021350, 0.584683257487323190},
    };
    return sets;
}

// The second-order sections the product's filter modules build: frequency, gain in dB and
// bandwidth in octaves, the frequency kept below Nyquist as the filter modules keep it.
enum class Shape { Low, High, Band, Notch, Peak };
// Returns five values, {b0, b1, b2, a1, a2}, divided by a0 and with the signs of a1 and a2 kept as
// in the denominator. The gain enters only the peak shape; the other shapes ignore it.
std::vector<double> sectionSet(Shape shape, double f, double gainDb, double bw, double fs)
{
    // At a rate of 8000 a request for 21000 becomes 3920. Staying below Nyquist keeps w under pi
    // and sn above 0, which the division by sn two lines down needs.
    f = std::min(f, 0.49 * fs);
    const double w = 2 * std::numbers::pi * f / fs, sn = std::sin(w), cs = std::cos(w);
    // Close to Nyquist w / sn is large, about 49 at 0.49 * fs. With a bandwidth of 7 octaves alpha
    // then reaches roughly 1e50, still finite, and a2 / a0 rounds to -1, which makes this one of
    // the hardest corners of the sweep.
    const double alpha = sn * std::sinh(std::numbers::ln2 / 2 * bw * w / sn);
    // Half the gain goes into the numerator and half into the denominator, so the peak at the
    // centre is A squared. For 48 dB A is about 15.8 and the centre gain about 251.
    const double A = std::pow(10.0, gainDb / 40);
    double b0, b1, b2, a0, a1, a2;
    switch (shape) {
    case Shape::Low: b0 = (1 - cs) / 2; b1 = 1 - cs; b2 = b0; a0 = 1 + alpha; a1 = -2 * cs; a2 = 1 - alpha; break;
    case Shape::High: b0 = (1 + cs) / 2; b1 = -(1 + cs); b2 = b0; a0 = 1 + alpha; a1 = -2 * cs; a2 = 1 - alpha; break;
    case Shape::Band: b0 = alpha; b1 = 0; b2 = -alpha; a0 = 1 + alpha; a1 = -2 * cs; a2 = 1 - alpha; break;
    case Shape::Notch: b0 = 1; b1 = -2 * cs; b2 = 1; a0 = 1 + alpha; a1 = -2 * cs; a2 = 1 - alpha; break;
    // Peak is the default case, so the coefficients get a value on every path through the switch.
    default: b0 = 1 + alpha * A; b1 = -2 * cs; b2 = 1 - alpha * A; a0 = 1 + alpha / A; a1 = -2 * cs; a2 = 1 - alpha / A; break;
    }
    return {b0 / a0, b1 / a0, b2 / a0, a1 / a0, a2 / a0};
}

} // namespace

TEST(QWELTKernelsFinite, LevelsMetersAndRms)
{
    // N sizes the history buffer and is packed with B into state element 1. The three times go
    // into elements 2 to 4, and the flag into the first byte of element 5.
    struct Row { int32_t N, B; double t1, t2, t3; bool ratio; };
    const Row rows[] = {{1, 1, 0.001, 0.0, 0.001, false},   {1, 1, 0.001, 0.0, 0.001, true},
                        {8, 64, 0.001, 0.0005, 0.001, false},  {8, 64, 0.001, 0.0005, 0.001, true},
                        {4, 256, 0.3, 1.5, 2.0, false},   {4, 256, 0.3, 1.5, 2.0, true},
                        {16, 32, 10.0, 10.0, 10.0, true}, {2, 4096, 10.0, 0.0, 0.001, false}};
    const QWELTKernelDesc* subs[] = {&kQWELT_metersub, &kQWELT_metersubc, &kQWELT_metersubd};
    for (double fs : kRates)
        for (const Row& r : rows)
            for (const QWELTKernelDesc* d : subs)
                for (const Input& in : inputs()) {
                    SCOPED_TRACE(rateName(fs) + " " + d->name + " N " + std::to_string(r.N) + " B " + std::to_string(r.B) +
                                 " t " + std::to_string(r.t1) + "/" + std::to_string(r.t2) + "/" + std::to_string(r.t3) +
                                 (r.ratio ? " ratio" : "") + " " + in.name);
                    std::vector<double> state(kQWELTMeterStateElements, 0.0), history(static_cast<size_t>(r.N), 0.0);
                    // Two 32-bit integers share this one double, so its bits need not form a
                    // finite number. That is why element 1 is on the skip list at the end.
                    setHalves(state[1], r.N, r.B);
                    state[2] = r.t1; state[3] = r.t2; state[4] = r.t3;
                    // Sets a single byte and leaves the other seven zero. The element is a flag
                    // and not a number, so it is skipped in the finite check too.
                    if (r.ratio) { unsigned char one = 1; std::memcpy(&state[5], &one, 1); }
                    callKernel(kQWELT_meteri, 0, fs, {history.data(), state.data()});
                    // The pointer difference gives the index of the current input, and the modulo
                    // wraps, so impulses are paired with noise and the falling level with
                    // impulses. This works only because the loop holds a reference into the
                    // vector; a copy would give a meaningless difference.
                    const std::vector<double> other = magnitude(inputs()[(&in - inputs().data() + 1) % inputs().size()].x);
                    // Declared outside the block loop, so the kernel gets back the readings it
                    // left after the previous block.
                    double readings[2] = {0, 0};
                    for (int32_t at = 0; at < kFrames; at += kBlock) {
                        int32_t n = std::min(kBlock, kFrames - at);
                        double* x = const_cast<double*>(in.x.data()) + at;
                        double* y = const_cast<double*>(other.data()) + at;
                        callKernel(*d, n, 1.0, {history.data(), state.data(), readings, x, y});
                        // Checked after each block, since a later block could overwrite a bad
                        // reading with a finite one. The break ends only this run, and the state
                        // is still examined below.
                        if (!std::isfinite(readings[0]) || !std::isfinite(readings[1])) {
                            ADD_FAILURE() << "readings " << readings[0] << " " << readings[1] << " at " << at;
                            break;
                        }
                    }
                    expectFinite(state, "meter state", {1, 5, 15, 18, 19});
                    expectFinite(history, "meter history");
                }

    for (double fs : kRates)
        for (double f : {1.0, 20.0, 1000.0, 21000.0})
            for (const QWELTKernelDesc* d : {&kQWELT_rms, &kQWELT_rms2})
                for (const Input& in : inputs()) {
                    SCOPED_TRACE(rateName(fs) + " " + d->name + " freq " + std::to_string(f) + " " + in.name);
                    std::vector<double> s(kQWELTRmsStateElements, 0.0);
                    // The frequency goes in unclamped, unlike in sectionSet, so at a rate of 8000
                    // the init kernel itself has to cope with 21000.
                    s[0] = f;
                    callKernel(kQWELT_rmsi, 0, fs, {s.data()});
                    // Captures s by reference, so the blocks continue one running state instead of
                    // starting afresh.
                    std::vector<double> out = runBlocks([&](double* o, const double* x, int32_t n) {
                        callKernel(*d, n, 0.0, {o, s.data(), const_cast<double*>(x)});
                    }, in.x);
                    expectFinite(out, "rms output");
                    expectFinite(s, "rms state");
                }
}

// One test per sample rate: the sweep is large, and each part stays well inside the time a
// single test may take under the sanitizers.
class QWELTKernelsFiniteAtRate : public ::testing::TestWithParam<double>
{};

TEST_P(QWELTKernelsFiniteAtRate, AlphaEnvelopes)
{
    const QWELTKernelDesc* runners[] = {&kQWELT_alphaenv, &kQWELT_alphaenvinv, &kQWELT_alphaenvinv2};
    const double attacks[] = {0.00001, 0.0005, 0.3}, releases[] = {0.001, 0.25, 2.0};
    const double minRates[] = {0.001, 0.05, 1.0}, punches[] = {0.0, 1.0};
    const double fs = GetParam();
    // The grid comes to 23,328 runs per rate, each of 6000 frames, or about 140 million frames.
    // One more value in any list multiplies that, so watch the running time when extending it.
    for (double a : attacks) for (double rl : releases) for (int32_t am = 0; am <= 2; ++am)
    for (int32_t rm = 0; rm <= 2; ++rm) for (int inv = 0; inv <= 1; ++inv) for (double m : minRates)
    for (double p : punches) for (int fb = 0; fb <= 1; ++fb) for (const QWELTKernelDesc* d : runners)
    for (const Feed& feed : kFeeds) {
        SCOPED_TRACE(rateName(fs) + " " + d->name + " attack " + std::to_string(a) + " release " + std::to_string(rl) +
                     " modes " + std::to_string(am) + "/" + std::to_string(rm) + " inverse " + std::to_string(inv) +
                     " minrate " + std::to_string(m) + " punch " + std::to_string(p) + " feedback " +
                     std::to_string(fb) + " " + feedName(feed));
        std::vector<double> s(kQWELTAlphaEnvStateElements, 0.0);
        // Elements 0 to 6 are the settings and have to be complete before kQWELT_alphaenvi runs.
        // Elements 2, 3 and 6 hold packed modes and flag bytes, hence the skip list of the state
        // check.
        s[0] = a; s[1] = rl;
        setHalves(s[2], am, rm);
        if (inv) std::memset(&s[3], 1, 1);
        if (fb) std::memset(&s[6], 1, 1);
        s[4] = m; s[5] = p;
        callKernel(kQWELT_alphaenvi, 0, fs, {s.data()});
        const std::vector<double> level = feedOf(feed);
        // A constant second signal handed to the three runners alike, so one call form serves them
        // all. A later test calls kQWELT_alphaenvinv without it.
        const std::vector<double> limit(level.size(), 0.5);
        std::vector<double> out(level.size());
        // Written out instead of using runBlocks, which passes on one input only: level and limit
        // must move forward by the same offset.
        for (int32_t at = 0; at < kFrames; at += kBlock) {
            int32_t n = std::min(kBlock, kFrames - at);
            callKernel(*d, n, 0.0, {out.data() + at, s.data(), const_cast<double*>(level.data()) + at,
                                    const_cast<double*>(limit.data()) + at});
        }
        expectFinite(out, "envelope output");
        expectFinite(s, "envelope state", {2, 3, 6});
    }
}

INSTANTIATE_TEST_SUITE_P(EveryRate, QWELTKernelsFiniteAtRate, ::testing::ValuesIn(kRates),
                         [](const ::testing::TestParamInfo<double>& info) {
                             // GoogleTest accepts only letters, digits and underscores in these
                             // names and needs them to be unique. The cast drops the decimal
                             // point, so 44100.0 gives "44100Hz".
                             return std::to_string(static_cast<int>(info.param)) + "Hz";
                         });

TEST(QWELTKernelsFinite, CompressorCurvesTransientDetectorAndDamper)
{
    // Threshold with its shift (-60..12 plus -30..30), ratio 1:1..20:1 as its slope 1/R, knee.
    const QWELTKernelDesc* curves[] = {&kQWELT_alphacomp, &kQWELT_alphacompe, &kQWELT_alphacompd, &kQWELT_alphacompde};
    std::vector<double> levels = magnitude(inputs()[1].x);
    // Exact zeros, where a conversion to decibels would take the logarithm of 0.
    for (size_t i = 0; i < levels.size(); i += 5) levels[i] = 0.0;
    // Spreads levels from -298 dB at index 2 up to as much as +299 dB. The order of the writes
    // matters where they meet: index 35 is first zeroed as a multiple of 5 and then set to -265 dB
    // here.
    for (size_t i = 2; i < levels.size(); i += 11) levels[i] = std::pow(10.0, (static_cast<double>(i % 600) - 300.0) / 20.0);
    levels[1] = std::numeric_limits<double>::max();   // where the reciprocal curves' boosts end
    // The outer thresholds add both extremes, -60 - 30 = -90 and 12 + 30 = 42, and the slope 0.05
    // is the 20:1 ratio.
    for (double t : {-90.0, -60.0, -12.0, 0.0, 12.0, 42.0})
        for (double b : {0.05, 0.5, 1.0})
            for (double w : {0.0, 6.0, 40.0})
                for (const QWELTKernelDesc* d : curves) {
                    SCOPED_TRACE(std::string(d->name) + " threshold " + std::to_string(t) + " slope " + std::to_string(b) +
                                 " knee " + std::to_string(w));
                    // Rebuilt for each curve kernel, because the init call takes its settings from
                    // the same buffer that holds the coefficients. All of its elements are
                    // doubles, so the check below skips none.
                    std::vector<double> k(kQWELTAlphaCompElements, 0.0);
                    k[0] = t; k[1] = b; k[2] = w;
                    callKernel(kQWELT_alphacompi, 0, 0.0, {k.data()});
                    expectFinite(k, "curve coefficients");
                    std::vector<double> in = levels;
                    std::vector<double> out(in.size());
                    // One call covers the full length: a curve takes only coefficients and a
                    // level, with no running state to carry between blocks.
                    callKernel(*d, static_cast<int32_t>(in.size()), 0.0, {out.data(), k.data(), in.data()});
                    expectFinite(out, "gain");
                }

    // The transient amount of any two envelopes the detectors give, silence included.
    for (const Input& a : inputs())
        for (const Input& b : inputs()) {
            SCOPED_TRACE(std::string("alphatr ") + a.name + " over " + b.name);
            // Covers the 16 ordered pairs, including an input over itself. Silence over silence is
            // the case where a plain ratio of the two would be 0 / 0.
            std::vector<double> ea = magnitude(a.x), eb = magnitude(b.x), out(ea.size());
            callKernel(kQWELT_alphatr, kFrames, 0.0, {out.data(), ea.data(), eb.data()});
            expectFinite(out, "transient amount");
        }

    // Damper rise times 0.01..300 ms, fed gains up to 1 (what the compressor and the
    // expander give), their reciprocals' boosts up to +12 dB, and far beyond, up to the
    // largest boost the reciprocal curves give.
    const double times[] = {0.00001, 0.0001, 0.05, 0.3};
    for (double fs : kRates)
        for (double t0 : times) for (double t1 : times)
            for (double scale : {1.0, 4.0, 1e80, std::numeric_limits<double>::max()})
            for (const Input& in : inputs()) {
                SCOPED_TRACE(rateName(fs) + " damper " + std::to_string(t0) + "/" + std::to_string(t1) + " gains to " +
                             std::to_string(scale) + " " + in.name);
                std::vector<double> s(kQWELTDamperStateElements, 0.0);
                // Rise times are in seconds, so 0.00001 stands for 0.01 ms. Both orders are tried,
                // the first time longer than the second as well as shorter.
                s[0] = t0; s[1] = t1;
                callKernel(kQWELT_alphatrdamperi, 0, fs, {s.data()});
                std::vector<double> gains = magnitude(in.x);
                // A peak of 1 at the largest scale becomes exactly the largest double and not
                // infinity. This relies on the inputs staying within full scale; a louder input
                // would overflow here, before the kernel is reached.
                for (double& g : gains) g *= scale;
                std::vector<double> out = runBlocks([&](double* o, const double* x, int32_t n) {
                    callKernel(kQWELT_alphatrdamper, n, 0.0, {o, s.data(), const_cast<double*>(x)});
                }, gains);
                expectFinite(out, "damper output");
                expectFinite(s, "damper state");
            }
}

TEST(QWELTKernelsFinite, GlideEnvelopes)
{
    // Together these loops make 17,280 runs, which is why the body stops the test at its first
    // failing combination.
    for (double fs : kRates)
        for (double a : {0.0001, 0.01, 0.04}) for (double r : {0.04, 1.0}) for (double k : {0.0, 1.0, 10.0})
        for (int32_t mode : {0, 1}) for (double t4 : {0.0001, 1.0}) for (double t5 : {0.0001, 0.0025, 1.0})
        for (const QWELTKernelDesc* d : {&kQWELT_glissenv, &kQWELT_glissenvb})
        for (size_t ia : {size_t(0), size_t(1), size_t(2), size_t(3)}) for (bool signedValues : {false, true}) {
            const Input& inA = inputs()[ia];
            // Pairs each input with the one after it, and the last wraps round to the impulses.
            const Input& inB = inputs()[(ia + 1) % inputs().size()];
            SCOPED_TRACE(rateName(fs) + " " + d->name + " attack " + std::to_string(a) + " release " + std::to_string(r) +
                         " amount " + std::to_string(k) + " mode " + std::to_string(mode) + " bias " + std::to_string(t4) +
                         "/" + std::to_string(t5) + " " + inA.name + " vs " + inB.name + (signedValues ? " (signed)" : ""));
            std::vector<double> s(kQWELTGlideStateElements, 0.0);
            s[0] = a; s[1] = r; s[2] = k; setHalves(s[3], mode, 0); s[4] = t4; s[5] = t5;
            callKernel(kQWELT_glissenvi, 0, fs, {s.data()});
            std::vector<double> A = signedValues ? inA.x : magnitude(inA.x), B = signedValues ? inB.x : magnitude(inB.x);
            std::vector<double> out(A.size());
            for (int32_t at = 0; at < kFrames; at += kBlock) {
                int32_t n = std::min(kBlock, kFrames - at);
                // The signal from inB comes before the one from inA in the argument list. A and B
                // are local copies, so no const_cast is needed.
                callKernel(*d, n, 0.0, {out.data() + at, s.data(), B.data() + at, A.data() + at});
            }
            expectFinite(out, "glide output");
            expectFinite(s, "glide state", {3});
            // Leaves the whole test, so after a failure here the release and sustain sweeps below
            // don't run either.
            if (::testing::Test::HasFailure()) return;
        }

    for (double fs : kRates)
        for (double t0 : {0.0001, 0.04}) for (double t1 : {0.04, 1.0}) for (double m : {0.01, 1.0, 4.0})
        for (const QWELTKernelDesc* d : {&kQWELT_glissenvrls, &kQWELT_glissenvrls2})
        for (const Input& in : inputs()) for (bool signedValues : {false, true}) {
            SCOPED_TRACE(rateName(fs) + " " + d->name + " " + std::to_string(t0) + "/" + std::to_string(t1) + " mult " +
                         std::to_string(m) + " " + in.name + (signedValues ? " (signed)" : ""));
            std::vector<double> s(kQWELTGlideReleaseStateElements, 0.0);
            s[0] = t0; s[1] = t1; s[2] = m;
            callKernel(kQWELT_glissenvrlsi, 0, fs, {s.data()});
            std::vector<double> control = signedValues ? in.x : magnitude(in.x);
            // Drives the control beyond full scale: a peak of 1 becomes 3. The cap bounds only the
            // upper side, so in the signed runs -1 becomes -3.
            for (double& c : control) c = std::min(c * 3, 10.0);
            std::vector<double> out = runBlocks([&](double* o, const double* x, int32_t n) {
                callKernel(*d, n, 0.0, {o, s.data(), const_cast<double*>(x)});
            }, control);
            expectFinite(out, "release output");
            expectFinite(s, "release state");
        }

    for (double fs : kRates)
        for (double k : {0.0, 1.0, 10.0}) for (int32_t mode : {0, 1}) for (double f : {1.0, 500.0, 21000.0})
        for (const QWELTKernelDesc* d : {&kQWELT_glissenvsus, &kQWELT_glissenvsus2})
        for (const Input& in : inputs()) for (bool signedValues : {false, true}) {
            SCOPED_TRACE(rateName(fs) + " " + d->name + " amount " + std::to_string(k) + " mode " + std::to_string(mode) +
                         " freq " + std::to_string(f) + " " + in.name + (signedValues ? " (signed)" : ""));
            std::vector<double> s(kQWELTGlideSustainStateElements, 0.0);
            // The mode is packed into element 1 between two plain doubles, so that element alone
            // is skipped in the state check.
            s[0] = k; setHalves(s[1], mode, 0); s[2] = f;
            callKernel(kQWELT_glissenvsusi, 0, fs, {s.data()});
            std::vector<double> control = signedValues ? in.x : magnitude(in.x);
            std::vector<double> out = runBlocks([&](double* o, const double* x, int32_t n) {
                callKernel(*d, n, 0.0, {o, s.data(), const_cast<double*>(x)});
            }, control);
            expectFinite(out, "sustain output");
            expectFinite(s, "sustain state", {1});
        }
}

TEST(QWELTKernelsFinite, Biquads)
{
    struct Kind { Shape shape; const QWELTKernelDesc* d; };
    // The low and high shapes run twice, once on their own kernel and once on the common one,
    // which also takes the peak. A shape must stay with a kernel meant for it, since the
    // coefficients come from the shape alone.
    const Kind kinds[] = {{Shape::Low, &kQWELT_fltbiqlp}, {Shape::High, &kQWELT_fltbiqhp}, {Shape::Band, &kQWELT_fltbiqbp},
                          {Shape::Notch, &kQWELT_fltbiqnotch}, {Shape::Peak, &kQWELT_fltbiqcommon},
                          {Shape::Low, &kQWELT_fltbiqcommon}, {Shape::High, &kQWELT_fltbiqcommon}};
    for (double fs : kRates)
        for (const Kind& kind : kinds)
            for (double f : {20.0, 650.0, 21000.0}) for (double g : {-48.0, 0.0, 48.0}) for (double bw : {0.01, 1.87, 7.0})
            for (const Input& in : inputs()) {
                SCOPED_TRACE(rateName(fs) + " " + kind.d->name + " shape " + std::to_string(static_cast<int>(kind.shape)) +
                             " freq " + std::to_string(f) + " gain " + std::to_string(g) + " bw " + std::to_string(bw) +
                             " " + in.name);
                std::vector<double> set = sectionSet(kind.shape, f, g, bw, fs);
                // A change in the middle of the run, to the other end of the frequency range.
                std::vector<double> next = sectionSet(kind.shape, f == 20.0 ? 21000.0 : 20.0, -g, 7.01 - bw, fs);
                // The size constant is in bytes, unlike the element counts used for the other
                // states, hence the division by 8.
                std::vector<double> s(kQWELTBiquadStateBytes / 8, 0.0);
                callKernel(kQWELT_fltbiqi, 5, fs, {s.data(), set.data()});
                int32_t blocks = 0;
                std::vector<double> out = runBlocks([&](double* o, const double* x, int32_t n) {
                    // The update lands before the third block, at frame 974, while the state is
                    // still full of signal. The new set moves to the far end of the frequency
                    // range, flips the gain and mirrors the bandwidth, 0.01 octaves turning into
                    // 7.0. The counter is local to the run, so every combination gets its change
                    // at the same frame.
                    if (++blocks == 3) callKernel(kQWELT_fltbiqu, 5, 0.0, {s.data(), next.data()});
                    callKernel(*kind.d, n, 0.0, {o, s.data(), const_cast<double*>(x)});
                }, in.x);
                expectFinite(out, "biquad output");
                expectFinite(s, "biquad state", {18, 24});
                if (::testing::Test::HasFailure()) return;
            }
}

TEST(QWELTKernelsFinite, HalfBands)
{
    struct Member { const QWELTKernelDesc* init; const QWELTKernelDesc* run; };
    // Ordered by size so that N / 2 - 1 finds the entry: 2 coefficients give index 0 and 16 give
    // index 7. The init and run kernels of one row belong together, as the state's size and layout
    // depend on N.
    const Member members[] = {{&kQWELT_flthbf2i, &kQWELT_flthbf2},   {&kQWELT_flthbf4i, &kQWELT_flthbf4},
                              {&kQWELT_flthbf6i, &kQWELT_flthbf6},   {&kQWELT_flthbf8i, &kQWELT_flthbf8},
                              {&kQWELT_flthbf10i, &kQWELT_flthbf10}, {&kQWELT_flthbf12i, &kQWELT_flthbf12},
                              {&kQWELT_flthbf14i, &kQWELT_flthbf14}, {&kQWELT_flthbf16i, &kQWELT_flthbf16}};
    // The half-bands run at twice the rate the product runs at; the coefficients do not depend on it.
    for (const std::vector<double>& c : halfBandSets())
        for (const Input& in : inputs()) {
            const int32_t N = static_cast<int32_t>(c.size());
            const Member& m = members[N / 2 - 1];
            SCOPED_TRACE(std::string(m.run->name) + " set of " + std::to_string(N) + " " + in.name);
            std::vector<double> s(static_cast<size_t>(kQWELTHalfBandStateBytes(N) / 8), 0.0);
            callKernel(*m.init, N, 0.0, {s.data(), const_cast<double*>(c.data())});
            std::vector<double> out = runBlocks([&](double* o, const double* x, int32_t n) {
                callKernel(*m.run, n, 0.0, {o, s.data(), const_cast<double*>(x)});
            }, in.x);
            expectFinite(out, "half-band output");
            // The packed element moves with the size of the set: index 19 for 2 coefficients, 89
            // for 16. The cast is needed because a braced list of size_t doesn't accept a signed
            // value that isn't constant.
            expectFinite(s, "half-band state", {static_cast<size_t>(5 * N + 9)});
        }
}

TEST(QWELTKernelsFinite, FirstOrderAndNoise)
{
    for (double fs : kRates)
        for (double f : {1.0, 5.0, 1000.0, 21000.0}) for (double gDb : {-48.0, 0.0, 48.0})
        for (const QWELTKernelDesc* d : {&kQWELT_fltlp1, &kQWELT_flthp1, &kQWELT_flthp1g})
        for (const Input& in : inputs()) {
            SCOPED_TRACE(rateName(fs) + " " + d->name + " freq " + std::to_string(f) + " gain " + std::to_string(gDb) +
                         " " + in.name);
            // Builds a one-pole set from the frequency: at 1000 Hz and a rate of 48000, k is about
            // 0.123 and a1 about -0.877. The middle value is a1 with the gain applied, so 48 dB
            // multiplies it by about 251. The clamp to 0.49 * fs keeps a1 at or below about
            // -0.046.
            auto setOf = [&](double freq) {
                const double k = 1 - std::exp(-2 * std::numbers::pi * std::min(freq, 0.49 * fs) / fs);
                const double a1 = k - 1;
                return std::vector<double>{k, a1 * std::pow(10.0, gDb / 20), a1};
            };
            // The second set jumps to the other end of the range: 1 and 5 Hz go to 21000, and the
            // higher two go to 1 Hz.
            std::vector<double> set = setOf(f), next = setOf(f < 100 ? 21000.0 : 1.0);
            std::vector<double> s(kQWELTFirstOrderStateElements, 0.0);
            callKernel(kQWELT_fltlphp1i, 3, fs, {s.data(), set.data()});
            int32_t blocks = 0;
            std::vector<double> out = runBlocks([&](double* o, const double* x, int32_t n) {
                // Swaps the coefficients before the third block without a new init, so the
                // filter's memory from the old set meets the new one.
                if (++blocks == 3) callKernel(kQWELT_fltlphp1u, 3, 0.0, {s.data(), next.data()});
                callKernel(*d, n, 0.0, {o, s.data(), const_cast<double*>(x)});
            }, in.x);
            expectFinite(out, "first-order output");
            expectFinite(s, "first-order state", {9, 12});
        }

    // The seeds include 0 and the largest 32-bit signed integer, and an amplitude of 0 checks that
    // the generator stays finite even when its output is scaled away.
    for (double fs : kRates)
        for (double amp : {0.0, 1.0}) for (double f : {1.0, 1000.0, 21000.0}) for (int32_t seed : {0, 1, 31328, 2147483647}) {
            SCOPED_TRACE(rateName(fs) + " noise amplitude " + std::to_string(amp) + " cut-off " + std::to_string(f) +
                         " seed " + std::to_string(seed));
            std::vector<double> s(kQWELTNoiseStateElements, 0.0);
            setHalves(s[0], seed, 0);
            s[1] = amp; s[2] = f;
            callKernel(kQWELT_fltnoisei, 0, fs, {s.data()});
            std::vector<double> out(kFrames);
            // This kernel takes no input signal, only an output and its state, so the block loop
            // is written here instead of going through runBlocks.
            for (int32_t at = 0; at < kFrames; at += kBlock)
                callKernel(kQWELT_fltnoise, std::min(kBlock, kFrames - at), 0.0, {out.data() + at, s.data()});
            expectFinite(out, "noise output");
            expectFinite(s, "noise state", {0, 103});
        }
}

// Faults the sweep found, each kept as its smallest reproduction.

TEST(QWELTKernelsFinite, ReversedFollowersInFeedbackMode)
{
    std::vector<double> s(kQWELTAlphaEnvStateElements, 0.0);
    s[0] = 0.0005; s[1] = 0.25;
    setHalves(s[2], 2, 2);
    std::memset(&s[3], 1, 1);
    std::memset(&s[6], 1, 1);
    s[4] = 0.2; s[5] = 1.0;
    callKernel(kQWELT_alphaenvi, 0, 48000.0, {s.data()});
    std::vector<double> level = magnitude(inputs()[0].x), out(level.size());
    // Runs the whole length in one call on the impulse levels, with inverse and feedback both on
    // and both modes at 2.
    callKernel(kQWELT_alphaenvinv, kFrames, 0.0, {out.data(), s.data(), level.data()});
    expectFinite(out, "envelope output");
    expectFinite(s, "envelope state", {2, 3, 6});
}

TEST(QWELTKernelsFinite, ReciprocalExpanderAtSilence)
{
    std::vector<double> k(kQWELTAlphaCompElements, 0.0);
    // A slope of 0.05 is the steepest ratio in the sweep above, 20:1, with the threshold at -12 dB
    // and a knee of 6 dB.
    k[0] = -12.0; k[1] = 0.05; k[2] = 6.0;
    callKernel(kQWELT_alphacompi, 0, 0.0, {k.data()});
    double level = 0.0, g = 0.0;
    // A single frame at level 0. In decibels silence is minus infinity, and the reciprocal of a
    // gain that had fallen to 0 would be infinite, so the kernel has to bound its result.
    callKernel(kQWELT_alphacompde, 1, 0.0, {&g, k.data(), &level});
    EXPECT_TRUE(std::isfinite(g)) << g;
}

TEST(QWELTKernelsFinite, DamperAboveUnitGain)
{
    std::vector<double> s(kQWELTDamperStateElements, 0.0);
    s[0] = 0.0001; s[1] = 0.05;
    callKernel(kQWELT_alphatrdamperi, 0, 44100.0, {s.data()});
    double x = 4.0, e = 0.0;   // +12 dB, within the reciprocal curves' reach
    callKernel(kQWELT_alphatrdamper, 1, 0.0, {&e, s.data(), &x});
    EXPECT_TRUE(std::isfinite(e)) << e;
    // The state is checked as well as the output, because a bad value left here would carry over
    // into the frames that follow.
    EXPECT_TRUE(std::isfinite(s[2])) << s[2];
}

TEST(QWELTKernelsFinite, ShortMinimumAndDifferenceMeters)
{
    for (const QWELTKernelDesc* d : {&kQWELT_metersubc, &kQWELT_metersubd})
        for (bool ratio : {false, true}) {
            SCOPED_TRACE(std::string(d->name) + (ratio ? " ratio" : ""));
            std::vector<double> state(kQWELTMeterStateElements, 0.0), history(1, 0.0);
            // A window of one with a history of one element, at the lowest rate in the file, where
            // a time of 0.001 s spans only 8 frames.
            setHalves(state[1], 1, 1);
            state[2] = 0.001; state[3] = 0.0; state[4] = 0.001;
            if (ratio) { unsigned char one = 1; std::memcpy(&state[5], &one, 1); }
            callKernel(kQWELT_meteri, 0, 8000.0, {history.data(), state.data()});
            // Impulses, and beside them a falling level: the smoothed powers decay into the
            // subnormals between the hits.
            std::vector<double> a = inputs()[d == &kQWELT_metersubc ? 0 : 3].x, b = magnitude(inputs()[0].x);
            double readings[2] = {0, 0};
            bool finite = true;
            for (int32_t at = 0; at < kFrames; at += kBlock) {
                callKernel(*d, std::min(kBlock, kFrames - at), 1.0, {history.data(), state.data(), readings, a.data() + at, b.data() + at});
                // Folds the readings of all blocks into one flag, so a bad reading in an early
                // block still counts when later ones are finite, and each kernel reports at most
                // one failure per ratio setting.
                finite = finite && std::isfinite(readings[0]) && std::isfinite(readings[1]);
            }
            EXPECT_TRUE(finite);
        }
}
