/*
 * Runs a terminal of small test modules in a Rig and checks its items, its spare modules and the
 * frames that reach the sink. A parameter change either updates modules in place or, with
 * is-smooth-update, restarts an item: a second module takes over while the output fades from the
 * old one. The usual order is to wire, run a first block that arranges the items, queue a change
 * and run on. Outgoing modules return to a spare list that later fades and new channels draw from.
 * Some tests skip the blocks and call restartItem, crossfadeItem, regModuleParam or
 * findPortChannels directly.
 */
#include "Audio/Graph/CAudioProcessTerminal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "Audio/Graph/TerminalTestSupport.h"
#include "Core/Base/CAllocator.h"
#include "Support/TestSupport.h"

using namespace brv;
using graphtest::AttrList;
using graphtest::Node;
using termtest::alloc;
using termtest::param;
using termtest::Rig;
using termtest::TestModule;
using termtest::TestTerminal;

namespace {

// 662 steps of the kernel's cosine recursion drift by a few ulps of 0.5.
constexpr double kFadeTolerance = 1e-12;

/// A module definition with the three parameters, global so that changes reach them.
Node moduleDef(AttrList attributes)
{
    // The alloc entries tie each parameter to the index under which a module asks for it: gain 0,
    // latency 1, mono 2.
    return {"audio:modTemplateTest",
            "mod",
            attributes,
            {param("gain", "1", {{"is-global", "true"}}), param("latency", "0", {{"is-global", "true"}}),
             param("mono", "0", {{"is-global", "true"}}), alloc("gain", 0), alloc("latency", 1), alloc("mono", 2)}};
}

/// The raised-cosine fade of n frames from a to b, frame t (from the kernel's law, written
/// in closed form: the recursion c ← 2cos(π/n)·c − c' from c0 = 0.5 is 0.5·cos(πt/n)).
double fadeAt(double a, double b, int t, int n)
{
    // At t = 0, c is 0.5 and the result is a; at t = n, c is -0.5 and the result is b. Halfway, at
    // t = 331 of 662, c is 0 and both weigh the same.
    const double c = 0.5 * std::cos(M_PI * t / n);
    return (0.5 - c) * b + (0.5 + c) * a;
}

} // namespace

TEST(CAudioProcessTerminal, CrossfadeLengthFollowsTheDefinitionAndTheRate)
{
    struct Case { const char* what; const char* length; double rate; int frames; };
    // Seconds times rate, rounded and then kept between one frame and the maximum: 0.0001 x 44100
    // = 4.41 gives 4, while 0.0001 x 4000 = 0.4 would give 0 and is raised to 1.
    const Case cases[] = {
        {"no xfade-length: 0.0001 s", nullptr, 44100.0, 4},
        {"unreadable: 0.0001 s", "soon", 44100.0, 4},
        {"0.015 s at 44100 Hz (661.5 rounds up)", "0.015", 44100.0, 662},
        {"0.015 s at 48000 Hz", "0.015", 48000.0, 720},
        {"below half a frame: still one frame", nullptr, 4000.0, 1},
        {"beyond the longest fade", "1000", 44100.0, CAudioProcessTerminalBase::kMaxXfadeFrames},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AttrList attributes;
        // A null length leaves the attribute out altogether, which is a different case from an
        // unreadable one.
        if (c.length != nullptr)
            attributes.push_back({"xfade-length", c.length});
        Rig rig(moduleDef(attributes));
        rig.wire({{0, 0}}, c.rate);
        rig.run(64);
        EXPECT_EQ(rig.terminal->xfadeFrames, c.frames);
    }
}

