/*
 * Checks how parameter changes become undo steps and how the undo history keeps them. A step is
 * filled by recordBefore, a write to the parameter storage, then recordAfter, and holds its own
 * rows by parameter name and group. pushState hands the step to the history, which drops it,
 * merges it into the step just below the current position, or appends it after discarding the
 * redoable ones. applyState moves that position. The helpers build steps from short-lived
 * storages, and a subclass of the undo object counts notifications, which shows whether a push
 * left a trace.
 */
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "Audio/Values/CAudioParamChange.h"
#include "Audio/Values/CAudioParamStorage.h"
#include "Audio/Undo/CAudioParamUndo.h"
#include "Audio/Undo/CAudioParamUndoList.h"
#include "Audio/Undo/CAudioParamUndoStep.h"
#include "Audio/Support/ParamTestSupport.h"
#include "Core/Base/CStringList.h"
#include "Support/TestSupport.h"

using namespace brv;

namespace {

// Writes values as the whole of group (the group ends after them).
void writeGroup(CAudioParamStorage& storage, int32_t group, const std::vector<double>& values)
{
    CAudioParamChange change;
    change.groupIndex = group;
    change.elementStart = 0;
    // Counts are in elements, not values: {3, 4, 5, 6} in a layout of two values per element gives
    // 4 / 2 = 2. The division drops a remainder, so values must hold whole elements.
    change.elementCount = static_cast<int32_t>(values.size()) / storage.layout.elementSize;
    change.truncate = true;
    change.layout = storage.layout;
    change.values = values.data();
    change.items = &storage.items;
    // The group must exist before the store, so writing group 3 first asks for a count of 4. A
    // storage that already has the group is not shrunk.
    if (storage.groupCount <= group)
        storage.setGroupCount(group + 1);
    // A fatal assertion returns from this helper only; the calling test is marked failed but runs
    // on.
    ASSERT_TRUE(storage.storeValues(change));
}

// Writes text as the only element of group of a string storage.
void writeText(CAudioParamStorage& storage, int32_t group, const char* text)
{
    CAudioParamData source;
    // A string element is stored as the id of an item, carried in a double. The text therefore
    // goes into a temporary item holder first, and change.items names that holder as the place
    // where the id is valid.
    double id = source.addString(CString(text));
    CAudioParamChange change;
    change.groupIndex = group;
    change.elementCount = 1;
    change.truncate = true;
    change.layout = storage.layout;
    change.values = &id;
    change.items = &source;
    if (storage.groupCount <= group)
        storage.setGroupCount(group + 1);
    ASSERT_TRUE(storage.storeValues(change));
}

std::vector<double> valuesOf(const CSmallArray<double, 16>& values)
{
    // Copied into a standard vector so that the expectations can compare it with a literal list
    // and print both on failure.
    return std::vector<double>(values.begin(), values.end());
}

// A step that changed parameter name's group 0 from before to after.
CAudioParamUndoStep* changeStep(const char* stepName, const char* param, double before, double after,
                                bool merge = false, int32_t key = -1, int32_t group = 0)
{
    // The storage ends with this function, so the returned step can rely only on what it recorded
    // itself. The caller owns the step until it passes it to pushState.
    CAudioParamStorage storage;
    storage.clear(CAudioParamLayout::real(1));
    writeGroup(storage, group, {before});
    CAudioParamUndoStep* step = new CAudioParamUndoStep(CString(stepName), merge, key);
    // Must come before the second write, because the storage then holds the new value and the old
    // one is gone.
    step->recordBefore(CString(param), group, storage, false);
    writeGroup(storage, group, {after});
    step->recordAfter(CString(param), group, storage, false);
    return step;
}

// The undo object under a root of its own, counting its history notifications.
class CountingUndo : public CAudioParamUndo
{
public:
    static CObject* create(CTypeHandlers* handlers)
    {
        return withTypeHandlers(new CountingUndo(), handlers);
    }
    // Tests read the count to see whether a push changed the history: 33 kept steps give 33, while
    // a merged or dropped step adds none.
    void onHistoryChanged() override { ++notifications; }
    int notifications = 0;
};

// Owns a root object with one undo object beneath it, so each test starts from a fresh history.
// The destructor destroys only the root; undo is a plain pointer that is not freed separately and
// must not be used after that.
class UndoHistory
{
public:
    explicit UndoHistory(const char* countMax)
    {
        // Type registration is shared by the whole program, while many of these objects are made,
        // some in loops. The flag lets the first one register the types and the others skip it.
        static std::once_flag once;
        std::call_once(once, [] {
            delete CObject::registerCreator(CString("test:counting-undo"), &CountingUndo::create,
                                            &CObject::buildHandlerMap);
            paramtest::registerParamTypes();
        });
        root = new CObject();
        root->makeRoot();
        // A null countMax leaves the attribute out altogether, which is a different case from an
        // attribute whose text is not a number.
        if (countMax != nullptr)
            undo = paramtest::create<CountingUndo>(root, "test:counting-undo", "undo", {{"undo-count-max", countMax}});
        else
            undo = paramtest::create<CountingUndo>(root, "test:counting-undo", "undo", {});
    }
    ~UndoHistory() { destroyObject(root); }

