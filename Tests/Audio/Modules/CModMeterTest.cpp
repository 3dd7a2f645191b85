#include "Audio/Modules/CModMeter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Audio/Modules/CModMeterModule.h"
#include "Audio/Modules/LevelModuleTestSupport.h"
#include "Audio/Viz/CAudioVizSource.h"

using namespace brv;
using leveltest::Rig;

namespace {

// Readings worked out by hand are given to six significant digits.
constexpr double kSixDigits = 5e-7;

struct Packet
{
    int32_t channel, group, band;
    double time, value1, value2;
};

graphtest::Node meterDef(graphtest::AttrList attributes, const std::string& rmsTime, const std::string& release)
{
    return leveltest::moduleDef("audio:modMeter", std::move(attributes),
                                {{leveltest::param("peak-time", "0.1"), 0},
                                 {leveltest::param("rms-time", rmsTime), 1},
                                 {leveltest::param("release", release), 5}});
}

/// Every packet the meter's source holds, oldest first.
std::vector<Packet> takePackets(Rig& rig)
{
    std::vector<Packet> packets;
    CAudioVizSource* source = rig.instance.viz->findSource(CString("plugin.mod"));
    if (source == nullptr)
        return packets;
    std::vector<CAudioVizData*> taken(CAudioVizSource::kQueueCapacity);
    const int32_t n = source->takeQueued(taken.data());
    for (int32_t i = 0; i < n; ++i) {
        const auto* m = static_cast<const CAudioVizDataMeter*>(taken[static_cast<size_t>(i)]);
        packets.push_back({m->channel, m->group, m->band, m->time, m->value1, m->value2});
        CAudioVizData::releasePacket(taken[static_cast<size_t>(i)]);
    }
    return packets;
}

const CModMeterModule& moduleOf(const Rig& rig)
{
    return *static_cast<const CModMeterModule*>(static_cast<CModMeter*>(rig.process)->items[0]->module);
}

/// One packet (1470 frames at 44100 Hz, 30 a second) of 0.5, then three of silence, fed in
/// blocks of the given lengths.
std::vector<Packet> toneThenSilence(const graphtest::Node& def, const std::vector<int>& blocks)
{
    Rig rig(def);
    rig.create();
    rig.feedPort(0, moduletest::plainChannels(1));
    for (int n : blocks)
        rig.run(n, [&rig](int, int, int t) { return t < 1470 ? 0.5 : 0.0; });
    (void)rig;
    return takePackets(rig);
}

} // namespace

TEST(CModMeter, PlainReadingsOfATonePacketThenSilence)
{
    const std::vector<Packet> packets =
        toneThenSilence(meterDef({}, "0.1", "0"), moduletest::blockSplit(4 * 1470, false, 0));
    ASSERT_EQ(packets.size(), 4u);
    const double value1[] = {0.442880, 0.205560, 0.095409};
    for (size_t i = 0; i < 3; ++i)
        EXPECT_NEAR(packets[i].value1, value1[i], kSixDigits) << i;
    // The held peak: the tone's for three packets (peak-time 0.1 s = 3 packets), then the
    // largest value left in the ring.
    EXPECT_EQ(packets[0].value2, 0.5);
    EXPECT_EQ(packets[1].value2, 0.5);
    EXPECT_EQ(packets[2].value2, 0.5);
    EXPECT_NEAR(packets[3].value2, 0.442880, kSixDigits);
    for (const Packet& p : packets) {
        EXPECT_EQ(p.channel, 0);
        EXPECT_EQ(p.group, 0);
        EXPECT_EQ(p.band, 0);
    }
}

