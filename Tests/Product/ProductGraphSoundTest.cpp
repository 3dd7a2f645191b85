// What the product's graph does to sound at its neutral and its characteristic settings: both
// algorithms leave a sweep and a drum loop as they are at 0 dB transient and 0 dB sustain
// gain (Legacy up to its band split, which sums flat), and the gains move the attacks and
// the tails the way their names say.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <string>
#include <vector>

#include "ProductGraphRig.h"
#include "Tools/pwhost/DrumLoop.h"

using productgraph::Graph;

namespace {

constexpr double kRate = 48000.0;
constexpr double kLegacy = 0.0;
constexpr double kPrecise = 1.0;

double fromDb(double db)
{
    return std::pow(10.0, db / 20.0);
}

/// One second-order section of the cookbook's low-pass or high-pass at f Hz and quality q,
/// the high-pass with its numerator negated, as the Legacy split's "-12" crossover runs them.
struct Section
{
    double b0, b1, b2, a1, a2;
    double s1 = 0.0, s2 = 0.0;

    static Section of(bool highPass, double f, double q)
    {
        const double w = 2.0 * M_PI * f / kRate;
        const double c = std::cos(w);
        const double alpha = std::sin(w) / (2.0 * q);
        const double a0 = 1.0 + alpha;
        Section s{};
        if (highPass) {
            s.b0 = -(1.0 + c) * 0.5 / a0;
            s.b1 = (1.0 + c) / a0;
        } else {
            s.b0 = (1.0 - c) * 0.5 / a0;
            s.b1 = (1.0 - c) / a0;
        }
        s.b2 = s.b0;
        s.a1 = -2.0 * c / a0;
        s.a2 = (1.0 - alpha) / a0;
        return s;
    }
    double run(double x)
    {
        const double y = b0 * x + s1;
        s1 = b1 * x - a1 * y + s2;
        s2 = b2 * x - a2 * y;
        return y;
    }
    std::complex<double> response(double f) const
    {
        const std::complex<double> z1 = std::polar(1.0, -2.0 * M_PI * f / kRate);
        return (b0 + b1 * z1 + b2 * z1 * z1) / (1.0 + a1 * z1 + a2 * z1 * z1);
    }
};

/// The factory state's band split: three bands at 400 and 4000 Hz, the "-12" crossover (a
/// Linkwitz-Riley pair of quality 0.5), cascaded: band 0 is the low-pass at 400 Hz, band 1 the
/// low-pass at 4000 Hz of the high-pass at 400 Hz, band 2 the high-pass at 4000 Hz of it.
class Split
{
public:
    double run(double x)
    {
        const double low = lp0.run(x);
        const double rest = hp0.run(x);
        return low + lp1.run(rest) + hp1.run(rest);
    }
    double gainDb(double f) const
    {
        return 20.0 * std::log10(std::abs(lp0.response(f) + hp0.response(f) * (lp1.response(f) + hp1.response(f))));
    }

private:
    static constexpr double kQ = 0.5;
    Section lp0 = Section::of(false, 400.0, kQ);
    Section hp0 = Section::of(true, 400.0, kQ);
    Section lp1 = Section::of(false, 4000.0, kQ);
    Section hp1 = Section::of(true, 4000.0, kQ);
};

/// A logarithmic sine sweep from 20 Hz to 20 kHz over frames, at half scale.
std::vector<double> sweep(int frames)
{
    std::vector<double> out(static_cast<size_t>(frames));
    const double k = std::log(20000.0 / 20.0);
    const double seconds = frames / kRate;
    for (int i = 0; i < frames; ++i) {
        const double t = i / kRate;
        out[static_cast<size_t>(i)] = 0.5 * std::sin(2.0 * M_PI * 20.0 * seconds / k * (std::exp(t / seconds * k) - 1.0));
    }
    return out;
}

/// Runs one signal (the same in both channels but for the loop's own channel noise) through
/// a fresh stereo graph at the given algorithm and gains; returns channel 0.
std::vector<double> render(double algorithm, double transDb, double susDb, const std::vector<double>& left,
                           const std::vector<double>& right)
{
    const int frames = static_cast<int>(left.size());
    Graph graph(kRate, 2, frames);
    EXPECT_TRUE(graph.error.empty()) << graph.error;
    graph.set("modPunchwright.mainalgo", 0, {algorithm});
    graph.set("modPunchwright.transgain", 0, {fromDb(transDb)});
    graph.set("modPunchwright.susgain", 0, {fromDb(susDb)});
    for (int at = 0; at < frames; at += 480)
        graph.block(std::min(480, frames - at),
                    [&](int c, int t) { return (c == 0 ? left : right)[static_cast<size_t>(t)]; });
    return graph.sink->frames[0];
}

std::vector<double> drumLoop(int frames, int channel)
{
    return pwdemo::drumLoop(kRate, frames, channel);
}

double rmsOf(const std::vector<double>& x, int from, int to)
{
    double sum = 0.0;
    for (int i = from; i < to; ++i)
        sum += x[static_cast<size_t>(i)] * x[static_cast<size_t>(i)];
    return std::sqrt(sum / (to - from));
}

double ratioDb(const std::vector<double>& a, const std::vector<double>& b, int from, int to)
{
    return 20.0 * std::log10(rmsOf(a, from, to) / rmsOf(b, from, to));
}

} // namespace

