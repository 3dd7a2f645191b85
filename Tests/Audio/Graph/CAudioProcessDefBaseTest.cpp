/*
 * Checks what a process definition takes from its document and how it hands parameters on to an
 * instance. Attributes give the settings; the children give parameter items, allocations kept by
 * index, remaps and filters. Each allocation is tied to the definition and the scope of its
 * parameter name, and the names for smooth updates are turned into allocation indices.
 * acquireGlobalParams then uses the items to make shared parameters in a collector under the
 * instance's name. The definitions are built in a small document tree, and no process runs.
 */
#include "Audio/Graph/CAudioProcessDefBase.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Audio/Graph/GraphDefTestSupport.h"
#include "Audio/Params/CAudioParamCollector.h"
#include "Support/TestSupport.h"

using namespace brv;
using graphtest::AttrList;
using graphtest::CTestProcessDef;
using graphtest::Node;

namespace {

// A real parameter definition as the product's documents write one.
Node param(const std::string& name, AttrList extra = {})
{
    // The converter is named under shared::, so the tests that use these nodes set up
    // SharedConverters and build beside its paramcvt. The default of 3 is what they later read
    // back as the parameter's first value.
    AttrList attributes = {{"element-size", "1"}, {"converter", "shared::audio.paramcvt.real"},
                           {"min-values", "0"}, {"max-values", "100"}, {"def-values", "3"}};
    // Extras go after the standard attributes, and the later one of a repeated name takes effect:
    // def-values 7, appended behind the 3 above, makes the parameter start at 7.
    attributes.insert(attributes.end(), extra.begin(), extra.end());
    return {"audio:param", name, attributes, {}};
}

// The node's own name and the name of the parameter it allocates are separate arguments. The tests
// keep them different, so a lookup by the wrong one shows. The index is text, as an attribute
// holds it.
Node alloc(const std::string& name, const std::string& paramName, const std::string& index)
{
    return {"audio:param-alloc", name, {{"param-name", paramName}, {"index", index}}, {}};
}

std::vector<std::string> pathsOf(const CAudioProcessDefBase& def)
{
    std::vector<std::string> paths;
    for (const CAudioProcessDefBase::ParamItem* item : def.paramItems)
        paths.push_back(pwtest::str(item->path));
    return paths;
}

std::vector<int32_t> smoothOf(const CAudioProcessDefBase& def)
{
    // The copy into a std::vector can be compared with a literal list and is printed in full when
    // a check fails.
    return std::vector<int32_t>(def.smoothUpdateIndices.begin(), def.smoothUpdateIndices.end());
}

} // namespace

