// The audio value lists: inputs, scales and enumerations from the audio side, and the routing
// labels built from the routing parameters, on an instance whose parameters each test defines.

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Audio/Params/CAudioParamCollector.h"
#include "Audio/Support/ParamValuesTestSupport.h"
#include "Core/Objects/CAttrMap.h"
#include "Core/Objects/CSharedRoot.h"
#include "Support/TestSupport.h"
#include "Core/Base/CAllocator.h"
#include "UI/Params/CUIParam.h"
#include "UI/Params/CValueListAudio.h"
#include "UIParamTestSupport.h"

using namespace brv;
using uiparamtest::ParamEditor;

namespace {

using Attributes = std::vector<std::pair<const char*, const char*>>;
using Items = std::vector<std::string>;

/// An editor whose "ui.lists" holds the ui-param template; parameters "plugin.test.<name>"
/// with bridges "ui.<bridge>" are defined on demand.
struct ListEditor : ParamEditor
{
    // The template goes under the lists object, where the list is created later, and the group
    // selector goes beside it as ui.groupsel, the path that the routing tests pass on.
    ListEditor()
    {
        lists = child(ui, "core:object", "lists", {});
        loadUIParamTemplate(lists);
        child(ui, "ui:param-group-selector", "groupsel", {{"interface-client", "ui.interface-client"}});
    }
    /// The list "ui.lists.list" of type "ui:value-list" with attributes; null when it failed
    /// (the error's first line in failure).
    CValueListAudio* list(const Attributes& attributes)
    {
        CAttrMap set;
        for (const auto& [key, value] : attributes)
            set.findOrInsertValue(key).setText(CString(value));
        // Written after the caller's attributes, so it replaces a value given there for the same
        // key.
        set.findOrInsertValue("ui-param-tag").setText(CString("ui:ui-param"));
        CObject* made = nullptr;
        // The attributes are handed over with the creation, so the init already sees them and a
        // wrong mode or format makes the creation itself fail.
        CErrorChain* error = lists->createChild(&made, CString("ui:value-list"), CString("list"), false, nullptr, &set);
        // A success clears the message of an earlier failure, so one editor can make several
        // lists.
        failure = error != nullptr ? pwtest::takeLines(error)[0] : std::string();
        pump();
        return error == nullptr ? dynamic_cast<CValueListAudio*>(made) : nullptr;
    }
    // Copies the texts into strings of its own, so the result can outlive the editor. A null list
    // gives an empty result.
    static std::vector<std::string> items(const CValueList* list)
    {
        std::vector<std::string> out;
        for (int i = 0; list != nullptr && i < list->texts.count(); ++i)
            out.push_back(pwtest::str(list->texts[i]));
        return out;
    }

