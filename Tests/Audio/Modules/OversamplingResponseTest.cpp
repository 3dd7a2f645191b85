// What the oversampling chain does to a signal, measured with coherent sines: each tone lies
// on a bin of the analysis window, so that once the filters have settled it, its images and
// its aliases each fall on a bin of their own and no leakage blurs them. Every rate and factor
// is a test case of its own.
//
// Through both resamplers a tone from 20 Hz to 0.45 fs keeps its level within 0.01 dB; the
// upsampler's images of such a tone, and the aliases that tones above fs / 2 fed to the
// downsampler at the raised rate leave below 0.45 fs, lie at least 100 dB down with the
// half-band filters (designed for 106 dB and more) and 140 dB down with the linear-phase ones.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "Audio/Modules/OversamplingTestSupport.h"

using oversamptest::Path;
using oversamptest::Rig;

namespace {

constexpr int kWindow = 8192;           // host frames analysed
constexpr int kSettle = 4096;           // host frames before them: the filters' start dies away
constexpr double kFlatDb = 0.01;        // the pass band's allowed deviation
constexpr double kBand = 0.45;          // top of the pass band, in host rates
constexpr double kLowest = 20.0;        // Hz
constexpr int kTonesPerSweep = 24;

struct Setting
{
    double rate;
    int doublings;
    oversamptest::FilterKind kind;
};

/// Images and aliases lie at least this far down.
double rejectionDb(oversamptest::FilterKind kind)
{
    return kind == oversamptest::FilterKind::HalfBand ? 100.0 : 140.0;
}

std::string settingName(const testing::TestParamInfo<Setting>& info)
{
    return std::to_string(static_cast<int>(info.param.rate)) + "Hz_" + std::to_string(1 << info.param.doublings) +
           "x";
}

std::vector<Setting> settings(oversamptest::FilterKind kind)
{
    std::vector<Setting> all;
    for (double rate : {44100.0, 48000.0, 96000.0})
        for (int doublings : {1, 2, 3})
            all.push_back({rate, doublings, kind});
    return all;
}

/// Amplitude of bin k of x[from, from + n).
double binAmplitude(const std::vector<double>& x, size_t from, int n, int k)
{
    double re = 0.0;
    double im = 0.0;
    for (int t = 0; t < n; ++t) {
        // The phase is reduced in integers, so that it stays exact over long windows.
        const double phase = 2.0 * M_PI * static_cast<double>((static_cast<long long>(k) * t) % n) / n;
        re += x[from + static_cast<size_t>(t)] * std::cos(phase);
        im -= x[from + static_cast<size_t>(t)] * std::sin(phase);
    }
    return 2.0 * std::hypot(re, im) / n;
}

/// Bins of a window of n frames from the one nearest lowest (at rate) up to fraction of n, spread
/// evenly on a log scale.
std::vector<int> sweepBins(double rate, int n, double lowestHz, double fraction)
{
    const int first = std::max(1, static_cast<int>(std::ceil(lowestHz * n / rate)));
    const int last = static_cast<int>(std::floor(fraction * n));
    std::vector<int> bins;
    for (int i = 0; i < kTonesPerSweep; ++i) {
        const double x = static_cast<double>(i) / (kTonesPerSweep - 1);
        const int k = static_cast<int>(std::lround(first * std::pow(static_cast<double>(last) / first, x)));
        if (bins.empty() || k != bins.back())
            bins.push_back(k);
    }
    return bins;
}

/// A unit sine on bin k of a window of n frames.
auto toneOn(int k, int n)
{
    return [k, n](int t) { return std::sin(2.0 * M_PI * static_cast<double>((static_cast<long long>(k) * t) % n) / n); };
}

/// Runs the rig over kSettle + kWindow host frames (times factor for the raised rate), channel 0
/// carrying tone k0 and channel 1 tone k1 of a window of n input frames.
void runTones(Rig& rig, int frames, int k0, int k1, int n)
{
    const auto tone0 = toneOn(k0, n);
    const auto tone1 = toneOn(k1, n);
    for (int done = 0; done < frames; done += 512)
        rig.feed(std::min(512, frames - done), [&](int c, int t) { return c == 0 ? tone0(t) : tone1(t); });
}

double dB(double amplitude)
{
    return 20.0 * std::log10(amplitude);
}

class Oversampling : public testing::TestWithParam<Setting>
{
};

} // namespace

