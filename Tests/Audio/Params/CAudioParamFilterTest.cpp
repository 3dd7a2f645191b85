/*
 * Drives CAudioParamFilter through a small filter that adds up its sources and records each
 * compute call. A typical test makes parameters in an Instance, calls init to resolve names
 * through the instance's collector, and then attach, which runs the filter over the values already
 * there and hangs it on its sources. From then on a write to a source computes the elements
 * concerned and writes the destinations. Results are read from the recorded calls, from bridges
 * that hear a destination's changes and from the stored values. A filter takes itself off its
 * sources when deleted, so it has to go before the instance does.
 */
#include "Audio/Params/CAudioParamFilter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Audio/Undo/CAudioParamUndoStep.h"
#include "Core/Base/CAllocator.h"
#include "Core/Base/CStringList.h"
#include "Audio/Support/ParamValuesTestSupport.h"
#include "Support/TestSupport.h"

using namespace brv;
using valuestest::Instance;
using valuestest::RecordingBridge;

namespace {

// A filter whose destination 0 is the sum of its sources' current values and whose other
// destinations keep their own values; it records every compute call.
class SumFilter : public CAudioParamFilter
{
public:
    // init checks the number of names against these minimums: SumFilter(3, 1) refuses two sources.
    SumFilter(int32_t minSources = 1, int32_t minDestinations = 1)
        : minSources(minSources), minDestinations(minDestinations)
    {
    }

    int32_t getMinSrcCount() const override { return minSources; }
    int32_t getMinDstCount() const override { return minDestinations; }
    // Called once for each element. A run for a template row also arrives with group 0, so calls
    // alone can't tell it from a run for group 0 itself.
    int32_t compute(const CAudioParamFilterEntry* entries, int32_t group, int32_t element, double* outputs) override
    {
        calls.emplace_back(group, element);
        double sum = 0.0;
        for (int32_t k = 0; k < sources.count(); ++k) {
            double value = 0.0;
            // entries[k] belongs to sources[k]. The value is looked up with fallbacks, so a source
            // with a shorter group still adds something; a storage without a layout gives false
            // and adds nothing.
            if (currentValue(entries[k].values, group, element, &value))
                sum += value;
        }
        outputs[0] = sum;
        // One output is filled. The destinations after the first are still written, with the
        // values they already have.
        return 1;
    }