    CObject* lists = nullptr;
    std::string failure;
};

// The mode, the label mode and the number format are checked when the list is created, and the
// message quotes the refused text. A format needs a single floating-point directive: %d and %s
// have the wrong type, %f %f has two, and %n%f carries one that prints no number.
TEST(ValueListAudio, ModesAndFormatsOutsideTheirTablesFailTheInit)
{
    ListEditor editor;
    struct Case { Attributes attributes; const char* message; };
    const Case cases[] = {
        {{{"mode", "Manual"}}, "Invalid value list mode specified: Manual"},
        {{{"mode", ""}}, "Invalid value list mode specified: "},
        {{{"mode", "audio-routing-labels"}, {"routing-label-mode", "groups"}},
         "Invalid routing label mode specified: groups"},
        {{{"mode", "audio-min-max"}, {"format", "%d"}}, "Invalid number format specified: %d"},
        {{{"mode", "audio-min-max"}, {"format", "%f %f"}}, "Invalid number format specified: %f %f"},
        {{{"mode", "audio-min-max"}, {"format", "%s"}}, "Invalid number format specified: %s"},
        {{{"mode", "audio-min-max"}, {"format", "%n%f"}}, "Invalid number format specified: %n%f"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(editor.list(c.attributes), nullptr);
        EXPECT_EQ(editor.failure, c.message);
        // A list that failed its init may still be a child of its parent, so it is removed before
        // the next row creates one under the same name.
        if (CObject* left = editor.lists->findObject(CString(".list")))
            destroyObject(left);
    }
    // The directive is valid and text after it is allowed elsewhere, so these 64 characters are
    // refused for their length alone.
    const std::string longFormat = "%f" + std::string(62, 'x');
    EXPECT_EQ(editor.list({{"mode", "audio-min-max"}, {"format", longFormat.c_str()}}), nullptr);
    EXPECT_EQ(editor.failure, "Invalid number format specified: " + longFormat);
}

// The values run from the minimum to the maximum with both ends included, so 7 values over 0 to 60
// lie 10 apart. A single value has no spacing and takes the middle, 30, and a count of 0 gives an
// empty list. A doubled percent sign prints one and does not count as a directive.
TEST(ValueListAudio, ScalesPrintEvenlySpacedValuesWithAPoint)
{
    struct Case { const char* format; const char* count; std::vector<std::string> items; };
    const Case cases[] = {
        {"%1.0f", "7", {"0", "10", "20", "30", "40", "50", "60"}},
        {"%1.0f", "1", {"30"}},
        {"%1.0f", "0", {}},
        {"%.1f dB", "3", {"0.0 dB", "30.0 dB", "60.0 dB"}},
        {"100%% %g", "2", {"100% 0", "100% 60"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.format) + " by " + c.count);
        // A new editor for each row keeps the list's name free.
        ListEditor editor;
        CValueListAudio* list = editor.list(
            {{"mode", "audio-min-max"}, {"format", c.format}, {"min-value", "0"}, {"max-value", "60"}, {"value-count", c.count}});
        ASSERT_NE(list, nullptr) << editor.failure;
        EXPECT_EQ(ListEditor::items(list), c.items);
    }
}

// A host whose locale writes "," for the decimal point still gets scales written with ".".
// The locale is compiled into a temporary folder; without the locale tools the test skips.
TEST(ValueListAudio, ScalesAreWrittenWithAPointWhateverTheLocale)
{
    // A folder of this run's own: another build's run of this test may make its locale at
    // the same time.
    std::string folder = ::testing::TempDir() + "pw-value-list-locale-XXXXXX";
    // mkdtemp replaces the six X characters in place, so it needs the writable buffer, and folder
    // holds the real path afterwards.
    ASSERT_NE(mkdtemp(folder.data()), nullptr);
    const std::string make = "localedef -i de_DE -f UTF-8 '" + folder + "/de_DE.UTF-8' >/dev/null 2>&1";
    // A status other than 0 also covers a missing localedef. The folder is removed before the
    // skip, because the skip returns from the test.
    if (std::system(make.c_str()) != 0) {
        (void)std::system(("rm -rf '" + folder + "'").c_str());
        GTEST_SKIP() << "no locale tools to make a locale with a decimal comma";
    }
    // The C library looks for locales in this folder, so the variable has to be set before
    // setlocale is called.
    setenv("LOCPATH", folder.c_str(), 1);
    // A null result means that the locale could not be loaded. It is just remembered here, since
    // an assertion at this point would return before the cleanup.
    const bool comma = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
    char probe[16];
    // Plain formatting under this locale has to print 30,0. Otherwise the test would prove nothing
    // about the list.
    std::snprintf(probe, sizeof probe, "%.1f", 30.0);
    // The texts are kept outside the block, so they can be compared once the locale is back to
    // normal.
    std::vector<std::string> items;
    if (comma) {
        ListEditor editor;
        CValueListAudio* list = editor.list({{"mode", "audio-min-max"}, {"format", "%.1f"}, {"min-value", "0"},
                                             {"max-value", "60"}, {"value-count", "3"}});
        items = ListEditor::items(list);
    }
    // The numeric locale belongs to the whole process, so it is restored before the first
    // assertion that could leave the test early; later tests would otherwise print commas.
    std::setlocale(LC_NUMERIC, "C");
    unsetenv("LOCPATH");
    (void)std::system(("rm -rf '" + folder + "'").c_str());
    ASSERT_TRUE(comma);
    ASSERT_EQ(std::string(probe), "30,0");
    EXPECT_EQ(items, (Items{"0.0", "30.0", "60.0"}));
}

TEST(ValueListAudio, InputsNameTheTrailingOnesInParentheses)
{
    ListEditor editor;
    editor.texts("in-channel-names-bridge", "in-names", {"L", "R", "", "SC"});
    // With 4 inputs of which 2 are side-chain channels, the last two are put in parentheses. The
    // third has an empty name and is shown as a question mark.
    editor.client->inputChannelCount = 4;
    editor.client->sideChainChannelCount = 2;
    CValueListAudio* list = editor.list({{"mode", "audio-ins"}});
    ASSERT_NE(list, nullptr) << editor.failure;
    EXPECT_EQ(ListEditor::items(list), (std::vector<std::string>{"L", "R", "(?)", "(SC)"}));
    // Outputs and channels follow the client's counts.
    CValueListAudio* outs = nullptr;
    {
        ListEditor other;
        // No names are defined in this editor, so the outputs get numbered names counted from 1.
        other.client->outputChannelCount = 3;
        outs = other.list({{"mode", "audio-outs"}});
        ASSERT_NE(outs, nullptr) << other.failure;
        EXPECT_EQ(ListEditor::items(outs), (std::vector<std::string>{"OUT1", "OUT2", "OUT3"}));
    }
}

// A first name of Reserve marks the names as unusable, and the indices are listed instead. In
// another position it is an ordinary name unless is-hide-reserve is set; the list then ends before
// it, so High is missing as well as Reserve.
TEST(ValueListAudio, AnEnumerationWhoseFirstNameIsReserveIsListedByNumbers)
{
    struct Case { const char* names; Attributes extra; Items items; };
    const Case cases[] = {
        {"Reserve;Low;Mid;High", {}, {"0", "1", "2", "3"}},
        {"Reserve;Low;Mid;High", {{"add-empty-value", "true"}, {"separator-char", ";"}}, {"---", "1;1", "2;2", "3;3"}},
        {"Off;Low;Reserve;High", {}, {"Off", "Low", "Reserve", "High"}},
        {"Off;Low;Reserve;High", {{"is-hide-reserve", "true"}}, {"Off", "Low"}},
    };
    // Gives every row's converter a name of its own under the shared root.
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.names) + " " + std::to_string(n));
        ListEditor editor;
        // An enumeration converter of the tests' own beside the product's.
        ASSERT_NE(sharedRootObject(), nullptr);
        // Converters are looked up under the shared root and not in the editor's tree, so the one
        // for this test has to be created there.
        CObject* converters = sharedRootObject()->findObject(CString("audio.paramcvt"));
        ASSERT_NE(converters, nullptr);
        const std::string converterName = "test-enum-" + std::to_string(n++);
        CAttrMap set;
        set.findOrInsertValue("state-names").setText(CString(c.names));
        set.findOrInsertValue("is-discrete").setText(CString("true"));
        CObject* converter = nullptr;
        ASSERT_EQ(converters->createChild(&converter, CString("audio:cvt-enum"), CString(converterName.c_str()), false,
                                          nullptr, &set),
                  nullptr);
        CAudioParam* param = editor.instance.params->acquireParam(CString("plugin.test.choice"));
        CAudioParamInfo info;
        valuestest::makeInfo(info, "plugin.test.choice", {{0}}, 1, true);
        info.minValues[0] = 0;
        // The range 0 to 3 gives each of the four names one step.
        info.maxValues[0] = 3;
        info.converterNames.append(CString(("shared::audio.paramcvt." + converterName).c_str()));
        // The converter has to exist by now, since its name is parsed here, before the parameter
        // is defined with it.
        delete info.parseConverterNames();
        valuestest::define(param, info);
        editor.bridge("choice-bridge", "plugin.test.choice");
        Attributes attributes = {{"mode", "audio-enum-value"}, {"bridge", "ui.choice-bridge"}};
        attributes.insert(attributes.end(), c.extra.begin(), c.extra.end());
        CValueListAudio* list = editor.list(attributes);
        ASSERT_NE(list, nullptr) << editor.failure;
        EXPECT_EQ(ListEditor::items(list), c.items);
        // The shared root outlives the editor, so the converter would otherwise stay behind for
        // the tests that follow.
        destroyObject(converter);
    }
}

