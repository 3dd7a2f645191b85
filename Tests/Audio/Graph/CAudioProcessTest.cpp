#include "Audio/Graph/CAudioProcess.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Audio/Graph/CAudioBypassState.h"
#include "Audio/Graph/TreeTestSupport.h"
#include "Audio/Params/CAudioParamCollector.h"
#include "Audio/Support/ParamTestSupport.h"
#include "Audio/Support/ParamValuesTestSupport.h"
#include "Audio/Values/CAudioParamChange.h"
#include "Core/Base/CAllocator.h"
#include "Support/TestSupport.h"

using namespace brv;
using graphtest::AttrList;
using graphtest::gainNode;
using graphtest::linkNode;
using graphtest::Node;
using graphtest::Rig;

namespace {

/// Builds a container definition "modMain" with the given children under a fresh root.
struct Container
{
    explicit Container(std::vector<Node> children, AttrList attributes = {})
    {
        graphtest::registerTreeTypes();
        def = graphtest::make<CAudioProcessDef>(tree.root, {"audio:process-def", "modMain", attributes, children});
    }
    graphtest::Tree tree;
    CAudioProcessDef* def = nullptr;
};

const AttrList kAutoLinks{{"is-auto-links", "true"}};

/// A bypass state with id 7 that is on while its parameter reads 0 (as it does before any
/// value arrived) and off once the parameter is 1.
Node bypassState()
{
    return Node{"audio:process-bypass-state", "state", {{"id", "7"}, {"param", "enable"}, {"value", "0"}}, {}};
}

double ramp(int, int t)
{
    return t;
}

/// The sources of a slot's uses as names ("*" for the container's input) with their count.
std::vector<std::string> usesOf(const CSmallArray<CAudioLinkUse, 2>& uses)
{
    std::vector<std::string> out;
    for (const CAudioLinkUse& use : uses) {
        std::string text = use.source == nullptr ? "*" : pwtest::str(use.source->def->getAttrString(CString("name")));
        text += "/" + std::to_string(use.sourcePort) + ">" + std::to_string(use.destPort) + " x" + std::to_string(use.count);
        out.push_back(text);
    }
    return out;
}

std::vector<std::string> namesOf(const CSmallArray<CAudioProcessBase*, 4>& processes)
{
    std::vector<std::string> out;
    for (CAudioProcessBase* p : processes)
        out.push_back(pwtest::str(*p->name));
    return out;
}

using Strings = std::vector<std::string>;


} // namespace

TEST(CAudioProcess, TwoChildrenOfOneNameFailWithDupeNameAndThreeLocations)
{
    Container c({gainNode("a"), gainNode("a")});
    ASSERT_NE(c.def, nullptr);
    graphtest::Creation made(c.def, "plugin.modMain");
    const std::vector<std::string>& lines = made.lines;
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "Duplicate audio process name 'a'.");
    EXPECT_TRUE(paramtest::hasLine({lines[1]}, "Sources/Audio/Graph/CAudioProcess( ", " ) // plugin.modMain"));
    EXPECT_TRUE(paramtest::hasLine({lines[2]}, "Sources/Audio/Graph/CAudioProcess( ", " ) // plugin.modMain"));
    EXPECT_TRUE(paramtest::hasLine({lines[3]}, "Sources/Audio/Graph/CAudioProcessDefBase( ", " ) // modMain"));
    // The process stays in its slot; the slot made before the duplicate stays too.
    auto* container = dynamic_cast<CAudioProcess*>(made.process);
    ASSERT_NE(container, nullptr);
    EXPECT_EQ(container->slots.count(), 1);
}

TEST(CAudioProcess, ANewContainerHasSlotsButNoChildProcessAndPassesPort0Through)
{
    Container c({gainNode("a", {{"gain", "2"}}), gainNode("proto", {{"is-prototype", "true"}})});
    Rig rig(c.def);
    ASSERT_NE(rig.container(), nullptr);
    EXPECT_EQ(rig.container()->slots.count(), 1);   // the prototype gets no slot
    EXPECT_EQ(pwtest::str(rig.slot("a")->name), "plugin.modMain.a");
    EXPECT_EQ(rig.slot("a")->process, nullptr);
    EXPECT_TRUE(rig.container()->sequenceDirty);
    // No links and no chain: nothing is made, the input reaches the sink unchanged.
    rig.feed(64, ramp);
    EXPECT_EQ(rig.slot("a")->process, nullptr);
    EXPECT_TRUE(rig.container()->sequence.isEmpty());
    ASSERT_EQ(rig.sink.frames.size(), 1u);
    ASSERT_EQ(rig.sink.frames[0].size(), 64u);
    EXPECT_EQ(rig.sink.frames[0][63], 63.0);
}

