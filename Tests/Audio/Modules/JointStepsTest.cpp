// Sibling alpha envelope terminals in one container step side by side where they are
// consecutive and none reads another, sharing the lanes calls of their followers; the graph's
// output must be, to the bit, what running each terminal on its own gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "Audio/Graph/CAudioProcess.h"
#include "Audio/Graph/TreeTestSupport.h"
#include "Audio/Modules/CModProcessSwitch.h"
#include "Audio/Modules/CModProcessSwitchDef.h"
#include "Core/App/Application.h"
#include "Core/Base/CAllocator.h"
#include "EnvModuleRig.h"
#include "FilterModuleRig.h"
// ModulesAcrossBlocksTest.cpp defines the hooks of this program.
#define PW_LIBC_HOOKS_ELSEWHERE
#include "Support/LibcCountingHooks.h"

using namespace brv;
using graphtest::AttrList;
using graphtest::linkNode;
using graphtest::Node;

namespace {

constexpr double kRate = 44100.0;

/// An alpha envelope child named name: fast attack, given release, the inverse switch.
Node envNode(const std::string& name, const std::string& release, const std::string& inverse, bool smooth)
{
    AttrList attributes{{"name", name}, {"xfade-length", "0.004"}};
    if (smooth)
        attributes.push_back({"is-smooth-update", "true"});
    Node node{"audio:modAlphaEnv", name, attributes, {}};
    const std::vector<std::pair<std::string, std::string>> params = {
        {"attack", "0.0005"}, {"release", release}, {"attackmode", "2"}, {"releasemode", "2"},
        {"inverse", inverse}, {"minrate", "0.2"},   {"punch", "1"},      {"feedback", "0"}};
    for (size_t k = 0; k < params.size(); ++k)
        envtest::bind(node.children, params[k].first, static_cast<int>(k), params[k].second);
    return node;
}

/// A transient damper child named name with the given slow rise time (the fast one 0.1 ms).
Node damperNode(const std::string& name, const std::string& slowRise, bool smooth)
{
    AttrList attributes{{"name", name}, {"xfade-length", "0.004"}};
    if (smooth)
        attributes.push_back({"is-smooth-update", "true"});
    Node node{"audio:modAlphaTRDamper", name, attributes, {}};
    envtest::bind(node.children, "minattack", 0, "0.0001");
    envtest::bind(node.children, "maxattack", 1, slowRise);
    return node;
}

/// A band named name whose damper follows an envelope of the band's input with the given
/// release: the two bands' dampers read different signals.
Node damperBand(const std::string& name, const std::string& release, const std::string& slowRise, bool smooth)
{
    return Node{"audio:process-def",
                name,
                {{"name", name}},
                {envNode("A", release, "0", false), damperNode("D", slowRise, smooth), linkNode("*", "A"),
                 linkNode("A", "D"), linkNode("D", "*")}};
}

/// The children envs, each reading the container's input and feeding its output.
std::vector<Node> parallel(const std::vector<Node>& envs)
{
    std::vector<Node> children = envs;
    for (const Node& env : envs) {
        children.push_back(linkNode("*", env.name));
        children.push_back(linkNode(env.name, "*"));
    }
    return children;
}

/// An IIR filter child named name running the filter bench's generator index (1 low-pass,
/// 2 high-pass, 4 first-order high-pass, 5 a chain of three kinds of section); a change of
/// "index" crossfades.
Node filterNode(const std::string& name, const char* index)
{
    Node node = filtermodtest::iirNode(index,
                                       {{"name", name}, {"xfade-length", "0.004"}, {"smooth-update-params", "index"}});
    node.name = name;
    return node;
}

/// A process switch child named name whose "index" (0 at first) picks the filter of
/// generator index first or second (see filterNode).
Node switchNode(const std::string& name, const char* first, const char* second)
{
    static std::once_flag once;
    std::call_once(once, [] {
        delete CObject::registerCreator(CString("audio:modProcessSwitch"), &CModProcessSwitchDef::create,
                                        &CObject::buildHandlerMap);
    });
    Node node{"audio:modProcessSwitch",
              name,
              {{"name", name}, {"process-list", "0:.f1;1:.f2"}, {"def-index", "0"}, {"def-child-name", "mod"}},
              {}};
    envtest::bind(node.children, "index", 0, "0");
    envtest::bind(node.children, "count", 1, "0");
    node.children.push_back(filterNode("f1", first));
    node.children.push_back(filterNode("f2", second));
    return node;
}

/// A band: a container child named name holding children (as the product's two bands).
Node band(const std::string& name, const std::vector<Node>& children)
{
    return Node{"audio:process-def", name, {{"name", name}}, children};
}

/// A denormal guard child named name (it takes a noise seed for each module it makes).
Node denormNode(const std::string& name)
{
    return Node{"audio:modDenorm", name, {{"name", name}}, {}};
}

/// A level per channel: hits every 1500 frames, a different pitch and size on each channel.
double levelOf(int c, int t)
{
    return (0.3 + 0.1 * c) * std::exp(-(t % 1500) / 250.0) * std::fabs(std::sin(t * (0.02 + 0.007 * c))) + 0.005;
}

/// Block lengths of 1 to 700 frames adding up to total.
std::vector<int> randomBlocks(int total, unsigned seed)
{
    std::mt19937 rng(seed);
    std::vector<int> blocks;
    for (int left = total; left > 0; left -= blocks.back())
        blocks.push_back(std::min(static_cast<int>(rng() % 700) + 1, left));
    return blocks;
}

/// A parameter write due at a frame of the input: the full name below the container.
struct Change
{
    const char* param;   // "A.release"
    double value;
    int frame;
};

/// One container of the given children fed by channels of levelOf and read by a sink;
/// separate: no joint runs at all; unchained: joint runs without chained members.
struct Graph
{
    Graph(const std::vector<Node>& children, int channels, bool separate, bool unchained = false)
        : channelCount(channels)
    {
        envtest::registerModuleTypes();
        graphtest::registerTreeTypes();
        def = graphtest::make<CAudioProcessDefBase>(shared.paramcvt->parent,
                                                     {"audio:process-def", "modMain", {{"name", "modMain"}}, children});
        if (def == nullptr)
            return;
        // IIR filters (children or a switch's alternatives) design through the filter
        // bench's generator array.
        for (const Node& child : children)
            if (child.tag == "audio:modFilterIIR"
                || (child.tag == "audio:modProcessSwitch" && !child.children.empty()
                    && child.children.back().tag == "audio:modFilterIIR")) {
                filtermodtest::makeGenArray(shared.paramcvt->parent);
                break;
            }
        rig = std::make_unique<graphtest::Rig>(def, channels, std::vector<int>{}, kRate, instance.collector);
        rig->env.separateSteps = separate;
        rig->env.unchainedSteps = unchained;
    }
    /// Runs blocks; each change is written as soon as the block in which it falls is
    /// reached (its parameter exists from the first block on). From the frame rateFrom on,
    /// the input comes at rate (a new stream, as after a host's rate change).
    void run(const std::vector<int>& blocks, const std::vector<Change>& changes, int rateFrom = -1,
             double rate = kRate)
    {
        for (int n : blocks) {
            if (rateFrom >= 0 && position >= rateFrom) {
                rateFrom = -1;
                brv::test::ExternalWriter& writer = *rig->writer;
                CAudioChannelRec layout[CAudioModule::kMaxChannels];
                for (int c = 0; c < channelCount; ++c)
                    layout[c].tag = c;
                writer.stream = writer.input->appendStream(rate);
                writer.stream->layOut(layout, channelCount);
            }
            for (const Change& c : changes)
                if (position > 0 && c.frame >= position && c.frame < position + n) {
                    const std::string name = "plugin.modMain." + std::string(c.param);
                    valuestest::write(instance.collector->acquireParam(CString(name.c_str())), 0, 0, {c.value}, false,
                                      c.frame / kRate, true);
                }
            rig->feed(n, levelOf);
            position += n;
        }
    }
    /// The length of each run of the container's run order (1: a child that runs alone).
    std::vector<int32_t> runs() const { return runsOf(rig->container()); }
    static std::vector<int32_t> runsOf(const CAudioProcess* container)
    {
        std::vector<int32_t> lengths;
        for (int32_t i = 0; i < container->sequence.count(); i += container->runLengths[i])
            lengths.push_back(container->runLengths[i]);
        return lengths;
    }
    /// The runs of each child container, in run order.
    std::vector<std::vector<int32_t>> bandRuns() const
    {
        std::vector<std::vector<int32_t>> result;
        for (const CAudioProcessBase* child : rig->container()->sequence)
            if (const auto* band = dynamic_cast<const CAudioProcess*>(child))
                result.push_back(runsOf(band));
        return result;
    }

