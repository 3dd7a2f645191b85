/*
 * Exercises a queue of timed parameter changes, a set of reserved records that a writer fills
 * without allocating, and the rule for dropping a queued change that a later one covers. Helpers
 * build a change that only borrows its values; append copies it into a reference-counted record,
 * which the tests read back through the returned pointer. Queues share a record by adding
 * references, and a reserved record can be filled again once no queue holds it. Folding and
 * superseding are checked with hand-written cases and by walking through every placement in a
 * small range. Paths that must not allocate run between the start and stop of an allocation probe,
 * so anything that may allocate has to be set up before the start.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "Audio/Values/CAudioParamChange.h"
#include "Audio/Values/CAudioParamChangeQueue.h"
#include "Audio/Values/CAudioParamData.h"
#include "Audio/Values/CAudioParamReservedChanges.h"
#include "Audio/Values/CAudioParamStorage.h"
#include "Audio/Values/CAudioParamTimedChange.h"
#include "Core/Base/CAllocator.h"
#include "Core/Base/CString.h"
#include "Platform/CCriticalSection.h"
#include "Support/TestSupport.h"

using namespace brv;

namespace {

// The queue never dereferences a parameter: distinct addresses are all it needs.
int parameterTokens[3];
CAudioParam* const kParamA = reinterpret_cast<CAudioParam*>(&parameterTokens[0]);
CAudioParam* const kParamB = reinterpret_cast<CAudioParam*>(&parameterTokens[1]);

// The change borrows the vector's memory, so the vector must outlive every use of the change. A
// braced temporary such as {1.0} lasts until the end of the full expression, which is enough when
// append or tryMerge is called in that same expression.
CAudioParamChange realChange(int32_t group, int32_t start, const std::vector<double>& values, bool truncate = false)
{
    CAudioParamChange change;
    change.groupIndex = group;
    change.elementStart = start;
    change.elementCount = static_cast<int32_t>(values.size());
    change.truncate = truncate;
    // One value per element, so the element count equals the vector's length. A test that wants
    // wider elements has to change layout and elementCount together.
    change.layout = CAudioParamLayout::real(1);
    // data() of an empty vector may be non-null, so null is set explicitly to give a change of no
    // elements one definite form.
    change.values = values.empty() ? nullptr : values.data();
    return change;
}

// Reads through the record's own change, so the result shows what the queue stored and not what
// the writer passed in. The length is elements times values per element: 1 element of size 2 gives
// 2 values.
std::vector<double> valuesOf(const CAudioParamTimedChange& record)
{
    const int32_t n = record.change.elementCount * record.change.layout.elementSize;
    if (n <= 0)
        return {};
    return std::vector<double>(record.change.values, record.change.values + n);
}

// The values of a text change are item ids stored as doubles. They are looked up in the record's
// own set, so an id that still referred to the writer's set would not yield the expected text.
std::vector<std::string> textsOf(const CAudioParamTimedChange& record)
{
    std::vector<std::string> texts;
    for (double id : valuesOf(record))
        texts.push_back(pwtest::str(record.items.getString(CAudioParamData::idOfValue(id))));
    return texts;
}

// Counts the listed nodes by following the links to null. This is the number of queued changes,
// which can be smaller than poolCapacity(), the nodes the pool has room for.
int32_t queuedCount(const CAudioParamChangeQueue& queue)
{
    int32_t n = 0;
    for (const CAudioParamChangeQueue::Node* node = queue.first(); node != nullptr; node = node->next)
        ++n;
    return n;
}

// Texts as a string change: ids of a set the helper keeps alive with the change.
struct TextChange
{
    // The change points at the items and ids of this same object, so an instance must stay where
    // it was built: a copy's change would still point into the original.
    CAudioParamData items;
    std::vector<double> ids;
    CAudioParamChange change;

    TextChange(int32_t group, int32_t start, const std::vector<std::string>& texts, bool truncate = false)
    {
        // Ids far from 1, 2, 3 ... so that a copy under the same id would show.
        for (int k = 0; k < 40; ++k)
            items.removeItem(items.addString(CString("filler")));
        for (const std::string& text : texts)
            ids.push_back(items.addString(CString(text.c_str())));
        change.groupIndex = group;
        change.elementStart = start;
        change.elementCount = static_cast<int32_t>(texts.size());
        change.truncate = truncate;
        change.layout = CAudioParamLayout::text();
        // The pointer is taken only after the last push_back, because growth of the vector may
        // move its memory.
        change.values = ids.empty() ? nullptr : ids.data();
        change.items = &items;
    }
};

} // namespace

// The second change has the earlier time, 0.25 against 0.5, yet stays second: append lists records
// in the order of the calls and does not sort by time.
TEST(CAudioParamChangeQueue, AppendCopiesValuesAndKeepsOrder)
{
    CAudioParamChangeQueue queue;
    std::vector<double> first = {1, 2};
    std::vector<double> second = {3};
    CAudioParamTimedChange* a = queue.append(kParamA, realChange(0, 0, first), 0.5);
    CAudioParamTimedChange* b = queue.append(kParamB, realChange(1, 4, second, true), 0.25);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    first[0] = 99;  // the writer's values may change once the write is over
    ASSERT_EQ(queuedCount(queue), 2);
    EXPECT_EQ(queue.first()->record, a);
    EXPECT_EQ(queue.first()->next->record, b);
    EXPECT_EQ(valuesOf(*a), (std::vector<double>{1, 2}));
    EXPECT_EQ(a->time, 0.5);
    EXPECT_EQ(a->parameter, kParamA);
    // The one reference belongs to the queue; the pointer returned by append does not add another,
    // so the test has nothing to release.
    EXPECT_EQ(a->referenceCount(), 1);
    EXPECT_EQ(b->change.groupIndex, 1);
    EXPECT_EQ(b->change.elementStart, 4);
    EXPECT_TRUE(b->change.truncate);
    // The record's change refers to the record's own item set even though this change carries
    // plain numbers and was given no set.
    EXPECT_EQ(b->change.items, &b->items);
}

// A truncating change without elements still means something, namely that the group ends at its
// start, so it must be queued and not dropped as empty.
TEST(CAudioParamChangeQueue, ChangeOfNoElementsIsQueuedWithoutValues)
{
    CAudioParamChangeQueue queue;
    CAudioParamTimedChange* record = queue.append(kParamA, realChange(2, 0, {}, true), 0.0);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->change.elementCount, 0);
    EXPECT_EQ(record->change.values, nullptr);
}

// Sixteen values are the most a record keeps inside itself. The seventeenth moves all of them to a
// separate block, and count() is 17 there, so the block is not rounded up to a larger size.
TEST(CAudioParamChangeQueue, ValuesBeyondSixteenMoveToABlockOfExactlyTheirSize)
{
    CAudioParamChangeQueue queue;
    std::vector<double> sixteen(16, 1.0);
    std::vector<double> seventeen(17, 2.0);
    CAudioParamTimedChange* small = queue.append(kParamA, realChange(0, 0, sixteen), 0.0);
    CAudioParamTimedChange* large = queue.append(kParamA, realChange(1, 0, seventeen), 0.0);
    EXPECT_TRUE(small->values.isInline());
    EXPECT_FALSE(large->values.isInline());
    EXPECT_EQ(large->values.count(), 17);
    EXPECT_EQ(valuesOf(*large), seventeen);
}

// The writer's set is emptied before the texts are read back, so they can only come from the
// record's copies. The item count of 2 also shows that the 40 filler entries left nothing behind.
TEST(CAudioParamChangeQueue, TextItemsAreCopiedIntoTheRecordsOwnSet)
{
    CAudioParamChangeQueue queue;
    TextChange texts(0, 0, {"kick", "snare"});
    CAudioParamTimedChange* record = queue.append(kParamA, texts.change, 0.0);
    texts.items.clear();
    EXPECT_EQ(textsOf(*record), (std::vector<std::string>{"kick", "snare"}));
    EXPECT_EQ(record->items.itemCount(), 2);
}

TEST(CAudioParamChangeQueue, PoolGrowsOneBlockAtATimeAndIsReusedAfterClear)
{
    CAudioParamChangeQueue queue;
    std::vector<double> value = {1};
    // Capacities 2^k - 1: each exhaustion adds the next block of 2^k nodes.
    const int32_t expected[] = {1, 3, 3, 7, 7, 7, 7, 15};
    // Blocks hold 1, 2, 4 and 8 nodes. The append with k = 3 finds 1 + 2 = 3 nodes in use and adds
    // four, giving 7; the one with k = 7 finds 7 in use and adds eight, giving 15.
    for (int32_t k = 0; k < 8; ++k) {
        SCOPED_TRACE(k);
        ASSERT_NE(queue.append(kParamA, realChange(0, k, value), 0.0), nullptr);
        EXPECT_EQ(queue.poolCapacity(), expected[k]);
    }
    // Clearing takes the records off the list but keeps the blocks, so the next 15 appends fit
    // into the four blocks already there.
    queue.clear();
    EXPECT_TRUE(queue.isEmpty());
    for (int32_t k = 0; k < 15; ++k)
        ASSERT_NE(queue.append(kParamA, realChange(0, k, value), 0.0), nullptr);
    EXPECT_EQ(queue.poolCapacity(), 15) << "refilling the same number of nodes allocates no block";
    EXPECT_EQ(queue.blockCount, 4);
    EXPECT_EQ(queuedCount(queue), 15);
}

TEST(CAudioParamChangeQueue, SharedRecordLivesUntilTheLastQueueReleasesIt)
{
    std::vector<double> value = {4};
    // This queue lives on the heap so that it can be destroyed while the second one still refers
    // to the record.
    CAudioParamChangeQueue* first = new CAudioParamChangeQueue();
    CAudioParamChangeQueue second;
    CAudioParamTimedChange* record = first->append(kParamA, realChange(0, 0, value), 0.0);
    ASSERT_TRUE(second.appendReference(record));
    EXPECT_EQ(record->referenceCount(), 2);
    delete first;
    EXPECT_EQ(record->referenceCount(), 1);
    EXPECT_EQ(valuesOf(*record), value) << "still readable through the second queue";
    // takeFirst removes the node without dropping the queue's reference: that reference passes to
    // the caller, who has to release it once done with the record.
    CAudioParamTimedChange* taken = second.takeFirst();
    EXPECT_EQ(taken, record);
    EXPECT_TRUE(second.isEmpty());
    taken->release();
}

// Parameter, group, time and range all match here, so the refusal comes from the reset group
// alone.
TEST(CAudioParamChangeQueue, TemplateRowChangeIsNeverFolded)
{
    CAudioParamChangeQueue queue;
    std::vector<double> a = {1};
    std::vector<double> b = {2};
    queue.append(kParamA, realChange(CAudioParamChange::kResetGroup, 0, a, true), 0.0);
    EXPECT_FALSE(queue.tryMerge(kParamA, realChange(CAudioParamChange::kResetGroup, 0, b, true), 0.0));
}

// The incoming change starts at element 2, directly after the queued elements 0 and 1, so its
// range would fold in each case and only the parameter, group or time decides.
TEST(CAudioParamChangeQueue, FoldsOnlyIntoRecordsOfTheSameParameterGroupAndTime)
{
    std::vector<double> queued = {1, 2};
    std::vector<double> more = {3};
    struct Case
    {
        const char* what;
        CAudioParam* parameter;
        int32_t group;
        double time;
        bool folds;
    };
    // Doubles near 0.25 are 2^-54 apart, about 5.55e-17. Adding 2^-52 is therefore exact, four
    // steps, and sits right on the tolerance. Adding 3e-16 rounds to five steps, about 2.78e-16,
    // which is just beyond it. With a base time of 1.0 the steps would be too coarse to tell the
    // two apart this way.
    const Case cases[] = {
        {"same parameter, group and time", kParamA, 0, 0.25, true},
        {"another parameter", kParamB, 0, 0.25, false},
        {"another group", kParamA, 1, 0.25, false},
        {"2^-52 apart counts as the same time", kParamA, 0, 0.25 + 2.220446049250313e-16, true},
        {"3e-16 apart does not", kParamA, 0, 0.25 + 3e-16, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CAudioParamChangeQueue queue;
        queue.append(kParamA, realChange(0, 0, queued), 0.25);
        EXPECT_EQ(queue.tryMerge(c.parameter, realChange(c.group, 2, more), c.time), c.folds);
        // A fold changes the queued record in place and a refusal queues nothing, so the count
        // stays at 1 either way. After a refusal it is up to the caller to append the change.
        EXPECT_EQ(queuedCount(queue), 1);
    }
}

// The queued elements 1, 2, 3 hold 11, 12, 13 and the incoming elements 0, 1 hold 20, 21. Both
// cover element 1, where the incoming 21 replaces 11; elements 2 and 3 keep their values, and the
// record's start moves back from 1 to 0.
TEST(CAudioParamChangeQueue, MergingElementsZeroToOneIntoOneToThreeGivesZeroToThree)
{
    CAudioParamChangeQueue queue;
    std::vector<double> queued = {11, 12, 13};
    std::vector<double> incoming = {20, 21};
    CAudioParamTimedChange* record = queue.append(kParamA, realChange(0, 1, queued), 0.0);
    ASSERT_TRUE(queue.tryMerge(kParamA, realChange(0, 0, incoming), 0.0));
    EXPECT_EQ(record->change.elementStart, 0);
    EXPECT_EQ(record->change.elementCount, 4);
    EXPECT_EQ(valuesOf(*record), (std::vector<double>{20, 21, 12, 13}));
    EXPECT_FALSE(record->change.truncate);
}

// A record describes one unbroken run of elements. Ranges that merely touch can become one run,
// but a gap would leave an element for which neither change has a value, so the fold is refused
// and the record must stay as it was.
TEST(CAudioParamChangeQueue, AChangeOnePastTheRangeFoldsAndAGapOfOneDoesNot)
{
    std::vector<double> queued = {1, 2};   // elements 2 and 3
    std::vector<double> incoming = {9};
    struct Case
    {
        const char* what;
        int32_t start;
        bool folds;
        std::vector<double> after;
    };
    const Case cases[] = {
        {"starts one past the last element", 4, true, {1, 2, 9}},
        {"leaves element 4 out", 5, false, {1, 2}},
        {"ends one before the first element", 1, true, {9, 1, 2}},
        {"leaves element 1 out", 0, false, {1, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CAudioParamChangeQueue queue;
        CAudioParamTimedChange* record = queue.append(kParamA, realChange(0, 2, queued), 0.0);
        EXPECT_EQ(queue.tryMerge(kParamA, realChange(0, c.start, incoming), 0.0), c.folds);
        EXPECT_EQ(valuesOf(*record), c.after);
    }
}

// The candidate is the queued record that the incoming change would fold into. Folding gives the
// incoming change the candidate's place in the queue, ahead of a reset queued after it, so a reset
// that is not earlier in time would then act on a value written after it.
TEST(CAudioParamChangeQueue, QueuedTemplateRowChangeAtOrAfterTheCandidateStopsTheFold)
{
    std::vector<double> queued = {1};
    std::vector<double> reset = {5};
    std::vector<double> incoming = {2};
    struct Case
    {
        const char* what;
        double candidateTime;
        double resetTime;
        // Sets the order of the two appends independently of their times, because the rule depends
        // on both the place in the queue and the time.
        bool resetFirst;
        bool folds;
    };
    const Case cases[] = {
        {"reset after the candidate, same time", 0.0, 0.0, false, false},
        {"reset after the candidate, later time", 0.0, 1.0, false, false},
        {"reset after the candidate, earlier time", 1.0, 0.0, false, true},
        {"reset queued before the candidate", 0.0, 0.0, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CAudioParamChangeQueue queue;
        if (c.resetFirst)
            queue.append(kParamA, realChange(CAudioParamChange::kResetGroup, 0, reset, true), c.resetTime);
        queue.append(kParamA, realChange(0, 0, queued), c.candidateTime);
        if (!c.resetFirst)
            queue.append(kParamA, realChange(CAudioParamChange::kResetGroup, 0, reset, true), c.resetTime);
        EXPECT_EQ(queue.tryMerge(kParamA, realChange(0, 1, incoming), c.candidateTime), c.folds);
    }
}

// Element 1 touches the range of both records, so either could take it by range. Choosing the
// later one keeps the write order: the earlier record is left untouched and the later one grows
// from {2} to {2, 3}.
TEST(CAudioParamChangeQueue, TheLaterOfTwoMatchingRecordsReceivesTheFold)
{
    CAudioParamChangeQueue queue;
    std::vector<double> one = {1};
    std::vector<double> two = {2};
    std::vector<double> incoming = {3};
    CAudioParamTimedChange* earlier = queue.append(kParamA, realChange(0, 0, one), 0.0);
    CAudioParamTimedChange* later = queue.append(kParamA, realChange(0, 0, two), 0.0);
    ASSERT_TRUE(queue.tryMerge(kParamA, realChange(0, 1, incoming), 0.0));
    EXPECT_EQ(valuesOf(*earlier), (std::vector<double>{1}));
    EXPECT_EQ(valuesOf(*later), (std::vector<double>{2, 3}));
}

// Both changes hold one element of two values, at elements 0 and 1. The ranges touch and would
// fold if the layouts were equal, so the single field altered in each round is what causes the
// refusal.
TEST(CAudioParamChangeQueue, LayoutThatDiffersInAnyFieldIsNotFolded)
{
    std::vector<double> queued = {1, 2};
    std::vector<double> incoming = {3, 4};
    for (int field = 0; field < 5; ++field) {
        SCOPED_TRACE(field);
        CAudioParamChangeQueue queue;
        CAudioParamChange base = realChange(0, 0, queued);
        base.layout.elementSize = 2;
        base.elementCount = 1;
        queue.append(kParamA, base, 0.0);
        CAudioParamChange other = realChange(0, 1, incoming);
        other.layout = base.layout;
        other.elementCount = 1;
        switch (field) {
        // With one value per element the two values make two elements, so the count changes along
        // with the size; the change still describes exactly the two values of its vector.
        case 0: other.layout.elementSize = 1; other.elementCount = 2; break;
        case 1: other.layout.dataType = CAudioParamLayout::kRaw; break;
        case 2: other.layout.isSingleGroup = 1; break;
        case 3: other.layout.isSingleElement = 1; break;
        default: other.layout.reserved = 1; break;   // a later revision of the information
        }
        EXPECT_FALSE(queue.tryMerge(kParamA, other, 0.0));
    }
}

// Every placement of a change against a queued record over a small domain, checked against
// a model of the elements: the fold must describe exactly what applying the queued change
// and then the incoming one to a group would write.
TEST(CAudioParamChangeQueue, FoldMatchesTheElementModelForEveryPlacement)
{
    // The record covers m elements from v and the change covers n elements from u. The bounds
    // include empty ranges, overlaps, touching ends and gaps on both sides, in 4 * 4 * 6 * 4 * 2 =
    // 768 placements.
    for (int v = 0; v <= 3; ++v)
        for (int m = 0; m <= 3; ++m)
            for (int u = 0; u <= 5; ++u)
                for (int n = 0; n <= 3; ++n)
                    for (int truncate = 0; truncate <= 1; ++truncate) {
                        SCOPED_TRACE(testing::Message() << "record " << v << "+" << m << ", change " << u << "+"
                                                        << n << (truncate ? " truncating" : ""));
                        // Each value encodes its writer and its element: 100 plus the element for
                        // the record, 200 plus the element for the change. A value of 102 thus
                        // means element 2 as queued, so a misplaced or wrongly kept value shows at
                        // once.
                        std::vector<double> old;
                        for (int k = 0; k < m; ++k)
                            old.push_back(100 + v + k);
                        std::vector<double> fresh;
                        for (int k = 0; k < n; ++k)
                            fresh.push_back(200 + u + k);
                        CAudioParamChangeQueue queue;
                        CAudioParamTimedChange* record = queue.append(kParamA, realChange(0, v, old), 0.0);
                        const bool folded = queue.tryMerge(kParamA, realChange(0, u, fresh, truncate != 0), 0.0);

                        // A change that starts after the record's start must begin no later than
                        // one past its last element. One that starts at or before it must reach
                        // the record's start, unless it truncates: then everything behind it goes
                        // and a gap does not matter.
                        bool foldable;
                        if (u > v)
                            foldable = u <= v + m;
                        else
                            foldable = truncate != 0 || v <= u + n;
                        ASSERT_EQ(folded, foldable);
                        if (!folded) {
                            EXPECT_EQ(valuesOf(*record), old);
                            continue;
                        }
                        int start;
                        int end;
                        bool endsGroup;
                        // Truncation from at or before the record's start removes all of the
                        // record's own elements, so only the incoming range remains.
                        if (u <= v && truncate) {
                            start = u;
                            end = u + n;
                            endsGroup = true;
                        } else if (u > v && truncate) {
                            // The record keeps its elements before u and loses those behind the
                            // change. With v = 0, m = 3, u = 1, n = 1 the result is 100, 201, and
                            // element 2 is cut off.
                            start = v;
                            end = u + n;
                            endsGroup = true;
                        } else {
                            // Without truncation the result spans both ranges. Since foldable
                            // ranges overlap or touch, every element in the span has a value from
                            // at least one side.
                            start = u < v ? u : v;
                            end = u + n > v + m ? u + n : v + m;
                            endsGroup = false;
                        }
                        std::vector<double> expected;
                        // The incoming value wins wherever the ranges overlap. With v = 1, m = 3,
                        // u = 2, n = 1 the expected values are 101, 202, 103.
                        for (int e = start; e < end; ++e)
                            expected.push_back(e >= u && e < u + n ? 200 + e : 100 + e);
                        EXPECT_EQ(record->change.elementStart, start);
                        EXPECT_EQ(valuesOf(*record), expected);
                        EXPECT_EQ(record->change.truncate, endsGroup);
                    }
}

// The change writes element 1 and ends the group there, so the queued elements 5 and 6 would not
// survive it and elements 2 to 4 need no values. Without truncate the same placement is refused.
TEST(CAudioParamChangeQueue, TruncatingChangeAtOrBeforeTheRecordReplacesItEvenWithAGap)
{
    CAudioParamChangeQueue queue;
    std::vector<double> queued = {1, 2};
    std::vector<double> incoming = {7};
    CAudioParamTimedChange* record = queue.append(kParamA, realChange(0, 5, queued), 0.0);
    ASSERT_TRUE(queue.tryMerge(kParamA, realChange(0, 1, incoming, true), 0.0));
    EXPECT_EQ(record->change.elementStart, 1);
    EXPECT_EQ(valuesOf(*record), (std::vector<double>{7}));
    EXPECT_TRUE(record->change.truncate);
}

// Three folds in a row act on one record, and the item count is checked after each. It has to
// equal the number of texts: a higher count would mean that an overwritten id was left in the
// record's set.
TEST(CAudioParamChangeQueue, FoldOfTextsReleasesOverwrittenItemsAndCopiesNewOnes)
{
    CAudioParamChangeQueue queue;
    TextChange queued(0, 1, {"b1", "b2", "b3"});
    TextChange incoming(0, 0, {"a0", "a1"});
    CAudioParamTimedChange* record = queue.append(kParamA, queued.change, 0.0);
    ASSERT_TRUE(queue.tryMerge(kParamA, incoming.change, 0.0));
    incoming.items.clear();
    EXPECT_EQ(textsOf(*record), (std::vector<std::string>{"a0", "a1", "b2", "b3"}));
    EXPECT_EQ(record->items.itemCount(), 4) << "the overwritten b1 is gone, the folded texts are copies";

    // Covers all of elements 0 to 3 and adds element 4, so the four items held so far are released
    // and five new ones are copied.
    TextChange covering(0, 0, {"c0", "c1", "c2", "c3", "c4"});
    ASSERT_TRUE(queue.tryMerge(kParamA, covering.change, 0.0));
    EXPECT_EQ(textsOf(*record), (std::vector<std::string>{"c0", "c1", "c2", "c3", "c4"}));
    EXPECT_EQ(record->items.itemCount(), 5);

    // Starts at the record's last element: c4 is replaced by d4 and d5 is added behind it, which
    // turns five items into six.
    TextChange inside(0, 4, {"d4", "d5"}, true);
    ASSERT_TRUE(queue.tryMerge(kParamA, inside.change, 0.0));
    EXPECT_EQ(textsOf(*record), (std::vector<std::string>{"c0", "c1", "c2", "c3", "d4", "d5"}));
    EXPECT_EQ(record->items.itemCount(), 6);
}

// Ten values fit inside the record and twenty do not, so this fold has to move the first ten to a
// block before adding the others. The expected list begins with the old values to show that they
// survive the move.
TEST(CAudioParamChangeQueue, FoldThatGrowsBeyondSixteenValuesKeepsTheOldOnes)
{
    CAudioParamChangeQueue queue;
    std::vector<double> queued(10);
    std::vector<double> incoming(10);
    for (int k = 0; k < 10; ++k) {
        queued[k] = k;
        incoming[k] = 100 + k;
    }
    CAudioParamTimedChange* record = queue.append(kParamA, realChange(0, 0, queued), 0.0);
    ASSERT_TRUE(queue.tryMerge(kParamA, realChange(0, 10, incoming), 0.0));
    ASSERT_EQ(record->change.elementCount, 20);
    EXPECT_FALSE(record->values.isInline());
    EXPECT_EQ(record->values.count(), 20);
    std::vector<double> expected = queued;
    expected.insert(expected.end(), incoming.begin(), incoming.end());
    EXPECT_EQ(valuesOf(*record), expected);
}

namespace {

/// Whether another thread finds lock free now.
bool freeElsewhere(CCriticalSection& lock)
{
    bool free = false;
    // The attempt runs on a thread of its own, because a thread that already holds a lock cannot
    // learn from its own attempt whether others are kept out. A successful attempt is undone on
    // that same thread, so the check leaves the lock as it found it.
    std::thread other([&] {
        free = lock.tryEnter();
        if (free)
            lock.leave();
    });
    // Joining before the return makes the thread's result readable and keeps the captured
    // references valid for as long as the thread runs.
    other.join();
    return free;
}

/// One audio-thread write's record: opened, filled with change, closed; null when refused.
CAudioParamTimedChange* fillOnce(CAudioParamReservedChanges& records, CCriticalSection& lock,
                                 const CAudioParamChange& change, double time = 0.0)
{
    // A refused open holds neither the lock nor a record, so there is nothing to close on this
    // path.
    if (!records.tryOpen(lock))
        return nullptr;
    // fill may return null for a change it does not take; close still follows, so the lock is
    // given back in both cases. The returned record stays valid after the close, but the next
    // write may reuse it unless a queue has added a reference.
    CAudioParamTimedChange* record = records.fill(kParamA, change, time);
    records.close();
    return record;
}

} // namespace

TEST(CAudioParamReservedChanges, AFilledRecordIsACopyOfTheChangeMadeWithoutAllocating)
{
    CAudioParamReservedChanges records;
    ASSERT_TRUE(records.make());
    ASSERT_EQ(records.recordCount(), CAudioParamReservedChanges::kRecords);
    CCriticalSection lock;
    std::vector<double> values = {120.5, 7.0};
    // The records and the values vector are made before the probe starts, so the count covers only
    // the open and the fill.
    CAllocationProbe::start();
    ASSERT_TRUE(records.tryOpen(lock));
    CAudioParamTimedChange* record = records.fill(kParamB, realChange(3, 2, values, true), 0.125);
    CAllocationProbe::stop();
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(CAllocationProbe::requestCount(), 0);
    values[0] = 0.0;   // the writer's values may change once the write is over
    EXPECT_EQ(valuesOf(*record), (std::vector<double>{120.5, 7.0}));
    EXPECT_EQ(record->parameter, kParamB);
    EXPECT_EQ(record->time, 0.125);
    EXPECT_EQ(record->change.groupIndex, 3);
    EXPECT_EQ(record->change.elementStart, 2);
    EXPECT_TRUE(record->change.truncate);
    EXPECT_EQ(record->change.items, &record->items);
    EXPECT_EQ(record->referenceCount(), 1) << "the queue that lists it adds its own";
    EXPECT_FALSE(freeElsewhere(lock)) << "the open holds the lock until it closes";
    records.close();
    EXPECT_FALSE(records.isOpen());
    EXPECT_TRUE(freeElsewhere(lock));
}

// A reserved record has one reference of its own, and a queue that lists it adds a second. That
// extra reference marks the record as in use, so kRecords writes that all stay queued use up the
// whole set.
TEST(CAudioParamReservedChanges, OpensOnlyWithTheLockFreeAndARecordNoQueueHolds)
{
    CAudioParamReservedChanges records;
    ASSERT_TRUE(records.make());
    CCriticalSection lock;
    CAudioParamChangeQueue queue;
    std::vector<CAudioParamTimedChange*> queued;
    // Each write's record stays queued: the next open picks another, until none is left.
    for (int k = 0; k < CAudioParamReservedChanges::kRecords; ++k) {
        SCOPED_TRACE(k);
        CAudioParamTimedChange* record = fillOnce(records, lock, realChange(0, 0, {double(k)}));
        ASSERT_NE(record, nullptr);
        for (CAudioParamTimedChange* earlier : queued)
            EXPECT_NE(record, earlier) << "a queued record is never rewritten";
        ASSERT_TRUE(queue.appendReference(record));
        queued.push_back(record);
    }
    EXPECT_FALSE(records.tryOpen(lock)) << "every record still queued";
    EXPECT_FALSE(queued[0]->rewrite(kParamA, realChange(0, 0, {8.0}), 0.0)) << "nor rewritten from outside";
    EXPECT_EQ(valuesOf(*queued[0]), std::vector<double>{0.0});
    EXPECT_TRUE(freeElsewhere(lock)) << "a refused open holds nothing";
    // The oldest comes back first once the queue lets it go.
    CAudioParamTimedChange* first = queue.takeFirst();
    // Releasing the reference taken over from the queue leaves only the record's own one. It is
    // then the single free record, so the next write must return exactly this one.
    first->release();
    EXPECT_EQ(fillOnce(records, lock, realChange(0, 0, {9.0})), first);

    // Another thread holding the lock refuses the open, a record being free or not.
    queue.clear();
    // The stages order the two threads: 1 says the holder has the lock, 2 lets it go. Without the
    // wait for 1 the open could run before the holder has entered, and would then succeed.
    std::atomic<int> stage{0};
    std::thread holder([&] {
        CLockScope hold(lock);
        stage = 1;
        while (stage.load() != 2)
            std::this_thread::yield();
    });
    while (stage.load() != 1)
        std::this_thread::yield();
    // The queue was cleared above, so free records exist and only the lock held by the other
    // thread can cause this refusal.
    EXPECT_FALSE(records.tryOpen(lock));
    EXPECT_FALSE(records.isOpen());
    stage = 2;
    holder.join();
    // The holder's scope has ended by the time join returns, so the lock is free again and the
    // earlier refusal has left nothing behind that blocks a new open.
    EXPECT_TRUE(records.tryOpen(lock));
    records.close();
}

TEST(CAudioParamReservedChanges, ChangesThatWouldNeedABlockAreNotTaken)
{
    CAudioParamReservedChanges records;
    ASSERT_TRUE(records.make());
    CCriticalSection lock;
    CAudioParamData items;
    // The text change points at this id and at the set above, so both are named variables that
    // outlive the cases.
    const double id = items.addString(CString("Kick"));
    CAudioParamChange text;
    text.elementCount = 1;
    text.layout = CAudioParamLayout::text();
    text.values = &id;
    text.items = &items;
    struct Case
    {
        const char* what;
        CAudioParamChange change;
        bool taken;
    };
    // The cases keep only pointers to these values, so the vectors are named and not built inside
    // the table, where they would be gone before the loop runs.
    const std::vector<double> sixteen(CAudioParamTimedChange::kInlineValues, 1.0);
    const std::vector<double> seventeen(CAudioParamTimedChange::kInlineValues + 1, 1.0);
    const Case cases[] = {
        {"inline room exactly", realChange(0, 0, sixteen), true},
        {"one value beyond it", realChange(0, 0, seventeen), false},
        {"a text item", text, false},
        {"no elements", realChange(0, 0, {}, true), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The probe also covers the refused changes: a refusal must come without a request for
        // memory, not after a failed or undone one.
        CAllocationProbe::start();
        CAudioParamTimedChange* record = fillOnce(records, lock, c.change);
        CAllocationProbe::stop();
        EXPECT_EQ(record != nullptr, c.taken);
        EXPECT_EQ(CAllocationProbe::requestCount(), 0);
        if (record != nullptr) {
            EXPECT_TRUE(record->values.isInline());
            EXPECT_EQ(record->change.elementCount, c.change.elementCount);
        }
    }
}

// A record that was pending while the host did not process may have had a longer change
// folded into it by another writer: its rewrite drops the grown block and starts afresh.
TEST(CAudioParamReservedChanges, ARecordGrownByAFoldIsRewrittenFromScratch)
{
    CAudioParamReservedChanges records;
    ASSERT_TRUE(records.make());
    CCriticalSection lock;
    CAudioParamTimedChange* record = fillOnce(records, lock, realChange(0, 0, {1.0}));
    ASSERT_NE(record, nullptr);
    CAudioParamChangeQueue pending;
    ASSERT_TRUE(pending.appendReference(record));
    const std::vector<double> longer(20, 5.0);
    // The queued element 0 and the incoming elements 0 to 19 make 20 values, more than the 16 that
    // fit inside a record, so the fold gives this reserved record a separate block.
    ASSERT_TRUE(pending.tryMerge(kParamA, realChange(0, 0, longer), 0.0));
    ASSERT_FALSE(record->values.isInline());
    // Dropping the queue's reference is what makes the record available again; while it was
    // listed, the next write would have had to pick another one.
    pending.clear();
    EXPECT_EQ(fillOnce(records, lock, realChange(0, 1, {2.0, 3.0}), 0.5), record);
    EXPECT_TRUE(record->values.isInline());
    EXPECT_EQ(valuesOf(*record), (std::vector<double>{2.0, 3.0}));
    EXPECT_EQ(record->change.elementStart, 1);
}

TEST(CAudioParamChangeQueue, ReserveMakesRoomForThatManyAppendsAhead)
{
    struct Case
    {
        const char* what;
        int32_t queuedFirst;   // records queued before the reserve
        int32_t reserved;
    };
    // Five queued records leave a capacity of 7 with two nodes free, so reserving four more has to
    // grow the pool: the reserve counts free nodes and not the total.
    const Case cases[] = {
        {"nothing on an empty pool", 0, 0},
        {"one", 0, 1},
        {"more than a block", 0, 6},
        {"beside queued records", 5, 4},
        {"already free", 1, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CAudioParamChangeQueue queue;
        for (int32_t k = 0; k < c.queuedFirst; ++k)
            ASSERT_NE(queue.append(kParamA, realChange(0, k, {1.0}), 0.0), nullptr);
        ASSERT_TRUE(queue.reserve(c.reserved));
        const int32_t capacity = queue.poolCapacity();
        // The comparison allows for more than was asked, since the pool grows by whole blocks.
        EXPECT_GE(capacity - c.queuedFirst, c.reserved);
        CAudioParamReservedChanges records;
        ASSERT_TRUE(records.make());
        CCriticalSection lock;
        CAudioParamTimedChange* record = fillOnce(records, lock, realChange(0, 0, {2.0}));
        ASSERT_NE(record, nullptr);
        CAllocationProbe::start();
        for (int32_t k = 0; k < c.reserved; ++k)
            ASSERT_TRUE(queue.appendReference(record));
        CAllocationProbe::stop();
        EXPECT_EQ(CAllocationProbe::requestCount(), 0);
        EXPECT_EQ(queue.poolCapacity(), capacity);
        // The reserved records are declared after the queue and so are destroyed first. Clearing
        // here drops the queue's references while those records still exist.
        queue.clear();
    }
}

namespace {

// Group 0 of a storage after the given changes, as (element count, values).
std::vector<double> groupAfter(const std::vector<CAudioParamChange>& changes)
{
    CAudioParamStorage storage;
    const std::vector<double> zero{0.0};
    // The template row is stored first, so each run starts from the same known state before the
    // changes under test are applied.
    storage.storeValues(realChange(CAudioParamChange::kResetGroup, 0, zero, true));
    for (const CAudioParamChange& change : changes)
        storage.storeValues(change);
    std::vector<double> group{static_cast<double>(storage.elementCounts[0])};
    for (int32_t e = 0; e < storage.elementCounts[0]; ++e)
        group.push_back(storage.groupValues[0][e]);
    return group;
}

} // namespace

// Every placement of an older and a newer change over a small group that already holds some
// elements: where the newer one supersedes the older, applying both leaves what the newer
// one alone leaves, so the older may be dropped from a queue without changing any value.
TEST(CAudioParamChangeQueue, ASupersededChangeLeavesNothingOfItsOwnInTheElementModel)
{
    // Counts the placements the rule accepts. The loop checks only those, so a rule that always
    // answered no would pass without the lower bound at the end.
    int superseded = 0;
    for (int held = 0; held <= 3; ++held)
        for (int v = 0; v <= 3; ++v)
            for (int m = 0; m <= 3; ++m)
                for (int olderTruncates = 0; olderTruncates <= 1; ++olderTruncates)
                    for (int u = 0; u <= 4; ++u)
                        for (int n = 0; n <= 3; ++n)
                            for (int newerTruncates = 0; newerTruncates <= 1; ++newerTruncates) {
                                std::vector<double> first(static_cast<size_t>(held), 1.0);
                                std::vector<double> old, fresh;
                                for (int k = 0; k < m; ++k)
                                    old.push_back(100 + v + k);
                                for (int k = 0; k < n; ++k)
                                    fresh.push_back(200 + u + k);
                                // Truncating at the end of its values makes the group exactly held
                                // elements long, whatever the template row gave it.
                                const CAudioParamChange start = realChange(0, 0, first, true);
                                const CAudioParamChange older = realChange(0, v, old, olderTruncates != 0);
                                const CAudioParamChange newer = realChange(0, u, fresh, newerTruncates != 0);
                                // The queue only turns the two changes into timed records, as
                                // supersedes compares records. Append does not fold, so they stay
                                // separate even where their ranges overlap.
                                CAudioParamChangeQueue queue;
                                const CAudioParamTimedChange* o = queue.append(kParamA, older, 1.0);
                                const CAudioParamTimedChange* w = queue.append(kParamA, newer, 1.0);
                                if (!CAudioParamChangeQueue::supersedes(*w, *o))
                                    continue;
                                ++superseded;
                                // With two held elements, an older change of element 1 and a newer
                                // one of elements 0 and 1, both sides end as 2 elements of 200 and
                                // 201: the older 101 is overwritten, so leaving it out changes
                                // nothing.
                                EXPECT_EQ(groupAfter({start, older, newer}), groupAfter({start, newer}))
                                    << "held " << held << ", older " << v << "+" << m
                                    << (olderTruncates ? " truncating" : "") << ", newer " << u << "+" << n
                                    << (newerTruncates ? " truncating" : "");
                            }
    EXPECT_GT(superseded, 100) << "the rule covers the ordinary cases";
}

TEST(CAudioParamChangeQueue, SupersedingNeedsTheSameParameterGroupAndLayoutAndNoEarlierTime)
{
    const std::vector<double> one{1.0}, two{1.0, 2.0};
    CAudioParamChange otherRevision = realChange(0, 0, one);
    otherRevision.layout.reserved = 7;
    struct Case
    {
        const char* what;
        CAudioParam* newerParam;
        CAudioParamChange newer;
        double newerTime;
        CAudioParamChange older;
        bool supersedes;
    };
    // The older record is queued at time 1.0 in each case. A narrower range fails because element
    // 0 of the older change would be lost. The template row differs from the other groups: it
    // supersedes a change of group 3 despite the different group and range, while a change of one
    // group cannot replace a template row.
    const Case cases[] = {
        {"the same element again", kParamA, realChange(0, 0, one), 1.0, realChange(0, 0, one), true},
        {"a later time", kParamA, realChange(0, 0, one), 2.0, realChange(0, 0, one), true},
        {"an earlier time", kParamA, realChange(0, 0, one), 0.5, realChange(0, 0, one), false},
        {"another parameter", kParamB, realChange(0, 0, one), 1.0, realChange(0, 0, one), false},
        {"another group", kParamA, realChange(1, 0, one), 1.0, realChange(0, 0, one), false},
        {"another revision", kParamA, otherRevision, 1.0, realChange(0, 0, one), false},
        {"a wider range", kParamA, realChange(0, 0, two), 1.0, realChange(0, 1, one), true},
        {"a narrower range", kParamA, realChange(0, 1, one), 1.0, realChange(0, 0, two), false},
        {"a template row after a group", kParamA, realChange(CAudioParamChange::kResetGroup, 0, one, true), 1.0,
         realChange(3, 0, two), true},
        {"a group after a template row", kParamA, realChange(0, 0, two, true), 1.0,
         realChange(CAudioParamChange::kResetGroup, 0, one, true), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CAudioParamChangeQueue queue;
        const CAudioParamTimedChange* older = queue.append(kParamA, c.older, 1.0);
        const CAudioParamTimedChange* newer = queue.append(c.newerParam, c.newer, c.newerTime);
        EXPECT_EQ(CAudioParamChangeQueue::supersedes(*newer, *older), c.supersedes);
    }
}

// A module's queue keeps room for the changes of a block; a block bringing more takes no
// block of memory: a new change takes the node of the latest record it supersedes, else of
// a record that a later one supersedes. Only a change that supersedes nothing, in a queue
// where nothing is superseded, grows the pool.
TEST(CAudioParamChangeQueue, AppendingInRoomSupersedesInsteadOfGrowing)
{
    const std::vector<double> a1{1.0}, a2{2.0}, b1{10.0}, b2{20.0}, c0{5.0}, e0{7.0};
    // Each record has one reference from this queue, so a count of 1 later on means that the queue
    // under test has let it go.
    CAudioParamChangeQueue source;   // holds the records, as a parameter's in-flight queue
    CAudioParamTimedChange* recordA1 = source.append(kParamA, realChange(0, 0, a1), 1.0);
    CAudioParamTimedChange* recordB1 = source.append(kParamB, realChange(0, 0, b1), 1.0);
    CAudioParamTimedChange* recordB2 = source.append(kParamB, realChange(0, 0, b2), 1.0);
    CAudioParamTimedChange* recordA2 = source.append(kParamA, realChange(0, 0, a2), 2.0);
    CAudioParamTimedChange* elementOne = source.append(kParamA, realChange(0, 1, c0), 2.0);
    CAudioParamTimedChange* elementTwo = source.append(kParamA, realChange(0, 2, e0), 2.0);

    CAudioParamChangeQueue queue;
    ASSERT_TRUE(queue.reserveCapacity(3));
    ASSERT_EQ(queue.poolCapacity(), 3);
    CAllocationProbe::start();
    ASSERT_TRUE(queue.appendReferenceInRoom(recordA1));
    ASSERT_TRUE(queue.appendReferenceInRoom(recordB1));
    // The second value of B already supersedes the first, yet both are listed: while a free node
    // is left, nothing is dropped.
    ASSERT_TRUE(queue.appendReferenceInRoom(recordB2));
    // Full: A's newer value takes the node of A's older one and goes to the tail.
    ASSERT_TRUE(queue.appendReferenceInRoom(recordA2));
    CAllocationProbe::stop();
    EXPECT_EQ(CAllocationProbe::requestCount(), 0);
    EXPECT_EQ(queue.poolCapacity(), 3);
    std::vector<const CAudioParamTimedChange*> listed;
    for (const CAudioParamChangeQueue::Node* node = queue.first(); node != nullptr; node = node->next)
        listed.push_back(node->record);
    EXPECT_EQ(listed, (std::vector<const CAudioParamTimedChange*>{recordB1, recordB2, recordA2}));
    EXPECT_EQ(recordA1->referenceCount(), 1) << "the queue let the superseded record go";

    // Element 1 of A supersedes nothing listed, but B's first value is superseded by its second.
    CAllocationProbe::start();
    // The listed change of A covers element 0 only, so this change of element 1 cannot take its
    // node. The queue looks further for a record that a later listed one supersedes and gives up
    // B's first value.
    ASSERT_TRUE(queue.appendReferenceInRoom(elementOne));
    CAllocationProbe::stop();
    EXPECT_EQ(CAllocationProbe::requestCount(), 0);
    listed.clear();
    for (const CAudioParamChangeQueue::Node* node = queue.first(); node != nullptr; node = node->next)
        listed.push_back(node->record);
    EXPECT_EQ(listed, (std::vector<const CAudioParamTimedChange*>{recordB2, recordA2, elementOne}));

    // Nothing is superseded any more: the pool grows rather than lose a value.
    ASSERT_TRUE(queue.appendReferenceInRoom(elementTwo));
    // The three listed records stay and the new one joins them, so no value is lost when the pool
    // has to grow.
    EXPECT_EQ(queuedCount(queue), 4);
    EXPECT_GT(queue.poolCapacity(), 3);
    queue.clear();
    EXPECT_EQ(recordA2->referenceCount(), 1);
}