TEST(CAudioProcess, AutoChainThroughANodeWiresRunsAndBypasses)
{
    // out = ((x * 2) [through N]) + 1 while A runs; x + 1 while A is bypassed.
    struct Case { const char* what; bool bypassA; Strings nUses; Strings bUses; Strings order; double last; };
    const Case cases[] = {
        {"A in the chain", false, {"A/0>0 x1"}, {"A/0>0 x1"}, {"plugin.modMain.A", "plugin.modMain.B"}, 2 * 9 + 1},
        {"A bypassed", true, {"*/0>0 x1"}, {"*/0>0 x1"}, {"plugin.modMain.B"}, 9 + 1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        AttrList aAttributes{{"gain", "2"}};
        if (k.bypassA)
            aAttributes.push_back({"bypass-state-id", "7"});
        else
            aAttributes.push_back({"bypass-state-id", "-1"});
        Container c({gainNode("A", aAttributes), Node{"audio:modNode", "N", {{"name", "N"}}, {}},
                     gainNode("B", {{"offset", "1"}}), bypassState()},
                    kAutoLinks);
        Rig rig(c.def);
        rig.feed(10, ramp);
        // The node keeps the use of what precedes it in the chain: A, or the input.
        EXPECT_EQ(usesOf(rig.slot("N")->uses), k.nUses);
        EXPECT_EQ(usesOf(rig.slot("B")->uses), k.bUses);
        EXPECT_EQ(usesOf(rig.container()->outputUses), Strings{"B/0>0 x1"});
        EXPECT_EQ(namesOf(rig.container()->sequence), k.order);
        EXPECT_EQ(rig.slot("N")->process, nullptr);
        EXPECT_EQ(rig.slot("A")->process == nullptr, k.bypassA);
        ASSERT_EQ(rig.sink.frames.size(), 1u);
        ASSERT_EQ(rig.sink.frames[0].size(), 10u);
        EXPECT_EQ(rig.sink.frames[0][9], k.last);
    }
}

TEST(CAudioProcess, ABypassChangeRewiresInTheStepItBecomesDue)
{
    Container c({gainNode("A", {{"gain", "2"}, {"bypass-state-id", "7"}}), gainNode("B", {{"offset", "1"}}), bypassState()},
                kAutoLinks);
    Rig rig(c.def);
    rig.feed(8, ramp);
    ASSERT_EQ(rig.sink.frames[0].size(), 8u);
    EXPECT_EQ(rig.sink.frames[0][7], 7 + 1);   // A bypassed
    // The parameter's copy of the state changes to 1 at frame 8: from then on A runs.
    int key = 0;
    CAudioBypassState* state = rig.container()->bypassStateRecords[0];
    state->valueCopy.param = &key;
    graphtest::ResetChange one({1.0});
    ASSERT_NE(rig.container()->changeQueue.append(reinterpret_cast<CAudioParam*>(&key), one.change, 8 / 44100.0),
              nullptr);
    rig.container()->changesPending = true;
    rig.feed(8, ramp);
    ASSERT_EQ(rig.sink.frames[0].size(), 16u);
    EXPECT_EQ(rig.sink.frames[0][15], 2 * 15 + 1);
    EXPECT_NE(rig.slot("A")->process, nullptr);
}

// A watcher (W reads A's output, feeds nothing and stands outside the automatic chain) is made
// and linked in the container's first step even while its state leaves it out, then parked;
// taking it in and out again makes, destroys and allocates nothing, and the output is A's
// throughout.
TEST(CAudioProcess, AWatcherIsMadeInTheFirstStepAndComesAndGoesWithoutAllocating)
{
    Container c({gainNode("A", {{"gain", "2"}}), gainNode("W", {{"bypass-state-id", "7"}, {"is-outoforder", "true"}}),
                 bypassState(), linkNode("A", "W", {{"bypass-state-id", "7"}})},
                kAutoLinks);
    Rig rig(c.def);
    rig.feed(8, ramp);
    ASSERT_EQ(rig.sink.frames[0].size(), 8u);
    EXPECT_EQ(rig.sink.frames[0][7], 2 * 7);
    CAudioProcessSlot* watcher = rig.slot("W");
    ASSERT_TRUE(watcher->isWatcher);
    EXPECT_FALSE(rig.slot("A")->isWatcher);
    ASSERT_NE(watcher->process, nullptr) << "made in the first step";
    EXPECT_TRUE(watcher->parked);
    EXPECT_EQ(namesOf(rig.container()->sequence), Strings{"plugin.modMain.A"});
    CAudioProcessBase* made = watcher->process;

    int key = 0;
    CAudioBypassState* state = rig.container()->bypassStateRecords[0];
    EXPECT_TRUE(state->leavesOutWatchersOnly);
    state->valueCopy.param = &key;
    for (int round = 0; round < 3; ++round) {
        for (double value : {1.0, 0.0}) {
            SCOPED_TRACE(std::to_string(round) + (value > 0.5 ? ": in" : ": out"));
            const int at = static_cast<int>(rig.sink.frames[0].size());
            // The first change lays the state's copy out; the later ones write its value, as a
            // parameter's changes do.
            graphtest::ResetChange change({value});
            if (round > 0)
                change.change.groupIndex = 0;
            ASSERT_NE(rig.container()->changeQueue.append(reinterpret_cast<CAudioParam*>(&key), change.change,
                                                         at / 44100.0),
                      nullptr);
            rig.container()->changesPending = true;
            CAllocationProbe::startOnThisThread();
            rig.feed(8, ramp);
            const int64_t requests = CAllocationProbe::requestCount();
            CAllocationProbe::stop();
            if (round > 0) {
                EXPECT_EQ(requests, 0) << "requests to the framework's allocator";
            }
            EXPECT_EQ(watcher->process, made);
            EXPECT_EQ(watcher->parked, value < 0.5);
            EXPECT_EQ(rig.container()->sequence.count(), value > 0.5 ? 2 : 1);
            EXPECT_EQ(rig.sink.frames[0].back(), 2 * (at + 7)) << "the output is A's";
        }
    }
}

TEST(CAudioProcess, ExplicitLinksCountUsesAndDropChildrenNotFedOnPort0)
{
    // A is fed from the input; C only through its port 1 (its port 0 link is bypassed).
    Container c({gainNode("A"), gainNode("C"), bypassState(), linkNode("*", "A"), linkNode("A", "*"),
                 linkNode("A", "*"), linkNode("A", "C/1"), linkNode("*", "C", {{"bypass-state-id", "7"}}),
                 linkNode("C", "*")});
    Rig rig(c.def);
    rig.feed(4, ramp);
    EXPECT_EQ(usesOf(rig.container()->outputUses), Strings{"A/0>0 x2"});
    CAudioProcessBase* a = rig.slot("A")->process;
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->outputCount, 1);   // two identical links give one connection
    EXPECT_EQ(rig.slot("C")->process, nullptr);
    EXPECT_TRUE(rig.slot("C")->uses.isEmpty());
    EXPECT_EQ(rig.sink.frames[0].size(), 4u);
}

