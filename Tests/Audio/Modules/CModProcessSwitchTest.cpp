#include "Audio/Modules/CModProcessSwitch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <mutex>
#include <string>
#include <vector>

#include "Audio/Graph/CAudioParamValue.h"
#include "Audio/Graph/TreeTestSupport.h"
#include "Audio/Modules/CModNode.h"
#include "Audio/Modules/CModNodeDef.h"
#include "Audio/Modules/CModProcessSwitchDef.h"
#include "Audio/Modules/RoutingPresetsTestSupport.h"

using namespace brv;
using graphtest::gainNode;
using graphtest::Node;

namespace {

void registerSwitchTypes()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // The product's node, in place of the tree tests' own (a type is registered once, the
        // first registration holding): a switch makes it a process.
        delete CObject::registerCreator(CString("audio:modNode"), &CModNodeDef::create, &CObject::buildHandlerMap);
        graphtest::registerTreeTypes();
        delete CObject::registerCreator(CString("audio:modProcessSwitch"), &CModProcessSwitchDef::create,
                                        &CObject::buildHandlerMap);
    });
}

/// A switch definition with the alternatives as its children.
Node switchNode(const std::string& processList, graphtest::AttrList more, std::vector<Node> children)
{
    graphtest::AttrList attributes = {{"process-list", processList}};
    attributes.insert(attributes.end(), more.begin(), more.end());
    return Node{"audio:modProcessSwitch", "modPW", attributes, std::move(children)};
}

/// The three alternatives the tests choose from: out = in × 2, × 3, × 5.
std::vector<Node> alternatives()
{
    return {gainNode("mod1", {{"gain", "2"}}), gainNode("mod2", {{"gain", "3"}}), gainNode("mod3", {{"gain", "5"}})};
}

std::vector<std::string> childNames(const CModProcessSwitch& sw)
{
    std::vector<std::string> names;
    for (const CAudioProcessBase* child : sw.children)
        names.push_back(pwtest::str(*child->name) + "@" + std::to_string(child->elementIndex));
    return names;
}

double ramp(int, int frame)
{
    return 0.25 * (frame % 7) - 0.625;   // never 0, so every frame shows its gain
}

/// A switch made from def, fed with ramp and read by a sink; "index" and "count" are copies
/// of the test's own.
struct SwitchRig
{
    explicit SwitchRig(CAudioProcessDefBase* def, int32_t element = 0)
    {
        env.context = &context;
        std::vector<std::string> lines = pwtest::takeLines(
            def->createProcess(&top, &name, &env, 0.0, 0, element, false, false, false));
        EXPECT_TRUE(lines.empty()) << lines.front();
        sw = dynamic_cast<CModProcessSwitch*>(top);
        if (sw == nullptr)
            return;
        sw->indexValue = &index;
        sw->countValue = &count;
        count.useElement0 = true;   // as the product's "count" scope reads it: from element 0
        writer = new test::ExternalWriter(&context, top->openExternalInput(0, 0, 0.0), 1);
        top->connectOutput(&sink, 0, 0);
    }
    ~SwitchRig()
    {
        delete top;
        delete writer;
    }
    void set(double indexValue, double countValue = 0.0)
    {
        routingtest::setValues(index.storage, {0.0}, {indexValue});
        routingtest::setValues(count.storage, {0.0}, {countValue});
        sw->indexMask = 1;
        sw->countMask = 1;
        sw->changesPending = 1;
    }
    void feed(int n)
    {
        writer->append(n, ramp);
        top->run();
        sink.run();
    }
    /// The last n frames the sink received over the input ramp.
    std::vector<double> gains(int n) const
    {
        std::vector<double> g;
        const std::vector<double>& got = sink.frames.at(0);
        for (size_t t = got.size() - static_cast<size_t>(n); t < got.size(); ++t) {
            const double x = ramp(0, static_cast<int>(t));
            g.push_back(got[t] / x);
        }
        return g;
    }
    QWELTContext context;
    CAudioProcessEnv env;
    CString name{"plugin.modMain.modPW"};
    CAudioParamValue index, count;
    CAudioProcessBase* top = nullptr;
    CModProcessSwitch* sw = nullptr;
    test::SinkProcess sink{&context};
    test::ExternalWriter* writer = nullptr;
};

} // namespace

