/*
 * Drives a stacked gain definition through a Rig and checks both the cells the stack builds and
 * the frames the sink records. Channels are sorted by group into entries, an entry holds one layer
 * of cells per depth step, and the last layer's cells feed the output. Cells are built or dropped
 * while blocks are fed, so each test feeds first and inspects afterwards. Depth changes enter
 * through the stack's own change queue, and a new channel layout enters through a new stream on
 * the writer. The last test compares one large block with many random pieces.
 */
#include "Audio/Graph/CAudioProcessStack.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "Audio/Graph/CAudioProcessMB.h"
#include "Audio/Graph/TreeTestSupport.h"
#include "Audio/Values/CAudioParamChange.h"
#include "Support/TestSupport.h"

using namespace brv;
using graphtest::AttrList;
using graphtest::Node;
using graphtest::Rig;

namespace {

/// A stacked definition of gain modules (gain 2, as many output channels as given).
struct Stacked
{
    // Extra attributes go behind the defaults. The tree types are registered before the definition
    // that names one of them is made.
    explicit Stacked(AttrList extra = {})
    {
        graphtest::registerTreeTypes();
        AttrList attributes{{"name", "modStack"}, {"is-stacked", "true"}, {"gain", "2"}};
        attributes.insert(attributes.end(), extra.begin(), extra.end());
        def = graphtest::make<CAudioProcessDefBase>(tree.root, {"audio:modTestGain", "modStack", attributes, {}});
    }
    graphtest::Tree tree;
    CAudioProcessDefBase* def = nullptr;
};

/// Channel c, frame t.
double tone(int c, int t)
{
    // Channels lie 100 apart, so a sample tells its channel as well as its frame: tone(2, 5) is
    // 305. Frames count on across feeds, so t is the position in the whole signal.
    return (c + 1) * 100.0 + t;
}

/// The tags a cell's process reads at its main port.
std::vector<int> tagsOf(const CAudioProcessStack::Cell* cell)
{
    std::vector<int> tags;
    for (int32_t k = 0; k < cell->process->mainPort->channelCount; ++k)
        tags.push_back(cell->process->mainPort->channels[k].tag);
    return tags;
}

/// Queues a depth change for every group at time seconds, as the collector delivers one.
void queueDepth(CAudioProcessStack* stack, int* key, double depth, double time)
{
    // The int's address serves as the parameter's identity: depthValues and the queued change
    // carry the same pointer. A failed ASSERT leaves only this helper, which has to return void
    // for that, and the pending flag then stays unset.
    graphtest::ResetChange change({depth});
    stack->depthValues.param = key;
    ASSERT_NE(stack->changeQueue.append(reinterpret_cast<CAudioParam*>(key), change.change, time), nullptr);
    stack->changesPending = true;
}

} // namespace