TEST(CAudioProcess, CyclesDoNotHangAndAnUnplaceableOrderIsLogged)
{
    struct Case { const char* what; std::vector<Node> children; bool logsSeqErr; int processes; };
    const Case cases[] = {
        {"a port-0 cycle is not fed",
         {gainNode("A"), gainNode("B"), linkNode("A", "B"), linkNode("B", "A"), linkNode("B", "*")}, false, 0},
        {"a cycle of nodes feeds nothing",
         {Node{"audio:modNode", "N1", {{"name", "N1"}}, {}}, Node{"audio:modNode", "N2", {{"name", "N2"}}, {}},
          gainNode("B"), linkNode("N1", "N2"), linkNode("N2", "N1"), linkNode("N1", "B"), linkNode("B", "*")},
         false, 0},
        {"port-1 uses in a circle cannot be placed",
         {gainNode("A"), gainNode("B"), linkNode("*", "A"), linkNode("*", "B"), linkNode("A", "B/1"),
          linkNode("B", "A/1")},
         true, 2},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Container c(k.children);
        pwtest::LogCapture log;
        Rig rig(c.def);
        rig.feed(4, ramp);
        EXPECT_EQ(log.has("process seq err"), k.logsSeqErr);
        EXPECT_EQ(rig.container()->activeChildCount(), k.processes);
        EXPECT_TRUE(rig.container()->sequence.isEmpty());
    }
}