// With 100 extra frames the old output holds for frames 512 to 611, the fade covers 612 to 1273,
// and frame 1274 is the first from the new module alone.
TEST(CAudioProcessTerminal, SmoothChangeHoldsTheOldOutputForTheExtraLatencyThenFades)
{
    struct Case { const char* what; int extra; };
    const Case cases[] = {{"equal latency: no hold", 0}, {"100 frames more latency", 100}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig(moduleDef({{"xfade-length", "0.015"}, {"is-smooth-update", "true"}}));
        rig.wire({{0, 0}});
        rig.run(512);
        // Both changes are queued before the next run, so a single restart takes them together and
        // one fade is enough.
        rig.change("gain", 0.0);
        rig.change("latency", c.extra);
        // This run ends exactly on the fade's last frame. The item is still retiring then, because
        // the end is only noticed in the step after it.
        rig.run(c.extra + 662);
        ASSERT_EQ(rig.terminal->retiringItems.count(), 1) << "fadeDone is not raised before the fade's end";
        rig.run(1);
        EXPECT_EQ(rig.terminal->retiringItems.count(), 0) << "the next step raises fadeDone and retires it";
        EXPECT_FALSE(rig.terminal->items[0]->crossfading);
        // The spare made at the arrangement went into the fade, and the outgoing module has taken
        // its place.
        EXPECT_EQ(rig.terminal->spareModules.count(), 1);

        const std::vector<double>& out = rig.sink->frames[0];
        ASSERT_EQ(out.size(), static_cast<size_t>(512 + c.extra + 663));
        for (int t = 0; t < 512 + c.extra; ++t)
            ASSERT_EQ(out[static_cast<size_t>(t)], 1.0) << "frame " << t;
        for (int t = 0; t < 662; ++t)
            ASSERT_NEAR(out[static_cast<size_t>(512 + c.extra + t)], fadeAt(1.0, 0.0, t, 662), kFadeTolerance)
                << "fade frame " << t;
        EXPECT_EQ(out.back(), 0.0);
    }
}

// The first fade of each item after the first steps finds what it takes made when the items
// were arranged: a module to fade to, a timed flag, the ramps and the lists' room.
TEST(CAudioProcessTerminal, TheFirstFadeOfEveryItemTakesNoBlock)
{
    Rig rig(moduleDef({{"xfade-length", "0.015"}, {"is-smooth-update", "true"}}));
    rig.wire({{0, 0}, {1, 0}});
    rig.run(512);
    rig.change("gain", 0.0);
    // The probe starts after the change was queued, so the test's own call is not counted.
    CAllocationProbe::startOnThisThread();
    rig.run(100);
    const int64_t requests = CAllocationProbe::requestCount();
    CAllocationProbe::stop();
    // Without this check a count of 0 could also mean that no fade had started.
    ASSERT_EQ(rig.terminal->retiringItems.count(), 2) << "every item fades";
    EXPECT_EQ(requests, 0);
}

// The definition has no is-smooth-update, so nothing fades by itself. The test starts the restart
// and then plays the terminal's part in each step, filling both modules' outputs and calling
// crossfadeItem.
TEST(CAudioProcessTerminal, FadeRunsAcrossStepsThenCopiesTheNewOutput)
{
    Rig rig(moduleDef({{"xfade-length", "0.015"}}));
    rig.wire({{0, 0}});
    rig.run(64);
    ModuleItem* item = rig.terminal->items[0];
    TestTerminal& terminal = *rig.terminal;
    ASSERT_TRUE(terminal.restartItem(item));
    // Both modules have the same latency, so the fade starts without a hold.
    EXPECT_EQ(item->holdFrames, 0);
    EXPECT_EQ(item->fadeFrames, 662);

    // Outgoing output 1, incoming output 0, two steps of 512 frames.
    std::vector<double> heard;
    for (int step = 0; step < 2; ++step) {
        terminal.stepFrames = 512;
        for (CAudioModule* module : {item->oldModule, item->module}) {
            module->stepFrames = 512;
            const QWELTBufferHandle b = module->takeOutputBuffer(0);
            rig.context.run(kQWELT_fillc, 512, module == item->oldModule ? 1.0 : 0.0, b);
        }
        terminal.crossfadeItem(item);
        // The first step uses up 512 of the 662 frames and leaves 150. The second fades those 150
        // and takes its other 362 frames from the incoming module.
        EXPECT_EQ(item->fadeFrames, step == 0 ? 150 : 0);
        // The mix is written into the incoming module's output buffer, so the result is read from
        // there.
        const double* data = rig.context.resolve(item->module->outputs[0].buffer);
        heard.insert(heard.end(), data, data + 512);
        // The buffer is handed back and the handle cleared, so that takeOutputBuffer starts the
        // next step without one.
        rig.context.releaseBuffer(item->module->outputs[0].buffer);
        item->module->outputs[0].buffer = kQWELTNoBuffer;
    }
    for (int t = 0; t < 1024; ++t)
        ASSERT_NEAR(heard[static_cast<size_t>(t)], t < 662 ? fadeAt(1.0, 0.0, t, 662) : 0.0, kFadeTolerance)
            << "frame " << t;
}

