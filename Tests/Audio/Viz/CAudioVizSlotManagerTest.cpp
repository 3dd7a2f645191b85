/*
 * Checks the slot manager by its visible results: who owns a slot, which packets it holds, how its
 * subscription counts add up and which bytes its names are written as. Apart from the attach test,
 * each test builds its own manager, so slots filled in one cannot disturb another. The two lookup
 * helpers read a slot's maps directly and turn a missing map or name into an empty result, which
 * lets a test ask about a slot before anything has been stored in it.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Audio/Support/StoredFormBytes.h"
#include "Audio/Viz/CAudioVizDataMeter.h"
#include "Audio/Viz/CAudioVizSlotManager.h"
#include "Core/Streams/CMemoryWriteBuffer.h"
#include "Support/TestSupport.h"

using namespace brv;
using pwtest::ByteBuilder;

namespace {

std::unique_ptr<CAudioVizSlotManager> makeManager()
{
    return std::make_unique<CAudioVizSlotManager>();
}

// The published times of name's list in slot, oldest first.
std::vector<double> publishedTimes(CAudioVizSlot& slot, const char* name)
{
    std::vector<double> out;
    if (slot.packetLists == nullptr)
        return out;
    auto* node = slot.packetLists->find(CString(name));
    if (node == slot.packetLists->end())
        return out;
    // Walks from the oldest packet along the newer links, so expected lists are written in push
    // order.
    for (CAudioVizSlotPacket* r = node->value.oldest; r != nullptr; r = r->newer)
        out.push_back(r->time);
    return out;
}

// Gives 0 both for a missing entry and for a stored zero; a test that must tell these apart has to
// look in the map itself.
int pendingDelta(CAudioVizSlot& slot, const char* name)
{
    if (slot.pendingDeltas == nullptr)
        return 0;
    auto* node = slot.pendingDeltas->find(CString(name));
    return node == slot.pendingDeltas->end() ? 0 : node->value;
}

} // namespace

TEST(CAudioVizSlotManager, ASlotHasOneOwnerAtATimeAndKeepsItsSubscriptions)
{
    auto manager = makeManager();
    CAudioVizSlot* first = manager->claimSlot(5, 1);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->owner, 1);
    EXPECT_EQ(manager->claimSlot(5, 2), nullptr) << "owned by another instance";
    EXPECT_EQ(first->owner, 1);
    // The subscription and the packet are both put in before the release, so that the checks after
    // it can show one surviving and the other deleted.
    manager->addSlotDelta(5, CString("a"));
    manager->pushSlotPacket(first, CString("a"), CAudioVizDataMeter::create(), 1.0, 1);
    manager->releaseSlot(first);
    EXPECT_EQ(first->free, 1);
    EXPECT_TRUE(publishedTimes(*first, "a").empty()) << "releasing deletes the published packets";
    EXPECT_EQ(pendingDelta(*first, "a"), 1) << "the subscriptions stay for a later owner";
    // Instance 2, refused above, now gets the very same slot object, which is why the subscription
    // count found in it carries over.
    EXPECT_EQ(manager->claimSlot(5, 2), first);

    // One below the first slot, one past the last (47 is the highest valid index), and one far
    // outside.
    for (int32_t outside : {-1, 48, 1000}) {
        SCOPED_TRACE(outside);
        EXPECT_EQ(manager->claimSlot(outside, 3), nullptr);
        EXPECT_EQ(manager->slot(outside), nullptr);
        EXPECT_FALSE(manager->setSlotName(outside, CString("x"), 3));
        manager->addSlotDelta(outside, CString("a"));   // nothing to count in
    }
}

TEST(CAudioVizSlotManager, SubscriptionChangesSumPerNameAndVanishAtZero)
{
    // Counts may go below zero: "-+" passes through -1 and ends at 0, where a count held at zero
    // would end at 1. "+--" runs 1, 0, -1, so the entry that vanishes at zero has to be made again
    // by the last step.
    const struct
    {
        const char* steps;   // '+' add, '-' remove
        int expected;
        bool hasEntry;
    } cases[] = {{"+", 1, true}, {"+-", 0, false}, {"-+", 0, false}, {"++-", 1, true}, {"--", -2, true},
                 {"+--", -1, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.steps);
        // Every row uses slot 7 and the same name, so a shared manager would add one row's count
        // to the next.
        auto manager = makeManager();
        for (const char* s = c.steps; *s != 0; ++s) {
            if (*s == '+')
                manager->addSlotDelta(7, CString("plugin.modMain.modMeterOut"));
            else
                manager->removeSlotDelta(7, CString("plugin.modMain.modMeterOut"));
        }
        // The slot was never claimed: changes are counted without an owner.
        CAudioVizSlot& slot = *manager->slot(7);
        EXPECT_EQ(pendingDelta(slot, "plugin.modMain.modMeterOut"), c.expected);
        // Needed besides the sum, because pendingDelta would also give 0 if a zero entry had been
        // left behind.
        const bool present = slot.pendingDeltas != nullptr &&
                             slot.pendingDeltas->find(CString("plugin.modMain.modMeterOut")) != slot.pendingDeltas->end();
        EXPECT_EQ(present, c.hasEntry);
    }
}

TEST(CAudioVizSlotManager, PublishedPacketsExpireAfterThreeQuartersOfASecond)
{
    auto manager = makeManager();
    CAudioVizSlot* slot = manager->claimSlot(0, 1);
    ASSERT_NE(slot, nullptr);
    // Times that are exact in binary, so the boundary is exact too.
    for (double t : {0.25, 0.5, 1.0, 1.5})
        manager->pushSlotPacket(slot, CString("a"), CAudioVizDataMeter::create(), t, 2);
    // The only packet under this name is older than the limit, so expiry empties the list and
    // shows whether the name outlives its packets.
    manager->pushSlotPacket(slot, CString("b"), CAudioVizDataMeter::create(), 0.25, 1);
    manager->expireSlotPackets(slot, 1.25);   // limit 0.5: 0.25 goes, 0.5 exactly stays
    EXPECT_EQ(publishedTimes(*slot, "a"), std::vector<double>({0.5, 1.0, 1.5}));
    EXPECT_TRUE(publishedTimes(*slot, "b").empty());
    EXPECT_NE(slot->packetLists->find(CString("b")), slot->packetLists->end()) << "an emptied name stays";
    // The limit moves to just above 0.5, so the packet that sat exactly on it now goes while 1.0
    // stays.
    manager->expireSlotPackets(slot, 1.25 + 1e-9);
    EXPECT_EQ(publishedTimes(*slot, "a"), std::vector<double>({1.0, 1.5}));
    // Clearing ignores age: 1.0 and 1.5 were both still within the limit.
    manager->clearSlotPackets(slot);
    EXPECT_TRUE(publishedTimes(*slot, "a").empty());
}

TEST(CAudioVizSlotManager, InstanceNamesReplaceWhatTheInstanceOwned)
{
    auto manager = makeManager();
    // Instance 2 owns this name, so the calls for instance 1 below have a foreign entry they must
    // leave alone.
    EXPECT_TRUE(manager->setSlotName(0, CString("1: Bass (Main)|color=0"), 2));
    EXPECT_FALSE(manager->setSlotName(0, CString("1: Bass (Main)|color=0"), 2)) << "the same text is no change";
    const int32_t version = manager->getNamesVersion();

    CIntMap<CString> names;
    // Inserted before slot 5 on purpose, so the ascending order expected below does not simply
    // repeat the order of insertion.
    names.findOrInsert(47)->value = CString("48: Drums (Side)|color=3");
    names.findOrInsert(5)->value = CString("6: Drums (Main)|color=1");
    EXPECT_TRUE(manager->setInstanceSlotNames(names, 1));
    EXPECT_EQ(manager->getNamesVersion(), version + 1) << "one change of the version per call";
    EXPECT_FALSE(manager->setInstanceSlotNames(names, 1));

    // Names in slots 0, 5 and 47: written in ascending slot order.
    CMemoryWriteBuffer written;
    ASSERT_EQ(manager->writeSlotNames(written), nullptr);
    // The form is a count, then a slot index and its text for each name; slots without a name are
    // left out.
    EXPECT_EQ(pwtest::takeWritten(written), ByteBuilder()
                                                .u32(3)
                                                .u32(0).str("1: Bass (Main)|color=0")
                                                .u32(5).str("6: Drums (Main)|color=1")
                                                .u32(47).str("48: Drums (Side)|color=3")
                                                .bytes);

    // An empty map clears what instance 1 owns, and only that.
    CIntMap<CString> none;
    EXPECT_TRUE(manager->setInstanceSlotNames(none, 1));
    EXPECT_FALSE(manager->setInstanceSlotNames(none, 1)) << "nothing left to clear";
    CMemoryWriteBuffer after;
    ASSERT_EQ(manager->writeSlotNames(after), nullptr);
    EXPECT_EQ(pwtest::takeWritten(after), ByteBuilder().u32(1).u32(0).str("1: Bass (Main)|color=0").bytes);
}

TEST(CAudioVizSlotManager, InstanceNumbersAreHandedOutOnceEach)
{
    int32_t first = 0;
    int32_t second = 0;
    CAudioVizSlotManager* a = CAudioVizSlotManager::attach(&first);
    CAudioVizSlotManager* b = CAudioVizSlotManager::attach(&second);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a, b) << "one manager per process";
    // Only a lower bound, since an earlier attach in the same process would already have used up
    // numbers.
    EXPECT_GE(first, 1);
    EXPECT_EQ(second, first + 1);
}
