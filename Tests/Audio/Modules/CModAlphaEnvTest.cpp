// The alpha envelope module: its kernel, and how changes, resets and new channels reach its follower.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "Audio/Kernels/QWELTSignalKernels.h"
#include "EnvModuleRig.h"

using namespace brv;
using namespace envtest;

namespace {

const std::vector<std::pair<std::string, std::string>> kAlphaEnvParams = {
    {"attack", "0.0005"}, {"release", "0.02"}, {"attackmode", "2"}, {"releasemode", "2"},
    {"inverse", "0"},     {"minrate", "0.2"},  {"punch", "1"},      {"feedback", "0"}};

} // namespace

TEST(CModAlphaEnv, InverseRunsTheHoldingKernelOnlyWithAPortOneChannel)
{
    struct Case { const char* inverse; bool side; const char* kernel; };
    const Case cases[] = {
        {"0", false, "QWELT_alphaenv"}, {"0", true, "QWELT_alphaenv"},
        {"0.5", false, "QWELT_alphaenvinv"}, {"1", true, "QWELT_alphaenvinv2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.inverse) + (c.side ? " with port 1" : ""));
        auto params = kAlphaEnvParams;
        params[kAlphaEnvInverse].second = c.inverse;
        Rig rig(moduleNode("audio:modAlphaEnv", {}, params));
        rig.wire({{0, 0}}, 44100.0, c.side ? std::vector<envtest::Channel>{{0, 0}} : std::vector<envtest::Channel>{});
        rig.run(64, burst);
        EXPECT_STREQ(rig.moduleOf<CModAlphaEnvModule>(0)->kernel->name, c.kernel);
    }
}

TEST(CModAlphaEnv, AReleaseChangeCarriesTheStagesOverAndAResetRestartsThem)
{
    for (const char* inverse : {"0", "1"}) {
        SCOPED_TRACE(inverse);
        auto params = kAlphaEnvParams;
        params[kAlphaEnvInverse].second = inverse;
        Rig rig(moduleNode("audio:modAlphaEnv", {}, params));
        rig.wire({{0, 0}});
        rig.run(700, burst);
        CModAlphaEnvModule* module = rig.moduleOf<CModAlphaEnvModule>(0);
        const std::vector<double> stages = stateElements(module->follower, 7, 11);
        const double lastSum = module->follower.elements()[23];

        rig.change("release", 0.05);
        rig.run(1, [](int, int) { return 0.0; });
        // One frame of silence moved the stages on from where they were: compare with the
        // follower run on from the carried stages by the kernel itself.
        std::vector<double> expected(kQWELTAlphaEnvStateElements);
        std::copy(module->follower.elements(), module->follower.elements() + kQWELTAlphaEnvStateElements,
                  expected.begin());
        std::copy(stages.begin(), stages.end(), expected.begin() + 7);
        expected[23] = lastSum;
        double zero = 0.0, out = 0.0;
        QWELTKernelCall call;
        call.desc = module->kernel;
        call.frames = 1;
        call.pointers[0] = &out;
        call.pointers[1] = expected.data();
        call.pointers[2] = &zero;
        module->kernel->kernel(&call);
        EXPECT_EQ(stateElements(module->follower, 7, 11), std::vector<double>(expected.begin() + 7, expected.begin() + 11));
        EXPECT_EQ(rig.out().back(), out);
        EXPECT_EQ(module->follower.elements()[1], 0.025) << "the new release, halved by the set-up";

        rig.terminal->reset();
        const double start = inverse[0] == '1' ? 1.0 : 0.0;
        EXPECT_EQ(stateElements(module->follower, 7, 11), std::vector<double>(4, start));
        EXPECT_EQ(module->follower.elements()[23], start);
        EXPECT_EQ(module->follower.elements()[1], 0.025) << "settings stay";
    }
}

TEST(CModAlphaEnv, NewInputChannelsRestartEveryFollower)
{
    Rig rig(moduleNode("audio:modAlphaEnv", {}, kAlphaEnvParams));
    rig.wire({{0, 0}});
    rig.run(300, burst);
    ASSERT_NE(rig.moduleOf<CModAlphaEnvModule>(0)->follower.elements()[7], 0.0);
    rig.relayOut({{0, 0}, {1, 0}});
    rig.run(1, [](int, int) { return 0.0; });
    for (int item = 0; item < 2; ++item)
        EXPECT_EQ(rig.out(item).back(), 0.0) << "started again from 0 on silence, item " << item;
}

namespace {

// A level per channel: hits every 1500 frames, a different pitch and size on each channel.
double levelOf(int c, int t)
{
    return (0.3 + 0.1 * c) * std::exp(-(t % 1500) / 250.0) * std::fabs(std::sin(t * (0.02 + 0.007 * c))) + 0.005;
}

} // namespace

TEST(CModAlphaEnv, ChannelsSharingOneCallGetTheBitsOfTheirOwnFollower)
{
    // A terminal runs its steady items in one call of the lanes form of their kernel; a
    // terminal of one channel runs the one-channel kernel. Each channel of the first must put
    // out, bit for bit, what the second gives for that channel alone: over random blocks,
    // through parameter changes, and (smooth updates) while the items crossfade and run on
    // their own. Lanes with settings of their own are the kernel tests' business.
    struct Case { const char* what; int channels; const char* inverse; bool side; bool smooth; const char* kernel; };
    const Case cases[] = {
        {"two channels", 2, "0", false, false, "QWELT_alphaenv"},
        {"three inverse channels", 3, "1", false, false, "QWELT_alphaenvinv"},
        {"eight channels", 8, "0", false, false, "QWELT_alphaenv"},
        {"eight inverse channels held", 8, "1", true, false, "QWELT_alphaenvinv2"},
        {"eight channels, smooth updates crossfading", 8, "0", false, true, "QWELT_alphaenv"},
    };
    std::vector<int> blocks;
    {
        std::mt19937 rng(5);
        for (int left = 4000; left > 0; left -= blocks.back())
            blocks.push_back(std::min(static_cast<int>(rng() % 700) + 1, left));
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const graphtest::AttrList attributes =
            c.smooth ? graphtest::AttrList{{"is-smooth-update", "true"}, {"xfade-length", "0.015"}} : graphtest::AttrList{};
        auto params = kAlphaEnvParams;
        params[kAlphaEnvInverse].second = c.inverse;
        auto runRig = [&](int channels, int first) {
            auto rig = std::make_unique<Rig>(moduleNode("audio:modAlphaEnv", attributes, params));
            std::vector<envtest::Channel> layout;
            for (int k = 0; k < channels; ++k)
                layout.push_back({k, 0});
            rig->wire(layout, 44100.0, c.side ? layout : std::vector<envtest::Channel>{});
            rig->changeAtFrame("release", 0.05, 1000, 44100.0);
            rig->changeAtFrame("attack", 0.0002, 2100, 44100.0);
            auto signal = [first](int q, int t) { return levelOf(first + q, t); };
            auto side = [first](int q, int t) { return 0.5 * levelOf(first + q, t + 300); };
            for (int n : blocks)
                rig->run(n, signal, side);
            EXPECT_STREQ(rig->moduleOf<CModAlphaEnvModule>(0)->kernel->name, c.kernel);
            return rig;
        };
        auto all = runRig(c.channels, 0);
        // A lanes call takes a record per channel at once, a call of its own one: the
        // channels did share calls.
        EXPECT_GE(all->context.callRecords, c.channels);
        for (int k = 0; k < c.channels; ++k) {
            auto one = runRig(1, k);
            ASSERT_EQ(all->out(k).size(), 4000u);
            ASSERT_EQ(one->out(0).size(), 4000u);
            EXPECT_EQ(std::memcmp(all->out(k).data(), one->out(0).data(), 4000 * sizeof(double)), 0) << "channel " << k;
        }
    }
}
