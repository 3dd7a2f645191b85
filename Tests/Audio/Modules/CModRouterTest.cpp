#include "Audio/Modules/CModRouter.h"

#include <gtest/gtest.h>

#include <vector>

#include "Audio/Graph/CAudioParamValue.h"
#include "Audio/Modules/LevelModuleTestSupport.h"
#include "Audio/Modules/ModuleRunTestSupport.h"
#include "Audio/Modules/RoutingPresetsTestSupport.h"

using namespace brv;
using moduletest::Recorder;
using moduletest::Writer;

namespace {

/// A router fed by an external writer and read by one recorder.
struct RouterRig
{
    RouterRig(bool output, int inputs)
        : recorder(&context)
    {
        router.context = &context;
        router.isOutput = output ? 1 : 0;
        router.routingValue = &routing;
        router.groupingValue = &grouping;
        router.connectOutput(&recorder, 0, 0);
        writer = new Writer(&context, router.openExternalInput(0, 0, 0.0), moduletest::plainChannels(inputs));
    }
    ~RouterRig() { delete writer; }
    /// One block of n frames through router and recorder.
    void run(int n)
    {
        writer->append(n, moduletest::testSignal);
        router.run();
        recorder.run();
    }
    QWELTContext context;
    CAudioParamValue routing, grouping;
    CModRouter router;
    Recorder recorder;
    Writer* writer = nullptr;
};

double in(int channel, int frame)
{
    return moduletest::testSignal(channel, frame);
}

} // namespace

TEST(CModRouter, DefaultStereoSharesInputsZeroAndOneAndDropsTheRest)
{
    RouterRig rig(false, 4);
    routingtest::loadEntry("BVIO:Default Stereo", "in-routing", rig.routing.storage);
    routingtest::loadEntry("BVIO:Default Stereo", "grouping", rig.grouping.storage);
    rig.run(64);
    EXPECT_EQ(rig.recorder.tags, (std::vector<int32_t>{0, 1}));
    for (int32_t tag : {0, 1}) {
        SCOPED_TRACE(tag);
        const moduletest::Received& r = rig.recorder.byTag[tag];
        EXPECT_EQ(r.group, 0);
        ASSERT_EQ(r.data.size(), 1u);
        EXPECT_EQ(r.data[0], rig.writer->lastData[static_cast<size_t>(tag)]) << "not the input's own buffer";
    }
}