TEST(CModProcessSwitchDef, ReadsItemsAndRefusesMalformedOnes)
{
    registerSwitchTypes();
    struct Case
    {
        const char* what;
        const char* list;
        std::string failure;   // first line; empty: succeeds
    };
    const Case cases[] = {
        {"empty pieces are skipped", ";;0:.mod1;;1:.mod2=x;", ""},
        {"a second item without ':'", "0:.mod1;mod2", "No index delimiter ':' found in item #1."},
        {"a letter as index", "a:.mod1", "Invalid index value 'a' in item #0."},
        {"a negative index", "-1:.mod1", "Invalid index value '-1' in item #0."},
        {"hexadecimal 0x1, then 1", "0x1:.mod1;1:.mod2", "Duplicate index value '1' used in item #1."},
        {"a path to nothing", "0:.nothing", "*"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        graphtest::Tree tree;
        const std::vector<std::string> lines = graphtest::failureOf(tree.root, switchNode(c.list, {}, alternatives()));
        if (c.failure.empty()) {
            EXPECT_TRUE(lines.empty()) << lines.front();
        } else {
            ASSERT_GE(lines.size(), 2u);
            if (c.failure != "*") {
                EXPECT_EQ(lines[0], c.failure);
            }
            // The switch's own location line comes with it.
            bool located = false;
            for (const std::string& line : lines)
                located = located || line.find("Sources/Audio/Modules/CModProcessSwitchDef") != std::string::npos;
            EXPECT_TRUE(located);
        }
    }
}

TEST(CModProcessSwitchDef, ChildNamesComeFromTheItemOrTheDefault)
{
    registerSwitchTypes();
    graphtest::Tree tree;
    auto* def = graphtest::make<CModProcessSwitchDef>(
        tree.root, switchNode("0:.mod1;1:.mod2=second;5:.mod3", {{"def-child-name", "mod"}, {"def-index", "5"}},
                              alternatives()));
    ASSERT_NE(def, nullptr);
    EXPECT_EQ(def->defIndex, 5);
    ASSERT_NE(def->findItem(0), nullptr);
    EXPECT_EQ(pwtest::str(def->findItem(0)->childName), "mod");
    EXPECT_EQ(pwtest::str(def->findItem(1)->childName), "second");
    EXPECT_EQ(pwtest::str(def->findItem(5)->def->fullName), pwtest::str(def->fullName) + ".mod3");
    EXPECT_EQ(def->findItem(2), nullptr);
}

TEST(CModProcessSwitch, RoundedIndexSelectsItsItemElseTheDefaultItem)
{
    registerSwitchTypes();
    struct Case
    {
        const char* what;
        double index;
        double gain;      // of the child that runs; 1: none runs, the input passes
        const char* child;
    };
    const Case cases[] = {
        {"0", 0.0, 2.0, "plugin.modMain.modPW.mod"},
        {"1.5 runs item 2", 1.5, 5.0, "plugin.modMain.modPW.mod"},
        {"0.49 runs item 0", 0.49, 2.0, "plugin.modMain.modPW.mod"},
        {"7: the def-index item", 7.0, 3.0, "plugin.modMain.modPW.mod"},
        {"not a number: the def-index item", std::nan(""), 3.0, "plugin.modMain.modPW.mod"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        graphtest::Tree tree;
        auto* def = graphtest::make<CModProcessSwitchDef>(
            tree.root,
            switchNode("0:.mod1;1:.mod2;2:.mod3", {{"def-child-name", "mod"}, {"def-index", "1"}}, alternatives()));
        SwitchRig rig(def);
        ASSERT_NE(rig.sw, nullptr);
        rig.set(c.index);
        rig.feed(64);
        EXPECT_EQ(childNames(*rig.sw), std::vector<std::string>{std::string(c.child) + "@0"});
        EXPECT_EQ(rig.gains(64), std::vector<double>(64, c.gain));
    }
}

TEST(CModProcessSwitch, WithoutAnItemOrAChildTheInputPassesUnchanged)
{
    registerSwitchTypes();
    graphtest::Tree tree;
    // No item 3 and no def-index item; an empty def-child-name gives the switch's own name.
    auto* def = graphtest::make<CModProcessSwitchDef>(
        tree.root, switchNode("0:.mod1;1:.mod2", {{"def-index", "3"}}, alternatives()));
    SwitchRig rig(def);
    rig.set(3.0);
    rig.feed(32);
    EXPECT_TRUE(rig.sw->children.isEmpty());
    EXPECT_EQ(rig.gains(32), std::vector<double>(32, 1.0));
    // Selecting item 1 builds its child, named as the switch itself, from this step on.
    rig.set(1.0);
    rig.feed(32);
    EXPECT_EQ(childNames(*rig.sw), std::vector<std::string>{"plugin.modMain.modPW@0"});
    EXPECT_EQ(rig.gains(32), std::vector<double>(32, 3.0));
}

TEST(CModProcessSwitch, AChangeTakesTheKeptChildFreshAtTheStepWhereItFalls)
{
    registerSwitchTypes();
    graphtest::Tree tree;
    auto* def = graphtest::make<CModProcessSwitchDef>(
        tree.root, switchNode("0:.mod1;1:.mod2", {{"def-child-name", "mod"}}, alternatives()));
    const int before = graphtest::GainProcess::initCount();
    SwitchRig rig(def);
    rig.set(0.0);
    rig.feed(48);
    ASSERT_EQ(rig.sw->children.count(), 1);
    // The first build makes every alternative; the one not selected ran that step beside it
    // and waits, unlinked.
    EXPECT_EQ(graphtest::GainProcess::initCount(), before + 2);
    ASSERT_EQ(rig.sw->parked.count(), 1);
    CAudioProcessBase* kept = rig.sw->parked[0]->process;
    EXPECT_EQ(rig.sw->children[0]->outputs.count(), 1) << "the selected child feeds the sink";
    EXPECT_TRUE(kept->outputs.isEmpty()) << "the waiting child feeds nothing";
    // A change that rounds to the same index keeps the child.
    rig.set(0.3);
    rig.feed(48);
    // Legacy to precise and back: each change takes the kept child, made nothing; the output
    // switches at once.
    rig.set(1.0);
    rig.feed(48);
    EXPECT_EQ(rig.sw->children[0], kept);
    EXPECT_EQ(rig.gains(48), std::vector<double>(48, 3.0));
    // Taken at the switch's time, as a child made there would be: not a frame of lead-in.
    EXPECT_DOUBLE_EQ(kept->time, rig.sw->time);
    rig.set(0.0);
    rig.feed(48);
    EXPECT_EQ(rig.gains(48), std::vector<double>(48, 2.0));
    EXPECT_EQ(graphtest::GainProcess::initCount(), before + 2);
    EXPECT_EQ(rig.sw->children.count(), 1);
    EXPECT_EQ(rig.sw->parked.count(), 1);
    EXPECT_EQ(rig.sink.frames.at(0).size(), 4u * 48u) << "no frame lost or doubled across the changes";
}

TEST(CModProcessSwitch, AResumePrimesEachKeptChildForItsOneStepHoweverLongItWaited)
{
    registerSwitchTypes();
    graphtest::Tree tree;
    auto* def = graphtest::make<CModProcessSwitchDef>(
        tree.root, switchNode("0:.mod1;1:.mod2;2:.mod3", {{"def-child-name", "mod"}}, alternatives()));
    SwitchRig rig(def);
    rig.set(0.0);
    rig.feed(48);
    ASSERT_EQ(rig.sw->parked.count(), 2);
    // A session played for a while, then the host's suspend and resume: the graph reset, its
    // kept children primed again for the silent frame.
    for (int k = 0; k < 100; ++k)
        rig.feed(480);
    std::vector<graphtest::GainProcess*> kept;
    std::vector<int64_t> before;
    for (CModProcessSwitch::Child* child : rig.sw->parked) {
        kept.push_back(dynamic_cast<graphtest::GainProcess*>(child->process));
        ASSERT_NE(kept.back(), nullptr);
        before.push_back(kept.back()->frames);
    }
    rig.top->reset();
    rig.top->primeKeptAgain();
    rig.feed(1);
    for (size_t k = 0; k < kept.size(); ++k) {
        SCOPED_TRACE(k);
        // Not the 48000 frames it sat out: a resume costs what its silent frame costs.
        EXPECT_EQ(kept[k]->frames - before[k], 1) << "the kept child ran the frames since it was parked";
        EXPECT_DOUBLE_EQ(kept[k]->time, rig.sw->time);
    }
    EXPECT_EQ(rig.gains(1), std::vector<double>(1, 2.0)) << "the child in service goes on";
}

TEST(CModProcessSwitch, AllPassBankChainsOneChildPerFollowingElement)
{
    registerSwitchTypes();
    struct Case
    {
        const char* what;
        int32_t element;
        double count;
        std::vector<std::string> children;
        double gain;
    };
    const Case cases[] = {
        {"count 4 at element 1: elements 2 and 3", 1, 4.0, {"plugin.modMain.modPW.mod@2", "plugin.modMain.modPW.mod@3"},
         4.0},
        {"count 4 at element 3: none", 3, 4.0, {}, 1.0},
        {"count 0: none", 0, 0.0, {}, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        graphtest::Tree tree;
        auto* def = graphtest::make<CModProcessSwitchDef>(
            tree.root, switchNode("0:.mod1", {{"def-child-name", "mod"}, {"is-allpass-bank", "true"}}, alternatives()));
        SwitchRig rig(def, c.element);
        rig.set(0.0, c.count);
        rig.feed(40);
        EXPECT_EQ(childNames(*rig.sw), c.children);
        EXPECT_EQ(rig.gains(40), std::vector<double>(40, c.gain));
    }
}

TEST(CModProcessSwitch, AChildThatFailsToBuildIsNeitherLinkedNorRun)
{
    registerSwitchTypes();
    graphtest::Tree tree;
    auto* def = graphtest::make<CModProcessSwitchDef>(
        tree.root, switchNode("0:.mod1;1:.bad", {{"def-child-name", "mod"}},
                              {gainNode("mod1", {{"gain", "2"}}), gainNode("bad", {{"fail-init", "true"}})}));
    SwitchRig rig(def);
    pwtest::LogCapture log;
    rig.set(1.0);
    rig.feed(16);
    EXPECT_TRUE(rig.sw->children.isEmpty());
    EXPECT_FALSE(log.lines.empty()) << "the failure is logged";
    EXPECT_EQ(rig.gains(16), std::vector<double>(16, 1.0));
    rig.set(0.0);
    rig.feed(16);
    EXPECT_EQ(rig.gains(16), std::vector<double>(16, 2.0));
}

TEST(CModProcessSwitch, AStandaloneNodeSharesEachSpanWithItsReaders)
{
    registerSwitchTypes();
    graphtest::Tree tree;
    auto* def = graphtest::make<CModProcessSwitchDef>(
        tree.root, switchNode("0:.node", {}, {Node{"audio:modNode", "node", {{"name", "node"}}, {}}}));
    SwitchRig rig(def);
    pwtest::LogCapture log;
    rig.set(0.0);
    rig.feed(24);
    ASSERT_EQ(rig.sw->children.count(), 1) << (log.lines.empty() ? std::string() : log.lines[0]);
    EXPECT_NE(dynamic_cast<CModNode*>(rig.sw->children[0]), nullptr);
    EXPECT_EQ(rig.gains(24), std::vector<double>(24, 1.0));
}