TEST(CAudioProcessStack, EachGroupGetsACellHearingOnlyItsChannels)
{
    struct Case { const char* what; AttrList attributes; std::vector<int> groups; std::vector<std::vector<int>> cellTags; };
    const Case cases[] = {
        {"groups 0 0 1 1: a cell per group", {{"channels", "4"}}, {0, 0, 1, 1}, {{0, 1}, {2, 3}}},
        {"is-channel-stack: a column per channel", {{"channels", "4"}, {"is-channel-stack", "true"}}, {0, 0, 1, 1},
         {{0}, {1}, {2}, {3}}},
        {"a group outside 0..7 reaches no cell", {{"channels", "4"}}, {0, 9, 0, -1}, {{0, 2}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Stacked s(c.attributes);
        Rig rig(s.def, 4, c.groups);
        auto* stack = dynamic_cast<CAudioProcessStack*>(rig.top);
        ASSERT_NE(stack, nullptr);
        rig.feed(16, tone);
        std::vector<std::vector<int>> cellTags;
        // Tags are gathered entry by entry and then column by column, so the expected lists fix
        // the order of both. With is-channel-stack, group 0 alone contributes {0} and {1}.
        for (CAudioProcessStack::GroupEntry* entry : stack->entries) {
            ASSERT_EQ(entry->layers.count(), 1);
            for (CAudioProcessStack::Cell* cell : entry->layers[0]->cells) {
                ASSERT_NE(cell->process, nullptr);
                EXPECT_EQ(cell->process->groupIndex, entry->group);
                EXPECT_EQ(cell->process->hasGroupIndex, 1);
                cellTags.push_back(tagsOf(cell));
            }
        }
        EXPECT_EQ(cellTags, c.cellTags);
        // At depth 1 the only layer is also the last one, so every cell is an output child.
        EXPECT_EQ(stack->outputChildren.count(), static_cast<int>(c.cellTags.size()));
    }
}

TEST(CAudioProcessStack, TheSinkHearsEveryGroupsCellsSummedByTag)
{
    Stacked s(AttrList{{"channels", "2"}});
    Rig rig(s.def, 4, {0, 0, 1, 1});
    rig.feed(16, tone);
    // Each group's cell writes tags 0 and 1: channel 0 of the sink is 2 x (channel 0 + channel 2).
    ASSERT_EQ(rig.sink.frames.size(), 2u);
    ASSERT_EQ(rig.sink.frames[0].size(), 16u);
    // Worked out: 2 x (105 + 305) = 820 here and 2 x (205 + 405) = 1220 on channel 1. Tags 2 and 3
    // of group 1 therefore land on output tags 0 and 1.
    EXPECT_EQ(rig.sink.frames[0][5], 2 * (tone(0, 5) + tone(2, 5)));
    EXPECT_EQ(rig.sink.frames[1][5], 2 * (tone(1, 5) + tone(3, 5)));
}

TEST(CAudioProcessStack, TheDepthParameterAddsAndRemovesLayers)
{
    // Each layer doubles: the sink hears 2^depth x, or x itself when no group has cells.
    struct Step { double depth; int layers; double factor; };
    // A depth of 2.4 gives two layers and -2 counts as 0. The final 1.0 checks that layers come
    // back after the group had none.
    const Step steps[] = {{3.0, 3, 8.0}, {1.0, 1, 2.0}, {2.4, 2, 4.0}, {0.0, 0, 1.0}, {-2.0, 0, 1.0}, {1.0, 1, 2.0}};
    Stacked s(AttrList{{"stack-param", "depth"}});
    Rig rig(s.def, 1);
    auto* stack = dynamic_cast<CAudioProcessStack*>(rig.top);
    ASSERT_NE(stack, nullptr);
    int key = 0;
    int position = 0;
    CAudioProcessStack::Cell* firstCell = nullptr;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.depth);
        // The change is timed at the first frame of the coming block, so all 16 frames already run
        // at the new depth.
        queueDepth(stack, &key, step.depth, position / 44100.0);
        rig.feed(16, tone);
        position += 16;
        ASSERT_EQ(stack->entries.count(), 1);
        CAudioProcessStack::GroupEntry* entry = stack->entries[0];
        EXPECT_EQ(entry->layers.count(), step.layers);
        EXPECT_EQ(entry->depth, step.layers);
        if (step.layers > 0) {
            // The last layer's cells are the output children; layer 0 keeps its cell.
            EXPECT_EQ(stack->outputChildren.count(), 1);
            EXPECT_EQ(stack->outputChildren[0], entry->layers[step.layers - 1]->cells[0]->process);
            // There is nothing to compare on the first step or after a depth of 0, where layer 0
            // went away with its cell.
            if (firstCell != nullptr) {
                EXPECT_EQ(entry->layers[0]->cells[0], firstCell);
            }
            firstCell = entry->layers[0]->cells[0];
        } else {
            EXPECT_TRUE(stack->outputChildren.isEmpty());
            firstCell = nullptr;
        }
        ASSERT_EQ(rig.sink.frames.size(), 1u);
        ASSERT_EQ(rig.sink.frames[0].size(), static_cast<size_t>(position));
        // The sink keeps the frames of all steps, so only its last one belongs surely to this
        // depth. In the third step that is frame 47: 4 x 147 = 588.
        EXPECT_EQ(rig.sink.frames[0].back(), step.factor * tone(0, position - 1));
    }
}

