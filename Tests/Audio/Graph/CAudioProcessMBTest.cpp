/*
 * Runs a multiband container over small gain modules and checks both the wiring of its bands and
 * the sum that reaches the sink. Most of the tests build the definition, let a rig instantiate it,
 * set the split frequencies and band count, and then feed frames, which is when the bands are
 * formed. Because the crossovers are plain gains of 2 and 3, the sum shows which path each band
 * took. The later tests change the count while running, drop the high-pass, provoke failing
 * initialisation and deliver the parameters through the collector.
 */
#include "Audio/Graph/CAudioProcessMB.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Audio/Graph/TreeTestSupport.h"
#include "Audio/Params/CAudioParamCollector.h"
#include "Audio/Support/ParamTestSupport.h"
#include "Audio/Support/ParamValuesTestSupport.h"
#include "Audio/Values/CAudioParamChange.h"
#include "Support/TestSupport.h"

using namespace brv;
using graphtest::AttrList;
using graphtest::gainNode;
using graphtest::Node;
using graphtest::Rig;

namespace {

/// A multiband definition of gain modules: its crossovers scale by 2 (low-pass) and 3
/// (high-pass), so band k's share of the sum tells which crossovers it passed.
struct Multiband
{
    explicit Multiband(bool withHighPass = true, AttrList extra = {})
    {
        graphtest::registerTreeTypes();
        AttrList attributes{{"name", "modMB"},
                            {"is-multiband", "true"},
                            {"multiband-freq-param", "freqs"},
                            {"multiband-count-param", "bandcount"},
                            {"multiband-lp", ".lp"}};
        // Leaving this attribute out selects the parallel layout, in which each band filters the
        // input by itself.
        if (withHighPass)
            attributes.push_back({"multiband-hp", ".hp"});
        // The extra attributes come last so that a repeated name overrides the default above; the
        // initialisation test uses this to blank one attribute at a time.
        attributes.insert(attributes.end(), extra.begin(), extra.end());
        def = graphtest::make<CAudioProcessDefBase>(
            tree.root, {"audio:modTestGain", "modMB", attributes, {gainNode("lp", {{"gain", "2"}}), gainNode("hp", {{"gain", "3"}})}});
    }
    graphtest::Tree tree;
    CAudioProcessDefBase* def = nullptr;
};

/// A change that lays a copy out with the given reals as group 0 (and defaults).
struct Values
{
    explicit Values(std::vector<double> v) : values(std::move(v))
    {
        change.groupIndex = CAudioParamChange::kResetGroup;
        change.elementStart = 0;
        change.elementCount = static_cast<int32_t>(values.size());
        // One real per element, so {400, 4000} is a group of two elements.
        change.layout.elementSize = 1;
        // The change points into this object's own vector. The object must outlive every use of
        // the change, and a copy of it would still point at the original's storage.
        change.values = values.data();
    }
    std::vector<double> values;
    CAudioParamChange change;
};

/// Stores the two parameters into the multiband process as its first prepare will read them.
void setParams(CAudioProcessMB* mb, std::vector<double> freqs, double count)
{
    Values f(std::move(freqs));
    Values n({count});
    mb->freqValues.storeValues(f.change);
    mb->countValues.storeValues(n.change);
    // Raised by hand, because the values were stored directly and no queued change announces them.
    mb->changed = true;
}

// Starts at 1, so even the first frame is audible in the sum. The frame index runs on across
// feeds: frame 15 carries 16 whether it came in the first feed or the second.
double ramp(int, int t)
{
    return t + 1;
}

// Gives null unless there is exactly one output, so comparing the result with a module also checks
// that nothing else is connected.
CAudioProcessBase* consumerOf(CAudioProcessBase* p)
{
    return p != nullptr && p->outputCount == 1 ? p->outputs[0].consumer : nullptr;
}

// The container hands its input on through the forwards of its main port, so its connections are
// looked up there and not in outputs. This tests membership only; other destinations may be
// present.
bool forwards(CAudioProcessBase* container, CAudioProcessBase* to)
{
    for (int32_t f = 0; f < container->mainPort->forwardCount; ++f)
        if (container->mainPort->forwards[f].destination == to)
            return true;
    return false;
}

} // namespace

