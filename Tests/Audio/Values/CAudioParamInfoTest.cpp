/*
 * Checks how a parameter's description is built from plain texts: converter names become converter
 * pointers, range texts become minima and maxima, and default texts become groups of values.
 * Numeric descriptions resolve their converters first, because the range and default texts are
 * turned into numbers afterwards; text and raw ones are parsed here without converters and hold
 * item ids as values. A parse step returns null on success and otherwise an error chain, which the
 * tests take apart into a message line and a line naming the description. The last test copies a
 * finished description and then alters the source.
 */
#include "Audio/Values/CAudioParamInfo.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Audio/Values/CAudioParamDataItemRaw.h"
#include "Audio/Support/ParamTestSupport.h"
#include "Support/TestSupport.h"

using namespace pwtest;
using paramtest::SharedConverters;

namespace brv {
namespace {

using Groups = std::vector<std::vector<double>>;

// Copies the values out into nested vectors, so that a whole set of groups compares with one ==
// and an expected value can be written as a literal such as {{1, 2}, {3}}.
Groups groupsOf(const CAudioParamInfo& info)
{
    Groups groups;
    for (const CAudioParamInfo::CDefGroup* group : info.defGroups)
        groups.emplace_back(group->values.begin(), group->values.end());
    return groups;
}

// A numeric information of elementSize components, each served by converter.
void prepare(CAudioParamInfo& info, int32_t elementSize, const char* converterPath)
{
    // Must be set before the names are parsed: parseConverterNames compares the number of
    // converters with it.
    info.elementSize = elementSize;
    for (int32_t c = 0; c < elementSize; ++c)
        info.converterNames.append(CString(converterPath));
    // A fatal assertion leaves only the function it stands in, which is why this helper returns
    // void. After a failure here the calling test still runs on, with the failure recorded.
    ASSERT_EQ(info.parseConverterNames(), nullptr);
}

// Recognizes the second line of a failure by its two ends; the text between them is left open.
// rfind with position 0 can match only at the start of the line, so it works as a prefix test.
bool isInfoLine(const std::string& line)
{
    return line.rfind("Sources/Audio/Values/CAudioParamInfo( ", 0) == 0 && endsWith(line, " )");
}

TEST(CAudioParamInfo, ResolvesConverterNamesFromTheSharedRoot)
{
    // Set up before any name is parsed, since the names below are looked up among the converters
    // it provides.
    SharedConverters shared;
    CAudioParamInfo info;
    info.elementSize = 2;
    info.converterNames.append(CString("shared::audio.paramcvt.gain"));
    // A name without the "shared::" prefix is looked up from the same root, so both spellings must
    // work.
    info.converterNames.append(CString("audio.paramcvt.freq"));
    ASSERT_EQ(info.parseConverterNames(), nullptr);
    ASSERT_EQ(info.converters.count(), 2);
    // Compares pointers: the description refers to the shared converter object itself and does not
    // make one of its own.
    EXPECT_EQ(info.converters[0], shared.gain);
    EXPECT_EQ(info.converters[1], shared.freq);
}

// A name fails when it is empty, names nothing, or names something that is not a converter, such
// as the bare prefix "shared::audio.paramcvt". The last case resolves its single name and then
// fails on the count, 1 against an element size of 3.
TEST(CAudioParamInfo, ConverterNamesThatResolveToNoConverterFail)
{
    SharedConverters shared;
    struct Case
    {
        std::vector<const char*> names;
        int32_t elementSize;
        const char* message;
    };
    const std::vector<Case> cases = {
        {{"shared::audio.paramcvt.gain", ""}, 2, "Audio parameter converter '' not found."},
        {{"shared::audio.paramcvt.nothing"}, 1, "Audio parameter converter 'shared::audio.paramcvt.nothing' not found."},
        {{"shared::not-a-converter"}, 1, "Audio parameter converter 'shared::not-a-converter' not found."},
        {{"shared::audio.paramcvt"}, 1, "Audio parameter converter 'shared::audio.paramcvt' not found."},
        {{"shared::audio.paramcvt.gain"}, 3, "Not enough converters defined 1 (should be 3)."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        CAudioParamInfo info;
        info.elementSize = c.elementSize;
        for (const char* name : c.names)
            info.converterNames.append(CString(name));
        std::vector<std::string> lines = takeLines(info.parseConverterNames());
        // Fatal on purpose, because the next lines index both entries.
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[0], c.message);
        EXPECT_TRUE(isInfoLine(lines[1])) << lines[1];
    }
}

TEST(CAudioParamInfo, ConvertsMinimaAndMaximaWithEachComponentsConverter)
{
    SharedConverters shared;
    CAudioParamInfo info;
    info.elementSize = 2;
    info.converterNames.append(CString("shared::audio.paramcvt.gain"));
    info.converterNames.append(CString("shared::audio.paramcvt.time"));
    ASSERT_EQ(info.parseConverterNames(), nullptr);
    // Runs of blanks separate the pieces and blanks at either end do not count. The third maximum,
    // 77, has no component to go to and is ignored.
    ASSERT_EQ(info.convertMinMaxValues(CString(" -18   0.1 "), CString("18 500.0 77")), nullptr);
    ASSERT_EQ(info.minValues.count(), 2);
    ASSERT_EQ(info.maxValues.count(), 2);
    // The gain converter takes decibels to a factor: 10^(-18/20) is 0.125893 and 10^(18/20) is
    // 7.94328. The time converter divides by 1000, so 0.1 becomes 0.0001 and 500 becomes 0.5.
    EXPECT_NEAR(info.minValues[0], 0.125893, 1e-6);
    EXPECT_NEAR(info.maxValues[0], 7.94328, 1e-5);
    EXPECT_NEAR(info.minValues[1], 0.0001, 1e-12);
    EXPECT_NEAR(info.maxValues[1], 0.5, 1e-12);
}

TEST(CAudioParamInfo, RangeTextsWithTooFewPiecesOrNoWidthFail)
{
    SharedConverters shared;
    struct Case
    {
        int32_t elementSize;
        const char* minText;
        const char* maxText;
        const char* message;     // empty: success
    };
    // A text needs at least elementSize pieces; three blanks count as 0 pieces. A minimum above
    // its maximum, as in 10 and 0, is accepted, and only equal limits fail. In "0 3" and "1 3"
    // component 0 differs but component 1 is 3 in both, so element 1 is reported.
    const std::vector<Case> cases = {
        {2, "0", "1 1", "Not enough minimum values defined 1 (should be 2)."},
        {2, "0 5", "   ", "Not enough maximum values defined 0 (should be 2)."},
        {2, "0 5 9", "1 6", ""},
        {1, "10", "0", ""},
        {1, "3", "3", "Zero default min-max values difference detected in element 0."},
        {2, "0 3", "1 3", "Zero default min-max values difference detected in element 1."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.minText) + " / " + c.maxText);
        CAudioParamInfo info;
        prepare(info, c.elementSize, "shared::audio.paramcvt.real");
        std::vector<std::string> lines = takeLines(info.convertMinMaxValues(CString(c.minText), CString(c.maxText)));
        // A null chain yields no lines, so an empty message in the table stands for success.
        if (*c.message == 0) {
            EXPECT_TRUE(lines.empty());
            continue;
        }
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[0], c.message);
        EXPECT_TRUE(isInfoLine(lines[1]));
    }

