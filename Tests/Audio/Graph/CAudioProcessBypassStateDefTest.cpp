/*
 * Checks how a bypass state decides from parameter values whether it is on. A state has one or two
 * tests, each a comparison with a value or with a range. parseRange turns a range text into bounds
 * counted in whole steps, and contains rounds a value to the same steps before it compares. isOn
 * picks the group and element from the value copies, joins the tests and applies the inversion
 * last; the tests call it directly on storages filled by hand, with no process or collector.
 * takesChangeOfGroup answers separately which changed groups concern a state.
 */
#include "Audio/Graph/CAudioProcessBypassStateDef.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "Audio/Graph/GraphDefTestSupport.h"
#include "Audio/Values/CAudioParamInfo.h"
#include "Audio/Values/CAudioParamStorage.h"
#include "Support/TestSupport.h"

using namespace brv;
using graphtest::AttrList;
using Range = CAudioProcessBypassStateDef::BypassRange;

namespace {

// A parameter's value copy laid out from default groups: group 0 is also the default values.
void fill(CAudioParamStorage& storage, const std::vector<std::vector<double>>& groups)
{
    // The outer index is the group and the inner one the element; an empty inner list gives a
    // group without values. The pair of -1 sets no limit on group or element, so one storage can
    // be read at several of them. The info is local and gone when the storage is read, so the copy
    // has to stand on its own.
    CAudioParamInfo info;
    valuestest::makeInfo(info, "p", groups);
    storage.copyFrom(info, -1, -1);
}

CAudioProcessBypassStateDef* makeState(graphtest::Tree& tree, const std::string& name, const AttrList& attributes)
{
    return graphtest::make<CAudioProcessBypassStateDef>(tree.root,
                                                        {"audio:process-bypass-state", name, attributes, {}});
}

} // namespace

TEST(CAudioProcessBypassStateDef, ParseRangeKeepsBoundsInWholeSteps)
{
    struct Case
    {
        const char* text;
        int32_t lower;
        bool lowerOpen;
        bool lowerInclusive;
        int32_t upper;
        bool upperOpen;
        bool upperInclusive;
        double step;
    };
    // A bound is its value divided by the step, which is 0.01 unless a third piece gives another:
    // [1;*] has the lower bound 1 / 0.01 = 100, and [0.25;1;0,25) has the bounds 1 and 4. An
    // asterisk leaves an end open, and the bracket still sets the inclusive flag there. Point and
    // comma both work as the decimal separator, and blanks around a number are allowed.
    const Case cases[] = {
        {"[1;*]", 100, false, true, 0, true, true, 0.01},
        {"(0;2;1]", 0, false, false, 2, false, true, 1.0},
        {"[-1;1]", -100, false, true, 100, false, true, 0.01},
        {"[-0.5;0,5]", -50, false, true, 50, false, true, 0.01},
        {"[ 1 ; 2 ]", 100, false, true, 200, false, true, 0.01},
        {"(*;*)", 0, true, false, 0, true, false, 0.01},
        {"[1;;2]", 100, false, true, 200, false, true, 0.01},   // empty pieces are skipped
        {"[0.25;1;0,25)", 1, false, true, 4, false, false, 0.25},
        {"[1;1]", 100, false, true, 100, false, true, 0.01},
        // 1e12 steps do not fit 32 bits: the bound is held at the limit, not wrapped.
        {"[-10000000000;10000000000]", -2147483647 - 1, false, true, 2147483647, false, true, 0.01},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Range range;
        ASSERT_TRUE(CAudioProcessBypassStateDef::parseRange(range, CString(c.text)));
        EXPECT_TRUE(range.isValid);
        EXPECT_EQ(range.lowerOpen, c.lowerOpen);
        EXPECT_EQ(range.lowerInclusive, c.lowerInclusive);
        EXPECT_EQ(range.upperOpen, c.upperOpen);
        EXPECT_EQ(range.upperInclusive, c.upperInclusive);
        // The number of an open end is not checked, since it bounds nothing; the 0 in the table is
        // a filler.
        if (!c.lowerOpen) {
            EXPECT_EQ(range.lower, c.lower);
        }
        if (!c.upperOpen) {
            EXPECT_EQ(range.upper, c.upper);
        }
        EXPECT_EQ(range.step, c.step);
    }
}

