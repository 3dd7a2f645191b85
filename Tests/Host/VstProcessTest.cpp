// Audio through an instance as a host runs it: every sample rate a host may choose, both
// algorithms, every oversampling setting, 32-bit and 64-bit buffers, block lengths around
// the plug-in's internal slice of 512 frames; restarts across rate changes; and output that
// does not depend on how the host splits the signal into blocks.

#include <algorithm>
#include <cmath>
#include <cstdio>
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
    /// The oversampling parameter's values: Auto, 1x, 2x, 4x, 8x.
    std::vector<float> oversamplingSettings()
    {
        Instance probe(*library);
        return probe.effect != nullptr ? settingsOf(probe, kOversamplingIndex) : std::vector<float>{};
    }
    /// Starts instance at 48 kHz in blocks of 512 with the Precise algorithm, which at 0 dB
    /// transient gain gives its input back (a lag is then the path's alone), at oversampling.
    void startPrecise(Instance& instance, float oversampling)
    {
        instance.setParameter(kAlgorithmIndex, 1.0f);
        instance.setParameter(kOversamplingIndex, oversampling);
        instance.start(48000.0f, 512);
    }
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
                int32_t differsAt = -1;
                for (size_t i = 0; i < a[0].size() && differsAt < 0; ++i) {
                    const double x = a[static_cast<size_t>(c)][i];
                    const double y = b[static_cast<size_t>(c)][i];
                    if (std::memcmp(&x, &y, sizeof x) != 0)
                        differsAt = static_cast<int32_t>(i);
                }
                EXPECT_EQ(differsAt, -1);
            }
        }
    }
}

namespace {

/// A host block of one sample type with room behind every channel, filled with a pattern
/// the plug-in must leave alone.
template <typename Sample>
struct GuardedBlock
{
    static constexpr size_t kGuard = 1024;
    GuardedBlock(const Channels& input, size_t offset, size_t frames) : frames(frames)
    {
        for (const std::vector<double>& channel : input) {
            in.emplace_back(frames + kGuard, Sample(0.25));
            out.emplace_back(frames + kGuard, Sample(0.25));
            for (size_t t = 0; t < frames; ++t)
                in.back()[t] = static_cast<Sample>(channel[offset + t]);
            out.back().resize(frames + kGuard);
        }
        for (size_t c = 0; c < in.size(); ++c) {
            inPtr.push_back(in[c].data());
            outPtr.push_back(out[c].data());
        }
    }
    /// Whether anything was written behind a channel's block.
    bool guardsIntact() const
    {
        for (const std::vector<Sample>& channel : out)
            for (size_t t = frames; t < channel.size(); ++t)
                if (channel[t] != Sample(0.25))
                    return false;
        return true;
    }
    size_t frames;
    std::vector<std::vector<Sample>> in, out;
    std::vector<Sample*> inPtr, outPtr;
};

/// One guarded block of input from offset through entry (a process call on the block's input
/// and output arrays), its output copied into output; whether the room behind it stayed.
template <typename Sample, typename Entry>
bool runGuardedBlock(const Channels& input, size_t offset, size_t frames, Channels& output, Entry&& entry)
{
    GuardedBlock<Sample> block(input, offset, frames);
    entry(block.inPtr.data(), block.outPtr.data());
    for (size_t c = 0; c < input.size(); ++c)
        for (size_t t = 0; t < frames; ++t)
            output[c][offset + t] = block.out[c][t];
    return block.guardsIntact();
}

/// input through instance in blocks of 512 frames by the given entry: what came out, and
/// whether every block left the room behind its channels alone.
Channels runEntry(Instance& instance, bool doubleEntry, const Channels& input, bool& guardsIntact)
{
    constexpr int32_t kBlock = 512;
    const size_t frames = input[0].size();
    Channels output(input.size(), std::vector<double>(frames, 0.0));
    AEffect* effect = instance.effect;
    guardsIntact = true;
    for (size_t offset = 0; offset + kBlock <= frames; offset += kBlock) {
        const bool intact =
            doubleEntry
                ? runGuardedBlock<double>(input, offset, kBlock, output, [&](double** in, double** out) {
                      effect->processDoubleReplacing(effect, in, out, kBlock);
                  })
                : runGuardedBlock<float>(input, offset, kBlock, output, [&](float** in, float** out) {
                      effect->processReplacing(effect, in, out, kBlock);
                  });
        guardsIntact = guardsIntact && intact;
    }
    return output;
}

} // namespace

