/*
 * Drives the mid-side coder through a small graph: a writer feeds an encoder, which a decoder may
 * follow, and a recorder keeps what arrives. The pair numbers decide which channels are coded
 * together; the rest must come through in their own buffers. Expected samples come from mid and
 * side below and are compared exactly, so those two must round as the kernels do. The choice of
 * kernel from the mode value is tested without a graph.
 */
#include "Audio/Modules/CModMSCoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <vector>

#include "Audio/Graph/CAudioParamValue.h"
#include "Audio/Kernels/QWELTKernels.h"
#include "Audio/Modules/ModuleRunTestSupport.h"
#include "Audio/Modules/RoutingPresetsTestSupport.h"

using namespace brv;
using moduletest::Channel;
using moduletest::Recorder;
using moduletest::Writer;

namespace {

/// An encoder, optionally followed by a decoder, fed by a writer and read by a recorder.
struct CoderRig
{
    CoderRig(const std::vector<Channel>& channels, bool withDecoder)
        : recorder(&context)
    {
        // Both coders share one pair list and one bypass value, so a test that sets either changes
        // the whole chain; only the mode differs. The decoder is set up even when it is not
        // connected.
        for (CModMSCoder* coder : {&encoder, &decoder}) {
            coder->context = &context;
            coder->pairsValue = &pairs;
            coder->bypassValue = &bypass;
        }
        encoder.modeValue = &encode;
        decoder.modeValue = &decode;
        routingtest::setValues(encode.storage, {0.0}, {0.0});
        routingtest::setValues(decode.storage, {1.0}, {1.0});
        routingtest::setValues(bypass.storage, {0.0}, {0.0});
        if (withDecoder) {
            encoder.connectOutput(&decoder, 0, 0);
            decoder.connectOutput(&recorder, 0, 0);
        } else {
            encoder.connectOutput(&recorder, 0, 0);
        }
        hasDecoder = withDecoder;
        // The writer opens an input on the encoder, so it is made once the chain is connected.
        writer = new Writer(&context, encoder.openExternalInput(0, 0, 0.0), channels);
    }
    // The destructor body runs before the members are destroyed, so the writer goes while the
    // encoder and the context it was given still exist.
    ~CoderRig() { delete writer; }
    template <typename F>
    void run(int n, F value)
    {
        // Each stage reads what the one before has just produced, so the order must stay writer,
        // encoder, decoder, recorder.
        writer->append(n, value);
        encoder.run();
        if (hasDecoder)
            decoder.run();
        recorder.run();
    }
    // The context is declared first and so destroyed last, after the coders and the recorder that
    // point to it.
    QWELTContext context;
    CAudioParamValue pairs, encode, decode, bypass;
    CModMSCoder encoder, decoder;
    Recorder recorder;
    Writer* writer = nullptr;
    bool hasDecoder = false;
};

// The coder's formulas, in the kernels' order.
double mid(double first, double second)
{
    return second + (second - first) * -0.5;
}
double side(double first, double second)
{
    return (second - first) * -0.5;
}

} // namespace

TEST(CModMSCoder, MidSideStereoEncodesWithEachSidesGroupAndDecodesExactly)
{
    // As the input router leaves them with "BVIO:Mid-Side Stereo": grouping 0, 1.
    const std::vector<Channel> channels = {{0, 0, 0}, {1, 1, 0}};
    // A signal on the left only gives mid 0.5 and side 0.5. Decoding adds them to 1 for the left
    // and subtracts them to 0 for the right, with no rounding in these values.
    const auto leftOnly = [](int channel, int) { return channel == 0 ? 1.0 : 0.0; };
    {
        CoderRig rig(channels, false);
        routingtest::loadEntry("BVIO:Mid-Side Stereo", "ms-pairs", rig.pairs.storage);
        rig.run(8, leftOnly);
        ASSERT_EQ(rig.recorder.tags, (std::vector<int32_t>{0, 1}));
        EXPECT_EQ(rig.recorder.byTag[0].frames, std::vector<double>(8, 0.5));
        EXPECT_EQ(rig.recorder.byTag[0].group, 0);
        EXPECT_EQ(rig.recorder.byTag[1].frames, std::vector<double>(8, 0.5));
        EXPECT_EQ(rig.recorder.byTag[1].group, 1);
    }
    {
        CoderRig rig(channels, true);
        routingtest::loadEntry("BVIO:Mid-Side Stereo", "ms-pairs", rig.pairs.storage);
        rig.run(8, leftOnly);
        EXPECT_EQ(rig.recorder.byTag[0].frames, std::vector<double>(8, 1.0));
        EXPECT_EQ(rig.recorder.byTag[1].frames, std::vector<double>(8, 0.0));
        // Every buffer slot taken during the run must have been given back by its end.
        EXPECT_EQ(moduletest::slotsInUse(rig.context), 0);
    }
}

