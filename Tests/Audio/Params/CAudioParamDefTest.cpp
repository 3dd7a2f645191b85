/*
 * Builds audio parameter definitions from attribute lists under the "audio" object of a shared
 * object tree, then checks the information each one holds or the failure lines its set-up gave.
 * Tests go through define(), which turns the error chain into text lines, or through defineOk(),
 * which also expects that there are none. define() leaves the full name of its definition in
 * g_nextFullName, and expectFailure() and some tests read it afterwards. A check that uses that
 * name therefore has to run before the next define() call.
 */
#include "Audio/Params/CAudioParamDef.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Audio/Support/ParamTestSupport.h"
#include "Support/TestSupport.h"

using namespace pwtest;
using paramtest::Attrs;
using paramtest::SharedConverters;

namespace brv {
namespace {

// The full name of the definition that define() makes next.
std::string g_nextFullName;

// Builds a definition under "audio" of the shared root, named "p1", "p2" and so on so that
// every one has a full name of its own; *lines gets the set-up's failure lines (empty on
// success).
CAudioParamDef* define(SharedConverters& shared, Attrs attributes, std::vector<std::string>* lines)
{
    // The counter runs on through all tests of the process, so the number a definition gets
    // depends on which tests ran before it. Checks have to read g_nextFullName and can't spell out
    // a name such as "audio.p1".
    static int counter = 0;
    std::string name = "p" + std::to_string(++counter);
    // Set before the creation, so that the name is known even when the set-up fails and the object
    // can be looked up in the tree afterwards.
    g_nextFullName = "audio." + name;
    CErrorChain* error = nullptr;
    CObject* audio = shared.root->findObject(CString("audio"));
    CAudioParamDef* definition =
        paramtest::tryCreate<CAudioParamDef>(audio, "audio:param", name.c_str(), attributes, &error);
    *lines = takeLines(error);
    return definition;
}

// The expectation in here is not fatal: after a failed set-up the test still gets the returned
// pointer and has to check it for null before using it.
CAudioParamDef* defineOk(SharedConverters& shared, Attrs attributes)
{
    std::vector<std::string> lines;
    CAudioParamDef* definition = define(shared, attributes, &lines);
    // The streamed text is evaluated only when the expectation fails, and then lines holds at
    // least one entry, so front() is not called on an empty vector.
    EXPECT_TRUE(lines.empty()) << lines.front();
    return definition;
}

// The message and whether the definition's location line follows it.
void expectFailure(const std::vector<std::string>& lines, const std::string& message)
{
    // A fatal assertion leaves this helper but not the calling test, so a loop over cases goes on
    // with the next one. It also guards the read of lines[0] below.
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], message);
    // The end of the location line carries the full name, which ties the failure to the definition
    // made last and not merely to the class.
    EXPECT_TRUE(paramtest::hasLine(lines, "Sources/Audio/Params/CAudioParamDef( ", " ) // " + g_nextFullName));
}

TEST(CAudioParamDef, ReadsEveryAttributeIntoItsInformation)
{
    SharedConverters shared;
    CAudioParamDef* definition = defineOk(shared, {{"element-size", "1"},
                                                   {"is-single-group", "true"},
                                                   {"is-discrete", "true"},
                                                   {"is-undo-disabled", "true"},
                                                   {"visual-name", "Transient gain"},
                                                   {"param-registry", "plugin.param-registry"},
                                                   {"converter", "shared::audio.paramcvt.gain"},
                                                   {"min-values", "-18"},
                                                   {"max-values", "18"},
                                                   {"def-values", "0;6"}});
    ASSERT_NE(definition, nullptr);
    const CAudioParamInfo& info = definition->info;
    // Even a definition that was set up without failure keeps this flag false, so code that holds
    // a definition can't use it as a sign of success.
    EXPECT_FALSE(info.isValid) << "a definition's own information is never marked valid";
    EXPECT_EQ(info.elementSize, 1);
    EXPECT_EQ(info.dataType, CAudioParamInfo::kDataTypeNumeric);
    EXPECT_TRUE(info.isSingleGroup);
    // Nothing in the attribute list sets this flag or isGlobal, so the two show the state without
    // an attribute. The neighbouring flags given as "true" show that each text reaches its own
    // flag.
    EXPECT_FALSE(info.isSingleElement);
    EXPECT_TRUE(info.isDiscrete);
    EXPECT_TRUE(info.isUndoDisabled);
    EXPECT_FALSE(info.isGlobal);
    EXPECT_EQ(str(info.visualName), "Transient gain");
    EXPECT_EQ(str(info.paramName), g_nextFullName);
    // The parameter takes the full name with the "audio." part of its parent, not the short name
    // passed at creation.
    EXPECT_EQ(str(info.paramName), str(definition->fullName));
    EXPECT_EQ(str(info.registryName), "plugin.param-registry");
    ASSERT_EQ(info.converters.count(), 1);
    EXPECT_EQ(info.converters[0], shared.gain);
    // The gain converter takes decibels and stores factors: -18 becomes 10^(-18/20) = 0.125893 and
    // 18 becomes 10^(18/20) = 7.94328. The limits are thus held in converted form, not as written
    // in the attributes.
    EXPECT_NEAR(info.minValues[0], 0.125893, 1e-6);
    EXPECT_NEAR(info.maxValues[0], 7.94328, 1e-5);
    // The semicolon separates groups, so "0;6" gives two groups of one value each. The defaults
    // are converted like the limits: 0 becomes exactly 1.0, which allows an exact comparison, and
    // 6 becomes about 1.99526.
    ASSERT_EQ(info.defGroups.count(), 2);
    EXPECT_EQ(info.defGroups[0]->values[0], 1.0);
    EXPECT_NEAR(info.defGroups[1]->values[0], 1.99526, 1e-5);
}