// The entry, not the precision the host announced, says how wide the host's samples are:
// processReplacing always hands 32-bit buffers, processDoubleReplacing 64-bit ones. Each entry
// after each announcement writes exactly its block and sounds as it does after its own
// announcement.
TEST_F(VstProcess, EachEntryTakesItsOwnSampleWidthWhateverThePrecisionAnnounced)
{
    for (bool doubleEntry : {false, true}) {
        // The sound of the entry after its own announcement.
        Instance reference(*library);
        ASSERT_NE(reference.effect, nullptr);
        const int32_t channels = reference.effect->numOutputs;
        const Channels input = signalFor(Signal::Drums, 48000.0, channels, 48 * 512);
        reference.dispatch(effSetProcessPrecision, 0, doubleEntry ? kPrecision64 : kPrecision32);
        reference.setParameter(5, 0.8f); // a transient gain that changes the drums
        reference.start(48000.0f, 512);
        bool referenceIntact = false;
        const Channels expected = runEntry(reference, doubleEntry, input, referenceIntact);
        EXPECT_TRUE(referenceIntact);
        for (intptr_t precision : {kPrecision32, kPrecision64}) {
            SCOPED_TRACE(std::string(doubleEntry ? "processDoubleReplacing" : "processReplacing") + " after " +
                         (precision == kPrecision64 ? "64-bit" : "32-bit") + " precision");
            Instance instance(*library);
            ASSERT_NE(instance.effect, nullptr);
            instance.dispatch(effSetProcessPrecision, 0, precision);
            instance.setParameter(5, 0.8f);
            instance.start(48000.0f, 512);
            bool intact = false;
            const Channels output = runEntry(instance, doubleEntry, input, intact);
            EXPECT_TRUE(intact) << "written beyond the host's block";
            for (size_t c = 0; c < expected.size(); ++c) {
                SCOPED_TRACE(c);
                EXPECT_EQ(firstDifference(expected[c], output[c], !doubleEntry), -1);
            }
            // The other entry after the same announcement, on the same instance.
            bool otherIntact = false;
            (void)runEntry(instance, !doubleEntry, input, otherIntact);
            EXPECT_TRUE(otherIntact) << "written beyond the host's block by the other entry";
            instance.stop();
        }
    }
}

// Whatever rate a host reports, the graph runs at a rate it is built for: 8 kHz to 3.072 MHz
// (384 kHz times the largest oversampling factor, 8). From 1e-30 Hz to 1e20 Hz, at every
// oversampling setting and with both algorithms, the output is finite, and a rate outside the
// range sounds exactly as the nearest end of it does.
TEST_F(VstProcess, HostRatesFromTinyToHugeAreHeldToTheGraphsRange)
{
    struct Case { float rate; float heldTo; };
    const Case cases[] = {
        {1e-30f, 8000.0f}, {1e-10f, 8000.0f}, {1.0f, 8000.0f}, {4000.0f, 8000.0f}, {7999.0f, 8000.0f},
        {8000.0f, 0.0f}, {48000.0f, 0.0f}, {384000.0f, 0.0f}, {3072000.0f, 0.0f},
        {3.2e6f, 3072000.0f}, {4e9f, 3072000.0f}, {1e12f, 3072000.0f}, {1e20f, 3072000.0f},
    };
    Instance probe(*library);
    ASSERT_NE(probe.effect, nullptr);
    const std::vector<float> oversampling = settingsOf(probe, kOversamplingIndex);
    const int32_t channels = probe.effect->numOutputs;
    const Channels input = signalFor(Signal::Drums, 48000.0, channels, 4096);
    for (float algorithm : {0.0f, 1.0f}) {
        for (float setting : oversampling) {
            for (const Case& c : cases) {
                char what[96];
                std::snprintf(what, sizeof what, "%g Hz, %s, oversampling %g", static_cast<double>(c.rate),
                              algorithm > 0 ? "Precise" : "Legacy", static_cast<double>(setting));
                SCOPED_TRACE(what);
                auto render = [&](float rate) {
                    Instance instance(*library);
                    instance.setParameter(kAlgorithmIndex, algorithm);
                    instance.setParameter(kOversamplingIndex, setting);
                    instance.setParameter(5, 0.8f); // a transient gain that changes the drums
                    instance.start(rate, 1024);
                    Channels output = runBlocks(instance, true, input, {1024, 77});
                    instance.stop();
                    return output;
                };
                const Channels output = render(c.rate);
                int64_t nonFinite = 0;
                for (const std::vector<double>& channel : output)
                    for (double sample : channel)
                        nonFinite += std::isfinite(sample) ? 0 : 1;
                EXPECT_EQ(nonFinite, 0);
                if (c.heldTo > 0.0f) {
                    const Channels held = render(c.heldTo);
                    for (size_t ch = 0; ch < output.size(); ++ch)
                        EXPECT_EQ(firstDifference(held[ch], output[ch], false), -1)
                            << "channel " << ch << " sounds as at " << c.heldTo << " Hz";
                }
            }
        }
    }
}