/// A routing: input names and routing (1-based channel, 0 none), each channel's group, and
/// the optional per-channel tables (left out when empty).
struct Routing
{
    std::vector<std::string> inputs;
    // Has one entry per input, not per channel: {1, 1} sends both inputs to channel A.
    std::vector<double> routing;
    // Has one entry per channel, with groups counted from 0. It may be longer than the list of
    // inputs, which leaves channels without a feed.
    std::vector<double> grouping;
    std::vector<double> pairs = {};
    // Holds for each channel the channel that its side chain listens to, counted from 0. A channel
    // naming itself has no separate side chain.
    std::vector<double> sideChain = {};
    // A value of 0.5 or more mutes the channel and removes its label.
    std::vector<double> mute = {};
    std::vector<std::string> groupNames = {"Main", "Side", "Aux"};
};

// Builds a whole editor for one routing and returns the texts of its list. The parameters and
// bridges are made before the list, which looks for them while it is being created.
std::vector<std::string> labels(const Routing& r, const char* mode, const Attributes& extra = {})
{
    ListEditor editor;
    editor.texts("in-channel-names-bridge", "in-names", r.inputs);
    editor.texts("group-names-bridge", "group-names", r.groupNames);
    editor.real("in-routing-bridge", "in-routing", r.routing);
    editor.real("grouping-bridge", "grouping", r.grouping);
    // An empty table gets no bridge at all, which is a different case from a bridge whose
    // parameter is missing.
    if (!r.pairs.empty())
        editor.real("ms-pairs-bridge", "ms-pairs", r.pairs);
    if (!r.sideChain.empty())
        editor.real("sidechain-bridge", "sidechain", r.sideChain);
    if (!r.mute.empty())
        editor.real("sidechain-mute-bridge", "mute", r.mute);
    editor.client->inputChannelCount = static_cast<int32_t>(r.inputs.size());
    Attributes attributes = {{"mode", "audio-routing-labels"}, {"routing-label-mode", mode}, {"group-selector", "ui.groupsel"}};
    attributes.insert(attributes.end(), extra.begin(), extra.end());
    CValueListAudio* list = editor.list(attributes);
    // An ASSERT would not compile here, since it returns without a value. After a failure the next
    // line copes with the null list.
    EXPECT_NE(list, nullptr) << editor.failure;
    return ListEditor::items(list);
}