TEST(CModMeter, ReadingsDoNotDependOnBlocksAndCarryTheirStepsEnd)
{
    const graphtest::Node def = meterDef({}, "0.1", "0");
    const std::vector<Packet> whole = toneThenSilence(def, moduletest::blockSplit(4 * 1470, false, 0));
    for (unsigned seed : {4u, 5u, 6u}) {
        SCOPED_TRACE(seed);
        const std::vector<int> blocks = moduletest::blockSplit(4 * 1470, true, seed);
        const std::vector<Packet> split = toneThenSilence(def, blocks);
        ASSERT_EQ(split.size(), whole.size());
        int end = 0;
        size_t b = 0;
        for (size_t i = 0; i < split.size(); ++i) {
            EXPECT_EQ(split[i].value1, whole[i].value1) << i;
            EXPECT_EQ(split[i].value2, whole[i].value2) << i;
            // Packet i ends at frame 1470 (i + 1): stamped with the end of its block.
            while (end < 1470 * static_cast<int>(i + 1))
                end += blocks[b++];
            EXPECT_NEAR(split[i].time, end / 44100.0, 1e-12) << i;
        }
    }
}

TEST(CModMeter, ReleasedFollowerFallsWithTheReleaseTime)
{
    Rig rig(meterDef({}, "0.0001", "0.75"));
    rig.create();
    rig.feedPort(0, moduletest::plainChannels(1));
    for (int i = 0; i < 30; ++i)
        rig.run(1470, [](int, int, int) { return 1.0; });
    takePackets(rig);
    rig.run(1470, [](int, int, int) { return 0.0; });
    const std::vector<Packet> packets = takePackets(rig);
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_NEAR(packets[0].value1, 0.902760, kSixDigits);
}

TEST(CModMeter, InvertedMetersSendTheReciprocals)
{
    const std::vector<Packet> plain =
        toneThenSilence(meterDef({}, "0.1", "0"), moduletest::blockSplit(1470, false, 0));
    const std::vector<Packet> inverted =
        toneThenSilence(meterDef({{"is-inverted", "true"}}, "0.1", "0"), moduletest::blockSplit(1470, false, 0));
    ASSERT_EQ(plain.size(), 1u);
    ASSERT_EQ(inverted.size(), 1u);
    EXPECT_EQ(inverted[0].value2, 2.0) << "a peak reading of 0.5";
    EXPECT_EQ(inverted[0].value1, 1.0 / plain[0].value1);
}

TEST(CModMeter, PacketLengthFollowsTheRateTheDefinitionOrTheEnvironmentGives)
{
    struct Case
    {
        const char* fps;   // null: no attribute
        int32_t packet;
    };
    // The environment of the product's instance gives 30 a second.
    const Case cases[] = {{nullptr, 1470}, {"60", 735}, {"60,5", 729}, {"60.5", 729}, {"60 ", 1470}, {"0", 1470},
                          {"-", 1470}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fps != nullptr ? c.fps : "(none)");
        graphtest::AttrList attributes;
        if (c.fps != nullptr)
            attributes.push_back({"fps", c.fps});
        Rig rig(meterDef(attributes, "0.1", "0"));
        rig.create();
        rig.feedPort(0, moduletest::plainChannels(1));
        rig.run(16, [](int, int, int) { return 0.0; });
        EXPECT_EQ(moduleOf(rig).packetLength, c.packet);
    }
}

TEST(CModMeter, DifferenceOfEqualSignalsReadsOne)
{
    Rig rig(leveltest::moduleDef("audio:modMeter", {{"is-diff", "true"}},
                                 {{leveltest::param("rms-time", "0.01"), 1}}));
    rig.create();
    rig.feedPort(0, moduletest::plainChannels(1));
    rig.feedPort(1, moduletest::plainChannels(1));
    rig.run(2 * 1470, [](int, int, int t) { return std::sin(0.01 * t); });
    const std::vector<Packet> packets = takePackets(rig);
    ASSERT_EQ(packets.size(), 2u);
    for (const Packet& p : packets) {
        EXPECT_EQ(p.value1, 1.0);
        EXPECT_EQ(p.value2, 1.0);
    }
}
