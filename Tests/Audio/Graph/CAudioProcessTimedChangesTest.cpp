/*
 * Checks how timed parameter changes cut a processing step, reach the stored values and mark
 * change masks, and which changes a bypass state accepts. The process tests feed input through an
 * external writer, append changes straight to the process's queue, raise its pending flag by hand
 * and then call nextStep. Each finished step is closed with stepDone before the next one is asked
 * for. The first step is a reschedule, so changes are queued only after it.
 */
#include <gtest/gtest.h>

#include "Audio/Graph/CAudioBypassState.h"
#include "Audio/Graph/CAudioProcessBase.h"
#include "Audio/Graph/GraphRunTestSupport.h"
#include "Audio/Values/CAudioParamChange.h"

using namespace brv;
using namespace brv::test;

namespace {

// Only the address of a parameter is used, as the key of the process's copies.
CAudioParam* fakeParam(int& storage)
{
    // The result serves only as a key and must not be dereferenced, since it really points at an
    // int.
    return reinterpret_cast<CAudioParam*>(&storage);
}

/// One real value for group g: a layout of element size 1, real data.
CAudioParamChange realChange(int32_t group, const double* value)
{
    CAudioParamChange change;
    change.groupIndex = group;
    change.elementStart = 0;
    change.elementCount = 1;
    change.layout.elementSize = 1;
    change.values = value;
    return change;
}

// Member order matters: the writer's initializer uses both context and pass, so those two must be
// declared, and so constructed, before it.
struct Rig
{
    Rig() : writer(&context, pass.openExternalInput(0, 0, 0.0), 1)
    {
        entry = new CAudioParamValueEntry;
        entry->value.param = fakeParam(key);
        entry->changeMask = &mask;
        pass.paramValues.findOrInsert(entry->value.param)->value = entry;
    }
    QWELTContext context;
    PassProcess pass{&context, 1};
    ExternalWriter writer;
    int key = 0;
    int32_t mask = 0;
    CAudioParamValueEntry* entry;
};

// Samples the mask and the reschedule flag inside prepare, because the mask is already back to 0
// when nextStep returns. The watched pointer must be set before the first step, as prepare
// dereferences it.
class MaskWatcher : public PassProcess
{
public:
    using PassProcess::PassProcess;
    void prepare() override
    {
        PassProcess::prepare();
        masks.push_back(*watched);
        flags.push_back(rescheduled);
    }
    int32_t* watched = nullptr;
    std::vector<int32_t> masks;
    std::vector<int> flags;
};

} // namespace

