/*
 * Checks how named states change a view's attributes and give them back. A "ui:view-state" child
 * registers a definition under its state name; setStates and unsetStates change the set of active
 * names, and the definitions of the active names are then applied in name order over the view's
 * own values. The tests follow this path through joined colour states, competing values, faulty
 * definitions, states set before the children are initialised, and the fades. Most of them read
 * "inner-border" or the colour state, because the result shows there directly.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "BehaviourTestSupport.h"
#include "Core/Objects/CAttrMap.h"
#include "Support/TestSupport.h"
#include "UI/Behaviour/CViewState.h"

using namespace brv;
using behaviourtest::child;
using behaviourtest::text;
using viewtest::CRecordingView;
using viewtest::ViewTree;

namespace {

std::vector<std::string> takeLines(CErrorChain* chain)
{
    return pwtest::takeLines(chain);
}

} // namespace

// Worked through for "active hover aa": "/Error" comes first and gives "Error", then "Active" and
// "Hover" are appended, giving "ErrorActiveHover". For "active hover zz" the text is already
// "ActiveHover" when "/Error" replaces it with "Error". The order in which the names are written
// plays no part.
TEST(CViewBaseState, ActiveColourStatesJoinInNameOrderAndASlashStartsAfresh)
{
    struct Case
    {
        const char* states;
        const char* colorState;
    };
    // "zz" and "aa" carry the same "/Error": in name order "zz" comes after the other two and
    // replaces them, "aa" comes first and the others are appended to it.
    const Case cases[] = {
        {"active", "Active"},
        {"hover", "Hover"},
        {"active hover", "ActiveHover"},
        {"hover active", "ActiveHover"},
        {"active hover zz", "Error"},
        {"active hover aa", "ErrorActiveHover"},
        {"nothing", ""},
    };
    behaviourtest::registerBehaviourTypes();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.states);
        // A new tree for every case, as states left active by an earlier one would join into the
        // next result.
        ViewTree tree;
        behaviourtest::UiClock clock;
        CRecordingView* view = tree.view("v", tree.root, "width=10;height=10");
        child(view, "ui:view-state", "s", "state-name=active;state-attrs=color-state;color-state=Active");
        child(view, "ui:view-state", "s", "state-name=hover;state-attrs=color-state;color-state=Hover");
        child(view, "ui:view-state", "s", "state-name=zz;state-attrs=color-state;color-state=/Error");
        child(view, "ui:view-state", "s", "state-name=aa;state-attrs=color-state;color-state=/Error");
        ASSERT_EQ(view->setStates(CString(c.states), 0), nullptr);
        EXPECT_EQ(pwtest::str(view->queuedVisual.colorState), c.colorState);
        // No "morph-duration": the new colour state is drawn from the same call on.
        EXPECT_EQ(pwtest::str(view->currentVisual.colorState), c.colorState);
    }
}

TEST(CViewBaseState, TheLaterStateInNameOrderWinsAndUnsettingBringsBackTheOtherThenTheOwn)
{
    behaviourtest::registerBehaviourTypes();
    ViewTree tree;
    behaviourtest::UiClock clock;
    CRecordingView* view = tree.view("v", tree.root, "width=10;height=10;inner-border=1");
    // "b" is registered before "a" and set before it too. Its value still wins below, so neither
    // the order of registration nor that of setting can explain the result.
    child(view, "ui:view-state", "s", "state-name=b;state-attrs=inner-border;inner-border=5");
    child(view, "ui:view-state", "s", "state-name=a;state-attrs=inner-border;inner-border=3");
    struct Step
    {
        bool set;
        const char* state;
        const char* border;
    };
    // Traced: "b" gives 5; adding "a" keeps 5, since "b" is applied after it; without "b" the 3 of
    // "a" appears; without both, the view's own 1 returns. Unsetting "a" a second time is no error
    // and leaves the 1.
    const Step steps[] = {
        {true, "b", "5"}, {true, "a", "5"}, {false, "b", "3"}, {false, "a", "1"}, {false, "a", "1"},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(std::string(s.set ? "set " : "unset ") + s.state);
        CErrorChain* error = s.set ? view->setStates(CString(s.state), 0) : view->unsetStates(CString(s.state), 0);
        ASSERT_EQ(error, nullptr);
        EXPECT_EQ(text(view, "inner-border"), s.border);
    }
}

TEST(CViewBaseState, NamesSplitAtBlanksAndAnEmptyTextDoesNothing)
{
    behaviourtest::registerBehaviourTypes();
    ViewTree tree;
    behaviourtest::UiClock clock;
    CRecordingView* view = tree.view("v", tree.root, "width=10;height=10");
    // The duration is what makes a cross-fade visible to the checks below: visualMorphRunning
    // stays false after the empty text and turns true once names were given.
    child(view, "ui:view-state", "s", "state-name=hover;state-attrs=color-state;color-state=Hover;morph-duration=1");
    ASSERT_EQ(view->setStates(CString(""), 0), nullptr);
    EXPECT_TRUE(view->activeStates.isEmpty());
    EXPECT_FALSE(view->visualMorphRunning) << "nothing applied";
    ASSERT_EQ(view->setStates(CString("  hover   pushed "), 0), nullptr);
    std::vector<std::string> names;
    for (auto* node : view->activeStates)
        names.push_back(pwtest::str(node->key));
    // Leading, trailing and repeated blanks yield no empty names. "pushed" has no definition here
    // and becomes active all the same. The extra parentheses keep the commas inside the braces
    // from splitting the macro's arguments.
    EXPECT_EQ(names, (std::vector<std::string>{"hover", "pushed"}));
    EXPECT_EQ(pwtest::str(view->targetVisual.stateText), "hover pushed");
    // A state without a definition changes the state text alone, and still cross-fades.
    EXPECT_TRUE(view->visualMorphRunning);
    ASSERT_EQ(view->unsetStates(CString("never-set"), 0), nullptr);
    // Toggling one name alternates; a list of names is never one active name, so it sets.
    ASSERT_EQ(view->toggleStates(CString("hover"), 0), nullptr);
    EXPECT_FALSE(view->isStateActive(CString("hover")));
    ASSERT_EQ(view->toggleStates(CString("hover"), 0), nullptr);
    EXPECT_TRUE(view->isStateActive(CString("hover")));
}

TEST(CViewBaseState, AFaultyStateFailsWithItsMessageAtRegistrationAndAtEveryApplication)
{
    behaviourtest::registerBehaviourTypes();
    struct Case
    {
        const char* attributes;
        const char* message;
    };
    // A state may not list names such as "duration" or "state-name" that describe the state
    // itself, not even beside a valid one like "opacity". A missing state-attrs and an empty one
    // give the same message.
    const Case cases[] = {
        {"state-name=x;state-attrs=opacity duration", "Reserved attribute name specified in state-attrs in "},
        {"state-name=x;state-attrs=state-name", "Reserved attribute name specified in state-attrs in "},
        {"state-name=x;state-attrs=", "The state-attrs attribute is empty in "},
        {"state-name=x", "The state-attrs attribute is empty in "},
        {"state-attrs=opacity", "State name is empty."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attributes);
        ViewTree tree;
        behaviourtest::UiClock clock;
        CRecordingView* view = tree.view("v", tree.root, "width=10;height=10;opacity=0.5");
        std::vector<std::string> failure;
        // The child is returned although its registration failed, and it is needed: its full name
        // is part of the expected message.
        CObject* state = child(view, "ui:view-state", "s", c.attributes, &failure);
        ASSERT_FALSE(failure.empty());
        // Messages ending in " in " are completed with the full name of the state. The one about
        // the empty name stands alone, and with no name there is also no state to set, so that
        // case ends early.
        const bool named = std::string(c.message).find(" in ") != std::string::npos;
        EXPECT_EQ(failure[0], std::string(c.message) + (named ? pwtest::str(state->fullName) : "")) << failure[0];
        EXPECT_TRUE(view->baseValues.isEmpty()) << "nothing recorded for a faulty state";
        if (!named)
            continue;
        // Entered nonetheless: setting it fails before anything is applied.
        const std::vector<std::string> lines = takeLines(view->setStates(CString("x"), 0));
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines[0], failure[0]);
        // The first case lists "opacity" beside a reserved name. The value is still the view's own
        // 0.5, so the definition was rejected as a whole and not applied up to the faulty name.
        EXPECT_DOUBLE_EQ(view->getAttrReal(CString("opacity")), 0.5);
    }

    // Under an object that is no view.
    ViewTree tree;
    CObject* holder = tree.tree.add("core:object", "holder");
    std::vector<std::string> failure;
    // Name and attribute list are in order here, so the parent is the sole reason for the failure.
    child(holder, "ui:view-state", "s", "state-name=x;state-attrs=opacity", &failure);
    ASSERT_FALSE(failure.empty());
    EXPECT_EQ(failure[0], "Parent object is not a view.");
}

TEST(CViewBaseState, StatesSetBeforeInitChildsApplyThereAndNotBefore)
{
    behaviourtest::registerBehaviourTypes();
    ViewTree tree;
    behaviourtest::UiClock clock;
    CObject* created = nullptr;
    // The view is taken through its stages by hand, because the test has to act between
    // initContent and initChilds.
    ASSERT_EQ(tree.root->addChild(&created, CString("test:layout-view"), CString("v"), false), nullptr);
    auto* view = dynamic_cast<CRecordingView*>(created);
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(view->setAttrText(CString("inner-border"), CString("1"), false), nullptr);
    ASSERT_EQ(view->init(), nullptr);
    ASSERT_EQ(view->initContent(), nullptr);
    child(view, "ui:view-state", "s", "state-name=pushed;state-attrs=inner-border;inner-border=3");
    // Setting a state this early succeeds. The name is kept and the border stays 1 until
    // initChilds applies it and the value becomes 3.
    ASSERT_EQ(view->setStates(CString("pushed"), 0), nullptr);
    EXPECT_EQ(text(view, "inner-border"), "1") << "only recorded";
    ASSERT_EQ(view->initChilds(), nullptr);
    EXPECT_EQ(text(view, "inner-border"), "3");
}

TEST(CViewBaseState, TheStateRegisteredLastDefinesTheNameAndEitherDetachRemovesIt)
{
    behaviourtest::registerBehaviourTypes();
    ViewTree tree;
    behaviourtest::UiClock clock;
    CRecordingView* view = tree.view("v", tree.root, "width=10;height=10;inner-border=1");
    CObject* first = child(view, "ui:view-state", "s", "state-name=a;state-attrs=inner-border;inner-border=3");
    child(view, "ui:view-state", "s", "state-name=a;state-attrs=inner-border;inner-border=7");
    ASSERT_EQ(view->setStates(CString("a"), 0), nullptr);
    EXPECT_EQ(text(view, "inner-border"), "7");
    // Destroys the older of two definitions of "a", while the newer one is the one in force. The
    // name is removed nevertheless, because detaching goes by the name and not by which object
    // defined it last.
    destroyObject(first);
    EXPECT_EQ(view->stateDefs.find(CString("a")), view->stateDefs.end());
    EXPECT_TRUE(view->isStateActive(CString("a"))) << "the active states stay";
    EXPECT_EQ(text(view, "inner-border"), "7") << "nothing is applied";
    // The own value 1 comes back although no definition of "a" is left, so restoring does not
    // depend on the definition that changed it.
    ASSERT_EQ(view->unsetStates(CString("a"), 0), nullptr);
    EXPECT_EQ(text(view, "inner-border"), "1");
}

TEST(CViewBaseState, AViewWithoutStatesChangesNothingAndStartsNoMorph)
{
    behaviourtest::registerBehaviourTypes();
    ViewTree tree;
    behaviourtest::UiClock clock;
    CRecordingView* view = tree.view("v", tree.root, "width=10;height=10;opacity=0.25");
    // With no definitions at all the call succeeds without leaving anything to run: no morph is
    // started and no timer is requested.
    ASSERT_EQ(view->setStates(CString("hover"), 0), nullptr);
    EXPECT_FALSE(view->visualMorphRunning);
    EXPECT_FALSE(view->attrMorphRunning);
    EXPECT_TRUE(view->timerSource.isEmpty());
    EXPECT_DOUBLE_EQ(view->getAttrReal(CString("opacity")), 0.25);
}

TEST(CViewBaseState, SetStateAndUnsetStateEventsReachTheView)
{
    behaviourtest::registerBehaviourTypes();
    ViewTree tree;
    behaviourtest::UiClock clock;
    CRecordingView* view = tree.view("v", tree.root, "width=10;height=10;inner-border=1");
    child(view, "ui:view-state", "s", "state-name=pushed;state-attrs=inner-border;inner-border=3");
    CAttrMap event;
    event.findOrInsertValue("state").setText(CString("pushed"));
    // The event carries the name in its "state" attribute. The same map serves both events, so one
    // name is first set and then taken back.
    ASSERT_EQ(view->runEvent(CString("set-state"), event), nullptr);
    EXPECT_EQ(text(view, "inner-border"), "3");
    ASSERT_EQ(view->runEvent(CString("unset-state"), event), nullptr);
    EXPECT_EQ(text(view, "inner-border"), "1");
}

TEST(CViewBaseState, TheDocumentsTypicalStatesApplyAsTheyAreWritten)
{
    behaviourtest::registerBehaviourTypes();
    ViewTree tree;
    behaviourtest::UiClock clock;
    CObject* holder = tree.tree.add("core:object", "doc");
    const std::vector<std::string> loaded = takeLines(holder->loadDocument(CString("pwtest/view-states.doc"), false));
    // Any load error ends the test here, as the lookups below need the complete document.
    ASSERT_TRUE(loaded.empty()) << testing::PrintToString(loaded);
    auto* button = dynamic_cast<CView*>(holder->findObject(CString(".win.button")));
    auto* frame = dynamic_cast<CView*>(holder->findObject(CString(".win.hover-frame")));
    ASSERT_NE(button, nullptr);
    ASSERT_NE(frame, nullptr);

    struct Case
    {
        const char* states;
        const char* colorState;
        const char* range;
        const char* border;
    };
    // "2" is the button's border whenever "pushed" is not active. In the last case "active" and
    // "hover" join to "ActiveHover", while the image range holds one value: "Active" and "Pushed"
    // both supply it, and "Pushed" wins as the later name.
    const Case cases[] = {
        {"hover", "Hover", "", "2"},
        {"pushed", "", "Pushed", "3 B4 *LT1 *RB-1"},
        {"active", "Active", "Active", "2"},
        {"active hover pushed", "ActiveHover", "Pushed", "3 B4 *LT1 *RB-1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.states);
        ASSERT_EQ(button->setStates(CString(c.states), 0), nullptr);
        EXPECT_EQ(pwtest::str(button->currentVisual.colorState), c.colorState);
        EXPECT_EQ(pwtest::str(button->currentVisual.imageSetRange), c.range);
        EXPECT_EQ(text(button, "inner-border"), c.border);
        // Takes the states back so that the next case starts with none of them active.
        ASSERT_EQ(button->unsetStates(CString(c.states), 0), nullptr);
    }

    // The document's own commands: a press shows "pushed", the release takes it back.
    CAttrMap press;
    ASSERT_EQ(button->runEvent(CString("mouse-press"), press), nullptr);
    EXPECT_TRUE(button->isStateActive(CString("pushed")));
    ASSERT_EQ(button->runEvent(CString("mouse-release"), press), nullptr);
    EXPECT_FALSE(button->isStateActive(CString("pushed")));

    // "shown" fades in within 0.1 s and out within the frame's own 0.5 s.
    EXPECT_DOUBLE_EQ(frame->getAttrReal(CString("opacity")), 0.0);
    // The second argument 1 skips the fade, so the morph has no length. The calls below pass 0 and
    // get the durations given in the document.
    ASSERT_EQ(frame->setStates(CString("shown"), 1), nullptr);
    EXPECT_DOUBLE_EQ(frame->getAttrReal(CString("opacity")), 1.0);
    EXPECT_DOUBLE_EQ(frame->opacityMorph.endTime - frame->opacityMorph.startTime, 0.0) << "immediate";
    ASSERT_EQ(frame->unsetStates(CString("shown"), 0), nullptr);
    // The length is read from the morph's own start and end, so the test need not wait for a fade
    // to finish. Leaving the state uses the frame's 0.5 s, entering it the 0.1 s of "shown".
    EXPECT_DOUBLE_EQ(frame->opacityMorph.endTime - frame->opacityMorph.startTime, 0.5);
    ASSERT_EQ(frame->setStates(CString("shown"), 0), nullptr);
    EXPECT_DOUBLE_EQ(frame->opacityMorph.endTime - frame->opacityMorph.startTime, 0.1);
}