TEST(CAudioParamDef, AnElementSizeBelowOneFailsNamingTheAttributesText)
{
    SharedConverters shared;
    const struct
    {
        const char* text;   // null: absent
        const char* shown;
    } cases[] = {{nullptr, ""}, {"0", "0"}, {"abc", "abc"}, {"-2", "-2"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        std::vector<std::string> lines;
        // An absent attribute means a list without that entry, which is not the same as an entry
        // with empty text, so the null case needs a call of its own.
        if (c.text == nullptr)
            define(shared, {{"converter", "shared::audio.paramcvt.real"}}, &lines);
        else
            define(shared, {{"element-size", c.text}, {"converter", "shared::audio.paramcvt.real"}}, &lines);
        // The message quotes the attribute's text and not the number read from it: "abc" appears
        // as "abc". For the absent attribute the quoted text is empty, which leaves two blanks in
        // a row before "specified".
        expectFailure(lines, "Invalid element size " + std::string(c.shown) + " specified.");
    }
}

TEST(CAudioParamDef, DataTypesAreReadExactly)
{
    SharedConverters shared;
    // The match is exact and case-sensitive: "String" gives 0 where "string" gives 1. The digit
    // "1" is accepted for type 1, but "2" is not accepted for type 2. A text that isn't recognised
    // falls back to 0 without a failure, which is why defineOk() serves for every row.
    const struct
    {
        const char* dataType;
        int32_t expected;
    } cases[] = {{"string", 1}, {"str", 1}, {"1", 1}, {"raw", 2}, {"String", 0}, {"float", 0}, {"", 0}, {"2", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dataType);
        CAudioParamDef* definition = defineOk(shared, {{"element-size", "1"},
                                                       {"data-type", c.dataType},
                                                       {"converter", "shared::audio.paramcvt.real"},
                                                       {"min-values", "0"},
                                                       {"max-values", "1"},
                                                       {"def-values", "0"}});
        ASSERT_NE(definition, nullptr);
        EXPECT_EQ(definition->info.dataType, c.expected);
    }
}

TEST(CAudioParamDef, TextAndRawParametersHaveOneComponent)
{
    SharedConverters shared;
    for (const char* dataType : {"string", "raw"}) {
        SCOPED_TRACE(dataType);
        std::vector<std::string> lines;
        // No converter is named here, yet the first failure line is about the size, so the size is
        // judged before a missing converter can be reported.
        define(shared, {{"element-size", "2"}, {"data-type", dataType}}, &lines);
        expectFailure(lines, "Invalid element size 2 for non-float data specified.");
    }
    // An empty or unrecognised type counts as numeric, and there two components are allowed. Each
    // component then needs a converter of its own and its own value in the limits and defaults,
    // separated by blanks.
    for (const char* dataType : {"", "float"}) {
        SCOPED_TRACE(dataType);
        CAudioParamDef* definition = defineOk(shared, {{"element-size", "2"},
                                                       {"data-type", dataType},
                                                       {"converter", "shared::audio.paramcvt.real"},
                                                       {"converter2", "shared::audio.paramcvt.real"},
                                                       {"min-values", "0 0"},
                                                       {"max-values", "1 1"},
                                                       {"def-values", "0 1"}});
        ASSERT_NE(definition, nullptr);
        EXPECT_EQ(definition->info.elementSize, 2);
    }
}

TEST(CAudioParamDef, PersistentImpliesGlobalAndNotStorableAndStorableImpliesGlobal)
{
    SharedConverters shared;
    // The expected flags differ from the attributes where one implies another. In the first row
    // persistent wins over storable, so isStorable ends false although its text is "true", and
    // isGlobal ends true although its text is "false". The last two rows show is-global acting
    // alone when neither of the others is set.
    const struct
    {
        const char* persistent;
        const char* storable;
        const char* global;
        bool isPersistent;
        bool isStorable;
        bool isGlobal;
    } cases[] = {
        {"true", "true", "false", true, false, true},
        {"false", "true", "false", false, true, true},
        {"false", "false", "true", false, false, true},
        {"false", "false", "false", false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.persistent) + c.storable + c.global);
        CAudioParamDef* definition = defineOk(shared, {{"element-size", "1"},
                                                       {"is-persistent", c.persistent},
                                                       {"is-storable", c.storable},
                                                       {"is-global", c.global},
                                                       {"converter", "shared::audio.paramcvt.real"},
                                                       {"min-values", "0"},
                                                       {"max-values", "1"},
                                                       {"def-values", "0"}});
        ASSERT_NE(definition, nullptr);
        EXPECT_EQ(definition->info.isPersistent, c.isPersistent);
        EXPECT_EQ(definition->info.isStorable, c.isStorable);
        EXPECT_EQ(definition->info.isGlobal, c.isGlobal);
    }
}