    int channelCount;
    int position = 0;   // frames fed so far
    paramtest::SharedConverters shared;
    valuestest::Instance instance;
    CAudioProcessDefBase* def = nullptr;
    std::unique_ptr<graphtest::Rig> rig;
};

/// Runs the children joint and separate over random blocks of kFrames (two splits), with
/// the changes, and expects the outputs equal to the bit; check then looks at both graphs.
void expectBitsOfSeparateSteps(const std::vector<Node>& children, int channels, const std::vector<Change>& changes,
                               const std::function<void(const Graph& joint, const Graph& separate)>& check)
{
    constexpr int kFrames = 5000;
    for (unsigned seed : {1u, 2u}) {
        SCOPED_TRACE(seed);
        const std::vector<int> blocks = randomBlocks(kFrames, seed);
        Graph joint(children, channels, false);
        Graph unchained(children, channels, false, true);
        Graph separate(children, channels, true);
        ASSERT_NE(joint.rig, nullptr);
        ASSERT_NE(unchained.rig, nullptr);
        ASSERT_NE(separate.rig, nullptr);
        joint.run(blocks, changes);
        unchained.run(blocks, changes);
        separate.run(blocks, changes);
        const auto& out = joint.rig->sink.frames;
        ASSERT_EQ(out.size(), static_cast<size_t>(channels));
        for (const auto& channel : out)
            ASSERT_EQ(channel.size(), static_cast<size_t>(kFrames));
        EXPECT_EQ(out, separate.rig->sink.frames);
        EXPECT_EQ(unchained.rig->sink.frames, separate.rig->sink.frames);
        check(joint, separate);
    }
}

/// Siblings in one container: the length of each run of its run order expected when they
/// step jointly (1: the child runs alone), with the changes written meanwhile.
struct SiblingCase
{
    const char* what;
    std::vector<Node> children;
    int channels;
    std::vector<int32_t> runs;
    std::vector<Change> changes;
};

/// expectBitsOfSeparateSteps for each case; the joint graph has the case's runs, the separate
/// one every child alone.
template <size_t N>
void expectSiblingCases(const SiblingCase (&cases)[N])
{
    for (const SiblingCase& c : cases) {
        SCOPED_TRACE(c.what);
        expectBitsOfSeparateSteps(c.children, c.channels, c.changes, [&](const Graph& joint, const Graph& separate) {
            EXPECT_EQ(joint.runs(), c.runs);
            int children = 0;
            for (int32_t length : c.runs)
                children += length;
            EXPECT_EQ(separate.runs(), std::vector<int32_t>(static_cast<size_t>(children), 1));
        });
    }
}

/// Runs the graph (past its first block of 512 frames) over blocks more of 512, writing
/// changes(block, position) before each (which answers whether the framework allocator's
/// requests of the block count), and expects no allocation and no lock wait after the first
/// warmUp: those make the modules (a spare for each crossfade), the call records and size the
/// buffer pool's slots; the sink's storage is made up front.
void expectNothingAllocatedOrWaitedFor(Graph& graph, int blocks, int warmUp,
                                       const std::function<bool(int block, int position)>& changes)
{
    for (auto& channel : graph.rig->sink.frames)
        channel.reserve(static_cast<size_t>(blocks + 1) * 512);
    graph.rig->sink.stepLengths.reserve(4 * static_cast<size_t>(blocks));
    int64_t requests = 0;
    int position = 512;
    for (int block = 0; block < blocks; ++block) {
        const bool countRequests = changes(block, position);
        graph.rig->writer->append(512, levelOf);
        const bool counted = block >= warmUp;
        if (block == warmUp) {
            pwtest::libcAllocations = 0;
            pwtest::libcLocks = 0;
        }
        CAllocationProbe::start();
        pwtest::libcCounting = counted;
        graph.rig->top->run();
        pwtest::libcCounting = false;
        CAllocationProbe::stop();
        if (counted && countRequests)
            requests += CAllocationProbe::requestCount();
        graph.rig->sink.run();
        position += 512;
    }
    EXPECT_EQ(requests, 0);
    EXPECT_EQ(pwtest::libcAllocations.load(), 0);
    EXPECT_EQ(pwtest::libcLocks.load(), 0) << "a lock the audio thread had to wait for";
    EXPECT_EQ(graph.rig->sink.frames[0].size(), static_cast<size_t>(position));
}

} // namespace