TEST(CAudioProcessStack, AGroupThatLeavesTheMainPortLosesItsCells)
{
    Stacked s(AttrList{{"channels", "2"}});
    Rig rig(s.def, 2, {0, 1});
    auto* stack = dynamic_cast<CAudioProcessStack*>(rig.top);
    rig.feed(8, tone);
    ASSERT_EQ(stack->entries.count(), 2);
    CAudioProcessStack::Cell* group0 = stack->entries[0]->layers[0]->cells[0];
    // The producer's next stream carries both channels in group 0.
    CAudioChannelRec layout[2];
    for (int c = 0; c < 2; ++c) {
        layout[c].tag = c;
        layout[c].group = 0;
    }
    // The new layout goes on a new stream, and the writer has to point at it before the next feed.
    // The frames already written stay in the old layout.
    rig.writer->stream = rig.writer->input->appendStream(44100.0);
    rig.writer->stream->layOut(layout, 2);
    rig.feed(8, tone);
    ASSERT_EQ(stack->entries.count(), 1);
    EXPECT_EQ(stack->entries[0]->group, 0);
    EXPECT_EQ(stack->entries[0]->layers[0]->cells[0], group0);   // the staying group keeps its cell
    EXPECT_EQ(tagsOf(group0), (std::vector<int>{0, 1}));
    EXPECT_EQ(stack->outputChildren.count(), 1);
    ASSERT_EQ(rig.sink.frames[1].size(), 16u);
    // Channel 1 now runs through the staying cell of group 0: 2 x 215 = 430 at frame 15.
    EXPECT_EQ(rig.sink.frames[1].back(), 2 * tone(1, 15));
}

TEST(CAudioProcessStack, OutputDoesNotDependOnHowTheInputIsSplitIntoBlocks)
{
    // Plain container, stack of depth 2 per group and multiband graphs, each fed 600 frames
    // at once and in random pieces: the sink hears the same frames.
    graphtest::SampleGraphs graphs;
    struct Case { const char* what; CAudioProcessDefBase* def; int channels; std::vector<int> groups; };
    const Case cases[] = {
        {"container", graphs.container, 1, {}},
        {"stack", graphs.stacked, 2, {0, 1}},
        {"multiband", graphs.multiband, 1, {}},
    };
    // The fixed seed gives the same pieces in every run. The generator is not restarted between
    // cases, so each graph meets different splits.
    std::mt19937 random(19);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::vector<double>> heard[2];
        for (int split = 0; split < 2; ++split) {
            // Each pass gets a fresh rig, so no state of the first signal reaches the second.
            Rig rig(c.def, c.channels, c.groups);
            if (auto* mb = dynamic_cast<CAudioProcessMB*>(rig.top))
                graphtest::setBandParams(mb, {400.0, 4000.0}, 3.0);
            for (int done = 0; done < 600;) {
                // Pieces are 1 to 97 frames long and the last is cut to fit: with 590 done, at
                // most 10 follow.
                const int n = split == 0 ? 600 : std::min(600 - done, 1 + static_cast<int>(random() % 97));
                rig.feed(n, tone);
                done += n;
            }
            heard[split] = rig.sink.frames;
        }
        ASSERT_EQ(heard[0].size(), static_cast<size_t>(c.channels));
        // The doubles are compared exactly, without a tolerance: a split may not even change the
        // rounding.
        EXPECT_EQ(heard[0], heard[1]);
        EXPECT_EQ(heard[0][0].size(), 600u);
    }
}
