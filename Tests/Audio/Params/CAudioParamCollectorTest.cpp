/*
 * Follows parameter changes from a writer to the modules that use them. A deferred write joins the
 * collector's pending queue, a dispatch hands the records to the queues of the matching bindings
 * and to the parameter's in-flight queue, and a later dispatch that finds something pending folds
 * them into the audio-side values. Tests about delivery mostly keep one order: define, bind,
 * settle, then setActive(true), since settling clears out the definition's own records and an
 * active collector keeps writes apart that it would otherwise fold together. Other tests cover
 * name links, registries, the host-write mark, and writes from the audio thread that must not
 * allocate.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Audio/Params/CAudioParamCollector.h"
#include "Audio/Params/CAudioParamScopedLock.h"
#include "Audio/Presets/CAudioParamRegistry.h"
#include "Audio/Support/ParamValuesTestSupport.h"
#include "Audio/Values/CAudioParamReservedChanges.h"
#include "Audio/Values/CAudioParamTimedChange.h"
#include "Core/Base/CAllocator.h"
#include "Support/LatchBridge.h"

using namespace brv;
using valuestest::Instance;
using valuestest::Module;

namespace {

// A defined real parameter with default groups.
CAudioParam* defined(Instance& instance, const char* name, std::vector<std::vector<double>> groups,
                     bool singleGroup = false)
{
    CAudioParamInfo info;
    valuestest::makeInfo(info, name, groups, 1, singleGroup);
    CAudioParam* param = instance.collector->acquireParam(CString(name));
    // Deferred, as the registries define their parameters: the defaults reach the audio
    // side with the next block.
    CAudioParamChangeContext context;
    param->setValuesByName(&info, nullptr, &context);
    // The parameter comes back with its writer-side values set but no layout on the audio side, so
    // a test that looks at audioValues has to call settle() first.
    return param;
}

// Lets the audio side catch up: one block hands the pending changes out, a second one with
// something pending folds them into the audio-side values; the modules' queues are emptied.
void settle(Instance& instance, std::vector<Module*> modules)
{
    // Moves the definitions and earlier writes out of pending and into flight. The audio-side
    // values do not change yet, because folding is left to the next dispatch that has something to
    // hand out.
    instance.collector->dispatchPendingChanges(0.0);
    // A filler parameter, created in the collector on the first call. Its only use is to own the
    // change below, so the tested parameters get no extra record.
    CAudioParam* scratch = instance.collector->acquireParam(CString("settle"));
    CAudioParamChangeQueue* queue = new CAudioParamChangeQueue();
    // An untouched change is enough: what counts is that pending is not empty, as a dispatch with
    // nothing pending folds nothing.
    CAudioParamChange nothing;
    queue->append(scratch, nothing, 0.0);
    instance.collector->applyRecords(queue);
    // applyRecords takes the pointer by reference. After the dispatch above nothing is pending, so
    // the collector adopts the queue and sets the pointer to null, and this delete does nothing.
    // Had something been pending, the caller would still own an emptied queue and would have to
    // free it here.
    delete queue;
    instance.collector->dispatchPendingChanges(0.0);
    // The modules have received the defaults from the definition. Clearing queue and flag lets a
    // test count its own records from zero.
    for (Module* module : modules) {
        module->queue.clear();
        module->changed = false;
    }
}

// What the host wrapper does for a host condition in a block: the parameter's locks and the
// environment's lock tried, then a deferred write into a record made ahead.
void writeFromTheAudioThread(Instance& instance, CAudioParam* param, CAudioParamReservedChanges& records,
                             const std::vector<double>& value, double time, int32_t group = 0)
{
    // With kTryOnly the scope can end up without the lock, so isHeld() has to be checked before
    // anything relies on it. A failed ASSERT only returns from this helper, which is why callers
    // wrap the call in ASSERT_NO_FATAL_FAILURE.
    CAudioParamScopedLock hold(param, CAudioParamScopedLock::kTryOnly);
    ASSERT_TRUE(hold.isHeld());
    CAudioParamReservedChanges::OpenScope open(records, instance.env->lock);
    ASSERT_TRUE(open.isOpen());
    CAudioParamChange change = valuestest::realChange(*param, group, 0, value);
    // The address of the records serves as the writer's identity. Bridges get it back as the
    // origin of a notice, and the test with the busy bridge base compares against it.
    change.origin = &records;   // the writer
    CAudioParamChangeContext context;
    context.time = time;
    // Makes setValues queue a record from the set made ahead instead of allocating one, which the
    // audio thread must not do.
    context.reserved = &records;
    param->setValues(&change, hold.token(), &context);
    // setValues itself ends the open, before the OpenScope above goes out of scope. Bridges are
    // told of the write within the same call, and by then the environment's lock must be free.
    EXPECT_FALSE(records.isOpen()) << "the collector closed the open";
}

// A parameter "p" with module bound to all of it, the audio side caught up, the host processing.
CAudioParam* boundWhileActive(Instance& instance, Module& module)
{
    CAudioParam* param = defined(instance, "p", {{0}});
    // Group -1 and element -1 stand for every group and every element.
    module.bind(instance.collector, param, -1, -1);
    settle(instance, {&module});
    instance.setActive(true);
    return param;
}

// Fills in only what CAudioParamCollector::matches() needs for routing and attaches no values. The
// elements covered run from start to start + count - 1, so start 3 with count 2 means elements 3
// and 4.
CAudioParamChange changeOf(int32_t group, int32_t start, int32_t count, bool truncate, bool singleGroup = false,
                           bool singleElement = false)
{
    CAudioParamChange change;
    change.groupIndex = group;
    change.elementStart = start;
    change.elementCount = count;
    change.truncate = truncate;
    change.layout = CAudioParamLayout::real(1);
    // The flags travel in the change's own layout because matches() sees a change and a binding
    // but no parameter.
    change.layout.isSingleGroup = singleGroup ? 1 : 0;
    change.layout.isSingleElement = singleElement ? 1 : 0;
    return change;
}

} // namespace

// A collector whose "env" attribute is empty, names nothing or names an object of another type
// fails to initialise with an error chain: the first line gives the cause and a later one names
// the collector's source file and the object. With a proper environment it starts unattached, with
// its block serial at 0.
TEST(CAudioParamCollector, InitNeedsAnEnvironment)
{
    // The types have to be known before the create calls below, which ask for them by name.
    valuestest::registerValueTypes();
    CObject* root = new CObject();
    root->makeRoot();
    paramtest::create<CAudioEnv>(root, "audio:audio-env", "env", {});
    // An object that exists but is no environment, used by the "another type" row.
    paramtest::create<CObject>(root, "core:object", "plain", {});
    struct Case
    {
        const char* what;
        const char* env;
        const char* message;
    };
    const Case cases[] = {
        {"empty attribute", "", "Object name attribute 'env' cannot be empty."},
        {"no such object", "nowhere", "Name attribute 'env' refers to a non-existent object 'nowhere' ('.nowhere')"},
        {"another type", "plain", "Name attribute 'env' refers to object 'plain' ('plain') of incompatible type."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CErrorChain* error = nullptr;
        paramtest::tryCreate<CAudioParamCollector>(root, "audio:param-collector", "collector", {{"env", c.env}},
                                                   &error);
        std::vector<std::string> lines = pwtest::takeLines(error);
        // Fatal, because front() and back() below need lines to be there.
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(lines.front(), c.message);
        EXPECT_TRUE(paramtest::hasLine(lines, "Sources/Audio/Params/CAudioParamCollector(", "collector")) << lines.back();
        // A failed initialisation leaves the object in the tree, with env still null.
        CAudioParamCollector* failed = dynamic_cast<CAudioParamCollector*>(root->findChild(CString("collector")));
        ASSERT_NE(failed, nullptr);
        EXPECT_EQ(failed->env, nullptr);
        // Frees the name "collector" under the root, which the next row and the good case use
        // again.
        destroyObject(failed);
    }
    CAudioParamCollector* good =
        paramtest::create<CAudioParamCollector>(root, "audio:param-collector", "collector", {{"env", "env"}});
    ASSERT_NE(good, nullptr);
    EXPECT_EQ(good->env, root->findChild(CString("env")));
    EXPECT_FALSE(good->registriesAttached);
    EXPECT_EQ(good->blockSerial, 0);
    destroyObject(root);
}

// Acquiring a key twice gives the same parameter, even if one key is stored in 8-bit and the other
// in 16-bit characters, and the map ends up with one entry.
TEST(CAudioParamCollector, AcquireParamCreatesOnceAndNamesItAfterItsKey)
{
    Instance instance;
    CAudioParam* first = instance.collector->acquireParam(CString("plugin.gain"));
    CAudioParam* again = instance.collector->acquireParam(pwtest::make16(u"plugin.gain"));
    EXPECT_EQ(first, again) << "keys compare by character code, whatever the width";
    EXPECT_EQ(first->collector, instance.collector);
    EXPECT_EQ(pwtest::str(*first->name), "plugin.gain");
    // The name is a pointer to the key inside the map node and not a copy, so that node has to
    // stay in place for as long as the parameter is used.
    EXPECT_EQ(first->name, &instance.collector->params.find(CString("plugin.gain"))->key);
    EXPECT_EQ(instance.collector->params.size(), 1);
}

// The host-write mark belongs to the thread whose scope took it, for that scope's length:
// a nested scope of the same thread leaves it to the outer one, and a scope on another
// thread while it is held marks nothing there.
TEST(CAudioParamCollector, AHostWriteMarksItsOwnThreadForTheLengthOfTheScopeThatTookIt)
{
    Instance instance;
    CAudioParamCollector& collector = *instance.collector;
    EXPECT_FALSE(collector.isHostWriteOnThisThread());
    {
        const CAudioParamCollector::CHostWrite outer(&collector);
        EXPECT_TRUE(collector.isHostWriteOnThisThread());
        // Starts as the opposite of the expected result, so a thread body that did not set it
        // would fail the test.
        bool markedThere = true;
        std::thread other([&] {
            const CAudioParamCollector::CHostWrite there(&collector);
            markedThere = collector.isHostWriteOnThisThread();
        });
        // Joining first makes the plain bool written by the other thread readable here without an
        // atomic.
        other.join();
        EXPECT_FALSE(markedThere) << "another thread while this one holds the mark";
        EXPECT_TRUE(collector.isHostWriteOnThisThread()) << "the other thread's scope ended without taking it";
        {
            const CAudioParamCollector::CHostWrite nested(&collector);
            EXPECT_TRUE(collector.isHostWriteOnThisThread());
        }
        EXPECT_TRUE(collector.isHostWriteOnThisThread()) << "a nested scope leaves the mark to the outer one";
    }
    EXPECT_FALSE(collector.isHostWriteOnThisThread());
    // Again the opposite of what is expected, so that only the thread's own answer can make the
    // check pass.
    bool markedAfter = false;
    std::thread after([&] {
        const CAudioParamCollector::CHostWrite there(&collector);
        markedAfter = collector.isHostWriteOnThisThread();
    });
    after.join();
    EXPECT_TRUE(markedAfter) << "free again once the scope that took it ended";
    // A scope made with no collector is allowed and marks nothing.
    const CAudioParamCollector::CHostWrite none(nullptr);
    EXPECT_FALSE(collector.isHostWriteOnThisThread());
}

// Looks names up through chains of links, links to themselves and loops. The search has to end in
// every row and yield a parameter, created if it did not exist.
TEST(CAudioParamCollector, FindParamFollowsLinksAndStopsOnLoops)
{
    Instance instance;
    // Enters the link straight into the collector's map, with one use counted, so that shapes such
    // as loops can be set up freely.
    auto link = [&](const char* from, const char* to) {
        auto* node = instance.collector->links.findOrInsert(CString(from));
        node->value.target = CString(to);
        node->value.useCount += 1;
    };
    link("a", "b");
    link("b", "c");
    link("self", "self");
    link("x", "y");
    link("y", "z");
    link("z", "x");
    // Builds tail -> loop1 -> loop2 -> loop1. A search from "tail" cannot come back to its start,
    // so a check against the starting name alone would run forever; it has to stop at the first
    // name met twice, loop1.
    link("tail", "loop1");
    link("loop1", "loop2");
    link("loop2", "loop1");
    struct Case
    {
        const char* name;
        const char* resolved;
        bool linked;
    };
    // For "a" the search goes a -> b -> c and ends at "c", which has no link. For "x" it goes x ->
    // y -> z -> x and ends at "x" itself.
    const Case cases[] = {
        {"a", "c", true},          // two links on, created when missing
        {"b", "c", true},
        {"c", "c", false},         // no link
        {"self", "self", false},   // linked to itself
        {"x", "x", true},          // a loop through three names ends where it began
        {"y", "y", true},
        {"tail", "loop1", true},   // a loop entered from outside ends at its first name
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CAudioParam* found = instance.collector->findParam(CString(c.name));
        EXPECT_EQ(pwtest::str(*found->name), c.resolved);
        EXPECT_EQ(found, instance.collector->acquireParam(CString(c.resolved)));
        // hasParam answers whether the name leads on through a link, not whether a parameter
        // exists: "c" was created by the first row, yet its own row expects false. A name linked
        // to itself counts as not linked.
        EXPECT_EQ(instance.collector->hasParam(CString(c.name)), c.linked);
    }
}

// Two writes to neighbouring elements, {1, 2} at element 0 and {3} at element 2. Inactive, they
// fold into one record from element 0 with {1, 2, 3}; active, they stay two records, so that each
// can keep its own time.
TEST(CAudioParamCollector, DeferredWritesFoldWhileInactiveAndStayApartWhileActive)
{
    struct Case
    {
        const char* what;
        bool active;
        int32_t pending;
    };
    const Case cases[] = {{"inactive", false, 1}, {"active", true, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Instance instance;
        CAudioParam* param = defined(instance, "p", {{0, 0, 0}});
        Module module;
        module.bind(instance.collector, param, -1, -1);
        settle(instance, {&module});
        instance.setActive(c.active);
        valuestest::write(param, 0, 0, {1, 2});
        valuestest::write(param, 0, 2, {3});
        EXPECT_EQ(valuestest::countOf(instance.collector->pending), c.pending);
        instance.collector->dispatchPendingChanges(10.0);
        std::vector<Module::Queued> queued = module.queued();
        // Fatal, since the checks below index into the vector.
        ASSERT_EQ(static_cast<int32_t>(queued.size()), c.pending);
        if (c.active) {
            EXPECT_EQ(queued[0].values, (std::vector<double>{1, 2}));
            EXPECT_EQ(queued[1].values, (std::vector<double>{3}));
        } else {
            EXPECT_EQ(queued[0].start, 0);
            EXPECT_EQ(queued[0].values, (std::vector<double>{1, 2, 3}));
        }
        EXPECT_TRUE(module.changed);
    }
}

// A host may write thousands of values of one parameter between two blocks. Up to the
// bound each keeps its own record and time; beyond it the latest value folds into the
// parameter's last pending record, which takes the later time. The audio thread hands them
// out within the room the bindings made, and the last value lands.
TEST(CAudioParamCollector, ABurstOfChangesBetweenBlocksStaysInItsRoomAndTheLastValueLands)
{
    constexpr int32_t kBound = CAudioParamCollector::kPendingPerParam;
    // The bursts lie well below the bound, exactly on it, one past it and far past it. One past it
    // is the first case in which a value has to fold.
    for (int32_t burst : {3, kBound, kBound + 1, 5000}) {
        SCOPED_TRACE(burst);
        Instance instance;
        CAudioParam* param = defined(instance, "p", {{0}});
        CAudioParam* other = defined(instance, "q", {{0}});
        Module module;
        module.bind(instance.collector, param, -1, -1);
        module.bind(instance.collector, other, -1, -1);
        settle(instance, {&module});
        instance.setActive(true);
        // Written first and to another parameter, so its record must stay at the head of the queue
        // while the burst folds behind it.
        valuestest::write(other, 0, 0, {-1.0}, false, 0.0);
        // The value k and the offset k * 1e-5 belong together, so each record shows which write it
        // came from and whether its time moved with its value.
        for (int32_t k = 1; k <= burst; ++k)
            valuestest::write(param, 0, 0, {double(k)}, false, k * 1e-5);
        const int32_t kept = std::min(burst, kBound);
        // The extra one is the record of "q", which the bound of "p" does not touch.
        EXPECT_EQ(valuestest::countOf(instance.collector->pending), kept + 1);

        // Only the dispatch is measured. The writes before it may allocate, and the vectors built
        // by queued() come after the probe has stopped.
        CAllocationProbe::start();
        instance.collector->dispatchPendingChanges(10.0);
        CAllocationProbe::stop();
        EXPECT_EQ(CAllocationProbe::requestCount(), 0) << "handed out within the room the bindings made";
        std::vector<Module::Queued> queued = module.queued();
        ASSERT_EQ(static_cast<int32_t>(queued.size()), kept + 1);
        EXPECT_EQ(queued[0].values, std::vector<double>{-1.0}) << "the other parameter's change keeps its place";
        // Index 0 is the other parameter, so record k holds write k. The last kept record is left
        // out because it may have taken in later writes: with a burst of kBound + 1 it carries the
        // value kBound + 1, while the records before it are unchanged.
        for (int32_t k = 1; k < kept; ++k) {
            EXPECT_EQ(queued[k].values, std::vector<double>{double(k)}) << "in order, each with its own time";
            EXPECT_DOUBLE_EQ(queued[k].time, 10.0 + k * 1e-5);
        }
        EXPECT_EQ(queued[kept].values, std::vector<double>{double(burst)}) << "the last value lands";
        // The folded record carries the offset of the last write, not that of the write that first
        // created it.
        EXPECT_DOUBLE_EQ(queued[kept].time, 10.0 + burst * 1e-5) << "at the time it was written";

        // The next burst counts afresh.
        valuestest::write(param, 0, 0, {0.5}, false, 0.0);
        EXPECT_EQ(valuestest::countOf(instance.collector->pending), 1);
    }
}

// At the bound a change of the template row, which replaces all of the parameter's values,
// takes the place of the parameter's pending records; those of other parameters stay.
TEST(CAudioParamCollector, ATemplateRowChangeAtTheBoundReplacesTheParametersPendingRecords)
{
    Instance instance;
    CAudioParam* param = defined(instance, "p", {{0}});
    CAudioParam* other = defined(instance, "q", {{0}});
    Module module;
    module.bind(instance.collector, param, -1, -1);
    settle(instance, {&module});
    instance.setActive(true);
    // Brings the parameter exactly to its bound. The collector is active, so these writes to
    // consecutive elements are not folded together.
    for (int32_t k = 0; k < CAudioParamCollector::kPendingPerParam; ++k)
        valuestest::write(param, 0, k, {double(k)});
    valuestest::write(other, 0, 0, {9.0});
    valuestest::write(param, CAudioParamChange::kResetGroup, 0, {4.0}, true);
    std::vector<int32_t> groups;
    // Lists the group of each pending record, with -1 marking a record of the other parameter, so
    // that one comparison checks both which records are left and their order.
    for (const CAudioParamChangeQueue::Node* node = instance.collector->pending->first(); node != nullptr;
         node = node->next)
        groups.push_back(node->record->parameter == param ? node->record->change.groupIndex : -1);
    // The records of "p" are gone, "q" has kept its record, and the template row change stands
    // behind it because it was written last.
    EXPECT_EQ(groups, (std::vector<int32_t>{-1, CAudioParamChange::kResetGroup}));

    instance.collector->dispatchPendingChanges(1.0);
    std::vector<Module::Queued> queued = module.queued();
    // The module is bound to "p" alone, so the record of "q" goes out in the same dispatch without
    // reaching it.
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_EQ(queued[0].values, std::vector<double>{4.0});
}

// A change of the template row concerns every group and element, so it passes any binding filter,
// even one for element 5 when the groups were defined with a single element. Two of them stay
// separate records while the collector is inactive, where ordinary writes would fold.
TEST(CAudioParamCollector, TemplateRowChangeIsNeverFoldedAndReachesEveryBinding)
{
    Instance instance;
    CAudioParam* param = defined(instance, "p", {{0}, {0}, {0}});
    Module all;
    Module groupTwo;
    Module elementFive;
    all.bind(instance.collector, param, -1, -1);
    groupTwo.bind(instance.collector, param, 2, -1);
    elementFive.bind(instance.collector, param, 1, 5);
    settle(instance, {&all, &groupTwo, &elementFive});
    valuestest::write(param, CAudioParamChange::kResetGroup, 0, {4}, true);
    valuestest::write(param, CAudioParamChange::kResetGroup, 0, {6}, true);
    EXPECT_EQ(valuestest::countOf(instance.collector->pending), 2) << "inactive, yet never folded";
    instance.collector->dispatchPendingChanges(0.0);
    for (Module* module : {&all, &groupTwo, &elementFive}) {
        std::vector<Module::Queued> queued = module->queued();
        ASSERT_EQ(queued.size(), 2u);
        // Records arrive in the order written, so the later value, 6, is second and wins when a
        // module applies them in turn.
        EXPECT_EQ(queued[1].values, (std::vector<double>{6}));
    }
}

// Checks the routing rule by itself, as matches() needs only a change and a binding and no
// collector. A change must pass both the group and the element test.
TEST(CAudioParamCollector, BindingsReceiveTheirGroupsAndElements)
{
    struct Case
    {
        const char* what;
        int32_t group;
        int32_t element;
        CAudioParamChange change;
        bool receives;
    };
    // Take a binding to element 5. A change of elements 3 and 4 misses it, but if that change
    // truncates, the group now ends after element 4, so the binding must hear that its element is
    // gone. A truncating change that starts at element 6 leaves element 5 alone. In a single-group
    // or single-element parameter, index 0 stands for every group or element, so it reaches any
    // binding, while element 1 of a single-element parameter reaches none here.
    const Case cases[] = {
        {"group 2, every element: group 2", 2, -1, changeOf(2, 0, 1, false), true},
        {"group 2: group 0 of a single-group parameter", 2, -1, changeOf(0, 0, 1, false, true), true},
        {"group 2: group 0 of a grouped parameter", 2, -1, changeOf(0, 0, 1, false), false},
        {"group 2: group 1", 2, -1, changeOf(1, 0, 1, false), false},
        {"every group: group 1", -1, -1, changeOf(1, 0, 1, false), true},
        {"element 5: elements 3 and 4", 0, 5, changeOf(0, 3, 2, false), false},
        {"element 5: elements 3 and 4, truncating", 0, 5, changeOf(0, 3, 2, true), true},
        {"element 5: elements 3 to 5", 0, 5, changeOf(0, 3, 3, false), true},
        {"element 5: element 6 on, truncating", 0, 5, changeOf(0, 6, 1, true), false},
        {"element 5: element 0 of a single-element parameter", 0, 5, changeOf(0, 0, 1, false, false, true), true},
        {"element 5: element 1 of a single-element parameter", 0, 5, changeOf(0, 1, 1, false, false, true), false},
        {"element 5: the template row", 3, 5, changeOf(CAudioParamChange::kResetGroup, 0, 1, true), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Zeroed and then given only the two fields that decide a match, so no module or parameter
        // is needed behind it.
        CAudioParamModuleBinding binding{};
        binding.group = c.group;
        binding.element = c.element;
        EXPECT_EQ(CAudioParamCollector::matches(c.change, binding), c.receives);
    }
}

// The same rule from end to end: the parameter has one group, yet modules bound to groups 1 and 2
// each receive the write to group 0.
TEST(CAudioParamCollector, SingleGroupParameterReachesAModuleOfAnotherGroup)
{
    Instance instance;
    // The last argument defines it as a single-group parameter. Without it, group 0 would be just
    // another group and neither module would hear of the write.
    CAudioParam* param = defined(instance, "p", {{0}}, true);
    Module groupTwo;
    Module groupOne;
    groupTwo.bind(instance.collector, param, 2, -1);
    groupOne.bind(instance.collector, param, 1, -1);
    settle(instance, {&groupTwo, &groupOne});
    valuestest::write(param, 0, 0, {7});
    instance.collector->dispatchPendingChanges(0.0);
    ASSERT_EQ(groupTwo.queued().size(), 1u);
    EXPECT_EQ(groupTwo.queued()[0].values, (std::vector<double>{7}));
    EXPECT_EQ(groupOne.queued().size(), 1u);
}

// A deferred write gives its time as an offset into the coming block, whose start is not known
// until the dispatch adds it.
TEST(CAudioParamCollector, DeferredChangeIsStampedWithTheNextBlocksStart)
{
    Instance instance;
    CAudioParam* param = defined(instance, "p", {{0}});
    Module module;
    module.bind(instance.collector, param, -1, -1);
    settle(instance, {&module});
    instance.setActive(true);
    valuestest::write(param, 0, 0, {1}, false, 0.0);
    valuestest::write(param, 0, 0, {2}, false, 0.25);
    // The offsets 0 and 0.25 become 3.5 and 3.75. All of these are exact in binary, so the checks
    // can compare for equality.
    instance.collector->dispatchPendingChanges(3.5);
    std::vector<Module::Queued> queued = module.queued();
    ASSERT_EQ(queued.size(), 2u);
    EXPECT_EQ(queued[0].time, 3.5);
    EXPECT_EQ(queued[1].time, 3.75);
}

// A direct write skips the pending queue and reaches the module within the call, with no dispatch.
// Its time, 12.5, is taken as it stands, since there is no block start to add.
TEST(CAudioParamCollector, DirectChangeIsDeliveredAtOnceWithItsOwnTime)
{
    Instance instance;
    CAudioParam* param = defined(instance, "p", {{0}});
    Module module;
    module.bind(instance.collector, param, -1, -1);
    settle(instance, {&module});
    valuestest::write(param, 0, 0, {5}, false, 12.5, true);
    EXPECT_EQ(instance.collector->pending, nullptr);
    std::vector<Module::Queued> queued = module.queued();
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_EQ(queued[0].time, 12.5);
    EXPECT_TRUE(module.changed);
}

// touchedParams lists the parameters a dispatch has changed, once each and in order of their first
// change, however many records they had. All five records of "p" still go into flight one by one.
TEST(CAudioParamCollector, ParameterChangedManyTimesIsListedOnce)
{
    Instance instance;
    CAudioParam* param = defined(instance, "p", {{0}});
    CAudioParam* other = defined(instance, "q", {{0}});
    Module module;   // its binding gives the in-flight queue its room
    module.bind(instance.collector, param, -1, -1);
    settle(instance, {&module});
    instance.setActive(true);
    for (int k = 0; k < 5; ++k)
        valuestest::write(param, 0, 0, {double(k)});
    valuestest::write(other, 0, 0, {1});
    instance.collector->dispatchPendingChanges(0.0);
    ASSERT_EQ(instance.collector->touchedParams.count(), 2);
    EXPECT_EQ(instance.collector->touchedParams[0], param);
    EXPECT_EQ(instance.collector->touchedParams[1], other);
    EXPECT_EQ(valuestest::countOf(&param->inFlight), 5);
}

// Tells handing out apart from folding. The first dispatch puts the write in flight, the second
// has nothing pending and changes nothing, and the third folds it because a write to an unrelated
// parameter gave it something to do.
TEST(CAudioParamCollector, AudioValuesCatchUpOnlyAtADispatchWithPendingChanges)
{
    Instance instance;
    CAudioParam* param = defined(instance, "p", {{0}});
    CAudioParam* other = defined(instance, "q", {{0}});
    settle(instance, {});
    instance.setActive(true);
    valuestest::write(param, 0, 0, {3});
    instance.collector->dispatchPendingChanges(1.0);
    EXPECT_EQ(valuestest::groupOf(param->audioValues, 0), (std::vector<double>{0})) << "handed out, not yet folded";

    instance.collector->dispatchPendingChanges(2.0);
    EXPECT_EQ(valuestest::groupOf(param->audioValues, 0), (std::vector<double>{0})) << "nothing pending: no fold";

    // A module bound between hand-out and fold must not miss the change in flight. It gets the old
    // audio-side value 0 at time -1 and then the change to 3 with its original time 1, which
    // together give the current state.
    Module late;
    late.bind(instance.collector, param, 0, -1);
    std::vector<Module::Queued> queued = late.queued();
    ASSERT_EQ(queued.size(), 2u) << "the audio-side values, then the change still in flight";
    EXPECT_EQ(queued[0].time, -1.0);
    EXPECT_EQ(queued[0].values, (std::vector<double>{0}));
    EXPECT_EQ(queued[1].values, (std::vector<double>{3}));
    EXPECT_EQ(queued[1].time, 1.0);

    // The write goes to "q", yet it is "p" that is folded: a dispatch with work to do brings in
    // what earlier blocks left in flight, whichever parameter the new work concerns.
    valuestest::write(other, 0, 0, {1});
    instance.collector->dispatchPendingChanges(3.0);
    EXPECT_EQ(valuestest::groupOf(param->audioValues, 0), (std::vector<double>{3}));
    EXPECT_TRUE(param->inFlight.isEmpty());
}

// What a new binding finds in its queue depends on the audio-side values: nothing before there is
// a layout, otherwise one record for each group it covers, and nothing for a group that does not
// exist.
TEST(CAudioParamCollector, NewBindingGetsInitialValuesOnlyWhereTheAudioSideHasThem)
{
    Instance instance;
    CAudioParam* fresh = instance.collector->acquireParam(CString("fresh"));
    Module none;
    none.bind(instance.collector, fresh, -1, -1);
    EXPECT_TRUE(none.queued().empty()) << "no layout on the audio side yet";
    EXPECT_FALSE(none.changed);

    CAudioParam* param = defined(instance, "p", {{1, 2}, {3}, {4}});
    settle(instance, {});
    Module every;
    // Element 0 narrows down later changes, but the initial records still carry whole groups:
    // group 0 arrives as {1, 2}.
    every.bind(instance.collector, param, -1, 0);
    std::vector<Module::Queued> queued = every.queued();
    ASSERT_EQ(queued.size(), 3u) << "one per group, whatever the element";
    EXPECT_EQ(queued[0].values, (std::vector<double>{1, 2}));
    EXPECT_EQ(queued[1].values, (std::vector<double>{3}));
    EXPECT_EQ(queued[2].group, 2);
    EXPECT_TRUE(every.changed);
    EXPECT_TRUE(every.values.isLayoutSet);
    EXPECT_EQ(every.values.defaultValues.count(), 2);

    Module beyond;
    // The groups are 0 to 2, so 3 is the first index past the end.
    beyond.bind(instance.collector, param, 3, -1);
    EXPECT_TRUE(beyond.queued().empty()) << "group 3 is beyond the group count";
}

// A copy held while its process was kept aside misses the parameter's definition (the
// parameter was still undefined when the copy was bound); woken and refreshed, it takes the
// layout and the defaults with the current values, and later changes land in it.
TEST(CAudioParamCollector, ARefreshedCopyThatMissedTheDefinitionWhileHeldTakesItAndItsValues)
{
    Instance instance;
    CAudioParam* param = instance.collector->acquireParam(CString("p"));
    Module kept;
    kept.bind(instance.collector, param, -1, -1);
    // Makes sure the copy really starts without a layout. Had it taken one at bind time, the rest
    // of the test would show nothing.
    ASSERT_FALSE(kept.values.isLayoutSet);
    bool held = false;
    // While this pointer is set, changes raise the flag instead of joining the module's queue. The
    // flag must live at least as long as the pointer refers to it.
    kept.binding->heldFlag = &held;

    CAudioParamInfo info;
    valuestest::makeInfo(info, "p", {{0}}, 1, false);
    CAudioParamChangeContext context;
    param->setValuesByName(&info, nullptr, &context);
    // Passes no module, so that settle() leaves the queue and flag of the held copy as they are.
    settle(instance, {});
    valuestest::write(param, 0, 0, {1});
    settle(instance, {});
    EXPECT_TRUE(held) << "the definition and the write reached the held copy as a notice only";
    ASSERT_EQ(valuestest::groupOf(param->audioValues, 0), (std::vector<double>{1}));

    // The copy leaves the held state before it is refreshed, and its queue is emptied, so that
    // afterwards it holds nothing older than the values the refresh supplies.
    kept.binding->heldFlag = nullptr;
    kept.queue.clear();
    instance.collector->refreshBinding(kept.binding);
    ASSERT_TRUE(kept.values.isLayoutSet);
    EXPECT_EQ(kept.values.layout, param->audioValues.layout);
    EXPECT_EQ(valuestest::groupOf(kept.values, 0), (std::vector<double>{1}));

    valuestest::write(param, 0, 0, {0});
    instance.collector->dispatchPendingChanges(1.0);
    // Applies the queued records to the copy as a module would. storeValues reports whether a
    // change fits the copy's layout, which it can only do once the refresh has supplied one.
    for (const CAudioParamChangeQueue::Node* node = kept.queue.first(); node != nullptr; node = node->next)
        EXPECT_TRUE(kept.values.storeValues(node->record->change)) << "a later change fits the copy";
    EXPECT_EQ(valuestest::groupOf(kept.values, 0), (std::vector<double>{0}));
}

// A copy bound while the definition is on its way to the audio side takes the layout, the
// defaults and its room at once: held and woken later, its refresh asks for no memory.
TEST(CAudioParamCollector, ACopyBoundBeforeTheDefinitionReachesTheAudioSideIsRefreshedWithoutMemory)
{
    Instance instance;
    CAudioParam* param = defined(instance, "p", {{0}});
    ASSERT_FALSE(param->audioValues.isLayoutSet) << "the definition waits for a block";
    Module kept;
    kept.bind(instance.collector, param, -1, -1);
    ASSERT_TRUE(kept.values.isLayoutSet);
    // The layout comes from the writer-side values here, as the audio side has none yet.
    EXPECT_EQ(kept.values.layout, param->values.layout);
    EXPECT_EQ(kept.values.defaultValues.count(), 1);
    bool held = false;
    // From here on the copy only gets notices, so the write of 1 below has to come from the
    // refresh and not from its queue.
    kept.binding->heldFlag = &held;

    settle(instance, {});
    valuestest::write(param, 0, 0, {1});
    settle(instance, {});
    ASSERT_TRUE(held);
    kept.binding->heldFlag = nullptr;
    kept.queue.clear();
    // Only the refresh is measured, since it must be able to run where allocating is not allowed.
    // The memory it needs was taken when the copy was bound.
    CAllocationProbe::start();
    instance.collector->refreshBinding(kept.binding);
    CAllocationProbe::stop();
    EXPECT_EQ(CAllocationProbe::requestCount(), 0);
    EXPECT_EQ(valuestest::groupOf(kept.values, 0), (std::vector<double>{1}));
}

// A batch of records can be handed over in two ways. With nothing pending, the collector adopts
// the queue and sets the caller's pointer to null; with something pending, it moves the records
// over and leaves the caller an empty queue to delete.
TEST(CAudioParamCollector, ApplyRecordsHandsAWholeQueueOver)
{
    Instance instance;
    CAudioParam* param = defined(instance, "p", {{0, 0}});
    settle(instance, {});
    std::vector<double> one = {1};
    std::vector<double> two = {2};

    CAudioParamChangeQueue* batch = new CAudioParamChangeQueue();
    batch->append(param, valuestest::realChange(*param, 0, 0, one), 0.0);
    instance.collector->applyRecords(batch);
    EXPECT_EQ(batch, nullptr) << "nothing was pending: the batch itself became pending";
    EXPECT_EQ(valuestest::countOf(instance.collector->pending), 1);

    CAudioParamChangeQueue* more = new CAudioParamChangeQueue();
    // Element 1, next to the pending change of element 0, so that while inactive the two can
    // become one record of two elements.
    more->append(param, valuestest::realChange(*param, 0, 1, two), 0.0);
    instance.collector->applyRecords(more);
    ASSERT_NE(more, nullptr);
    // The audio thread drops its references without a lock: the caller keeps none.
    EXPECT_TRUE(more->isEmpty());
    delete more;
    EXPECT_EQ(valuestest::countOf(instance.collector->pending), 1) << "inactive: folded into the pending change";
    EXPECT_EQ(instance.collector->pending->first()->record->change.elementCount, 2);

    instance.setActive(true);
    CAudioParamChangeQueue* active = new CAudioParamChangeQueue();
    // Writes element 1 once more. While inactive this could fold into the pending record that
    // already covers it, but now it has to become a second record.
    active->append(param, valuestest::realChange(*param, 0, 1, two), 0.0);
    instance.collector->applyRecords(active);
    EXPECT_TRUE(active->isEmpty());
    delete active;
    EXPECT_EQ(valuestest::countOf(instance.collector->pending), 2) << "active: appended";
    for (const CAudioParamChangeQueue::Node* node = instance.collector->pending->first(); node != nullptr;
         node = node->next)
        EXPECT_EQ(node->record->referenceCount(), 1) << "pending alone holds each record";
}

// A direct change goes into flight at once, even before the first block. The first dispatch that
// has something pending must fold it as it would any other.
TEST(CAudioParamCollector, DirectChangesMadeBeforeTheFirstBlockAreFoldedLikeLaterOnes)
{
    Instance instance;
    // As graph set-up defines a parameter: directly, before any block was dispatched.
    CAudioParam* param = instance.collector->acquireParam(CString("p"));
    CAudioParamInfo info;
    valuestest::makeInfo(info, "p", {{4}}, 1, false);
    CAudioParamChangeContext context;
    context.direct = true;
    param->setValuesByName(&info, nullptr, &context);
    ASSERT_FALSE(param->inFlight.isEmpty());

    // Its deferred definition is what gives the dispatch below something pending. Without it, "p"
    // would stay in flight and the audio side would have no layout.
    defined(instance, "q", {{0}});
    instance.collector->dispatchPendingChanges(0.0);
    EXPECT_TRUE(param->inFlight.isEmpty());
    ASSERT_TRUE(param->audioValues.isLayoutSet);
    EXPECT_EQ(valuestest::groupOf(param->audioValues, 0), (std::vector<double>{4}));
}

// The queue object goes round: pending, then emptied by the dispatch and kept as the spare, then
// pending again at the next write. It keeps its pool of nodes, so a steady flow of writes need not
// build it up afresh for each block.
TEST(CAudioParamCollector, TheDispatchedQueueComesBackAsTheNextPendingQueueWithItsNodes)
{
    // Exactly the bound, so each write keeps its own record and the queue grows as far as one
    // parameter can make it grow.
    constexpr int32_t kWrites = CAudioParamCollector::kPendingPerParam;
    Instance instance;
    CAudioParam* param = defined(instance, "p", {{0}});
    Module module;   // its binding gives the in-flight queue its room
    module.bind(instance.collector, param, -1, -1);
    settle(instance, {&module});
    instance.setActive(true);
    for (int k = 0; k < kWrites; ++k)
        valuestest::write(param, 0, 0, {double(k)});
    // Kept as a raw pointer so that the checks below can tell that the same object comes back, and
    // not just a similar one.
    CAudioParamChangeQueue* first = instance.collector->pending;
    ASSERT_NE(first, nullptr);
    const int32_t grown = first->poolCapacity();
    ASSERT_GE(grown, kWrites);

    instance.collector->dispatchPendingChanges(0.0);
    EXPECT_EQ(instance.collector->pending, nullptr);
    EXPECT_EQ(instance.collector->spare.load(), first);
    EXPECT_TRUE(first->isEmpty());
    EXPECT_EQ(valuestest::countOf(&param->inFlight), kWrites) << "the records live on in flight";

    valuestest::write(param, 0, 0, {1});
    EXPECT_EQ(instance.collector->pending, first);
    // The write has taken the queue out of the spare slot, so it cannot be handed out a second
    // time.
    EXPECT_EQ(instance.collector->spare.load(), nullptr);
    EXPECT_EQ(first->poolCapacity(), grown);
    EXPECT_EQ(valuestest::countOf(first), 1);
}

// A knob dragged for a while: the change records the writer makes for the audio thread come
// back when the modules let them go, so that once a block's worth exist a write allocates
// nothing and the audio thread, handing them out and letting them go, frees nothing.
TEST(CAudioParamCollector, ChangeRecordsComeBackFromTheAudioSideAndServeTheNextWrites)
{
    Instance instance;
    Module module;
    CAudioParam* param = boundWhileActive(instance, module);
    double block = 0.0;
    // Plays both sides for one block on this thread. The probe is restarted between the write and
    // the dispatch, so their requests are counted apart; a null counter means that the step is not
    // measured.
    const auto step = [&](int k, int64_t* writerRequests, int64_t* audioRequests, int64_t* audioBytes) {
        CAllocationProbe::startOnThisThread();
        valuestest::write(param, 0, 0, {double(k)});
        if (writerRequests != nullptr)
            *writerRequests += CAllocationProbe::requestCount();
        // Starts the count for the audio side, which covers the dispatch and the module letting go
        // of its records, since dropping the last reference is where a record could be freed.
        CAllocationProbe::startOnThisThread();
        instance.collector->dispatchPendingChanges(block);
        // The module applies what it received and lets it go.
        module.queue.clear();
        if (audioRequests != nullptr)
            *audioRequests += CAllocationProbe::requestCount();
        if (audioBytes != nullptr)
            *audioBytes += CAllocationProbe::liveBytes();
        CAllocationProbe::stop();
        block += 0.01;
    };
    // Ten steps go unmeasured, to let enough records come into circulation for the later writes to
    // live on.
    for (int k = 0; k < 10; ++k)
        step(k, nullptr, nullptr, nullptr);
    int64_t writer = 0;
    int64_t audio = 0;
    int64_t freed = 0;
    // The steps run on from 10 to 109, so 109 is the last value written by the measured part.
    for (int k = 10; k < 110; ++k)
        step(k, &writer, &audio, &freed);
    EXPECT_EQ(writer, 0) << "framework requests of 100 writes";
    EXPECT_EQ(audio, 0) << "framework requests of 100 blocks";
    EXPECT_EQ(freed, 0) << "bytes the audio thread freed (negative) in 100 blocks";
    // The last value reached the audio side whole.
    instance.collector->dispatchPendingChanges(block);
    // Gives the next dispatch something pending, so that it folds the 109 still in flight. The -1
    // itself is only handed out then, which is why the check below expects 109.
    valuestest::write(param, 0, 0, {-1.0});
    instance.collector->dispatchPendingChanges(block + 0.01);
    EXPECT_EQ(param->audioValues.groupValues[0][0], 109.0);
}

// The instance torn down while the audio side still holds change records (a module's queue
// the graph lets go after the collector): the records stay whole until their holder lets
// them go, and then they and everything the collector kept for them are freed.
TEST(CAudioParamCollector, RecordsAModuleHoldsPastTheCollectorStayWholeAndAreFreedWhenItLetsThemGo)
{
    {
        // Warm the allocator's classes and the types' one-time set-up.
        Instance warm;
        CAudioParam* param = defined(warm, "p", {{0}});
        valuestest::write(param, 0, 0, {1.0});
    }
    CAllocationProbe::start();
    {
        // Declared outside the instance's block, so that it is destroyed after the instance and
        // still holds records when the collector is gone.
        Module module;
        {
            Instance instance;
            CAudioParam* param = boundWhileActive(instance, module);
            // Records kept for later writes, and two the module holds when the instance goes.
            for (int k = 0; k < 3; ++k) {
                valuestest::write(param, 0, 0, {double(k)});
                instance.collector->dispatchPendingChanges(0.01 * k);
                module.queue.clear();
            }
            valuestest::write(param, 0, 0, {0.25});
            valuestest::write(param, 0, 0, {0.5});
            instance.collector->dispatchPendingChanges(1.0);
            // Both writes are there separately because the collector is active. They were not
            // cleared from the queue, unlike the three before them.
            ASSERT_EQ(valuestest::countOf(&module.queue), 2);
        }
        // The queue still reads its records: the sanitizer build sees any use after free.
        const std::vector<valuestest::Module::Queued> queued = module.queued();
        ASSERT_EQ(queued.size(), 2u);
        EXPECT_EQ(queued[0].values, std::vector<double>{0.25});
        EXPECT_EQ(queued[1].values, std::vector<double>{0.5});
        EXPECT_EQ(queued[1].time, 1.0);
        EXPECT_GT(CAllocationProbe::liveBytes(), 0) << "the records the module holds are alive";
    }
    // By now the module is gone too, and with it the last references to the records.
    EXPECT_EQ(CAllocationProbe::liveBytes(), 0) << "the instance and its records left nothing behind";
    CAllocationProbe::stop();
}

// The audio thread's write with records made ahead: the record joins pending without an
// allocation, the environment's lock the open took is left before the parameter's bridges
// hear of the write, and the change reaches the module like any other.
TEST(CAudioParamCollector, AnAudioThreadWriteQueuesItsRecordMadeAheadAndLeavesTheLockBeforeTheBridges)
{
    Instance instance;
    CAudioParam* param = defined(instance, "p", {{0}});
    Module module;
    module.bind(instance.collector, param, -1, -1);
    settle(instance, {&module});
    instance.setActive(true);
    // Makes room in the queues ahead of time. The records cover the changes themselves, but the
    // nodes that link them into the queues are needed as well.
    instance.collector->reserveRoom(param, CAudioParamReservedChanges::kRecords);
    CAudioParamReservedChanges records;
    // make() does the allocating and can fail, so it comes before the probe starts and its result
    // is checked.
    ASSERT_TRUE(records.make());
    valuestest::RecordingBridge bridge(instance.collector, param);
    bool lockFreeForTheBridge = false;
    bridge.onHeard = [&](const CAudioParamNotice&) {
        // The question is whether the writing thread still holds the environment's lock, so
        // another thread has to try it. The try does not block, which means a lock still held
        // gives a false result and not a hang.
        std::thread other([&] {
            lockFreeForTheBridge = instance.env->lock.tryEnter();
            if (lockFreeForTheBridge)
                instance.env->lock.leave();
        });
        other.join();
    };

    // Built before the probe starts, so that setting up the value is not part of what is measured.
    const std::vector<double> value = {7.5};
    CAllocationProbe::start();
    ASSERT_NO_FATAL_FAILURE(writeFromTheAudioThread(instance, param, records, value, 0.25));
    CAllocationProbe::stop();
    EXPECT_EQ(CAllocationProbe::requestCount(), 0);
    ASSERT_EQ(bridge.heard.size(), 1u);
    EXPECT_TRUE(lockFreeForTheBridge);
    ASSERT_EQ(valuestest::countOf(instance.collector->pending), 1);
    const CAudioParamTimedChange* queued = instance.collector->pending->first()->record;
    // One reference belongs to the pending queue. The other stays with the records, which keep
    // hold of what they made after the audio thread has queued it.
    EXPECT_EQ(queued->referenceCount(), 2) << "pending's and the records' owner's";
    EXPECT_EQ(queued->parameter, param);

    instance.collector->dispatchPendingChanges(2.0);
    std::vector<Module::Queued> delivered = module.queued();
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_EQ(delivered[0].values, value);
    EXPECT_EQ(delivered[0].time, 2.25);
}

// Audio-thread writes of groups 2 and 0 while another thread's notify holds the bridge base
// (its bridges are slow): both are stored and queued, nobody hears of them, and nothing
// waits. The first write after, on any thread, settles it. A value write (here group 1 by an
// editor) tells the kept groups first, each as it now is (group 1 lies between them and is
// told too), then its own change: no bridge hears a value older than one it heard before. A
// new definition resets every value: its reset is told, and no kept group.
TEST(CAudioParamCollector, AudioThreadWritesMeetingABusyBridgeBaseAreHeardLaterAsTheValuesThenAre)
{
    // Both runs start with the same two kept notices and differ only in the write that settles
    // them.
    for (const bool redefine : {false, true}) {
        SCOPED_TRACE(redefine ? "a new definition" : "a value write");
        Instance instance;
        CAudioParam* param = defined(instance, "g", {{0}, {0}, {0}});
        settle(instance, {});
        instance.setActive(true);
        instance.collector->reserveRoom(param, CAudioParamReservedChanges::kRecords);
        CAudioParamReservedChanges records;
        ASSERT_TRUE(records.make());
        valuestest::RecordingBridge bridge(instance.collector, param);

        // Keeps the bridge base occupied until release(), so both audio-thread writes below find
        // it taken.
        pwtest::BusyBase busy(instance.collector);
        ASSERT_TRUE(busy.isBusy());
        // Group 2 is written before group 0, so that the order of the later notices, by group,
        // cannot be mistaken for the order of the writes.
        ASSERT_NO_FATAL_FAILURE(writeFromTheAudioThread(instance, param, records, {5.0}, 0.0, 2));
        ASSERT_NO_FATAL_FAILURE(writeFromTheAudioThread(instance, param, records, {6.0}, 0.0, 0));
        // An attempt to deliver while the base is still busy must neither wait nor lose the
        // notice: no bridge hears anything and the late notice stays.
        param->deliverLateNotice(false);
        EXPECT_TRUE(bridge.heard.empty());
        EXPECT_TRUE(param->hasLateNotice());
        EXPECT_EQ(valuestest::countOf(instance.collector->pending), 2) << "the writes themselves went on";
        busy.release();

        if (redefine) {
            CAudioParamInfo info;
            valuestest::makeInfo(info, "g-renamed", {{1}, {2}});
            param->setValuesByName(&info, nullptr, nullptr);
            EXPECT_FALSE(param->hasLateNotice());
            ASSERT_FALSE(bridge.heard.empty());
            EXPECT_EQ(bridge.heard[0].group, CAudioParamChange::kResetGroup);
            // A notice that names the records as its origin would be one of the kept groups. The
            // new definition has replaced those values, so telling them now would give bridges
            // outdated ones.
            for (const valuestest::Heard& heard : bridge.heard)
                EXPECT_NE(heard.origin, static_cast<const void*>(&records)) << "a kept group, told after the reset";
            continue;
        }
        const std::vector<double> nine = {9.0};
        CAudioParamChange change = valuestest::realChange(*param, 1, 0, nine);
        change.origin = &bridge;
        param->setValues(&change, nullptr, nullptr);
        EXPECT_FALSE(param->hasLateNotice());
        struct Told
        {
            int32_t group;
            double value;
            bool whole;   // the whole group as it now is
        };
        // The kept groups 0 and 2 are told as the range 0 to 2, and group 1 falls inside it. It
        // already shows 9, as the new value is stored before anyone is told. These three are whole
        // groups with the audio-thread writer as origin; the fourth is the editor's own change,
        // which does not truncate.
        const Told told[] = {{0, 6.0, true}, {1, 9.0, true}, {2, 5.0, true}, {1, 9.0, false}};
        ASSERT_EQ(bridge.heard.size(), std::size(told));
        for (size_t k = 0; k < std::size(told); ++k) {
            SCOPED_TRACE(k);
            const valuestest::Heard& heard = bridge.heard[k];
            EXPECT_EQ(heard.group, told[k].group);
            EXPECT_EQ(heard.values, std::vector<double>{told[k].value});
            EXPECT_EQ(heard.truncate, told[k].whole);
            EXPECT_EQ(heard.origin, told[k].whole ? static_cast<const void*>(&records) : &bridge);
        }
    }
}

// A parameter no block has carried yet, and a module bound to it: their queues hold no node.
// The room made ahead lets the first audio-thread write and its dispatch allocate nothing.
TEST(CAudioParamCollector, RoomMadeAheadLetsTheFirstAudioThreadWriteAllocateNothing)
{
    Instance instance;
    CAudioParam* param = defined(instance, "fresh", {{0}});
    Module module;
    module.bind(instance.collector, param, -1, -1);
    // There is deliberately no settle() before this: the definition is still pending, so the
    // dispatch below is the parameter's first and would be the one to grow the queues if they had
    // no room.
    instance.setActive(true);
    instance.collector->reserveRoom(param, CAudioParamReservedChanges::kRecords);
    CAudioParamReservedChanges records;
    ASSERT_TRUE(records.make());

    CAllocationProbe::start();
    ASSERT_NO_FATAL_FAILURE(writeFromTheAudioThread(instance, param, records, {3.0}, 0.0));
    // Inside the measured stretch, because the hand-out into the module's queue and the in-flight
    // queue must find its room made ahead as well.
    instance.collector->dispatchPendingChanges(1.0);
    CAllocationProbe::stop();
    EXPECT_EQ(CAllocationProbe::requestCount(), 0);
    std::vector<Module::Queued> delivered = module.queued();
    ASSERT_EQ(delivered.size(), 2u) << "the definition's defaults, then the write";
    EXPECT_EQ(delivered[1].values, std::vector<double>{3.0});
}

// A host block does not wait for a writer that holds the environment's lock: its dispatch
// leaves the changes pending, and the next block delivers them, stamped with its own start.
TEST(CAudioParamCollector, ABlocksDispatchThatFindsTheLockHeldLeavesTheChangesForTheNextBlock)
{
    Instance instance;
    CAudioParam* param = defined(instance, "p", {{0}});
    Module module;
    module.bind(instance.collector, param, -1, -1);
    settle(instance, {&module});
    instance.setActive(true);
    valuestest::write(param, 0, 0, {4.0}, false, 0.0);
    // Steps the two threads through the test: 1 means the writer holds the lock, 2 tells it to let
    // go.
    std::atomic<int> stage{0};
    std::thread writer([&] {
        CLockScope hold(instance.env->lock);
        stage = 1;
        while (stage.load() != 2)
            std::this_thread::yield();
    });
    while (stage.load() != 1)
        std::this_thread::yield();
    // The false argument makes the dispatch give up when the lock is taken. If it waited, the test
    // would hang, because the writer lets go only after stage is set to 2 below.
    instance.collector->dispatchPendingChanges(1.0, false);
    // Read while the lock is still held, but checked only after the writer has been joined.
    const bool deliveredWhileHeld = !module.queue.isEmpty();
    stage = 2;
    writer.join();
    EXPECT_FALSE(deliveredWhileHeld);
    EXPECT_EQ(valuestest::countOf(instance.collector->pending), 1);

    instance.collector->dispatchPendingChanges(2.0, false);
    std::vector<Module::Queued> delivered = module.queued();
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_EQ(delivered[0].values, std::vector<double>{4.0});
    // Stamped with 2, the start of the block that delivered it; the failed attempt at 1 has left
    // no trace in the record.
    EXPECT_EQ(delivered[0].time, 2.0);
    EXPECT_EQ(instance.collector->pending, nullptr);
}

// The block serial wraps from the largest to the smallest 32-bit value. A parameter stores the
// serial of the dispatch that listed it, and this must keep two records from listing it twice
// across the wrap too.
TEST(CAudioParamCollector, DispatchSerialWrapsAndStillListsAParameterOnce)
{
    Instance instance;
    CAudioParam* param = defined(instance, "p", {{0}});
    Module module;   // its binding gives the in-flight queue its room
    module.bind(instance.collector, param, -1, -1);
    settle(instance, {&module});
    instance.setActive(true);
    // Puts the counter one step before the wrap, so that the next dispatch crosses it.
    instance.collector->blockSerial = INT32_MAX;
    valuestest::write(param, 0, 0, {1});
    valuestest::write(param, 0, 0, {2});
    instance.collector->dispatchPendingChanges(0.0);
    EXPECT_EQ(instance.collector->blockSerial, INT32_MIN);
    ASSERT_EQ(instance.collector->touchedParams.count(), 1);
    EXPECT_EQ(param->touchedSerial, INT32_MIN);
    EXPECT_EQ(valuestest::countOf(&param->inFlight), 2);
}

// A parameter gives out bindings from a fixed number of blocks. When they are used up, binding
// yields null, and a returned binding becomes available to the next module.
TEST(CAudioParamCollector, BindingsAreReturnedToTheirParameter)
{
    Instance instance;
    CAudioParam* param = defined(instance, "p", {{0}});
    // One module more than there are bindings, so the last one has to go without.
    std::vector<Module> modules(CAudioParam::kMaxBindingBlocks * CAudioParam::kBindingBlockSize + 1);
    for (size_t k = 0; k + 1 < modules.size(); ++k) {
        modules[k].bind(instance.collector, param, -1, -1);
        ASSERT_NE(modules[k].binding, nullptr) << k;
    }
    Module& extra = modules.back();
    extra.bind(instance.collector, param, -1, -1);
    EXPECT_EQ(extra.binding, nullptr) << "at most 512 bindings";
    EXPECT_EQ(param->bindingBlockCount, CAudioParam::kMaxBindingBlocks);

    param->releaseBinding(modules[3].binding);
    extra.bind(instance.collector, param, -1, -1);
    // Compares addresses only. With every other binding in use, the one just returned is the only
    // one that could be handed out.
    EXPECT_EQ(extra.binding, modules[3].binding) << "a returned binding is handed out again";
    int32_t inUse = 0;
    // Bindings in use are chained through poolLink from the parameter's head pointer. One was
    // returned and one taken, so the count is back at the full 512.
    for (CAudioParamModuleBinding* b = param->bindings; b != nullptr; b = b->poolLink)
        ++inUse;
    EXPECT_EQ(inUse, 512);
}

namespace {

// Several tests need the registry type, in any order or on their own, so each goes through here
// and call_once makes the registration happen a single time.
void registerRegistryType()
{
    static std::once_flag once;
    std::call_once(once, [] {
        valuestest::registerValueTypes();
        // registerCreator returns a pointer that the caller has to free. If it is null, the delete
        // does nothing.
        delete CObject::registerCreator(CString("audio:param-registry"), &CAudioParamRegistry::create,
                                        &CObject::buildHandlerMap);
    });
}

// A registry under the instance's root, naming its collector.
CAudioParamRegistry* addRegistry(Instance& instance, const char* name, const char* hierarchy, bool enumerated)
{
    registerRegistryType();
    // The id repeats the object's name, so a lookup finds the same registry by either. Attributes
    // are passed as text, including the flag.
    return paramtest::create<CAudioParamRegistry>(instance.root, "audio:param-registry", name,
                                                  {{"param-collector", "param-collector"},
                                                   {"hierarchy", hierarchy},
                                                   {"id", name},
                                                   {"is-enumerated", enumerated ? "true" : "false"}});
}

// The parameters a registry took, by name, in the order offered.
std::vector<std::string> attachedTo(const CAudioParamRegistry& registry)
{
    std::vector<std::string> names;
    // These entries carry the full parameter name, while the map below is keyed by what follows
    // the registry's prefix, so the prefix is put back there to make both comparable.
    for (int32_t k = 0; k < registry.pendingParams.count(); ++k)
        names.push_back(pwtest::str(*registry.pendingParams[k].name));
    for (auto* node : registry.params)
        names.push_back(pwtest::str(registry.hierarchyPrefix) + pwtest::str(node->key));
    return names;
}

} // namespace

// Registries are kept sorted by the length of their prefix, so "deep" moves to the end although it
// was added first. The prefixes plugin.modMain and plugin.modSide are both 14 characters long and
// stay in the order added.
TEST(CAudioParamCollector, RegistriesWithShorterPrefixesComeFirst)
{
    Instance instance;
    CAudioParamRegistry* deep = addRegistry(instance, "deep", "plugin.modMain.io-params", false);
    CAudioParamRegistry* main = addRegistry(instance, "main", "plugin.modMain", false);
    CAudioParamRegistry* also = addRegistry(instance, "also", "plugin.modSide", false);
    ASSERT_NE(deep, nullptr);
    // A reference to the live list, so the checks after removeRegistry see the changed list.
    const CSmallArray<CAudioParamRegistryListener*, 4>& list = instance.collector->registries;
    ASSERT_EQ(list.count(), 3);
    EXPECT_EQ(list[0], main);
    EXPECT_EQ(list[1], also) << "same prefix length: in the order added";
    EXPECT_EQ(list[2], deep);
    EXPECT_EQ(instance.collector->findParamIndex(CString("also")), also);
    EXPECT_EQ(instance.collector->findParamIndex(CString("missing")), nullptr);

    instance.collector->removeRegistry(main);
    ASSERT_EQ(list.count(), 2);
    EXPECT_EQ(list[0], also);
    instance.collector->removeRegistry(main);
    EXPECT_EQ(list.count(), 2) << "a registry that is not listed changes nothing";
}

// An enumerated registry whose prefix matches takes a parameter for itself, while plain ones share
// it. The prefix plugin.modMain fits all three parameters, yet the plain registry there gets only
// two, because procmode has claimed min-contour.
TEST(CAudioParamCollector, EnumeratedRegistryTakesAParameterAlone)
{
    Instance instance;
    CAudioParamRegistry* master = addRegistry(instance, "plain", "plugin.modMain", false);
    CAudioParamRegistry* procmode = addRegistry(instance, "procmode", "plugin.modMain.procmode-params", true);
    CAudioParamRegistry* io = addRegistry(instance, "io", "plugin.modMain.io-params", false);
    // Acquired before the registries are attached, so these three have to be picked up later by
    // attachRegistries().
    instance.collector->acquireParam(CString("plugin.modMain.procmode-params.min-contour"));
    instance.collector->acquireParam(CString("plugin.modMain.io-params.grouping"));
    instance.collector->acquireParam(CString("plugin.modMain.gain"));
    EXPECT_TRUE(attachedTo(*master).empty()) << "nothing is offered before the registries are attached";

    instance.collector->attachRegistries();
    EXPECT_EQ(attachedTo(*procmode), (std::vector<std::string>{"plugin.modMain.procmode-params.min-contour"}));
    EXPECT_EQ(attachedTo(*io), (std::vector<std::string>{"plugin.modMain.io-params.grouping"}));
    // The gain parameter was acquired last but comes first, because attaching goes through the
    // parameters by name.
    EXPECT_EQ(attachedTo(*master),
              (std::vector<std::string>{"plugin.modMain.gain", "plugin.modMain.io-params.grouping"}))
        << "every plain registry whose prefix matches, in name order";

    instance.collector->attachRegistries();
    EXPECT_EQ(attachedTo(*master).size(), 2u) << "a second attach offers nothing again";

    // The registries are attached now, so acquireParam offers the new parameter straight away. The
    // enumerated one takes it and the plain one stays at two.
    instance.collector->acquireParam(CString("plugin.modMain.procmode-params.max-contour"));
    EXPECT_EQ(attachedTo(*procmode).size(), 2u) << "once attached, a new parameter is offered at creation";
    EXPECT_EQ(attachedTo(*master).size(), 2u);
}

// A definition can name a registry, and the parameter is linked to it only if the value is numeric
// and the name leads to an object that is a registry. In the other rows the link stays null and
// the definition itself goes ahead.
TEST(CAudioParamCollector, DefinitionLinksTheRegistryItNames)
{
    Instance instance;
    CAudioParamRegistry* registry = addRegistry(instance, "procmode", "plugin.modMain.procmode-params", true);
    struct Case
    {
        const char* what;
        const char* registryName;
        int32_t dataType;
        bool linked;
    };
    // The name "env" leads to a real object, the instance's environment, which is why that row
    // differs from "nowhere", where nothing is found.
    const Case cases[] = {
        {"a real value naming a registry", "procmode", CAudioParamInfo::kDataTypeNumeric, true},
        {"a text value", "procmode", CAudioParamInfo::kDataTypeString, false},
        {"a path to no registry", "env", CAudioParamInfo::kDataTypeNumeric, false},
        {"a path to nothing", "nowhere", CAudioParamInfo::kDataTypeNumeric, false},
    };
    int k = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new name for each row, so that no parameter can still carry the link an earlier row
        // gave it.
        std::string name = "param" + std::to_string(++k);
        CAudioParamInfo info;
        valuestest::makeInfo(info, name.c_str(), {{1}});
        info.dataType = c.dataType;
        info.registryName = CString(c.registryName);
        CAudioParam* param = instance.collector->acquireParam(CString(name.c_str()));
        valuestest::define(param, info);
        EXPECT_EQ(param->registry, c.linked ? registry : nullptr);
    }
}
