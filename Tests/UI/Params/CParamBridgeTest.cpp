#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Core/Objects/CAttrMap.h"
#include "Support/TestSupport.h"
#include "UIParamTestSupport.h"

using brv::CParamBridge;
using brv::CString;
using uiparamtest::ParamEditor;

namespace {

TEST(ParseIndexSuffix, ReadsTheNumberAfterTheLastSemicolonCountedFromOne)
{
    struct Case { const char* text; int32_t index; };
    const Case cases[] = {
        {"Main;1", 0}, {"a;b;0x10", 15}, {"x;-2", -3}, {"x;0", -1}, {"x;", -1}, {"Main", 0},
        {"", 0}, {"x;12a", -1}, {"x;#A", 9}, {"x;$10", 15}, {"x; 3", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(brv::parseIndexSuffix(CString(c.text)), c.index);
    }
}

/// The grouped test parameter, the bridge "ui.writer" writing it and the bridge "ui.echo",
/// whose "param-change" the owner "ui.owner" records.
struct EchoEditor : ParamEditor
{
    EchoEditor()
    {
        clienttest::defineGrouped(instance);
        recorder = owner("owner");
        // The audio side may answer before the listening request returns: listen first.
        recorder->listenObject(CString("ui.echo"), CString("param-change"), CString("record"));
        writer = bridge("writer", "plugin.test.grouped");
        echo = bridge("echo", "plugin.test.grouped");
        pump();
    }
    uiparamtest::Owner* recorder = nullptr;
    CParamBridge* writer = nullptr;
    CParamBridge* echo = nullptr;
};

// Element 5 of a group that holds 2 elements: one record from element 2, the gap filled from
// the common value set; every listening bridge hears it as "param-change".
TEST(ParamBridge, AWriteBeyondAGroupsEndGoesAsOneRecordThatLeavesNoGap)
{
    EchoEditor editor;
    uiparamtest::Owner* owner = editor.recorder;
    CParamBridge* writer = editor.writer;
    CParamBridge* echo = editor.echo;
    ASSERT_TRUE(writer->isBound());
    // The first values replace every group's: group 9999.
    ASSERT_FALSE(owner->calls.empty());
    EXPECT_EQ(owner->calls.front().rfind("event 9999 0 ", 0), 0u) << owner->calls.front();
    owner->take();
    ASSERT_EQ(writer->getElementCount(2), 2);

    const double value = 9.0;
    editor.connector->take();
    writer->setValue(2, 5, &value);
    EXPECT_EQ(editor.connector->take(), std::vector<std::string>{"change-param"});
    editor.pump();
    EXPECT_EQ(owner->take(), std::vector<std::string>{"event 2 2 4 0"});
    ASSERT_EQ(echo->getElementCount(2), 6);
    double read = 0.0;
    ASSERT_TRUE(echo->getValues(2, 5, &read));
    EXPECT_EQ(read, 9.0);
    // Elements 2 to 4 came from the common value set (the first group's row: 1 2 3 4).
    const double common[] = {3.0, 4.0, 1.0};
    for (int32_t e = 2; e <= 4; ++e) {
        ASSERT_TRUE(echo->getValues(2, e, &read));
        EXPECT_EQ(read, common[e - 2]) << e;
    }
}

// The bridge keeps the entries of the set it tells its changes with: a listener that takes
// an entry out of that set (and another takes its room) leaves the next change told whole.
TEST(ParamBridge, AListenerReplacingAnEntryOfTheChangeItHeardLeavesTheNextChangeWhole)
{
    EchoEditor editor;
    uiparamtest::Owner* owner = editor.recorder;
    CParamBridge* writer = editor.writer;
    ASSERT_TRUE(writer->isBound());
    owner->take();
    bool replaced = false;
    owner->during = [&] {
        if (replaced)
            return;
        replaced = true;
        brv::CAttrMap& set = *owner->recording;
        set.erase(set.find("element-offset"));
        set.findOrInsertValue("filler").setInt(77);
    };
    const double value = 9.0;
    struct Write { int32_t element; const char* heard; };
    const Write writes[] = {{0, "event 2 0 1 0"}, {1, "event 2 1 1 0"}, {0, "event 2 0 1 0"}};
    for (const Write& w : writes) {
        SCOPED_TRACE(w.heard);
        writer->setValue(2, w.element, &value);
        editor.pump();
        EXPECT_EQ(owner->take(), std::vector<std::string>{w.heard});
    }
    EXPECT_TRUE(replaced);
}

TEST(ParamBridge, AnUnboundBridgeAnswersItsDefaultsAndSendsNothing)
{
    ParamEditor editor;
    CParamBridge* bridge = editor.bridge("nothing", "plugin.test.no-such-parameter");
    editor.pump();
    ASSERT_FALSE(bridge->isBound());
    EXPECT_EQ(bridge->getNormalizedComponent(0, 0), 0.5);
    EXPECT_EQ(bridge->plainToNormalized(0.3, 0), 0.0);
    EXPECT_EQ(bridge->getComponent(0, 0), 0.0);
    CString text("x");
    EXPECT_TRUE(bridge->formatValue(text, 1.0, 0, 0).isEmpty());

    editor.connector->take();
    const double value = 1.0;
    bridge->setValue(0, 0, &value);
    brv::CElementValue normalized;
    bridge->setNormalizedValue(0, 0, normalized);
    bridge->setValueText(0, 0, 0, CString("1"));
    bridge->openChange(0, false, -1, nullptr);
    bridge->resetValues(0, 0, -1, true, false);
    bridge->sendGroupValues(0, 1, -1);
    EXPECT_TRUE(editor.connector->take().empty());
}

// Reads before the first value record find no element: there is no element size to divide by.
TEST(ParamBridge, ReadsBeforeTheFirstValuesFindNoElement)
{
    CParamBridge bridge;
    double out = -1.0;
    brv::CElementValue normalized;
    EXPECT_FALSE(bridge.getValues(0, 0, &out));
    EXPECT_FALSE(bridge.getNormalizedValues(-1, 3, normalized));
    EXPECT_EQ(out, -1.0);
}

std::string lastStep(ParamEditor& editor)
{
    const brv::CStringList& names = editor.client->undoHistoryNames;
    return names.count() > 0 ? pwtest::str(names[names.count() - 1]) : std::string();
}

// A bridge of the grouped test parameter, bound: the definition made and the answer pumped in.
CParamBridge* boundGroupedBridge(ParamEditor& editor, const char* name)
{
    clienttest::defineGrouped(editor.instance);
    CParamBridge* bridge = editor.bridge(name, "plugin.test.grouped");
    editor.pump();
    return bridge;
}

TEST(ParamBridge, ChangesAndResetsAreNamedAfterTheParameterAndItsGroups)
{
    ParamEditor editor;
    CParamBridge* bridge = boundGroupedBridge(editor, "grouped");
    ASSERT_TRUE(bridge->isBound());
    const std::string visual = pwtest::str(bridge->info.visualName);

    brv::CGroupList groups;
    groups.append(0);
    groups.append(2);
    bridge->openChange(0, false, -1, &groups);
    const double value = 7.0;
    bridge->setValue(0, 0, &value);
    bridge->closeChange();
    editor.pump();
    EXPECT_EQ(lastStep(editor), visual + " change (1, 3)");

    // Group 2 holds its default: its reset changes nothing and is no step.
    bridge->resetValues(1, -1, -1, true, false);
    editor.pump();
    EXPECT_EQ(lastStep(editor), visual + " change (1, 3)");
    brv::CGroupList second;
    second.append(1);
    bridge->openChange(0, false, -1, &second);
    bridge->setValue(1, 0, &value);
    bridge->closeChange();
    editor.pump();
    bridge->resetValues(1, -1, -1, true, false);
    editor.pump();
    EXPECT_EQ(lastStep(editor), visual + " reset (2)");
    bridge->resetValues(-1, -1, -1, true, false);
    editor.pump();
    EXPECT_EQ(lastStep(editor), visual + " reset");
}

// A reset with its own undo inside an open change joins the change's record and stays open:
// the change's later writes land in the same step, submitted once when the change ends.
TEST(ParamBridge, AResetInsideAnOpenChangeJoinsItsRecordUntilTheChangeEnds)
{
    ParamEditor editor;
    CParamBridge* bridge = boundGroupedBridge(editor, "grouped");
    ASSERT_TRUE(bridge->isBound());
    const int32_t stepsBefore = editor.client->undoHistoryNames.count();
    editor.connector->take();
    bridge->openChange(0, false, -1, nullptr);
    bridge->resetValues(0, 0, -1, true, false);
    const double value = 3.5;
    bridge->setValue(0, 0, &value);
    bridge->closeChange();
    EXPECT_EQ(editor.connector->take(),
              (std::vector<std::string>{"create-undo-data", "reset-param", "change-param", "submit-undo-data"}));
    editor.pump();
    EXPECT_EQ(editor.client->undoHistoryNames.count(), stepsBefore + 1);
    EXPECT_EQ(lastStep(editor), pwtest::str(bridge->info.visualName) + " change (1)");
}

// A reset of several groups at once is one undo step: one record named after the groups,
// a reset of each group under it and one submit; inside an open change the resets join the
// change's record, which its end submits; with no groups nothing is sent.
TEST(ParamBridge, AResetOfSeveralGroupsIsOneUndoStep)
{
    struct Case
    {
        const char* what;
        std::vector<int32_t> groups;
        bool inChange;
        std::vector<std::string> sent;
        const char* step;   // the name after the visual name, or none for no new step
    };
    const Case cases[] = {
        {"two groups", {0, 2}, false, {"create-undo-data", "reset-param", "reset-param", "submit-undo-data"},
         " reset (1, 3)"},
        {"one group", {1}, false, {"create-undo-data", "reset-param", "submit-undo-data"}, " reset (2)"},
        {"inside a change", {0, 3}, true,
         {"create-undo-data", "reset-param", "reset-param", "submit-undo-data"}, " change (1)"},
        {"no groups", {}, false, {}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ParamEditor editor;
        CParamBridge* bridge = boundGroupedBridge(editor, "grouped");
        ASSERT_TRUE(bridge->isBound());
        brv::CGroupList groups;
        for (const int32_t group : c.groups)
            groups.append(group);
        // The groups leave their defaults first: a reset that changes nothing is no step.
        if (!c.groups.empty()) {
            const double value = 7.0;
            bridge->openChange(0, false, -1, &groups);
            bridge->setValue(c.groups.front(), 0, &value);
            bridge->closeChange();
            editor.pump();
        }
        const int32_t stepsBefore = editor.client->undoHistoryNames.count();
        editor.connector->take();
        if (c.inChange)
            bridge->openChange(0, false, -1, nullptr);
        bridge->resetGroups(groups, -1, false);
        if (c.inChange)
            bridge->closeChange();
        EXPECT_EQ(editor.connector->take(), c.sent);
        editor.pump();
        EXPECT_EQ(editor.client->undoHistoryNames.count(), stepsBefore + (c.step != nullptr ? 1 : 0));
        if (c.step != nullptr)
            EXPECT_EQ(lastStep(editor), pwtest::str(bridge->info.visualName) + c.step);
    }
}

TEST(ParamBridge, TheResetEventReadsItsAttributesAndIsIgnoredWhileUnbound)
{
    ParamEditor editor;
    clienttest::defineGrouped(editor.instance);
    CParamBridge* bridge = editor.bridge("grouped", "plugin.test.grouped");
    CParamBridge* unbound = editor.bridge("unbound", "plugin.test.no-such-parameter");
    editor.pump();
    editor.connector->take();
    brv::CAttrMap none;
    ASSERT_EQ(unbound->runEvent(CString("reset"), none), nullptr);
    EXPECT_TRUE(editor.connector->take().empty());
    ASSERT_EQ(bridge->runEvent(CString("reset"), none), nullptr);
    EXPECT_EQ(editor.connector->take(), std::vector<std::string>{"reset-param"});
    brv::CAttrMap withUndo;
    withUndo.findOrInsertValue("do-create-undo").setText(CString("true"));
    ASSERT_EQ(bridge->runEvent(CString("reset"), withUndo), nullptr);
    EXPECT_EQ(editor.connector->take(),
              (std::vector<std::string>{"create-undo-data", "reset-param", "submit-undo-data"}));
}

// Every write asks for the client; what a bridge found is kept, yet a path pointed
// elsewhere is followed at the next write.
TEST(ParamBridge, TheClientAWriteGoesToFollowsTheBridgesPath)
{
    ParamEditor editor;
    CParamBridge* writer = boundGroupedBridge(editor, "writer");
    ASSERT_TRUE(writer->isBound());
    const double value = 2.0;
    const auto write = [&] {
        editor.connector->take();
        writer->setValue(0, 0, &value);
        return editor.connector->take();
    };
    const std::vector<std::string> sent{"change-param"};
    EXPECT_EQ(write(), sent);
    EXPECT_EQ(write(), sent);

    // Pointed at an object that is no client: nothing goes out.
    ASSERT_EQ(writer->setAttrText(CString("interface-client"), CString("ui.interface-client-connector"), false),
              nullptr);
    {
        pwtest::LogCapture log;
        EXPECT_TRUE(write().empty());
        EXPECT_FALSE(log.lines.empty()) << "the missing client is reported";
    }
    ASSERT_EQ(writer->setAttrText(CString("interface-client"), CString("ui.interface-client"), false), nullptr);
    EXPECT_EQ(write(), sent);
    EXPECT_EQ(write(), sent);
}

} // namespace
