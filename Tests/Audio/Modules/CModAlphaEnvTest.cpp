// The alpha envelope module: its kernel, and how changes, resets and new channels reach its follower.
#include <gtest/gtest.h>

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