// With is-terminal-whole one module serves all channels, hence its tag of -1. Setting mono takes
// its outputs from two to one, and outputs that don't match in number are not faded, even though a
// fade length is set.
TEST(CAudioProcessTerminal, ARestartThatChangesTheOutputCountSwitchesAtOnce)
{
    Rig rig(moduleDef({{"xfade-length", "0.015"}, {"is-smooth-update", "true"}, {"is-terminal-whole", "true"}}));
    rig.wire({{0, 0}, {1, 0}});
    rig.run(256);
    ASSERT_EQ(rig.terminal->items.count(), 1);
    EXPECT_EQ(rig.terminal->items[0]->module->channelTag, -1);
    EXPECT_EQ(rig.terminal->outputChannelCount, 2);
    rig.change("mono", 1.0);
    rig.run(256);
    EXPECT_EQ(rig.terminal->retiringItems.count(), 0);
    EXPECT_FALSE(rig.terminal->items[0]->crossfading);
    EXPECT_EQ(rig.terminal->items[0]->oldModule, nullptr);
    EXPECT_EQ(rig.terminal->spareModules.count(), 1);
    EXPECT_EQ(rig.terminal->outputChannelCount, 1) << "the output streams follow the new layout";
    EXPECT_EQ(rig.terminal->moduleCount, 1);
    const std::vector<double>& first = rig.sink->frames[0];
    ASSERT_EQ(first.size(), 512u);
    // The 256 frames before the switch and the 256 after it are all 1.0, so the switch leaves no
    // gap or dip on the remaining channel.
    for (double v : first)
        ASSERT_EQ(v, 1.0);
    EXPECT_EQ(rig.sink->frames[1].size(), 256u) << "the second channel ends with the switch";
}

// The second change falls due 300 frames into the first fade and waits. The first fade covers
// frames 512 to 1173, the second follows directly from 1174 to 1835, and 0.5 holds from 1836 on.
TEST(CAudioProcessTerminal, AChangeDuringAFadeRestartsWhenTheFadeEnds)
{
    Rig rig(moduleDef({{"xfade-length", "0.015"}, {"is-smooth-update", "true"}}));
    rig.wire({{0, 0}});
    rig.run(512);
    CAudioModule* first = rig.terminal->items[0]->module;
    rig.changeAt("gain", 0.0, 512 / 44100.0);
    rig.changeAt("gain", 0.5, 812 / 44100.0);
    rig.run(2048);
    const std::vector<double>& out = rig.sink->frames[0];
    ASSERT_EQ(out.size(), 2560u);
    for (int t = 0; t < 662; ++t)
        ASSERT_NEAR(out[static_cast<size_t>(512 + t)], fadeAt(1.0, 0.0, t, 662), kFadeTolerance) << "first " << t;
    for (int t = 0; t < 662; ++t)
        ASSERT_NEAR(out[static_cast<size_t>(1174 + t)], fadeAt(0.0, 0.5, t, 662), kFadeTolerance) << "second " << t;
    for (size_t t = 1174 + 662; t < out.size(); ++t)
        ASSERT_EQ(out[t], 0.5) << "frame " << t;
    EXPECT_EQ(rig.terminal->retiringItems.count(), 0);
    // The second restart took the first fade's outgoing module back from the spares.
    EXPECT_EQ(rig.terminal->items[0]->module, first);
    EXPECT_EQ(rig.terminal->spareModules.count(), 1);
}