TEST(CAudioProcessDefBase, InitReadsEachSettingFromItsOwnAttribute)
{
    using Flag = bool CAudioProcessDefBase::*;
    struct Case
    {
        const char* attribute;
        Flag flag;
    };
    // Member pointers pair each attribute with its field, so the loops below can read every flag
    // from any definition and compare the pairs themselves.
    const Case flags[] = {
        {"is-stacked", &CAudioProcessDefBase::isStacked},
        {"is-smooth-update", &CAudioProcessDefBase::isSmoothUpdate},
        {"is-multiband", &CAudioProcessDefBase::isMultiband},
        {"is-channel-stack", &CAudioProcessDefBase::isChannelStack},
        {"is-terminal-whole", &CAudioProcessDefBase::isTerminalWhole},
        {"is-prototype", &CAudioProcessDefBase::isPrototype},
        {"is-outoforder", &CAudioProcessDefBase::isOutOfOrder},
        {"is-group0", &CAudioProcessDefBase::isGroup0},
        {"is-element0", &CAudioProcessDefBase::isElement0},
        {"use-all-param-groups", &CAudioProcessDefBase::useAllParamGroups},
        {"use-all-param-elements", &CAudioProcessDefBase::useAllParamElements},
        {"use-time-shift", &CAudioProcessDefBase::useTimeShift},
        {"is-weighted-input", &CAudioProcessDefBase::isWeightedInput},
    };
    graphtest::Tree tree;

    // Nothing given: every flag false, both integers 0, every text empty.
    auto* plain = graphtest::make<CTestProcessDef>(tree.root, {"audio:modTest", "plain", {}, {}});
    ASSERT_NE(plain, nullptr);
    for (const Case& c : flags)
        EXPECT_FALSE(plain->*c.flag) << c.attribute;
    EXPECT_EQ(plain->stackIndexShift, 0);
    EXPECT_EQ(plain->bypassStateId, 0);   // state 0, not "none"
    EXPECT_TRUE(plain->multibandFreqParam->isEmpty());
    EXPECT_TRUE(plain->multibandCountParam->isEmpty());
    EXPECT_TRUE(plain->stackParam->isEmpty());

    // Each flag alone sets its own field and no other.
    int n = 0;
    for (const Case& c : flags) {
        SCOPED_TRACE(c.attribute);
        auto* def = graphtest::make<CTestProcessDef>(
            tree.root, {"audio:modTest", "def" + std::to_string(++n), {{c.attribute, "true"}}, {}});
        ASSERT_NE(def, nullptr);
        // The whole table is checked for each definition: only the field whose member pointer
        // equals that of the given attribute may be true. If is-group0 landed in isElement0, two
        // checks would fail, one for the flag that is missing and one for the flag that is wrongly
        // set.
        for (const Case& other : flags)
            EXPECT_EQ(def->*other.flag, other.flag == c.flag) << other.attribute;
    }

    // Names are kept as written: "^freqs" is not resolved here, as resolveName needs a base name
    // for that. No field is checked for multiband-lp; its presence only shows that the build
    // accepts it.
    auto* valued = graphtest::make<CTestProcessDef>(
        tree.root, {"audio:modTest", "valued",
                    {{"multiband-freq-param", "^freqs"}, {"multiband-count-param", "count"}, {"stack-param", "depth"},
                     {"stack-index-shift", "2"}, {"bypass-state-id", "-1"}, {"multiband-lp", "lp"}},
                    {}});
    ASSERT_NE(valued, nullptr);
    EXPECT_EQ(pwtest::str(*valued->multibandFreqParam), "^freqs");
    EXPECT_EQ(pwtest::str(*valued->multibandCountParam), "count");
    EXPECT_EQ(pwtest::str(*valued->stackParam), "depth");
    EXPECT_EQ(valued->stackIndexShift, 2);
    // Here -1 is an accepted value, whereas a negative stack-index-shift makes the build fail.
    EXPECT_EQ(valued->bypassStateId, -1);
}

TEST(CAudioProcessDefBase, NegativeStackIndexShiftFailsWithTheSettingsRead)
{
    graphtest::Tree tree;
    CObject* built = nullptr;
    // The object is handed out through the last argument even when the build reports a failure,
    // which lets the test look at the fields as the error left them.
    std::vector<std::string> lines = pwtest::takeLines(graphtest::build(
        tree.root,
        {"audio:modTest", "shifted", {{"stack-index-shift", "-1"}, {"is-stacked", "true"}, {"is-weighted-input", "1"}},
         {}},
        &built));
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], "Invalid stack index shift value '-1' specified.");
    EXPECT_TRUE(paramtest::hasLine(lines, "Sources/Audio/Graph/CAudioProcessDefBase( ", " ) // shifted"));
    auto* def = dynamic_cast<CTestProcessDef*>(built);
    ASSERT_NE(def, nullptr);
    // The refused value stays in the field, and the flags are set as given. The check on the shift
    // thus does not cut off the reading of the other settings.
    EXPECT_EQ(def->stackIndexShift, -1);
    EXPECT_TRUE(def->isStacked);
    EXPECT_TRUE(def->isWeightedInput);
}