TEST(CAudioProcessBypassStateDef, ParseRangeRefusesWhatBreaksTheGrammar)
{
    // The number grammar is narrower than that of strtod, which would take "+1", "1e2", "1." and
    // ".5". It allows a minus, digits, and a separator with digits on both sides. A blank piece
    // differs from an empty one: [1;;2] is accepted above because empty pieces are skipped, while
    // [ ;2;1] has a first piece that is no number.
    const char* const cases[] = {
        "[2;1]",        // upper below lower
        "[1;2",         // last character
        "[1]",          // fewer than 5 characters
        "[1;2;3;4]",    // four pieces
        "[1;*;]x",      // last character again
        "{1;2]",        // first character
        "[a;1]",        // not a number
        "[1;b]",
        "[+1;2]",       // no "+"
        "[1e2;*]",      // no exponent
        "[1.;2]",       // a separator needs digits after it
        "[.5;2]",       // and digits before it
        "[-;2]",
        "[ ;2;1]",      // a blank piece is no bound
        "[1;2;x]",      // a step that is no number
        "[;;;;]",       // no pieces at all
        // A step of 0 or below would divide by zero or turn the interval around.
        "[0;1;0]",
        "[0;1;0.000]",
        "[0;1;-1]",
        "[0;1;0,0000000000000000001]",   // below what the decimal rule counts: 0
    };
    for (const char* text : cases) {
        SCOPED_TRACE(text);
        Range range;
        EXPECT_FALSE(CAudioProcessBypassStateDef::parseRange(range, CString(text)));
        // A refused text leaves isValid false, so code that holds only the range can still tell it
        // from a parsed one.
        EXPECT_FALSE(range.isValid);
    }
}

TEST(CAudioProcessBypassStateDef, RangesTestValuesRoundedToWholeSteps)
{
    struct Case
    {
        const char* range;
        double v;
        bool in;
    };
    // NaN has no order against a number, so a range with even one bound can't take it; one that is
    // open at both ends does.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The value is divided by the step and rounded before the bounds are applied. With step 0.01,
    // 0.996 is 99.6 steps and becomes 100, inside [1;*], while 0.994 is 99.4 and becomes 99,
    // outside. With step 1, 2.5 becomes 3 and passes the upper bound 2. In [-1;1) the value 0.996
    // lands on 100, which the round bracket excludes.
    const Case cases[] = {
        {"[1;*]", 0.996, true},    // 100 steps
        {"[1;*]", 0.994, false},   // 99 steps
        {"[1;*]", 1e300, true},
        {"(0;2;1]", 0.4, false},   // 0: lower exclusive
        {"(0;2;1]", 0.6, true},    // 1
        {"(0;2;1]", 2.4, true},    // 2: upper inclusive
        {"(0;2;1]", 2.5, false},   // 3: halves away from zero
        {"[-1;1)", -1.004, true},  // -100
        {"[-1;1)", -1.006, false}, // -101
        {"[-1;1)", 0.996, false},  // 100: upper exclusive
        {"[*;*]", -1e300, true},
        {"[*;*]", nan, true},
        {"[*;1]", nan, false},
        // Beyond the 32-bit range of steps a value is not taken for the limit it exceeds.
        {"[-10000000000;10000000000]", 1e11, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.range) + " " + std::to_string(c.v));
        Range range;
        ASSERT_TRUE(CAudioProcessBypassStateDef::parseRange(range, CString(c.range)));
        // The last row depends on values not being held at the 32-bit limit as bounds are. Its
        // upper bound is stored as 2147483647, and 1e11 is 1e13 steps; cut down to the limit, it
        // would equal the inclusive bound and count as inside.
        EXPECT_EQ(range.contains(c.v), c.in);
    }
}