// Spares are not bound to a tag. Without is-smooth-update none are kept ready for fades here, so
// the only spare is the one that tag 3 leaves, and the list is empty again once tag 4 has taken
// it.
TEST(CAudioProcessTerminal, ALeavingChannelGivesItsModuleToTheNextNewChannel)
{
    Rig rig(moduleDef({}));
    rig.wire({{0, 0}, {1, 0}, {2, 0}, {3, 0}});
    rig.run(64);
    ASSERT_EQ(rig.terminal->items.count(), 4);
    EXPECT_EQ(rig.terminal->arranged, 4);
    CAudioModule* three = nullptr;
    for (ModuleItem* item : rig.terminal->items)
        if (item->module->channelTag == 3)
            three = item->module;
    ASSERT_NE(three, nullptr);

    rig.layOut({{0, 0}, {1, 0}, {2, 0}, {4, 1}});
    rig.run(64);
    std::vector<int> tags;
    for (ModuleItem* item : rig.terminal->items)
        tags.push_back(item->module->channelTag);
    EXPECT_EQ(tags, (std::vector<int>{0, 1, 2, 4}));
    EXPECT_EQ(rig.terminal->items[3]->module, three) << "the spare of tag 3 serves tag 4";
    EXPECT_EQ(rig.terminal->items[3]->module->group, 1);
    EXPECT_EQ(rig.terminal->spareModules.count(), 0);
    // Only the new item was arranged, 4 + 1 = 5; the three that stayed were left alone. The reused
    // module was set up a second time for its new tag.
    EXPECT_EQ(rig.terminal->arranged, 5);
    EXPECT_EQ(static_cast<TestModule*>(three)->setUps, 2);
    // The sink goes by position: channel 3 holds 64 frames of tag 3 followed by 64 of tag 4.
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(rig.sink->frames[static_cast<size_t>(k)].size(), 128u) << "channel " << k;
}

TEST(CAudioProcessTerminal, AnInPlaceChangeReachesOnlyTheModulesOfItsGroup)
{
    // Listening to every group (no group index), the mask picks the modules.
    Rig rig(moduleDef({}));
    rig.wire({{0, 0}, {1, 1}}, 44100.0, false);
    rig.run(64);
    // Earlier steps may have counted updates already, so only the difference after the change
    // matters.
    const int before0 = rig.moduleOf(0)->updates;
    const int before1 = rig.moduleOf(1)->updates;
    rig.change("gain", 2.0, 1);
    rig.run(64);
    EXPECT_EQ(rig.moduleOf(0)->updates, before0);
    EXPECT_EQ(rig.moduleOf(1)->updates, before1 + 1);
    EXPECT_EQ(rig.sink->frames[0].back(), 1.0);
    EXPECT_EQ(rig.sink->frames[1].back(), 2.0);
    EXPECT_EQ(rig.terminal->items[1]->module, rig.moduleOf(1)) << "updated in place, not restarted";
}

TEST(CAudioProcessTerminal, AnIndexWithoutSlotLeavesThePointerAndIsLogged)
{
    Rig rig({"audio:modTemplateTest", "mod", {}, {param("gain", "1"), alloc("gain", 0)}});
    ASSERT_EQ(rig.create(), nullptr);
    // The capture starts after create, so the line found below comes from the call under test.
    pwtest::LogCapture log;
    CAudioParamValue sentinel;
    CAudioParamValue* pointer = &sentinel;
    // Only index 0 has a slot. The pointer is preset to a sentinel so that an untouched value can
    // be told from one set to null.
    rig.terminal->regModuleParam(5, &pointer);
    EXPECT_EQ(pointer, &sentinel);
    EXPECT_TRUE(log.has("regModuleParam error 5 plugin.mod"));
    rig.terminal->regModuleParam(0, &pointer);
    EXPECT_EQ(pointer, rig.terminal->paramSlots[0].value);
    EXPECT_NE(pointer, nullptr);

    // A module bound to the missing indexes reads its own fallbacks.
    rig.sink = std::make_unique<test::SinkProcess>(&rig.context);
    rig.terminal->connectOutput(rig.sink.get(), 0, 0);
    rig.input = rig.terminal->openExternalInput(0, 0, 0.0);
    rig.layOut({{0, 0}});
    rig.run(16, 2.0);
    // Latency would be index 1, which this definition doesn't allocate: the module's pointer stays
    // null and it reports a latency of 0. The input of 2.0 then passes at gain 1.
    EXPECT_EQ(rig.moduleOf(0)->extraLatency, nullptr);
    EXPECT_EQ(rig.moduleOf(0)->outputs[0].latency, 0);
    EXPECT_EQ(rig.sink->frames[0].back(), 2.0);
}