TEST(JointSteps, SiblingEnvelopesGiveTheBitsOfRunningOneAfterAnother)
{
    // Runs: the length of each run of the container's run order (1: the child runs alone).
    // Cases where one sibling reads another must not step jointly; changes that reach one
    // sibling only give the two steps of different lengths for a while, and smooth updates
    // crossfade items, which then run on their own beside the other's shared call.
    auto plain = [](const char* name, const char* release = "0.02") { return envNode(name, release, "0", false); };
    auto smooth = [](const char* name, const char* release = "0.02") { return envNode(name, release, "0", true); };
    const SiblingCase cases[] = {
        {"two siblings, one channel", parallel({plain("A"), plain("B", "0.05")}), 1, {2}, {}},
        {"two siblings, two channels, changes to one of them", parallel({plain("A"), plain("B", "0.05")}), 2, {2},
         {{"A.release", 0.08, 1200}, {"B.attack", 0.002, 2500}, {"A.attack", 0.001, 2500}}},
        {"three siblings, one inverse", parallel({plain("A"), plain("B", "0.05"), envNode("C", "0.03", "1", false)}),
         2, {3}, {{"C.release", 0.01, 3000}}},
        {"the later sibling reads the earlier (a chained run)",
         {plain("A"), plain("B", "0.05"), linkNode("*", "A"), linkNode("A", "B"), linkNode("B", "*")},
         2, {2}, {{"B.release", 0.2, 1800}}},
        {"the later sibling reads the earlier on its side port",
         {plain("A"), envNode("B", "0.05", "1", false), linkNode("*", "A"), linkNode("*", "B"), linkNode("A", "B/1"),
          linkNode("B", "*")},
         1, {1, 1}, {}},
        {"smooth updates crossfade one sibling, then both", parallel({smooth("A"), smooth("B", "0.05")}), 2, {2},
         {{"A.release", 0.08, 1000}, {"A.release", 0.03, 1100}, {"B.release", 0.1, 2600}, {"A.attack", 0.003, 2600}}},
    };
    expectSiblingCases(cases);
}