TEST(CAudioProcessTimedChanges, AChangeAheadBoundsTheStep)
{
    struct Case { const char* what; double framesAhead; int step; };
    const Case cases[] = {
        {"100 frames ahead", 100.0, 100},
        {"due within the next frame", 1.4, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig;
        rig.writer.append(512, [](int, int t) { return t; });
        ASSERT_TRUE(rig.pass.nextStep());   // the first step reschedules and applies nothing
        rig.pass.stepDone();
        const double reset[1] = {0.0};
        CAudioParamChange first = realChange(CAudioParamChange::kResetGroup, reset);
        // Stored directly, not through the queue, so the value already has a layout and a starting
        // 0.0 when the timed change is queued.
        rig.entry->value.storage.storeValues(first);
        const double v[1] = {0.25};
        // Queue times are in seconds, hence the division by the 44100 Hz rate: 100 frames ahead is
        // about 2.27 ms after pass.time.
        rig.pass.changeQueue.append(fakeParam(rig.key), realChange(0, v), rig.pass.time + c.framesAhead / 44100.0);
        rig.pass.changesPending = 1;
        // With 512 new frames waiting, a step of 100 or 1 can only come from the queued change,
        // not from a lack of input.
        rig.writer.append(512, [](int, int t) { return t; });
        ASSERT_TRUE(rig.pass.nextStep());
        EXPECT_EQ(rig.pass.stepFrames, c.step);
    }
}

TEST(CAudioProcessTimedChanges, DueChangesSetTheirGroupBitsAndReschedulesSetAll)
{
    QWELTContext context;
    MaskWatcher pass(&context, 1);
    ExternalWriter writer(&context, pass.openExternalInput(0, 0, 0.0), 1);
    int key = 0;
    int32_t mask = 0;
    auto* entry = new CAudioParamValueEntry;
    entry->value.param = fakeParam(key);
    entry->changeMask = &mask;
    pass.watched = &mask;
    pass.paramValues.findOrInsert(entry->value.param)->value = entry;
    CAudioParamValue* value = &entry->value;
    writer.append(64, [](int, int t) { return t; });
    ASSERT_TRUE(pass.nextStep());
    ASSERT_EQ(pass.masks.size(), 1u);
    EXPECT_EQ(pass.masks[0], -1) << "after a reschedule every mask reads all ones";
    EXPECT_EQ(pass.flags[0], 1);
    EXPECT_EQ(mask, 0) << "cleared after prepare";
    pass.stepDone();

    const double reset[1] = {0.5};
    // Time 0.0 is already due, so both changes land in one step. The reset gives every group 0.5,
    // then group 3 gets 0.75; the mask stays -1 because bit 3 is already among its 32 set bits.
    pass.changeQueue.append(fakeParam(key), realChange(CAudioParamChange::kResetGroup, reset), 0.0);
    const double three[1] = {0.75};
    pass.changeQueue.append(fakeParam(key), realChange(3, three), 0.0);
    pass.changesPending = 1;
    writer.append(64, [](int, int t) { return t; });
    ASSERT_TRUE(pass.nextStep());
    ASSERT_EQ(pass.masks.size(), 2u);
    EXPECT_EQ(pass.masks[1], -1) << "group 9999 sets all 32 bits";
    EXPECT_EQ(pass.flags[1], 0);
    EXPECT_EQ(pass.getStackValue(*value, -1.0), 0.5);
    pass.groupIndex = 3;
    EXPECT_EQ(pass.getStackValue(*value, -1.0), 0.75);
    // With this set, the read ignores the pass's group 3 and returns group 0's 0.5.
    value->useGroup0 = true;
    EXPECT_EQ(pass.getStackValue(*value, -1.0), 0.5);
    pass.stepDone();

    const double g3[1] = {0.125};
    pass.changeQueue.append(fakeParam(key), realChange(3, g3), pass.time);
    pass.changesPending = 1;
    writer.append(64, [](int, int t) { return t; });
    ASSERT_TRUE(pass.nextStep());
    EXPECT_EQ(pass.masks.back(), 1 << 3) << "group 3 sets bit 3 only";
}

// A value that nothing was stored in returns the caller's fallback; 7.5 cannot be mistaken for a
// zero default.
TEST(CAudioProcessTimedChanges, StackValueFallsBackWithoutLayout)
{
    QWELTContext context;
    PassProcess pass(&context, 1);
    CAudioParamValue value;
    EXPECT_EQ(pass.getStackValue(value, 7.5), 7.5);
}

TEST(CAudioBypassState, TakesChangesOfItsGroupAllGroupsOrGroup0WhenReadingIt)
{
    struct Case { const char* what; int32_t group; bool second; bool taken; };
    const Case cases[] = {
        {"own group", 2, false, true},
        {"every group", CAudioParamChange::kResetGroup, true, true},
        {"another group", 1, false, false},
        {"group 0 without is-group0", 0, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CAudioBypassState state;
        state.groupIndex = 2;
        const double v[1] = {1.0};
        const double reset[1] = {0.0};
        // Both copies start at 0.0, so a refused change reads back as 0.0 and a taken one as 1.0.
        state.valueCopy.storeValues(realChange(CAudioParamChange::kResetGroup, reset));
        state.andValueCopy.storeValues(realChange(CAudioParamChange::kResetGroup, reset));
        EXPECT_EQ(state.takeChange(realChange(c.group, v), c.second), c.taken);
        const CAudioParamStorage& target = c.second ? state.andValueCopy : state.valueCopy;
        // The reset group addresses all groups and is not one to read back, so group 0 stands for
        // them.
        const int32_t g = c.group == CAudioParamChange::kResetGroup ? 0 : c.group;
        EXPECT_EQ(target.elementValue(g, 0), c.taken ? 1.0 : 0.0);
    }
}
