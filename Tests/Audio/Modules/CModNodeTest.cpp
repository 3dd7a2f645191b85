/*
 * Runs one block at a time through a pass-through node and through the graph's output terminal,
 * and checks what reaches the far side. A Writer queues frames with tag, group and latency on an
 * external input. The node's run or the terminal's steps then take them up, and Recorders or host
 * buffers show the result. The shared QWELTContext owns the sample buffers, so its count of slots
 * in use shows whether spans are still held. Writers are attached before the first run, and each
 * appends before the step meant to read it.
 */
#include "Audio/Modules/CModNode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "Audio/Modules/CModOutput.h"
#include "Audio/Modules/ModuleRunTestSupport.h"
#include "Audio/Params/CAudioEnv.h"

using namespace brv;
using moduletest::Channel;
using moduletest::Recorder;
using moduletest::Writer;

// Ownership is checked by counting: the slot count must stay level while consumers still have to
// read, and must return to the same figure after each later block. Comparing data pointers between
// recorders shows that they read one buffer and not equal copies.
TEST(CModNode, PassesEveryChannelToEveryConsumerByReference)
{
    // With 0 consumers nobody takes the spans, so this case shows that the node does not pile up
    // buffers when its output is unconnected.
    for (int consumers : {0, 1, 3}) {
        SCOPED_TRACE(consumers);
        QWELTContext context;
        CModNode node;
        node.context = &context;
        std::vector<std::unique_ptr<Recorder>> recorders;
        for (int r = 0; r < consumers; ++r) {
            recorders.push_back(std::make_unique<Recorder>(&context));
            node.connectOutput(recorders.back().get(), 0, 0);
        }
        // Tags and groups as a router leaves them; latencies differ per channel.
        const std::vector<Channel> channels = {{0, 0, 4}, {1, 2, 9}, {5, 3, 0}};
        // The channels arrive with latencies 4, 9 and 0, yet each output channel must report the
        // node's single maxLatency, while tags and groups go through untouched.
        Writer writer(&context, node.openExternalInput(0, 0, 0.0), channels);
        writer.append(64, moduletest::testSignal);
        node.run();
        EXPECT_EQ(node.outputChannelCount, 3);
        for (int k = 0; k < node.outputChannelCount; ++k) {
            EXPECT_EQ(node.outputChannels[k].tag, channels[static_cast<size_t>(k)].tag);
            EXPECT_EQ(node.outputChannels[k].group, channels[static_cast<size_t>(k)].group);
            EXPECT_EQ(node.outputChannels[k].latency, node.maxLatency) << "every channel carries the input latency";
        }
        // The spans wait in the consumers' queues: their buffers are released only when the
        // last consumer has read them.
        const int queued = moduletest::slotsInUse(context);
        // The count is compared before each consumer runs, never after the last one. The drop that
        // the last read causes is checked below through held.
        for (size_t r = 0; r < recorders.size(); ++r) {
            EXPECT_EQ(moduletest::slotsInUse(context), queued) << "released before consumer " << r << " read it";
            recorders[r]->run();
            ASSERT_EQ(recorders[r]->tags, (std::vector<int32_t>{0, 1, 5}));
            for (int32_t tag : recorders[r]->tags) {
                const moduletest::Received& got = recorders[r]->byTag[tag];
                EXPECT_EQ(got.group, tag == 0 ? 0 : tag == 1 ? 2 : 3);
                EXPECT_EQ(got.frames.size(), 64u);
                // The very frames the node read: no copy.
                EXPECT_EQ(got.data[0], recorders[0]->byTag[tag].data[0]);
            }
        }
        // What is still held after a block (the latency alignment's delay lines) stays the
        // same block after block: nothing the node handed on is kept.
        const int held = moduletest::slotsInUse(context);
        // A drop is expected only where a consumer had spans queued; with none, the two counts may
        // be equal.
        if (consumers > 0) {
            EXPECT_LT(held, queued);
        }
        for (int b = 0; b < 3; ++b) {
            writer.append(64, moduletest::testSignal);
            node.run();
            for (auto& recorder : recorders)
                recorder->run();
            EXPECT_EQ(moduletest::slotsInUse(context), held);
        }
    }
}