// At 0 dB transient and 0 dB sustain gain every mixer of either algorithm blends a signal
// with itself. Precise gives its input back; Legacy gives the sum of its bands, which is the
// crossover alone: within a thousandth of a dB of a plain run of its filters, whose sum is
// flat to 0.13 dB (an all-pass but for the cascade's second split).
TEST(ProductGraphSound, BothAlgorithmsAreNeutralAtZeroDecibels)
{
    Split reference;
    double deepest = 0.0;
    for (double f = 20.0; f < 20000.0; f *= 1.05)
        deepest = std::max(deepest, std::fabs(reference.gainDb(f)));
    EXPECT_LT(deepest, 0.13) << "the split's filters sum flat";

    constexpr int kFrames = 96000;
    const std::vector<double> sweepSignal = sweep(kFrames);
    const std::vector<double> loopLeft = drumLoop(kFrames, 0);
    const std::vector<double> loopRight = drumLoop(kFrames, 1);
    struct Case
    {
        const char* name;
        const std::vector<double>& left;
        const std::vector<double>& right;
    };
    const Case signals[] = {{"sweep", sweepSignal, sweepSignal}, {"drum loop", loopLeft, loopRight}};
    // The denormal guard's ±1e-11 noise, through the split.
    constexpr double kGuardNoise = 1e-9;
    for (const Case& s : signals)
        for (double algorithm : {kLegacy, kPrecise}) {
            SCOPED_TRACE(std::string(s.name) + (algorithm == kLegacy ? " through Legacy" : " through Precise"));
            const std::vector<double> out = render(algorithm, 0.0, 0.0, s.left, s.right);
            ASSERT_EQ(out.size(), s.left.size());
            Split split;
            double worst = 0.0;
            for (size_t i = 0; i < out.size(); ++i) {
                const double expected = algorithm == kLegacy ? split.run(s.left[i]) : s.left[i];
                worst = std::max(worst, std::fabs(out[i] - expected));
            }
            EXPECT_LT(worst, kGuardNoise);
        }
}

