/*
 * Drives ui-params, group selectors, ranges, converters, change groups and value lists with events
 * and attribute writes, and checks what they pass on. A test builds a ParamEditor, hangs objects
 * under its ui object and pumps it where updates must arrive first. An Owner records the calls and
 * events that reach it, and the connector records the undo and parameter messages. Taking a record
 * empties it, so several tests take once after the setup to leave just the calls under test. Rows
 * of a table often share one object and run in order, so a row may start from the state the row
 * before it left.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <new>
#include <string>
#include <vector>

#include "Audio/Params/CAudioParamCollector.h"
#include "Audio/Support/ParamValuesTestSupport.h"
#include "Core/Objects/CAttrMap.h"
#include "Support/TestSupport.h"
#include "UI/Params/CMinMax.h"
#include "UI/Params/CParamGroupSelector.h"
#include "UI/Params/CUIParamChangeGroup.h"
#include "UI/Params/CValueList.h"
#include "UIParamTestSupport.h"

using brv::CElementValue;
using brv::CString;
using brv::CUIParam;
using uiparamtest::Owner;
using uiparamtest::ParamEditor;

namespace {

// Sends the event directly to the ui-param, bypassing the bridge, so a test chooses the group and
// the run of elements itself. The result is the error chain of the handler, null on success.
brv::CErrorChain* paramChange(CUIParam* uiParam, int32_t group, int32_t offset, int32_t count, bool replacing)
{
    // The map lives on this stack frame and is gone on return, so two calls in a row may well hand
    // over different sets at the same address.
    brv::CAttrMap attributes;
    attributes.findOrInsertValue("group").setInt(group);
    attributes.findOrInsertValue("element-offset").setInt(offset);
    attributes.findOrInsertValue("element-count").setInt(count);
    attributes.findOrInsertValue("is-replacing").setInt(replacing ? 1 : 0);
    return uiParam->runEvent(CString("param-change"), attributes);
}

// The index travels as text, not as a number, which lets a test send unreadable or hexadecimal
// indices too.
brv::CErrorChain* groupChange(CUIParam* uiParam, const char* index)
{
    brv::CAttrMap attributes;
    attributes.findOrInsertValue("index").setText(CString(index));
    return uiParam->runEvent(CString("group-change"), attributes);
}

// Sets the first component and leaves the others as CElementValue's constructor made them.
CElementValue element(double first)
{
    CElementValue value;
    value.v[0] = first;
    return value;
}

// An empty history gives an empty string, so a comparison then fails with a readable message
// instead of indexing at -1.
std::string lastStep(ParamEditor& editor)
{
    const brv::CStringList& names = editor.client->undoHistoryNames;
    return names.count() > 0 ? pwtest::str(names[names.count() - 1]) : std::string();
}

/// An editor with the grouped test parameter, its bridge "ui.grouped", and an owner (with the
/// named slots given) holding the ui-param "p" on that bridge.
struct GroupedEditor : ParamEditor
{
    // The order matters: the parameter has to be defined before the bridge names it, and the
    // bridge has to exist before the ui-param looks up its path. The pump at the end lets the
    // binding settle before a test starts.
    explicit GroupedEditor(const char* slots = "")
    {
        clienttest::defineGrouped(instance);
        bridgeObject = bridge("grouped", "plugin.test.grouped");
        // The member named owner hides the inherited method of the same name, so the call has to
        // be qualified.
        owner = ParamEditor::owner("owner", slots);
        p = uiParam(owner, "p", {{"bridge", "ui.grouped"}});
        pump();
    }
    brv::CParamBridge* bridgeObject = nullptr;
    Owner* owner = nullptr;
    CUIParam* p = nullptr;
};

// While collecting, changes are merged instead of passed on, and flushUpdates reports them as
// (offset, count) runs in ascending order. In the first row the events cover elements 4 to 6, 1 to
// 2 and 5; the last lies inside the first, so the runs are 1 2 and 4 3. A whole change is reported
// as 0 0 and swallows the runs gathered before it.
TEST(UIParam, CollectedChangesFlushAsRunsOrAsOneWholeChange)
{
    GroupedEditor editor;
    Owner* owner = editor.owner;
    CUIParam* p = editor.p;
    // Drops what the owner recorded during the setup.
    owner->take();

    struct Case { const char* what; std::vector<std::vector<int32_t>> events; std::vector<std::string> flushed; };
    // Each event: group, offset, count, replacing; group -1 stands for a group change to 1.
    const Case cases[] = {
        {"two runs in ascending order", {{0, 4, 3, 0}, {0, 1, 2, 0}, {0, 5, 1, 0}},
         {"changed p 1 2", "changed p 4 3"}},
        {"a group change is a whole change", {{0, 1, 2, 0}, {-1, 0, 0, 0}}, {"changed p 0 0"}},
        {"a replacing change is a whole change", {{0, 1, 2, 0}, {0, 3, 2, 1}}, {"changed p 0 0"}},
        {"another group is not heard", {{2, 1, 2, 0}}, {}},
        {"every group replaced is heard", {{9999, 0, 2, 0}}, {"changed p 0 2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The second row leaves the ui-param in group 1, so every row goes back to group 0 before
        // its events.
        ASSERT_EQ(groupChange(p, "0"), nullptr);
        // The return to group 0 can itself be recorded, so the record is emptied again before
        // collecting starts.
        owner->take();
        p->startCollecting();
        for (const std::vector<int32_t>& e : c.events)
            ASSERT_EQ(e[0] == -1 ? groupChange(p, "1") : paramChange(p, e[0], e[1], e[2], e[3] != 0), nullptr);
        // Nothing may reach the owner before the flush.
        EXPECT_TRUE(owner->take().empty());
        ASSERT_EQ(p->flushUpdates(), nullptr);
        EXPECT_EQ(owner->take(), c.flushed);
    }
    // Outside collecting, a replacing change reports (offset, 0).
    ASSERT_EQ(paramChange(p, 0, 3, 2, true), nullptr);
    // The same kind of event within a collection gave 0 0; sent on its own it keeps its offset,
    // and the count 0 takes the place of the 2 that was sent.
    EXPECT_EQ(owner->take(), std::vector<std::string>{"changed p 3 0"});
}

// A ui-param keeps the entries of the set its changes come with: each change is read from
// its own set, also one made where the last one was, and from a set that lost an entry
// whose room another took.
TEST(UIParam, EachChangeIsReadFromItsOwnSetWhereverTheSetOrItsEntriesCameFrom)
{
    GroupedEditor editor;
    Owner* owner = editor.owner;
    CUIParam* p = editor.p;
    ASSERT_EQ(groupChange(p, "0"), nullptr);
    owner->take();

    // Sets made one after another on the stack, in the same place as a rule.
    ASSERT_EQ(paramChange(p, 0, 1, 2, false), nullptr);
    // This set has the same keys as the one before and probably the same address, so a ui-param
    // that recognised a set by its address would report 1 2 twice.
    ASSERT_EQ(paramChange(p, 0, 4, 3, false), nullptr);
    EXPECT_EQ(owner->take(), (std::vector<std::string>{"changed p 1 2", "changed p 4 3"}));

    // One set sent again, an entry taken out and put back between the sends.
    alignas(brv::CAttrMap) unsigned char room[sizeof(brv::CAttrMap)];
    // Placement new fixes the address, so the later set is certain to lie where this one was
    // instead of merely being likely to.
    auto* set = new (room) brv::CAttrMap();
    // The lambda captures the pointer by reference, so after set is assigned again it fills the
    // new map.
    const auto describe = [&](int32_t offset, int32_t count) {
        set->findOrInsertValue("group").setInt(0);
        set->findOrInsertValue("element-offset").setInt(offset);
        set->findOrInsertValue("element-count").setInt(count);
        set->findOrInsertValue("is-replacing").setInt(0);
    };
    describe(2, 1);
    ASSERT_EQ(p->runEvent(CString("param-change"), *set), nullptr);
    // With the entry gone and another key inserted before it returns, an entry pointer remembered
    // from the first send could now lead to the filler. The value 77 would then show up as the
    // offset in place of 5.
    set->erase(set->find("element-offset"));
    set->findOrInsertValue("filler").setInt(77);
    describe(5, 2);
    ASSERT_EQ(p->runEvent(CString("param-change"), *set), nullptr);
    // Another set in the same storage.
    set->~CAttrMap();
    // The storage is reused after an explicit destructor call, and the entries are built afresh,
    // so nothing remembered about the previous map holds any more.
    set = new (room) brv::CAttrMap();
    describe(3, 4);
    ASSERT_EQ(p->runEvent(CString("param-change"), *set), nullptr);
    // An object made by placement new is not destroyed at the end of the scope, so its destructor
    // is called by hand; the storage itself is a local array and needs no freeing.
    set->~CAttrMap();
    EXPECT_EQ(owner->take(), (std::vector<std::string>{"changed p 2 1", "changed p 5 2", "changed p 3 4"}));
}

// Hexadecimal text is read by its prefix, so 0x10 is group 16. Text that is no integer, the empty
// one included, gives -1 instead of an error.
TEST(UIParam, GroupIndicesReadInTheIntegerSyntax)
{
    ParamEditor editor;
    Owner* owner = editor.owner("owner");
    CUIParam* p = editor.uiParam(owner, "p", {});
    struct Case { const char* index; int32_t group; };
    const Case cases[] = {{"x", -1}, {"0x10", 16}, {"", -1}, {"3", 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        // Starting from group 5 shows that unreadable text really sets -1 and does not just leave
        // the former group in place.
        ASSERT_EQ(groupChange(p, "5"), nullptr);
        ASSERT_EQ(groupChange(p, c.index), nullptr);
        EXPECT_EQ(p->currentGroup, c.group);
    }
}

// A point or a comma may separate the decimals, and a leading digit is not required. The text has
// to be a number as a whole: 12 dB gives 0.0, not 12, and a second point spoils 1.2.3 in the same
// way.
TEST(UIParam, ValueTextsReadWithEitherDecimalPoint)
{
    struct Case { const char* text; double value; };
    const Case cases[] = {{"12.5", 12.5}, {"12,5", 12.5}, {"-0.25", -0.25}, {".5", 0.5},
                          {"1.2.3", 0.0}, {"12 dB", 0.0}, {"", 0.0}, {"7", 7.0}, {"-", 0.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(CUIParam::readNumber(CString(c.text)), c.value);
    }
}

// Takes 2500 to its normalized value and then to the text a user sees, which is shortened to
// thousands. Reading the number back from that text has to undo the shortening, or the result
// would be 2.5.
TEST(UIParam, ADisplayedThousandIsMultipliedOut)
{
    ParamEditor editor;
    brv::CAudioParam* param = editor.instance.params->acquireParam(CString("plugin.test.freq"));
    brv::CAudioParamInfo info;
    valuestest::makeInfo(info, "plugin.test.freq", {{1000.0}});
    // The range has to contain 2500, the value converted below.
    info.minValues[0] = 20.0;
    info.maxValues[0] = 20000.0;
    info.converterNames.append(CString("shared::audio.paramcvt.freq"));
    // The names have to be appended before they are parsed, and the parse has to come before the
    // definition. The caller owns the pointer returned here, and deleting a null pointer does
    // nothing.
    delete info.parseConverterNames();
    valuestest::define(param, info);
    editor.bridge("freq", "plugin.test.freq");
    Owner* owner = editor.owner("owner");
    CUIParam* p = editor.uiParam(owner, "p", {{"bridge", "ui.freq"}});
    editor.pump();
    ASSERT_TRUE(p->isActive());
    const double normalized = p->bridge->plainToNormalized(2500.0, 0);
    CString text;
    p->bridge->formatNormalized(text, normalized, 0, -1);
    // Makes sure that the text really uses the thousands suffix; without it the next check would
    // pass without testing the multiplication.
    ASSERT_EQ(pwtest::str(text).back(), 'k') << pwtest::str(text);
    EXPECT_DOUBLE_EQ(p->getDisplayedNumber(normalized, 0), 2500.0) << pwtest::str(text);
}

// A simple ui-param holds its value as text without a bridge. Values are rounded to four decimals,
// so 0.123456 becomes 0.1235, and 2.0 and -1.5 show that they are not clamped to the range from 0
// to 1.
TEST(UIParam, SimpleValuesAreStoredWithFourDecimals)
{
    ParamEditor editor;
    Owner* owner = editor.owner("owner");
    CUIParam* p = editor.uiParam(owner, "p", {{"is-simple-attr", "true"}, {"simple-def-value", "0.8"}});
    struct Case { double value; const char* text; };
    const Case cases[] = {{0.123456, "0.1235"}, {2.0, "2.0000"}, {-1.5, "-1.5000"}};
    for (const Case& c : cases) {
        p->setValue(0, element(c.value));
        EXPECT_EQ(pwtest::str(p->valueText), c.text);
    }
    p->resetValues(0, false, false, -1, -1);
    // A reset copies the default text as it was written, so it reads 0.8 and not 0.8000.
    EXPECT_EQ(pwtest::str(p->valueText), "0.8");
    EXPECT_EQ(p->getValue(0).v[0], 0.8);
}

// One gesture, one undo record: the first write opens it, the outermost end submits it. An
// end without a begin changes nothing for the gestures after it.
TEST(UIParam, AGestureOpensOneRecordAtItsFirstWriteAndClosesItAtItsEnd)
{
    GroupedEditor editor;
    CUIParam* p = editor.p;
    // The record is created once although two values are written, and it is submitted after the
    // last of them.
    const std::vector<std::string> gesture = {"create-undo-data", "change-param", "change-param", "submit-undo-data"};

    editor.connector->take();
    p->beginChange(0, -1);
    p->setValue(0, element(1.0));
    p->setValue(0, element(2.0));
    p->endChange();
    EXPECT_EQ(editor.connector->take(), gesture);

    // There is no open gesture here. The nesting count has to stay at 0; at -1 the next begin
    // would only bring it back to 0 and the gestures that follow would be counted wrongly.
    p->endChange();
    EXPECT_EQ(p->changeNesting, 0);
    p->beginChange(0, -1);
    p->beginChange(0, -1);
    p->setValue(0, element(3.0));
    p->setValue(0, element(4.0));
    p->endChange();
    // The inner end lowers the nesting from 2 to 1 and submits nothing. The record also starts
    // with the creation message, which shows that the surplus end above sent nothing.
    EXPECT_EQ(editor.connector->take(), (std::vector<std::string>{"create-undo-data", "change-param", "change-param"}));
    p->endChange();
    EXPECT_EQ(editor.connector->take(), std::vector<std::string>{"submit-undo-data"});
}

// The slot named .p makes the ui-param a required one, whose changes arrive as slot calls with the
// slot's index instead of as plain changed calls.
TEST(UIParam, ARequiredUIParamLosingItsInformationDisablesItsViewAndIsNotPassedOn)
{
    GroupedEditor editor(".p");
    brv::CParamBridge* bridge = editor.bridgeObject;
    Owner* owner = editor.owner;
    CUIParam* p = editor.p;
    EXPECT_FALSE(owner->disabled);
    owner->take();
    ASSERT_EQ(paramChange(p, 0, 0, 1, false), nullptr);
    EXPECT_EQ(owner->take(), std::vector<std::string>{"slot 0 0 1"});

    // The bridge stays in place but names a parameter the instance lacks, so the ui-param keeps
    // its bridge and loses the information behind it.
    ASSERT_EQ(bridge->setAttrText(CString("param"), CString("plugin.test.no-such-parameter"), true), nullptr);
    editor.pump();
    ASSERT_EQ(paramChange(p, 0, 0, 1, false), nullptr);
    EXPECT_TRUE(owner->disabled);
    // The owner hears that it is disabled and gets no slot call for the change that was sent.
    EXPECT_EQ(owner->take(), std::vector<std::string>{"disabled"});

    ASSERT_EQ(bridge->setAttrText(CString("param"), CString("plugin.test.grouped"), true), nullptr);
    editor.pump();
    ASSERT_EQ(paramChange(p, 0, 0, 1, false), nullptr);
    EXPECT_FALSE(owner->disabled);
    // Rebinding may cause further calls in between, so just the ends are checked: enabling comes
    // first, and the slot call for the change sent last comes last.
    const std::vector<std::string> calls = owner->take();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.front(), "enabled");
    EXPECT_EQ(calls.back(), "slot 0 0 1");
}

// A path that names nothing leaves no bridge bound, rather than one no longer listened to.
TEST(UIParam, ABridgePathNamingNothingBindsNone)
{
    GroupedEditor editor;
    CUIParam* p = editor.p;
    // Shows that a bridge was bound before, so the null below is the effect of the failed path and
    // not the initial state.
    ASSERT_NE(p->bridge, nullptr);
    brv::CErrorChain* error = p->setAttrText(CString("bridge"), CString("ui.nothing"), true);
    ASSERT_NE(error, nullptr);
    EXPECT_NE(pwtest::takeLines(error)[0].find("non-existent object 'ui.nothing'"), std::string::npos);
    EXPECT_EQ(p->bridge, nullptr);
    EXPECT_FALSE(p->isActive());
}

// The parent is a core:object, which cannot take the calls of a ui-param, so creating the child
// reports an error at once instead of leaving a ui-param that nobody hears.
TEST(UIParam, APlainParentFailsTheInit)
{
    ParamEditor editor;
    brv::CObject* plain = editor.child(editor.ui, "core:object", "plain", {});
    brv::CObject* made = nullptr;
    brv::CErrorChain* error =
        plain->createChild(&made, CString("ui:ui-param"), CString("p"), false, nullptr, nullptr);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(pwtest::takeLines(error)[0], "Parent object does not support ui-param.");
}

// Groups listed by ";1" and ";3" (groups 0 and 2).
TEST(ParamGroupSelector, SelectsOnlyListedGroupsAndIgnoresReentry)
{
    ParamEditor editor;
    auto* selector = dynamic_cast<brv::CParamGroupSelector*>(
        editor.child(editor.ui, "ui:param-group-selector", "groupsel",
                     {{"interface-client", "ui.interface-client"}, {"active-groups-list", ".list"},
                      {"group-index", "0"}}));
    ASSERT_NE(selector, nullptr);
    brv::CObject* list = editor.child(selector, "ui:value-list-manual", "list", {});
    // The number after the separator counts from 1, while selectGroup and groupIndex count from 0.
    editor.child(list, "ui:textview-p", "a", {{"content", "Main;1"}});
    editor.child(list, "ui:textview-p", "b", {{"content", "Side;3"}});
    // The list reads the texts of its children when this event arrives, so it has to follow the
    // adding of the children and precede the first selection.
    ASSERT_EQ(list->runEvent(CString("update-values")), nullptr);

    struct Case { int32_t asked; int32_t selected; };
    // A group that is not listed gives way to group 0, not to the one held: asking for 5 while 2
    // is selected ends at 0. The value -1 is accepted as it is, although the list does not contain
    // it.
    const Case cases[] = {{1, 0}, {2, 2}, {5, 0}, {-1, -1}, {2, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.asked);
        ASSERT_EQ(selector->selectGroup(c.asked), nullptr);
        EXPECT_EQ(selector->groupIndex, c.selected);
    }

    Owner* owner = editor.owner("owner");
    owner->listenObject(selector->fullName, CString("group-change"), CString("record"));
    // Runs while the owner handles the group change, so the selector is asked again before its
    // first call has returned. The inner call has to succeed without sending a second event.
    owner->during = [&] { EXPECT_EQ(selector->selectGroup(0), nullptr); };
    ASSERT_EQ(selector->selectGroup(0), nullptr);
    EXPECT_EQ(owner->take(), std::vector<std::string>{"event 0 0 0 0 index 0"});
    EXPECT_EQ(selector->groupIndex, 0);
    // This time the inner call asks for a different group than the outer one. The result stays 2,
    // so the nested request is dropped and not carried out later.
    owner->during = [&] { EXPECT_EQ(selector->selectGroup(0), nullptr); };
    ASSERT_EQ(selector->selectGroup(2), nullptr);
    EXPECT_EQ(selector->groupIndex, 2);
}

// Halves round away from zero: 1.5 gives 2 and -0.5 gives -1. The selector follows as soon as the
// attribute is set, without a pump.
TEST(ParamGroupSelector, FollowsItsGroupUIParamRounded)
{
    ParamEditor editor;
    auto* selector = dynamic_cast<brv::CParamGroupSelector*>(editor.child(
        editor.ui, "ui:param-group-selector", "groupsel", {{"interface-client", "ui.interface-client"}}));
    ASSERT_NE(selector, nullptr);
    CUIParam* p = editor.uiParam(selector, "ui-param-group", {{"is-simple-attr", "true"}});
    struct Case { const char* value; int32_t group; };
    const Case cases[] = {{"1.5", 2}, {"1.49", 1}, {"-0.5", -1}, {"0", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        ASSERT_EQ(p->setAttrText(CString("shared-attribute-value"), CString(c.value), true), nullptr);
        EXPECT_EQ(selector->groupIndex, c.group);
    }
}

// The group ui-param is written only where it holds another group: its own value coming
// back selects that group and writes nothing, so the selector never answers the parameter's
// echo with a write of its own; a value naming a group that is not active gives way to the
// group selected in its place. Groups listed by ";1" and ";3" (groups 0 and 2).
TEST(ParamGroupSelector, WritesItsGroupUIParamOnlyWhereItHoldsAnotherGroup)
{
    ParamEditor editor;
    auto* selector = dynamic_cast<brv::CParamGroupSelector*>(
        editor.child(editor.ui, "ui:param-group-selector", "groupsel",
                     {{"interface-client", "ui.interface-client"}, {"active-groups-list", ".list"}}));
    ASSERT_NE(selector, nullptr);
    brv::CObject* list = editor.child(selector, "ui:value-list-manual", "list", {});
    editor.child(list, "ui:textview-p", "a", {{"content", "Main;1"}});
    editor.child(list, "ui:textview-p", "b", {{"content", "Side;3"}});
    ASSERT_EQ(list->runEvent(CString("update-values")), nullptr);
    CUIParam* p = editor.uiParam(selector, "ui-param-group", {{"is-simple-attr", "true"}});

    // The marker must differ from -1, which is a selection a caller can really ask for.
    constexpr int32_t kNotAsked = -100;
    struct Case
    {
        const char* what;
        const char* held;   // the parameter's value coming in, or none
        int32_t asked;      // a control's selection after it, or kNotAsked
        int32_t selected;
        const char* after;  // the parameter's value then
    };
    // The rows build on each other. The fifth brings no value of its own and asks for group 2
    // while the parameter still holds the 0 of the fourth, so the selector writes. The sixth then
    // asks for 5, gets group 0 instead, and writes that over the 2.0000.
    const Case cases[] = {
        {"the parameter names an active group", "2", kNotAsked, 2, "2"},
        {"the parameter rounds to the current group", "1.5", kNotAsked, 2, "1.5"},
        {"the parameter names a group that is not active", "7", kNotAsked, 0, "0.0000"},
        {"a control asks for the group the parameter holds", "0", 0, 0, "0"},
        {"a control asks for another group", nullptr, 2, 2, "2.0000"},
        {"a control asks for a group that is not active", nullptr, 5, 0, "0.0000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.held != nullptr)
            ASSERT_EQ(p->setAttrText(CString("shared-attribute-value"), CString(c.held), true), nullptr);
        if (c.asked != kNotAsked)
            ASSERT_EQ(selector->selectGroup(c.asked), nullptr);
        EXPECT_EQ(selector->groupIndex, c.selected);
        // The text tells who wrote last: the test writes short forms such as 2 or 1.5, while a
        // write by the selector leaves four decimals, such as 2.0000.
        EXPECT_EQ(pwtest::str(p->getAttrString(CString("shared-attribute-value"))), c.after);
    }
}

// A bound that moves by 1e-17 to either side of 0 counts as unchanged, so listeners are not woken
// by rounding noise. The step to -48 is a real change and sends a single event.
TEST(MinMax, BoundsWithinTheToleranceSendNothing)
{
    ParamEditor editor;
    brv::CObject* range = editor.child(editor.ui, "ui:min-max", "range", {{"min", "0"}, {"max", "1"}});
    Owner* owner = editor.owner("owner");
    owner->listenObject(range->fullName, CString("min-max-update"), CString("record"));
    ASSERT_EQ(range->setAttrReal(CString("min"), 1e-17, true), nullptr);
    ASSERT_EQ(range->setAttrReal(CString("min"), -1e-17, true), nullptr);
    EXPECT_TRUE(owner->take().empty());
    ASSERT_EQ(range->setAttrReal(CString("min"), -48.0, true), nullptr);
    EXPECT_EQ(owner->take().size(), 1u);
    EXPECT_EQ(dynamic_cast<brv::CMinMax*>(range)->minValue, -48.0);
}

// The target path leads to the converter's parent, whose attribute named value receives the
// integer. Halves round away from zero, and values beyond the 32-bit range stop at its ends
// instead of wrapping around.
TEST(UIParamConverter, WritesTheRoundedValueIntoItsTarget)
{
    ParamEditor editor;
    Owner* target = editor.owner("target");
    brv::CObject* converter = editor.child(target, "ui:ui-param-converter", "converter",
                                           {{"target", "^"}, {"attr", "value"}, {"is-integer", "true"}});
    CUIParam* p = editor.uiParam(converter, "p", {{"is-simple-attr", "true"}});
    struct Case { const char* value; int32_t written; };
    const Case cases[] = {{"0.49", 0},         {"0.5", 1}, {"-0.5", -1}, {"-1.5", -2},
                          {"99999999999.0", INT32_MAX}, {"-99999999999.0", INT32_MIN}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        ASSERT_EQ(p->setAttrText(CString("shared-attribute-value"), CString(c.value), true), nullptr);
        EXPECT_EQ(target->getAttrInt(CString("value")), c.written);
    }
}

TEST(UIParamChangeGroup, NamesTheGroupsThatChangedAndMakesNoEmptyStep)
{
    ParamEditor editor;
    clienttest::defineGrouped(editor.instance);
    brv::CParamBridge* bridge = editor.bridge("grouped", "plugin.test.grouped");
    Owner* owner = editor.owner("owner");
    CUIParam* first = editor.uiParam(owner, "first", {{"bridge", "ui.grouped"}});
    CUIParam* second = editor.uiParam(owner, "second", {{"bridge", "ui.grouped"}});
    editor.pump();
    // Both ui-params share one bridge, so a different group is what tells their changes apart in
    // the name of the step.
    ASSERT_EQ(groupChange(second, "1"), nullptr);
    const std::string visual = pwtest::str(bridge->info.visualName);

    brv::CUIParamChangeGroup change;
    change.start(editor.client);
    change.add(first);
    change.add(second);
    // Adding a ui-param again has no effect, so the count stays at 2 and its group is named once.
    change.add(first);
    EXPECT_EQ(change.uiParams.count(), 2);
    first->setValue(0, element(5.0));
    second->setValue(0, element(6.0));
    // An empty name makes the group compose one from the parameter's visual name and the changed
    // groups, counted from 1: groups 0 and 1 become (1) (2).
    change.commit(CString::emptyString);
    editor.pump();
    EXPECT_EQ(lastStep(editor), visual + " change (1) (2)");
    EXPECT_TRUE(change.uiParams.isEmpty());
    EXPECT_TRUE(change.isSingleGroupOnly);

    const int32_t steps = editor.client->undoHistoryNames.count();
    // The change group has not been started again and no value is written, so neither the commit
    // with a name nor the cancel after it may add an undo step.
    change.add(first);
    change.commit(CString("Ignored"));
    change.cancel();
    editor.pump();
    EXPECT_EQ(editor.client->undoHistoryNames.count(), steps);
}

// The text is cut at the last separator: a;b;c has the value a;b, and the whole content stays as
// its text. A separator in front gives an empty value, and a content without one serves as both.
TEST(ValueList, SeparatesValuesFromTextsAndSendsOnlyChanges)
{
    ParamEditor editor;
    brv::CObject* made = editor.child(editor.ui, "ui:value-list-manual", "list", {{"separator-char", ";"}});
    auto* list = dynamic_cast<brv::CValueList*>(made);
    ASSERT_NE(list, nullptr);
    editor.child(list, "ui:textview-p", "a", {{"content", "a;b;c"}});
    editor.child(list, "ui:textview-p", "b", {{"content", "A;B;7"}});
    editor.child(list, "ui:textview-p", "c", {{"content", ";x"}});
    editor.child(list, "ui:textview-p", "d", {{"content", "plain"}});
    Owner* owner = editor.owner("owner");
    owner->listenObject(list->fullName, CString("values-changed"), CString("record"));
    ASSERT_EQ(list->runEvent(CString("update-values")), nullptr);
    EXPECT_EQ(owner->take().size(), 1u);
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"a;b", "a;b;c"}, {"A;B", "A;B;7"}, {"", ";x"}, {"plain", "plain"}};
    ASSERT_EQ(list->values.count(), 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(pwtest::str(list->values[i]), expected[i].first);
        EXPECT_EQ(pwtest::str(list->texts[i]), expected[i].second);
    }
    // The contents are the same as before, so the list is read again without telling its
    // listeners.
    ASSERT_EQ(list->runEvent(CString("update-values")), nullptr);
    EXPECT_TRUE(owner->take().empty());
    // Lowering the capacity shortens the list at once, without another update event, and counts as
    // a change. Setting the same capacity again does not.
    ASSERT_EQ(list->setAttrInt(CString("max-capacity"), 2, true), nullptr);
    EXPECT_EQ(list->values.count(), 2);
    EXPECT_EQ(owner->take().size(), 1u);
    ASSERT_EQ(list->setAttrInt(CString("max-capacity"), 2, true), nullptr);
    EXPECT_TRUE(owner->take().empty());
}

} // namespace
