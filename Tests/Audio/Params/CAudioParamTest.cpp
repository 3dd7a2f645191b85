/*
 * Exercises a parameter inside a collector: defining it, writing and resetting its groups, reading
 * texts, linked preset names, locks and filters. A typical test acquires a parameter by name from
 * the Instance's collector, gives it an information whose default groups fill the storage, and
 * then writes through setValues, setString or setGroupValues. The outcome is read back from the
 * storage, from a RecordingBridge that hears accepted changes, and from the undo step or queue
 * passed in the context. Where both are needed, the collector's order lock is taken before a
 * parameter's own lock, and listener callbacks wait in the outermost lock scope until it is left.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <thread>
#include <vector>

#include "Audio/Params/CAudioParam.h"
#include "Audio/Params/CAudioParamFilter.h"
#include "Audio/Undo/CAudioParamUndoStep.h"
#include "Core/Base/CStringList.h"
#include "Audio/Support/ParamValuesTestSupport.h"
#include "Support/TestSupport.h"

using namespace brv;
using valuestest::Heard;
using valuestest::Instance;
using valuestest::RecordingBridge;
using valuestest::RecordingListener;

namespace {

// A parameter "p" of one group: template row {5, 7}, group 0 holding {1}.
CAudioParam* makeShortGroup(Instance& instance, const char* name = "p")
{
    CAudioParamInfo info;
    valuestest::makeInfo(info, name, {{5, 7}});
    CAudioParam* param = instance.collector->acquireParam(CString(name));
    valuestest::define(param, info);
    // After define, group 0 holds the default {5, 7}. The closing true truncates, so the group
    // ends as {1}. Without it the 7 would stay as element 1, and the tests that rely on a group
    // shorter than its template row would lose their gap.
    valuestest::write(param, 0, 0, {1}, true);
    return param;
}

// Destination 0 follows the sum of sources 0 and 1; every apply is counted by group.
class SumFilter : public CAudioParamFilter
{
public:
    // compute reads sources[0] and sources[1] without checking a count, so two sources are the
    // least this filter can work with.
    int32_t getMinSrcCount() const override { return 2; }
    int32_t getMinDstCount() const override { return 1; }
    void apply(CAudioParamFilterEntry* sources, CAudioParamFilterEntry* destinations, const CAudioParamChange& change,
               const CAudioParamChangeContext& context) override
    {
        // The group is noted before the base class runs, so a run counts even if it ends up
        // changing no destination. A kResetGroup in the list stands for a run over the template
        // row.
        appliedGroups.push_back(change.groupIndex);
        CAudioParamFilter::apply(sources, destinations, change, context);
    }
    // Gives outputs[0] the sum of both sources at the same group and element: 2 in one and 1 in
    // the other make 3. A source that lacks the group still contributes, with the value of its
    // template row.
    int32_t compute(const CAudioParamFilterEntry* sources, int32_t group, int32_t element, double* outputs) override
    {
        // Both start at 0.0, so the sum stays defined whatever currentValue does with its output.
        double a = 0.0;
        double b = 0.0;
        currentValue(sources[0].values, group, element, &a);
        currentValue(sources[1].values, group, element, &b);
        outputs[0] = a + b;
        return 1;
    }

    std::vector<int32_t> appliedGroups;   // written under the order lock only
};

// Initialises filter over the full names of its sources and destinations.
CErrorChain* initFilter(CAudioParamFilter& filter, CAudioParamCollector* collector,
                        std::initializer_list<const char*> sources, std::initializer_list<const char*> destinations)
{
    CStringList sourceNames;
    for (const char* name : sources)
        sourceNames.append(CString(name));
    CStringList destinationNames;
    for (const char* name : destinations)
        destinationNames.append(CString(name));
    // A null chain means success. The callers assert on it, because running a filter whose names
    // were not bound would make their later checks meaningless.
    return filter.init(nullptr, collector, sourceNames, destinationNames);
}

} // namespace

// A parameter built outside a collector has neither definition nor layout and belongs to nobody.
// Its name is compared by address: it points at the shared empty string instead of being null, so
// it can be dereferenced before a name is set.
TEST(CAudioParam, NewParameterHasNothing)
{
    CAudioParam param;
    EXPECT_FALSE(param.info.isValid);
    EXPECT_FALSE(param.values.isLayoutSet);
    EXPECT_FALSE(param.defaults.isLayoutSet);
    EXPECT_FALSE(param.audioValues.isLayoutSet);
    EXPECT_EQ(param.filters.count(), 0);
    EXPECT_EQ(param.registry, nullptr);
    EXPECT_EQ(param.collector, nullptr);
    EXPECT_EQ(param.name, &CString::emptyString);
    EXPECT_EQ(param.linkedPresetNames.count(), 0);
    EXPECT_FALSE(param.takesOrderLock.load());
}

// The group holds one element and the write names element 3, so elements 1 and 2 are a gap.
// setValues moves the start back from 3 to 1, raises the count from 1 to 3 and sends the filled
// gap along with the new value, so a listener sees no hole.
TEST(CAudioParam, ChangeBeyondTheGroupEndIsWidenedOverTheGapFromTheTemplateRow)
{
    Instance instance;
    CAudioParam* param = makeShortGroup(instance);
    RecordingBridge bridge(instance.collector, param);
    CAudioParamUndoStep step(CString("edit"), false, -1);
    std::vector<double> nine = {9};
    CAudioParamChange change = valuestest::realChange(*param, 0, 3, nine);
    CAudioParamChangeContext context;
    context.undo = &step;
    param->setValues(&change, nullptr, &context);

    // Element 1 takes template element 1; element 2 lies beyond the template row and takes
    // its element 0.
    EXPECT_EQ(valuestest::groupOf(param->values, 0), (std::vector<double>{1, 7, 5, 9}));
    ASSERT_EQ(bridge.heard.size(), 1u) << "gap and values travel as one change";
    EXPECT_EQ(bridge.heard[0].start, 1);
    EXPECT_EQ(bridge.heard[0].count, 3);
    EXPECT_EQ(bridge.heard[0].values, (std::vector<double>{7, 5, 9}));
    // The undo entry is found by the parameter's name. Its single row describes the widened
    // change, with one element before and four after, so the filled gap is recorded too.
    auto* entry = step.entries.find(CString("p"));
    ASSERT_NE(entry, nullptr);
    ASSERT_EQ(entry->value.rows.count(), 1);
    EXPECT_EQ(entry->value.rows[0]->beforeCount, 1);
    EXPECT_EQ(entry->value.rows[0]->afterCount, 4);
    EXPECT_EQ(valuestest::countOf(instance.collector->pending), 1);
}

// Writing element 4 of a two-element group leaves elements 2 and 3 to fill. Both lie beyond the
// template row's two texts and so take its element 0, "first".
TEST(CAudioParam, GapOfATextParameterCopiesTheTemplateTexts)
{
    Instance instance;
    CAudioParamInfo info;
    valuestest::makeTextInfo(info, "names", {{"first", "second"}});
    CAudioParam* param = instance.collector->acquireParam(CString("names"));
    valuestest::define(param, info);
    CString last("last");
    param->setString(0, 4, &last, nullptr, nullptr, nullptr);
    EXPECT_EQ(valuestest::textsOf(param->values, 0),
              (std::vector<std::string>{"first", "second", "first", "first", "last"}));
    // Each gap element has an item of its own instead of sharing the template's, which makes 7 in
    // all.
    EXPECT_EQ(param->values.items.itemCount(), 5 + 2) << "five elements and the two template texts";
}

// A change to kResetGroup addresses the template row rather than a numbered group. The three
// groups from the definition vanish and one group equal to the new row {4, 6} remains, so group
// indexes must not be kept across such a write.
TEST(CAudioParam, TemplateRowChangeReplacesTheWholeStorage)
{
    Instance instance;
    CAudioParamInfo info;
    valuestest::makeInfo(info, "p", {{1}, {2, 2}, {3}});
    CAudioParam* param = instance.collector->acquireParam(CString("p"));
    valuestest::define(param, info);
    ASSERT_EQ(param->values.groupCount, 3);
    valuestest::write(param, CAudioParamChange::kResetGroup, 0, {4, 6}, true);
    EXPECT_EQ(param->values.groupCount, 1);
    EXPECT_EQ(valuestest::groupOf(param->values, 0), (std::vector<double>{4, 6}));
    EXPECT_EQ(param->templateElementCount(), 2);
}

// Offers each malformed change by three routes, deferred, direct and through a queue, because each
// route would leave its trace in a different place. The checks after the loop look at the values,
// the listeners, the collector, the changes in flight and the queue.
TEST(CAudioParam, RefusedWriteGoesNoFurther)
{
    Instance instance;
    CAudioParam* param = makeShortGroup(instance);
    RecordingBridge bridge(instance.collector, param);
    // The set-up may already have left changes pending in the collector. The list is deleted and
    // its pointer nulled, so that the null check at the end speaks for the refused writes alone
    // and the collector keeps no dangling pointer.
    delete instance.collector->pending;
    instance.collector->pending = nullptr;
    // The later count is compared with this one rather than with zero, since defining and filling
    // the parameter may already have added to the list.
    const int32_t inFlightBefore = valuestest::countOf(&param->inFlight);
    CAudioParamChangeQueue queue;
    std::vector<double> value = {3};
    struct Case
    {
        const char* what;
        // A plain function pointer is enough because the lambdas below capture nothing; one with a
        // capture would not convert.
        void (*spoil)(CAudioParamChange&);
    };
    // Each entry breaks an otherwise valid change. layout.reserved has to match the revision of
    // the parameter's information. The element-size case also sets the count to 0, as one element
    // of size 2 would reach past the single value supplied. Group -1 is refused here although
    // kResetGroup, which names the template row, is a legal target.
    const Case cases[] = {
        {"an older revision", [](CAudioParamChange& c) { c.layout.reserved -= 1; }},
        {"another element size", [](CAudioParamChange& c) { c.layout.elementSize = 2; c.elementCount = 0; }},
        {"another data type", [](CAudioParamChange& c) { c.layout.dataType = CAudioParamLayout::kRaw; }},
        {"a negative group", [](CAudioParamChange& c) { c.groupIndex = -1; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh change per case keeps the spoiled fields from adding up, so a refusal can be put
        // down to this case alone.
        CAudioParamChange change = valuestest::realChange(*param, 0, 0, value);
        c.spoil(change);
        CAudioParamChangeContext deferred;
        param->setValues(&change, nullptr, &deferred);
        CAudioParamChangeContext direct;
        // A direct change would show in param->inFlight, which is why that list is counted before
        // and after.
        direct.direct = true;
        param->setValues(&change, nullptr, &direct);
        CAudioParamChangeContext queued;
        queued.queue = &queue;
        param->setValues(&change, nullptr, &queued);
    }
    EXPECT_EQ(valuestest::groupOf(param->values, 0), (std::vector<double>{1}));
    EXPECT_TRUE(bridge.heard.empty());
    EXPECT_EQ(instance.collector->pending, nullptr);
    EXPECT_EQ(valuestest::countOf(&param->inFlight), inFlightBefore) << "no direct change reached the modules";
    EXPECT_TRUE(queue.isEmpty());
}

// A queue in the context takes the place of the collector's pending list: the record lands there
// with the context's time and a pointer to the parameter. The time 0.75 is exact in binary, so
// comparing it with EXPECT_EQ is sound.
TEST(CAudioParam, WriteWithAQueueAppendsThereInsteadOfTheCollector)
{
    Instance instance;
    CAudioParam* param = makeShortGroup(instance);
    delete instance.collector->pending;
    instance.collector->pending = nullptr;
    CAudioParamChangeQueue queue;
    std::vector<double> value = {8};
    CAudioParamChange change = valuestest::realChange(*param, 0, 0, value);
    CAudioParamChangeContext context;
    context.queue = &queue;
    context.time = 0.75;
    param->setValues(&change, nullptr, &context);
    ASSERT_EQ(valuestest::countOf(&queue), 1);
    EXPECT_EQ(queue.first()->record->time, 0.75);
    EXPECT_EQ(queue.first()->record->parameter, param);
    EXPECT_EQ(instance.collector->pending, nullptr);
}

// Walks setGroupValues through its selections on one parameter, each block starting from what the
// last one left. The defaults hold two groups and the storage four, so the reset meets groups with
// and without defaults.
TEST(CAudioParam, SetGroupValuesResetsGroupsToTheDefaults)
{
    Instance instance;
    CAudioParamInfo info;
    valuestest::makeInfo(info, "p", {{1, 2}, {3}});
    CAudioParam* param = instance.collector->acquireParam(CString("p"));
    valuestest::define(param, info);
    valuestest::write(param, 0, 0, {10, 20, 30}, true);
    valuestest::write(param, 1, 0, {40}, true);
    // Writing group 3 while two groups exist creates group 2 as well, which makes the count 4.
    valuestest::write(param, 3, 0, {50, 60}, true);
    ASSERT_EQ(param->values.groupCount, 4);

    {
        SCOPED_TRACE("a group at or beyond the group count changes nothing");
        RecordingBridge bridge(instance.collector, param);
        param->setGroupValues(4, -1, nullptr, nullptr, false);
        EXPECT_TRUE(bridge.heard.empty());
    }
    {
        SCOPED_TRACE("one whole group");
        // The true asks for the first default, yet a whole group takes its own: {3}, not group 0's
        // {1, 2}.
        param->setGroupValues(1, -1, nullptr, nullptr, true);
        EXPECT_EQ(valuestest::groupOf(param->values, 1), (std::vector<double>{3}));
        EXPECT_EQ(valuestest::groupOf(param->values, 0), (std::vector<double>{10, 20, 30}));
    }
    {
        SCOPED_TRACE("every group: the defaults' groups, the others emptied");
        RecordingBridge bridge(instance.collector, param);
        // Group -1 selects every group, and max(4 stored, 2 default) = 4 groups are visited.
        // Groups 2 and 3 have no defaults and end without elements, but each is announced even so.
        param->setGroupValues(-1, -1, nullptr, nullptr, false);
        EXPECT_EQ(valuestest::groupOf(param->values, 0), (std::vector<double>{1, 2}));
        EXPECT_EQ(valuestest::groupOf(param->values, 1), (std::vector<double>{3}));
        EXPECT_EQ(param->values.elementCounts[2], 0);
        EXPECT_EQ(param->values.elementCounts[3], 0);
        ASSERT_EQ(bridge.heard.size(), 4u) << "the larger of the two group counts";
        // Truncation makes the reset complete: group 0 goes from three elements to two because the
        // change cuts off the rest.
        for (const Heard& h : bridge.heard) {
            EXPECT_TRUE(h.truncate);
            EXPECT_EQ(h.origin, param);
        }
    }
}

// Resetting one element past the end must not leave a hole, so setGroupValues first writes the
// missing elements one by one and then the requested one.
TEST(CAudioParam, ResettingElementFiveOfATwoElementGroupFillsElementsTwoToFourFirst)
{
    Instance instance;
    CAudioParamInfo info;
    valuestest::makeInfo(info, "p", {{1, 2, 3}, {4, 5, 6, 7, 8, 9, 10}});
    CAudioParam* param = instance.collector->acquireParam(CString("p"));
    valuestest::define(param, info);
    // Cuts group 1 from its seven default values to two, so that elements 2 to 4 are missing in
    // front of element 5.
    valuestest::write(param, 1, 0, {-1, -2}, true);
    RecordingBridge bridge(instance.collector, param);
    param->setGroupValues(1, 5, nullptr, nullptr, false);
    // Unlike a widened setValues change, this gap is announced piece by piece: three changes for
    // elements 2, 3 and 4 and one for element 5, in ascending order.
    ASSERT_EQ(bridge.heard.size(), 4u);
    for (int k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(bridge.heard[k].start, 2 + k);
        EXPECT_EQ(bridge.heard[k].count, 1);
    }
    // Elements 2 to 4 from the template row (element 2, then element 0 beyond it); element 5
    // from the defaults' group 1.
    EXPECT_EQ(valuestest::groupOf(param->values, 1), (std::vector<double>{-1, -2, 3, 1, 1, 9}));
}

// The last argument decides where a single element's default comes from. With true it is group 0,
// element 0, here 1; with false it is the same place in the defaults, group 1, element 1, here 4.
TEST(CAudioParam, SingleElementResetWithUseFirstDefaultTakesGroupZeroElementZero)
{
    Instance instance;
    CAudioParamInfo info;
    valuestest::makeInfo(info, "p", {{1, 2}, {3, 4}});
    CAudioParam* param = instance.collector->acquireParam(CString("p"));
    valuestest::define(param, info);
    valuestest::write(param, 1, 0, {-1, -2}, true);
    param->setGroupValues(1, 1, nullptr, nullptr, true);
    EXPECT_EQ(valuestest::groupOf(param->values, 1), (std::vector<double>{-1, 1}));
    param->setGroupValues(1, 1, nullptr, nullptr, false);
    EXPECT_EQ(valuestest::groupOf(param->values, 1), (std::vector<double>{-1, 4}));
    // Without truncation element 1 survives, so the group is {-5, 4}. The reset then has to turn
    // element 0 into 3, which shows that group 1's own defaults were taken.
    valuestest::write(param, 1, 0, {-5}, false);
    param->setGroupValues(1, -1, nullptr, nullptr, true);
    EXPECT_EQ(valuestest::groupOf(param->values, 1), (std::vector<double>{3, 4})) << "whole groups ignore the flag";
}

// A second definition that differs just in its defaults and storable flag is ignored, while one
// with a new element size is taken. Taking it replaces the stored values by the new defaults and
// raises the revision, which makes changes built for the old layout stale.
TEST(CAudioParam, SetValuesByNameOfTheSameDefinitionChangesNothing)
{
    Instance instance;
    CAudioParamInfo info;
    valuestest::makeInfo(info, "p", {{1}});
    CAudioParam* param = instance.collector->acquireParam(CString("p"));
    valuestest::define(param, info);
    EXPECT_EQ(param->info.revision, 1);
    // The 9 differs from the defaults of both definitions, so a reset of the storage would show.
    valuestest::write(param, 0, 0, {9});

    CAudioParamInfo sameName;
    valuestest::makeInfo(sameName, "p", {{2}, {3}});
    sameName.isStorable = true;
    valuestest::define(param, sameName);
    EXPECT_EQ(param->info.revision, 1);
    EXPECT_FALSE(param->info.isStorable);
    EXPECT_EQ(valuestest::groupOf(param->values, 0), (std::vector<double>{9}));

    CAudioParamInfo other;
    // The last argument is the element size. Group 0's {2, 2} makes one element of two values;
    // group 1's single value makes 1 / 2 = 0 elements, but the group itself still exists.
    valuestest::makeInfo(other, "p", {{2, 2}, {3}}, 2);
    other.revision = 40;
    valuestest::define(param, other);
    EXPECT_EQ(param->info.revision, 2) << "one more than before, whatever the new information held";
    EXPECT_EQ(param->info.elementSize, 2);
    EXPECT_EQ(valuestest::groupOf(param->values, 0), (std::vector<double>{2, 2}));
    ASSERT_EQ(param->values.groupCount, 2);
    EXPECT_EQ(param->values.elementCounts[1], 0) << "one value of an element size of 2 is no element";
    EXPECT_EQ(valuestest::groupOf(param->defaults, 0), (std::vector<double>{2, 2}));
    // The layout carries the revision in its reserved field, and a change whose field does not
    // match it is refused.
    EXPECT_EQ(param->values.layout.reserved, 2u);
}

// getString falls back step by step instead of failing: the stored element, then the template
// row's element of the same index, then the row's element 0, and an empty text where the parameter
// holds no texts.
TEST(CAudioParam, GetStringReadsTextsAndNothingElse)
{
    Instance instance;
    CAudioParamInfo textInfo;
    valuestest::makeTextInfo(textInfo, "t", {{"zero", "one"}});
    CAudioParam* text = instance.collector->acquireParam(CString("t"));
    valuestest::define(text, textInfo);
    CString wide = pwtest::make16(u"\u20ACuro");
    // This changes group 0 alone. The template row keeps "one", so reading element 1 of the absent
    // group 5 tells the two sources apart.
    text->setString(0, 1, &wide, nullptr, nullptr, nullptr);

    CAudioParam* real = makeShortGroup(instance);
    CAudioParam undefined;
    struct Case
    {
        const char* what;
        CAudioParam* param;
        int32_t group;
        int32_t element;
        std::string shown;
    };
    const Case cases[] = {
        {"stored element keeps its width", text, 0, 1, "16:\\u20ACuro"},
        {"element 0", text, 0, 0, "8:zero"},
        {"group beyond the count: the template row's element", text, 5, 1, "8:one"},
        {"element beyond both: the template row's first", text, 0, 7, "8:zero"},
        {"real parameter", real, 0, 0, "8:"},
        {"undefined parameter", &undefined, 0, 0, "8:"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The output starts non-empty, so a path that returned without writing to it would show
        // "stale". The call returns the pointer it was given, which lets callers nest it in an
        // expression.
        CString out("stale");
        EXPECT_EQ(c.param->getString(&out, c.group, c.element), &out);
        EXPECT_EQ(pwtest::show(out), c.shown);
    }
}

// A writer replaces the text over and over while readers copy it: every copy must be one of
// the texts written, whole. Under the sanitizers a read of a removed item would show.
TEST(CAudioParam, ReadingATextWhileAnotherThreadWritesIt)
{
    pwtest::Watchdog watchdog(10, "reading a text while another thread writes it");
    Instance instance;
    CAudioParamInfo info;
    valuestest::makeTextInfo(info, "t", {{"a text long enough to live outside the string object"}});
    CAudioParam* param = instance.collector->acquireParam(CString("t"));
    valuestest::define(param, info);
    const CString texts[2] = {CString("first text, long enough to live outside the string object"),
                              CString("second text, long enough to live outside the string object")};
    std::atomic<bool> stop{false};
    // The thread captures texts, param and stop by reference. They are declared before it, so they
    // stay alive as long as the join below is reached.
    std::thread writer([&] {
        for (int k = 0; k < 3000; ++k)
            param->setString(0, 0, &texts[k % 2], nullptr, nullptr, nullptr);
        stop = true;
    });
    int reads = 0;
    // The verdict is gathered in a flag and checked after the join, because leaving the test with
    // the thread still joinable would end the program.
    bool allWhole = true;
    // At least 100 reads happen even if the writer is done before the first one; otherwise reading
    // goes on for as long as writing does.
    while (!stop.load() || reads < 100) {
        CString out;
        param->getString(&out, 0, 0);
        std::string seen = pwtest::str(out);
        // The default text is accepted as well, since the first reads can come before the first
        // write.
        allWhole = allWhole && (seen == pwtest::str(texts[0]) || seen == pwtest::str(texts[1]) ||
                                seen == "a text long enough to live outside the string object");
        ++reads;
    }
    writer.join();
    EXPECT_TRUE(allWhole);
}

// Deferred callbacks are merged by listener and index: two writes heard by two listeners give two
// entries, not four, each holding the later value 3. They run in unlock, once the lock has been
// released.
TEST(CAudioParam, TwoWritesInOneScopeGiveOneCallbackWithTheLaterValueAfterTheLock)
{
    pwtest::Watchdog watchdog(10, "two writes in one scope against a second thread");
    Instance instance;
    CAudioParam* param = makeShortGroup(instance);
    RecordingListener listener;
    RecordingListener other;
    RecordingBridge bridge(instance.collector, param);
    // Like a host-exported parameter: reports its element 0 under index 7, and the first
    // value of every change under index 8 to a second listener.
    bridge.onHeard = [&](const CAudioParamNotice& notice) {
        notice.scope->defer(&listener, 7, notice.change->values[0]);
        notice.scope->defer(&other, 8, notice.change->values[0]);
    };
    bool lockFree = false;
    listener.onCall = [&] {
        // The callback runs after the parameter's lock is left: another thread takes it.
        std::thread probe([&] {
            // The probe has to be another thread, since a lock that its owner may enter again
            // would let the owner in and prove nothing. It leaves the lock itself, and the join
            // makes its result visible to the test.
            lockFree = param->lock.tryEnter();
            if (lockFree)
                param->lock.leave();
        });
        probe.join();
    };

    CAudioParamLockScope scope;
    // The lock taken here is held until unlock(&scope). Passing the scope to both writes lets them
    // defer into it instead of calling listeners at once.
    param->lockScope(scope, nullptr);
    std::vector<double> first = {2};
    std::vector<double> second = {3};
    CAudioParamChange a = valuestest::realChange(*param, 0, 0, first);
    CAudioParamChange b = valuestest::realChange(*param, 0, 0, second);
    param->setValues(&a, &scope, nullptr);
    param->setValues(&b, &scope, nullptr);
    EXPECT_TRUE(listener.calls.empty()) << "nothing runs while the scope holds the lock";
    EXPECT_EQ(scope.deferred.count(), 2);
    param->unlock(&scope);

    ASSERT_EQ(listener.calls.size(), 1u);
    EXPECT_EQ(listener.calls[0], (std::pair<int32_t, double>{7, 3.0}));
    ASSERT_EQ(other.calls.size(), 1u);
    EXPECT_EQ(other.calls[0], (std::pair<int32_t, double>{8, 3.0}));
    EXPECT_TRUE(lockFree);
    EXPECT_EQ(scope.deferred.count(), 0);
}

// Scopes do not form a chain: each nested one stores the outermost scope directly, so inner,
// opened under middle, points at outer. It has no lock of its own, and what it defers lands in
// outer.
TEST(CAudioParam, NestedScopesPointAtTheOutermostOne)
{
    CAudioParam param;
    CAudioParamLockScope outer;
    param.lockScope(outer, nullptr);
    CAudioParamLockScope middle;
    param.lockScope(middle, &outer);
    CAudioParamLockScope inner;
    param.lockScope(inner, &middle);
    EXPECT_EQ(outer.outer, nullptr);
    EXPECT_EQ(outer.lock, &param.lock);
    EXPECT_EQ(middle.outer, &outer);
    EXPECT_EQ(inner.outer, &outer);
    EXPECT_EQ(inner.lock, nullptr);
    RecordingListener listener;
    inner.defer(&listener, 1, 1.0);
    EXPECT_EQ(inner.deferred.count(), 0);
    EXPECT_EQ(outer.deferred.count(), 1);
    // Scopes are left in the reverse order of entry, and leaving the two nested ones runs nothing.
    param.unlock(&inner);
    param.unlock(&middle);
    EXPECT_TRUE(listener.calls.empty());
    param.unlock(&outer);
    EXPECT_EQ(listener.calls.size(), 1u);
}

// setAsUser goes through the linked preset names and writes "User" into the given group where
// another text is read. A link that already reads so is left alone: no change, no undo entry and
// no new group.
TEST(CAudioParam, SetAsUserWritesUserWhereAnotherNameStands)
{
    Instance instance;
    CAudioParam* knob = makeShortGroup(instance, "knob");
    CAudioParamInfo nameInfo;
    valuestest::makeTextInfo(nameInfo, "preset-name", {{"Init"}});
    CAudioParam* named = instance.collector->acquireParam(CString("preset-name"));
    valuestest::define(named, nameInfo);
    CAudioParam* user = instance.collector->acquireParam(CString("user-name"));
    CAudioParamInfo userInfo;
    valuestest::makeTextInfo(userInfo, "user-name", {{"User"}});
    valuestest::define(user, userInfo);
    knob->addLinkedPresetName(named);
    knob->addLinkedPresetName(user);
    knob->addLinkedPresetName(named);
    EXPECT_EQ(knob->linkedPresetNames.count(), 2) << "each linked once";
    // With a link, a change of knob can reach into other parameters and their locks. The flag
    // marks it as a parameter that needs the shared order lock first.
    EXPECT_TRUE(knob->takesOrderLock.load());

    RecordingBridge namedBridge(instance.collector, named);
    RecordingBridge userBridge(instance.collector, user);
    CAudioParamUndoStep step(CString("knob change"), false, -1);
    CAudioParamLockScope scope;
    // setAsUser is called with knob's own lock held, and the scope is left only after it returns.
    knob->lockScope(scope, nullptr);
    knob->setAsUser(2, &step);
    knob->unlock(&scope);

    // Group 2 does not exist in either: the template row decides.
    EXPECT_EQ(valuestest::textsOf(named->values, 2), (std::vector<std::string>{"User"}));
    ASSERT_EQ(namedBridge.heard.size(), 1u);
    EXPECT_EQ(namedBridge.heard[0].origin, knob) << "made on behalf of the changed parameter";
    EXPECT_TRUE(userBridge.heard.empty()) << "already reads User";
    // Reading the absent group 2 through the template row has not created it.
    EXPECT_EQ(user->values.groupCount, 1);
    EXPECT_NE(step.entries.find(CString("preset-name")), nullptr);
    EXPECT_EQ(step.entries.find(CString("user-name")), nullptr);
}

// Two parameters each linked to the other's preset name: without one lock order, a thread
// holding the first and wanting the second would meet one holding the second and wanting
// the first. The test finishes only when they never deadlock.
TEST(CAudioParam, CrossLinkedWritersOnTwoThreadsDoNotDeadlock)
{
    pwtest::Watchdog watchdog(10, "cross-linked writers on two threads");
    Instance instance;
    CAudioParamInfo a;
    valuestest::makeTextInfo(a, "a", {{"Init"}});
    CAudioParamInfo b;
    valuestest::makeTextInfo(b, "b", {{"Init"}});
    CAudioParam* first = instance.collector->acquireParam(CString("a"));
    CAudioParam* second = instance.collector->acquireParam(CString("b"));
    valuestest::define(first, a);
    valuestest::define(second, b);
    first->addLinkedPresetName(second);
    second->addLinkedPresetName(first);
    const CString names[2] = {CString("one"), CString("two")};
    // Each round locks self, writes "User" into the other parameter through the link and then
    // writes self's own text. The two threads therefore want the same two locks from opposite
    // ends.
    auto writer = [&](CAudioParam* self) {
        for (int k = 0; k < 2000; ++k) {
            CAudioParamLockScope scope;
            self->lockScope(scope, nullptr);
            self->setAsUser(0, nullptr);
            // The id has a meaning only together with items, and the change merely points at both
            // locals, so they must stay alive until setValues returns.
            CAudioParamData items;
            const double id = items.addString(names[k % 2]);
            CAudioParamChange change;
            change.elementCount = 1;
            // The layout is read under the lock, so it matches the parameter's revision at the
            // moment of the write.
            change.layout = self->infoLayout();
            change.values = &id;
            change.items = &items;
            self->setValues(&change, &scope, nullptr);
            self->unlock(&scope);
        }
    };
    std::thread one(writer, first);
    std::thread two(writer, second);
    one.join();
    two.join();
    // Which text stands at the end depends on the interleaving: the parameter's own writer or the
    // other thread's "User" may come last. What counts is that the text is a whole one, not a
    // mixture.
    for (CAudioParam* param : {first, second}) {
        CString out;
        const std::string text = pwtest::str(*param->getString(&out, 0, 0));
        EXPECT_TRUE(text == "one" || text == "two" || text == "User") << text;
    }
}

// addFilter runs the filter at once, so the destination is up to date before the next change. It
// runs for the template row and then for each group of the source it is added to: a without groups
// gives one run, b with one group gives two.
TEST(CAudioParam, AddFilterOnAParameterWithoutGroupsRunsItOnceForTheTemplateRow)
{
    Instance instance;
    CAudioParamInfo info;
    valuestest::makeInfo(info, "a", {{2}});
    CAudioParam* a = instance.collector->acquireParam(CString("a"));
    valuestest::define(a, info);
    // Removes group 0 but keeps the template row {2}, which then stands in for the missing group
    // in the sum.
    a->values.setGroupCount(0);
    CAudioParam* b = makeShortGroup(instance, "b");
    makeShortGroup(instance, "sum");
    SumFilter filter;
    ASSERT_EQ(initFilter(filter, instance.collector, {"a", "b"}, {"sum"}), nullptr);
    {
        // addFilter is called with both locks held, the order lock first. Taking them the other
        // way round could deadlock against a thread that keeps to the order.
        CLockScope order(instance.collector->orderLock);
        CLockScope hold(a->lock);
        a->addFilter(&filter, 1.5);
    }
    EXPECT_EQ(filter.appliedGroups, (std::vector<int32_t>{CAudioParamChange::kResetGroup}));
    ASSERT_EQ(a->filters.count(), 1);
    EXPECT_TRUE(a->takesOrderLock.load());
    EXPECT_FALSE(b->takesOrderLock.load()) << "only a source the filter was added to";

    filter.appliedGroups.clear();
    // Acquiring an existing name gives back the parameter made above, not a new one.
    CAudioParam* sum = instance.collector->acquireParam(CString("sum"));
    {
        CLockScope order(instance.collector->orderLock);
        CLockScope hold(b->lock);
        b->addFilter(&filter, 1.5);
    }
    EXPECT_EQ(filter.appliedGroups, (std::vector<int32_t>{CAudioParamChange::kResetGroup, 0}))
        << "the template row, then each group";
    // a has no group 0, so its template value 2 is added to the 1 stored in b.
    EXPECT_EQ(valuestest::groupOf(sum->values, 0), (std::vector<double>{2 + 1}));
    // The filter was put on these lists by hand, not by attach, so it is taken off by hand too.
    // Instance is declared before the filter and destroyed after it, and its parameters must not
    // go on listing a filter that is gone.
    a->filters.resize(0);
    b->filters.resize(0);
}

// Each writer holds its own source's lock and its run wants the other source's: without one
// lock order the two would wait for each other for ever. The test ends only when they never
// do, and the destination must then be the sum of the last values of both sources.
TEST(CAudioParam, TwoWritersOfTwoSourcesOfOneFilterDoNotDeadlock)
{
    pwtest::Watchdog watchdog(10, "two writers of two sources of one filter");
    Instance instance;
    CAudioParam* a = makeShortGroup(instance, "a");
    CAudioParam* b = makeShortGroup(instance, "b");
    CAudioParam* sum = makeShortGroup(instance, "sum");
    SumFilter* filter = new SumFilter();
    ASSERT_EQ(initFilter(*filter, instance.collector, {"a", "b"}, {"sum"}), nullptr);
    // attach puts the filter on its sources and runs it, so sum is 1 + 1 = 2 before the threads
    // start.
    filter->attach(0.0);
    EXPECT_EQ(valuestest::groupOf(sum->values, 0), (std::vector<double>{2}));
    // The two ranges, 0 to 2999 and 100000 to 102999, do not overlap, so a wrong sum hints at
    // which source was read too early.
    auto writer = [](CAudioParam* source, double base) {
        for (int k = 0; k < 3000; ++k)
            valuestest::write(source, 0, 0, {base + k});
    };
    std::thread one(writer, a, 0.0);
    std::thread two(writer, b, 100000.0);
    one.join();
    two.join();
    EXPECT_EQ(valuestest::groupOf(a->values, 0), (std::vector<double>{2999}));
    EXPECT_EQ(valuestest::groupOf(b->values, 0), (std::vector<double>{102999}));
    // This holds only if reading the sources and writing the sum cannot overlap with another run,
    // or an older sum might be written last. The expected value is 105998.
    EXPECT_EQ(valuestest::groupOf(sum->values, 0), (std::vector<double>{2999 + 102999}));
    // Deleting the filter takes it off both sources' lists, so it has to happen while the Instance
    // still holds the parameters.
    delete filter;
    EXPECT_EQ(a->filters.count(), 0);
    EXPECT_EQ(b->filters.count(), 0);
}

// A refused change must stop before the filters, or the destination would follow a value that its
// source never took.
TEST(CAudioParam, RefusedWriteRunsNoFilter)
{
    Instance instance;
    CAudioParam* a = makeShortGroup(instance, "a");
    makeShortGroup(instance, "b");
    CAudioParam* sum = makeShortGroup(instance, "sum");
    SumFilter filter;
    ASSERT_EQ(initFilter(filter, instance.collector, {"a", "b"}, {"sum"}), nullptr);
    filter.attach(0.0);
    // attach has already run the filter; clearing the list forgets those runs.
    filter.appliedGroups.clear();
    std::vector<double> value = {50};
    CAudioParamChange stale = valuestest::realChange(*a, 0, 0, value);
    // A revision ahead of the parameter's is refused just like an older one: it has to match
    // exactly.
    stale.layout.reserved += 1;
    a->setValues(&stale, nullptr, nullptr);
    EXPECT_TRUE(filter.appliedGroups.empty());
    EXPECT_EQ(valuestest::groupOf(sum->values, 0), (std::vector<double>{2}));

    // The same value with a matching layout goes through, so the revision alone caused the
    // refusal. It gives one run for group 0, and 50 + 1 = 51.
    valuestest::write(a, 0, 0, {50});
    EXPECT_EQ(filter.appliedGroups, (std::vector<int32_t>{0}));
    EXPECT_EQ(valuestest::groupOf(sum->values, 0), (std::vector<double>{51}));
}
