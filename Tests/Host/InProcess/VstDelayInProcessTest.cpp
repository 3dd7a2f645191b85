// The delay a host reads of an instance against the lag of what the instance puts out, at each
// moment a host reads it: right after the resume (a host restoring a session, with the setting
// given before the resume or through the chunk), and whenever the instance calls ioChanged (a
// setting changed while running). Every oversampling setting, linear-phase oversampling off and
// on (a setting of the user's, stored, which a host cannot reach), the rates a session runs at
// and short, middle and long host blocks. The library's code is linked in, so that the test
// can store the user's setting before an instance reads it.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "Core/App/CLocalData.h"
#include "InProcessLibrary.h"
#include "Product/PluginInstance.h"
#include "VstHost.h"
#include "VstProcessing.h"
#include "VstSignals.h"

using namespace pwtest;

namespace {

constexpr double kRates[] = {44100.0, 48000.0, 96000.0, 192000.0};
constexpr int32_t kBlocks[] = {64, 512, 4096};
const char* const kSettingNames[] = {"Auto", "1x", "2x", "4x", "8x"};

// Longer than any delay the instance can have (the linear-phase path is padded to 502 frames),
// and than any it could wrongly report, so that the search sees where the output really is.
constexpr int32_t kLongestLag = 2560;
// The stretch of output over which a lag is measured: noise correlates with itself at its lag
// alone, so a few thousand frames single it out.
constexpr int32_t kMeasured = 4096;

class VstDelayInProcess : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(InProcessLibrary::attach()) << "start-up failed";
        currentHost() = &fakeHost;
        ASSERT_TRUE(storeTextSetting(brv::CLocalData::instance(), "lp-oversampling-enable", "0"));
    }
    void TearDown() override
    {
        (void)storeTextSetting(brv::CLocalData::instance(), "lp-oversampling-enable", "0");
        currentHost() = nullptr;
    }

    /// The oversampling parameter's values: Auto, 1x, 2x, 4x, 8x.
    std::vector<float> oversamplingSettings()
    {
        Instance probe(library);
        return probe.effect != nullptr ? settingsOf(probe, kOversamplingIndex) : std::vector<float>{};
    }

    FakeHostState fakeHost;
    PluginLibrary library{&punchwright::createPluginInstance};
};

/// The lag, 0 to kLongestLag frames, at which output[from..from + kMeasured) agrees best with
/// the input, or -1 when nothing of the input is there.
int32_t lagFrom(const std::vector<double>& input, const std::vector<double>& output, size_t from)
{
    int32_t lag = -1;
    double best = 0.0;
    for (int32_t k = 0; k <= kLongestLag; ++k) {
        double sum = 0.0;
        for (size_t i = from; i < from + kMeasured && i < output.size(); ++i)
            if (i >= static_cast<size_t>(k))
                sum += output[i] * input[i - static_cast<size_t>(k)];
        if (sum > best) {
            best = sum;
            lag = k;
        }
    }
    return lag;
}

Channels noise(int32_t channels, int32_t frames)
{
    Channels input;
    for (int32_t c = 0; c < channels; ++c)
        input.push_back(makeSignal(Signal::Noise, 48000.0, frames, c));
    return input;
}

/// Precise at 0 dB transient gain gives its input back: a lag is the path's alone.
void preparePrecise(Instance& instance, float oversampling)
{
    instance.setParameter(kAlgorithmIndex, 1.0f);
    instance.setParameter(kOversamplingIndex, oversampling);
}

/// Resumes instance (its rate and block size set) and checks what a host restoring a session
/// relies on: the delay read right after the resume is the lag of the output, fed noise in
/// host blocks of block frames, from its first block and further on, and nothing is told
/// after. Returns the delay read.
int32_t resumeAndExpectTheDelayReadIsTheLag(Instance& instance, FakeHostState& host, int32_t block)
{
    instance.dispatch(brv::vst::effMainsChanged, 0, 1);
    const int32_t reported = instance.effect->initialDelay;
    (void)host.takeIoChangedDelays();
    const Channels input = noise(instance.effect->numOutputs, kLongestLag + 3 * kMeasured);
    const Channels output = runBlocks(instance, false, input, {block});
    const int32_t first = lagFrom(input[0], output[0], 0);
    const int32_t later = lagFrom(input[0], output[0], 2 * kMeasured);
    EXPECT_NEAR(first, reported, 1) << "reported " << reported << ", output " << first
                                    << " frames late from its first block";
    EXPECT_NEAR(later, reported, 1) << "reported " << reported << ", output " << later << " frames late further on";
    const std::vector<int32_t> told = host.takeIoChangedDelays();
    EXPECT_TRUE(told.empty()) << "nothing changed after the resume, yet the host was told " << told.size()
                              << " times, first of " << (told.empty() ? 0 : told[0]);
    return reported;
}

} // namespace