TEST(CModRouter, SurroundGivesEachChannelItsGroup)
{
    RouterRig rig(false, 6);
    routingtest::loadEntry("BVIO:5.1 Surround", "in-routing", rig.routing.storage);
    routingtest::loadEntry("BVIO:5.1 Surround", "grouping", rig.grouping.storage);
    rig.run(32);
    std::vector<int32_t> groups;
    for (int32_t tag : rig.recorder.tags)
        groups.push_back(rig.recorder.byTag[tag].group);
    EXPECT_EQ(rig.recorder.tags, (std::vector<int32_t>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(groups, (std::vector<int32_t>{0, 0, 1, 2, 3, 3}));
}

TEST(CModRouter, InputsSentToOneChannelAreAveraged)
{
    struct Case
    {
        const char* what;
        int inputs;
    };
    // Two sources: add2mul with 0.5. Five: add4 of the first four, then add2mul of that
    // partial sum and the fifth with 0.2. Seven: two add4, then mulc.
    const Case cases[] = {{"two", 2}, {"three", 3}, {"five", 5}, {"seven", 7}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RouterRig rig(false, c.inputs);
        routingtest::setValues(rig.routing.storage, {0.0}, std::vector<double>(static_cast<size_t>(c.inputs), 1.0));
        rig.run(100);
        ASSERT_EQ(rig.recorder.tags, std::vector<int32_t>{0});
        const std::vector<double>& out = rig.recorder.byTag[0].frames;
        ASSERT_EQ(out.size(), 100u);
        for (int t = 0; t < 100; ++t) {
            // Partial sums of four and the last kernel keep the plain left-to-right order.
            double sum = in(0, t);
            for (int s = 1; s < c.inputs; ++s)
                sum += in(s, t);
            ASSERT_EQ(out[static_cast<size_t>(t)], sum * (1.0 / c.inputs)) << "frame " << t;
        }
        // Every partial sum and every span was given back.
        EXPECT_EQ(moduletest::slotsInUse(rig.context), 0);
    }
}


TEST(CModRouter, OutputRouterMakesHostChannelsFromInternalOnes)
{
    struct Case
    {
        const char* what;
        const char* preset;   // its "out-routing"; null: the values below
        std::vector<double> routing;
        int internal;          // internal channels reaching the router
        std::vector<int32_t> tags;
        std::vector<int32_t> sources;   // per output, the internal channel; -1 silent
    };
    const Case cases[] = {
        {"mono to stereo: channel 0 to both host outputs", "BVIO:Mono To Stereo", {}, 1, {0, 1}, {0, 0}},
        {"force mono leaves host output 1 without a channel", "BVIO:Force Mono", {}, 1, {0}, {0}},
        {"default stereo", "BVIO:Default Stereo", {}, 2, {0, 1}, {0, 1}},
        {"swapped", nullptr, {2, 1}, 2, {0, 1}, {1, 0}},
        {"3, 0 with two channels: only channel 0, silent", nullptr, {3, 0}, 2, {0}, {-1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RouterRig rig(true, c.internal);
        if (c.preset != nullptr)
            routingtest::loadEntry(c.preset, "out-routing", rig.routing.storage);
        else
            routingtest::setValues(rig.routing.storage, {0.0}, c.routing);
        routingtest::setValues(rig.grouping.storage, {0.0}, {0.0});
        rig.run(48);
        ASSERT_EQ(rig.recorder.tags, c.tags);
        for (size_t k = 0; k < c.tags.size(); ++k) {
            const moduletest::Received& r = rig.recorder.byTag[c.tags[k]];
            EXPECT_EQ(r.group, 0);
            ASSERT_EQ(r.data.size(), 1u);
            if (c.sources[k] < 0) {
                EXPECT_EQ(r.frames, std::vector<double>(48, 0.0));
            } else {
                // The internal channel's own buffer, referenced once per host channel.
                EXPECT_EQ(r.data[0], rig.writer->lastData[static_cast<size_t>(c.sources[k])]);
            }
        }
        EXPECT_EQ(moduletest::slotsInUse(rig.context), 0);
    }
}

TEST(CModRouter, NewRoutingValuesRebuildTheOutputChannels)
{
    RouterRig rig(false, 2);
    routingtest::setValues(rig.routing.storage, {0.0}, {1, 2});
    rig.run(16);
    EXPECT_EQ(rig.recorder.tags, (std::vector<int32_t>{0, 1}));
    // A change of the routing reaches the router as a changed copy and a prepare.
    routingtest::setValues(rig.routing.storage, {0.0}, {2, 0});
    rig.router.routingMask = 1;
    rig.router.changesPending = 1;
    rig.run(16);
    EXPECT_EQ(rig.recorder.tags, std::vector<int32_t>{1});
    EXPECT_EQ(rig.recorder.byTag[1].data.back(), rig.writer->lastData[0]);
}

TEST(CModRouter, BindsRoutingAndGroupingFromItsDefinition)
{
    // A router made as the process tree makes it, its parameters bound through the
    // collector; a change of the routing reaches it as a timed change.
    leveltest::Rig rig(leveltest::moduleDef("audio:modRouter", {},
                                            {{leveltest::param("routing", "1,2,0,0", "0", "16"), 0},
                                             {leveltest::param("grouping", "0,1,2,3", "0", "7"), 1}}));
    rig.create();
    auto* router = dynamic_cast<CModRouter*>(rig.process);
    ASSERT_NE(router, nullptr);
    ASSERT_NE(router->routingValue, nullptr);
    ASSERT_NE(router->groupingValue, nullptr);
    EXPECT_EQ(router->isOutput, 0);
    rig.feedPort(0, moduletest::plainChannels(4));
    rig.run(32, [](int, int q, int t) { return moduletest::testSignal(q, t); });
    EXPECT_EQ(rig.recorder->tags, (std::vector<int32_t>{0, 1}));
    EXPECT_EQ(rig.recorder->byTag[1].group, 1);
    rig.change("routing", 2.0);   // element 0 of group 0: input 0 now goes to channel 1
    rig.run(32, [](int, int q, int t) { return moduletest::testSignal(q, t); });
    ASSERT_EQ(rig.recorder->tags, std::vector<int32_t>{1});
    const std::vector<double>& mixed = rig.recorder->byTag[1].frames;
    for (int t = 0; t < 32; ++t)
        ASSERT_EQ(mixed[mixed.size() - 32 + static_cast<size_t>(t)],
                  (moduletest::testSignal(0, 32 + t) + moduletest::testSignal(1, 32 + t)) * 0.5);
}