    int32_t minSources;
    int32_t minDestinations;
    // attach fills this too, so tests that look at a single write clear it first.
    std::vector<std::pair<int32_t, int32_t>> calls;   // (group, element)
};

// Refills the caller's list and returns it, so that the call can stand inside the arguments of
// init while the list itself lives on in the caller.
CStringList& names(CStringList& list, const std::vector<std::string>& texts)
{
    list.clear();
    for (const std::string& text : texts)
        list.append(CString(text.c_str()));
    return list;
}

// A real parameter with the given default groups (the first the template row).
CAudioParam* makeParam(Instance& instance, const char* name, std::vector<std::vector<double>> groups)
{
    CAudioParamInfo info;
    valuestest::makeInfo(info, name, std::move(groups));
    // The parameter lives in the instance's collector. The returned pointer is not the caller's to
    // delete and is good only while the instance exists.
    CAudioParam* param = instance.collector->acquireParam(CString(name));
    valuestest::define(param, info);
    return param;
}

// Initialises filter on the given names; the test fails when init does.
void initFilter(CAudioParamFilter& filter, Instance& instance, const std::vector<std::string>& sources,
                const std::vector<std::string>& destinations)
{
    CStringList src;
    CStringList dst;
    // The null first argument stands for no owning object, so the location line of a failure ends
    // without an object name.
    std::vector<std::string> lines =
        pwtest::takeLines(filter.init(nullptr, instance.collector, names(src, sources), names(dst, destinations)));
    EXPECT_TRUE(lines.empty()) << lines.front();
}

// Makes the same init call as initFilter but hands the failure lines to the test instead of
// expecting none.
std::vector<std::string> initLines(CAudioParamFilter& filter, Instance& instance,
                                   const std::vector<std::string>& sources,
                                   const std::vector<std::string>& destinations)
{
    CStringList src;
    CStringList dst;
    return pwtest::takeLines(filter.init(nullptr, instance.collector, names(src, sources), names(dst, destinations)));
}

TEST(CAudioParamFilter, InitRefusesTooFewOrTooManyNames)
{
    struct Case
    {
        const char* what;
        int sources;
        int destinations;
        const char* message;
    };
    // The limit is nine on each side: ten sources are refused, while the nine of the last row pass
    // and let the destinations be judged. With a minimum of three, two sources are one short.
    const Case cases[] = {
        {"one source short", 2, 1, "Not enough source parameters 2 defined in the param filter (required 3)."},
        {"ten sources", 10, 1, "Too many source parameters 10 defined in the param filter."},
        {"no destination", 3, 0, "Not enough destination parameters 0 defined in the param filter (required 1)."},
        {"ten destinations", 9, 10, "Too many destination parameters 10 defined in the param filter."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Instance instance;
        SumFilter filter(3, 1);
        std::vector<std::string> sources;
        std::vector<std::string> destinations;
        for (int k = 0; k < c.sources; ++k)
            sources.push_back("s" + std::to_string(k));
        for (int k = 0; k < c.destinations; ++k)
            destinations.push_back("d" + std::to_string(k));
        std::vector<std::string> lines = initLines(filter, instance, sources, destinations);
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[0], c.message);
        EXPECT_TRUE(pwtest::endsWith(lines[1], " )")) << "no object name: " << lines[1];
        EXPECT_EQ(lines[1].rfind("Sources/Audio/Params/CAudioParamFilter( ", 0), 0u) << lines[1];
        // The counts are checked before any name is resolved, so a refused init leaves no
        // half-filled list and creates no parameters in the collector.
        EXPECT_EQ(filter.sources.count(), 0) << "nothing resolved";
        EXPECT_EQ(instance.collector->params.size(), 0);
    }
}

// Each request of the framework allocator that init makes is refused in turn, with the
// parameters already made and with half of them left for init to make: init either fails as
// out of memory, or its lists hold every named parameter, in order, and a write computes
// from all nine sources.
TEST(CAudioParamFilter, InitRefusedMemoryFailsOrLeavesWholeLists)
{
    for (const bool made : {true, false}) {
        // The loop has no bound of its own: it ends when init finishes without reaching the
        // request to be refused. Each pass takes a new instance, because an init that fails may
        // already have created some parameters.
        for (int64_t refused = 1;; ++refused) {
            SCOPED_TRACE((made ? "parameters made, request " : "parameters to make, request ") +
                         std::to_string(refused));
            Instance instance;
            // The nine sources, then the two destinations.
            const std::vector<std::string> all = {"s0", "s1", "s2", "s3", "s4", "s5", "s6", "s7", "s8", "d0", "d1"};
            const std::vector<std::string> sources(all.begin(), all.begin() + 9);
            const std::vector<std::string> destinations(all.begin() + 9, all.end());
            // When not everything is made, the even positions are: s0, s2, s4, s6, s8 and d1.
            // Found and missing names then alternate, and init has to create the other five.
            for (size_t k = 0; k < all.size(); ++k)
                if (made || k % 2 == 0)
                    makeParam(instance, all[k].c_str(), {{1.0}});
            SumFilter filter(9, 2);
            CStringList src;
            CStringList dst;
            // The lists are filled before the probe is armed, so that the count of requests starts
            // with init's own.
            names(src, sources);
            names(dst, destinations);
            CAllocationProbe::failRequest(refused);
            CErrorChain* error = filter.init(nullptr, instance.collector, src, dst);
            const bool hit = CAllocationProbe::hasFailed();
            // Stopped before the lines are taken, so that turning the chain into text can't be the
            // request that is refused.
            CAllocationProbe::stop();
            const std::vector<std::string> lines = pwtest::takeLines(error);
            if (!hit)
                break;   // init asks for fewer blocks than that
            if (!lines.empty()) {
                EXPECT_EQ(lines[0], "Out of memory.");
                continue;
            }
            // Reached when a request was refused and init still reported success. It must then
            // have coped without losing anything, so both lists are checked in full.
            ASSERT_EQ(filter.sources.count(), 9);
            ASSERT_EQ(filter.destinations.count(), 2);
            for (int k = 0; k < 11; ++k) {
                CAudioParam* param = k < 9 ? filter.sources[k] : filter.destinations[k - 9];
                ASSERT_NE(param, nullptr) << k;
                EXPECT_EQ(pwtest::str(*param->name), all[static_cast<size_t>(k)]);
            }
            // Parameters that init had to create hold no values, and a filter computes nothing
            // while one of its parameters has none, so the sum can be checked only when all were
            // made beforehand.
            if (made) {
                filter.attach(0.0);
                valuestest::write(filter.sources[4], 0, 0, {3.0});
                // Eight sources stay at 1 and s4 becomes 3, so the sum is 8 + 3 = 11.
                EXPECT_EQ(valuestest::groupOf(filter.destinations[0]->values, 0), (std::vector<double>{11.0}));
            }
        }
    }
}

TEST(CAudioParamFilter, InitResolvesNamesThroughLinksAndCreatesWhatIsMissing)
{
    Instance instance;
    CAudioParam* existing = makeParam(instance, "a", {{1}});
    instance.collector->links.findOrInsert(CString("alias"))->value.target = CString("a");
    instance.collector->links.findOrInsert(CString("self"))->value.target = CString("self");
    SumFilter filter;
    initFilter(filter, instance, {"alias", "new-source", "self"}, {"new-destination"});
    ASSERT_EQ(filter.sources.count(), 3);
    // The name "alias" was followed to "a", and the filter holds the very parameter that existed
    // before, not a copy.
    EXPECT_EQ(filter.sources[0], existing);
    auto* created = instance.collector->params.find(CString("new-source"));
    ASSERT_NE(created, nullptr);
    // The filter points into the collector's own entry, so the collector keeps the parameter that
    // init created.
    EXPECT_EQ(filter.sources[1], &created->value);
    EXPECT_EQ(*filter.sources[2]->name, CString("self")) << "a name linked to itself stands for itself";
    ASSERT_EQ(filter.destinations.count(), 1);
    EXPECT_EQ(*filter.destinations[0]->name, CString("new-destination"));
    EXPECT_FALSE(filter.attached);
}

TEST(CAudioParamFilter, InitRefusesLinksThatLoop)
{
    struct Case
    {
        const char* what;
        std::vector<std::pair<const char*, const char*>> links;
    };
    // In the second row the walk from x goes to y, z and back to y without meeting x again, so
    // comparing each step with the first name alone would never end it.
    const Case cases[] = {
        {"two names", {{"x", "y"}, {"y", "x"}}},
        {"a loop behind a chain", {{"x", "y"}, {"y", "z"}, {"z", "y"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Instance instance;
        for (const auto& [from, to] : c.links)
            instance.collector->links.findOrInsert(CString(from))->value.target = CString(to);
        SumFilter filter;
        std::vector<std::string> lines = initLines(filter, instance, {"ok", "x"}, {"d"});
        ASSERT_FALSE(lines.empty());
        // The message gives the name as it stood in the source list, not the link at which the
        // loop was noticed.
        EXPECT_EQ(lines[0], "The links of parameter 'x' of the param filter form a loop.");
    }
}

TEST(CAudioParamFilter, InitRefusesADestinationThatFeedsBackIntoASource)
{
    struct Case
    {
        const char* what;
        std::vector<std::pair<std::string, std::string>> earlier;   // attached filters: source -> destination
        std::vector<std::string> sources;
        std::vector<std::string> destinations;
        const char* source;   // named in the message
    };
    // In the second row the attached filter already leads from b to a, so one from a to b would
    // have each write set off the next without end. The third row needs two steps, b to c and c to
    // a, to get back to the source.
    const Case cases[] = {
        {"its own source as destination", {}, {"a", "b"}, {"c", "b"}, "b"},
        {"through one filter", {{"b", "a"}}, {"a"}, {"b"}, "a"},
        {"through a chain of two", {{"b", "c"}, {"c", "a"}}, {"a"}, {"b"}, "a"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Instance instance;
        for (const char* name : {"a", "b", "c"})
            makeParam(instance, name, {{1}});
        std::vector<SumFilter*> earlier;
        for (const auto& [from, to] : c.earlier) {
            // The parameters refer to an attached filter by its address, so the filters live on
            // the heap, where a growing vector can't move them. They are deleted at the end of the
            // pass, before the instance goes.
            SumFilter* filter = new SumFilter();
            initFilter(*filter, instance, {from}, {to});
            filter->attach(0.0);
            earlier.push_back(filter);
        }
        SumFilter filter;
        std::vector<std::string> lines = initLines(filter, instance, c.sources, c.destinations);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines[0], std::string("Source parameter '") + c.source +
                                "' of the param filter is fed by its own destinations.");
        for (SumFilter* f : earlier)
            delete f;
    }
}

TEST(CAudioParamFilter, ChainsWithoutACycleAreAccepted)
{
    Instance instance;
    for (const char* name : {"a", "b", "c"})
        makeParam(instance, name, {{1}});
    SumFilter first;
    initFilter(first, instance, {"a"}, {"b"});
    first.attach(0.0);
    SumFilter second;
    initFilter(second, instance, {"b", "a"}, {"c"});
    second.attach(0.0);
    // Writing 4 to a makes the first filter set b to 4, and the second adds b and a to 8. Both a
    // and b lead to c, but nothing leads back, so this is no cycle.
    valuestest::write(instance.collector->findParam(CString("a")), 0, 0, {4}, true);
    EXPECT_EQ(valuestest::groupOf(instance.collector->findParam(CString("b"))->values, 0), (std::vector<double>{4}));
    EXPECT_EQ(valuestest::groupOf(instance.collector->findParam(CString("c"))->values, 0), (std::vector<double>{8}))
        << "the second filter follows both its sources";
}

TEST(CAudioParamFilter, AttachRunsOnceForEachSourcesTemplateRowAndGroups)
{
    Instance instance;
    makeParam(instance, "s0", {{1, 2}, {3}});   // template row and groups 0, 1
    makeParam(instance, "s1", {{10}});          // template row and group 0
    CAudioParam* destination = makeParam(instance, "d", {{0}});
    SumFilter filter;
    initFilter(filter, instance, {"s0", "s1"}, {"d"});
    filter.attach(0.5);
    EXPECT_TRUE(filter.attached);

    const std::vector<std::pair<int32_t, int32_t>> expected = {
        {0, 0}, {0, 1},   // s0's template row, read at group 0
        {0, 0}, {0, 1},   // s0's group 0
        {1, 0},           // s0's group 1
        {0, 0}, {0, 1},   // s1's template row of one element, as long as s0's group 0
        {0, 0}, {0, 1},   // s1's group 0, likewise
    };
    EXPECT_EQ(filter.calls, expected);
    // The filter hangs on its sources and not on its destinations, so writing the destination
    // directly would not make it run.
    EXPECT_EQ(destination->filters.count(), 0);
    ASSERT_EQ(instance.collector->findParam(CString("s0"))->filters.count(), 1);
    // s1's template-row run replaced the destination's whole storage, dropping the group 1
    // that s0's runs had written.
    EXPECT_EQ(destination->templateElementCount(), 2);
    EXPECT_EQ(destination->values.groupCount, 1);
    // Element 0 is 1 + 10 = 11. Element 1 is 2 + 10 = 12: s1 has a single value in its group and
    // its template row, so its first template value stands in.
    EXPECT_EQ(valuestest::groupOf(destination->values, 0), (std::vector<double>{11, 12}));
}

TEST(CAudioParamFilter, WriteOfARangeComputesEachElementAndWritesEachDestinationOnce)
{
    Instance instance;
    CAudioParam* source = makeParam(instance, "s", {{0}});
    CAudioParam* other = makeParam(instance, "o", {{100}});
    CAudioParam* sum = makeParam(instance, "sum", {{0}});
    CAudioParam* kept = makeParam(instance, "kept", {{7}});
    SumFilter filter;
    initFilter(filter, instance, {"s", "o"}, {"sum", "kept"});
    filter.attach(0.0);
    // Gives group 3 two elements, so that the write under test, starting at element 2, extends it
    // without a gap and the sum already holds 100, 100 there.
    valuestest::write(source, 3, 0, {0, 0}, true);
    // The bridges are made after the preparing writes, so they hear the write under test alone.
    RecordingBridge sumHeard(instance.collector, sum);
    RecordingBridge keptHeard(instance.collector, kept);
    filter.calls.clear();

    valuestest::write(source, 3, 2, {1, 2, 3});
    EXPECT_EQ(filter.calls, (std::vector<std::pair<int32_t, int32_t>>{{3, 2}, {3, 3}, {3, 4}}));
    ASSERT_EQ(sumHeard.heard.size(), 1u);
    EXPECT_EQ(sumHeard.heard[0].group, 3);
    EXPECT_EQ(sumHeard.heard[0].start, 2);
    EXPECT_EQ(sumHeard.heard[0].count, 3);
    // The other source has no group 3 and gives its template value 100 for each element: 1 + 100,
    // 2 + 100 and 3 + 100.
    EXPECT_EQ(sumHeard.heard[0].values, (std::vector<double>{101, 102, 103}));
    ASSERT_EQ(keptHeard.heard.size(), 1u);
    EXPECT_EQ(keptHeard.heard[0].values, (std::vector<double>{7, 7, 7})) << "not computed: its own values";
    EXPECT_EQ(valuestest::groupOf(sum->values, 3), (std::vector<double>{100, 100, 101, 102, 103}));
    // Falling back to the template row doesn't create the missing group in the source that is
    // read.
    EXPECT_EQ(valuestest::groupOf(other->values, 3), std::vector<double>()) << "sources are only read";
}

TEST(CAudioParamFilter, TruncatingWriteCoversTheLongestSourceGroup)
{
    Instance instance;
    CAudioParam* source = makeParam(instance, "s", {{0}});
    CAudioParam* other = makeParam(instance, "o", {{0}});
    CAudioParam* sum = makeParam(instance, "sum", {{0}});
    // Makes the other source longer than the write to come, four elements against two.
    valuestest::write(other, 0, 0, {10, 20, 30, 40}, true);
    SumFilter filter;
    initFilter(filter, instance, {"s", "o"}, {"sum"});
    filter.attach(0.0);
    RecordingBridge heard(instance.collector, sum);
    filter.calls.clear();

    valuestest::write(source, 0, 0, {1, 2}, true);
    // A truncating write sets the length of the destination's group. The run therefore goes up to
    // the longest source group, four elements here; ending at the two that were written would cut
    // 30 and 40 off the sum.
    EXPECT_EQ(filter.calls, (std::vector<std::pair<int32_t, int32_t>>{{0, 0}, {0, 1}, {0, 2}, {0, 3}}));
    ASSERT_EQ(heard.heard.size(), 1u);
    EXPECT_EQ(heard.heard[0].count, 4);
    EXPECT_TRUE(heard.heard[0].truncate);
    // Elements 2 and 3 of the source lie beyond its group and read its template row (0).
    EXPECT_EQ(valuestest::groupOf(sum->values, 0), (std::vector<double>{11, 22, 30, 40}));
}

TEST(CAudioParamFilter, TemplateRowWriteReadsGroupZeroAndWritesTheDestinationsTemplateRow)
{
    Instance instance;
    CAudioParam* source = makeParam(instance, "s", {{0}});
    CAudioParam* other = makeParam(instance, "o", {{0}});
    CAudioParam* sum = makeParam(instance, "sum", {{0}});
    valuestest::write(other, 0, 0, {5, 6}, true);
    // Group 1 makes the attach run give the sum a group 1 as well, and its large values would show
    // up if the wrong group were read.
    valuestest::write(other, 1, 0, {50, 60}, true);
    SumFilter filter;
    initFilter(filter, instance, {"s", "o"}, {"sum"});
    filter.attach(0.0);
    RecordingBridge heard(instance.collector, sum);
    filter.calls.clear();

    valuestest::write(source, CAudioParamChange::kResetGroup, 0, {1, 2}, true);
    EXPECT_EQ(filter.calls, (std::vector<std::pair<int32_t, int32_t>>{{0, 0}, {0, 1}}));
    ASSERT_EQ(heard.heard.size(), 1u);
    EXPECT_EQ(heard.heard[0].group, CAudioParamChange::kResetGroup);
    // The other source is read at its group 0: 1 + 5 = 6 and 2 + 6 = 8. Reading its template row,
    // which holds 0, would have given 1 and 2.
    EXPECT_EQ(heard.heard[0].values, (std::vector<double>{6, 8}));
    // Writing the template row replaces the destination's whole storage, so the group 1 left by
    // attach is gone.
    EXPECT_EQ(sum->values.groupCount, 1);
    EXPECT_EQ(sum->templateElementCount(), 2);
}

TEST(CAudioParamFilter, ZeroElementWriteWritesEmptyChangesWithoutComputing)
{
    Instance instance;
    CAudioParam* source = makeParam(instance, "s", {{1}});
    CAudioParam* sum = makeParam(instance, "sum", {{0}});
    SumFilter filter;
    initFilter(filter, instance, {"s"}, {"sum"});
    filter.attach(0.0);
    RecordingBridge heard(instance.collector, sum);
    filter.calls.clear();

    valuestest::write(source, 0, 1, {});
    EXPECT_TRUE(filter.calls.empty());
    // The destination still hears one change, with the same start and no values, so a listener
    // can't take a change to mean that something differs.
    ASSERT_EQ(heard.heard.size(), 1u);
    EXPECT_EQ(heard.heard[0].start, 1);
    EXPECT_EQ(heard.heard[0].count, 0);
}

TEST(CAudioParamFilter, NothingIsWrittenWhileAParameterHoldsNoValues)
{
    struct Case
    {
        const char* what;
        bool sourceDefined;
        bool destinationDefined;
    };
    const Case cases[] = {
        {"a source without values", false, true},
        {"a destination without values", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Instance instance;
        CAudioParam* source = makeParam(instance, "s", {{1}});
        // When left out here, the parameter is created by init instead and holds no values. The
        // same goes for the destination below.
        if (c.sourceDefined)
            makeParam(instance, "o", {{1}});
        CAudioParam* sum = c.destinationDefined ? makeParam(instance, "sum", {{0}}) : nullptr;
        SumFilter filter;
        initFilter(filter, instance, {"s", "o"}, {"sum"});
        filter.attach(0.0);
        // Looked up again because the pointer is null in the case where init had to create the
        // destination.
        sum = instance.collector->findParam(CString("sum"));
        RecordingBridge heard(instance.collector, sum);
        const std::vector<double> before = valuestest::groupOf(sum->values, 0);
        valuestest::write(source, 0, 0, {3}, true);
        // The calls were not cleared after attach, so this covers the attach run as well as the
        // write: one parameter without values stops the computing altogether.
        EXPECT_TRUE(filter.calls.empty());
        EXPECT_TRUE(heard.heard.empty());
        EXPECT_EQ(valuestest::groupOf(sum->values, 0), before);
    }
}

TEST(CAudioParamFilter, DestinationWritesRecordNoUndo)
{
    Instance instance;
    CAudioParam* source = makeParam(instance, "s", {{1}});
    makeParam(instance, "sum", {{0}});
    SumFilter filter;
    initFilter(filter, instance, {"s"}, {"sum"});
    filter.attach(0.0);
    CAudioParamUndoStep step(CString("edit"), false, -1);
    // A change points at its values and doesn't hold them, so the vector has to stay alive until
    // setValues has returned.
    std::vector<double> value = {4};
    CAudioParamChange change = valuestest::realChange(*source, 0, 0, value, true);
    CAudioParamChangeContext context;
    context.undo = &step;
    // Written through setValues directly, because the undo step travels in the context.
    source->setValues(&change, nullptr, &context);
    EXPECT_NE(step.entries.find(CString("s")), nullptr);
    // The sum did change to 4, as the last check shows, yet the step holds an entry for the
    // written source alone.
    EXPECT_EQ(step.entries.find(CString("sum")), nullptr);
    EXPECT_EQ(valuestest::groupOf(instance.collector->findParam(CString("sum"))->values, 0), (std::vector<double>{4}));
}

// A report that a destination's write defers reaches its listener once the run has let the
// destination go, while the writer still holds the source it wrote.
TEST(CAudioParamFilter, DestinationReportsRunAfterItsLockIsLeft)
{
    pwtest::Watchdog watchdog(10, "a filter's destination reporting from another thread");
    Instance instance;
    CAudioParam* source = makeParam(instance, "s", {{1}});
    CAudioParam* sum = makeParam(instance, "sum", {{0}});
    SumFilter filter;
    initFilter(filter, instance, {"s"}, {"sum"});
    filter.attach(0.0);
    valuestest::RecordingListener listener;
    RecordingBridge heard(instance.collector, sum);
    // Runs while the destination's change is being announced. It puts the report into the notice's
    // scope instead of calling the listener, so delivery waits for the scope to let it go.
    heard.onHeard = [&listener](const CAudioParamNotice& notice) {
        notice.scope->defer(&listener, 3, notice.change->values[0]);
    };
    // Both flags start with the opposite of what is expected, so the test also fails if the
    // listener is never called.
    bool sumFree = false;
    bool sourceFree = true;
    listener.onCall = [&] {
        // Asked from another thread: this thread may enter its own locks again.
        std::thread probe([&] {
            sumFree = sum->lock.tryEnter();
            // A lock that was entered has to be left by the same thread, before the probe ends.
            if (sumFree)
                sum->lock.leave();
            sourceFree = source->lock.tryEnter();
            if (sourceFree)
                source->lock.leave();
        });
        // Joined inside the callback, so that the locks are tried while delivery is still going on
        // and the flags are set before the test reads them.
        probe.join();
    };
    valuestest::write(source, 0, 0, {6}, true);
    EXPECT_EQ(listener.calls, (std::vector<std::pair<int32_t, double>>{{3, 6.0}}));
    EXPECT_TRUE(sumFree);
    EXPECT_FALSE(sourceFree);
}

// Only the destinations whose writes deferred reports have anything to deliver when the run
// lets them go; each of those delivers its reports once, the last destination's first.
TEST(CAudioParamFilter, EachDestinationDeliversWhatItsWriteDeferred)
{
    struct Case
    {
        const char* what;
        std::vector<int32_t> deferring;                      // destinations whose bridge defers
        std::vector<std::pair<int32_t, double>> reports;     // (index, value) in delivery order
    };
    // The sum (destination 0) becomes 6; destinations 1 and 2 keep 7 and 8. A report's index
    // is its destination's.
    const Case cases[] = {
        {"none defers", {}, {}},
        {"the first alone", {0}, {{0, 6.0}}},
        {"the middle alone", {1}, {{1, 7.0}}},
        {"the last alone", {2}, {{2, 8.0}}},
        {"the first and the last", {0, 2}, {{2, 8.0}, {0, 6.0}}},
        {"all three", {0, 1, 2}, {{2, 8.0}, {1, 7.0}, {0, 6.0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Instance instance;
        CAudioParam* source = makeParam(instance, "s", {{1}});
        CAudioParam* destinations[3] = {makeParam(instance, "d0", {{0}}), makeParam(instance, "d1", {{7}}),
                                        makeParam(instance, "d2", {{8}})};
        // The second argument makes init demand three destinations, though compute fills the first
        // alone.
        SumFilter filter(1, 3);
        initFilter(filter, instance, {"s"}, {"d0", "d1", "d2"});
        filter.attach(0.0);
        // Declared before the bridges, so that it outlives the callbacks that refer to it.
        valuestest::RecordingListener listener;
        std::vector<std::unique_ptr<RecordingBridge>> bridges;
        for (int32_t d : c.deferring) {
            bridges.push_back(std::make_unique<RecordingBridge>(instance.collector, destinations[d]));
            // The index is captured by value because each bridge needs its own and the loop
            // variable is gone by the time the write runs. The listener is shared by reference, so
            // its calls show the order across destinations.
            bridges.back()->onHeard = [&listener, d](const CAudioParamNotice& notice) {
                notice.scope->defer(&listener, d, notice.change->values[0]);
            };
        }
        // One write sets off all the reports of a case. With destinations 0 and 2 deferring, the
        // value 8 of the last arrives before the sum 6 of the first.
        valuestest::write(source, 0, 0, {6}, true);
        EXPECT_EQ(listener.calls, c.reports);
    }
}

TEST(CAudioParamFilter, DeletedFilterNoLongerFollowsItsSources)
{
    Instance instance;
    CAudioParam* first = makeParam(instance, "s", {{1}});
    CAudioParam* sum = makeParam(instance, "sum", {{0}});
    // Both filters have the same source and destination, so the source's list holds two entries
    // and the test can see which one a deletion removes. They are on the heap to be deleted in a
    // chosen order.
    SumFilter* keep = new SumFilter();
    initFilter(*keep, instance, {"s"}, {"sum"});
    keep->attach(0.0);
    SumFilter* gone = new SumFilter();
    initFilter(*gone, instance, {"s"}, {"sum"});
    gone->attach(0.0);
    delete keep;
    ASSERT_EQ(first->filters.count(), 1);
    EXPECT_EQ(first->filters[0], gone) << "the first occurrence went, the later one moved down";
    delete gone;
    EXPECT_EQ(first->filters.count(), 0);
    valuestest::write(first, 0, 0, {9}, true);
    // The 1 is what attach wrote from the source's default. A 9 here would mean that a deleted
    // filter had still been run.
    EXPECT_EQ(valuestest::groupOf(sum->values, 0), (std::vector<double>{1}));
}

TEST(CAudioParamFilter, CurrentValueFollowsGroupTemplateRowAndFirstValue)
{
    CAudioParamStorage storage;
    double value = -1.0;
    EXPECT_FALSE(CAudioParamFilter::currentValue(&storage, 0, 0, &value)) << "no layout, no value";
    // The layout alone is enough for a value: with neither groups nor a template row, the answer
    // is 0.0 and the call succeeds.
    storage.clear(CAudioParamLayout::real(1));
    EXPECT_TRUE(CAudioParamFilter::currentValue(&storage, 0, 0, &value));
    EXPECT_EQ(value, 0.0) << "no template row either";
    const double row[] = {5, 6};
    CAudioParamData none;
    storage.setDefaultValues(row, 2, none);
    const double group[] = {1, 2, 3};
    CAudioParamChange change;
    // Group 0 is skipped on purpose and stays without values, which the lookups below rely on.
    change.groupIndex = 1;
    change.elementCount = 3;
    change.truncate = true;
    change.layout = CAudioParamLayout::real(1);
    change.values = group;
    change.items = &none;
    ASSERT_TRUE(storage.storeValues(change));
    struct Case
    {
        int32_t group;
        int32_t element;
        double value;
    };
    // Group 1 holds 1, 2, 3 and the template row 5, 6. Group 1 element 2 is found in the group,
    // giving 3. Element 3 lies beyond the group and the row, so the row's first value 5 is used.
    // Element 1 of the empty group 0 and of group 7, which doesn't exist, comes from the row,
    // giving 6.
    const Case cases[] = {{1, 2, 3}, {1, 3, 5}, {0, 1, 6}, {7, 1, 6}, {1, 9, 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.group) + "/" + std::to_string(c.element));
        ASSERT_TRUE(CAudioParamFilter::currentValue(&storage, c.group, c.element, &value));
        EXPECT_EQ(value, c.value);
    }
}

// Two threads write two different sources of one filter over and over. Each write holds its
// source's lock while the filter takes the other source's lock; unless the order lock keeps
// the two runs apart, each thread ends up holding the lock the other waits for and neither
// returns.
TEST(CAudioParamFilter, TwoWritersOfTwoSourcesOfOneFilterBothFinish)
{
    pwtest::Watchdog watchdog(30, "two writers of two sources of one filter");
    Instance instance;
    CAudioParam* first = makeParam(instance, "s0", {{0}});
    CAudioParam* second = makeParam(instance, "s1", {{0}});
    CAudioParam* sum = makeParam(instance, "sum", {{0}});
    SumFilter filter;
    initFilter(filter, instance, {"s0", "s1"}, {"sum"});
    filter.attach(0.0);

    constexpr int kWrites = 2000;
    std::atomic<int> ready{0};
    auto writer = [&](CAudioParam* param, double base) {
        ready.fetch_add(1);
        // Each thread waits until the other has arrived, so that the two loops overlap; otherwise
        // the first could be done before the second starts.
        while (ready.load() < 2)
            std::this_thread::yield();
        for (int k = 1; k <= kWrites; ++k) {
            valuestest::write(param, 0, 0, {base + k}, true);
            // Gives way after each write to let the other thread in between, which makes the two
            // lock orders more likely to meet.
            std::this_thread::yield();
        }
    };
    std::thread a(writer, first, 0.0);
    // The large base keeps the values of the two writers apart, so a sum with one source missing
    // can't look right by chance.
    std::thread b(writer, second, 100000.0);
    a.join();
    b.join();
    // Whichever write came last, the sum follows both final values.
    EXPECT_EQ(valuestest::groupOf(sum->values, 0), (std::vector<double>{kWrites + 100000.0 + kWrites}));
}

} // namespace