    std::vector<std::string> names()
    {
        CStringList list;
        // Starts at a value no test expects, so a getHistoryNames that failed to set the position
        // would show up as 99 instead of passing for 0.
        uint32_t position = 99;
        undo->getHistoryNames(list, position);
        // Kept for the test to read afterwards. It is as old as the last call of names(), so call
        // that first.
        lastPosition = position;
        std::vector<std::string> out;
        for (int i = 0; i < list.count(); ++i)
            out.push_back(pwtest::str(list[i]));
        return out;
    }

    // Step i moves "p.a" from i to i + 1 and is named with i + 1: push(5) gives "step 1" (0 to 1)
    // up to "step 5" (4 to 5). Before and after always differ and merging is off, so none of them
    // is dropped as unchanged or folded into its neighbour.
    void push(int n, const char* prefix = "step ")
    {
        for (int i = 0; i < n; ++i) {
            std::string name = prefix + std::to_string(i + 1);
            undo->pushState(changeStep(name.c_str(), "p.a", i, i + 1), nullptr);
        }
    }

    CObject* root = nullptr;
    CountingUndo* undo = nullptr;
    uint32_t lastPosition = 0;
};

} // namespace

TEST(CAudioParamUndo, CountMaxIsAtLeastFour)
{
    struct Case { const char* what; const char* attribute; int32_t expected; };
    // Four is the floor as well as the fallback: "2" is raised to it, and so are unreadable and
    // absent values. The exact 4 checks the boundary itself.
    const Case cases[] = {
        {"product's 32", "32", 32},
        {"2 is raised", "2", 4},
        {"not a number", "many", 4},
        {"absent", nullptr, 4},
        {"exactly 4", "4", 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        UndoHistory h(c.attribute);
        ASSERT_NE(h.undo, nullptr);
        EXPECT_EQ(h.undo->undoCountMax, c.expected);
    }
}

TEST(CAudioParamUndo, EmptyHistoryNamesOnlyItsStart)
{
    UndoHistory h("32");
    // The list opens with an entry for position 0, the state before any step. It is thus one
    // longer than the number of steps, and the position indexes it directly.
    EXPECT_EQ(h.names(), std::vector<std::string>{"Undo history start"});
    EXPECT_EQ(h.lastPosition, 0u);
}

TEST(CAudioParamUndo, HistoryKeepsAtMostCountMaxStepsDroppingTheOldest)
{
    UndoHistory h("32");
    h.push(33);
    // The history list does not exist until a step is kept, so this guards the dereferences below.
    ASSERT_NE(h.undo->history, nullptr);
    EXPECT_EQ(h.undo->history->count(), 32);
    // Dropping the oldest step shifts the others down, so the position stays at the limit of 32
    // instead of reaching 33. "step 1" is gone and "step 2" follows the start entry.
    EXPECT_EQ(h.undo->history->position, 32);
    std::vector<std::string> names = h.names();
    ASSERT_EQ(names.size(), 33u);
    EXPECT_EQ(names[0], "Undo history start");
    EXPECT_EQ(names[1], "step 2");
    EXPECT_EQ(names[32], "step 33");
    EXPECT_EQ(h.lastPosition, 32u);
    EXPECT_EQ(h.undo->notifications, 33);
}

TEST(CAudioParamUndo, SmallCountMaxStillKeepsFourSteps)
{
    UndoHistory h("2");
    h.push(6);
    // The limit of 2 was raised to 4, so of six steps the first two are dropped.
    EXPECT_EQ(h.names(), (std::vector<std::string>{"Undo history start", "step 3", "step 4", "step 5", "step 6"}));
}

TEST(CAudioParamUndo, PushAfterUndoDropsTheRedoableSteps)
{
    UndoHistory h("32");
    h.push(5);
    // Position 2 leaves steps 3 to 5 redoable. The next push discards those three and appends its
    // own, giving 2 + 1 = 3 steps with the position at the end.
    h.undo->applyState(2, false);
    ASSERT_EQ(h.undo->history->position, 2);
    h.undo->pushState(changeStep("new", "p.b", 0, 1), nullptr);
    EXPECT_EQ(h.undo->history->count(), 3);
    EXPECT_EQ(h.undo->history->position, 3);
    EXPECT_EQ(h.names(), (std::vector<std::string>{"Undo history start", "step 1", "step 2", "new"}));
}

TEST(CAudioParamUndo, StepThatRecordedNothingIsFreedWithoutTrace)
{
    UndoHistory h("32");
    h.undo->pushState(new CAudioParamUndoStep(CString("empty"), false, -1), nullptr);
    // Not even the list is created for an empty step, and names() must still work without one.
    EXPECT_EQ(h.undo->history, nullptr);
    EXPECT_EQ(h.undo->notifications, 0);
    EXPECT_EQ(h.names(), std::vector<std::string>{"Undo history start"});
}

// A step that puts back only what is there (a reset of values already at their defaults, a
// text typed over itself) would make the user undo once for nothing: it is not kept. Texts
// are compared by what they say, not by the ids of their copies.
TEST(CAudioParamUndo, AStepThatChangesNothingIsNotKept)
{
    // Both kinds share one table of texts; the rows with text set to false are turned into numbers
    // before they are written.
    const struct
    {
        const char* what;
        bool text;
        const char* before;
        const char* after;
        bool kept;
    } rows[] = {
        {"a real over itself", false, "0.25", "0.25", false},
        {"a real changed", false, "0.25", "0.5", true},
        {"a text over itself", true, "Punchwright", "Punchwright", false},
        {"a text changed", true, "Punchwright", "Drums", true},
        {"a text emptied", true, "Punchwright", "", true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        UndoHistory h("32");
        CAudioParamStorage storage;
        storage.clear(row.text ? CAudioParamLayout::text() : CAudioParamLayout::real(1));
        auto write = [&](const char* value) {
            if (row.text)
                writeText(storage, 0, value);
            else
                writeGroup(storage, 0, {std::stod(value)});
        };
        write(row.before);
        auto* step = new CAudioParamUndoStep(CString("Master reset"), false, -1);
        step->recordBefore(CString("p.value"), 0, storage, false);
        write(row.after);
        step->recordAfter(CString("p.value"), 0, storage, false);
        // The history decides here whether to keep the step or free it, so the test does not touch
        // step afterwards.
        h.undo->pushState(step, nullptr);
        // The start entry is always listed, so a dropped step leaves 1 name and a kept one gives
        // 2.
        EXPECT_EQ(h.names().size(), row.kept ? 2u : 1u);
        EXPECT_EQ(h.undo->notifications, row.kept ? 1 : 0);
    }
}

TEST(CAudioParamUndo, DragStepsMergeKeepingFirstBeforeAndLastAfter)
{
    UndoHistory h("32");
    h.undo->pushState(changeStep("Gain change", "p.gain", 1.0, 2.0, true, 7), nullptr);
    int notificationsAfterFirst = h.undo->notifications;
    // Continues the first step: same parameter and group, same key 7, both marked for merging. The
    // two changes 1 to 2 and 2 to 3 become one from 1 to 3, so a single undo goes back to where
    // the drag began.
    h.undo->pushState(changeStep("Gain change", "p.gain", 2.0, 3.0, true, 7), nullptr);
    ASSERT_EQ(h.undo->history->count(), 1);
    EXPECT_EQ(h.undo->history->position, 1);
    // A merge leaves the number of steps and the position as they were, and no further
    // notification is sent.
    EXPECT_EQ(h.undo->notifications, notificationsAfterFirst);
    const CAudioParamUndoRow& row = *h.undo->history->at(0)->entries.find(CString("p.gain"))->value.rows[0];
    EXPECT_EQ(valuesOf(row.before), std::vector<double>{1.0});
    EXPECT_EQ(valuesOf(row.after), std::vector<double>{3.0});
}

TEST(CAudioParamUndo, StepsMergeOnlyWhenFlagsKeysAndRowsMatch)
{
    struct Case { const char* what; bool firstMerge; bool secondMerge; int32_t secondKey; const char* secondParam;
                  int32_t secondGroup; int32_t expectedSteps; };
    // The first step uses "p.gain", group 0 and key 7 in each case, and each row after the first
    // changes one condition. The step names "a" and "b" differ even in the row that merges, so
    // names play no part in the match.
    const Case cases[] = {
        {"same drag", true, true, 7, "p.gain", 0, 1},
        {"other parameter", true, true, 7, "p.other", 0, 2},
        {"other group", true, true, 7, "p.gain", 1, 2},
        {"other key", true, true, 8, "p.gain", 0, 2},
        {"second not a drag", true, false, 7, "p.gain", 0, 2},
        {"first not a drag", false, true, 7, "p.gain", 0, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        UndoHistory h("32");
        h.undo->pushState(changeStep("a", "p.gain", 1, 2, c.firstMerge, 7), nullptr);
        h.undo->pushState(changeStep("b", c.secondParam, 2, 3, c.secondMerge, c.secondKey, c.secondGroup), nullptr);
        EXPECT_EQ(h.undo->history->count(), c.expectedSteps);
    }
}

TEST(CAudioParamUndo, NoMergeAtPositionZero)
{
    UndoHistory h("32");
    h.undo->pushState(changeStep("a", "p.gain", 1, 2, true, 7), nullptr);
    // With the position at 0 there is no step below it to merge into. The second push then
    // discards the undone "a" and stands alone, although flags, key and row would match.
    h.undo->applyState(0, false);
    h.undo->pushState(changeStep("b", "p.gain", 2, 3, true, 7), nullptr);
    EXPECT_EQ(h.names(), (std::vector<std::string>{"Undo history start", "b"}));
}

TEST(CAudioParamUndo, MergeBehindUndoneStepsKeepsThemRedoable)
{
    UndoHistory h("32");
    h.undo->pushState(changeStep("drag", "p.gain", 1, 2, true, 7), nullptr);
    h.undo->pushState(changeStep("other", "p.x", 0, 1), nullptr);
    // The candidate for merging is the step just below the position, here "drag", not the last one
    // in the list. The merge adds no step, so "other" stays redoable: count 2, position 1.
    h.undo->applyState(1, false);
    h.undo->pushState(changeStep("drag", "p.gain", 2, 5, true, 7), nullptr);
    EXPECT_EQ(h.undo->history->count(), 2);
    EXPECT_EQ(h.undo->history->position, 1);

    // One that does not match drops them.
    h.undo->pushState(changeStep("drag2", "p.y", 2, 5, true, 7), nullptr);
    EXPECT_EQ(h.names(), (std::vector<std::string>{"Undo history start", "drag", "drag2"}));
    EXPECT_EQ(h.lastPosition, 2u);
}

TEST(CAudioParamUndoStep, FirstBeforeAndLastAfterRecordingOfAGroupCount)
{
    CAudioParamStorage storage;
    storage.clear(CAudioParamLayout::real(2));
    writeGroup(storage, 0, {1, 2});
    // Steps that are not handed to a history can live on the stack.
    CAudioParamUndoStep step(CString("s"), false, -1);
    step.recordBefore(CString("p"), 0, storage, false);
    writeGroup(storage, 0, {3, 4, 5, 6});
    // The group already has a before state, so this call changes nothing. The after state works
    // the other way round: the later recording replaces the earlier one.
    step.recordBefore(CString("p"), 0, storage, false);
    step.recordAfter(CString("p"), 0, storage, false);
    writeGroup(storage, 0, {7, 8});
    step.recordAfter(CString("p"), 0, storage, false);
    const CAudioParamUndoRow& row = *step.entries.find(CString("p"))->value.rows[0];
    // Counted in elements of two values: {1, 2} is one element. The after state shrinks from two
    // elements to one, so its old values must not linger behind the new ones.
    EXPECT_EQ(row.beforeCount, 1);
    EXPECT_EQ(valuesOf(row.before), (std::vector<double>{1, 2}));
    EXPECT_EQ(row.afterCount, 1);
    EXPECT_EQ(valuesOf(row.after), (std::vector<double>{7, 8}));
}

TEST(CAudioParamUndoStep, GroupsAddedOrMissingRecordNoElements)
{
    CAudioParamStorage storage;
    storage.clear(CAudioParamLayout::real(1));
    writeGroup(storage, 0, {1});
    CAudioParamUndoStep step(CString("s"), false, -1);
    step.recordBefore(CString("p"), 3, storage, false);        // beyond the group count
    step.recordBefore(CString("p"), 0, storage, true);         // recorded as about to be added
    writeGroup(storage, 3, {9});
    step.recordAfter(CString("p"), 3, storage, false);
    step.recordAfter(CString("p"), 0, storage, true);          // recorded as removed
    const CAudioParamUndoEntry& entry = step.entries.find(CString("p"))->value;
    // Rows stand in the order they were first recorded, not by group number, so group 3 comes
    // before group 0. Group 0 does hold a value, but the flag makes both of its states count as
    // having no elements.
    ASSERT_EQ(entry.rows.count(), 2);
    EXPECT_EQ(entry.rows[0]->group, 3);
    EXPECT_EQ(entry.rows[0]->beforeCount, 0);
    EXPECT_EQ(entry.rows[0]->afterCount, 1);
    EXPECT_EQ(entry.rows[1]->group, 0);
    EXPECT_EQ(entry.rows[1]->beforeCount, 0);
    EXPECT_EQ(entry.rows[1]->afterCount, 0);
}

TEST(CAudioParamUndoStep, AfterWithoutBeforeOrWithAnotherLayoutRecordsNothing)
{
    CAudioParamStorage storage;
    storage.clear(CAudioParamLayout::real(1));
    writeGroup(storage, 0, {1});
    CAudioParamUndoStep step(CString("s"), false, -1);
    // Without a before state there is no row to complete, and recordAfter does not create one.
    step.recordAfter(CString("p"), 0, storage, false);
    EXPECT_EQ(step.rowCount(), 0);

    step.recordBefore(CString("p"), 0, storage, false);
    // The row was recorded with one value per element and the parameter now has two. The after
    // state is left without elements, since the two could not belong to one change.
    storage.clear(CAudioParamLayout::real(2));
    writeGroup(storage, 0, {1, 2});
    step.recordAfter(CString("p"), 0, storage, false);
    EXPECT_EQ(step.entries.find(CString("p"))->value.rows[0]->afterCount, 0);
}

TEST(CAudioParamUndoStep, TextsAreKeptInTheRowsOwnItems)
{
    CAudioParamStorage storage;
    storage.clear(CAudioParamLayout::text());
    writeText(storage, 0, "before");
    CAudioParamUndoStep step(CString("s"), false, -1);
    step.recordBefore(CString("p"), 0, storage, false);
    writeText(storage, 0, "after");
    step.recordAfter(CString("p"), 0, storage, false);
    // The parameter's own items change meanwhile.
    writeText(storage, 0, "later");
    storage.items.clear();

    const CAudioParamUndoRow& row = *step.entries.find(CString("p"))->value.rows[0];
    // The recorded value is an id that is valid only in the row's own items. Before and after
    // share that holder, which is why the old text survives both the later write and the clearing
    // of the parameter's items.
    EXPECT_EQ(pwtest::str(row.items.getString(CAudioParamData::idOfValue(row.before[0]))), "before");
    EXPECT_EQ(pwtest::str(row.items.getString(CAudioParamData::idOfValue(row.after[0]))), "after");

    // A copy owns items of its own.
    CAudioParamUndoStep* copy = step.clone();
    const CAudioParamUndoRow& copied = *copy->entries.find(CString("p"))->value.rows[0];
    EXPECT_EQ(pwtest::str(copied.items.getString(CAudioParamData::idOfValue(copied.after[0]))), "after");
    // clone hands its result to the caller, who frees it.
    delete copy;
}

TEST(CAudioParamUndoStep, ARecordedAgainAfterStateFreesTheOldAfterItem)
{
    CAudioParamStorage storage;
    storage.clear(CAudioParamLayout::text());
    writeText(storage, 0, "a");
    CAudioParamUndoStep step(CString("s"), false, -1);
    step.recordBefore(CString("p"), 0, storage, false);
    writeText(storage, 0, "b");
    step.recordAfter(CString("p"), 0, storage, false);
    // Recording "c" must remove the item of "b", which leaves 2 items instead of 3. Otherwise the
    // row would gain an unused text each time its after state is recorded again.
    writeText(storage, 0, "c");
    step.recordAfter(CString("p"), 0, storage, false);
    const CAudioParamUndoRow& row = *step.entries.find(CString("p"))->value.rows[0];
    EXPECT_EQ(row.items.itemCount(), 2);   // "a" and "c"
    EXPECT_EQ(pwtest::str(row.items.getString(CAudioParamData::idOfValue(row.after[0]))), "c");
}