TEST(CAudioProcessBypassStateDef, InitReadsTheAttributes)
{
    graphtest::Tree tree;
    auto* plain = makeState(tree, "meter", {{"id", "50"}, {"param", "^modMeter-enable"}, {"value", "1.0"},
                                            {"is-inverted", "true"}, {"is-group0", "true"}});
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->id, 50);
    EXPECT_EQ(pwtest::str(*plain->param), "^modMeter-enable");
    EXPECT_EQ(plain->value, 1.0);
    // An invalid range means that the state compares with value instead. For the second parameter,
    // an empty andParam means that there is no second test at all.
    EXPECT_FALSE(plain->range.isValid);
    EXPECT_TRUE(plain->andParam->isEmpty());
    EXPECT_FALSE(plain->andRange.isValid);
    EXPECT_TRUE(plain->isInverted);
    EXPECT_TRUE(plain->isGroup0);
    // The attribute is-group0 governs the first parameter alone; the second has a flag of its own.
    EXPECT_FALSE(plain->isAndGroup0);
    EXPECT_FALSE(plain->isMultiband);

    // With a range, "value" is not read; without "id" the state is 0.
    auto* ranged = makeState(tree, "ranged", {{"param", "a"}, {"range", "[1;*]"}, {"value", "7"}, {"and-param", "b"},
                                              {"and-value", "0,5"}, {"is-and-group0", "1"}, {"is-multiband", "true"}});
    ASSERT_NE(ranged, nullptr);
    EXPECT_EQ(ranged->id, 0);
    EXPECT_TRUE(ranged->range.isValid);
    EXPECT_EQ(ranged->value, 0.0);
    EXPECT_EQ(pwtest::str(*ranged->andParam), "b");
    // A range on the first parameter does not keep and-value from being read. The comma is a
    // decimal separator here as it is in ranges.
    EXPECT_EQ(ranged->andValue, 0.5);
    EXPECT_TRUE(ranged->isAndGroup0);
    EXPECT_TRUE(ranged->isMultiband);
}

TEST(CAudioProcessBypassStateDef, InitFailsOnAMissingParameterOrAMalformedRange)
{
    struct Case
    {
        const char* what;
        AttrList attributes;
        const char* message;
    };
    // The message names the attribute and repeats its text unchanged, which tells a bad range from
    // a bad and-range in the same state.
    const Case cases[] = {
        {"no param", {{"id", "1"}, {"value", "1"}}, "Invalid parameter name specified."},
        {"empty param", {{"param", ""}}, "Invalid parameter name specified."},
        {"a malformed range", {{"param", "p"}, {"range", "[2;1]"}}, "Invalid 'range' attribute value '[2;1]' specified."},
        {"a zero step", {{"param", "p"}, {"range", "[0;1;0]"}}, "Invalid 'range' attribute value '[0;1;0]' specified."},
        {"a negative step in and-range", {{"param", "p"}, {"and-param", "q"}, {"and-range", "[0;1;-0,5]"}},
         "Invalid 'and-range' attribute value '[0;1;-0,5]' specified."},
        {"a malformed and-range fails even without and-param", {{"param", "p"}, {"and-range", "[1]"}},
         "Invalid 'and-range' attribute value '[1]' specified."},
    };
    graphtest::Tree tree;
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets its own name, bad1, bad2 and so on, and the location line must end with
        // it, so a match belongs to the state just built.
        const std::string name = "bad" + std::to_string(++n);
        std::vector<std::string> lines =
            graphtest::failureOf(tree.root, {"audio:process-bypass-state", name, c.attributes, {}});
        // The reason comes first and the place where it arose follows, so a complete failure has
        // at least two lines.
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(lines[0], c.message);
        EXPECT_TRUE(
            paramtest::hasLine(lines, "Sources/Audio/Graph/CAudioProcessBypassStateDef( ", " ) // " + name));
    }
}

TEST(CAudioProcessBypassStateDef, TheProductsFormIsOnOutsideATenthAroundItsValue)
{
    // "value" 1.0, inverted, read from group 0: on while the enabling parameter is not 1.
    graphtest::Tree tree;
    auto* state = makeState(tree, "meter", {{"id", "50"}, {"param", "^modMeter-enable"}, {"value", "1.0"},
                                            {"is-inverted", "true"}, {"is-group0", "true"}});
    ASSERT_NE(state, nullptr);
    struct Case
    {
        double v;
        bool on;
    };
    // The comparison allows a tenth to either side. 0.91 is 0.09 away from 1.0 and counts as
    // equal, which the inversion turns into off; 0.89 is 0.11 away and gives on. The rows keep
    // clear of 0.9 and 1.1 themselves, where the binary rounding of the difference would decide.
    const Case cases[] = {
        {0.0, true}, {0.89, true}, {0.91, false}, {1.0, false}, {1.09, false}, {1.11, true}, {2.0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.v);
        CAudioParamStorage values;
        // Group 3 disagrees: the container's own group is not read.
        fill(values, {{c.v}, {c.v}, {c.v}, {c.on ? 1.0 : 0.0}});
        // Group 3 holds the value that would give the opposite answer: 1.0 where on is expected
        // and 0.0 where off is. Reading it in place of group 0 would fail in every row.
        EXPECT_EQ(state->isOn(&values, nullptr, 3, 0), c.on);
    }
}