/// A glide release (type "audio:modGlissEnvRls") or sustain ("audio:modGlissEnvSus") child
/// named name: invert and the release time or the low-pass frequency given.
Node glideNode(const char* type, const std::string& name, const std::string& invert, const std::string& time)
{
    Node node{type, name, {{"name", name}, {"xfade-length", "0.004"}}, {}};
    const bool release = std::string(type) == "audio:modGlissEnvRls";
    const std::vector<std::pair<std::string, std::string>> params =
        release ? std::vector<std::pair<std::string, std::string>>{{"invert", invert}, {"attack", "0.001"},
                                                                   {"release", time}, {"timemult", "1"}}
                : std::vector<std::pair<std::string, std::string>>{{"invert", invert}, {"dyn", "0.6"},
                                                                   {"type", name == "C" ? "1" : "0"}, {"lpfreq", time}};
    for (size_t k = 0; k < params.size(); ++k)
        envtest::bind(node.children, params[k].first, static_cast<int>(k), params[k].second);
    return node;
}

TEST(JointSteps, SiblingGlideEnvelopesGiveTheBitsOfRunningOneAfterAnother)
{
    // As a band's two release envelopes (one inverted) and its sustain envelopes: siblings of
    // one type share a lanes call whatever their output and mode, and give the bits of
    // stepping one after another, through changes that reach one sibling only.
    const SiblingCase cases[] = {
        {"an inverted and a plain release envelope",
         parallel({glideNode("audio:modGlissEnvRls", "A", "1", "0.05"), glideNode("audio:modGlissEnvRls", "B", "0", "0.1")}),
         2, {2}, {{"A.release", 0.2, 1300}, {"B.timemult", 1.5, 2600}}},
        {"three sustain envelopes, one squared and one inverted",
         parallel({glideNode("audio:modGlissEnvSus", "A", "0", "300"), glideNode("audio:modGlissEnvSus", "B", "1", "120"),
                   glideNode("audio:modGlissEnvSus", "C", "0", "500")}),
         2, {3}, {{"B.lpfreq", 700.0, 2000}}},
    };
    expectSiblingCases(cases);
}