// A host restoring a session gives the instance its setting before the resume, or a chunk that
// holds it, and lines the track up by the delay it reads right after: the output must be that
// late from its first block on, and nothing changes after (no ioChanged).
TEST_F(VstDelayInProcess, TheDelayReadAtResumeIsTheLagOfTheOutputFromItsFirstBlock)
{
    Watchdog watchdog(900, "delays read at resume");
    const std::vector<float> oversampling = oversamplingSettings();
    ASSERT_EQ(oversampling.size(), 5u) << "Auto, 1x, 2x, 4x, 8x";
    int runs = 0;
    for (const bool linearPhase : {false, true}) {
        ASSERT_TRUE(storeTextSetting(brv::CLocalData::instance(), "lp-oversampling-enable", linearPhase ? "1" : "0"));
        for (size_t s = 0; s < oversampling.size(); ++s)
            for (const bool throughChunk : {false, true})
                for (double rate : kRates)
                    for (int32_t block : kBlocks) {
                        SCOPED_TRACE(std::string(kSettingNames[s]) + (linearPhase ? ", Lin-Phase" : ", Min-Phase") +
                                     (throughChunk ? ", through the chunk" : ", set before the resume") + ", " +
                                     std::to_string(static_cast<int>(rate)) + " Hz, blocks of " +
                                     std::to_string(block));
                        std::vector<uint8_t> chunk;
                        if (throughChunk) {
                            Instance source(library);
                            ASSERT_NE(source.effect, nullptr);
                            preparePrecise(source, oversampling[s]);
                            chunk = chunkOf(source, true);
                            ASSERT_GT(chunk.size(), 16u);
                        }
                        Instance instance(library);
                        ASSERT_NE(instance.effect, nullptr);
                        instance.dispatch(brv::vst::effSetSampleRate, 0, 0, nullptr, static_cast<float>(rate));
                        instance.dispatch(brv::vst::effSetBlockSize, 0, block);
                        if (throughChunk)
                            ASSERT_EQ(instance.dispatch(brv::vst::effSetChunk, 1, static_cast<intptr_t>(chunk.size()),
                                                        chunk.data()),
                                      1);
                        else
                            preparePrecise(instance, oversampling[s]);
                        resumeAndExpectTheDelayReadIsTheLag(instance, fakeHost, block);
                        instance.stop();
                        ++runs;
                    }
    }
    EXPECT_EQ(runs, 2 * 5 * 2 * 4 * 3);
}

