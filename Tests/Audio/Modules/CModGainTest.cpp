// The gain module: unity, phase, mute and the crossfade of a change.
#include <gtest/gtest.h>

#include <vector>

#include "EnvModuleRig.h"

using namespace brv;
using namespace envtest;

namespace {

// Each input value is passed as text, in the order gain, mute, phase, while attributes go on the
// node itself; left empty, they set no smoothing.
graphtest::Node gainNode(const char* gain, const char* mute, const char* phase, graphtest::AttrList attributes = {})
{
    return moduleNode("audio:modGain", std::move(attributes), {{"gain", gain}, {"mute", mute}, {"phaseinvert", phase}});
}

} // namespace

TEST(CModGain, UnityPassesTheInputPhaseInvertsAndMuteGivesGuardNoise)
{
    struct Case { const char* what; const char* gain; const char* mute; const char* phase; bool active; double factor; };
    // The last row sets mute and phase invert together to show that mute wins. Its factor is not
    // read, because a muted module is checked against the noise test instead.
    const Case cases[] = {
        {"unity hands the input on", "1", "0", "0", false, 1.0},
        {"phase invert is a factor of -1", "1", "0", "1", true, -1.0},
        {"a gain scales", "0.25", "0", "0", true, 0.25},
        {"mute", "0.25", "1", "1", true, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig(gainNode(c.gain, c.mute, c.phase));
        rig.wire({{0, 0}});
        rig.run(300, ramp);
        CModGainModule* module = rig.moduleOf<CModGainModule>(0);
        EXPECT_EQ(module->active != 0, c.active);
        // The noise must be held exactly while the module is muted, so the three unmuted rows also
        // check that it is not held.
        EXPECT_EQ(module->noise.held(), module->muted != 0);
        for (int t = 0; t < 300; ++t) {
            const double v = rig.out()[static_cast<size_t>(t)];
            if (module->muted)
                ASSERT_TRUE(isMutedNoise(v)) << t << ": " << v;
            else
                ASSERT_EQ(v, ramp(0, t) * c.factor) << t;
        }
    }
}

TEST(CModGain, AChangeAt48000HzCrossfadesOver720Frames)
{
    Rig rig(gainNode("1", "0", "0", {{"is-smooth-update", "true"}, {"xfade-length", "0.015"}}));
    rig.wire({{0, 0}}, 48000.0);
    rig.run(512);
    rig.change("gain", 0.5);
    rig.run(2000);
    EXPECT_EQ(rig.terminal->xfadeFrames, 720);
    const std::vector<double>& out = rig.out();
    EXPECT_EQ(out[511], 1.0);
    EXPECT_LT(out[512 + 1], 1.0) << "the fade starts at once: no hold";
    // 0.015 s at 48000 Hz is 720 frames, so the fade covers frames 512 to 1231. The strict bounds
    // are checked from 513 to 1230, leaving out both end frames, and the settled 0.5 from 1232 on.
    for (int t = 512 + 1; t < 512 + 719; ++t)
        ASSERT_TRUE(out[static_cast<size_t>(t)] < 1.0 && out[static_cast<size_t>(t)] > 0.5) << t;
    for (int t = 512 + 720; t < 2512; ++t)
        ASSERT_EQ(out[static_cast<size_t>(t)], 0.5) << t;
}

TEST(CModGain, AtUnityTheOutputIsTheInputBufferItself)
{
    for (const char* gain : {"1", "0.5"}) {
        SCOPED_TRACE(gain);
        Rig rig(gainNode(gain, "0", "0"));
        rig.wire({{0, 0}});
        rig.feed(256, ramp);
        // The handle is read after feeding but before the terminal runs, and the output handle
        // before the sink runs, so each buffer is still at the head of its queue.
        const QWELTBufferHandle fed = rig.main->queues[0]->head->buffer;
        rig.terminal->run();
        const QWELTBufferHandle handedOn = rig.terminal->outputStreams[0]->queueFor(0)->head->buffer;
        // Only the gain text "1" starts with that digit, so "0.5" must hand on a different buffer.
        EXPECT_EQ(handedOn == fed, gain[0] == '1');
        rig.sink->run();
    }
}