TEST(CAudioProcessMB, ThreeBandsFormACascadeOfCrossovers)
{
    Multiband m;
    Rig rig(m.def);
    auto* mb = dynamic_cast<CAudioProcessMB*>(rig.top);
    ASSERT_NE(mb, nullptr);
    // Has to precede the first feed, which forms the bands from these values.
    setParams(mb, {400.0, 4000.0}, 3.0);
    rig.feed(16, ramp);
    ASSERT_EQ(mb->bands.count(), 3);
    CAudioProcessMB::Band* b0 = mb->bands[0];
    CAudioProcessMB::Band* b1 = mb->bands[1];
    CAudioProcessMB::Band* b2 = mb->bands[2];
    // Band 0 hears the input's low-pass; the input also feeds band 0's high-pass.
    EXPECT_TRUE(forwards(mb, b0->lowPass[0]));
    EXPECT_TRUE(forwards(mb, b0->highPass[0]));
    EXPECT_EQ(consumerOf(b0->lowPass[0]), b0->module);
    // Band 1 hears the low-pass of band 0's high-pass; band 2 band 1's high-pass directly.
    ASSERT_EQ(b0->highPass[0]->outputCount, 2);
    // The order matters here: the next band's low-pass is connected first, then its high-pass.
    EXPECT_EQ(b0->highPass[0]->outputs[0].consumer, b1->lowPass[0]);
    EXPECT_EQ(b0->highPass[0]->outputs[1].consumer, b1->highPass[0]);
    EXPECT_EQ(consumerOf(b1->lowPass[0]), b1->module);
    EXPECT_EQ(consumerOf(b1->highPass[0]), b2->module);
    // The last band has no split above it, so it needs no crossover. Both an empty list and a null
    // entry count as none.
    EXPECT_TRUE(b2->lowPass.isEmpty() || b2->lowPass[0] == nullptr);
    // Band k's modules and crossovers carry element k.
    for (int32_t k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(mb->bands[k]->module->elementIndex, k);
        if (k < 2) {
            EXPECT_EQ(mb->bands[k]->lowPass[0]->elementIndex, k);
            EXPECT_EQ(mb->bands[k]->highPass[0]->elementIndex, k);
        }
    }
    // The sink sums the bands: 2x + 3*2x + 3*3x.
    ASSERT_EQ(rig.sink.frames.size(), 1u);
    ASSERT_EQ(rig.sink.frames[0].size(), 16u);
    // The last frame carries 16 and the band gains are 2, 6 and 9, so the sum is 17 * 16 = 272.
    EXPECT_EQ(rig.sink.frames[0][15], 17.0 * 16);
}