// A setting changed while the host runs (the oversampling factor, or the user's Lin-Phase
// choice, which every instance of the process takes at once): the host is told once, and what
// it reads then is the lag the output settles at; a change that keeps the lag tells nothing.
TEST_F(VstDelayInProcess, AChangeWhileRunningTellsTheHostOnceWithTheSettledDelay)
{
    Watchdog watchdog(900, "delays told while running");
    const std::vector<float> oversampling = oversamplingSettings();
    ASSERT_EQ(oversampling.size(), 5u) << "Auto, 1x, 2x, 4x, 8x";
    int runs = 0;
    int changed = 0;
    for (const bool changeLinearPhase : {false, true})
        for (const bool linearPhase : {false, true})
            for (size_t s = 0; s < oversampling.size(); ++s)
                for (double rate : kRates)
                    for (int32_t block : kBlocks) {
                        const std::string from = std::string(changeLinearPhase ? kSettingNames[s] : "1x") +
                                                 (linearPhase ? ", Lin-Phase" : ", Min-Phase");
                        const std::string to = changeLinearPhase ? (linearPhase ? "Min-Phase" : "Lin-Phase")
                                                                 : kSettingNames[s];
                        SCOPED_TRACE(from + " to " + to + ", " + std::to_string(static_cast<int>(rate)) +
                                     " Hz, blocks of " + std::to_string(block));
                        ASSERT_TRUE(storeTextSetting(brv::CLocalData::instance(), "lp-oversampling-enable",
                                                     linearPhase ? "1" : "0"));
                        Instance instance(library);
                        ASSERT_NE(instance.effect, nullptr);
                        preparePrecise(instance, oversampling[changeLinearPhase ? s : 1]);
                        instance.start(static_cast<float>(rate), block);
                        const int32_t before = instance.effect->initialDelay;
                        const int32_t channels = instance.effect->numOutputs;
                        (void)runBlocks(instance, false, noise(channels, 4096), {block});
                        (void)fakeHost.takeIoChangedDelays();

                        if (changeLinearPhase)
                            ASSERT_TRUE(storeTextSetting(brv::CLocalData::instance(), "lp-oversampling-enable",
                                                         linearPhase ? "0" : "1"));
                        else
                            instance.setParameter(kOversamplingIndex, oversampling[s]);
                        const Channels input = noise(channels, kLongestLag + 4 * kMeasured);
                        const Channels output = runBlocks(instance, false, input, {block});
                        // Past the change's crossfade: the lag the output settles at.
                        const int32_t lag = lagFrom(input[0], output[0], 2 * kMeasured);
                        const std::vector<int32_t> told = fakeHost.takeIoChangedDelays();
                        if (std::abs(lag - before) <= 1) {
                            EXPECT_TRUE(told.empty()) << "the lag stayed " << lag << ", yet the host was told "
                                                      << told.size() << " times, first of "
                                                      << (told.empty() ? -1 : told[0]);
                        } else {
                            ++changed;
                            ASSERT_EQ(told.size(), 1u) << "the lag went from " << before << " to " << lag
                                                       << "; told " << told.size() << " times, first of "
                                                       << (told.empty() ? -1 : told[0]);
                            EXPECT_NEAR(told[0], lag, 1) << "told " << told[0] << ", output " << lag
                                                         << " frames late";
                            EXPECT_EQ(instance.effect->initialDelay, told[0])
                                << "the delay moved after the host was told";
                        }
                        instance.stop();
                        ++runs;
                    }
    EXPECT_EQ(runs, 2 * 2 * 5 * 4 * 3);
    // Min-Phase from 1x to 2x, 4x and 8x, and every Lin-Phase choice (502 frames either way)
    // at every factor, each at every rate and block.
    EXPECT_GE(changed, (3 + 2 * 5) * 4 * 3) << "too few changes move the delay for the test to see anything";
}

// A change made while the host holds the instance suspended (a user's edit between two plays,
// or a session's settings given to a suspended instance) is under way through the graph when
// the host resumes: the delay read right after the resume is still the lag of the output from
// its first block, and nothing is told after.
TEST_F(VstDelayInProcess, AChangeWhileSuspendedIsTheDelayReadAtTheResume)
{
    Watchdog watchdog(600, "delays read after a change while suspended");
    const std::vector<float> oversampling = oversamplingSettings();
    ASSERT_EQ(oversampling.size(), 5u) << "Auto, 1x, 2x, 4x, 8x";
    int runs = 0;
    int moved = 0;
    for (size_t s = 0; s < oversampling.size(); ++s)
        for (const bool linearPhase : {false, true})
            for (double rate : {48000.0, 192000.0})
                for (int32_t block : {64, 4096}) {
                    SCOPED_TRACE(std::string("1x, Min-Phase to ") + kSettingNames[s] +
                                 (linearPhase ? ", Lin-Phase" : ", Min-Phase") + ", " +
                                 std::to_string(static_cast<int>(rate)) + " Hz, blocks of " + std::to_string(block));
                    ASSERT_TRUE(storeTextSetting(brv::CLocalData::instance(), "lp-oversampling-enable", "0"));
                    Instance instance(library);
                    ASSERT_NE(instance.effect, nullptr);
                    preparePrecise(instance, oversampling[1]);
                    instance.start(static_cast<float>(rate), block);
                    const int32_t before = instance.effect->initialDelay;
                    const int32_t channels = instance.effect->numOutputs;
                    (void)runBlocks(instance, false, noise(channels, 4096), {block});
                    instance.stop();

                    instance.setParameter(kOversamplingIndex, oversampling[s]);
                    if (linearPhase)
                        ASSERT_TRUE(storeTextSetting(brv::CLocalData::instance(), "lp-oversampling-enable", "1"));
                    const int32_t reported = resumeAndExpectTheDelayReadIsTheLag(instance, fakeHost, block);
                    moved += std::abs(reported - before) > 1 ? 1 : 0;
                    instance.stop();
                    ++runs;
                }
    (void)storeTextSetting(brv::CLocalData::instance(), "lp-oversampling-enable", "0");
    EXPECT_EQ(runs, 5 * 2 * 2 * 2);
    // Every Lin-Phase choice (502 frames at any factor) and Min-Phase at 2x, 4x and 8x, each at
    // both rates and blocks.
    EXPECT_GE(moved, (5 + 3) * 2 * 2) << "too few changes move the delay for the test to see anything";
}