TEST_P(Oversampling, PassBandIsFlatThroughBothResamplers)
{
    const Setting s = GetParam();
    const std::vector<int> bins = sweepBins(s.rate, kWindow, kLowest, kBand);
    for (size_t i = 0; i < bins.size(); i += 2) {
        const int k0 = bins[i];
        const int k1 = bins[std::min(i + 1, bins.size() - 1)];
        Rig rig(Path::UpAndDown, s.rate, s.doublings, 2, s.kind);
        runTones(rig, kSettle + kWindow, k0, k1, kWindow);
        ASSERT_EQ(rig.out(0).size(), static_cast<size_t>(kSettle + kWindow));
        for (int c = 0; c < 2; ++c) {
            const int k = c == 0 ? k0 : k1;
            SCOPED_TRACE(std::to_string(k * s.rate / kWindow) + " Hz");
            EXPECT_NEAR(dB(binAmplitude(rig.out(c), kSettle, kWindow, k)), 0.0, kFlatDb);
        }
    }
}

TEST_P(Oversampling, UpsamplerImagesLieFarDown)
{
    const Setting s = GetParam();
    const int factor = 1 << s.doublings;
    const int raised = kWindow * factor;
    const std::vector<int> bins = sweepBins(s.rate, kWindow, kLowest, kBand);
    for (size_t i = 0; i < bins.size(); i += 2) {
        const int k0 = bins[i];
        const int k1 = bins[std::min(i + 1, bins.size() - 1)];
        Rig rig(Path::UpOnly, s.rate, s.doublings, 2, s.kind);
        runTones(rig, kSettle + kWindow, k0, k1, kWindow);
        ASSERT_EQ(rig.out(0).size(), static_cast<size_t>((kSettle + kWindow) * factor));
        for (int c = 0; c < 2; ++c) {
            const int k = c == 0 ? k0 : k1;
            SCOPED_TRACE(std::to_string(k * s.rate / kWindow) + " Hz");
            const size_t from = static_cast<size_t>(kSettle) * factor;
            // The tone itself comes through at its level: the images are measured against it.
            EXPECT_NEAR(dB(binAmplitude(rig.out(c), from, raised, k)), 0.0, kFlatDb);
            double worst = 0.0;
            for (int m = 1; m < factor; ++m)
                for (int image : {m * kWindow - k, m * kWindow + k})
                    if (image <= raised / 2)
                        worst = std::max(worst, binAmplitude(rig.out(c), from, raised, image));
            EXPECT_LE(dB(worst), -rejectionDb(s.kind));
        }
    }
}

TEST_P(Oversampling, DownsamplerAliasesLieFarDown)
{
    const Setting s = GetParam();
    const int factor = 1 << s.doublings;
    const int raised = kWindow * factor;
    // Tones between 0.55 fs and the raised Nyquist frequency whose alias lands below 0.45 fs.
    std::vector<int> tones;
    for (int k : sweepBins(s.rate * factor, raised, 0.55 * s.rate, 0.5)) {
        const int folded = k % kWindow;
        const int alias = std::min(folded, kWindow - folded);
        if (k > kWindow / 2 && alias < kBand * kWindow && alias > 0)
            tones.push_back(k);
    }
    ASSERT_FALSE(tones.empty());
    // Channel 1 carries a tone of the pass band, which must come through: silence would pass the
    // alias test too.
    const int passing = static_cast<int>(0.3 * raised / factor);
    for (int k : tones) {
        const int folded = k % kWindow;
        const int alias = std::min(folded, kWindow - folded);
        SCOPED_TRACE(std::to_string(k * s.rate / kWindow) + " Hz aliasing to " + std::to_string(alias * s.rate / kWindow));
        Rig rig(Path::DownOnly, s.rate, s.doublings, 2, s.kind);
        runTones(rig, (kSettle + kWindow) * factor, k, passing, raised);
        ASSERT_EQ(rig.out(0).size(), static_cast<size_t>(kSettle + kWindow));
        EXPECT_LE(dB(binAmplitude(rig.out(0), kSettle, kWindow, alias)), -rejectionDb(s.kind));
        EXPECT_NEAR(dB(binAmplitude(rig.out(1), kSettle, kWindow, passing)), 0.0, kFlatDb);
    }
}

INSTANTIATE_TEST_SUITE_P(HalfBand, Oversampling, testing::ValuesIn(settings(oversamptest::FilterKind::HalfBand)),
                         settingName);
INSTANTIATE_TEST_SUITE_P(LinearPhase, Oversampling,
                         testing::ValuesIn(settings(oversamptest::FilterKind::LinearPhase)), settingName);
