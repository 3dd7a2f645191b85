// A render repeated inside one process: a fresh instance given the same input, the same
// settings before its first block and the same blocks writes the same bits as the instance
// before it, its anti-denormal noise included, however many instances ran before.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "Audio/Support/ParamValuesTestSupport.h"
#include "WrapperTestSupport.h"

using namespace brv;
using wrappertest::RecordingWrapper;

namespace {

pwtest::TemporaryAppDataFolders& gFolders = pwtest::programAppDataFolders();

struct Settings
{
    const char* what;
    int channels;           // host channels, routed one to one when more than two
    double algorithm;       // 0 Legacy, 1 Precise
    double oversampling;    // 0 Auto, 1 1x, 2 2x, 3 4x, 4 8x
    double linearPhase;     // the linear-phase oversampling filters
};

/// A decaying burst every 5000 frames over a quiet tone, different in each channel.
double drums(int channel, int frame)
{
    const int hit = (frame + 700 * channel) % 5000;
    return 0.7 * std::exp(-hit / 300.0) * std::sin(0.29 * frame * (channel + 1) + hit * hit * 2e-4) +
           0.03 * std::sin(0.011 * frame + channel);
}

/// What a fresh instance writes for 20,000 frames in blocks of 512 and 333 frames, 64-bit.
std::vector<std::vector<double>> render(const Settings& s)
{
    RecordingWrapper wrapper;
    EXPECT_NO_FATAL_FAILURE(wrappertest::create(wrapper));
    CAudioParamCollector* collector = wrapper.paramCollector;
    auto set = [collector](const char* local, const std::vector<double>& values) {
        CAudioParam* param = collector->acquireParam(CString((std::string("plugin.modMain.") + local).c_str()));
        ASSERT_NE(param, nullptr) << local;
        valuestest::write(param, 0, 0, values);
    };
    set("modPunchwright.mainalgo", {s.algorithm});
    set("oversampling", {s.oversampling});
    set("lp-oversampling-enable", {s.linearPhase});
    if (s.channels > 2) {
        std::vector<double> oneToOne;
        for (int c = 0; c < 8; ++c)
            oneToOne.push_back(c < s.channels ? c + 1 : 0);
        set("io-params.in-routing", oneToOne);
        set("io-params.out-routing", oneToOne);
    }
    wrappertest::resume(wrapper, 48000.0, s.channels, s.channels, true);

    constexpr int kFrames = 20000;
    const size_t n = static_cast<size_t>(s.channels);
    std::vector<std::vector<double>> in(n, std::vector<double>(kFrames)), out(n, std::vector<double>(kFrames));
    for (int c = 0; c < s.channels; ++c)
        for (int t = 0; t < kFrames; ++t)
            in[static_cast<size_t>(c)][static_cast<size_t>(t)] = drums(c, t);
    std::vector<const void*> inputs(n);
    std::vector<void*> outputs(n);
    for (int done = 0, b = 0; done < kFrames; ++b) {
        const int frames = std::min(b % 2 == 0 ? 512 : 333, kFrames - done);
        for (size_t c = 0; c < n; ++c) {
            inputs[c] = in[c].data() + done;
            outputs[c] = out[c].data() + done;
        }
        EXPECT_TRUE(wrapper.graphLock.tryEnter());
        {
            CAudioWrapper::AudioBlockScope audioBlock(wrapper);
            EXPECT_TRUE(wrapper.processBlock(inputs.data(), outputs.data(), frames));
        }
        wrapper.graphLock.leave();
        done += frames;
    }
    return out;
}

} // namespace

TEST(CAudioWrapperRepeat, AFreshInstanceRendersTheSameBitsAgain)
{
    const Settings cases[] = {
        {"stereo, Legacy, 2x", 2, 0.0, 2.0, 0.0},
        {"stereo, Precise, 8x linear-phase", 2, 1.0, 4.0, 1.0},
        {"8 channels, Legacy, 8x linear-phase", 8, 0.0, 4.0, 1.0},
        {"8 channels, Precise, 4x", 8, 1.0, 3.0, 0.0},
    };
    for (const Settings& s : cases) {
        SCOPED_TRACE(s.what);
        const std::vector<std::vector<double>> first = render(s);
        const std::vector<std::vector<double>> second = render(s);
        ASSERT_EQ(first.size(), static_cast<size_t>(s.channels));
        ASSERT_EQ(second.size(), first.size());
        for (size_t c = 0; c < first.size(); ++c) {
            SCOPED_TRACE(c);
            double energy = 0.0;
            for (double v : first[c])
                energy += v * v;
            EXPECT_GT(energy, 1.0) << "every routed channel sounds";
            EXPECT_EQ(std::memcmp(first[c].data(), second[c].data(), first[c].size() * sizeof(double)), 0);
        }
    }
}