TEST(ValueListAudio, RoutingLabelsDescribeWhatFeedsEachChannel)
{
    const Routing stereo{{"L", "R"}, {1, 2}, {0, 0}};
    // Both inputs feed channel A, so their names are joined with a plus sign and channel B,
    // without an input, has no label.
    const Routing summed{{"L", "R"}, {1, 1}, {0, 0}};
    // The two channels form a pair, so each label names both inputs, with m for the first channel
    // and s for the second.
    const Routing paired{{"L", "R"}, {1, 2}, {0, 0}, {1, 1}};
    // Channel A takes L and listens to channel 2, which is C, fed by SC1 and SC2; hence
    // L:sc(SC1+SC2). Channel C names itself and gets no such part, and B has no input and no
    // label.
    const Routing sideChained{{"L", "SC1", "SC2"}, {1, 3, 3}, {0, 0, 0}, {}, {2, 1, 2}};
    const Routing mutedHalf{{"L", "R"}, {1, 2}, {0, 0}, {}, {}, {0, 0.5}};
    const Routing mutedBelow{{"L", "R"}, {1, 2}, {0, 0}, {}, {}, {0, 0.49}};
    // The second channel is in group 2 while group 0 is the current one, so the full labels leave
    // R out unless all groups are asked for. Group 1 has no channel and is missing from the list
    // of groups.
    const Routing groups{{"L", "R"}, {1, 2}, {0, 2}};
    // Two inputs feed the channels 1 and 3 of three, so the middle one reports -1 instead of its
    // group.
    const Routing oneWithout{{"L", "R"}, {1, 3}, {0, 0, 0}};
    // The second channel is in group 1 but has no input. That group counts as active, yet drops
    // out when groups with channels are asked for.
    const Routing unfed{{"L"}, {1}, {0, 1}};
    struct Case { const char* what; const Routing* routing; const char* mode; Attributes extra; Items items; };
    const Case cases[] = {
        {"stereo", &stereo, "full", {}, {"L[SUP]A[/SUP]", "R[SUP]B[/SUP]"}},
        {"summed", &summed, "full", {}, {"(L+R)[SUP]A[/SUP]"}},
        {"summed letters", &summed, "active-channels", {}, {"A"}},
        {"summed names", &summed, "active-channel-names", {}, {"L", "R"}},
        {"paired", &paired, "full", {}, {"m(L & R)[SUP]A[/SUP]", "s(L & R)[SUP]B[/SUP]"}},
        {"paired names", &paired, "active-channel-names", {}, {}},
        {"side-chained", &sideChained, "full", {}, {"L:sc(SC1+SC2)[SUP]A[/SUP]", "(SC1+SC2)[SUP]C[/SUP]"}},
        {"muted at 0.5", &mutedHalf, "full", {}, {"L[SUP]A[/SUP]"}},
        {"muted below 0.5", &mutedBelow, "full", {}, {"L[SUP]A[/SUP]", "R[SUP]B[/SUP]"}},
        {"other groups left out", &groups, "full", {}, {"L[SUP]A[/SUP]"}},
        {"every group shown", &groups, "full", {{"routing-label-show-all-groups", "true"}},
         {"L[SUP]A[/SUP]", "R[SUP]B[/SUP]"}},
        {"groups in use", &groups, "active-groups", {}, {"Main;1", "Aux;3"}},
        {"current group marked", &groups, "active-groups", {{"routing-label-disable-current", "true"}},
         {"[N/A]Main;1", "Aux;3"}},
        {"groups with inputs", &unfed, "active-groups-with-channels", {}, {"Main;1"}},
        {"groups without inputs", &unfed, "active-groups", {}, {"Main;1", "Side;2"}},
        {"group per channel", &oneWithout, "active-group-per-channel", {}, {"0", "-1", "0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(labels(*c.routing, c.mode, c.extra), c.items);
    }
}

// The grouping is required for routing labels. Without it no text is made, and even the empty item
// asked for by add-empty-value is left out.
TEST(ValueListAudio, ARequiredUIParamWithoutItsParameterEmptiesTheList)
{
    ListEditor editor;
    editor.texts("in-channel-names-bridge", "in-names", {"L", "R"});
    editor.texts("group-names-bridge", "group-names", {"Main"});
    editor.real("in-routing-bridge", "in-routing", {1, 2});
    // The grouping bridge names a parameter the instance lacks: its ui-param stays inactive.
    editor.bridge("grouping-bridge", "plugin.test.nothing");
    CValueListAudio* list = editor.list({{"mode", "audio-routing-labels"}, {"routing-label-mode", "full"},
                                         {"add-empty-value", "true"}, {"group-selector", "ui.groupsel"}});
    ASSERT_NE(list, nullptr) << editor.failure;
    // The list itself is created without an error; this flag is what tells that a required
    // ui-param is inactive.
    EXPECT_FALSE(list->uiParamsReady);
    EXPECT_TRUE(ListEditor::items(list).empty());
}

// An optional ui-param whose parameter is missing only leaves its table empty: the labels
// stay, without pairs.
TEST(ValueListAudio, AnInactiveOptionalUIParamOnlyLeavesItsTableEmpty)
{
    ListEditor editor;
    editor.texts("in-channel-names-bridge", "in-names", {"L", "R"});
    editor.texts("group-names-bridge", "group-names", {"Main"});
    editor.real("in-routing-bridge", "in-routing", {1, 2});
    editor.real("grouping-bridge", "grouping", {0, 0});
    // Here the bridge exists, so a ui-param is made for it, but it finds no parameter behind it.
    editor.bridge("ms-pairs-bridge", "plugin.test.nothing");
    CValueListAudio* list = editor.list({{"mode", "audio-routing-labels"}, {"routing-label-mode", "full"},
                                         {"group-selector", "ui.groupsel"}});
    ASSERT_NE(list, nullptr) << editor.failure;
    // The entry is present and marked inactive, which shows that the list found the bridge and did
    // not just skip the table.
    ASSERT_EQ(list->uiParams.count(CValueListAudio::kMsPairs), 1u);
    EXPECT_FALSE(list->uiParams[CValueListAudio::kMsPairs].active);
    EXPECT_EQ(ListEditor::items(list), (Items{"L[SUP]A[/SUP]", "R[SUP]B[/SUP]"}));
}

// Group colours come from any dynamic list; an index outside its texts gives the group none.
// The list follows the group selector's "group-change" once it asked for it.
TEST(ValueListAudio, GroupItemsTakeTheirColourAndFollowTheCurrentGroup)
{
    ListEditor editor;
    editor.texts("in-channel-names-bridge", "in-names", {"L", "R", "C"});
    editor.texts("group-names-bridge", "group-names", {"Main", "Side", "Aux"});
    editor.real("in-routing-bridge", "in-routing", {1, 2, 3});
    // Each of the three channels is in a different group, so all three groups are in use and get
    // an item.
    editor.real("grouping-bridge", "grouping", {0, 2, 1});
    editor.client->inputChannelCount = 3;
    CAudioParam* colours = editor.instance.params->acquireParam(CString("plugin.test.colour"));
    CAudioParamInfo info;
    // One colour index per group: 0 is red, 1 is blue, and 5 lies beyond the two swatch texts, so
    // the second group, Side, gets no colour.
    valuestest::makeInfo(info, "plugin.test.colour", {{0}, {5}, {1}});
    info.converterNames.append(CString("shared::audio.paramcvt.real"));
    delete info.parseConverterNames();
    valuestest::define(colours, info);
    editor.bridge("colour-bridge", "plugin.test.colour");
    CObject* swatchValues = editor.child(editor.ui, "ui:value-list-manual", "swatch-values", {});
    editor.child(swatchValues, "ui:textview-p", "red", {{"content", "[C=Red]"}});
    editor.child(swatchValues, "ui:textview-p", "blue", {{"content", "[C=Blue]"}});
    // The swatch takes its texts from this list, so the list is filled before the swatch is
    // created.
    ASSERT_EQ(swatchValues->runEvent(CString("update-values")), nullptr);
    CAttrMap swatchSet;
    swatchSet.findOrInsertValue("value-list").setText(CString("ui.swatch-values"));
    CObject* swatch = nullptr;
    ASSERT_EQ(editor.ui->createChild(&swatch, CString("ui:dynlist-value-list"), CString("swatch"), false, nullptr,
                                     &swatchSet),
              nullptr);

    CValueListAudio* list = editor.list({{"mode", "audio-routing-labels"}, {"routing-label-mode", "active-groups"},
                                         {"group-selector", "ui.groupsel"}, {"group-color-swatch", "ui.swatch"},
                                         {"routing-label-disable-current", "true"}});
    ASSERT_NE(list, nullptr) << editor.failure;
    // The colour ui-param is added after the list was made, and the pump lets its values reach the
    // list, so the items have to be built again with the colours.
    editor.uiParam(list, "ui-param-group-color", {{"bridge", "ui.colour-bridge"}});
    editor.pump();
    // The mark of the current group stands before the colour, and the group number counts from 1.
    EXPECT_EQ(ListEditor::items(list), (Items{"[N/A][C=Red] Main;1", "Side;2", "[C=Blue] Aux;3"}));

    CAttrMap change;
    change.findOrInsertValue("index").setText(CString("0x2"));
    // The event goes straight to the list and the selector keeps its own group, so the mark moves
    // from Main to Aux through the event's index alone.
    ASSERT_EQ(list->runEvent(CString("group-change"), change), nullptr);
    EXPECT_EQ(list->currentGroup, 2);
    EXPECT_EQ(ListEditor::items(list), (Items{"[C=Red] Main;1", "Side;2", "[N/A][C=Blue] Aux;3"}));
    CAttrMap unreadable;
    unreadable.findOrInsertValue("index").setText(CString("two"));
    ASSERT_EQ(list->runEvent(CString("group-change"), unreadable), nullptr);
    // Text that is no integer makes no group current, rather than keeping group 2.
    EXPECT_EQ(list->currentGroup, -1);
}

} // namespace

namespace {

// A knob's scale: values spread over a parameter's range and formatted by its converter. A
// change of the parameter's values (each step of a drag) leaves the list as it is, asks for no
// memory and sends nothing; the texts stay those of the range.
TEST(ValueListAudio, AFormattedRangeIsNotMadeAgainWhenOnlyTheValuesChange)
{
    ListEditor editor;
    editor.real("gain", "gain", {0.25});
    // The texts come from the parameter's converter through format-id, in place of a printf
    // format.
    CValueListAudio* list = editor.list(
        {{"mode", "audio-min-max"}, {"format-id", "knob-circle"}, {"value-count", "3"}, {"bridge", "ui.gain"}});
    ASSERT_NE(list, nullptr) << editor.failure;
    const Items before = ListEditor::items(list);
    ASSERT_EQ(before.size(), 3u);
    // The list creates this ui-param itself for its bridge, and it has to be the one passed on
    // below for the list to recognise the source of the change.
    CUIParam* value = dynamic_cast<CUIParam*>(list->findObject(CString(".ui-param-value")));
    ASSERT_NE(value, nullptr);
    // Counting starts right before the call and covers this thread, so anything placed between
    // start and stop that asks for memory would be counted as well.
    CAllocationProbe::startOnThisThread();
    ASSERT_EQ(list->onUIParamChanged(value, 0, 0), nullptr);
    const int64_t requests = CAllocationProbe::requestCount();
    // The count is read first and the probe stopped before the checks, since comparing the items
    // builds new strings.
    CAllocationProbe::stop();
    EXPECT_EQ(requests, 0);
    EXPECT_EQ(ListEditor::items(list), before);
}

} // namespace
