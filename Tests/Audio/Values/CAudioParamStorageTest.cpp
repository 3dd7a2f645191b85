/*
 * Exercises the storage that holds a parameter's values as groups of elements. It needs a layout
 * first, from clear, copyFrom or a reset change; after that storeValues accepts only changes with
 * that same layout. In text storages a value is the id of an item in the storage's own set, so
 * tests check the item count along with the texts. The saved form is compared byte by byte and
 * loaded back, also from damaged data and from a stream of unknown length. Where memory use
 * matters, an allocation probe brackets the one call under test.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Audio/Values/CAudioParamChange.h"
#include "Audio/Values/CAudioParamData.h"
#include "Audio/Values/CAudioParamInfo.h"
#include "Audio/Values/CAudioParamStorage.h"
#include "Audio/Support/StoredFormBytes.h"
#include "Core/Base/CAllocator.h"
#include "Core/Base/CErrorChain.h"
#include "Core/Streams/CMemoryReader.h"
#include "Core/Streams/CMemoryWriteBuffer.h"
#include "Support/TestSupport.h"

using namespace brv;
using pwtest::ByteBuilder;
using pwtest::Bytes;

namespace {

// Writes real values through a change that borrows the storage's own layout, so the layout check
// passes. elementSize must be the one in that layout: six values with size 2 make three elements.
// The vector ends with the call, so the storage has to copy what it keeps.
bool write(CAudioParamStorage& storage, int32_t group, int32_t start, std::vector<double> values,
           bool truncate = false, int32_t elementSize = 1)
{
    CAudioParamChange change;
    change.groupIndex = group;
    change.elementStart = start;
    change.elementCount = static_cast<int32_t>(values.size()) / elementSize;
    change.truncate = truncate;
    change.layout = storage.layout;
    change.values = values.data();
    return storage.storeValues(change);
}

// A change of texts into group from start: each value names an item of the change's own set.
struct TextChange
{
    TextChange(int32_t group, int32_t start, const std::vector<std::string>& texts, bool truncate = false)
    {
        // Each text becomes an item of source, and the id returned for it becomes the element's
        // value.
        for (const std::string& text : texts)
            ids.push_back(source.addString(CString(text.c_str())));
        change.groupIndex = group;
        change.elementStart = start;
        change.elementCount = static_cast<int32_t>(texts.size());
        change.truncate = truncate;
        change.layout = CAudioParamLayout::text();
        // Taken after the loop, since a vector may move its array while it grows.
        change.values = ids.data();
        change.items = &source;
    }
    // The change points at this object's ids and source, so a copy would point into the original
    // and be left dangling when that one ends.
    TextChange(const TextChange&) = delete;
    TextChange& operator=(const TextChange&) = delete;

    CAudioParamData source;
    std::vector<double> ids;
    CAudioParamChange change;
};

// Writes texts into a string storage.
bool writeTexts(CAudioParamStorage& storage, int32_t group, int32_t start, const std::vector<std::string>& texts,
                bool truncate = false)
{
    // The texts and ids end with this function; the storage must have made its own copies by then.
    const TextChange text(group, start, texts, truncate);
    return storage.storeValues(text.change);
}

// The group must exist. The stored count is in elements, so it is multiplied by the element size
// to get the number of doubles.
std::vector<double> groupOf(const CAudioParamStorage& storage, int32_t group)
{
    const int32_t n = storage.elementCounts[group] * storage.layout.elementSize;
    return std::vector<double>(storage.groupValues[group], storage.groupValues[group] + n);
}

// Treats each value as an item id. Id 0 names no item and gives an empty text.
std::vector<std::string> textsOf(const CAudioParamStorage& storage, int32_t group)
{
    std::vector<std::string> texts;
    for (double id : groupOf(storage, group))
        texts.push_back(pwtest::str(storage.items.getString(CAudioParamData::idOfValue(id))));
    return texts;
}

// The default group of -1 saves all groups; another index saves that one alone.
Bytes saved(const CAudioParamStorage& storage, int32_t group = -1)
{
    CMemoryWriteBuffer buffer;
    EXPECT_EQ(storage.save(buffer, group), nullptr);
    return pwtest::takeWritten(buffer);
}

CErrorChain* loadBytes(CAudioParamStorage& storage, const Bytes& bytes)
{
    CMemoryReader reader(bytes.data(), static_cast<int32_t>(bytes.size()));
    return storage.load(reader);
}

// Returns an empty string when the load succeeded, so a comparison with an expected message fails
// visibly instead of reading a missing line.
std::string firstLine(CErrorChain* chain)
{
    std::vector<std::string> lines = pwtest::takeLines(chain);
    return lines.empty() ? std::string() : lines[0];
}

} // namespace

// The same change is tried twice. As a write to group 0 it is turned away because there is no
// layout to match it against; as a reset it brings its layout along and its value becomes group 0.
TEST(CAudioParamStorage, ANewStorageIgnoresEveryChangeButAReset)
{
    CAudioParamStorage storage;
    EXPECT_FALSE(storage.isLayoutSet);
    CAudioParamChange change;
    double value = 4.0;
    change.elementCount = 1;
    change.layout = CAudioParamLayout::real(1);
    change.values = &value;
    EXPECT_FALSE(storage.storeValues(change));
    EXPECT_EQ(storage.groupCount, 0);

    change.groupIndex = CAudioParamChange::kResetGroup;
    EXPECT_TRUE(storage.storeValues(change));
    EXPECT_TRUE(storage.isLayoutSet);
    ASSERT_EQ(storage.groupCount, 1);
    EXPECT_EQ(groupOf(storage, 0), std::vector<double>{4.0});
}

TEST(CAudioParamStorage, AChangeBeyondTheLastGroupAddsEmptyGroups)
{
    CAudioParamStorage storage;
    storage.clear(CAudioParamLayout::real(1));
    ASSERT_TRUE(write(storage, 0, 0, {1.0}));
    // The storage has one group when group 3 is written, so groups 1 and 2 are added on the way
    // and hold no elements.
    ASSERT_TRUE(write(storage, 3, 0, {2.0}));
    ASSERT_EQ(storage.groupCount, 4);
    EXPECT_EQ(storage.elementCounts[1], 0);
    EXPECT_EQ(storage.elementCounts[2], 0);
    EXPECT_EQ(groupOf(storage, 0), std::vector<double>{1.0});
    EXPECT_EQ(groupOf(storage, 3), std::vector<double>{2.0});
}

TEST(CAudioParamStorage, AGapTakesTheDefaultElementValues)
{
    CAudioParamStorage storage;
    storage.clear(CAudioParamLayout::real(1));
    CAudioParamData none;
    const double defaults[] = {5.0, 7.0};
    // Comes after clear, which settles the element size by which the defaults are divided into
    // elements. The empty item set is enough for real values, which refer to no items.
    storage.setDefaultValues(defaults, 2, none);
    ASSERT_TRUE(write(storage, 0, 0, {1.0}));
    // The group ends after element 0 and the write starts at element 3, so elements 1 and 2 have
    // to be filled in.
    ASSERT_TRUE(write(storage, 0, 3, {9.0}));
    // Element 1 has a default of its own; element 2 has none and takes element 0's.
    EXPECT_EQ(groupOf(storage, 0), (std::vector<double>{1.0, 7.0, 5.0, 9.0}));
}

TEST(CAudioParamStorage, DefaultElementsOfSeveralComponentsMoveTogether)
{
    CAudioParamStorage storage;
    storage.clear(CAudioParamLayout::real(2));
    CAudioParamData none;
    // Five values hold two whole elements; the fifth is no element of its own.
    const double defaults[] = {1.0, 2.0, 3.0, 4.0, 99.0};
    storage.setDefaultValues(defaults, 5, none);
    // The group is empty, so elements 0 to 2 are all gap. Elements 0 and 1 take their own
    // defaults, {1, 2} and {3, 4}; element 2 has none and takes the whole of element 0's, {1, 2}.
    ASSERT_TRUE(write(storage, 0, 3, {8.0, 9.0}, false, 2));
    EXPECT_EQ(groupOf(storage, 0), (std::vector<double>{1.0, 2.0, 3.0, 4.0, 1.0, 2.0, 8.0, 9.0}));
}

// Five elements are overwritten by two from the start. With truncate the group ends at 2; without
// it the elements 3, 4 and 5 stay behind the new ones.
TEST(CAudioParamStorage, TruncateEndsTheGroupAfterTheWrittenElements)
{
    for (bool truncate : {true, false}) {
        SCOPED_TRACE(truncate);
        CAudioParamStorage storage;
        storage.clear(CAudioParamLayout::real(1));
        ASSERT_TRUE(write(storage, 0, 0, {1, 2, 3, 4, 5}));
        ASSERT_TRUE(write(storage, 0, 0, {10, 20}, truncate));
        EXPECT_EQ(groupOf(storage, 0),
                  truncate ? (std::vector<double>{10, 20}) : (std::vector<double>{10, 20, 3, 4, 5}));
    }
}

TEST(CAudioParamStorage, ARealChangeThatDoesNotLengthenAGroupWritesInPlace)
{
    CAudioParamStorage storage;
    storage.clear(CAudioParamLayout::real(1));
    ASSERT_TRUE(write(storage, 0, 0, {1, 2, 3, 4}));
    // Remembers the array's address. The three writes that follow stay within the four elements it
    // was made for, one of them cutting the group to a single element, so the address must not
    // change.
    const double* array = storage.groupValues[0];
    ASSERT_TRUE(write(storage, 0, 1, {7, 8}));
    ASSERT_TRUE(write(storage, 0, 0, {6}, true));
    ASSERT_TRUE(write(storage, 0, 0, {5}));
    EXPECT_EQ(storage.groupValues[0], array);
    EXPECT_EQ(groupOf(storage, 0), std::vector<double>{5});
}

TEST(CAudioParamStorage, AChangeWhoseLayoutDiffersInAnyFieldIsIgnored)
{
    // The table holds one altering function per layout field, so a field left out of the layout
    // comparison shows up by name.
    struct Case { const char* field; void (*alter)(CAudioParamLayout&); };
    const Case cases[] = {
        {"elementSize", [](CAudioParamLayout& l) { l.elementSize = 2; }},
        {"dataType", [](CAudioParamLayout& l) { l.dataType = CAudioParamLayout::kRaw; }},
        {"isSingleGroup", [](CAudioParamLayout& l) { l.isSingleGroup = 1; }},
        {"isSingleElement", [](CAudioParamLayout& l) { l.isSingleElement = 1; }},
        {"reserved", [](CAudioParamLayout& l) { l.reserved = 3; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        CAudioParamStorage storage;
        storage.clear(CAudioParamLayout::real(1));
        ASSERT_TRUE(write(storage, 0, 0, {1.0}));
        CAudioParamChange change;
        // Two values although the count is 1, because in the elementSize case one element consists
        // of two.
        double values[2] = {7.0, 7.0};
        change.elementCount = 1;
        change.layout = CAudioParamLayout::real(1);
        // Only the change's layout is altered; the storage keeps real(1), and the two differ in
        // exactly one field.
        c.alter(change.layout);
        change.values = values;
        EXPECT_FALSE(storage.storeValues(change));
        EXPECT_EQ(storage.groupCount, 1);
        EXPECT_EQ(groupOf(storage, 0), std::vector<double>{1.0});
    }
}

// The refusal must come before anything is altered: the storage still has no group afterwards.
// Group -1 is refused as well, so it must not be taken for the reset index.
TEST(CAudioParamStorage, MalformedChangesAreRefused)
{
    struct Case { const char* what; int32_t group; int32_t start; int32_t count; bool noValues; };
    const Case cases[] = {
        {"negative group", -1, 0, 1, false},
        {"negative start", 0, -1, 1, false},
        {"negative count", 0, 0, -1, false},
        {"values missing", 0, 0, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CAudioParamStorage storage;
        storage.clear(CAudioParamLayout::real(1));
        double value = 3.0;
        CAudioParamChange change;
        change.groupIndex = c.group;
        change.elementStart = c.start;
        change.elementCount = c.count;
        change.layout = storage.layout;
        change.values = c.noValues ? nullptr : &value;
        EXPECT_FALSE(storage.storeValues(change));
        EXPECT_EQ(storage.groupCount, 0);
    }
}

TEST(CAudioParamStorage, AResetTakesTheNewLayoutAndWritesItsValuesAsGroupZero)
{
    CAudioParamStorage storage;
    storage.clear(CAudioParamLayout::real(1));
    ASSERT_TRUE(write(storage, 0, 0, {1, 2}));
    // Leaves the storage with three groups of the old layout, all of which the reset has to drop.
    ASSERT_TRUE(write(storage, 2, 0, {3}));

    CAudioParamChange reset;
    const double values[] = {0.5, 0.25, 0.125, 0.0625};
    reset.groupIndex = CAudioParamChange::kResetGroup;
    reset.elementCount = 2;
    reset.layout = CAudioParamLayout::real(2);
    // A non-zero reserved value checks that the reset takes over the entire layout and not just
    // the element size.
    reset.layout.reserved = 4;
    reset.values = values;
    ASSERT_TRUE(storage.storeValues(reset));

    EXPECT_EQ(storage.layout, reset.layout);
    ASSERT_EQ(storage.groupCount, 1);
    EXPECT_EQ(groupOf(storage, 0), (std::vector<double>{0.5, 0.25, 0.125, 0.0625}));
    // A reset's values serve twice, as the elements of group 0 and as the storage's new defaults.
    EXPECT_EQ(std::vector<double>(storage.defaultValues.begin(), storage.defaultValues.end()),
              (std::vector<double>{0.5, 0.25, 0.125, 0.0625}));
}

TEST(CAudioParamStorage, AResetMayCarryTheStoragesOwnDefaultsAndItems)
{
    CAudioParamStorage storage;
    storage.clear(CAudioParamLayout::text());
    CAudioParamData source;
    const double ids[] = {static_cast<double>(source.addString(CString("x"))),
                          static_cast<double>(source.addString(CString("y")))};
    storage.setDefaultValues(ids, 2, source);
    ASSERT_TRUE(writeTexts(storage, 0, 0, {"a", "b", "c"}));

    CAudioParamChange reset;
    reset.groupIndex = CAudioParamChange::kResetGroup;
    reset.elementCount = storage.defaultValues.count();
    reset.layout = storage.layout;
    // Points the reset at the very arrays it is about to replace. If the storage dropped its
    // defaults or items before copying from them, the values and texts would be gone when they are
    // needed.
    reset.values = storage.defaultValues.data();
    reset.items = &storage.items;
    ASSERT_TRUE(storage.storeValues(reset));
    EXPECT_EQ(textsOf(storage, 0), (std::vector<std::string>{"x", "y"}));
    // Two defaults and two elements, each with an item of its own.
    EXPECT_EQ(storage.items.itemCount(), 4);
}

TEST(CAudioParamStorage, AChangeMayCarryValuesOfItsOwnGroup)
{
    CAudioParamStorage storage;
    storage.clear(CAudioParamLayout::real(1));
    ASSERT_TRUE(write(storage, 0, 0, {1, 2, 3}));
    CAudioParamChange change;
    change.elementStart = 2;
    change.elementCount = 3;
    change.layout = storage.layout;
    // The source overlaps the target, and the array has to grow from 3 to 5 elements and may move.
    // A plain forward copy would overwrite element 2 with 1 before reading it and end in 1, 2, 1,
    // 2, 1, so the values must be set aside first.
    change.values = storage.groupValues[0];
    ASSERT_TRUE(storage.storeValues(change));
    EXPECT_EQ(groupOf(storage, 0), (std::vector<double>{1, 2, 1, 2, 3}));
}

TEST(CAudioParamStorage, EveryStringElementOwnsAnItemOfItsOwn)
{
    CAudioParamStorage storage;
    storage.clear(CAudioParamLayout::text());
    CAudioParamData defaults;
    const double defaultId = defaults.addString(CString("IN"));
    storage.setDefaultValues(&defaultId, 1, defaults);
    ASSERT_TRUE(writeTexts(storage, 0, 0, {"L", "R"}));
    // The group has two elements, so elements 2 and 3 are filled with the default text "IN".
    ASSERT_TRUE(writeTexts(storage, 0, 4, {"C"}));
    EXPECT_EQ(textsOf(storage, 0), (std::vector<std::string>{"L", "R", "IN", "IN", "C"}));
    // One default item and one per element; the two grown elements hold distinct copies.
    EXPECT_EQ(storage.items.itemCount(), 6);
    // With a shared id, giving back the item of one element would take the text from the other.
    EXPECT_NE(storage.groupValues[0][2], storage.groupValues[0][3]);

    // Replaced elements give their items back, truncated ones too.
    ASSERT_TRUE(writeTexts(storage, 0, 1, {"S"}, true));
    // "L" is untouched, "S" replaces "R", and the three elements behind it are cut off. Two
    // elements and the default remain, hence three items.
    EXPECT_EQ(textsOf(storage, 0), (std::vector<std::string>{"L", "S"}));
    EXPECT_EQ(storage.items.itemCount(), 3);
    // Removing the groups gives back their items, while the default's item stays.
    storage.setGroupCount(0);
    EXPECT_EQ(storage.items.itemCount(), 1);
}

TEST(CAudioParamStorage, AFoldWithReuseTakesTextsIntoTheirItemsWithoutAllocating)
{
    // The audio side folds a processing mode's name: the replaced element keeps its item and
    // id and takes the new text; without reuse a new item takes a new id.
    for (bool reuse : {true, false}) {
        SCOPED_TRACE(reuse ? "reuse" : "no reuse");
        CAudioParamStorage storage;
        storage.clear(CAudioParamLayout::text());
        ASSERT_TRUE(writeTexts(storage, 0, 0, {"Mellow", "R"}));
        const std::vector<double> before = groupOf(storage, 0);
        // Built before the probe starts, so that only what storeValues itself requests is counted.
        const TextChange fold(0, 0, {"HF Focus"});
        CAllocationProbe::start();
        const bool stored = storage.storeValues(fold.change, reuse);
        // Stopped before the checks, which build vectors and strings of their own.
        CAllocationProbe::stop();
        ASSERT_TRUE(stored);
        EXPECT_EQ(textsOf(storage, 0), (std::vector<std::string>{"HF Focus", "R"}));
        EXPECT_EQ(storage.items.itemCount(), 2);
        // With reuse the element must keep its old id, and without it the id must differ;
        // comparing the outcome with the flag covers both passes.
        EXPECT_EQ(groupOf(storage, 0)[0] == before[0], reuse);
        EXPECT_EQ(groupOf(storage, 0)[1], before[1]);
        if (reuse) {
            EXPECT_EQ(CAllocationProbe::requestCount(), 0);
        }
    }
}

// If the texts were written in place, element 0's item would become "b", and element 1, which
// takes its text from that same item, would get "b" again. The result would be "b", "b" instead of
// the swap.
TEST(CAudioParamStorage, AFoldWithReuseOfTheStoragesOwnItemsStillCopiesThem)
{
    // Two elements trading texts through the storage's own items: an item written in place
    // would be read afterwards as the other element's source.
    CAudioParamStorage storage;
    storage.clear(CAudioParamLayout::text());
    ASSERT_TRUE(writeTexts(storage, 0, 0, {"a", "b"}));
    // Holds the two ids crosswise, so that each element is to receive the other's text.
    const double swapped[] = {storage.groupValues[0][1], storage.groupValues[0][0]};
    CAudioParamChange change;
    change.elementCount = 2;
    change.layout = CAudioParamLayout::text();
    change.values = swapped;
    change.items = &storage.items;
    ASSERT_TRUE(storage.storeValues(change, true));
    EXPECT_EQ(textsOf(storage, 0), (std::vector<std::string>{"b", "a"}));
    EXPECT_EQ(storage.items.itemCount(), 2);
}

// The room asked for before the storage has a layout (a copy bound before its parameter
// has values) is made when a reset installs one; then the groups within it, and values
// lengthened up to its elements, take no block, and the values are those of a storage
// without room, whatever the order of the writes. A group removed and written again
// takes its array back from the spares.
TEST(CAudioParamStorage, TheRoomAskedForBeforeALayoutServesTheGroupsAndLengthsToCome)
{
    // One default and one element, so after the reset both storages start with group 0 holding 11.
    const double defaults[] = {11.0};
    CAudioParamChange reset;
    reset.groupIndex = CAudioParamChange::kResetGroup;
    reset.elementCount = 1;
    reset.layout = CAudioParamLayout::real(1);
    reset.values = defaults;
    // The order is mixed on purpose: group 2 comes first and brings groups 0 and 1 with it, and is
    // lengthened again at the end. The highest index is 3 and the longest list has 3 values, which
    // is just the room asked for.
    const std::vector<std::pair<int32_t, std::vector<double>>> writes = {
        {2, {7.5}}, {0, {8, 7.5, 7}}, {3, {1, 2, 3}}, {1, {4.25}}, {2, {9, 9.5, 10}}};

    // Takes the same writes without room and serves as the reference for the values and the saved
    // bytes.
    CAudioParamStorage plain;
    ASSERT_TRUE(plain.storeValues(reset));
    CAudioParamStorage roomy;
    // Room for 4 groups of 3 elements. There is no layout yet, so the number of values in an
    // element is still unknown and the request has to be remembered until the reset.
    EXPECT_TRUE(roomy.reserveRoom(4, 3));
    ASSERT_TRUE(roomy.storeValues(reset));
    for (const auto& [group, values] : writes) {
        SCOPED_TRACE(group);
        ASSERT_TRUE(write(plain, group, 0, values, true));
        CAllocationProbe::start();
        // Passing values copies the vector while the probe is running. Expecting 0 therefore
        // relies on the probe not counting that copy, just the storage's requests.
        const bool stored = write(roomy, group, 0, values, true);
        CAllocationProbe::stop();
        ASSERT_TRUE(stored);
        EXPECT_EQ(CAllocationProbe::requestCount(), 0);
    }
    ASSERT_EQ(roomy.groupCount, plain.groupCount);
    for (int32_t g = 0; g < plain.groupCount; ++g)
        EXPECT_EQ(groupOf(roomy, g), groupOf(plain, g)) << "group " << g;
    // The room is capacity only and must leave no trace in the saved form.
    EXPECT_EQ(saved(roomy), saved(plain));

    // Groups 2 and 3 go and come back: their arrays wait among the spares.
    ASSERT_TRUE(roomy.setGroupCount(2));
    CAllocationProbe::start();
    // Writing group 3 brings group 2 back too, so two arrays are needed. Group 2 must return
    // empty, although its former array held 9, 9.5 and 10.
    const bool back = write(roomy, 3, 0, {5, 6, 7}, true);
    CAllocationProbe::stop();
    ASSERT_TRUE(back);
    EXPECT_EQ(CAllocationProbe::requestCount(), 0);
    EXPECT_EQ(groupOf(roomy, 3), (std::vector<double>{5, 6, 7}));
    EXPECT_TRUE(groupOf(roomy, 2).empty());
}

// The longest group of a stored form is read from its counts, after a preset entry's name
// or without one; another layout, text data and a form cut short count what they can.
TEST(CAudioParamStorage, TheLongestStoredGroupIsReadFromTheCounts)
{
    CAudioParamStorage storage;
    storage.clear(CAudioParamLayout::real(1));
    ASSERT_TRUE(write(storage, 0, 0, {1}));
    ASSERT_TRUE(write(storage, 1, 0, {1, 2, 3, 4}));
    ASSERT_TRUE(write(storage, 2, 0, {1, 2}));
    const Bytes form = saved(storage);
    // Puts a name in front of the same form, as in a preset entry. The last argument of
    // longestStoredGroup tells whether such a name has to be skipped first.
    CMemoryWriteBuffer named;
    ASSERT_EQ(named.writeString(CString("procmode-params.envatk")), nullptr);
    ASSERT_EQ(storage.save(named, -1), nullptr);
    const Bytes entry = pwtest::takeWritten(named);

    const CAudioParamLayout real = CAudioParamLayout::real(1);
    EXPECT_EQ(CAudioParamStorage::longestStoredGroup(form.data(), static_cast<int64_t>(form.size()), real, false), 4);
    EXPECT_EQ(CAudioParamStorage::longestStoredGroup(entry.data(), static_cast<int64_t>(entry.size()), real, true), 4);
    // The stored element size is 1, so the counts do not apply to a layout of size 2 and the
    // answer is 0. The text layout below is turned down in the same way for its data type.
    EXPECT_EQ(CAudioParamStorage::longestStoredGroup(form.data(), static_cast<int64_t>(form.size()),
                                                     CAudioParamLayout::real(2), false),
              0);
    EXPECT_EQ(CAudioParamStorage::longestStoredGroup(form.data(), static_cast<int64_t>(form.size()),
                                                     CAudioParamLayout::text(), false),
              0);
    // Cut inside group 1's values: only group 0 was read whole.
    const int64_t cut = 4 * 4 + (4 + 8) + 4 + 8;
    EXPECT_EQ(CAudioParamStorage::longestStoredGroup(form.data(), cut, real, false), 1);
    EXPECT_EQ(CAudioParamStorage::longestStoredGroup(nullptr, 0, real, false), 0);
}

TEST(CAudioParamStorage, AGroupGrowingBackWithinItsBlockAllocatesNothing)
{
    CAudioParamStorage storage;
    storage.clear(CAudioParamLayout::real(1));
    ASSERT_TRUE(write(storage, 0, 0, {2.5, 4, 9}));
    const double* array = storage.groupValues[0];
    // Cuts the group to one element. The array keeps its block of at least three values, and the
    // test depends on that.
    ASSERT_TRUE(write(storage, 0, 0, {1.5}, true));
    // Prepared outside the probed stretch, and handed over through a change built by hand so that
    // no vector is copied inside it.
    const std::vector<double> longer = {2.8, 3, 5.5};
    CAudioParamChange change;
    change.elementCount = 3;
    change.layout = storage.layout;
    change.values = longer.data();
    CAllocationProbe::start();
    const bool stored = storage.storeValues(change);
    CAllocationProbe::stop();
    ASSERT_TRUE(stored);
    EXPECT_EQ(CAllocationProbe::requestCount(), 0);
    // Same address, so the group grew back in the block it already had.
    EXPECT_EQ(storage.groupValues[0], array);
    EXPECT_EQ(groupOf(storage, 0), longer);
    // Past the block's room the array moves to a larger one.
    ASSERT_TRUE(write(storage, 0, 0, std::vector<double>(64, 1.0)));
    EXPECT_EQ(groupOf(storage, 0), std::vector<double>(64, 1.0));
}

TEST(CAudioParamStorage, SavingOneTextElementGivesTheDocumented48Bytes)
{
    CAudioParamStorage storage;
    storage.clear(CAudioParamLayout::text());
    // Leave the in-memory id well above 1: the saved one is renumbered.
    ASSERT_TRUE(writeTexts(storage, 0, 0, {"a", "b", "c"}));
    ASSERT_TRUE(writeTexts(storage, 0, 0, {"drum bus"}, true));
    // Guards the premise of the test: with an in-memory id of 1 the renumbering could not be seen.
    ASSERT_GT(storage.groupValues[0][0], 1.0);

    // The header takes 16 bytes, the item set 24 (count, id, kind, and 4 + 8 for the text), and
    // the group 8 (element count and id), which makes 48.
    Bytes expected = ByteBuilder()
                         .u32(1).u32(1).u32(1).u32(1)     // version, esize, dtype, groups
                         .u32(1).u32(1).u32(1).str("drum bus")  // one item: id 1, text
                         .u32(1).u32(1)                   // one element: id 1
                         .bytes;
    ASSERT_EQ(expected.size(), 48u);
    EXPECT_EQ(saved(storage), expected);
}

TEST(CAudioParamStorage, SavedStringIdsFollowElementOrderAcrossGroups)
{
    CAudioParamStorage storage;
    storage.clear(CAudioParamLayout::text());
    // Group 1 is filled first, so "c" and "d" get their ids in memory before "a" and "b". The
    // saved ids go by group and element instead: a is 1, b is 2, c is 3 and d is 4.
    ASSERT_TRUE(writeTexts(storage, 1, 0, {"c", "d"}));
    ASSERT_TRUE(writeTexts(storage, 0, 0, {"a", "b"}));
    // The complete item set stands between the header and the groups, so a loader knows the items
    // before it meets the ids that refer to them.
    Bytes expected = ByteBuilder()
                         .u32(1).u32(1).u32(1).u32(2)
                         .u32(4)
                         .u32(1).u32(1).str("a").u32(2).u32(1).str("b")
                         .u32(3).u32(1).str("c").u32(4).u32(1).str("d")
                         .u32(2).u32(1).u32(2)
                         .u32(2).u32(3).u32(4)
                         .bytes;
    EXPECT_EQ(saved(storage), expected);
}

TEST(CAudioParamStorage, RealFormsRoundTripExactly)
{
    CAudioParamStorage storage;
    storage.clear(CAudioParamLayout::real(2));
    // Values at the edges of what a double holds, and a negative zero, which a form that went
    // through text or a narrower type could lose.
    const std::vector<double> group0 = {0.1, -2.5e-300, 1e308, -0.0};
    ASSERT_TRUE(write(storage, 0, 0, group0, false, 2));
    ASSERT_TRUE(write(storage, 2, 0, {3.0, 4.0}, false, 2));

    Bytes bytes = saved(storage);
    ByteBuilder expected;
    expected.u32(1).u32(2).u32(0).u32(3).u32(2);
    for (double v : group0)
        expected.real(v);
    // Group 1 was never written but lies between groups 0 and 2, so it is saved as a bare element
    // count of 0.
    expected.u32(0).u32(1).real(3.0).real(4.0);
    EXPECT_EQ(bytes, expected.bytes);

    CAudioParamStorage loaded;
    // Load does not take the layout from the data; it has to be in place and agree with the form.
    loaded.clear(CAudioParamLayout::real(2));
    ASSERT_EQ(loadBytes(loaded, bytes), nullptr);
    ASSERT_EQ(loaded.groupCount, 3);
    EXPECT_EQ(Bytes(saved(loaded)), bytes);
    // Needs its own check because -0.0 == 0.0 holds, so comparing the numbers would not notice a
    // lost sign.
    EXPECT_TRUE(std::signbit(loaded.groupValues[0][3]));
}

TEST(CAudioParamStorage, SavingOneGroupLoadsAsASingleGroup)
{
    CAudioParamStorage storage;
    storage.clear(CAudioParamLayout::real(1));
    ASSERT_TRUE(write(storage, 0, 0, {1}));
    ASSERT_TRUE(write(storage, 1, 0, {2, 3}));
    ASSERT_TRUE(write(storage, 2, 0, {4}));
    Bytes bytes = saved(storage, 1);
    // The form says one group and keeps no trace of the index 1 it came from, so it loads as group
    // 0.
    EXPECT_EQ(bytes, ByteBuilder().u32(1).u32(1).u32(0).u32(1).u32(2).real(2).real(3).bytes);

    CAudioParamStorage loaded;
    loaded.clear(CAudioParamLayout::real(1));
    // Gives the target five groups beforehand, which the load must reduce to one.
    ASSERT_TRUE(write(loaded, 4, 0, {9}));
    ASSERT_EQ(loadBytes(loaded, bytes), nullptr);
    ASSERT_EQ(loaded.groupCount, 1);
    EXPECT_EQ(groupOf(loaded, 0), (std::vector<double>{2, 3}));
}

// An absent group is no error: the form still announces one group, with an element count of 0. A
// text form also has an item count of 0 before it, giving 24 bytes instead of 20.
TEST(CAudioParamStorage, SavingAGroupThatDoesNotExistWritesOneEmptyGroup)
{
    for (bool strings : {false, true}) {
        SCOPED_TRACE(strings);
        CAudioParamStorage storage;
        storage.clear(strings ? CAudioParamLayout::text() : CAudioParamLayout::real(1));
        Bytes expected = ByteBuilder().u32(1).u32(1).u32(strings ? 1 : 0).u32(1).bytes;
        if (strings)
            expected = ByteBuilder().raw(expected).u32(0).bytes;   // the empty item set
        expected = ByteBuilder().raw(expected).u32(0).bytes;       // the group's element count
        EXPECT_EQ(saved(storage, 5), expected);
    }
}

TEST(CAudioParamStorage, LoadRejectsAnotherVersionOrLayout)
{
    // The expected messages print what was found and what the storage needs, so each case differs
    // from the accepted header in a single word: version, element size or data type.
    struct Case { const char* what; Bytes form; const char* message; };
    const Case cases[] = {
        {"version 2", ByteBuilder().u32(2).u32(1).u32(0).u32(0).bytes, "Unsupported data set version 2."},
        {"element size 2", ByteBuilder().u32(1).u32(2).u32(0).u32(0).bytes,
         "Unsupported storage format (esize=2, dtype=0; should be: esize=1, dtype=0)."},
        {"string form", ByteBuilder().u32(1).u32(1).u32(1).u32(0).u32(0).bytes,
         "Unsupported storage format (esize=1, dtype=1; should be: esize=1, dtype=0)."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CAudioParamStorage storage;
        storage.clear(CAudioParamLayout::real(1));
        ASSERT_TRUE(write(storage, 0, 0, {1, 2}));
        std::vector<std::string> lines = pwtest::takeLines(loadBytes(storage, c.form));
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(lines[0], c.message);
        EXPECT_EQ(lines[1].rfind("Sources/Audio/Values/CAudioParamStorage(", 0), 0u) << lines[1];
        // A real storage keeps its values.
        EXPECT_EQ(groupOf(storage, 0), (std::vector<double>{1, 2}));
    }
}

// Differs from the real storage above: the elements and items are gone even though the version is
// then refused. The two groups stay, emptied, so a caller cannot count on the old texts after a
// failed load.
TEST(CAudioParamStorage, AStringStorageDropsItsValuesBeforeReading)
{
    CAudioParamStorage storage;
    storage.clear(CAudioParamLayout::text());
    ASSERT_TRUE(writeTexts(storage, 0, 0, {"a", "b"}));
    ASSERT_TRUE(writeTexts(storage, 1, 0, {"c"}));
    EXPECT_EQ(firstLine(loadBytes(storage, ByteBuilder().u32(7).bytes)), "Unsupported data set version 7.");
    EXPECT_EQ(storage.groupCount, 2);
    EXPECT_EQ(storage.elementCounts[0], 0);
    EXPECT_EQ(storage.elementCounts[1], 0);
    EXPECT_EQ(storage.items.itemCount(), 0);
}

TEST(CAudioParamStorage, StringFormsRoundTripIntoFreshItems)
{
    CAudioParamStorage storage;
    storage.clear(CAudioParamLayout::text());
    ASSERT_TRUE(writeTexts(storage, 0, 0, {"Front", "LFE", "3"}));
    // Written to group 2, which leaves group 1 empty, with a text of two bytes outside ASCII that
    // must come through unaltered.
    ASSERT_TRUE(writeTexts(storage, 2, 0, {"\xC3\xA9"}));
    Bytes bytes = saved(storage);

    CAudioParamStorage loaded;
    loaded.clear(CAudioParamLayout::text());
    // Old contents in the target. If they were not dropped, the item count below would be 6 and
    // not the 4 of the loaded texts.
    ASSERT_TRUE(writeTexts(loaded, 0, 0, {"old", "old"}));
    ASSERT_EQ(loadBytes(loaded, bytes), nullptr);
    ASSERT_EQ(loaded.groupCount, 3);
    EXPECT_EQ(textsOf(loaded, 0), (std::vector<std::string>{"Front", "LFE", "3"}));
    EXPECT_EQ(loaded.elementCounts[1], 0);
    EXPECT_EQ(textsOf(loaded, 2), std::vector<std::string>{"\xC3\xA9"});
    EXPECT_EQ(loaded.items.itemCount(), 4);
    EXPECT_EQ(saved(loaded), bytes);
}

TEST(CAudioParamStorage, StoredItemIdsMustNameStoredItems)
{
    // One item with id 1 and one group of two elements: the first names that item, the second the
    // id passed in.
    auto form = [](uint32_t id) {
        return ByteBuilder().u32(1).u32(1).u32(1).u32(1)
            .u32(1).u32(1).u32(1).str("x")
            .u32(2).u32(1).u32(id)
            .bytes;
    };
    CAudioParamStorage storage;
    storage.clear(CAudioParamLayout::text());
    std::vector<std::string> lines = pwtest::takeLines(loadBytes(storage, form(5)));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "Item id 5 of group 0 is not in the stored item set.");
    // Only the complete first element is kept.
    EXPECT_EQ(storage.elementCounts[0], 1);
    EXPECT_EQ(textsOf(storage, 0), std::vector<std::string>{"x"});

    // Id 0 names no item, in a stored form as in memory.
    ASSERT_EQ(loadBytes(storage, form(0)), nullptr);
    // The first value is compared with itself, since the id given to a loaded item is the
    // storage's own affair; what counts here is that two elements arrived and the second is 0.
    EXPECT_EQ(groupOf(storage, 0), (std::vector<double>{storage.groupValues[0][0], 0.0}));
    EXPECT_EQ(textsOf(storage, 0), (std::vector<std::string>{"x", ""}));
}

TEST(CAudioParamStorage, CountsTheRemainingBytesCannotHoldFailTheLoad)
{
    struct Case { const char* what; bool strings; Bytes form; const char* message; };
    // A count is held against the least space its entries need: 4 bytes for a group's element
    // count, 8 for a real, 4 for an item id. Three reals need 24 bytes and 16 remain. A count with
    // its top bit set is printed as 2147483648, so it is treated as large and not as negative. The
    // text form's group count is checked before the item set is read, as the 4 bytes still
    // remaining are that set's count.
    const Case cases[] = {
        {"real group count", false, ByteBuilder().u32(1).u32(1).u32(0).u32(1000).u32(0).bytes,
         "Group count 1000 exceeds what the 4 bytes that remain can hold."},
        {"real element count", false, ByteBuilder().u32(1).u32(1).u32(0).u32(1).u32(3).real(1).real(2).bytes,
         "Element count 3 of group 0 exceeds what the 16 bytes that remain can hold."},
        {"top-bit element count", false, ByteBuilder().u32(1).u32(1).u32(0).u32(1).u32(0x80000000u).bytes,
         "Element count 2147483648 of group 0 exceeds what the 0 bytes that remain can hold."},
        {"string group count", true, ByteBuilder().u32(1).u32(1).u32(1).u32(0x7FFFFFFF).u32(0).bytes,
         "Group count 2147483647 exceeds what the 4 bytes that remain can hold."},
        {"string element count", true, ByteBuilder().u32(1).u32(1).u32(1).u32(1).u32(0).u32(2).u32(0).bytes,
         "Element count 2 of group 0 exceeds what the 4 bytes that remain can hold."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CAudioParamStorage storage;
        storage.clear(c.strings ? CAudioParamLayout::text() : CAudioParamLayout::real(1));
        EXPECT_EQ(firstLine(loadBytes(storage, c.form)), c.message);
    }
}

TEST(CAudioParamStorage, AStreamThatCannotTellItsEndLoadsTheSameValues)
{
    CAudioParamStorage storage;
    storage.clear(CAudioParamLayout::real(1));
    // 20000 reals take 160000 bytes, more than twice the 65536 that one read may ask for, so the
    // values have to arrive in at least three steps.
    std::vector<double> many(20000);
    for (size_t k = 0; k < many.size(); ++k)
        many[k] = static_cast<double>(k) * 0.5;
    ASSERT_TRUE(write(storage, 1, 0, many));
    Bytes bytes = saved(storage);

    pwtest::UnsizedReader reader(bytes);
    CAudioParamStorage loaded;
    loaded.clear(CAudioParamLayout::real(1));
    ASSERT_EQ(loaded.load(reader), nullptr);
    EXPECT_EQ(saved(loaded), bytes);
    EXPECT_LE(reader.largestRead, 8192 * 8);

    // A false element count fails at the real end of the data.
    Bytes lying = ByteBuilder().u32(1).u32(1).u32(0).u32(1).u32(60000).real(1).bytes;
    pwtest::UnsizedReader lyingReader(lying);
    std::string message = firstLine(loaded.load(lyingReader));
    EXPECT_EQ(message.rfind("Premature end of memory resource", 0), 0u) << message;
    // The single real that was present is not kept as an element.
    EXPECT_EQ(loaded.elementCounts[0], 0);
}

// Component 0 has the minimum 10 and the maximum 0, so its range is 0 to 10: 12 becomes 10, -1
// becomes 0 and 4 stays. Component 1 runs from -1 to 1: 5 becomes 1, -5 becomes -1 and 0.5 stays.
// The second group shows that the limits apply beyond group 0.
TEST(CAudioParamStorage, ClampValuesUsesTheSmallerLimitAsLowerBound)
{
    CAudioParamInfo info;
    info.minValues.append(10.0);
    info.maxValues.append(0.0);
    info.minValues.append(-1.0);
    info.maxValues.append(1.0);
    CAudioParamStorage storage;
    storage.clear(CAudioParamLayout::real(2));
    ASSERT_TRUE(write(storage, 0, 0, {12.0, 5.0, -1.0, -5.0, 4.0, 0.5}, false, 2));
    ASSERT_TRUE(write(storage, 1, 0, {10.5, 1.0}, false, 2));
    storage.clampValues(info);
    EXPECT_EQ(groupOf(storage, 0), (std::vector<double>{10.0, 1.0, 0.0, -1.0, 4.0, 0.5}));
    EXPECT_EQ(groupOf(storage, 1), (std::vector<double>{10.0, 1.0}));
}

// -1 selects all groups or all elements. A single group keeps its index, with empty groups before
// it. An element index keeps the elements up to and including it: 1 gives {1, 2}, and 7 is past
// the end and gives the whole group. A group that does not exist leaves no groups at all.
TEST(CAudioParamStorage, CopyFromLaysTheStorageOutFromTheInformation)
{
    CAudioParamInfo info;
    info.elementSize = 1;
    info.dataType = CAudioParamInfo::kDataTypeNumeric;
    info.revision = 2;
    for (std::vector<double> group : {std::vector<double>{1, 2, 3}, std::vector<double>{4}, std::vector<double>{5, 6}}) {
        CAudioParamInfo::CDefGroup* defaults = info.appendDefGroup();
        for (double v : group)
            defaults->values.append(v);
    }
    struct Case { int32_t group; int32_t element; std::vector<std::vector<double>> groups; };
    const Case cases[] = {
        {-1, -1, {{1, 2, 3}, {4}, {5, 6}}},
        {2, -1, {{}, {}, {5, 6}}},
        {-1, 0, {{1}, {4}, {5}}},
        {0, 1, {{1, 2}}},
        {0, 7, {{1, 2, 3}}},
        {5, -1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "group " << c.group << " element " << c.element);
        CAudioParamStorage storage;
        // Starts with a different layout, which copyFrom has to replace without a clear in
        // between.
        storage.clear(CAudioParamLayout::real(3));
        storage.copyFrom(info, c.group, c.element);
        EXPECT_TRUE(storage.isLayoutSet);
        EXPECT_EQ(storage.layout.elementSize, 1);
        // The information's revision ends up in the reserved field of the layout, so changes made
        // for another revision no longer match.
        EXPECT_EQ(storage.layout.reserved, 2u);
        // The defaults come from the information's first group in all cases, even when another
        // group or a missing one is selected.
        EXPECT_EQ(std::vector<double>(storage.defaultValues.begin(), storage.defaultValues.end()),
                  (std::vector<double>{1, 2, 3}));
        ASSERT_EQ(storage.groupCount, static_cast<int32_t>(c.groups.size()));
        for (int32_t g = 0; g < storage.groupCount; ++g)
            EXPECT_EQ(groupOf(storage, g), c.groups[static_cast<size_t>(g)]) << "group " << g;
    }
}

TEST(CAudioParamStorage, CopyFromCopiesTheItemsOfTextDefaults)
{
    CAudioParamInfo info;
    info.elementSize = 1;
    info.dataType = CAudioParamInfo::kDataTypeString;
    CAudioParamInfo::CDefGroup* defaults = info.appendDefGroup();
    // addString returns the new item's id, and that id is what the group stores as its value.
    defaults->values.append(info.dataItems.addString(CString("L")));
    defaults->values.append(info.dataItems.addString(CString("R")));
    CAudioParamStorage storage;
    storage.copyFrom(info, -1, -1);
    EXPECT_EQ(textsOf(storage, 0), (std::vector<std::string>{"L", "R"}));
    // Two defaults and two elements, all copies of their own.
    EXPECT_EQ(storage.items.itemCount(), 4);
    // Takes away the source's items; the texts must still be there, because the storage holds
    // copies.
    info.dataItems.clear();
    EXPECT_EQ(textsOf(storage, 0), (std::vector<std::string>{"L", "R"}));
}

TEST(CAudioParamStorage, FirstValueFallsBackToTheDefaults)
{
    CAudioParamStorage storage;
    // Without a layout there are neither groups nor defaults, and the answer is 0.
    EXPECT_EQ(storage.firstValue(0), 0.0);
    storage.clear(CAudioParamLayout::real(1));
    CAudioParamData none;
    const double defaults[] = {0.75};
    storage.setDefaultValues(defaults, 1, none);
    ASSERT_TRUE(write(storage, 1, 0, {0.25}));
    EXPECT_EQ(storage.firstValue(1), 0.25);
    // Group 0 exists but is empty, having been added by the write to group 1; group 7 does not
    // exist. Both fall back to the default.
    EXPECT_EQ(storage.firstValue(0), 0.75);
    EXPECT_EQ(storage.firstValue(7), 0.75);
}

TEST(CAudioParamStorage, DestroyKeepsTheLayout)
{
    CAudioParamStorage storage;
    storage.clear(CAudioParamLayout::text());
    ASSERT_TRUE(writeTexts(storage, 0, 0, {"a"}));
    storage.destroy();
    EXPECT_EQ(storage.groupCount, 0);
    EXPECT_EQ(storage.items.itemCount(), 0);
    // The id counter starts over too, not just the set of items.
    EXPECT_EQ(storage.items.lastId(), 0);
    // Unlike the values, the layout outlives destroy, so the storage still counts as laid out for
    // text.
    EXPECT_TRUE(storage.isLayoutSet);
    EXPECT_EQ(storage.layout, CAudioParamLayout::text());
}
