// Audio through an instance as a host runs it: every sample rate a host may choose, both
// algorithms, every oversampling setting, 32-bit and 64-bit buffers, block lengths around
// the plug-in's internal slice of 512 frames; restarts across rate changes; and output that
// does not depend on how the host splits the signal into blocks.

#include <cmath>
#include <cstring>
#include <random>

#include "VstHost.h"
#include "VstProcessing.h"
#include "VstSignals.h"

using namespace brv::vst;
using namespace pwtest;

namespace {

class VstProcess : public HostFixture
{
protected:
    /// Every rate from 8 to 384 kHz that hosts offer, both algorithms' value given, every
    /// oversampling setting, the three signals in blocks of 1, 511, 513 and 8192 frames:
    /// nothing but finite samples comes out, and the drums come out audible.
    void expectFiniteEverywhere(bool doublePrecision, float algorithm);
};

constexpr double kRates[] = {8000,  11025, 16000,  22050,  32000,  44100, 48000,
                             64000, 88200, 96000, 176400, 192000, 352800, 384000};
const std::vector<int32_t> kBlocks = {1, 511, 513, 8192};
constexpr int32_t kBlockCycle = 1 + 511 + 513 + 8192;

Channels signalFor(Signal signal, double rate, int32_t channels, int32_t frames)
{
    Channels input;
    for (int32_t c = 0; c < channels; ++c)
        input.push_back(makeSignal(signal, rate, frames, c));
    return input;
}

void VstProcess::expectFiniteEverywhere(bool doublePrecision, float algorithm)
{
    Instance probe(*library);
    ASSERT_NE(probe.effect, nullptr);
    const std::vector<float> oversampling = settingsOf(probe, kOversamplingIndex);
    ASSERT_GE(oversampling.size(), 2u) << "oversampling has settings";
    for (float setting : oversampling) {
        Instance instance(*library);
        ASSERT_NE(instance.effect, nullptr);
        const int32_t channels = instance.effect->numOutputs;
        instance.dispatch(effSetProcessPrecision, 0, doublePrecision ? kPrecision64 : kPrecision32);
        instance.setParameter(kAlgorithmIndex, algorithm);
        instance.setParameter(kOversamplingIndex, setting);
        for (double rate : kRates) {
            instance.stop();
            instance.start(static_cast<float>(rate), 8192);
            for (Signal signal : {Signal::Drums, Signal::Silence, Signal::Noise}) {
                SCOPED_TRACE(std::string(signalName(signal)) + " at " + std::to_string(rate) + " Hz, oversampling " +
                             std::to_string(setting));
                // One cycle of every block length, or a tenth of a second when that is longer.
                const int32_t frames = std::max(kBlockCycle, static_cast<int32_t>(rate / 10));
                const Channels output =
                    runBlocks(instance, doublePrecision, signalFor(signal, rate, channels, frames), kBlocks);
                double energy = 0.0;
                int64_t nonFinite = 0;
                for (const std::vector<double>& channel : output)
                    for (double sample : channel) {
                        nonFinite += std::isfinite(sample) ? 0 : 1;
                        energy += std::isfinite(sample) ? sample * sample : 0.0;
                    }
                EXPECT_EQ(nonFinite, 0);
                if (signal == Signal::Drums) {
                    EXPECT_GT(energy, 0.0) << "the drums pass";
                }
            }
        }
        instance.stop();
    }
}

} // namespace

TEST_F(VstProcess, SingleReplacingStaysFiniteWithLegacy) { expectFiniteEverywhere(false, 0.0f); }
TEST_F(VstProcess, SingleReplacingStaysFiniteWithPrecise) { expectFiniteEverywhere(false, 1.0f); }
TEST_F(VstProcess, DoubleReplacingStaysFiniteWithLegacy) { expectFiniteEverywhere(true, 0.0f); }
TEST_F(VstProcess, DoubleReplacingStaysFiniteWithPrecise) { expectFiniteEverywhere(true, 1.0f); }

TEST_F(VstProcess, SuspendAndResumeRepeatAcrossRateChanges)
{
    Instance instance(*library);
    ASSERT_NE(instance.effect, nullptr);
    const int32_t channels = instance.effect->numOutputs;
    for (int round = 0; round < 3; ++round) {
        for (double rate : {44100.0, 96000.0, 48000.0}) {
            SCOPED_TRACE(std::to_string(round) + " at " + std::to_string(rate));
            instance.start(static_cast<float>(rate), 512);
            instance.start(static_cast<float>(rate), 512); // a second resume changes nothing
            const Channels output =
                runBlocks(instance, false, signalFor(Signal::Drums, rate, channels, 4096), {512});
            double energy = 0.0;
            for (const std::vector<double>& channel : output)
                for (double sample : channel) {
                    ASSERT_TRUE(std::isfinite(sample));
                    energy += sample * sample;
                }
            EXPECT_GT(energy, 0.0);
            instance.stop();
            instance.stop();
        }
    }
}

// The graph runs slices of at most 512 frames inside each host block. However the host cuts
// the signal, the same samples must come out: the same input through two instances, one in
// blocks of 512 and one in random blocks from 1 to 3000 frames, must agree sample for sample
// but for the denormal guards' noise, which each instance draws from a seed of its own.
TEST_F(VstProcess, OutputDoesNotDependOnTheHostsBlockSplit)
{
    for (bool doublePrecision : {false, true}) {
        for (float algorithm : {0.0f, 1.0f}) {
            SCOPED_TRACE(std::string(doublePrecision ? "64-bit" : "32-bit") + (algorithm > 0 ? " Precise" : " Legacy"));
            Instance even(*library);
            Instance random(*library);
            ASSERT_NE(even.effect, nullptr);
            ASSERT_NE(random.effect, nullptr);
            const int32_t channels = even.effect->numOutputs;
            for (Instance* instance : {&even, &random}) {
                instance->dispatch(effSetProcessPrecision, 0, doublePrecision ? kPrecision64 : kPrecision32);
                instance->setParameter(kAlgorithmIndex, algorithm);
                instance->start(48000.0f, 4096);
            }
            Channels input = signalFor(Signal::Drums, 48000.0, channels, 48000);
            const Channels noise = signalFor(Signal::Noise, 48000.0, channels, 48000);
            for (int32_t c = 0; c < channels; ++c)
                for (size_t i = 0; i < input[0].size(); ++i)
                    input[static_cast<size_t>(c)][i] += 0.1 * noise[static_cast<size_t>(c)][i];
            std::mt19937 generator(99u);
            std::uniform_int_distribution<int32_t> length(1, 3000);
            std::vector<int32_t> splits(200);
            for (int32_t& split : splits)
                split = length(generator);
            const Channels a = runBlocks(even, doublePrecision, input, {512});
            const Channels b = runBlocks(random, doublePrecision, input, splits);
            // Both instances draw their guards' noise from the same seeds: the same bits.
            for (int32_t c = 0; c < channels; ++c) {
                SCOPED_TRACE(c);
                int32_t firstDifference = -1;
                for (size_t i = 0; i < a[0].size() && firstDifference < 0; ++i) {
                    const double x = a[static_cast<size_t>(c)][i];
                    const double y = b[static_cast<size_t>(c)][i];
                    if (std::memcmp(&x, &y, sizeof x) != 0)
                        firstDifference = static_cast<int32_t>(i);
                }
                EXPECT_EQ(firstDifference, -1);
            }
        }
    }
}
