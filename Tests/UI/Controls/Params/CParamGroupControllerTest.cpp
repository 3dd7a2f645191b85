/*
 * Checks how a parameter group controller copies the current group of its bridged parameters onto
 * another group, and how it resets a group to its defaults. GroupRig builds the parameters, the
 * controller and its child items in the order the controller needs: attributes, init, initContent,
 * children, initChilds. The tests then send commands through runEvent and call pump() before they
 * read the results. What a command did is judged by three things together: the parameter values,
 * the count and name of the undo steps, and the notices recorded by the connector.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ParamControlsTestSupport.h"
#include "Support/TestSupport.h"
#include "UI/Controls/CParamGroupController.h"

using namespace brv;
using namespace paramcontrolstest;

namespace {

// Two grouped parameters "a" and "b" (four groups of one element) and a controller over
// them, its group selector a plain one at group 0.
struct GroupRig : Rig
{
    // An empty title makes step names start with "Group". The second bridge can be replaced by a
    // path that names nothing, which gives a controller with one item that resolves and one that
    // does not.
    explicit GroupRig(const char* title = "", const char* secondBridge = "ui.b")
    {
        defineParam(*this, "a", {{0.1}, {0.2}, {0.3}, {0.4}}, 1.0);
        defineParam(*this, "b", {{0.5}, {0.6}, {0.7}, {0.8}}, 1.0);
        child(ui, "ui:param-group-selector", "groupsel", {});
        CObject* created = nullptr;
        // EXPECT is used here instead of ASSERT because a fatal googletest assertion returns from
        // the function, which a constructor does not allow. A failed setup therefore goes on to
        // the next line.
        EXPECT_EQ(ui->addChild(&created, CString("ui:param-group-controller"), CString("controller"), false), nullptr);
        controller = dynamic_cast<CParamGroupController*>(created);
        for (const auto& [key, value] : std::vector<std::pair<const char*, const char*>>{
                 {"title", title}, {"group-selector", "ui.groupsel"}, {"interface-client", "ui.interface-client"}})
            EXPECT_EQ(controller->setAttrText(CString(key), CString(value), false), nullptr);
        // The attributes must be in place before this call, and the items below before initChilds,
        // which turns them into the controller's list of bridges.
        EXPECT_EQ(controller->init(), nullptr);
        EXPECT_EQ(controller->initContent(), nullptr);
        child(controller, "core:object", "item", {{"bridge", "ui.a"}});
        child(controller, "core:object", "item", {{"bridge", secondBridge}});
        child(controller, "core:object", "item", {});
        EXPECT_EQ(controller->initChilds(), nullptr);
        // A separate ui-param bound to "ui.a" gives the tests a reading that does not go through
        // the controller. rig.value(element, group) follows its bridge, so binding it to "ui.b"
        // makes the same call read the other parameter.
        knobParam = uiParam(child(window, "test:param-view", "a-view", {}), "ui-param", {{"bridge", "ui.a"}});
        pump();
        // Drops the notices caused by the setup, so a later take() returns just what the commands
        // under test sent.
        connector->take();
    }

    // Pumps before returning, so the caller can check values and steps straight away. The error is
    // handed back unchecked.
    CErrorChain* copy(const char* text)
    {
        CAttrMap attributes;
        attributes.findOrInsertValue("text").setText(CString(text));
        CErrorChain* error = controller->runEvent(CString("copy-group"), attributes);
        pump();
        return error;
    }
    // Names are appended, so the newest one is last. With no step made yet the result is an empty
    // string.
    std::string lastStep()
    {
        const CStringList& names = client->undoHistoryNames;
        return names.count() > 0 ? pwtest::str(names[names.count() - 1]) : std::string();
    }

    CParamGroupController* controller = nullptr;
};

TEST(CParamGroupController, TheCopyTargetIsTheNumberAfterTheLastSeparator)
{
    // The number counts from one and the result from zero: "a;b;4" is cut after the last ";" to
    // "4" and gives 3. "0x2" is read as hexadecimal and gives 1. "0" gives -1, the same result as
    // unreadable text, and "3a" is refused as a whole, not read as 3.
    const std::pair<const char*, int32_t> cases[] = {
        {"Group;3", 2}, {"a;b;4", 3}, {"0x2", 1}, {"1", 0}, {"0", -1}, {"", -1}, {"x", -1}, {"3a", -1}, {"-", -1}};
    for (const auto& [text, group] : cases)
        EXPECT_EQ(CParamGroupController::targetGroupOf(CString(text)), group) << text;
}

TEST(CParamGroupController, ACopyIsOneStepNamedAfterTheGroupsAndWritesEveryParameter)
{
    GroupRig rig;
    ASSERT_EQ(rig.controller->bridges.count(), 2) << "a child without a bridge adds nothing";
    const int32_t steps = rig.undoSteps();
    ASSERT_EQ(rig.copy("Group;3"), nullptr);
    EXPECT_EQ(rig.undoSteps(), steps + 1);
    EXPECT_EQ(rig.lastStep(), "Group 1 to 3 copy");
    // One create and one submit enclose a change per bridge, here "a" and "b", so a single undo
    // takes back the whole copy.
    EXPECT_EQ(changes(rig.connector->take()),
              (std::vector<std::string>{"create-undo-data", "change-param", "change-param", "submit-undo-data"}));
    EXPECT_NEAR(rig.value(0, 2), 0.1, 1e-9);
    // Binding the reading ui-param to "b" shows that the second parameter was copied too: its
    // group 0 holds 0.5, which replaced 0.7 in group 2.
    ASSERT_EQ(rig.knobParam->setAttrText(CString("bridge"), CString("ui.b"), true), nullptr);
    rig.pump();
    EXPECT_NEAR(rig.value(0, 2), 0.5, 1e-9);
    EXPECT_NEAR(rig.value(0, 1), 0.6, 1e-9) << "other groups untouched";

    // "1" names the current group itself, "9" gives index 8 where the parameters have four groups,
    // and the others give no target. None of them may leave even an empty undo step.
    for (const char* nothing : {"1", "0", "", "x", "3a", "9"}) {
        ASSERT_EQ(rig.copy(nothing), nullptr);
        EXPECT_EQ(rig.undoSteps(), steps + 1) << "'" << nothing << "' copies nothing";
    }
    EXPECT_EQ(changes(rig.connector->take()), std::vector<std::string>{});
}

TEST(CParamGroupController, AResetIsOneStepNamedAfterTheGroupAndTheTitle)
{
    GroupRig rig("UI style");
    CAttrMap change;
    // Makes index 1 the current group. It is the source of the copy and the target of the reset,
    // and step names show it as group 2.
    change.findOrInsertValue("index").setInt(1);
    ASSERT_EQ(rig.controller->runEvent(CString("group-change"), change), nullptr);
    ASSERT_EQ(rig.copy("1"), nullptr);   // group 1 → group 0 (overwrites 0.1 with 0.2)
    EXPECT_EQ(rig.lastStep(), "Group 2 to 1 copy (UI style)");
    EXPECT_NEAR(rig.value(0, 0), 0.2, 1e-9);

    CAttrMap none;
    change.clear();
    change.findOrInsertValue("index").setInt(0);
    ASSERT_EQ(rig.controller->runEvent(CString("group-change"), change), nullptr);
    ASSERT_EQ(rig.controller->runEvent(CString("reset-group"), none), nullptr);
    rig.pump();
    EXPECT_EQ(rig.lastStep(), "UI style (1) reset");
    EXPECT_NEAR(rig.value(0, 0), 0.1, 1e-9) << "back to the default";

    GroupRig plain;
    ASSERT_EQ(plain.controller->runEvent(CString("group-change"), none), nullptr);
    EXPECT_EQ(plain.controller->currentGroup, 0) << "no index: group 0";
    // A reset that changes nothing is no step: group 2 first leaves its defaults.
    ASSERT_EQ(plain.copy("Group;2"), nullptr);
    ASSERT_NEAR(plain.value(0, 1), 0.1, 1e-9);
    change.clear();
    change.findOrInsertValue("index").setInt(1);
    ASSERT_EQ(plain.controller->runEvent(CString("group-change"), change), nullptr);
    ASSERT_EQ(plain.controller->runEvent(CString("reset-group"), none), nullptr);
    plain.pump();
    EXPECT_EQ(plain.lastStep(), "Group 2 reset");
    EXPECT_NEAR(plain.value(0, 1), 0.2, 1e-9) << "back to group 2's default";
}

TEST(CParamGroupController, WithoutABridgeThatResolvesNoStepIsMade)
{
    GroupRig rig("", "ui.nothing");
    // An item counts by having a bridge attribute, even when its path names no object. Whether the
    // path resolves matters when a command runs.
    ASSERT_EQ(rig.controller->bridges.count(), 2);
    // "ui.a" resolves: the copy runs; take it away and nothing does.
    CObject* child = rig.controller->children[0];
    ASSERT_EQ(child->setAttrText(CString("bridge"), CString("ui.nothing"), true), nullptr);
    CParamGroupController* second = nullptr;
    CObject* created = nullptr;
    ASSERT_EQ(rig.ui->addChild(&created, CString("ui:param-group-controller"), CString("empty"), false), nullptr);
    second = dynamic_cast<CParamGroupController*>(created);
    ASSERT_EQ(second->setAttrText(CString("interface-client"), CString("ui.interface-client"), false), nullptr);
    ASSERT_EQ(second->init(), nullptr);
    ASSERT_EQ(second->initContent(), nullptr);
    rig.child(second, "core:object", "item", {{"bridge", "ui.missing"}});
    rig.child(second, "core:object", "item", {{"object", "ui.groupsel"}});
    ASSERT_EQ(second->initChilds(), nullptr);
    EXPECT_EQ(second->bridges.count(), 1) << "an object that is no controller adds nothing";
    const int32_t steps = rig.undoSteps();
    CAttrMap attributes;
    // "2" is a valid target, index 1, so the unresolved bridge is what keeps the copy from making
    // a step.
    attributes.findOrInsertValue("text").setText(CString("2"));
    ASSERT_EQ(second->runEvent(CString("copy-group"), attributes), nullptr);
    ASSERT_EQ(second->runEvent(CString("reset-group"), attributes), nullptr);
    rig.pump();
    EXPECT_EQ(rig.undoSteps(), steps);
    EXPECT_EQ(changes(rig.connector->take()), std::vector<std::string>{});
}

TEST(CParamGroupController, AChildNamingAnEarlierControllerTakesItsList)
{
    GroupRig rig;
    CObject* created = nullptr;
    ASSERT_EQ(rig.ui->addChild(&created, CString("ui:param-group-controller"), CString("more"), false), nullptr);
    auto* more = dynamic_cast<CParamGroupController*>(created);
    ASSERT_EQ(more->setAttrText(CString("interface-client"), CString("ui.interface-client"), false), nullptr);
    ASSERT_EQ(more->init(), nullptr);
    ASSERT_EQ(more->initContent(), nullptr);
    // "object" names another controller instead of a parameter. GroupRig has already run
    // initChilds on that one, so its two bridges are there to be taken.
    rig.child(more, "core:object", "item", {{"object", "ui.controller"}});
    ASSERT_EQ(more->initChilds(), nullptr);
    ASSERT_EQ(more->bridges.count(), 2);
    CAttrMap attributes;
    // Target index 3 held 0.4 for "a" and receives 0.1 from group 0, the group used when no group
    // selector is set.
    attributes.findOrInsertValue("text").setText(CString("4"));
    ASSERT_EQ(more->runEvent(CString("copy-group"), attributes), nullptr);
    rig.pump();
    EXPECT_NEAR(rig.value(0, 3), 0.1, 1e-9);
}

} // namespace