// "Transient gain" raises what follows each onset and "Sustain gain" lowers what stays after
// it. The drum loop's kicks and snares (every half second), against the same algorithm at
// 0/0 dB: the first 20 ms of each onset, and its tail from 60 to 200 ms.
TEST(ProductGraphSound, TheGainsMoveTheAttacksAndTheTailsTheirWay)
{
    constexpr int kFrames = 96000 * 2;
    const std::vector<double> left = drumLoop(kFrames, 0);
    const std::vector<double> right = drumLoop(kFrames, 1);
    constexpr int kMs = 48;
    for (double algorithm : {kLegacy, kPrecise}) {
        SCOPED_TRACE(algorithm == kLegacy ? "Legacy" : "Precise");
        const std::vector<double> neutral = render(algorithm, 0.0, 0.0, left, right);
        const std::vector<double> louder = render(algorithm, 6.0, 0.0, left, right);
        const std::vector<double> shorter = render(algorithm, 0.0, -6.0, left, right);
        // Onsets after the first beat, which the envelopes meet from silence.
        for (int onset = 24000; onset < kFrames; onset += 24000) {
            SCOPED_TRACE(onset % 48000 == 0 ? "kick at " + std::to_string(onset) : "snare at " + std::to_string(onset));
            const double attack = ratioDb(louder, neutral, onset, onset + 20 * kMs);
            const double tail = ratioDb(louder, neutral, onset + 60 * kMs, onset + 200 * kMs);
            EXPECT_GT(attack, 1.5) << "+6 dB transient gain raises the attack";
            EXPECT_GT(attack, tail + 1.0) << "and raises it more than the tail";
            const double sustainTail = ratioDb(shorter, neutral, onset + 60 * kMs, onset + 200 * kMs);
            if (algorithm == kLegacy)
                EXPECT_LT(sustainTail, -0.5) << "-6 dB sustain gain lowers the tail";
            else
                EXPECT_EQ(sustainTail, 0.0) << "Precise has no sustain path";
        }
    }
}

// A processing mode comes from the user's application-data folder, and its four mixer factors
// may hold anything from -3 to 3. At the ends of that range and of both gains, a 0.5-peak drum
// loop may come out no louder than with each mixer at the top of its bound (+18 dB: factors 1
// and 0 at +18 dB, -1 and 0 at -18 dB), which the output follows in proportion: the envelopes
// do not hear the mixers. So no stored mode takes the chain beyond both gains and both mixers
// at +18 dB, 72 dB over the input, where a crafted mode made 229 dB before.
TEST(ProductGraphSound, CraftedProcessingModesStayWithinTheMixersBound)
{
    constexpr int kFrames = 24000;
    std::vector<double> in[2] = {drumLoop(kFrames, 0), drumLoop(kFrames, 1)};
    double peak = 0.0;
    for (const std::vector<double>& channel : in)
        for (double x : channel)
            peak = std::max(peak, std::fabs(x));
    for (std::vector<double>& channel : in)
        for (double& x : channel)
            x *= 0.5 / peak;
    const char* const factors[] = {"transdbmult", "transdbmult2", "susdbmult", "susdbmult2"};
    auto loudest = [&](double algorithm, double transDb, double susDb, const double (&values)[4]) {
        Graph graph(kRate, 2, kFrames);
        EXPECT_TRUE(graph.error.empty()) << graph.error;
        graph.set("modPunchwright.mainalgo", 0, {algorithm});
        graph.set("modPunchwright.transgain", 0, {fromDb(transDb)});
        graph.set("modPunchwright.susgain", 0, {fromDb(susDb)});
        for (int k = 0; k < 4; ++k)
            graph.set(std::string("modPunchwright.procmode-params.") + factors[k], 0, {values[k], values[k], values[k]});
        for (int at = 0; at < kFrames; at += 480)
            graph.block(480, [&](int c, int t) { return in[c][static_cast<size_t>(t)]; });
        EXPECT_EQ(graph.sink->nonFinite, 0);
        return graph.sink->peak;
    };
    for (double algorithm : {kLegacy, kPrecise})
        for (double transDb : {-18.0, 18.0})
            for (double susDb : {-18.0, 18.0}) {
                SCOPED_TRACE(std::string(algorithm == kLegacy ? "Legacy" : "Precise") + " at " +
                             std::to_string(transDb) + "/" + std::to_string(susDb) + " dB");
                const double top[4] = {transDb > 0 ? 1.0 : -1.0, 0.0, susDb > 0 ? 1.0 : -1.0, 0.0};
                const double limit = loudest(algorithm, transDb, susDb, top);
                EXPECT_LT(limit, 0.5 * fromDb(72.0));
                for (int combo = 0; combo < 16; ++combo) {
                    double values[4];
                    for (int k = 0; k < 4; ++k)
                        values[k] = (combo >> k & 1) != 0 ? 3.0 : -3.0;
                    EXPECT_LE(loudest(algorithm, transDb, susDb, values), limit * (1.0 + 1e-9)) << "factors " << combo;
                }
            }
}