/// The lag, 0 to 64 frames, at which output agrees best with input over the second half of
/// input (the first lets the path settle); -1 where no lag agrees at all.
static int32_t lagOfOutput(const std::vector<double>& input, const std::vector<double>& output)
{
    constexpr size_t kLongestLag = 64;
    int32_t lag = -1;
    double best = 0.0;
    for (size_t k = 0; k <= kLongestLag; ++k) {
        double sum = 0.0;
        for (size_t i = input.size() / 2; i + k < input.size() && i + k < output.size(); ++i)
            sum += input[i] * output[i + k];
        if (sum > best) {
            best = sum;
            lag = static_cast<int32_t>(k);
        }
    }
    return lag;
}

// A host lines a track up with its dry copy by the delay the plug-in reports. At every
// oversampling setting (the half-band filters; the linear-phase kind is a product setting the
// host does not reach) the lag at which input and output agree best must be the reported one,
// within a frame. The Precise algorithm at 0 dB transient gain gives its input back, so the
// lag is the path's alone. Like a host, the test restarts the instance when it hears that the
// latency changed, and reads the delay then.
TEST_F(VstProcess, TheReportedDelayIsTheLagOfTheOutput)
{
    const std::vector<float> oversampling = oversamplingSettings();
    ASSERT_EQ(oversampling.size(), 5u) << "Auto, 1x, 2x, 4x, 8x";
    constexpr double kRate = 48000.0;
    constexpr int32_t kFrames = 48000;
    for (size_t s = 0; s < oversampling.size(); ++s) {
        SCOPED_TRACE("oversampling setting " + std::to_string(s));
        Instance instance(*library);
        ASSERT_NE(instance.effect, nullptr);
        const int32_t channels = instance.effect->numOutputs;
        startPrecise(instance, oversampling[s]);
        const Channels input = signalFor(Signal::Noise, kRate, channels, kFrames);
        runBlocks(instance, false, signalFor(Signal::Silence, kRate, channels, 4096), {512});
        if (host.ioChangedCalls.load() > 0) {
            instance.stop();
            instance.start(static_cast<float>(kRate), 512);
        }
        const int32_t reported = instance.effect->initialDelay;
        const Channels output = runBlocks(instance, false, input, {512});
        const int32_t lag = lagOfOutput(input[0], output[0]);
        EXPECT_NEAR(lag, reported, 1) << "reported " << reported << ", output " << lag << " frames late";
        instance.stop();
    }
}

// Some hosts answer the plug-in's "I/O changed" with nothing and read the delay whenever they
// line tracks up, with no restart (Ardour 7 does). The delay such a host reads once it has been
// told of a change must be the lag the output has from then on.
TEST_F(VstProcess, TheDelayReadWhenTheHostIsToldOfAChangeIsTheLagOfTheOutputWithoutARestart)
{
    const std::vector<float> oversampling = oversamplingSettings();
    ASSERT_EQ(oversampling.size(), 5u) << "Auto, 1x, 2x, 4x, 8x";
    constexpr double kRate = 48000.0;
    constexpr int32_t kFrames = 48000;
    int changes = 0;
    for (size_t s = 2; s < oversampling.size(); ++s) {
        SCOPED_TRACE("from 1x to oversampling setting " + std::to_string(s));
        Instance instance(*library);
        ASSERT_NE(instance.effect, nullptr);
        const int32_t channels = instance.effect->numOutputs;
        startPrecise(instance, oversampling[1]);
        const Channels silence = signalFor(Signal::Silence, kRate, channels, 4096);
        runBlocks(instance, false, silence, {512});
        instance.stop();
        instance.start(static_cast<float>(kRate), 512);
        const int32_t settled = instance.effect->initialDelay;
        const int told = host.ioChangedCalls.load();

        instance.setParameter(kOversamplingIndex, oversampling[s]);
        // The host hears of the change once the output's delay stands, a few blocks on.
        runBlocks(instance, false, silence, {512});
        if (host.ioChangedCalls.load() == told)
            continue;   // this setting keeps the delay 1x has
        ++changes;
        const int32_t reported = instance.effect->initialDelay;
        const Channels input = signalFor(Signal::Noise, kRate, channels, kFrames);
        const Channels output = runBlocks(instance, false, input, {512});
        const int32_t lag = lagOfOutput(input[0], output[0]);
        EXPECT_NE(lag, settled) << "the output's lag did not change, yet the host was told it did";
        EXPECT_NEAR(lag, reported, 1) << "reported " << reported << " (" << settled << " before the change), output "
                                      << lag << " frames late";
        instance.stop();
    }
    EXPECT_GE(changes, 2) << "of 2x, 4x and 8x, too few change the delay for the test to see anything";
}