TEST(CAudioProcessTerminal, FindPortChannelsMatchesTagAndGroupThenGroup)
{
    Rig rig(moduleDef({}));
    ASSERT_EQ(rig.create(), nullptr);
    CAudioPort* side = rig.terminal->findOrCreatePort(1);
    const termtest::Channel sideChannels[] = {{0, 0}, {1, 1}, {2, 1}, {3, 2}};
    side->channelCount = 4;
    for (int j = 0; j < 4; ++j) {
        side->channels[j].tag = sideChannels[j].tag;
        side->channels[j].group = sideChannels[j].group;
        // Results are addresses inside this channelSources array, not of the channel records,
        // which is what the comparison at the end relies on.
        side->channelSources[j] = &side->channels[j];
    }
    CAudioChannelHead keyRecords[3];
    CAudioChannelHead* keySources[3] = {&keyRecords[0], &keyRecords[1], &keyRecords[2]};

    struct Case { const char* what; std::vector<termtest::Channel> keys; int port; std::vector<int> found; };
    // Key {7, 1} matches no tag, but group 1 sits at positions 1 and 2. Asked alone it gets the
    // last, 2; asked along with other keys it gets null, since the fallback to the group applies
    // to a single key only.
    const Case cases[] = {
        {"one key, tag and group", {{1, 1}}, 1, {1}},
        {"one key, group only: the last of it", {{7, 1}}, 1, {2}},
        {"one key, nothing", {{7, 5}}, 1, {-1}},
        {"several keys: exact only", {{7, 1}, {3, 2}, {0, 0}}, 1, {-1, 3, 0}},
        {"no such port", {{1, 1}}, 4, {-1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CAudioChannelHead* const* keys[3];
        CAudioChannelHead* const* out[3];
        const int n = static_cast<int>(c.keys.size());
        for (int i = 0; i < n; ++i) {
            keyRecords[i].tag = c.keys[static_cast<size_t>(i)].tag;
            keyRecords[i].group = c.keys[static_cast<size_t>(i)].group;
            keys[i] = &keySources[i];
        }
        // The out array starts without values, so the call has to write an entry for every key,
        // including null where nothing matches.
        rig.terminal->findPortChannels(out, keys, n, c.port);
        for (int i = 0; i < n; ++i) {
            const int want = c.found[static_cast<size_t>(i)];
            EXPECT_EQ(out[i], want < 0 ? nullptr : &side->channelSources[want]) << "key " << i;
        }
    }
}

TEST(CAudioProcessTerminal, ResetAndReschedulesEndEveryFadeAtOnce)
{
    for (bool byReset : {true, false}) {
        SCOPED_TRACE(byReset ? "reset" : "reschedule");
        Rig rig(moduleDef({{"xfade-length", "0.015"}, {"is-smooth-update", "true"}}));
        rig.wire({{0, 0}, {1, 0}});
        rig.run(256);
        rig.change("gain", 0.0);
        // Only 100 of the 662 fade frames have run here, so both items are interrupted in
        // mid-fade.
        rig.run(100);
        ASSERT_EQ(rig.terminal->retiringItems.count(), 2);
        ASSERT_EQ(rig.terminal->moduleCount, 4) << "both modules of both items run";
        if (byReset)
            rig.terminal->reset();
        else
            rig.layOut({{0, 0}, {1, 0}, {2, 0}});   // a third channel: the layout changed
        rig.run(64);
        EXPECT_EQ(rig.terminal->retiringItems.count(), 0);
        EXPECT_TRUE(rig.terminal->timedFlags.isEmpty());
        // The outgoing modules go to the spares; the third channel takes one of them, and the
        // arrangement tops the spares up to one for each item's first fade.
        EXPECT_EQ(rig.terminal->moduleCount, byReset ? 2 : 3);
        EXPECT_EQ(rig.terminal->spareModules.count(), byReset ? 2 : 3);
        for (ModuleItem* item : rig.terminal->items) {
            EXPECT_FALSE(item->crossfading);
            EXPECT_EQ(item->ramps.count(), 0);
        }
        // A fade still running would be at its frame 163 here and read about 0.86.
        EXPECT_EQ(rig.sink->frames[0].back(), 0.0) << "the new module's output, unfaded";
    }
}