TEST(CAudioParamDef, ReadsOneConverterNamePerComponentAndNoMore)
{
    SharedConverters shared;
    std::vector<std::string> lines;
    // Three components read converter, converter2 and converter3. The second is left out, so its
    // name is empty and the failure quotes ''. The fourth lies past the last component and doesn't
    // show up in the names checked below.
    define(shared,
           {{"element-size", "3"},
            {"converter", "shared::audio.paramcvt.real"},
            {"converter3", "shared::audio.paramcvt.gain"},
            {"converter4", "shared::audio.paramcvt.freq"}},
           &lines);
    expectFailure(lines, "Audio parameter converter '' not found.");
    // A failed set-up leaves the object in the tree, with what init had written.
    auto* definition = dynamic_cast<CAudioParamDef*>(shared.root->findObject(CString(g_nextFullName.c_str())));
    ASSERT_NE(definition, nullptr);
    // The missing name keeps its place as an empty entry, so the name of the third component stays
    // at index 2. Dropping it would pair the gain converter with the second component.
    EXPECT_EQ(linesOf(definition->info.converterNames),
              (std::vector<std::string>{"8:shared::audio.paramcvt.real", "8:", "8:shared::audio.paramcvt.gain"}));

    // With one component converter2 is surplus: it is not added to the names, and the set-up
    // succeeds whatever it says.
    CAudioParamDef* single = defineOk(shared, {{"element-size", "1"},
                                               {"converter", "shared::audio.paramcvt.real"},
                                               {"converter2", "shared::audio.paramcvt.nothing"},
                                               {"min-values", "0"},
                                               {"max-values", "1"},
                                               {"def-values", "0"}});
    ASSERT_NE(single, nullptr);
    EXPECT_EQ(single->info.converterNames.count(), 1);
}

TEST(CAudioParamDef, PassesOnTheInformationsFailures)
{
    SharedConverters shared;
    // Each row spoils one thing: no minimum at all (0 values where 1 is needed), equal limits that
    // leave a range of zero, and defaults that are empty or not a number. In the second row the
    // default 0 also lies outside the limits 1 and 1, but the zero range is what gets reported.
    const struct
    {
        const char* minText;
        const char* maxText;
        const char* defText;
        const char* message;
    } cases[] = {
        {"", "1", "0", "Not enough minimum values defined 0 (should be 1)."},
        {"1", "1", "0", "Zero default min-max values difference detected in element 0."},
        {"0", "1", "", "Default values parsing error."},
        {"0", "1", "x", "Default values parsing error."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        std::vector<std::string> lines;
        define(shared,
               {{"element-size", "1"},
                {"converter", "shared::audio.paramcvt.real"},
                {"min-values", c.minText},
                {"max-values", c.maxText},
                {"def-values", c.defText}},
               &lines);
        expectFailure(lines, c.message);
        // The failure passes through two layers and each leaves a location line: the information
        // that found the fault, and the definition checked by expectFailure().
        EXPECT_TRUE(paramtest::hasLine(lines, "Sources/Audio/Values/CAudioParamInfo( ", " )"));
    }
}

TEST(CAudioParamDef, ATextDefinitionGetsItsItemsAndTheIdRange)
{
    SharedConverters shared;
    // No limits are given, although a numeric definition without minimum values fails. For text
    // the set-up fills in the range itself.
    CAudioParamDef* definition = defineOk(shared, {{"element-size", "1"},
                                                   {"data-type", "string"},
                                                   {"is-persistent", "true"},
                                                   {"converter", "shared::audio.paramcvt.text"},
                                                   {"def-values", "L,R,IN3"}});
    ASSERT_NE(definition, nullptr);
    const CAudioParamInfo& info = definition->info;
    EXPECT_EQ(info.minValues[0], 0.0);
    EXPECT_EQ(info.maxValues[0], 8388608.0);
    ASSERT_EQ(info.defGroups.count(), 1);
    // Commas separate the elements of a single group, so "L,R,IN3" gives one group of three
    // values, unlike the semicolon that starts a new group in numeric defaults.
    EXPECT_EQ(info.defGroups[0]->values.count(), 3);
    // The values of a text parameter are ids of its items. The third text is found under id 3, so
    // an id is not the zero-based position in the list.
    EXPECT_EQ(str(info.dataItems.getString(3)), "IN3");
}

} // namespace
} // namespace brv
