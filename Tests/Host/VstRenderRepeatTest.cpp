// A render repeated: a fresh instance given the same input, the same settings before its
// first block and the same blocks writes the same bits as the one before it, with both
// algorithms and every oversampling setting. The anti-denormal noise included.

#include <cstring>
#include <string>

#include "VstHost.h"
#include "VstProcessing.h"
#include "VstSignals.h"

using namespace brv::vst;
using namespace pwtest;

namespace {

class VstRenderRepeat : public HostFixture
{
};

/// A fresh instance's render of input in blocks: the algorithm and oversampling set before
/// the first block, 64-bit buffers at 48 kHz.
Channels renderFresh(PluginLibrary& library, float algorithm, float oversampling, const Channels& input,
                     const std::vector<int32_t>& blocks)
{
    Instance instance(library);
    if (instance.effect == nullptr)
        return {};
    instance.dispatch(effSetProcessPrecision, 0, kPrecision64);
    instance.setParameter(kAlgorithmIndex, algorithm);
    instance.setParameter(kOversamplingIndex, oversampling);
    instance.start(48000.0f, 4096);
    Channels output = runBlocks(instance, true, input, blocks);
    instance.stop();
    return output;
}

bool sameBits(const Channels& a, const Channels& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t c = 0; c < a.size(); ++c)
        if (a[c].size() != b[c].size() || std::memcmp(a[c].data(), b[c].data(), a[c].size() * sizeof(double)) != 0)
            return false;
    return true;
}

} // namespace

TEST_F(VstRenderRepeat, AFreshInstanceRendersTheSameBitsAgain)
{
    Instance probe(*library);
    ASSERT_NE(probe.effect, nullptr);
    const int32_t channels = probe.effect->numOutputs;
    const std::vector<float> oversampling = settingsOf(probe, kOversamplingIndex);
    ASSERT_GE(oversampling.size(), 2u);
    // Drums in the first two channels (the default routing's), or in every channel.
    for (bool everyChannel : {false, true}) {
        Channels input;
        for (int32_t c = 0; c < channels; ++c)
            input.push_back(makeSignal(everyChannel || c < 2 ? Signal::Drums : Signal::Silence, 48000.0, 24000, c));
        for (float algorithm : {0.0f, 1.0f}) {
            for (float setting : oversampling) {
                SCOPED_TRACE(std::string(everyChannel ? "every channel" : "stereo") +
                             (algorithm > 0 ? ", Precise" : ", Legacy") + ", oversampling " + std::to_string(setting));
                const Channels first = renderFresh(*library, algorithm, setting, input, {512, 333, 4096});
                const Channels second = renderFresh(*library, algorithm, setting, input, {512, 333, 4096});
                ASSERT_EQ(first.size(), static_cast<size_t>(channels));
                EXPECT_TRUE(sameBits(first, second));
            }
        }
    }
}
