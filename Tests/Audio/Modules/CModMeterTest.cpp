#include "Audio/Modules/CModMeter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Audio/Kernels/QWELTCallTape.h"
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

namespace {

// The meter of each mode, in ratio mode ("use-bias") where it has one.
struct MeterMode
{
    const char* what;
    graphtest::AttrList attributes;
    bool ratio;
    bool diff;
};

const MeterMode kMeterModes[] = {
    {"plain", {}, false, false},
    {"compression", {{"is-compression", "true"}}, false, false},
    {"compression, ratio", {{"is-compression", "true"}}, true, false},
    {"difference", {{"is-diff", "true"}}, false, true},
    {"difference, ratio", {{"is-diff", "true"}}, true, true},
};

graphtest::Node modeDef(const MeterMode& mode)
{
    return leveltest::moduleDef("audio:modMeter", mode.attributes,
                                {{leveltest::param("peak-time", "0.1"), 0},
                                 {leveltest::param("rms-time", "0.02"), 1},
                                 {leveltest::param("gain", "1.5"), 2},
                                 {leveltest::param("bias-time", "0.05"), 3},
                                 {leveltest::param("use-bias", mode.ratio ? "1" : "0"), 4},
                                 {leveltest::param("release", "0.3"), 5}});
}

/// Channel q's input (port 0) and reference (port 1) at frame t.
double meterInput(int q, int t)
{
    return moduletest::testSignal(q, t);
}

double meterReference(int q, int t)
{
    return 0.5 * moduletest::testSignal(q + 3, t) + 0.1 * (q + 1);
}

/// Runs a meter of mode over channels with the inputs above, in blocks; channel first is
/// the first one fed (a meter of one channel then measures channel first's signal).
struct MeterRun
{
    MeterRun(const MeterMode& mode, int channels, int first = 0) : rig(modeDef(mode)), first(first)
    {
        rig.create();
        rig.feedPort(0, moduletest::plainChannels(channels));
        if (mode.diff)
            rig.feedPort(1, moduletest::plainChannels(channels));
    }
    /// A block of n frames from frame at on (at < 0: the frames carry on).
    void block(int n, int at = -1)
    {
        const int from = at < 0 ? done : at;
        rig.run(n, [this, from](int w, int q, int t) {
            const int channel = first + q;
            const int frame = t - done + from;
            return w == 0 ? meterInput(channel, frame) : meterReference(channel, frame);
        });
        done += n;
    }
    leveltest::Rig rig;
    int first;
    int done = 0;
};

const CModMeterModule& moduleOfItem(const leveltest::Rig& rig, int item)
{
    return *static_cast<const CModMeterModule*>(static_cast<CModMeter*>(rig.process)->items[item]->module);
}

void expectSamePackets(const std::vector<Packet>& got, const std::vector<Packet>& expected)
{
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].value1, expected[i].value1) << "packet " << i;
        EXPECT_EQ(got[i].value2, expected[i].value2) << "packet " << i;
        EXPECT_EQ(got[i].time, expected[i].time) << "packet " << i;
        EXPECT_EQ(got[i].group, expected[i].group) << "packet " << i;
        EXPECT_EQ(got[i].band, expected[i].band) << "packet " << i;
    }
}

std::vector<Packet> packetsOfChannel(const std::vector<Packet>& packets, int channel)
{
    std::vector<Packet> of;
    for (const Packet& p : packets)
        if (p.channel == channel)
            of.push_back(p);
    return of;
}

} // namespace

TEST(CModMeter, ChannelsSteppingTogetherSendWhatEachSendsAlone)
{
    constexpr int kFrames = 5 * 1470 + 333;
    for (const MeterMode& mode : kMeterModes)
    for (int channels : {2, 3, 5})
    for (unsigned seed : {0u, 7u}) {
        SCOPED_TRACE(std::string(mode.what) + ", " + std::to_string(channels) + " channels, "
                     + (seed == 0 ? "blocks of 512" : "random blocks"));
        const std::vector<int> blocks = moduletest::blockSplit(kFrames, seed != 0, seed);
        MeterRun together(mode, channels);
        for (int n : blocks)
            together.block(n);
        const std::vector<Packet> all = takePackets(together.rig);
        EXPECT_GE(all.size(), static_cast<size_t>(5 * channels));
        for (int q = 0; q < channels; ++q) {
            SCOPED_TRACE("channel " + std::to_string(q));
            MeterRun alone(mode, 1, q);
            for (int n : blocks)
                alone.block(n);
            expectSamePackets(packetsOfChannel(all, q), takePackets(alone.rig));
        }
    }
}

TEST(CModMeter, AReplayedJointStepSendsThePacketsOfTheStepLoop)
{
    // A block recorded on a tape and replayed, against the same block run twice by the step
    // loop; blocks of 200 frames put the readings (every 1470 frames) at other places in them.
    constexpr int kBlock = 200;
    for (const MeterMode& mode : kMeterModes) {
        SCOPED_TRACE(mode.what);
        MeterRun replayed(mode, 2);
        MeterRun loop(mode, 2);
        QWELTCallTape tape;
        ASSERT_TRUE(tape.reserve(1024, 1024));
        for (int b = 0; b < 20; ++b) {
            replayed.block(kBlock);
            loop.block(kBlock);
        }
        replayed.rig.context.tape = &tape;
        replayed.block(kBlock);
        replayed.rig.context.tape = nullptr;
        // (The rig's writer leaves input behind, which a block replay would not take for a
        // steady block; the tape holds the block's entries all the same.)
        // The step ran jointly: the first channel's entry runs both.
        EXPECT_EQ(moduleOfItem(replayed.rig, 0).jointCount, 2);
        const int at = loop.done;
        loop.block(kBlock);
        for (int r = 0; r < 16; ++r) {
            // The replay reads the recorded block's input buffers again: the loop feeds the
            // same frames.
            tape.replay();
            loop.block(kBlock, at);
        }
        const std::vector<Packet> got = takePackets(replayed.rig);
        const std::vector<Packet> expected = takePackets(loop.rig);
        EXPECT_GE(expected.size(), 4u);
        for (int q = 0; q < 2; ++q) {
            SCOPED_TRACE("channel " + std::to_string(q));
            expectSamePackets(packetsOfChannel(got, q), packetsOfChannel(expected, q));
        }
        for (int item = 0; item < 2; ++item)
            EXPECT_EQ(moduleOfItem(replayed.rig, item).framesToReading, moduleOfItem(loop.rig, item).framesToReading);
    }
}