TEST(CAudioProcessDefBase, ResolveNameFollowsTheRelativeNamingRule)
{
    struct Case
    {
        const char* name;
        const char* base;
        const char* resolved;
    };
    // A leading slash marks a full name, and the base is dropped. Otherwise each leading "^"
    // removes the last part of the base, and the rest is appended with a single dot, whether or
    // not it brings one. On plugin.modMain.mod, "^freqs" drops mod and gives plugin.modMain.freqs.
    // Climbing past the first part, as "^^^" does on a.b, ends in an empty name.
    const Case cases[] = {
        {"freqs", "plugin.modMain.mod", "plugin.modMain.mod.freqs"},
        {".freqs", "plugin.modMain.mod", "plugin.modMain.mod.freqs"},
        {"^freqs", "plugin.modMain.mod", "plugin.modMain.freqs"},
        {"^.freqs", "plugin.modMain.mod", "plugin.modMain.freqs"},
        {"^^", "plugin.modMain.mod", "plugin"},
        {"", "plugin.modMain.mod", "plugin.modMain.mod"},
        {"/plugin.modMain.meter-rmstime", "plugin.modMain.mod", "plugin.modMain.meter-rmstime"},
        {"/", "plugin.modMain.mod", ""},
        {"^^^", "a.b", ""},
        {"io-params.in-routing", "plugin.modMain", "plugin.modMain.io-params.in-routing"},
        {"a^b", "x", "x.a^b"},   // only leading "^" climb
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " on " + c.base);
        EXPECT_EQ(pwtest::str(CAudioProcessDefBase::resolveName(CString(c.name), CString(c.base))), c.resolved);
    }
}

