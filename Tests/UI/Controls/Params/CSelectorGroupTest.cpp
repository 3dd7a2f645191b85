/*
 * Checks rows of selector buttons: how a row is built from a title list or a button count, which
 * button is active, and what choosing one does. The base behaviour is tested through the group
 * selector row, whose choice sets the current parameter group. The other two rows store their
 * choice in a shared setting, one as a whole number and one as a scale factor. Tests send the
 * button events to the row by name, then compare selectedIndex with the buttons' flags and with
 * the group selector or the stored setting. New titles reach an existing row when the list gets
 * "update-values" and the rig is pumped.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "ParamControlsTestSupport.h"
#include "Support/TestSupport.h"
#include "UI/Controls/CSelectorGroup.h"
#include "UI/Controls/CSelectorSharedAttr.h"
#include "UI/Controls/CSelectorScale.h"
#include "Core/App/CApplicationData.h"
#include "Core/App/CSharedAttribute.h"
#include "Core/Base/CDataBuffer.h"
#include "UI/Params/CParamGroupSelector.h"

using namespace brv;
using namespace paramcontrolstest;

namespace {

// A group selector "row" on the rig's window with its buttons from the tests' templates, its
// titles from the manual list "ui.titles" (when given), its label "ui.label" and the
// parameter group selector "ui.groupsel".
struct SelectorRig : Rig
{
    SelectorRig()
    {
        // The template and the objects that make() refers to by path are set up here, before any
        // row exists.
        loadUIParamTemplate(ui);
        groupsel = dynamic_cast<CParamGroupSelector*>(
            child(ui, "ui:param-group-selector", "groupsel", {{"interface-client", "ui.interface-client"}}));
        titles = child(ui, "ui:value-list-manual", "titles", {});
        label = child(window, "ui:textview", "label", {{"title", "Group"}});
    }

    void setTitles(const std::vector<const char*>& items)
    {
        // Removes from the end until the list is empty. The loop ends because destroyObject also
        // takes the object out of its parent's children.
        while (!titles->children.isEmpty())
            destroyObject(titles->children[titles->children.count() - 1]);
        for (const char* item : items)
            child(titles, "ui:textview-p", "p", {{"content", item}});
        // Changing the list's children is not enough: this event announces the new items, and the
        // pump lets the rows rebuild. Without both, a test would still see the old buttons.
        EXPECT_EQ(titles->runEvent(CString("update-values")), nullptr);
        pump();
    }

    // The test's attributes follow the defaults, so a key given twice takes the later value:
    // {"button-count", "3"} overrides the "0" above it, and an empty "group-selector" cuts the row
    // off from "ui.groupsel".
    CSelectorGroup* make(const std::vector<std::pair<const char*, const char*>>& extra, const char* name = "row")
    {
        std::vector<std::pair<const char*, const char*>> all = {
            {"button-tag", "test:selector-button"}, {"run-event-params-tag", "ui:run-event-params"},
            {"param-data-tag", "ui:param"}, {"view-command-tag", "ui:view-command"}, {"button-width", "20"},
            {"separator-char", ";"}, {"active-button", "-1"}, {"button-count", "0"},
            {"group-selector", "ui.groupsel"}, {"group-label", "ui.win.label"}, {"width", "200"}, {"height", "20"}};
        all.insert(all.end(), extra.begin(), extra.end());
        auto* made = dynamic_cast<CSelectorGroup*>(view("ui:selector-group", name, all));
        pump();
        return made;
    }

    // Values are sent as text, which lets tests try forms such as "0x2" or "two". A null attribute
    // name sends an empty map.
    static CErrorChain* event(CSelector* row, const char* name, const char* attribute, const char* value)
    {
        CAttrMap attributes;
        if (attribute != nullptr)
            attributes.findOrInsertValue(attribute).setText(CString(value));
        return row->runEvent(CString(name), attributes);
    }

    // Reads the flag from each button instead of trusting selectedIndex, so a row whose buttons
    // disagree with its index is noticed. -9 marks a missing button and cannot be confused with
    // the flags 0 and 1.
    static std::vector<int32_t> active(CSelector* row)
    {
        std::vector<int32_t> flags;
        for (int32_t i = 0; i < row->buttonCount(); ++i)
            flags.push_back(row->buttonAt(i) != nullptr ? row->buttonAt(i)->getAttrInt(CString("is-active")) : -9);
        return flags;
    }

    std::string labelText() { return pwtest::str(label->getAttrString(CString("title"))); }

    CParamGroupSelector* groupsel = nullptr;
    CObject* titles = nullptr;
    CObject* label = nullptr;
};

TEST(CSelector, WithoutAListTheRowHasButtonCountButtonsTitledQuestionMarks)
{
    SelectorRig rig;
    CSelectorGroup* row = rig.make({{"button-count", "3"}, {"group-selector", ""}, {"group-label", ""}});
    ASSERT_EQ(row->buttonCount(), 3);
    for (int32_t i = 0; i < 3; ++i) {
        CView* button = row->buttonAt(i);
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(pwtest::str(button->getAttrString(CString("name"))), "button" + std::to_string(i));
        EXPECT_EQ(pwtest::str(button->getAttrString(CString("title"))), "?");
        EXPECT_EQ(pwtest::str(button->getAttrString(CString("real-title"))), "?");
        EXPECT_NE(button->findObject(CString(".cmd-xbutton")), nullptr);
        // This value is the index the button's own release command carries. If it did not match
        // the button's place, a click would choose another button.
        CObject* param = button->findObject(CString(".run-event-params.param"));
        ASSERT_NE(param, nullptr);
        EXPECT_EQ(param->getAttrInt(CString("value")), i);
    }
    // "active-button" past the row: none active.
    ASSERT_EQ(row->setAttrText(CString("active-button"), CString("7"), true), nullptr);
    EXPECT_EQ(row->selectedIndex, -1);
    EXPECT_EQ(SelectorRig::active(row), (std::vector<int32_t>{0, 0, 0}));

    // A release reaches the selector through the button's command, its index in any integer form.
    ASSERT_EQ(SelectorRig::event(row, "button-released", "index", "0x2"), nullptr);
    EXPECT_EQ(SelectorRig::active(row), (std::vector<int32_t>{0, 0, 1}));
    // Text that is no integer clears the selection, so the button chosen by the line before does
    // not stay active.
    ASSERT_EQ(SelectorRig::event(row, "button-released", "index", "two"), nullptr);
    EXPECT_EQ(row->selectedIndex, -1);
    CAttrMap none;
    // The map is empty, so the index 1 can come from the button's stored parameter alone. The
    // command takes effect after the pump.
    ASSERT_EQ(row->buttonAt(1)->runEvent(CString("mouse-release"), none), nullptr);
    rig.pump();
    EXPECT_EQ(row->selectedIndex, 1) << "the button's own release command";
}

TEST(CSelector, TitlesShowThePartBeforeTheSeparatorAndARebuildKeepsTheSameIdentity)
{
    SelectorRig rig;
    // The text after the last separator is a button's identity and the text before it the title:
    // "A;B;3" shows "A;B" and has the identity "3".
    rig.setTitles({"Main;1", "Side;2", "A;B;3"});
    CSelectorGroup* row = rig.make({{"button-title-list", "ui.titles"}});
    ASSERT_EQ(row->buttonCount(), 3);
    EXPECT_EQ(pwtest::str(row->buttonAt(0)->getAttrString(CString("title"))), "Main");
    EXPECT_EQ(pwtest::str(row->buttonAt(2)->getAttrString(CString("title"))), "A;B");
    EXPECT_EQ(row->selectedIndex, 0) << "the group selector's group 0";

    ASSERT_EQ(SelectorRig::event(row, "button-released", "index", "1"), nullptr);
    EXPECT_EQ(rig.groupsel->groupIndex, 1);
    // Place 1 was "Side;2" and is now "Other;2". The title differs but the identity "2" is the
    // same, so the choice and the group survive the rebuild, even with one more button in the row.
    rig.setTitles({"Main;1", "Other;2", "X;3", "Y;4"});
    EXPECT_EQ(row->buttonCount(), 4);
    EXPECT_EQ(row->selectedIndex, 1) << "same identity at the active place";
    EXPECT_EQ(rig.groupsel->groupIndex, 1);

    // Place 1 now carries "3" where "2" was active. Keeping the index would silently select
    // another group, so the row returns to button 0 and moves the group selector with it.
    rig.setTitles({"Main;1", "X;3"});
    EXPECT_EQ(row->selectedIndex, 0) << "another identity at the active place: the first button is chosen";
    EXPECT_EQ(rig.groupsel->groupIndex, 0);
}

TEST(CSelectorGroup, ChoosesTheGroupOfTheButtonAndFollowsTheGroupSelector)
{
    SelectorRig rig;
    // The numbers have a gap: group 3 has no button, and number 4 sits at place 2. Place and group
    // index differ here, so mixing them up would fail the checks below.
    rig.setTitles({"Group 1;1", "Group 2;2", "Group 4;4"});
    CSelectorGroup* row = rig.make({{"button-title-list", "ui.titles"}});
    ASSERT_EQ(SelectorRig::event(row, "button-released", "index", "1"), nullptr);
    EXPECT_EQ(rig.groupsel->groupIndex, 1);
    EXPECT_EQ(rig.labelText(), "Group");

    // Groups count from zero and button numbers from one: index 3 looks for number 4, found at
    // place 2. Index 2 looks for number 3, which no button has.
    ASSERT_EQ(rig.groupsel->selectGroup(3), nullptr);
    EXPECT_EQ(row->selectedIndex, 2) << "group index 3 is the button numbered 4";
    ASSERT_EQ(rig.groupsel->selectGroup(2), nullptr);
    EXPECT_EQ(row->selectedIndex, 2) << "no button numbered 3: the active one stays";

    // Extra buttons on four buttons, wrapping.
    rig.setTitles({"a;1", "b;2", "c;3", "d;4"});
    struct Case
    {
        int32_t from;
        const char* xbutton;
        int32_t to;
    };
    // With four buttons "1" steps forward, 3 to 0 at the end, and "2" steps back, 0 to 3. From no
    // selection (-1) forward starts at the first button and back at the last. The unknown value
    // "7" ends at the last button as "2" does.
    const Case cases[] = {{3, "1", 0}, {0, "2", 3}, {-1, "1", 0}, {-1, "2", 3}, {-1, "7", 3}};
    for (const Case& c : cases) {
        // Sets the starting button directly, which also allows -1, a state that releasing a button
        // of the row would not give.
        ASSERT_EQ(row->updateButtonStates(c.from), nullptr);
        ASSERT_EQ(SelectorRig::event(row, "button-xbutton", "xbutton", c.xbutton), nullptr);
        EXPECT_EQ(row->selectedIndex, c.to) << c.from << " + " << c.xbutton;
    }

    // An empty list leaves a row without buttons. The label changes to "No groups" and the group
    // index returns to 0, so it does not keep pointing at a group without a button.
    rig.setTitles({});
    EXPECT_EQ(row->buttonCount(), 0);
    EXPECT_EQ(rig.labelText(), "No groups");
    EXPECT_EQ(rig.groupsel->groupIndex, 0);
}

TEST(CSelectorGroup, TheOppositeSelectorIsLookedUpAtEachUse)
{
    SelectorRig rig;
    rig.setTitles({"a;1", "b;2"});
    // This row gets no group selector, so choosing a button in it cannot move "ui.groupsel" and,
    // through that, the row under test.
    CSelectorGroup* opposite = rig.make({{"button-title-list", "ui.titles"}, {"group-selector", ""}}, "opposite");
    CSelectorGroup* row = rig.make(
        {{"button-title-list", "ui.titles"}, {"is-right-click-allowed", "true"}, {"group-selector-opposite", "^opposite"}});
    // A right press marks the button at the same index in the opposite row. While the button is
    // held, leaving clears the mark and entering sets it again, and the release clears it and
    // makes the choice there.
    ASSERT_EQ(SelectorRig::event(row, "button-pressed-r", "index", "1"), nullptr);
    EXPECT_EQ(opposite->buttonAt(1)->getAttrInt(CString("is-temp-pushed")), 1);
    ASSERT_EQ(SelectorRig::event(row, "button-exit", "index", "1"), nullptr);
    EXPECT_EQ(opposite->buttonAt(1)->getAttrInt(CString("is-temp-pushed")), 0);
    ASSERT_EQ(SelectorRig::event(row, "button-enter", "index", "1"), nullptr);
    EXPECT_EQ(opposite->buttonAt(1)->getAttrInt(CString("is-temp-pushed")), 1);
    // Kept for the comparison below: a right click chooses in the opposite row and must leave this
    // row's own selection alone.
    const int32_t own = row->selectedIndex;
    ASSERT_EQ(SelectorRig::event(row, "button-released-r", "index", "1"), nullptr);
    EXPECT_EQ(opposite->buttonAt(1)->getAttrInt(CString("is-temp-pushed")), 0);
    EXPECT_EQ(opposite->selectedIndex, 1);
    EXPECT_EQ(row->selectedIndex, own);

    // The opposite goes: the next right click finds nothing and touches nothing.
    destroyObject(opposite);
    // The row was used with the opposite before it was destroyed, so a pointer kept from then
    // would now dangle. The lookup by name finds nothing, and both events still succeed.
    ASSERT_EQ(SelectorRig::event(row, "button-pressed-r", "index", "0"), nullptr);
    ASSERT_EQ(SelectorRig::event(row, "button-released-r", "index", "0"), nullptr);
    // The release ends the pressed state even though there was no opposite row to act on.
    EXPECT_EQ(row->rightPressedIndex, -1);
}

TEST(CSelectorGroup, GroupNumbersFollowTheLastSemicolon)
{
    // Here -99 means that the function returned false. A title without a semicolon is read as a
    // whole, so "3" gives 3, while "a;" has nothing after the semicolon and fails. A comma is no
    // separator: "x,y;4" gives 4.
    const std::pair<const char*, int32_t> cases[] = {
        {"Group 1;1", 1}, {"3", 3}, {"a;0x2", 2}, {"a;", -99}, {"a;b", -99}, {"", -99}, {"x,y;4", 4}};
    for (const auto& [title, expected] : cases) {
        int32_t number = 0;
        const bool ok = CSelectorGroup::groupNumberOf(CString(title), number);
        EXPECT_EQ(ok ? number : -99, expected) << title;
    }
}

} // namespace

namespace {

// The oversampling row: "1X" … "8X" for the values -1 … 2 of a setting of the tests' own.
TEST(CSelectorSharedAttr, ShowsTheSettingsButtonAndStoresAChosenValue)
{
    SelectorRig rig;
    rig.setTitles({"1X", "2X", "4X", "8X"});
    CObject* data = rig.child(rig.ui, "core:object", "test-data", {});
    auto* setting = dynamic_cast<CSharedAttribute*>(rig.child(
        data, "core:shared-attribute", "level",
        {{"attribute", "level"}, {"def-value", "1"}, {"data-name", "pw-selector-test-oversampling-level"}}));
    ASSERT_NE(setting, nullptr);
    // Puts a known value in the store first, so the "-1" read back further down must come from the
    // row.
    ASSERT_EQ(setting->storeValue(CString("1")), nullptr);
    // "value-incr" is the value of the first button: value = index + increment. With -1 the value
    // 1 belongs to index 2, the button "4X".
    auto* row = dynamic_cast<CSelectorSharedAttr*>(rig.view(
        "ui:selector-shared-attr", "oversampling",
        {{"button-tag", "test:selector-button"}, {"run-event-params-tag", "ui:run-event-params"},
         {"param-data-tag", "ui:param"}, {"view-command-tag", "ui:view-command"}, {"button-width", "20"},
         {"active-button", "-1"}, {"button-title-list", "ui.titles"}, {"value-incr", "-1"},
         {"shared-attribute", "ui.test-data.level"}, {"value", "1"}}));
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->selectedIndex, 2) << "value 1 is \"4X\"";

    // The index is the value plus one here. "2" gives 3, "5" gives 6, which is past the row, and
    // "-2" gives -1, so neither of the last two has a button. Empty or unreadable text counts as 0
    // and selects index 1.
    const std::pair<const char*, int32_t> shown[] = {{"2", 3}, {"5", -1}, {"-2", -1}, {"", 1}, {"x", 1}};
    for (const auto& [value, index] : shown) {
        ASSERT_EQ(row->setAttrText(CString("value"), CString(value), true), nullptr);
        EXPECT_EQ(row->selectedIndex, index) << "'" << value << "'";
    }

    // Button 0 stands for 0 + (-1), so the text "-1" is stored.
    ASSERT_EQ(SelectorRig::event(row, "button-released", "index", "0"), nullptr);
    CDataBuffer stored;
    setting->store->load(CString("pw-selector-test-oversampling-level"), stored, CApplicationData::tagOf("dstr"), true);
    // The stored form is a four-byte length, lowest byte first, followed by the text: 2, then
    // "-1", six bytes in all. The size is passed to std::string because the literal contains zero
    // bytes, where a plain conversion would stop.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(stored.data()), static_cast<size_t>(stored.size())),
              std::string("\x02\0\0\0" "-1", 6));

    // The active button again, and a row without a setting: nothing stored.
    ASSERT_EQ(setting->storeValue(CString("7")), nullptr);
    ASSERT_EQ(SelectorRig::event(row, "button-released", "index", "0"), nullptr);
    setting->store->load(CString("pw-selector-test-oversampling-level"), stored, CApplicationData::tagOf("dstr"), true);
    // The digit stays in a literal of its own: written directly after "\0" it would be read as
    // part of the octal escape.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(stored.data()), static_cast<size_t>(stored.size())),
              std::string("\x01\0\0\0" "7", 5));
}

} // namespace

namespace {

TEST(CSelectorScale, ATitleIsAPercentage)
{
    // The number is divided by 100 and may use a comma or end in a point: "1,5%" gives 0.015 and
    // "5.%" gives 0.05. A malformed title gives 0 as a whole, not its readable beginning, so "1a%"
    // is 0.0 and not 0.01. A blank before the percent sign or a second sign or point also counts
    // as malformed.
    const std::pair<const char*, double> cases[] = {
        {"80%", 0.8}, {"100%", 1.0}, {"125%", 1.25}, {"1,5%", 0.015}, {"-50%", -0.5}, {"", 0.0}, {"5.%", 0.05},
        {"?", 0.0}, {"1a%", 0.0}, {"1 %", 0.0}, {"--5", 0.0}, {"1.2.3", 0.0}, {"5-", 0.0}};
    for (const auto& [title, value] : cases)
        EXPECT_DOUBLE_EQ(CSelectorScale::titleValue(CString(title)), value) << title;
}

// The scale row: "80%", "100%", "125%" (or the titles given) for a setting of the tests' own.
TEST(CSelectorScale, ShowsTheNearestButtonAndStoresTheChosenFactor)
{
    SelectorRig rig;
    rig.setTitles({"80%", "100%", "125%"});
    CObject* data = rig.child(rig.ui, "core:object", "test-data", {});
    auto* setting = dynamic_cast<CSharedAttribute*>(rig.child(
        data, "core:shared-attribute", "scale", {{"attribute", "scale"}, {"def-value", "1.0"},
                                                  {"data-name", "pw-selector-test-ui-scale"}}));
    ASSERT_NE(setting, nullptr);
    auto* row = dynamic_cast<CSelectorScale*>(rig.view(
        "ui:selector-scale", "scales",
        {{"button-tag", "test:selector-button"}, {"run-event-params-tag", "ui:run-event-params"},
         {"param-data-tag", "ui:param"}, {"view-command-tag", "ui:view-command"}, {"button-width", "20"},
         {"active-button", "-1"}, {"button-title-list", "ui.titles"}, {"shared-attribute", "ui.test-data.scale"},
         {"scale", "1.0"}}));
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->selectedIndex, 1);

    // The nearest factor wins: 1.1 is 0.1 from 1.0 and 0.15 from 1.25. At 1.125 both are 0.125
    // away and the earlier button is taken. Distance has a limit: 1000.0 is 998.75 from 1.25 and
    // still selects it, while 1000.25 is exactly 999 away and selects nothing.
    const std::pair<const char*, int32_t> shown[] = {
        {"1.2500", 2}, {"1.1", 1}, {"1.125", 1}, {"1000.25", -1}, {"1000.0", 2}, {"0,8", 0}};
    for (const auto& [scale, index] : shown) {
        ASSERT_EQ(row->setAttrText(CString("scale"), CString(scale), true), nullptr);
        EXPECT_EQ(row->selectedIndex, index) << scale;
    }

    // Loads the setting anew at each call and cuts off the four length bytes. With nothing behind
    // them the result is an empty string.
    auto storedText = [&] {
        CDataBuffer stored;
        setting->store->load(CString("pw-selector-test-ui-scale"), stored, CApplicationData::tagOf("dstr"), true);
        const std::string bytes(reinterpret_cast<const char*>(stored.data()), static_cast<size_t>(stored.size()));
        return bytes.size() > 4 ? bytes.substr(4) : std::string();
    };
    // The loop above ended at "0,8" with button 0 active. Without going back to 1.0 the release
    // below would hit the active button and store nothing.
    ASSERT_EQ(row->setAttrText(CString("scale"), CString("1.0"), true), nullptr);
    ASSERT_EQ(SelectorRig::event(row, "button-released", "index", "0"), nullptr);
    // The factor is stored with four decimals, whatever the title looks like.
    EXPECT_EQ(storedText(), "0.8000");
    // "x" is no text a button could store, so it still being there shows that the second release
    // of button 0 wrote nothing.
    ASSERT_EQ(setting->storeValue(CString("x")), nullptr);
    ASSERT_EQ(SelectorRig::event(row, "button-released", "index", "0"), nullptr);
    EXPECT_EQ(storedText(), "x") << "the active button stores nothing";

    // A "?" title stores the factor 0, and minus fifty per cent its negative: the stored text
    // is what the title says; reading the setting back at start-up is what keeps the
    // interface usable (a scale of 0 or below opens at 1.0).
    rig.setTitles({"?", "-50%"});
    // "-50%" is -50 / 100 and is stored as "-0.5000". Choosing button 1 first also makes sure that
    // button 0 is not the active one, so the next release counts as a new choice and stores its 0.
    ASSERT_EQ(SelectorRig::event(row, "button-released", "index", "1"), nullptr);
    EXPECT_EQ(storedText(), "-0.5000");
    ASSERT_EQ(SelectorRig::event(row, "button-released", "index", "0"), nullptr);
    EXPECT_EQ(storedText(), "0.0000");
}

} // namespace