TEST(CAudioProcessBypassStateDef, ValuesAreReadAtTheContainersGroupAndElementWithDefaultsBehind)
{
    graphtest::Tree tree;
    // Without is-multiband the container's element plays no part and element 0 is read. The third
    // state differs from the second in its value alone: it is on where the first default, 1, is
    // read, which shows whether the last fallback was used.
    auto* plain = makeState(tree, "plain", {{"param", "p"}, {"value", "2"}});
    auto* multiband = makeState(tree, "multiband", {{"param", "p"}, {"value", "2"}, {"is-multiband", "true"}});
    auto* multibandOne = makeState(tree, "multiband1", {{"param", "p"}, {"value", "1"}, {"is-multiband", "true"}});
    ASSERT_NE(plain, nullptr);
    ASSERT_NE(multiband, nullptr);
    ASSERT_NE(multibandOne, nullptr);

    CAudioParamStorage values;
    // Defaults (group 0) {1, 2, 3}; group 1 empty; group 2 {9, 2}.
    fill(values, {{1.0, 2.0, 3.0}, {}, {9.0, 2.0}});
    struct Case
    {
        const char* what;
        const CAudioProcessBypassStateDef* state;
        int32_t group;
        int32_t element;
        bool on;
    };
    // The lookup tries the group's element, then the same element of the defaults, then the first
    // default. Group 2 has no element 2, so the default 3 is read and matches neither 2 nor 1;
    // element 7 lies past the defaults too and reads 1. The plain state on empty group 1 reads
    // element 0's default, 1, and is off, although the default of the container's element 1 would
    // have matched.
    const Case cases[] = {
        {"element 0 of group 2", plain, 2, 1, false},
        {"element 1 of group 2", multiband, 2, 1, true},
        {"an empty group reads the element's default", multiband, 1, 1, true},
        {"an empty group, element 0's default", plain, 1, 1, false},
        {"past the group's elements, the element's default", multiband, 2, 2, false},
        {"past the group's elements, not the first default", multibandOne, 2, 2, false},
        {"past the defaults, the first default", multibandOne, 2, 7, true},
        {"a group that does not exist reads the defaults", multiband, 6, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.state->isOn(&values, nullptr, c.group, c.element), c.on);
    }

    // A copy without values reads 0, and so does a missing copy.
    auto* zero = makeState(tree, "zero", {{"param", "p"}, {"value", "0"}});
    // The wanted value is 0, so a reading of 0 shows as on. Null is an accepted argument and is
    // treated like a copy without values.
    ASSERT_NE(zero, nullptr);
    CAudioParamStorage empty;
    EXPECT_TRUE(zero->isOn(&empty, nullptr, 0, 0));
    EXPECT_TRUE(zero->isOn(nullptr, nullptr, 0, 0));
}