TEST(CAudioProcessDefBase, InitChildsCollectsTheParameterBindingsInDocumentOrder)
{
    paramtest::SharedConverters shared;
    // The node holds the awkward cases on purpose: freq is defined both at the top and inside
    // io-params, index is defined after its allocation, and two allocations share the index 2.
    Node node{"audio:modTest",
              "mod",
              {{"smooth-update-params", "index, freq"}},
              {
                  param("freq"),
                  {"core:object",
                   "io-params",
                   {},
                   {param("in-routing"), param("freq"), {"core:object", "inner", {}, {param("deep")}}}},
                  alloc("a-index", "index", "0"),
                  alloc("a-freq", "freq", "1"),
                  alloc("a-routing", "in-routing", "2"),
                  alloc("a-count", "count", "2"),   // same index as a-routing: the later one is kept
                  {"audio:param-scope", "scope1", {{"param-name", "freq"}, {"is-group0", "true"}}, {}},
                  {"audio:param-scope", "scope2", {{"param-name", "freq"}, {"is-element0", "true"}}, {}},
                  {"audio:param-scope", "scope3", {{"param-name", "nothing"}}, {}},
                  {"audio:param-remap", "remap1", {{"orig", "index"}, {"new", "^index"}}, {}},
                  {"audio:param-filter-pw", "filter", {{"src", "gain"}, {"dst", "tgain,sgain"}}, {}},
                  {"audio:param-remap", "remap2", {{"orig", "a"}, {"new", "b"}}, {}},
                  {"audio:process-link", "link", {{"src", "*"}, {"dst", "x"}}, {}},
                  param("index"),
              }};
    // Building beside paramcvt puts the shared converter within reach and places the node under
    // audio, which is why the full names below start with audio.mod.
    auto* def = graphtest::make<CTestProcessDef>(shared.paramcvt->parent, node);
    ASSERT_NE(def, nullptr);

    // One level of grouping only: "deep" gets no item.
    EXPECT_EQ(pathsOf(*def),
              (std::vector<std::string>{".freq", ".io-params.in-routing", ".io-params.freq", ".index"}));
    // An item's path is relative to the process and starts with a dot, a form that resolveName
    // accepts. The definition's full name is rooted in the document tree instead.
    EXPECT_EQ(pwtest::str(def->paramItems[1]->def->fullName), "audio.mod.io-params.in-routing");

    // Four allocations leave three entries, because the map is keyed by index and a-count took
    // over key 2 from a-routing.
    ASSERT_EQ(def->paramAllocs.size(), 3);
    auto* index = def->paramAllocs.find(0);
    auto* freq = def->paramAllocs.find(1);
    auto* count = def->paramAllocs.find(2);
    ASSERT_NE(index, nullptr);
    ASSERT_NE(freq, nullptr);
    ASSERT_NE(count, nullptr);
    EXPECT_EQ(pwtest::str(index->value->paramName), "index");
    EXPECT_EQ(pwtest::str(count->value->paramName), "count");

    // Each allocation gets the definition and the scope of its name, the later one winning.
    EXPECT_EQ(pwtest::str(index->value->paramDef->fullName), "audio.mod.index");
    // No scope names index, so this stays null. Its definition was found although it is the last
    // child, after the allocation; the matching therefore has to wait until all children have been
    // gathered.
    EXPECT_EQ(index->value->scopeDef, nullptr);
    EXPECT_EQ(pwtest::str(freq->value->paramDef->fullName), "audio.mod.io-params.freq");
    // Both definitions of freq fit by name, and the one inside io-params wins because it comes
    // later in the document. In the same way scope2 wins over scope1.
    ASSERT_NE(freq->value->scopeDef, nullptr);
    EXPECT_EQ(pwtest::str(freq->value->scopeDef->fullName), "audio.mod.scope2");
    EXPECT_EQ(count->value->paramDef, nullptr);   // no definition of that name
    // The allocation that lost its index is still completed: it was collected by name.
    auto* routing = dynamic_cast<CAudioParamAllocDef*>(def->findObject(CString(".a-routing")));
    ASSERT_NE(routing, nullptr);
    EXPECT_EQ(pwtest::str(routing->paramDef->fullName), "audio.mod.io-params.in-routing");

    // Remaps and filters go into separate lists that keep document order, so the filter standing
    // between the two remaps leaves no gap.
    ASSERT_EQ(def->remapDefs.count(), 2);
    EXPECT_EQ(pwtest::str(def->remapDefs[0]->fullName), "audio.mod.remap1");
    EXPECT_EQ(pwtest::str(def->remapDefs[1]->fullName), "audio.mod.remap2");
    ASSERT_EQ(def->filterDefs.count(), 1);
    EXPECT_EQ(pwtest::str(def->filterDefs[0]->fullName), "audio.mod.filter");

    // "index, freq": the second piece is " freq", which names no allocation.
    EXPECT_EQ(smoothOf(*def), (std::vector<int32_t>{0}));
}

TEST(CAudioProcessDefBase, SmoothUpdateNamesMatchAllocationsExactly)
{
    struct Case
    {
        const char* what;
        const char* names;
        std::vector<int32_t> indices;
    };
    // The text is split at commas and nothing is trimmed, so " freq" with its blank matches no
    // allocation. The result follows the order of the text and not of the indices: "freq,index"
    // gives 5 and then 0. Unknown names are dropped without an error, so a misspelt one shows only
    // by its missing index.
    const Case cases[] = {
        {"one name", "index", {0}},
        {"a blank after the comma is part of the name", "index, freq", {0}},
        {"both names, in the text's order", "freq,index", {5, 0}},
        {"empty pieces and unknown names are skipped", ",,nothing,freq,", {5}},
        {"an empty text", "", {}},
    };
    graphtest::Tree tree;
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto* def = graphtest::make<CTestProcessDef>(
            tree.root, {"audio:modTest",
                        "def" + std::to_string(++n),
                        {{"smooth-update-params", c.names}},
                        {alloc("a-index", "index", "0"), alloc("a-freq", "freq", "5")}});
        ASSERT_NE(def, nullptr);
        EXPECT_EQ(smoothOf(*def), c.indices);
    }
}