TEST(JointSteps, SiblingBandsGiveTheBitsOfRunningOneAfterAnother)
{
    // Two band containers beside each other step together: where their steps have the same
    // length and their run orders the same shape, their children go position by position and
    // the envelopes of both bands form one run. Bands of different shapes, steps of different
    // lengths (changes reaching one band), a band reading the other and bands whose children
    // take noise seeds in order (which position by position would reorder) must all give the
    // bits of separate steps. A damper in each band shares its calls with the other band's.
    struct Case
    {
        const char* what;
        std::vector<Node> children;
        int channels;
        std::vector<int32_t> runs;
        std::vector<std::vector<int32_t>> bandRuns;
        std::vector<Change> changes;
    };
    auto plain = [](const char* name, const char* release = "0.02") { return envNode(name, release, "0", false); };
    auto pair = [&](const char* name, const char* release) {
        return band(name, parallel({plain("A", release), plain("B", "0.05")}));
    };
    const std::vector<Node> chain = {plain("A"), plain("B", "0.05"), linkNode("*", "A"), linkNode("A", "B"),
                                     linkNode("B", "*")};
    // B reads A on its side port only: the two cannot chain.
    const std::vector<Node> sideChain = {plain("A"), envNode("B", "0.05", "1", false), linkNode("*", "A"),
                                         linkNode("*", "B"), linkNode("A", "B/1"), linkNode("B", "*")};
    // The low band leaves B out while its parameter "off" is 1: a change halfway ends the
    // band's step apart from the high band's, and its run order changes shape.
    std::vector<Node> switchable = {plain("A", "0.03"), envNode("B", "0.05", "0", false), linkNode("*", "A"),
                                    linkNode("A", "*"), linkNode("*", "B"), linkNode("B", "*"),
                                    envtest::param("off", "0"),
                                    {"audio:process-bypass-state", "state1", {{"id", "1"}, {"param", "off"}, {"value", "1.0"}}, {}}};
    switchable[1].attributes.push_back({"bypass-state-id", "1"});
    const Case cases[] = {
        {"two bands of two siblings, one channel", parallel({pair("HI", "0.02"), pair("LO", "0.03")}), 1, {2},
         {{2}, {2}}, {}},
        {"two bands, two channels, changes to one band", parallel({pair("HI", "0.02"), pair("LO", "0.03")}), 2, {2},
         {{2}, {2}},
         {{"HI.A.release", 0.08, 1200}, {"LO.B.attack", 0.002, 2500}, {"HI.A.attack", 0.001, 2500}}},
        {"bands of different shapes", parallel({pair("HI", "0.02"), band("LO", sideChain)}), 2, {2}, {{2}, {1, 1}},
         {{"LO.B.release", 0.2, 1800}}},
        {"a chained band beside a plain one", parallel({pair("HI", "0.02"), band("LO", chain)}), 2, {2},
         {{2}, {2}}, {{"LO.B.release", 0.2, 1800}, {"LO.A.attack", 0.002, 2500}}},
        {"a bypass change in one band, halfway", parallel({pair("HI", "0.02"), band("LO", switchable)}), 2, {2},
         {{2}, {1}}, {{"LO.off", 1.0, 2333}}},
        {"the low band reads the high band",
         {pair("HI", "0.02"), pair("LO", "0.03"), linkNode("*", "HI"), linkNode("HI", "LO"), linkNode("LO", "*")},
         2, {1, 1}, {{2}, {2}}, {}},
        {"two bands of a damper each, changes to one band",
         parallel({damperBand("HI", "0.02", "0.01", false), damperBand("LO", "0.2", "0.05", false)}), 2, {2},
         {{1, 1}, {1, 1}}, {{"HI.D.maxattack", 0.02, 1200}, {"LO.D.minattack", 0.0005, 2500}}},
        {"two bands of a damper each, smooth updates crossfade one band's",
         parallel({damperBand("HI", "0.02", "0.01", true), damperBand("LO", "0.2", "0.05", true)}), 2, {2},
         {{1, 1}, {1, 1}}, {{"LO.D.maxattack", 0.02, 1000}, {"LO.D.maxattack", 0.005, 1100}}},
        {"bands taking noise seeds at other positions",
         parallel({band("HI", {plain("A"), denormNode("D"), linkNode("*", "A"), linkNode("A", "D"), linkNode("D", "*")}),
                   band("LO", {denormNode("D"), plain("A"), linkNode("*", "D"), linkNode("D", "A"), linkNode("A", "*")})}),
         2, {2}, {{1, 1}, {1, 1}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        expectBitsOfSeparateSteps(c.children, c.channels, c.changes, [&](const Graph& joint, const Graph& separate) {
            EXPECT_EQ(joint.runs(), c.runs);
            EXPECT_EQ(joint.bandRuns(), c.bandRuns);
            EXPECT_EQ(separate.runs(), (std::vector<int32_t>{1, 1}));
        });
    }
}

/// The envelope feeder of the container's input (rectified first by a process of another
/// class, as the product's leveller comes before its envelope) feeding each envelope of fed,
/// which feed the container's output.
std::vector<Node> fedBy(const Node& feeder, const std::vector<Node>& fed, bool rectified = true)
{
    std::vector<Node> children;
    if (rectified) {
        children.push_back(Node{"audio:modAbs", "R", {{"name", "R"}}, {}});
        children.push_back(linkNode("*", "R"));
        children.push_back(linkNode("R", feeder.name));
    } else {
        children.push_back(linkNode("*", feeder.name));
    }
    children.push_back(feeder);
    for (const Node& node : fed) {
        children.push_back(node);
        children.push_back(linkNode(feeder.name, node.name));
        children.push_back(linkNode(node.name, "*"));
    }
    return children;
}

TEST(JointSteps, ChainedEnvelopesGiveTheBitsOfTwoPasses)
{
    // An envelope and the envelopes reading it form one run: the fed envelopes step on the
    // feeder's output of the same step, in one chained lanes call with it, wherever their
    // steps line up. Changes inside blocks that reach either side (cutting one side's steps
    // only), crossfades on either side, directions that differ, a fed envelope switched off
    // and on, and a rate change must all give the bits of the runs without chaining and of
    // separate steps.
    struct Case
    {
        const char* what;
        std::vector<Node> children;
        int channels;
        std::vector<int32_t> runs;            // after the first block
        std::vector<int32_t> unchainedRuns;   // the same without chaining
        std::vector<Change> changes;
        int rateFrom;                         // -1: one rate throughout
    };
    auto env = [](const char* name, const char* release, const char* inverse = "0", bool smooth = false) {
        return envNode(name, release, inverse, smooth);
    };
    // C leaves while "off" is 1.
    std::vector<Node> switchable = fedBy(env("L", "0.02"), {env("A", "0.05"), env("C", "0.2")});
    switchable.push_back(envtest::param("off", "0"));
    switchable.push_back({"audio:process-bypass-state", "state1", {{"id", "1"}, {"param", "off"}, {"value", "1.0"}}, {}});
    for (Node& node : switchable)
        if (node.name == "C")
            node.attributes.push_back({"bypass-state-id", "1"});
    const std::vector<Change> attacks = {{"L.attack", 0.002, 1200}, {"A.attack", 0.003, 2500},
                                         {"B.attack", 0.001, 2500}, {"L.attack", 0.0007, 3333},
                                         {"A.attack", 0.0004, 4100}};
    const Case cases[] = {
        {"an envelope feeding two, two channels", fedBy(env("L", "0.02"), {env("A", "0.05"), env("B", "0.2")}), 2,
         {1, 3}, {1, 1, 2}, {}, -1},
        {"one channel, the feeder read straight from the input",
         fedBy(env("L", "0.02"), {env("A", "0.05"), env("B", "0.2")}, false), 1, {3}, {1, 2}, {}, -1},
        {"attack changes inside blocks on both sides",
         fedBy(env("L", "0.02"), {env("A", "0.05"), env("B", "0.2")}), 2, {1, 3}, {1, 1, 2}, attacks, -1},
        {"smooth updates crossfade a fed envelope, twice over",
         fedBy(env("L", "0.02"), {env("A", "0.05", "0", true), env("B", "0.2")}), 2, {1, 3}, {1, 1, 2},
         {{"A.release", 0.08, 1000}, {"A.release", 0.03, 1100}, {"B.attack", 0.002, 2600}}, -1},
        {"smooth updates crossfade the feeder",
         fedBy(env("L", "0.02", "0", true), {env("A", "0.05"), env("B", "0.2")}), 2, {1, 3}, {1, 1, 2},
         {{"L.release", 0.08, 1500}, {"A.attack", 0.002, 1500}, {"L.attack", 0.002, 3800}}, -1},
        {"the inverse direction", fedBy(env("L", "0.02", "1"), {env("A", "0.05", "1"), env("B", "0.2", "1")}), 2,
         {1, 3}, {1, 1, 2}, attacks, -1},
        {"directions that differ", fedBy(env("L", "0.02"), {env("A", "0.05", "1"), env("B", "0.2")}), 2, {1, 3},
         {1, 1, 2}, {{"B.inverse", 1.0, 2000}, {"A.inverse", 0.0, 3000}}, -1},
        {"a fed envelope switched off and on", switchable, 2, {1, 3}, {1, 1, 2},
         {{"off", 1.0, 1700}, {"off", 0.0, 3100}}, -1},
        {"two deep", {env("L", "0.02"), env("A", "0.05"), env("B", "0.2"), linkNode("*", "L"), linkNode("L", "A"),
                      linkNode("A", "B"), linkNode("B", "*")},
         2, {3}, {1, 1, 1}, attacks, -1},
        {"a rate change", fedBy(env("L", "0.02"), {env("A", "0.05"), env("B", "0.2")}), 2, {1, 3}, {1, 1, 2},
         attacks, 2900},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        constexpr int kFrames = 5000;
        for (unsigned seed : {1u, 2u, 5u}) {
            SCOPED_TRACE(seed);
            const std::vector<int> blocks = randomBlocks(kFrames, seed);
            Graph chained(c.children, c.channels, false);
            Graph unchained(c.children, c.channels, false, true);
            Graph separate(c.children, c.channels, true);
            const std::vector<int> first(blocks.begin(), blocks.begin() + 1);
            const std::vector<int> rest(blocks.begin() + 1, blocks.end());
            for (Graph* graph : {&chained, &unchained, &separate}) {
                ASSERT_NE(graph->rig, nullptr);
                graph->run(first, {});
            }
            EXPECT_EQ(chained.runs(), c.runs);
            EXPECT_EQ(unchained.runs(), c.unchainedRuns);
            for (Graph* graph : {&chained, &unchained, &separate})
                graph->run(rest, c.changes, c.rateFrom, 48000.0);
            const auto& out = chained.rig->sink.frames;
            ASSERT_EQ(out.size(), static_cast<size_t>(c.channels));
            for (const auto& channel : out)
                ASSERT_EQ(channel.size(), static_cast<size_t>(kFrames));
            EXPECT_EQ(out, unchained.rig->sink.frames);
            EXPECT_EQ(out, separate.rig->sink.frames);
        }
    }
}

TEST(JointSteps, ChainedEnvelopesShareOneCall)
{
    // The feeder's lanes and its fed envelopes' lanes go to one call: the context then holds
    // a record per lane of the run at once, where the runs without chaining need a call for
    // the feeders and another for the fed envelopes.
    const std::vector<Node> fed =
        fedBy(envNode("L", "0.02", "0", false), {envNode("A", "0.05", "0", false), envNode("B", "0.2", "0", false)});
    struct Case
    {
        const char* what;
        std::vector<Node> children;
        int32_t chainedRecords;
        int32_t unchainedRecords;
    };
    const Case cases[] = {
        {"an envelope feeding two, two channels", fed, 6, 4},
        {"two such bands beside each other", parallel({band("HI", fed), band("LO", fed)}), 12, 8},
    };
    const std::vector<int> blocks = randomBlocks(3000, 3);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (bool unchained : {false, true}) {
            Graph graph(c.children, 2, false, unchained);
            ASSERT_NE(graph.rig, nullptr);
            graph.run(blocks, {});
            EXPECT_EQ(graph.rig->context.callRecords, unchained ? c.unchainedRecords : c.chainedRecords);
        }
    }
}

TEST(JointSteps, SiblingFiltersGiveTheBitsOfRunningOneAfterAnother)
{
    // Sibling IIR filters reading one signal (as the product's high-pass and low-pass) step
    // side by side; a biquad section of one shares its lanes call with the other's, whatever
    // their numerators. Frequency changes to one put its sections in a transition (run as
    // calls of their own) and give the two steps of different lengths for a while; an index
    // change crossfades one filter's items; a chain of three kinds of section shares only its
    // first section's call with a low-pass; a first-order section shares none with a biquad.
    const SiblingCase cases[] = {
        {"a high-pass beside a low-pass, changes to one", parallel({filterNode("H", "2"), filterNode("L", "1")}), 2,
         {2}, {{"H.freq", 900.0, 1200}, {"L.freq", 250.0, 2500}, {"H.freq", 640.0, 2500}}},
        {"an index change crossfades one filter", parallel({filterNode("H", "2"), filterNode("L", "1")}), 2, {2},
         {{"H.index", 1.0, 1500}, {"L.freq", 300.0, 1520}, {"L.index", 2.0, 3300}}},
        {"a chain of three sections beside a low-pass", parallel({filterNode("M", "5"), filterNode("L", "1")}), 3,
         {2}, {{"M.freq", 700.0, 2000}}},
        {"a first-order high-pass beside a low-pass", parallel({filterNode("F", "4"), filterNode("L", "1")}), 2, {2},
         {}},
        {"the low-pass reads the high-pass",
         {filterNode("H", "2"), filterNode("L", "1"), linkNode("*", "H"), linkNode("H", "L"), linkNode("L", "*")}, 2,
         {1, 1}, {{"L.freq", 800.0, 1000}}},
    };
    expectSiblingCases(cases);
}

TEST(JointSteps, SiblingHighPassAndLowPassShareOneLanesCall)
{
    // Each filter's channels share a call on their own; stepping together, the high-pass and
    // the low-pass lanes of every channel go to one call, which holds a record per lane.
    for (int channels : {1, 2, 3}) {
        SCOPED_TRACE(std::to_string(channels) + " channels");
        const std::vector<Node> children = parallel({filterNode("H", "2"), filterNode("L", "1")});
        Graph joint(children, channels, false);
        Graph separate(children, channels, true);
        ASSERT_NE(joint.rig, nullptr);
        ASSERT_NE(separate.rig, nullptr);
        const std::vector<int> blocks = randomBlocks(3000, 4);
        joint.run(blocks, {});
        separate.run(blocks, {});
        EXPECT_EQ(separate.rig->context.callRecords, channels);
        EXPECT_EQ(joint.rig->context.callRecords, 2 * channels);
        EXPECT_EQ(joint.rig->sink.frames, separate.rig->sink.frames);
    }
}

TEST(JointSteps, SiblingSwitchesStepTheirFiltersSideBySide)
{
    // Two process switches reading one signal (as a multiband split's low-pass and
    // high-pass) step together, their filters position by position in one joint run, so the
    // filters of both share a lanes call. An index change makes one switch's filter afresh,
    // of another kind, at the step where it falls.
    const SiblingCase cases[] = {
        {"a high-pass switch beside a low-pass one", parallel({switchNode("S", "2", "4"), switchNode("T", "1", "2")}),
         2, {2}, {{"S.index", 1.0, 1800}, {"T.index", 1.0, 3100}, {"S.index", 0.0, 4000}}},
        {"three channels", parallel({switchNode("S", "2", "1"), switchNode("T", "1", "2")}), 3, {2},
         {{"T.index", 1.0, 2222}}},
    };
    expectSiblingCases(cases);
    const std::vector<Node> children = parallel({switchNode("S", "2", "4"), switchNode("T", "1", "2")});
    Graph joint(children, 2, false);
    Graph separate(children, 2, true);
    ASSERT_NE(joint.rig, nullptr);
    ASSERT_NE(separate.rig, nullptr);
    const std::vector<int> blocks = randomBlocks(3000, 5);
    joint.run(blocks, {{"S.index", 1.0, 1000}});
    separate.run(blocks, {});
    EXPECT_EQ(separate.rig->context.callRecords, 2);
    EXPECT_EQ(joint.rig->context.callRecords, 4);
    // The change reached the switch (as it does in the cases above).
    std::vector<int32_t> indexes;
    for (const CAudioProcessBase* child : joint.rig->container()->sequence)
        if (const auto* sw = dynamic_cast<const CModProcessSwitch*>(child))
            indexes.push_back(sw->currentIndex);
    EXPECT_EQ(indexes, (std::vector<int32_t>{1, 0}));
}

TEST(JointSteps, SiblingFiltersAllocateAndLockNothingOnceSetUp)
{
    if (!PW_COUNTS_LIBC)
        GTEST_SKIP() << "the sanitizer build brings its own malloc";
    // Frequency automation on one filter (transitions beside the shared call) and index
    // changes on the other (crossfades, a fresh chain made from the spares). A block that
    // takes a change redesigns the filter, whose sections come from the framework allocator:
    // the blocks after it (the transitions and fades under way, the shared calls) are counted
    // there, every block in the C library and its locks.
    Graph graph(parallel({filterNode("H", "2"), filterNode("L", "1")}), 2, false);
    ASSERT_NE(graph.rig, nullptr);
    graph.run({512}, {});
    ASSERT_EQ(graph.runs(), std::vector<int32_t>{2});
    CAudioParam* freq = graph.instance.collector->acquireParam(CString("plugin.modMain.L.freq"));
    CAudioParam* index = graph.instance.collector->acquireParam(CString("plugin.modMain.H.index"));
    expectNothingAllocatedOrWaitedFor(graph, 200, 40, [&](int block, int position) {
        const bool redesigns = block % 4 == 1;
        if (redesigns)
            valuestest::write(freq, 0, 0, {block % 8 == 1 ? 700.0 : 400.0}, false, (position + 37) / kRate, true);
        if (redesigns && block % 20 == 5)
            valuestest::write(index, 0, 0, {block % 40 == 5 ? 1.0 : 2.0}, false, (position + 200) / kRate, true);
        return !redesigns;
    });
    EXPECT_EQ(graph.runs(), std::vector<int32_t>{2});
}

TEST(JointSteps, SiblingsStepTogetherOnlyThroughSharedCalls)
{
    // A joint step hands both siblings' followers to one lanes call: the kernel context then
    // holds a call record per lane at once, where separate steps never need more than one.
    const std::vector<Node> children = parallel({envNode("A", "0.02", "0", false), envNode("B", "0.05", "0", false)});
    Graph joint(children, 1, false);
    Graph separate(children, 1, true);
    const std::vector<int> blocks = randomBlocks(3000, 3);
    joint.run(blocks, {});
    separate.run(blocks, {});
    EXPECT_EQ(separate.rig->context.callRecords, 1);
    EXPECT_EQ(joint.rig->context.callRecords, 2);

    // Two such bands beside each other: their four followers go to one lanes call.
    const std::vector<Node> bands = parallel({band("HI", children), band("LO", children)});
    Graph jointBands(bands, 1, false);
    Graph separateBands(bands, 1, true);
    jointBands.run(blocks, {});
    separateBands.run(blocks, {});
    EXPECT_EQ(separateBands.rig->context.callRecords, 1);
    EXPECT_EQ(jointBands.rig->context.callRecords, 4);

    // A damper in each band: the two bands' dampers go to one lanes call, on every channel.
    for (int channels : {1, 2}) {
        SCOPED_TRACE(std::to_string(channels) + " channels");
        const std::vector<Node> dampers = parallel({band("HI", parallel({damperNode("D", "0.01", false)})),
                                                    band("LO", parallel({damperNode("D", "0.05", false)}))});
        Graph jointDampers(dampers, channels, false);
        Graph separateDampers(dampers, channels, true);
        jointDampers.run(blocks, {});
        separateDampers.run(blocks, {});
        EXPECT_EQ(separateDampers.rig->context.callRecords, channels);
        EXPECT_EQ(jointDampers.rig->context.callRecords, 2 * channels);
    }
}

TEST(JointSteps, NothingAllocatesOrLocksOnceTheSiblingsAreSetUp)
{
    if (!PW_COUNTS_LIBC)
        GTEST_SKIP() << "the sanitizer build brings its own malloc";
    // Sibling envelopes sharing their followers' calls, and two bands sharing their dampers'.
    struct Case
    {
        const char* what;
        std::vector<Node> children;
        const char* changed[2];   // parameters below the container
        std::vector<int32_t> runs;
    };
    const Case cases[] = {
        {"sibling envelopes", parallel({envNode("A", "0.02", "0", true), envNode("B", "0.05", "0", true)}),
         {"A.release", "B.release"}, {2}},
        {"a damper in each of two bands",
         parallel({damperBand("HI", "0.02", "0.01", true), damperBand("LO", "0.2", "0.05", true)}),
         {"HI.D.maxattack", "LO.D.maxattack"}, {2}},
        {"an envelope feeding two in chained steps",
         fedBy(envNode("L", "0.02", "0", true), {envNode("A", "0.05", "0", true), envNode("B", "0.2", "0", false)},
               false),
         {"L.release", "A.release"}, {3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Graph graph(c.children, 2, false);
        ASSERT_NE(graph.rig, nullptr);
        graph.run({512}, {});
        ASSERT_EQ(graph.runs(), c.runs);
        CAudioParam* changed[2];
        for (int k = 0; k < 2; ++k)
            changed[k] = graph.instance.collector->acquireParam(CString(("plugin.modMain." + std::string(c.changed[k])).c_str()));
        expectNothingAllocatedOrWaitedFor(graph, 240, 40, [&](int block, int position) {
            // Smooth changes to one sibling, then the other, in the middle of a block:
            // crossfades beside joint steps, and steps of different lengths.
            if (block % 7 == 3)
                valuestest::write(changed[block % 2], 0, 0, {0.02 + 0.01 * (block % 5)}, false,
                                  (position + 100 + block) / kRate, true);
            return true;
        });
    }
}