TEST(CAudioProcessBypassStateDef, TwoParametersMustBothHoldAndInversionNegatesTheWhole)
{
    struct Case
    {
        const char* what;
        AttrList attributes;
        double v;
        double w;
        bool on;
    };
    // The two tests are joined first and the result is negated afterwards. With 1 and 3 against
    // the wanted 1 and 2 the pair fails, so the inverted state is on. Negating each test by itself
    // would give off, because the first one holds.
    const Case cases[] = {
        {"both values hold", {{"value", "1"}, {"and-value", "2"}}, 1.0, 2.0, true},
        {"the second does not", {{"value", "1"}, {"and-value", "2"}}, 1.0, 3.0, false},
        {"inverted: one fails", {{"value", "1"}, {"and-value", "2"}, {"is-inverted", "true"}}, 1.0, 3.0, true},
        {"inverted: both hold", {{"value", "1"}, {"and-value", "2"}, {"is-inverted", "true"}}, 1.0, 2.0, false},
        {"both ranges", {{"range", "[1;*]"}, {"and-range", "(*;0]"}}, 5.0, -1.0, true},
        {"both ranges, the second fails", {{"range", "[1;*]"}, {"and-range", "(*;0]"}}, 5.0, 1.0, false},
        // Only one range given: each parameter is tested by its own attributes.
        {"a range and a value", {{"range", "[1;*]"}, {"and-value", "2"}}, 5.0, 2.0, true},
        {"a value and a range", {{"value", "1"}, {"and-range", "[3;4]"}}, 1.0, 3.5, true},
        {"a value and a range, the range fails", {{"value", "1"}, {"and-range", "[3;4]"}}, 1.0, 2.0, false},
    };
    graphtest::Tree tree;
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Both parameter names are given in every case, so the second test counts throughout; the
        // rows vary only what is tested and the inversion.
        AttrList attributes = {{"param", "p"}, {"and-param", "q"}};
        attributes.insert(attributes.end(), c.attributes.begin(), c.attributes.end());
        auto* state = makeState(tree, "state" + std::to_string(++n), attributes);
        ASSERT_NE(state, nullptr);
        CAudioParamStorage first;
        CAudioParamStorage second;
        // Each copy has one group with one element and is read at group 0, element 0, so no
        // fallback takes part in the result.
        fill(first, {{c.v}});
        fill(second, {{c.w}});
        EXPECT_EQ(state->isOn(&first, &second, 0, 0), c.on);
    }

    // Without "and-param" the second copy and "and-value" play no part.
    auto* single = makeState(tree, "single", {{"param", "p"}, {"value", "1"}, {"and-value", "5"}});
    // The second copy holds 0 while and-value asks for 5, so the state could not be on if that
    // test counted.
    ASSERT_NE(single, nullptr);
    CAudioParamStorage first;
    CAudioParamStorage second;
    fill(first, {{1.0}});
    fill(second, {{0.0}});
    EXPECT_TRUE(single->isOn(&first, &second, 0, 0));
}

TEST(CAudioProcessBypassStateDef, SecondParameterHasItsOwnGroupRule)
{
    graphtest::Tree tree;
    auto* state = makeState(tree, "state", {{"param", "p"}, {"value", "1"}, {"and-param", "q"}, {"and-value", "1"},
                                            {"is-and-group0", "true"}});
    ASSERT_NE(state, nullptr);
    CAudioParamStorage first;
    CAudioParamStorage second;
    fill(first, {{0.0}, {1.0}});    // group 1 holds
    fill(second, {{1.0}, {0.0}});   // group 0 holds
    // For container group 1, p is read at group 1 and q at group 0, and both hold 1. If
    // is-and-group0 moved p to group 0 as well, p would read 0 and the state would be off.
    EXPECT_TRUE(state->isOn(&first, &second, 1, 0));
    // For container group 0, q still reads 1, but p now reads 0 from its own group.
    EXPECT_FALSE(state->isOn(&first, &second, 0, 0));
}

TEST(CAudioProcessBypassStateDef, ChangesReachAStateFromItsGroupAllGroupsAndGroup0WhenItReadsThere)
{
    graphtest::Tree tree;
    auto* own = makeState(tree, "own", {{"param", "p"}});
    auto* group0 = makeState(tree, "group0", {{"param", "p"}, {"is-group0", "true"}});
    // No and-param is given, and changes of group 0 are taken all the same: the answer follows the
    // flag and not the presence of a second parameter.
    auto* andGroup0 = makeState(tree, "and-group0", {{"param", "p"}, {"is-and-group0", "true"}});
    ASSERT_NE(own, nullptr);
    ASSERT_NE(group0, nullptr);
    ASSERT_NE(andGroup0, nullptr);
    struct Case
    {
        const char* what;
        const CAudioProcessBypassStateDef* state;
        int32_t changeGroup;
        bool takes;
    };
    // The container's group is 2 in every row, and 9999 marks a change of all groups. The rows for
    // group 0 matter because a state that reads there would otherwise keep an outdated result:
    // such a change does not carry the container's own group.
    const Case cases[] = {
        {"its own group", own, 2, true},
        {"all groups", own, 9999, true},
        {"another group", own, 1, false},
        {"group 0 without reading there", own, 0, false},
        {"group 0 with is-group0", group0, 0, true},
        {"group 0 with is-and-group0", andGroup0, 0, true},
        {"another group with is-group0", group0, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.state->takesChangeOfGroup(c.changeGroup, 2), c.takes);
    }
}
