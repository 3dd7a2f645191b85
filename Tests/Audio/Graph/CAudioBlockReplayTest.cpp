// When the block replay arms, replays and disarms, on blocks that make their calls through a
// kernel context the way a graph's steps do.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Audio/Graph/CAudioBlockReplay.h"
#include "Audio/Kernels/QWELTContext.h"
#include "Audio/Kernels/QWELTKernels.h"

using namespace brv;

namespace {

/// A graph in miniature: each block takes a buffer, fills it with the block's number and
/// gives it back, and advances its time; or is replayed.
struct MiniGraph
{
    MiniGraph()
    {
        EXPECT_TRUE(context->reserveRoom(8, 4096 * 8));
        EXPECT_TRUE(replay.reserve(64, 64));
        replay.setAllowed(true);
    }
    /// One block of frames frames; true when it was replayed.
    bool block(int32_t frames, bool keepBuffer = false, bool spoil = false)
    {
        if (replay.beginBlock(frames, changes)) {
            replay.replay();
            return true;
        }
        const QWELTBufferHandle h = context->acquireBuffer(frames * 8);
        context->run(kQWELT_fillc, frames, 1.0, h);
        if (keepBuffer)
            kept.push_back(h);
        else
            context->releaseBuffer(h);
        const double delta = frames / 48000.0;
        time += delta;
        if (context->tape != nullptr) {
            context->tape->recordTime(&time, delta);
            if (spoil)
                context->tape->spoil();
        }
        replay.endBlock(changes);
        return false;
    }
    std::unique_ptr<QWELTContext> context{new QWELTContext()};
    CAudioBlockReplay replay{context.get()};
    uint32_t changes = 0;
    double time = 0.0;
    std::vector<QWELTBufferHandle> kept;
};

} // namespace

TEST(CAudioBlockReplay, TwoSteadyBlocksOfOneLengthArmItAndAnythingElseDisarmsIt)
{
    struct Case
    {
        const char* name;
        std::function<bool(MiniGraph&)> event;  // runs the block after the armed ones
        bool replays;                           // whether that block was replayed
    };
    const Case cases[] = {
        {"nothing", [](MiniGraph& g) { return g.block(64); }, true},
        {"another length", [](MiniGraph& g) { return g.block(32); }, false},
        {"a change delivered",
         [](MiniGraph& g) {
             ++g.changes;
             return g.block(64);
         },
         false},
        {"the graph's structure changed",
         [](MiniGraph& g) {
             g.context->bumpGeneration();
             return g.block(64);
         },
         false},
        {"replay no longer allowed",
         [](MiniGraph& g) {
             g.replay.setAllowed(false);
             const bool replayed = g.block(64);
             g.replay.setAllowed(true);
             return replayed;
         },
         false},
        {"disarmed", [](MiniGraph& g) {
             g.replay.disarm();
             return g.block(64);
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MiniGraph graph;
        EXPECT_FALSE(graph.block(64));
        EXPECT_FALSE(graph.block(64));
        EXPECT_TRUE(graph.block(64));
        EXPECT_EQ(c.event(graph), c.replays);
        // Two steady blocks after it arm the replay again.
        const int32_t frames = std::string(c.name) == "another length" ? 32 : 64;
        int waited = 0;
        while (!graph.block(frames) && waited < 4)
            ++waited;
        EXPECT_LE(waited, 2);
    }
}

TEST(CAudioBlockReplay, ABlockThatKeepsABufferOrSpoilsItsTapeIsNoSteadyBlock)
{
    for (bool keep : {true, false}) {
        SCOPED_TRACE(keep ? "a buffer kept" : "a spoiled tape");
        MiniGraph graph;
        for (int b = 0; b < 6; ++b)
            EXPECT_FALSE(graph.block(64, keep, !keep));
        EXPECT_EQ(graph.replay.armings, 0);
        EXPECT_FALSE(graph.block(64));
        EXPECT_TRUE(graph.block(64) || graph.block(64));
    }
}

TEST(CAudioBlockReplay, AReplayedBlockAddsTheTimeTheStepLoopWouldHave)
{
    MiniGraph replayed;
    MiniGraph loop;
    loop.replay.setAllowed(false);
    const int32_t lengths[] = {64, 64, 64, 64, 7, 7, 7, 7, 7, 1000, 1000, 1000, 1000, 3, 3, 3};
    for (int round = 0; round < 50; ++round)
        for (int32_t n : lengths) {
            replayed.block(n);
            loop.block(n);
        }
    EXPECT_GT(replayed.replay.replayedBlocks, 50 * 4);
    EXPECT_EQ(loop.replay.replayedBlocks, 0);
    // To the bit: the replay adds the same doubles in the same order.
    EXPECT_EQ(replayed.time, loop.time);
}