    // The table checks only that surplus pieces cause no error; this part checks that the kept
    // values are still the first two.
    CAudioParamInfo info;
    prepare(info, 2, "shared::audio.paramcvt.real");
    ASSERT_EQ(info.convertMinMaxValues(CString("0 5 9"), CString("1 6")), nullptr);
    EXPECT_EQ(info.minValues[1], 5.0) << "pieces beyond the element size are ignored";
}

TEST(CAudioParamInfo, TextAndRawParametersTakeTheItemIdRangeWhateverTheTexts)
{
    for (int32_t dataType : {CAudioParamInfo::kDataTypeString, CAudioParamInfo::kDataTypeRaw}) {
        SCOPED_TRACE(dataType);
        // No converter names are given: text and raw data get the fixed range 0 to 8388608 without
        // converting anything, so empty texts are no error here either.
        CAudioParamInfo info;
        info.elementSize = 1;
        info.dataType = dataType;
        ASSERT_EQ(info.convertMinMaxValues(CString(""), CString("")), nullptr);
        ASSERT_EQ(info.minValues.count(), 1);
        EXPECT_EQ(info.minValues[0], 0.0);
        EXPECT_EQ(info.maxValues[0], 8388608.0);
    }
}

// A blank separates the components of an element, a comma the elements and a semicolon the groups.
// With element size 2, "1 2,3 4;5 6" gives a group of two elements, {1, 2, 3, 4}, and a group of
// one, {5, 6}; groups may differ in length.
TEST(CAudioParamInfo, ParsesDefaultValuesIntoGroupsOfWholeElements)
{
    SharedConverters shared;
    struct Case
    {
        int32_t elementSize;
        const char* text;
        Groups groups;
    };
    const std::vector<Case> cases = {
        {1, "0", {{0}}},
        {2, "1 2,3 4;5 6", {{1, 2, 3, 4}, {5, 6}}},
        {1, "1,2,0,0,0,0,0,0", {{1, 2, 0, 0, 0, 0, 0, 0}}},
        {1, "-1,5;2", {{-1, 5}, {2}}},
        {3, "1 2 3", {{1, 2, 3}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        CAudioParamInfo info;
        prepare(info, c.elementSize, "shared::audio.paramcvt.real");
        ASSERT_EQ(info.parseDefValues(CString(c.text)), nullptr);
        EXPECT_EQ(groupsOf(info), c.groups);
    }
}

// The position counts characters from 0 and points at the separator, or the end of the text, that
// came before the element was complete. In "1 2;3 4,5;6" the element "5" lacks a component when
// the semicolon at index 9 is met. Surplus components, doubled or misplaced blanks, empty elements
// and non-numbers give the general message instead.
TEST(CAudioParamInfo, MalformedDefaultValuesFailWithTheirPosition)
{
    SharedConverters shared;
    struct Case
    {
        int32_t elementSize;
        const char* text;
        const char* message;
    };
    const char* kError = "Default values parsing error.";
    const std::vector<Case> cases = {
        {2, "1 2,3", "Not enough default elements at pos 5."},
        {2, "1,2", "Not enough default elements at pos 1."},
        {2, "1 2;3 4,5;6", "Not enough default elements at pos 9."},
        {2, "1 2 3", kError},
        {2, "1 2, 3 4", kError},
        {2, "1  2", kError},
        {1, "1,", kError},
        {1, "1;", kError},
        {1, ",1", kError},
        {1, ";1", kError},
        {1, "", kError},
        {1, "1;;2", kError},
        {1, "1 2", kError},
        {1, "1,x", kError},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        CAudioParamInfo info;
        prepare(info, c.elementSize, "shared::audio.paramcvt.real");
        std::vector<std::string> lines = takeLines(info.parseDefValues(CString(c.text)));
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[0], c.message);
        EXPECT_TRUE(isInfoLine(lines[1]));
    }
}

// With one component per element there is nothing for a blank to separate, so "Unnamed instance,L
// R" is split at the comma alone into two texts.
TEST(CAudioParamInfo, ABlankIsPartOfTheValueWhenAnElementHasOneComponent)
{
    SharedConverters shared;
    CAudioParamInfo info;
    info.elementSize = 1;
    info.dataType = CAudioParamInfo::kDataTypeString;
    ASSERT_EQ(info.parseDefValues(CString("Unnamed instance,L R")), nullptr);
    EXPECT_EQ(groupsOf(info), (Groups{{1, 2}}));
    EXPECT_EQ(str(info.dataItems.getString(1)), "Unnamed instance");
    EXPECT_EQ(str(info.dataItems.getString(2)), "L R");
}

// For text and raw data the group values are item ids, numbered from 1 in the order of the text.
// The numbering runs on across groups: "a,b;c" gives {1, 2} and {3}.
TEST(CAudioParamInfo, TextAndRawDefaultsBecomeDataItems)
{
    CAudioParamInfo text;
    text.elementSize = 1;
    text.dataType = CAudioParamInfo::kDataTypeString;
    ASSERT_EQ(text.parseDefValues(CString("L,R,IN3")), nullptr);
    EXPECT_EQ(groupsOf(text), (Groups{{1, 2, 3}}));
    EXPECT_EQ(str(text.dataItems.getString(1)), "L");
    EXPECT_EQ(str(text.dataItems.getString(2)), "R");
    EXPECT_EQ(str(text.dataItems.getString(3)), "IN3");

    CAudioParamInfo raw;
    raw.elementSize = 1;
    raw.dataType = CAudioParamInfo::kDataTypeRaw;
    ASSERT_EQ(raw.parseDefValues(CString("a,b;c")), nullptr);
    EXPECT_EQ(groupsOf(raw), (Groups{{1, 2}, {3}}));
    for (int32_t id = 1; id <= 3; ++id) {
        // The cast yields null both for an id without an item and for an item of another kind, so
        // one check covers both.
        auto* item = dynamic_cast<CAudioParamDataItemRaw*>(raw.dataItems.findItem(id));
        ASSERT_NE(item, nullptr) << id;
        EXPECT_EQ(item->data.size(), 0) << "raw defaults start empty whatever the text";
    }
}

TEST(CAudioParamInfo, AssignMakesACopyThatSharesOnlyTheConverters)
{
    SharedConverters shared;
    CAudioParamInfo source;
    source.elementSize = 1;
    source.dataType = CAudioParamInfo::kDataTypeString;
    source.isSingleGroup = true;
    source.isPersistent = true;
    source.isGlobal = true;
    source.revision = 4;
    source.visualName = "Channel names";
    source.paramName = "audio.names";
    source.registryName = "plugin.param-registry";
    source.converterNames.append(CString("shared::audio.paramcvt.text"));
    ASSERT_EQ(source.parseConverterNames(), nullptr);
    ASSERT_EQ(source.convertMinMaxValues(CString(""), CString("")), nullptr);
    ASSERT_EQ(source.parseDefValues(CString("L,R;C")), nullptr);

    CAudioParamInfo copy;
    // Gives the target a group and an item beforehand. If assign added to what was there, the
    // comparisons below would show a leading {7} group or shifted item ids.
    copy.appendDefGroup()->values.append(7.0);
    copy.dataItems.addRaw();
    ASSERT_TRUE(copy.assign(source));
    EXPECT_EQ(copy.elementSize, 1);
    EXPECT_EQ(copy.dataType, CAudioParamInfo::kDataTypeString);
    EXPECT_TRUE(copy.isSingleGroup);
    EXPECT_TRUE(copy.isPersistent);
    EXPECT_TRUE(copy.isGlobal);
    EXPECT_EQ(copy.revision, 4);
    EXPECT_EQ(str(copy.visualName), "Channel names");
    EXPECT_EQ(str(copy.paramName), "audio.names");
    EXPECT_EQ(str(copy.registryName), "plugin.param-registry");
    ASSERT_EQ(copy.converters.count(), 1);
    // The converter is the one thing shared, so the same pointer is expected in the copy.
    EXPECT_EQ(copy.converters[0], shared.text);
    EXPECT_EQ(groupsOf(copy), (Groups{{1, 2}, {3}}));

    // Alters the source in each kind of member that holds its own memory: a group's values, the
    // group list, the items, a string, the names and the limits. A member that had been copied by
    // pointer would show the change in the copy.
    source.defGroups[0]->values[0] = 99;
    source.appendDefGroup();
    source.dataItems.removeItem(1);
    source.visualName = "changed";
    source.converterNames[0] = "changed";
    source.maxValues[0] = 1;
    EXPECT_EQ(groupsOf(copy), (Groups{{1, 2}, {3}}));
    EXPECT_EQ(str(copy.dataItems.getString(1)), "L");
    EXPECT_EQ(str(copy.visualName), "Channel names");
    EXPECT_EQ(str(copy.converterNames[0]), "shared::audio.paramcvt.text");
    EXPECT_EQ(copy.maxValues[0], 8388608.0);

    // Assigning to itself must not drop the groups before they are read.
    EXPECT_TRUE(copy.assign(copy));
    EXPECT_EQ(groupsOf(copy), (Groups{{1, 2}, {3}}));
}

} // namespace
} // namespace brv
