// The Legacy algorithm's first hit after a reset. A reset (a fresh instance, or the host's
// suspend and resume) starts the glide envelope's four level followers at a power of 0.01
// (-20 dBFS) and the bias of their ratio at 1.0, so that the two bands read as agreeing and the
// shaping begins where a steady signal leaves it. A second of silence lets the followers and
// the bias fall to nothing instead, and a hit after that meets them there: the first hit after
// a reset is shaped as the start state makes it, not as a hit after a pause. These tests hold
// that start: a reset gives back a fresh instance's render exactly, and the first hit of a
// render that starts on it (or 10 ms before it) comes out raised against the same hit after a
// second of silence, which is shaped like the hits that follow it.

#include <algorithm>
#include <cmath>
#include <string>

#include "VstHost.h"
#include "VstProcessing.h"
#include "VstSignals.h"

using namespace brv::vst;
using namespace pwtest;

namespace {

class VstFirstHit : public HostFixture
{
};

constexpr double kRate = 48000.0;
constexpr int32_t kLoopFrames = 96000;  // one bar at 120 BPM: kicks at 0 and 48000, snares at 24000 and 72000
constexpr int32_t kKick = 48000;        // the bar's second kick
constexpr int32_t kAttack = 480;        // a hit's first 10 ms

/// The loop in both channels, after lead frames of silence.
Channels loopAfter(int32_t lead, int32_t channels)
{
    Channels input(static_cast<size_t>(channels), std::vector<double>(static_cast<size_t>(lead + kLoopFrames), 0.0));
    for (int32_t c = 0; c < channels && c < 2; ++c) {
        const std::vector<double> loop = makeSignal(Signal::Drums, kRate, kLoopFrames, c);
        std::copy(loop.begin(), loop.end(), input[static_cast<size_t>(c)].begin() + lead);
    }
    return input;
}

/// The index of the program named name, or -1.
int32_t programNamed(Instance& instance, const std::string& name)
{
    const int32_t count = instance.effect->numPrograms;
    for (int32_t p = 0; p < count; ++p)
        if (instance.text(effGetProgramNameIndexed, p) == name)
            return p;
    return -1;
}

/// The change of the power of the frames from at to at + kAttack, output against input, in dB.
double attackChangeDb(const Channels& input, const Channels& output, int32_t at)
{
    double in = 0.0, out = 0.0;
    for (size_t c = 0; c < 2; ++c)
        for (int32_t i = at; i < at + kAttack; ++i) {
            in += input[c][static_cast<size_t>(i)] * input[c][static_cast<size_t>(i)];
            out += output[c][static_cast<size_t>(i)] * output[c][static_cast<size_t>(i)];
        }
    return 10.0 * std::log10(out / in);
}

/// Chooses the program named preset and 64-bit processing, before the instance starts;
/// false when the instance offers no such program.
bool choose(Instance& instance, const std::string& preset)
{
    const int32_t program = programNamed(instance, preset);
    if (program < 0)
        return false;
    instance.dispatch(effSetProgram, 0, program);
    instance.dispatch(effSetProcessPrecision, 0, kPrecision64);
    return true;
}

const char* const kPresets[] = {"Old School Drums", "Roomy Drums"};

} // namespace

// A suspend and resume after a render returns every follower to its start: the loop
// rendered again comes out as a fresh instance rendered it, within the denormal guards' noise.
TEST_F(VstFirstHit, AResetAfterAudioStartsTheLegacyShapingAsAFreshInstanceDoes)
{
    for (const char* preset : kPresets) {
        SCOPED_TRACE(preset);
        Instance instance(*library);
        ASSERT_NE(instance.effect, nullptr);
        ASSERT_TRUE(choose(instance, preset));
        const Channels input = loopAfter(0, instance.effect->numInputs);
        instance.start(static_cast<float>(kRate), 512);
        const Channels fresh = runBlocks(instance, true, input, {512});
        instance.stop();
        instance.start(static_cast<float>(kRate), 512);
        const Channels again = runBlocks(instance, true, input, {512});
        instance.stop();
        for (size_t c = 0; c < 2; ++c)
            EXPECT_EQ(firstDifference(fresh[c], again[c], false), -1) << "channel " << c;
    }
}

// The first hit, at the render's first frame or 10 ms into it, meets the start state and is
// raised by at least 2 dB against the same hit after a second of silence (by 5.6 dB under Old
// School Drums and 3.4 dB under Roomy Drums at the first frame, 5.1 and 3.0 dB 10 ms in); after
// that second it is shaped within 1 dB of the next kick.
TEST_F(VstFirstHit, TheFirstHitAfterAResetIsRaisedAgainstTheSameHitAfterASecondOfSilence)
{
    constexpr double kRaisedAtLeast = 2.0;
    constexpr double kLikeTheNext = 1.0;
    for (const char* preset : kPresets) {
        SCOPED_TRACE(preset);
        auto firstAndNextKick = [&](int32_t lead, double& first, double& next) {
            Instance instance(*library);
            ASSERT_NE(instance.effect, nullptr);
            ASSERT_TRUE(choose(instance, preset));
            const Channels input = loopAfter(lead, instance.effect->numInputs);
            instance.start(static_cast<float>(kRate), 512);
            const Channels output = runBlocks(instance, true, input, {512});
            instance.stop();
            first = attackChangeDb(input, output, lead);
            next = attackChangeDb(input, output, lead + kKick);
        };
        double atStart = 0.0, afterTenMs = 0.0, afterSecond = 0.0, next = 0.0, unused = 0.0;
        firstAndNextKick(0, atStart, unused);
        firstAndNextKick(480, afterTenMs, unused);
        firstAndNextKick(48000, afterSecond, next);
        EXPECT_GE(atStart - afterSecond, kRaisedAtLeast) << atStart << " dB against " << afterSecond << " dB";
        EXPECT_GE(afterTenMs - afterSecond, kRaisedAtLeast) << afterTenMs << " dB against " << afterSecond << " dB";
        EXPECT_NEAR(afterSecond, next, kLikeTheNext);
    }
}
