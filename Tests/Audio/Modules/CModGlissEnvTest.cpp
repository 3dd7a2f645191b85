// The glide envelope module: its kernel, its silence without a port-1 channel, its reset.
#include <gtest/gtest.h>

#include <vector>

#include "Audio/Kernels/QWELTStateFields.h"
#include "EnvModuleRig.h"

using namespace brv;
using namespace envtest;

TEST(CModGlissEnv, KernelFollowsUseBiasAndNoPortOneCellGivesSilence)
{
    struct Case { const char* useBias; bool side; const char* kernel; };
    const Case cases[] = {{"0.49", true, "QWELT_glissenv"}, {"0.5", true, "QWELT_glissenvb"},
                          {"1", false, "QWELT_glissenvb"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.useBias);
        Rig rig(moduleNode("audio:modGlissEnv", {},
                           {{"attack", "0.01"}, {"release", "0.1"}, {"dyn", "0.5"}, {"type", "0.5"},
                            {"usebias", c.useBias}, {"biasattack", "0.2"}, {"biasrelease", "0.0025"}}));
        rig.wire({{0, 0}}, 44100.0, c.side ? std::vector<envtest::Channel>{{0, 0}} : std::vector<envtest::Channel>{});
        rig.run(64, burst);
        CModGlissEnvModule* module = rig.moduleOf<CModGlissEnvModule>(0);
        EXPECT_STREQ(module->kernel->name, c.kernel);
        EXPECT_EQ(qwelt::lowOf(&module->glide.elements()[3]), 1) << "0.5 rounds to Soft";
        if (!c.side) {
            EXPECT_EQ(rig.out(), std::vector<double>(64, 0.0));
        }
    }
}

TEST(CModGlissEnv, AResetRestoresEnvelopesAndBiasAndKeepsTheSettings)
{
    Rig rig(moduleNode("audio:modGlissEnv", {}, {{"attack", "0.01"}, {"release", "0.1"}, {"dyn", "0.7"}}));
    rig.wire({{0, 0}}, 44100.0, {{0, 0}});
    rig.run(500, burst, [](int c, int t) { return 0.5 * burst(c, t + 77); });
    CModGlissEnvModule* module = rig.moduleOf<CModGlissEnvModule>(0);
    const std::vector<double> coefficients = stateElements(module->glide, 10, 12);
    rig.terminal->reset();
    EXPECT_EQ(stateElements(module->glide, 6, 10), std::vector<double>(4, 0.01));
    EXPECT_EQ(module->glide.elements()[12], 1.0);
    EXPECT_EQ(module->glide.elements()[2], 0.7);
    EXPECT_EQ(stateElements(module->glide, 10, 12), coefficients);
}