TEST(CAudioProcessMB, TheBandCountFollowsTheLeadingUsableSplitFrequencies)
{
    struct Case { const char* what; std::vector<double> freqs; double count; double rate; int bands; };
    // The result is the smaller of the rounded count and the usable splits plus one, but at least
    // 1. A count of 5 with two splits therefore gives 3 bands. With {4000, 400} the second split
    // lies below the first and is dropped, leaving 2; 22050 is exactly half of 44100 and already
    // too high.
    const Case cases[] = {
        {"count 3 with two splits", {400, 4000}, 3.0, 44100, 3},
        {"count 5 with two splits", {400, 4000}, 5.0, 44100, 3},
        {"a falling split ends the list", {4000, 400}, 3.0, 44100, 2},
        {"2.5 rounds to 3", {400, 4000}, 2.5, 44100, 3},
        {"-0.5 rounds to -1: one band", {400, 4000}, -0.5, 44100, 1},
        {"equal neighbours both count", {400, 400}, 3.0, 44100, 3},
        {"a split at half the rate ends the list", {400, 22050}, 3.0, 44100, 2},
        {"no splits", {}, 4.0, 44100, 1},
        {"a NaN count asks for one band", {400, 4000}, std::nan(""), 44100, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Multiband m;
        Rig rig(m.def, 1, {}, c.rate);
        auto* mb = dynamic_cast<CAudioProcessMB*>(rig.top);
        ASSERT_NE(mb, nullptr);
        setParams(mb, c.freqs, c.count);
        rig.feed(8, ramp);
        // Compares the computed number as well as the bands actually made, so a mismatch between
        // the two shows up.
        EXPECT_EQ(mb->wantedBands(), c.bands);
        EXPECT_EQ(mb->bands.count(), c.bands);
        EXPECT_EQ(rig.sink.frames[0].size(), 8u);
    }
}

TEST(CAudioProcessMB, FewerBandsRemakeTheNewLastBandWithoutCrossovers)
{
    Multiband m;
    Rig rig(m.def);
    auto* mb = dynamic_cast<CAudioProcessMB*>(rig.top);
    setParams(mb, {400.0, 4000.0}, 3.0);
    rig.feed(8, ramp);
    ASSERT_EQ(mb->bands.count(), 3);
    // Kept to tell a band that survived from one that was remade.
    CAudioProcessBase* firstModule = mb->bands[0]->module;
    // The count changes to 2 at frame 8, through the change queue as the collector delivers it.
    int key = 0;
    // The address of a local int supplies a non-null pointer, and the queued change must carry the
    // same one as countParam to be taken for the count.
    mb->countParam = reinterpret_cast<CAudioParam*>(&key);
    Values two({2.0});
    // The time is in seconds: 8 / 44100 is where the second feed begins, so the first 8 frames
    // stay with three bands.
    ASSERT_NE(mb->changeQueue.append(mb->countParam, two.change, 8 / 44100.0), nullptr);
    // Set by hand because the change was appended straight to the queue.
    mb->changesPending = 1;
    rig.feed(8, ramp);
    ASSERT_EQ(mb->bands.count(), 2);
    EXPECT_EQ(mb->bands[0]->module, firstModule);   // band 0 stays with its state
    // Band 1 had both crossovers while there were three bands; as the last band it must have lost
    // them.
    EXPECT_TRUE(mb->bands[1]->lowPass.isEmpty() || mb->bands[1]->lowPass[0] == nullptr);
    EXPECT_EQ(consumerOf(mb->bands[0]->highPass[0]), mb->bands[1]->module);
    // No process of the removed bands is left over: 2 modules, band 0's low- and high-pass.
    int live = 0;
    // rfind with position 0 matches only at the start of the name, and the trailing dot leaves out
    // a process called just plugin.modMain. Three bands would give 3 modules and 4 crossovers, so
    // leftovers would raise the count above 4.
    for (CAudioProcessBase* p : graphtest::liveProcesses())
        live += pwtest::str(*p->name).rfind("plugin.modMain.", 0) == 0;
    EXPECT_EQ(live, 4);
    // From the change on the sink hears 2x + 3x.
    ASSERT_EQ(rig.sink.frames[0].size(), 16u);
    EXPECT_EQ(rig.sink.frames[0][15], 5.0 * 16);
}

TEST(CAudioProcessMB, WithoutAHighPassTheBandsAreParallel)
{
    Multiband m(false);
    Rig rig(m.def);
    auto* mb = dynamic_cast<CAudioProcessMB*>(rig.top);
    setParams(mb, {400.0, 4000.0}, 3.0);
    rig.feed(4, ramp);
    ASSERT_EQ(mb->bands.count(), 3);
    for (CAudioProcessMB::Band* band : mb->bands) {
        // Every band, the last included, has its own low-pass fed straight from the container's
        // input.
        EXPECT_TRUE(forwards(mb, band->lowPass[0]));
        EXPECT_EQ(consumerOf(band->lowPass[0]), band->module);
    }
    // Frame 3 carries 4 and each of the three bands doubles it: 3 * 2 * 4 = 24.
    EXPECT_EQ(rig.sink.frames[0][3], 3 * 2.0 * 4);
}

TEST(CAudioProcessMB, InitFailsWithoutItsParametersOrLowPass)
{
    struct Case { const char* what; AttrList attributes; std::string message; };
    const Case cases[] = {
        {"no frequency parameter", {{"multiband-freq-param", ""}},
         "No 'multiband-freq-param' attribute defined."},
        {"no count parameter", {{"multiband-count-param", ""}}, "No 'multiband-count-param' attribute defined."},
        {"no low-pass", {{"multiband-lp", ""}}, "Object name attribute 'multiband-lp' cannot be empty."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Multiband m(true, c.attributes);
        QWELTContext context;
        CAudioProcessEnv env;
        env.context = &context;
        CString name("plugin.modMB");
        CAudioProcessBase* process = nullptr;
        // The process is created directly, without a rig, so that the error lines can be read from
        // the result.
        const std::vector<std::string> lines =
            pwtest::takeLines(m.def->createProcess(&process, &name, &env, 0.0, 0, 0, false, false, false));
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines[0], c.message);
        EXPECT_TRUE(paramtest::hasLine(lines, "Sources/Audio/Graph/CAudioProcessMB( ", " ) // plugin.modMB"));
        EXPECT_NE(dynamic_cast<CAudioProcessMB*>(process), nullptr);   // it stays in its slot
        // The slot is filled even when initialisation fails, so the caller still has to delete the
        // process.
        delete process;
    }
}

TEST(CAudioProcessMB, ItsParametersArriveThroughTheCollector)
{
    Multiband m;
    valuestest::Instance instance;
    CAudioParamInfo freqInfo;
    CAudioParamInfo countInfo;
    valuestest::makeInfo(freqInfo, "freqs", {{400.0, 4000.0}});
    valuestest::makeInfo(countInfo, "bandcount", {{3.0}});
    // The names are the instance path plugin.modMain followed by the names from the multiband
    // attributes. Both parameters are defined before the rig is built with the collector.
    valuestest::define(instance.collector->acquireParam(CString("plugin.modMain.freqs")), freqInfo);
    CAudioParam* count = instance.collector->acquireParam(CString("plugin.modMain.bandcount"));
    valuestest::define(count, countInfo);
    Rig rig(m.def, 1, {}, 44100.0, instance.collector);
    auto* mb = dynamic_cast<CAudioProcessMB*>(rig.top);
    ASSERT_NE(mb, nullptr);
    // The process found the very parameter object acquired above, so later writes to it reach this
    // process.
    EXPECT_EQ(mb->countParam, count);
    // Delivers the initial values before the first feed, taking the place of setParams in the
    // other tests.
    instance.collector->dispatchPendingChanges(0.0);
    rig.feed(16, ramp);
    EXPECT_EQ(mb->bands.count(), 3);
    valuestest::write(count, 0, 0, {1.0});
    // 16 / 44100 is the start of the second feed, so the new count applies from frame 16 on.
    instance.collector->dispatchPendingChanges(16 / 44100.0);
    rig.feed(16, ramp);
    EXPECT_EQ(mb->bands.count(), 1);
    ASSERT_EQ(rig.sink.frames[0].size(), 32u);
    EXPECT_EQ(rig.sink.frames[0][31], 32.0);   // one band: the input itself
}