TEST(CAudioProcess, AChildWhoseInitFailsIsNeitherWiredNorRunAndIsTriedAgain)
{
    Container c({gainNode("A", {{"fail-init", "true"}}), gainNode("B", {{"offset", "1"}})}, kAutoLinks);
    pwtest::LogCapture log;
    Rig rig(c.def);
    const int before = graphtest::GainProcess::initCount();
    rig.feed(4, ramp);
    EXPECT_TRUE(log.has("test init failure"));
    EXPECT_EQ(rig.slot("A")->process, nullptr);
    EXPECT_TRUE(rig.slot("A")->uses.isEmpty());
    // B's use names A, which has no process: B is not wired to it, and no process of A runs.
    for (CAudioProcessBase* p : rig.container()->sequence)
        EXPECT_NE(pwtest::str(*p->name), "plugin.modMain.A");
    for (CAudioProcessBase* p : graphtest::liveProcesses())
        EXPECT_NE(pwtest::str(*p->name), "plugin.modMain.A");
    const int afterFirst = graphtest::GainProcess::initCount();
    EXPECT_GE(afterFirst - before, 1);
    rig.container()->sequenceDirty = 1;
    rig.feed(4, ramp);
    EXPECT_GT(graphtest::GainProcess::initCount(), afterFirst);   // tried at the next rebuild
}

TEST(CAudioProcess, RemovedUsesDestroyTheirProcessesAndResetReachesTheRunOrder)
{
    Container c({gainNode("A", {{"gain", "2"}, {"bypass-state-id", "7"}}), gainNode("B"), bypassState()},
                kAutoLinks);
    Rig rig(c.def);
    CAudioParamStorage& copy = rig.container()->bypassStateRecords[0]->valueCopy.storage;
    copy.storeValues(graphtest::ResetChange({1.0}).change);
    rig.feed(4, ramp);   // state off: A runs
    ASSERT_NE(rig.slot("A")->process, nullptr);
    EXPECT_EQ(rig.sink.frames[0][3], 6.0);
    // Back to 0: A is bypassed, its process goes, B reads the input.
    copy.storeValues(graphtest::ResetChange({0.0}).change);
    rig.container()->sequenceDirty = 1;
    rig.feed(4, ramp);
    EXPECT_EQ(rig.slot("A")->process, nullptr);
    EXPECT_EQ(namesOf(rig.container()->sequence), Strings{"plugin.modMain.B"});
    rig.top->reset();
    rig.feed(4, ramp);
    EXPECT_EQ(rig.sink.frames[0].back(), 11.0);
}

TEST(CAudioProcess, BypassStatesHearTheirParameterThroughTheCollectorAndItsAliases)
{
    // "enable" of the container is remapped to a parameter one level up; the bypass state
    // reads it through the alias, and the alias goes with the container.
    Container c({gainNode("A", {{"gain", "2"}, {"bypass-state-id", "7"}}), gainNode("B", {{"offset", "1"}}),
                 bypassState(), Node{"audio:param-remap", "remap", {{"orig", "enable"}, {"new", "^shared-enable"}}, {}}},
                kAutoLinks);
    valuestest::Instance instance;
    CAudioParam* shared = instance.collector->acquireParam(CString("plugin.shared-enable"));
    CAudioParamInfo info;
    valuestest::makeInfo(info, "shared-enable", {{1.0}});
    valuestest::define(shared, info);
    {
        Rig rig(c.def, 1, {}, 44100.0, instance.collector);
        auto* alias = instance.collector->links.find(CString("plugin.modMain.enable"));
        ASSERT_NE(alias, nullptr);
        EXPECT_EQ(pwtest::str(alias->value.target), "plugin.shared-enable");
        EXPECT_EQ(rig.container()->bypassStateRecords[0]->valueCopy.param, shared);
        instance.collector->dispatchPendingChanges(0.0);
        rig.feed(16, ramp);
        EXPECT_EQ(rig.sink.frames[0][15], 2 * 15 + 1);   // 1: the state is off, A runs
        valuestest::write(shared, 0, 0, {0.0});
        instance.collector->dispatchPendingChanges(16 / 44100.0);
        rig.feed(16, ramp);
        EXPECT_EQ(rig.sink.frames[0][31], 31 + 1);   // 0 from frame 16: A is left out
        EXPECT_EQ(rig.slot("A")->process, nullptr);
    }
    EXPECT_EQ(instance.collector->links.find(CString("plugin.modMain.enable")), nullptr);
}