TEST(CModOutput, PublishesTheGraphLatencyAtTheFirstBlockThatCarriesIt)
{
    QWELTContext context;
    CAudioEnv env;
    CModOutput terminal;
    terminal.context = &context;
    terminal.audioEnv = &env;
    CAudioPortInput* input = terminal.openExternalInput(0, 0, 0.0);
    // What the host wrapper's writing of the outputs does with the terminal: take each step.
    const auto block = [&terminal] {
        // nextStep opens a step and stepDone closes it, so the two are called in pairs. The loop
        // ends when there is no step to take or when stepDone returns true.
        while (terminal.nextStep())
            if (terminal.stepDone())
                break;
    };
    Writer first(&context, input, {{0, 0, 64}, {1, 0, 64}});
    first.append(256, moduletest::testSignal);
    EXPECT_EQ(env.latency, 0) << "before the first block";
    block();
    EXPECT_EQ(env.latency, 64);
    // A new layout (another oversampling filter, say) is queued behind what is still there.
    first.append(256, moduletest::testSignal);
    // Both writers feed the same input, so these 128-latency spans lie behind the 256 frames that
    // first has just queued.
    Writer second(&context, input, {{0, 0, 128}, {1, 0, 128}});
    second.append(256, moduletest::testSignal);
    // A single step by hand reads only the older frames, which makes the moment before the latency
    // change visible. It must be closed with stepDone before block() opens the next.
    terminal.nextStep();
    EXPECT_EQ(env.latency, 64) << "the new latency has not reached the terminal yet";
    terminal.stepDone();
    block();
    EXPECT_EQ(env.latency, 128);
}

TEST(CModOutput, WritesSilenceIntoTheHostOutputsNoChannelReaches)
{
    for (const bool isDouble : {false, true}) {
        SCOPED_TRACE(isDouble ? "64-bit" : "32-bit");
        QWELTContext context;
        CAudioEnv env;
        CModOutput terminal;
        terminal.context = &context;
        terminal.audioEnv = &env;
        terminal.hostOutputCount = 4;
        terminal.isDoublePrecision = isDouble ? 1 : 0;
        CAudioPortInput* input = terminal.openExternalInput(0, 0, 0.0);
        // The graph reaches host channels 0 and 2; 1 and 3 hold what the host left there.
        Writer writer(&context, input, {{0, 0, 0}, {2, 0, 0}});
        constexpr int kFrames = 96;
        writer.append(kFrames, moduletest::testSignal);
        // Filling with 0.5 makes a channel the terminal skipped stand out, since untouched memory
        // would otherwise read as silence.
        std::vector<std::vector<float>> out32(4, std::vector<float>(kFrames, 0.5f));
        std::vector<std::vector<double>> out64(4, std::vector<double>(kFrames, 0.5));
        std::vector<void*> outputs;
        for (int c = 0; c < 4; ++c)
            outputs.push_back(isDouble ? static_cast<void*>(out64[static_cast<size_t>(c)].data())
                                       : static_cast<void*>(out32[static_cast<size_t>(c)].data()));
        terminal.writeOutputs(outputs.data(), kFrames, 0);
        for (int c : {1, 3})
            for (int t = 0; t < kFrames; ++t) {
                const double got = isDouble ? out64[static_cast<size_t>(c)][static_cast<size_t>(t)]
                                            : out32[static_cast<size_t>(c)][static_cast<size_t>(t)];
                ASSERT_EQ(got, 0.0) << "channel " << c << ", frame " << t;
                // Negative zero compares equal to 0.0, so the sign bit needs a check of its own.
                ASSERT_FALSE(std::signbit(got)) << "channel " << c << ", frame " << t;
            }
        for (int t = 0; t < kFrames; ++t) {
            const double got = isDouble ? out64[0][static_cast<size_t>(t)] : out32[0][static_cast<size_t>(t)];
            const double want = moduletest::testSignal(0, t);
            // A 32-bit output holds the signal rounded to float, so the expected value takes the
            // same rounding before the exact comparison.
            ASSERT_EQ(got, isDouble ? want : static_cast<double>(static_cast<float>(want))) << "frame " << t;
        }
    }
}
