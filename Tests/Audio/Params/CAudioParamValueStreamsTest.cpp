/*
 * Checks how a parameter's values are saved to a byte block, loaded from one, and reset to
 * defaults by loadElement. Most load tests build a block by hand, put it into a CDataBuffer and
 * call loadValues, whose group, element and flags choose the target: the whole storage, one group,
 * one element, the template row or the defaults. Results are read from the storage, while the
 * queue and undo step in the context show what was announced and recorded. A load returns null on
 * success; a failed one returns an error chain and leaves the values as they were. No collector is
 * involved, so the helper class holds both the parameter and its name.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Audio/Params/CAudioParam.h"
#include "Audio/Values/CAudioParamChange.h"
#include "Audio/Values/CAudioParamChangeContext.h"
#include "Audio/Values/CAudioParamChangeQueue.h"
#include "Audio/Values/CAudioParamTimedChange.h"
#include "Audio/Undo/CAudioParamUndoStep.h"
#include "Audio/Support/ParamTestSupport.h"
#include "Core/Base/CDataBuffer.h"
#include "Support/TestSupport.h"

using namespace brv;
using paramtest::ByteBuilder;
using paramtest::Bytes;

namespace {

// A parameter outside any collector, named by a key of the test's own, with a real or text
// information over 0 .. 100 whose default groups are given.
class TestParam
{
public:
    // Defines the parameter through setValuesByName, which fills its template row, groups and
    // defaults from the information. defaultGroups lists plain values, so with an element size of
    // 2 a group {1, 2} is one element.
    TestParam(const char* fullName, const std::vector<std::vector<double>>& defaultGroups, int32_t elementSize = 1)
        : key(fullName)
    {
        // param.name is a pointer to the key member. A copied TestParam would still point at the
        // key of the object it came from, so instances are used in place.
        param.name = &key;
        CAudioParamInfo info;
        info.paramName = key;
        info.elementSize = elementSize;
        info.dataType = CAudioParamInfo::kDataTypeNumeric;
        // Each component of an element needs a minimum and a maximum of its own; loaded values are
        // clamped to this range.
        for (int32_t c = 0; c < elementSize; ++c) {
            info.minValues.append(0.0);
            info.maxValues.append(100.0);
        }
        for (const std::vector<double>& group : defaultGroups) {
            CAudioParamInfo::CDefGroup* defGroup = info.appendDefGroup();
            for (double value : group)
                defGroup->values.append(value);
        }
        param.setValuesByName(&info, nullptr, nullptr);
    }

    // A text parameter whose template row holds one text per entry of texts.
    struct Text
    {
    };
    // The Text argument carries no data and just selects this constructor. The texts are stored as
    // items of the information, and the default values are their ids held as numbers.
    TestParam(Text, const char* fullName, const std::vector<std::string>& texts) : key(fullName)
    {
        param.name = &key;
        CAudioParamInfo info;
        info.paramName = key;
        info.elementSize = 1;
        info.dataType = CAudioParamInfo::kDataTypeString;
        info.minValues.append(0.0);
        // The values of a text parameter are item ids, so the upper bound has to be the largest
        // id. With a maximum of 100, clamping would turn a larger id into that of another item.
        info.maxValues.append(CAudioParamInfo::kItemIdMaximum);
        CAudioParamInfo::CDefGroup* defGroup = info.appendDefGroup();
        for (const std::string& text : texts)
            defGroup->values.append(info.dataItems.addString(CString(text.c_str())));
        param.setValuesByName(&info, nullptr, nullptr);
    }

    // Writes values as the whole of group, without undo or queue.
    void write(int32_t group, const std::vector<double>& values)
    {
        CAudioParamChange change;
        change.groupIndex = group;
        // values counts single numbers while the change counts elements. Three numbers at element
        // size 1 are 3 elements; at size 2 the division gives 1 and the odd number is left out.
        change.elementCount = static_cast<int32_t>(values.size()) / param.values.layout.elementSize;
        // Truncation makes this write the whole group: {9} over {5, 7} leaves {9}, not {9, 7}.
        change.truncate = true;
        change.origin = this;
        change.layout = param.values.layout;
        // The change merely points into values, so the caller's vector has to stay alive until
        // setValues returns.
        change.values = values.data();
        change.items = &param.values.items;
        param.setValues(&change, nullptr, nullptr);
    }

    // Writes text as the only element of group of a text parameter.
    void writeText(int32_t group, const char* text)
    {
        // The text comes in an item set of its own, whereas write hands over the parameter's. The
        // parameter has to take the text over, since source and id end with this call.
        CAudioParamData source;
        const double id = source.addString(CString(text));
        CAudioParamChange change;
        change.groupIndex = group;
        change.elementCount = 1;
        change.truncate = true;
        change.layout = param.values.layout;
        change.values = &id;
        change.items = &source;
        param.setValues(&change, nullptr, nullptr);
    }

    std::vector<double> group(int32_t g) const { return groupOf(param.values, g); }
    // Turns the stored numbers back into item ids and looks each up in the parameter's own item
    // set, so a text that was not carried over would show.
    std::vector<std::string> texts(int32_t g) const
    {
        std::vector<std::string> out;
        for (double id : group(g))
            out.push_back(pwtest::str(param.values.items.getString(CAudioParamData::idOfValue(id))));
        return out;
    }
    std::vector<double> templateRow() const
    {
        return std::vector<double>(param.values.defaultValues.begin(), param.values.defaultValues.end());
    }

    // Copies one group's raw values, element count times element size. An absent group and an
    // empty one both give {}, so tests that need to tell them apart check groupCount as well.
    static std::vector<double> groupOf(const CAudioParamStorage& storage, int32_t g)
    {
        // Guards the two arrays below, which are indexed by group. There is no check below zero,
        // so g must not be negative.
        if (g >= storage.groupCount)
            return {};
        const double* values = storage.groupValues[g];
        const int32_t count = storage.elementCounts[g] * storage.layout.elementSize;
        return count > 0 ? std::vector<double>(values, values + count) : std::vector<double>();
    }

    // key is declared before param because members are built in this order and destroyed in
    // reverse, so the name outlives the parameter that points to it.
    CString key;
    CAudioParam param;
};

// The block of a parameter name and a one-group real storage of element size esize.
Bytes realBlock(const std::string& name, uint32_t esize, const std::vector<std::vector<double>>& groups)
{
    ByteBuilder b;
    // After the name and a leading 1 come the element size, the data type, 0 for real values, and
    // the number of groups.
    b.str(name).u32(1).u32(esize).u32(0).u32(static_cast<uint32_t>(groups.size()));
    for (const std::vector<double>& group : groups) {
        // Each group starts with its number of elements, not of values: {1, 2} at element size 2
        // is written as 1.
        b.u32(static_cast<uint32_t>(group.size() / esize));
        for (double v : group)
            b.real(v);
    }
    return b.bytes;
}

void fill(CDataBuffer& buffer, const Bytes& bytes)
{
    // allocate is called for empty bytes too, so a reused buffer does not keep its old content.
    // The copy is skipped then, because memcpy must not be given a null pointer even for zero
    // bytes.
    uint8_t* at = buffer.allocate(static_cast<int32_t>(bytes.size()));
    if (!bytes.empty())
        std::memcpy(at, bytes.data(), bytes.size());
}

Bytes bytesOf(const CDataBuffer& buffer)
{
    return Bytes(buffer.data(), buffer.data() + buffer.size());
}

// One queued change as the test reads it.
struct Seen
{
    int32_t group;
    int32_t start;
    int32_t count;
    bool truncate;
    std::vector<double> values;
};

// Walks the queue from its first node and copies the values of each change, so the result stays
// usable after the queue is gone.
std::vector<Seen> seenIn(const CAudioParamChangeQueue& queue)
{
    std::vector<Seen> out;
    for (const CAudioParamChangeQueue::Node* node = queue.first(); node != nullptr; node = node->next) {
        const CAudioParamChange& c = node->record->change;
        Seen seen{c.groupIndex, c.elementStart, c.elementCount, c.truncate, {}};
        // A change may come without a values pointer. It is still listed, with its values left
        // empty.
        if (c.values != nullptr)
            seen.values.assign(c.values, c.values + c.elementCount * c.layout.elementSize);
        out.push_back(seen);
    }
    return out;
}

// "audio.gain" has ten characters, so a prefix of 6 leaves "gain", and one of 10 or more leaves an
// empty name instead of reading past the end. A negative length counts as 0.
TEST(CAudioParamValueStreams, SavedBlockIsTheNameLessItsPrefixThenTheStoredValues)
{
    struct Case
    {
        const char* what;
        int32_t prefixLength;
        int32_t group;
        Bytes expected;
    };
    TestParam p("audio.gain", {{5.0, 7.0}});
    // Adds a second group, so that a single saved group can be told from the whole storage. The
    // block does not record which group it came from: group 1 alone is written as a block of one
    // group.
    p.write(1, {9.0});
    const Case cases[] = {
        {"whole name, every group", 0, -1, realBlock("audio.gain", 1, {{5.0, 7.0}, {9.0}})},
        {"a negative prefix keeps the whole name", -3, 1, realBlock("audio.gain", 1, {{9.0}})},
        {"prefix cut off", 6, 0, realBlock("gain", 1, {{5.0, 7.0}})},
        {"a prefix as long as the name leaves it empty", 10, -1, realBlock("", 1, {{5.0, 7.0}, {9.0}})},
        {"a prefix beyond the name leaves it empty", 40, -1, realBlock("", 1, {{5.0, 7.0}, {9.0}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CDataBuffer out;
        p.param.saveValues(&out, nullptr, c.group, c.prefixLength);
        EXPECT_EQ(bytesOf(out), c.expected);
    }
}

// A whole load replaces the target's four groups with the two in the block. The name in the block
// need not match the target's. Four changes follow, for groups 0 and 1 with their values and for
// groups 2 and 3 with a count of 0, so that listeners learn to empty them.
TEST(CAudioParamValueStreams, WholeStorageRoundTripAnnouncesEveryGroupAndTheVanishedOnes)
{
    TestParam source("audio.gain", {{5.0}});
    source.write(0, {1.0, 2.0});
    source.write(1, {3.0});
    CDataBuffer block;
    source.param.saveValues(&block, nullptr, -1, 0);

    // The template value 50 occurs nowhere in the block, so the later check can tell that the row
    // was left alone.
    TestParam target("other.name", {{50.0}});
    target.write(1, {60.0});
    target.write(2, {70.0, 71.0});
    target.write(3, {80.0});
    CAudioParamChangeQueue queue;
    CAudioParamChangeContext context;
    context.queue = &queue;
    ASSERT_EQ(target.param.loadValues(&block, nullptr, false, &context, -1, -1, false), nullptr);

    EXPECT_EQ(target.param.values.groupCount, 2);
    EXPECT_EQ(target.group(0), (std::vector<double>{1.0, 2.0}));
    EXPECT_EQ(target.group(1), (std::vector<double>{3.0}));
    EXPECT_EQ(target.templateRow(), (std::vector<double>{50.0})) << "the stored form carries no template row";

    std::vector<Seen> seen = seenIn(queue);
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0].group, 0);
    EXPECT_EQ(seen[0].values, (std::vector<double>{1.0, 2.0}));
    EXPECT_TRUE(seen[0].truncate);
    EXPECT_EQ(seen[1].group, 1);
    EXPECT_EQ(seen[1].values, (std::vector<double>{3.0}));
    for (int k = 2; k < 4; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(seen[k].group, k) << "groups the block does not hold are announced";
        EXPECT_EQ(seen[k].count, 0);
        EXPECT_TRUE(seen[k].truncate);
    }
}

TEST(CAudioParamValueStreams, WholeStorageLoadRecordsUndoOfGrownKeptAndVanishedGroups)
{
    TestParam target("audio.gain", {{5.0}});
    target.write(1, {6.0});
    target.write(2, {7.0});
    CDataBuffer block;
    fill(block, realBlock("x", 1, {{1.0}, {2.0, 3.0}}));
    CAudioParamUndoStep step(CString("load"), false, -1);
    CAudioParamChangeContext context;
    context.undo = &step;
    ASSERT_EQ(target.param.loadValues(&block, nullptr, false, &context, -1, -1, false), nullptr);

    // The entry goes by the parameter's own name, not by the "x" in the block.
    auto* entry = step.entries.find(CString("audio.gain"));
    ASSERT_NE(entry, nullptr);
    struct Row
    {
        int32_t group;
        int32_t before;
        int32_t after;
    };
    // Group 0 goes from {5} to {1}, one element each. Group 1 grows from {6} to {2, 3}. Group 2
    // held {7} and is missing from the block, so its count afterwards is 0, but it needs a row all
    // the same.
    const Row rows[] = {{0, 1, 1}, {1, 1, 2}, {2, 1, 0}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.group);
        CAudioParamUndoRow* row = entry->value.findRow(r.group);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->beforeCount, r.before);
        EXPECT_EQ(row->afterCount, r.after);
    }
}

// A load is all or nothing. In the first case group 0 is complete in the block, while group 1
// announces three elements and brings one; even so, the readable group 0 does not replace {11,
// 12}.
TEST(CAudioParamValueStreams, FailedWholeStorageLoadLeavesTheValuesAsTheyWere)
{
    struct Case
    {
        const char* what;
        Bytes block;
        const char* message;   // the first line of the chain
    };
    ByteBuilder cut;
    cut.str("x").u32(1).u32(1).u32(0).u32(2).u32(1).real(1.0).u32(3).real(2.0);   // group 1 short of values
    // A null message means that the first line of the chain is not compared. That the load fails
    // and adds a line of its own is checked for each case.
    const Case cases[] = {
        {"values cut short in the second group", cut.bytes, nullptr},
        {"another element size", realBlock("x", 2, {{1.0, 2.0}}),
         "Unsupported storage format (esize=2, dtype=0; should be: esize=1, dtype=0)."},
        {"no name", Bytes{1, 0}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestParam target("audio.gain", {{5.0}});
        target.write(0, {11.0, 12.0});
        target.write(1, {13.0});
        CDataBuffer block;
        fill(block, c.block);
        CAudioParamChangeQueue queue;
        CAudioParamUndoStep step(CString("load"), false, -1);
        CAudioParamChangeContext context;
        context.queue = &queue;
        context.undo = &step;
        std::vector<std::string> lines =
            pwtest::takeLines(target.param.loadValues(&block, nullptr, false, &context, -1, -1, false));
        ASSERT_FALSE(lines.empty());
        if (c.message != nullptr) {
            EXPECT_EQ(lines[0], c.message);
        }
        EXPECT_TRUE(paramtest::hasLine(lines, "Sources/Audio/Params/CAudioParam( ", " )"));
        EXPECT_EQ(target.group(0), (std::vector<double>{11.0, 12.0}));
        EXPECT_EQ(target.group(1), (std::vector<double>{13.0}));
        EXPECT_TRUE(queue.isEmpty()) << "nothing is announced";
    }
}

TEST(CAudioParamValueStreams, TextStorageWithAnUnknownItemIdFailsAndKeepsItsTexts)
{
    TestParam target(TestParam::Text{}, "audio.names", {"Default"});
    // "drums" differs from both the default and the text in the block, so a fallback to either
    // would show.
    target.writeText(0, "drums");
    ByteBuilder b;
    // One item, id 1, text "bus"; the element names id 2, which the set does not hold.
    b.str("x").u32(1).u32(1).u32(1).u32(1).u32(1).u32(1).u32(1).str("bus").u32(1).u32(2);
    CDataBuffer block;
    fill(block, b.bytes);
    EXPECT_FALSE(pwtest::takeLines(target.param.loadValues(&block, nullptr, false, nullptr, -1, -1, false)).empty());
    EXPECT_EQ(target.texts(0), (std::vector<std::string>{"drums"}));

    // The same block naming id 1 loads.
    b.bytes.resize(b.bytes.size() - 4);
    // The resize dropped the last four bytes, which are the element's id, and this appends id 1 in
    // their place. Nothing else differs, so the unknown id alone made the first load fail.
    b.u32(1);
    fill(block, b.bytes);
    ASSERT_EQ(target.param.loadValues(&block, nullptr, false, nullptr, -1, -1, false), nullptr);
    EXPECT_EQ(target.texts(0), (std::vector<std::string>{"bus"}));
}

// Values out of range are corrected, not refused: -4 becomes 0, 400 becomes 100, and 40 passes
// unchanged. The rule is checked for each target, since defaults and groups are written to
// different places.
TEST(CAudioParamValueStreams, LoadedValuesAreClampedIntoTheRange)
{
    struct Case
    {
        const char* what;
        bool toDefaults;
        int32_t group;
        int32_t element;
    };
    const Case cases[] = {
        {"whole storage", false, -1, -1},
        {"one group", false, 0, -1},
        {"defaults", true, -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestParam target("audio.gain", {{5.0}});
        CDataBuffer block;
        fill(block, realBlock("x", 1, {{-4.0, 40.0, 400.0}}));
        ASSERT_EQ(target.param.loadValues(&block, nullptr, c.toDefaults, nullptr, c.group, c.element, false), nullptr);
        // The defaults have a storage of their own, so the check looks there when toDefaults was
        // set.
        const CAudioParamStorage& loaded = c.toDefaults ? target.param.defaults : target.param.values;
        EXPECT_EQ(TestParam::groupOf(loaded, 0), (std::vector<double>{0.0, 40.0, 100.0}));
    }
}

// Loading defaults leaves the current values alone, so it raises neither a change nor an undo row,
// although the context offers room for both. The defaults may then hold more groups than the
// values, here three against two.
TEST(CAudioParamValueStreams, LoadingDefaultsChangesNoValueAndTellsNobody)
{
    TestParam target("audio.gain", {{5.0}, {6.0}});
    CDataBuffer block;
    fill(block, realBlock("x", 1, {{1.0}, {2.0}, {3.0}}));
    CAudioParamChangeQueue queue;
    CAudioParamUndoStep step(CString("load"), false, -1);
    CAudioParamChangeContext context;
    context.queue = &queue;
    context.undo = &step;
    ASSERT_EQ(target.param.loadValues(&block, nullptr, true, &context, -1, -1, false), nullptr);
    EXPECT_EQ(target.group(0), (std::vector<double>{5.0}));
    EXPECT_EQ(target.group(1), (std::vector<double>{6.0}));
    EXPECT_EQ(target.param.defaults.groupCount, 3);
    EXPECT_EQ(TestParam::groupOf(target.param.defaults, 2), (std::vector<double>{3.0}));
    EXPECT_TRUE(queue.isEmpty());
    EXPECT_EQ(step.rowCount(), 0);
}

// A load into one group or element takes its data from the block's first group, whatever the index
// of the target, so a saved group can be loaded into another one.
TEST(CAudioParamValueStreams, OneGroupOrElementIsWrittenFromTheFirstStoredGroup)
{
    struct Case
    {
        const char* what;
        int32_t group;
        int32_t element;
        // The flag matters for a single element: writing 1 to element 1 of {20, 21, 22} gives {20,
        // 1, 22}, or {20, 1} when the rest is cut off. A whole group is truncated anyway, as the
        // first case shows with the flag false.
        bool truncate;
        std::vector<double> group2;
        Seen change;
    };
    // Group 2 holds {20, 21, 22} before each load; the block's first group is {1, 2, 3} and
    // its second {9}, which no single-group load reads.
    const Case cases[] = {
        {"whole group", 2, -1, false, {1.0, 2.0, 3.0}, {2, 0, 3, true, {1.0, 2.0, 3.0}}},
        {"one element takes only the first stored one", 2, 1, false, {20.0, 1.0, 22.0}, {2, 1, 1, false, {1.0}}},
        {"one element with truncation", 2, 1, true, {20.0, 1.0}, {2, 1, 1, true, {1.0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestParam target("audio.gain", {{5.0}});
        // Written without a queue, so the queue made below holds the load's change alone.
        target.write(2, {20.0, 21.0, 22.0});
        CDataBuffer block;
        fill(block, realBlock("x", 1, {{1.0, 2.0, 3.0}, {9.0}}));
        CAudioParamChangeQueue queue;
        CAudioParamChangeContext context;
        context.queue = &queue;
        ASSERT_EQ(target.param.loadValues(&block, nullptr, false, &context, c.group, c.element, c.truncate), nullptr);
        EXPECT_EQ(target.group(2), c.group2);
        std::vector<Seen> seen = seenIn(queue);
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].group, c.change.group);
        EXPECT_EQ(seen[0].start, c.change.start);
        EXPECT_EQ(seen[0].count, c.change.count);
        EXPECT_EQ(seen[0].truncate, c.change.truncate);
        EXPECT_EQ(seen[0].values, c.change.values);
    }
}

// If the first stored group is empty, the load does not go on to the second. The 4 is ignored and
// defaults are written, just as for a block without groups.
TEST(CAudioParamValueStreams, BlockWithoutValuesWritesTheDefaultsInstead)
{
    struct Case
    {
        const char* what;
        Bytes block;
    };
    const Case cases[] = {
        {"first group empty", realBlock("x", 1, {{}, {4.0}})},
        {"no group", realBlock("x", 1, {})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestParam target("audio.gain", {{5.0, 6.0}});
        target.write(1, {30.0, 31.0});
        CDataBuffer block;
        fill(block, c.block);
        // Element 1 receives 5, the template row's element 0, and not the 6 at its own position.
        ASSERT_EQ(target.param.loadValues(&block, nullptr, false, nullptr, 1, 1, false), nullptr);
        EXPECT_EQ(target.group(1), (std::vector<double>{30.0, 5.0})) << "the template row's first element";
        // The block is loaded again without being filled anew, so a load leaves the buffer
        // readable.
        ASSERT_EQ(target.param.loadValues(&block, nullptr, false, nullptr, 1, -1, false), nullptr);
        EXPECT_EQ(target.group(1), std::vector<double>()) << "a whole group other than 0 is emptied";
    }
}

// The template row can be extended only at its end, because a write further out would leave
// elements without a value. With two elements in the row, 2 is the next index and 3 is turned
// down.
TEST(CAudioParamValueStreams, TemplateRowGrowsOnlyByTheNextElement)
{
    // The capture starts before the load, or its message would be missed.
    pwtest::LogCapture log;
    TestParam target("audio.gain", {{5.0, 6.0}});
    target.write(1, {30.0});
    CDataBuffer block;
    fill(block, realBlock("x", 1, {{9.0, 8.0}}));

    // An element out of order is not reported as an error: the call logs, changes nothing and
    // still returns null, so the result does not reveal it.
    ASSERT_EQ(target.param.loadValues(&block, nullptr, false, nullptr, CAudioParamChange::kResetGroup, 3, false),
              nullptr);
    EXPECT_TRUE(log.has("Unexpected LoadElement 3 (expected 2), param 'audio.gain'."));
    EXPECT_EQ(target.templateRow(), (std::vector<double>{5.0, 6.0}));
    EXPECT_EQ(target.param.values.groupCount, 2);

    // Appends the block's first value, 9, and leaves the 8 unused. Group 1 with its 30 is lost in
    // the process.
    ASSERT_EQ(target.param.loadValues(&block, nullptr, false, nullptr, CAudioParamChange::kResetGroup, 2, false),
              nullptr);
    EXPECT_EQ(target.templateRow(), (std::vector<double>{5.0, 6.0, 9.0}));
    EXPECT_EQ(target.group(0), (std::vector<double>{5.0, 6.0, 9.0}));
    EXPECT_EQ(target.param.values.groupCount, 1) << "a template-row change replaces the whole storage";

    // Index 0 is no extension: the row of three elements gives way to a row of one.
    ASSERT_EQ(target.param.loadValues(&block, nullptr, false, nullptr, CAudioParamChange::kResetGroup, 0, false),
              nullptr);
    EXPECT_EQ(target.templateRow(), (std::vector<double>{9.0})) << "element 0 starts the row anew";
}

// The kept texts and the new one come from different item sets, in which the same id can stand for
// different texts. The rebuilt storage has to resolve all three.
TEST(CAudioParamValueStreams, TextTemplateRowKeepsItsTextsWhenItGrows)
{
    TestParam target(TestParam::Text{}, "audio.names", {"one", "two"});
    ByteBuilder b;
    b.str("x").u32(1).u32(1).u32(1).u32(1).u32(1).u32(1).u32(1).str("three").u32(1).u32(1);
    CDataBuffer block;
    fill(block, b.bytes);
    ASSERT_EQ(target.param.loadValues(&block, nullptr, false, nullptr, CAudioParamChange::kResetGroup, 2, false),
              nullptr);
    EXPECT_EQ(target.texts(0), (std::vector<std::string>{"one", "two", "three"}));
}

// loadElement writes defaults without any block; group and element select how much. For a negative
// group other than kResetGroup the element is ignored, as the case with -5 and 3 shows.
// kResetGroup rebuilds the template row and leaves a single group equal to it.
TEST(CAudioParamValueStreams, LoadElementWritesTheDefaultsOfEachSelection)
{
    struct Case
    {
        const char* what;
        int32_t group;
        int32_t element;
        std::vector<std::vector<double>> groups;   // afterwards
        std::vector<double> templateRow;           // afterwards
    };
    // Before each case: information defaults {5, 6} then {8}; template row {5, 6}, group 0
    // {1, 2}, group 1 {3}, group 2 {4}.
    const Case cases[] = {
        {"every group: group 0 the template row, the rest emptied", -1, -1, {{5.0, 6.0}, {}, {}}, {5.0, 6.0}},
        {"any negative group counts as every group", -5, 3, {{5.0, 6.0}, {}, {}}, {5.0, 6.0}},
        {"group 0 whole", 0, -1, {{5.0, 6.0}, {3.0}, {4.0}}, {5.0, 6.0}},
        {"another group whole is emptied", 1, -1, {{1.0, 2.0}, {}, {4.0}}, {5.0, 6.0}},
        {"one element takes the template row's first", 2, 0, {{1.0, 2.0}, {3.0}, {5.0}}, {5.0, 6.0}},
        {"template row from the information", CAudioParamChange::kResetGroup, -1, {{5.0, 6.0}}, {5.0, 6.0}},
        {"template row of one element", CAudioParamChange::kResetGroup, 0, {{5.0}}, {5.0}},
        {"template row extended by the next default", CAudioParamChange::kResetGroup, 2, {{5.0, 6.0, 5.0}},
         {5.0, 6.0, 5.0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The information's second group {8} appears in no expected result: a whole group other
        // than 0 is emptied here, whereas setGroupValues gives it its own defaults. Extending the
        // row at index 2 runs past the two defaults {5, 6} and takes their first, 5.
        TestParam target("audio.gain", {{5.0, 6.0}, {8.0}});
        // The groups get values unlike the defaults, so an untouched group cannot be mistaken for
        // a reset one.
        target.write(0, {1.0, 2.0});
        target.write(1, {3.0});
        target.write(2, {4.0});
        target.param.loadElement(c.group, c.element, true, nullptr, nullptr);
        // Stops before the loop if the counts differ, since c.groups is indexed by the stored
        // count.
        ASSERT_EQ(target.param.values.groupCount, static_cast<int32_t>(c.groups.size()));
        for (int32_t g = 0; g < target.param.values.groupCount; ++g) {
            SCOPED_TRACE(g);
            EXPECT_EQ(target.group(g), c.groups[g]);
        }
        EXPECT_EQ(target.templateRow(), c.templateRow);
    }
}

// With two elements in the row the next index is 2, so 4 is turned down and logged. Group 1 keeps
// its 3, which an accepted change of the template row would have removed.
TEST(CAudioParamValueStreams, LoadElementRefusesToExtendTheTemplateRowOutOfOrder)
{
    pwtest::LogCapture log;
    TestParam target("audio.gain", {{5.0, 6.0}});
    target.write(1, {3.0});
    target.param.loadElement(CAudioParamChange::kResetGroup, 4, true, nullptr, nullptr);
    EXPECT_TRUE(log.has("Unexpected Element 4 (expected 2), param 'audio.gain'."));
    EXPECT_EQ(target.templateRow(), (std::vector<double>{5.0, 6.0}));
    EXPECT_EQ(target.group(1), (std::vector<double>{3.0}));
}

// Index 1 equals the row's length, so the extension is accepted. The information has no second
// default, so the text of its first is copied.
TEST(CAudioParamValueStreams, LoadElementOfATextTemplateRowCopiesTheDefaultText)
{
    TestParam target(TestParam::Text{}, "audio.names", {"first"});
    target.param.loadElement(CAudioParamChange::kResetGroup, 1, true, nullptr, nullptr);
    EXPECT_EQ(target.texts(0), (std::vector<std::string>{"first", "first"}));
}

} // namespace