TEST(CAudioProcessDefBase, AcquireGlobalParamsDefinesEachGlobalParameterOnce)
{
    paramtest::SharedConverters shared;
    valuestest::Instance instance;
    auto* def = graphtest::make<CTestProcessDef>(
        shared.paramcvt->parent,
        {"audio:modTest",
         "mod",
         {},
         {param("gain", {{"is-global", "true"}}),
          param("local"),
          {"core:object", "io-params", {}, {param("routing", {{"is-storable", "true"}, {"def-values", "7"}})}},
          param("title", {{"is-persistent", "true"}})}});
    ASSERT_NE(def, nullptr);

    // The parameters are named after the instance name passed in and not after the definition, so
    // one definition can serve several instances. The 0.5 is the time at which the defaults are
    // entered.
    ASSERT_TRUE(def->acquireGlobalParams(CString("plugin.modMain"), instance.collector, 0.5));
    std::vector<std::string> names;
    for (auto* node : instance.collector->params)
        names.push_back(pwtest::str(node->key));
    // The parameter "local" is absent, as it is marked neither global, storable nor persistent.
    // The other two got in without is-global: routing as storable and title as persistent.
    EXPECT_EQ(names, (std::vector<std::string>{"plugin.modMain.gain", "plugin.modMain.io-params.routing",
                                               "plugin.modMain.title"}));

    CAudioParam* gain = instance.collector->acquireParam(CString("plugin.modMain.gain"));
    ASSERT_TRUE(gain->info.isValid);
    // The info carries the definition's full name, while the collector's key is the name under the
    // instance.
    EXPECT_EQ(pwtest::str(gain->info.paramName), "audio.mod.gain");
    EXPECT_EQ(valuestest::groupOf(gain->values, 0), (std::vector<double>{3.0}));
    CAudioParam* routing = instance.collector->acquireParam(CString("plugin.modMain.io-params.routing"));
    EXPECT_EQ(valuestest::groupOf(routing->values, 0), (std::vector<double>{7.0}));

    // The defaults reach a module bound afterwards at the instance's start time.
    valuestest::Module module;
    // The module is bound after the defaults were entered and still finds them in its queue, so a
    // reader that comes late does not miss the starting value.
    module.bind(instance.collector, gain, 0, 0);
    // One matching entry is enough; the queue may hold others with different times.
    bool atStart = false;
    for (const valuestest::Module::Queued& q : module.queued())
        atStart = atStart || (q.time == 0.5 && q.values == std::vector<double>{3.0});
    EXPECT_TRUE(atStart);

    // A second instance of the same name finds the parameters and leaves their values alone.
    valuestest::write(gain, 0, 0, {9.0});
    // Both numbers are chosen to show a repeat: the value is now 9 and not the default 3, and the
    // start time is 1.0 and not 0.5. Entering the defaults again would bring the 3 back.
    ASSERT_TRUE(def->acquireGlobalParams(CString("plugin.modMain"), instance.collector, 1.0));
    EXPECT_EQ(instance.collector->params.size(), 3);
    EXPECT_EQ(valuestest::groupOf(gain->values, 0), (std::vector<double>{9.0}));

    // A parameter made by name before any instance is held already: the first holder
    // defines it, not this definition.
    CAudioParam* early = instance.collector->acquireParam(CString("plugin.other.gain"));
    // The call succeeds although it leaves gain alone, as a parameter that is already there is no
    // failure. Only that one is passed over: routing is still made under the same instance name.
    ASSERT_TRUE(def->acquireGlobalParams(CString("plugin.other"), instance.collector, 0.0));
    EXPECT_FALSE(early->info.isValid);
    EXPECT_NE(instance.collector->params.find(CString("plugin.other.io-params.routing")), nullptr);
}
