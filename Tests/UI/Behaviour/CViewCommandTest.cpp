/*
 * Checks what the commands under a view do when one of the view's events runs them: run events on
 * other objects, change states, set or toggle attributes and reset shared attributes. A test
 * builds a CommandTree, adds commands written as attribute strings, starts them with runEvent or
 * runCommand and then looks at the probes, states or attributes. The probes write to one call
 * order shared by all tests, so CommandTree clears it at the start. Posted events and stored
 * shared values take effect only in pumpRun, so tests of these pump before the final check.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "BehaviourTestSupport.h"
#include "Core/App/CGlobalData.h"
#include "Core/App/CSharedAttribute.h"
#include "Core/Base/CDataBuffer.h"
#include "Core/Objects/CAttrMap.h"
#include "Platform/UIPump.h"
#include "Support/TestSupport.h"
#include "UI/Behaviour/CViewCommand.h"

using namespace brv;
using behaviourtest::child;
using behaviourtest::text;
using eventtest::CProbe;
using viewtest::CRecordingView;
using viewtest::ViewTree;

namespace {

// The stores look for their folders once per process: one temporary folder for the program.
pwtest::TemporaryAppDataFolders& g_folders = pwtest::programAppDataFolders();

/// A view "v" with probes "p1" and "p2" under "ui".
struct CommandTree
{
    // The members are built before this body runs, so the types registered here are there for the
    // children a test adds later, not for the view and the probes.
    CommandTree()
    {
        behaviourtest::registerBehaviourTypes();
        eventtest::clearCallOrder();
    }
    // Must stay the first member: view, p1 and p2 are initialised from it, and members are
    // initialised in the order of their declaration.
    ViewTree tree;
    behaviourtest::UiClock clock;
    CRecordingView* view = tree.view("v", tree.root, "width=10;height=10");
    CProbe* p1 = tree.tree.probe("p1");
    CProbe* p2 = tree.tree.probe("p2");
};

// Runs the event with an empty attribute map and returns the error as lines; no lines means that
// the run succeeded.
std::vector<std::string> runLines(CObject* view, const char* event)
{
    CAttrMap attributes;
    return pwtest::takeLines(view->runEvent(CString(event), attributes));
}

} // namespace

TEST(CViewCommand, CommandsOfOneEventRunInDocumentOrderAndTheFirstFailureEndsTheRun)
{
    CommandTree t;
    child(t.view, "ui:view-command", "c", "on-event=mouse-release;run-event=ping;run-event-target=ui.p1");
    CObject* second =
        child(t.view, "ui:view-command", "c", "on-event=mouse-release;run-event=ping;run-event-target=ui.p2");
    // Listens to another event: if events were mixed up, a third call, "ui.p2:ping", would show in
    // the order below.
    child(t.view, "ui:view-command", "c", "on-event=mouse-press;run-event=ping;run-event-target=ui.p2");
    EXPECT_TRUE(runLines(t.view, "mouse-release").empty());
    EXPECT_EQ(eventtest::callOrder(), (std::vector<std::string>{"ui.p1:ping", "ui.p2:ping"}));

    eventtest::clearCallOrder();
    // All three commands are called "c"; the path finds the first of them, the one aimed at ui.p1.
    CObject* first = t.view->findObject(CString(".c"));
    ASSERT_NE(first, nullptr);
    // The command is already registered, yet the new value counts at the next run, because the
    // event to run is read then and not at init.
    ASSERT_EQ(first->setAttrText(CString("run-event"), CString("fail"), true), nullptr);
    const std::vector<std::string> lines = runLines(t.view, "mouse-release");
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "probe failed");
    EXPECT_EQ(eventtest::callOrder(), (std::vector<std::string>{"ui.p1:fail"}));

    // An event without commands does nothing; a command that left is unregistered.
    EXPECT_EQ(t.view->runCommand(CString("mouse-wheel"), nullptr), nullptr);
    destroyObject(second);
    destroyObject(first);
    // The entry of an event goes with its last command: both "mouse-release" commands are gone,
    // while "mouse-press" still has one.
    EXPECT_EQ(t.view->commandMap.find(CString("mouse-release")), t.view->commandMap.end());
    EXPECT_NE(t.view->commandMap.find(CString("mouse-press")), t.view->commandMap.end());
}

TEST(CViewCommand, AMissingTargetIsLoggedAndTheNextTargetStillRuns)
{
    CommandTree t;
    child(t.view, "ui:view-command", "c",
          "on-event=mouse-press;run-event=ping-attrs;run-event-target=ui.nowhere ui.p1 ui.p2");
    pwtest::LogCapture log;
    // A missing target is no error of the run: the caller gets no lines, and the log is the only
    // place that tells of it.
    EXPECT_TRUE(runLines(t.view, "mouse-press").empty());
    EXPECT_TRUE(log.has("Target not found: 'ui.nowhere' (command mouse-press) // " + pwtest::str(t.view->fullName)))
        << testing::PrintToString(log.lines);
    EXPECT_EQ(eventtest::callOrder(), (std::vector<std::string>{"ui.p1:ping-attrs", "ui.p2:ping-attrs"}));
}

TEST(CViewCommand, AnUnknownEventEndsTheRunUnlessItIsPosted)
{
    CommandTree t;
    CObject* command = child(t.view, "ui:view-command", "c",
                             "on-event=mouse-press;run-event=no-such;run-event-target=ui.p1");
    child(t.view, "ui:view-command", "c", "on-event=mouse-press;run-event=ping;run-event-target=ui.p2");
    // Unlike a missing target, an event the target doesn't know comes back as an error, so the
    // second command's ping never happens.
    const std::vector<std::string> lines = runLines(t.view, "mouse-press");
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "Unknown event 'no-such'.");
    EXPECT_TRUE(eventtest::callOrder().empty());

    // A bridged event is posted instead of run in place. The run then goes on to the second
    // command at once, which is why p2 is called before p1.
    ASSERT_EQ(command->setAttrText(CString("is-run-event-bridged"), CString("true"), true), nullptr);
    ASSERT_EQ(command->setAttrText(CString("run-event"), CString("ping-attrs"), true), nullptr);
    EXPECT_TRUE(runLines(t.view, "mouse-press").empty());
    EXPECT_EQ(eventtest::callOrder(), (std::vector<std::string>{"ui.p2:ping"})) << "posted, not run yet";
    pumpRun();
    ASSERT_EQ(t.p1->callCount(), 1u);
    // The sender is the view that owns the command, not the command itself.
    EXPECT_EQ(t.p1->calls()[0].attributes["sender"], pwtest::str(t.view->fullName));
}

TEST(CViewCommand, EventAttributesComeFromParamDataChildrenAndForwardedNames)
{
    CommandTree t;
    CObject* params = t.tree.tree.add("core:object", "params");
    // Parameters come from two places: the attributes of the object named by run-event-params,
    // like this one, and its param-data children.
    ASSERT_EQ(params->setAttrText(CString("popup-tag"), CString("list"), true), nullptr);
    child(params, "ui:param-data", "d", "attr=delta;value=-1");
    child(params, "ui:param-data", "d", "attr=on;value=true");
    child(params, "ui:param-data", "d", "attr=empty;value=");
    child(params, "ui:param-data", "d", "attr=index;value=5");
    child(t.view, "ui:view-command", "c",
          "on-event=mouse-press;run-event=ping-attrs;run-event-target=ui.p1;run-event-params=ui.params;"
          "run-event-forward-params=index object-value is-double-click");
    // The event's own attributes cover three cases: "index" is also a parameter, so 7 replaces 5;
    // "is-double-click" is only forwarded; "x" is not in the forward list and must not arrive. The
    // list also names "object-value", which this event lacks, and it is left out rather than
    // passed on empty.
    CAttrMap press;
    press.findOrInsertValue("index").setInt(7);
    press.findOrInsertValue("is-double-click").setInt(1);
    press.findOrInsertValue("x").setReal(3.0);
    ASSERT_EQ(t.view->runEvent(CString("mouse-press"), press), nullptr);
    ASSERT_EQ(t.p1->callCount(), 1u);
    std::map<std::string, std::string> seen = t.p1->calls()[0].attributes;
    // The run adds these two itself; they are removed so that the rest can be compared as a whole
    // map.
    seen.erase("sender");
    seen.erase("event-name");
    const std::map<std::string, std::string> wanted = {
        {"delta", "-1"}, {"on", "true"}, {"empty", ""}, {"index", "7"}, {"is-double-click", "1"}, {"popup-tag", "list"}};
    EXPECT_EQ(seen, wanted) << "a forwarded value overwrites the parameter; unnamed ones stay behind";

    // "mouse-enter" has no attributes to forward.
    child(t.view, "ui:view-command", "c",
          "on-event=mouse-enter;run-event=ping-attrs;run-event-target=ui.p2;run-event-forward-params=index");
    ASSERT_EQ(t.view->runEvent(CString("mouse-enter")), nullptr);
    ASSERT_EQ(t.p2->callCount(), 1u);
    EXPECT_EQ(t.p2->calls()[0].attributes.count("index"), 0u);
}

TEST(CViewCommand, AParameterChildThatIsNoParamDataFailsBeforeAnyTargetRuns)
{
    CommandTree t;
    CObject* params = t.tree.tree.add("core:object", "params");
    child(params, "ui:param-data", "d", "attr=delta;value=1");
    // The stray object comes after a valid parameter, and the command has two targets. The empty
    // call order at the end shows that all parameters are gathered before the first target runs,
    // so no target is served with half of them.
    t.tree.tree.add("core:object", "stray", params);
    child(t.view, "ui:view-command", "c",
          "on-event=mouse-press;run-event=ping;run-event-target=ui.p1 ui.p2;run-event-params=ui.params");
    const std::vector<std::string> lines = runLines(t.view, "mouse-press");
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "Unexpected tag 'core:object', expected <param>.");
    EXPECT_TRUE(eventtest::callOrder().empty());
}

TEST(CViewCommand, StateActionsReachTheStateTargetAndToggleAlternatesOneName)
{
    CommandTree t;
    CRecordingView* other = t.tree.view("other", t.tree.root, "width=10;height=10");
    // A state action has no default target: without state-target not even the command's own view
    // changes. The view has to be named with ".", as in the next command.
    child(t.view, "ui:view-command", "c", "on-event=a;set-state=ok");   // no target: nothing
    child(t.view, "ui:view-command", "c", "on-event=b;set-state=ok;state-target=.");
    child(t.view, "ui:view-command", "c", "on-event=c;toggle-state=x y;state-target=^other");
    child(t.view, "ui:view-command", "c", "on-event=d;toggle-state=z;state-target=^other");
    child(t.view, "ui:view-command", "c", "on-event=e;unset-state=x;state-target=^other");
    ASSERT_EQ(t.view->runCommand(CString("a"), nullptr), nullptr);
    EXPECT_FALSE(t.view->isStateActive(CString("ok")));
    ASSERT_EQ(t.view->runCommand(CString("b"), nullptr), nullptr);
    EXPECT_TRUE(t.view->isStateActive(CString("ok")));
    // In the first round "c" turns x and y on, "d" turns z on and "e" takes x away. The second
    // round therefore starts with only y and z on: the pair x y comes on as a whole, where
    // toggling name by name would switch y off, while the single name z goes off.
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        ASSERT_EQ(t.view->runCommand(CString("c"), nullptr), nullptr);
        EXPECT_TRUE(other->isStateActive(CString("x")) && other->isStateActive(CString("y")));
        ASSERT_EQ(t.view->runCommand(CString("d"), nullptr), nullptr);
        EXPECT_EQ(other->isStateActive(CString("z")), run == 0);
        ASSERT_EQ(t.view->runCommand(CString("e"), nullptr), nullptr);
        EXPECT_FALSE(other->isStateActive(CString("x")));
    }
}

TEST(CViewCommand, AttributesAreSetAndTogglesBecomeIntegers)
{
    CommandTree t;
    // Stored as the text "true", so the toggle has to read it as a truth value before it can write
    // the integer 0. p2 has no such attribute, which counts as false and toggles to 1.
    ASSERT_EQ(t.p1->setAttrText(CString("is-active"), CString("true"), true), nullptr);
    child(t.view, "ui:view-command", "c", "on-event=t;toggle-attr=is-active;toggle-attr-target=ui.p1");
    child(t.view, "ui:view-command", "c", "on-event=u;toggle-attr=is-active;toggle-attr-target=ui.p2");
    // Unlike a state action, set-attr without a target goes to the command's own view.
    child(t.view, "ui:view-command", "c", "on-event=s;set-attr=title;set-attr-value=Go");
    child(t.view, "ui:view-command", "c", "on-event=s;set-attr=title;set-attr-value=Far;set-attr-target=ui.p1");
    // A target path that finds nothing falls back to the view too: "hint" ends up there and the
    // run reports no error.
    child(t.view, "ui:view-command", "c", "on-event=s;set-attr=hint;set-attr-value=Lost;set-attr-target=ui.nowhere");
    ASSERT_EQ(t.view->runCommand(CString("t"), nullptr), nullptr);
    ASSERT_EQ(t.view->runCommand(CString("u"), nullptr), nullptr);
    struct Case
    {
        CObject* object;
        const char* attribute;
        const char* wanted;
    };
    ASSERT_EQ(t.view->runCommand(CString("s"), nullptr), nullptr);
    const Case cases[] = {
        {t.p1, "is-active", "0"}, {t.p2, "is-active", "1"}, {t.view, "title", "Go"},
        {t.p1, "title", "Far"},   {t.view, "hint", "Lost"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attribute);
        EXPECT_EQ(text(c.object, c.attribute), c.wanted);
    }
    // The text of an integer 0 and of a string "0" is the same, so the stored type is checked on
    // its own.
    CAttrMap::Node* toggled = t.p1->attributes.find(CString("is-active"));
    ASSERT_NE(toggled, t.p1->attributes.end());
    EXPECT_EQ(toggled->value.type(), CAttrValue::kTypeInt);
}

TEST(CViewCommand, AConditionOnAStateWaitsWhileTheViewCrossFades)
{
    CommandTree t;
    child(t.view, "ui:view-state", "s", "state-name=ok;state-attrs=color-state;color-state=Ok;morph-duration=0.5");
    child(t.view, "ui:view-command", "c", "on-event=go;condition-state-set=ok;run-event=ping;run-event-target=ui.p1");
    child(t.view, "ui:view-command", "c", "on-event=go;condition-state-unset=ok;run-event=ping;run-event-target=ui.p2");
    // No state is active yet, so only the command with condition-state-unset runs.
    ASSERT_EQ(t.view->runCommand(CString("go"), nullptr), nullptr);
    EXPECT_EQ(eventtest::callOrder(), (std::vector<std::string>{"ui.p2:ping"}));
    eventtest::clearCallOrder();
    // The state has a morph-duration, so setting it starts a cross-fade. Until that ends neither
    // condition holds, although the state is already set.
    ASSERT_EQ(t.view->setStates(CString("ok"), 0), nullptr);
    ASSERT_TRUE(t.view->visualMorphRunning);
    ASSERT_EQ(t.view->runCommand(CString("go"), nullptr), nullptr);
    EXPECT_TRUE(eventtest::callOrder().empty()) << "both wait for the cross-fade";
    // The fade moves on when a frame is rendered, not when the clock is set, so each time step is
    // followed by a frame; together they go past the 0.5 s.
    for (double at : {0.3, 0.6, 0.7}) {
        t.clock.set(at);
        EXPECT_TRUE(behaviourtest::render(t.tree).empty());
    }
    ASSERT_FALSE(t.view->visualMorphRunning);
    ASSERT_EQ(t.view->runCommand(CString("go"), nullptr), nullptr);
    EXPECT_EQ(eventtest::callOrder(), (std::vector<std::string>{"ui.p1:ping"}));
}

TEST(CViewCommand, ResettingASharedAttributeStoresItsDefaultInTheGlobalStore)
{
    CommandTree t;
    CObject* globalData = t.tree.tree.add("core:object", "global-data");
    const std::string item = "behaviour-test-tablet-mode";
    const std::string extra = "attribute=tablet-mode;is-global=true;def-value=false;data-name=" + item;
    auto* shared = dynamic_cast<CSharedAttribute*>(
        child(globalData, "core:shared-attribute", "tablet-mode", extra.c_str()));
    ASSERT_NE(shared, nullptr);
    // The attribute must first differ from its default "false", or the reset would change nothing
    // that the test could see. The new value shows in the attribute after the pump.
    ASSERT_EQ(shared->storeValue(CString("true")), nullptr);
    pumpRun();
    ASSERT_EQ(text(shared, "tablet-mode"), "true");
    child(t.view, "ui:view-command", "c", "on-event=mouse-release;reset-shared-attr=ui.global-data.tablet-mode");
    // An object that is no shared attribute is passed over: the event still returns no error.
    child(t.view, "ui:view-command", "c", "on-event=mouse-release;reset-shared-attr=ui.p1");   // no shared attribute
    EXPECT_TRUE(runLines(t.view, "mouse-release").empty());
    pumpRun();
    EXPECT_EQ(text(shared, "tablet-mode"), "false");
    CDataBuffer stored;
    CGlobalData::instance().load(CString(item.c_str()), stored, CApplicationData::tagOf("dstr"), true);
    // The stored item is the length in four bytes, lowest byte first, followed by the text: 5, 0,
    // 0, 0 and "false", 9 bytes in all. The size is passed to std::string because the text would
    // otherwise end at the first zero byte.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(stored.data()), static_cast<size_t>(stored.size())),
              std::string("\x05\0\0\0" "false", 9)) << "read back from the item's file";
}

TEST(CViewCommand, ARunNeverUsesACommandThatLeftTheTree)
{
    CommandTree t;
    CObject* first = child(t.view, "ui:view-command", "c",
                           "on-event=go;run-event=ping;run-event-target=ui.p1;set-attr=title;set-attr-value=first");
    CObject* second = child(t.view, "ui:view-command", "c", "on-event=go;run-event=ping;run-event-target=ui.p2");
    // The first command's event takes both commands out of the tree.
    t.p1->action = [&](CProbe*, CAttrMap*) -> CErrorChain* {
        // Both commands are destroyed while the view is still working through them, the first in
        // the middle of its own actions. The run has to notice this after each event: p2 is never
        // pinged, and the set-attr of the first, which comes after its run-event, is dropped.
        destroyObject(second);
        destroyObject(first);
        return nullptr;
    };
    EXPECT_EQ(t.view->runCommand(CString("go"), nullptr), nullptr);
    EXPECT_EQ(t.p1->callCount(), 1u);
    EXPECT_EQ(t.p2->callCount(), 0u) << "the second left before its turn";
    EXPECT_EQ(text(t.view, "title"), "") << "the first's later actions did not run";
    EXPECT_TRUE(t.view->commandMap.isEmpty());
}

TEST(CViewCommand, LongDiagnosticTextsAreCutNeverOverrun)
{
    CommandTree t;
    // A path of 1500 bytes fills the text's 1024; one of 3000 too. The line with the name
    // stays within 2048.
    for (size_t length : {1500u, 3000u}) {
        SCOPED_TRACE(length);
        const std::string path = "ui." + std::string(length, 'x');
        const std::string extra = "on-event=far;run-event=ping;run-event-target=" + path;
        CObject* command = child(t.view, "ui:view-command", "c", extra.c_str());
        pwtest::LogCapture log;
        EXPECT_EQ(t.view->runCommand(CString("far"), nullptr), nullptr);
        // Exactly one line, because the command of the earlier length is destroyed at the end of
        // its round; it listens to the same event and would log as well.
        ASSERT_EQ(log.lines.size(), 1u);
        const std::string& line = log.lines[0];
        EXPECT_EQ(line.rfind("Target not found: 'ui.xxx", 0), 0u);
        EXPECT_LE(line.size(), 2047u);
        // The text before the path has 19 characters and the path 1503 or 3003, so the message is
        // over the limit both times. It is cut to 1023 characters, with the last of the 1024 bytes
        // for the terminating zero; then come " // " and the full name, uncut.
        EXPECT_EQ(line.size(), 1023u + std::string(" // ").size() + t.view->fullName.length());
        destroyObject(command);
    }
}

TEST(CViewCommand, ACommandUnderAnObjectThatIsNoViewFailsItsInit)
{
    // There is no CommandTree in this test, so the types are registered here, before the child of
    // type "ui:view-command" is made.
    behaviourtest::registerBehaviourTypes();
    ViewTree tree;
    CObject* holder = tree.tree.add("core:object", "holder");
    std::vector<std::string> failure;
    CObject* command = child(holder, "ui:view-command", "c", "on-event=go", &failure);
    ASSERT_FALSE(failure.empty());
    EXPECT_EQ(failure[0], "Parent object is not a view.");
    // The object outlives its failed init and can still be inspected; parentView stays null
    // because the parent was refused.
    auto* typed = dynamic_cast<CViewCommand*>(command);
    ASSERT_NE(typed, nullptr);
    EXPECT_EQ(typed->parentView, nullptr);
}

TEST(CViewCommand, ARewrittenOnEventStillUnregistersWhenTheCommandLeaves)
{
    CommandTree t;
    CObject* command = child(t.view, "ui:view-command", "c", "on-event=go;run-event=ping;run-event-target=ui.p1");
    // The command was registered under "go", but its attribute now says "went". Leaving must use
    // the name from the registration, or the view would keep an entry for a destroyed command
    // under "go" and reach it at the next run.
    ASSERT_EQ(command->setAttrText(CString("on-event"), CString("went"), true), nullptr);
    destroyObject(command);
    EXPECT_TRUE(t.view->commandMap.isEmpty());
    EXPECT_EQ(t.view->runCommand(CString("go"), nullptr), nullptr);
    EXPECT_EQ(t.p1->callCount(), 0u);
}