TEST(CModMSCoder, PairsCodeTogetherAndTheOtherChannelsPassByReference)
{
    struct Case
    {
        const char* what;
        std::vector<double> pairs;
        double bypass;
        int channels;
        std::vector<std::pair<int, int>> coded;   // first and second of each pair
        std::vector<int> passed;
    };
    // The third member of a pair number finds its two places taken and passes. In the third case
    // number 0 means unpaired and number 1 has a single member, so both channels pass.
    const Case cases[] = {
        {"1, 2, 1, 2: pairs (0, 2) and (1, 3)", {1, 2, 1, 2}, 0.0, 4, {{0, 2}, {1, 3}}, {}},
        {"1, 1, 1: channel 2 passes", {1, 1, 1}, 0.0, 3, {{0, 1}}, {2}},
        {"0, 1: no partner", {0, 1}, 0.0, 2, {}, {0, 1}},
        {"bypassed", {1, 1}, 0.5, 2, {}, {0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CoderRig rig(moduletest::plainChannels(c.channels), false);
        routingtest::setValues(rig.pairs.storage, {0.0}, c.pairs);
        routingtest::setValues(rig.bypass.storage, {0.0}, {c.bypass});
        rig.run(40, moduletest::testSignal);
        std::vector<int32_t> tags;
        for (int k = 0; k < c.channels; ++k)
            tags.push_back(k);
        std::vector<int32_t> received = rig.recorder.tags;
        // Sorting leaves the order of arrival open; the test only requires that each tag arrives
        // exactly once.
        std::sort(received.begin(), received.end());
        ASSERT_EQ(received, tags);
        for (const auto& [first, second] : c.coded) {
            for (int t = 0; t < 40; ++t) {
                const double a = moduletest::testSignal(first, t);
                const double b = moduletest::testSignal(second, t);
                // Mid leaves under the tag of the pair's first channel and side under that of the
                // second, so no channel is added or lost.
                ASSERT_EQ(rig.recorder.byTag[first].frames[static_cast<size_t>(t)], mid(a, b)) << t;
                ASSERT_EQ(rig.recorder.byTag[second].frames[static_cast<size_t>(t)], side(a, b)) << t;
            }
        }
        // Equal buffer addresses show that the channel was passed on without a copy.
        for (int k : c.passed)
            EXPECT_EQ(rig.recorder.byTag[k].data[0], rig.writer->lastData[static_cast<size_t>(k)]) << k;
    }
}

TEST(CModMSCoder, ModeRoundsToEncoderOrDecoder)
{
    struct Case
    {
        const char* what;
        bool hasValues;
        std::vector<double> defaults, values;
        const QWELTKernelDesc* kernel;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The mode is rounded first, and anything but 0 decodes: 0.4 becomes 0 and encodes, -0.6
    // becomes -1 and decodes. A mode that has no number to round falls back to encoding.
    const Case cases[] = {
        {"0.4 encodes", true, {0}, {0.4}, &kQWELT_msenc},
        {"0.6 decodes", true, {0}, {0.6}, &kQWELT_msdec},
        {"-0.6 decodes", true, {0}, {-0.6}, &kQWELT_msdec},
        {"no element: the first default", true, {1}, {}, &kQWELT_msdec},
        {"no values: 0", false, {}, {}, &kQWELT_msenc},
        {"not a number encodes", true, {0}, {nan}, &kQWELT_msenc},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CAudioParamValue mode;
        if (c.hasValues)
            routingtest::setValues(mode.storage, c.defaults, c.values);
        EXPECT_EQ(CModMSCoder::kernelFor(&mode), c.kernel);
    }
}
