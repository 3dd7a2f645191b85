// The A/B button in an editor of the ui-parameter tests: its ui-param follows a parameter of
// the instance, its plug-in control records the swaps it is asked for, and its copy button
// and labels show the current state.

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "Audio/Support/ParamValuesTestSupport.h"
#include "Core/Objects/CAttrMap.h"
#include "Core/Objects/CHandlerMap.h"
#include "Support/TestSupport.h"
#include "UI/Controls/CButtonAB.h"
#include "UI/Params/CUIParam.h"
#include "UI/Params/UIParamTestSupport.h"
#include "UI/Presets/CPluginControl.h"
#include "UI/Views/CView.h"
#include "UI/Views/ViewTestTypes.h"

using namespace brv;
using pwtest::str;

namespace {

/// Type "test:plugin-control": counts the swaps ("on-ab") it is asked for.
class CRecordingPluginControl : public CPluginControl
{
public:
    // Static because the handler is a plain function that keeps no instance of its own. The count
    // is therefore shared by the whole program, and ABEditor sets it back to zero for each editor.
    static int32_t swaps;
    static CErrorChain* onAb(CObject*)
    {
        ++swaps;
        // A null error chain means success, so the button under test takes the swap as done and
        // goes on.
        return nullptr;
    }
    static CObject* create(CTypeHandlers* handlers) { return withTypeHandlers(new CRecordingPluginControl(), handlers); }
    static void buildHandlerMap(CTypeHandlers* handlers)
    {
        // The handlers of the base come first and "on-ab" is then added to them, so the object
        // still answers the events of a plain CObject.
        CObject::buildHandlerMap(handlers);
        handlers->eventHandlers.setEventHandler(CString("on-ab"), &onAb);
    }
};
int32_t CRecordingPluginControl::swaps = 0;

/// An A/B button whose children are made in initContent, as the document makes them: the
/// A/B ui-param (on "ui.ab-bridge") and, unless withoutLabels, ".labels" with ".a" and ".b".
class CTestButtonAB : public CButtonAB
{
public:
    // The creator takes no argument from the test, so a static flag carries the choice. It has to
    // be set before createChild and cleared after it, or later editors would get buttons without
    // labels.
    static bool withoutLabels;
    // Makes the children in a fixed order: the base's content, the ui-param, then the labels. The
    // first error is passed up at once, so whatever would follow it is not made.
    CErrorChain* initContent() override
    {
        if (CErrorChain* error = CButtonAB::initContent())
            return error;
        CObject* made = nullptr;
        CAttrMap param;
        param.findOrInsertValue("bridge").setText(CString("ui.ab-bridge"));
        if (CErrorChain* error = createChild(&made, CString("ui:ui-param"), CString("ui-param-ab-state"), false,
                                             nullptr, &param))
            return error;
        if (withoutLabels)
            return nullptr;
        CObject* labels = nullptr;
        CAttrMap border;
        // "BR1" is the resting border. A press changes it to "LT1", and the end of the press has
        // to bring this value back.
        border.findOrInsertValue("inner-border").setText(CString("BR1"));
        if (CErrorChain* error = createChild(&labels, CString("ui:view"), CString("labels"), false, nullptr, &border))
            return error;
        // Both labels are children of "labels", not of the button, which gives the paths
        // ".labels.a" and ".labels.b" used by title().
        for (const char* name : {"a", "b"})
            if (CErrorChain* error = labels->createChild(&made, CString("ui:view"), CString(name), false, nullptr,
                                                         nullptr))
                return error;
        return nullptr;
    }
    static CObject* create(CTypeHandlers* handlers) { return withTypeHandlers(new CTestButtonAB(), handlers); }
};
bool CTestButtonAB::withoutLabels = false;

/// The editor: a parameter "plugin.test.ab" from −1 to 1 with its bridge "ui.ab-bridge",
/// the plug-in control, a root view "ui.win", and an owner "ui.other" whose ui-param on the
/// same bridge changes the parameter from elsewhere.
struct ABEditor : uiparamtest::ParamEditor
{
    ABEditor()
    {
        viewtest::registerViewTypes();
        // The registered types belong to the whole program, while an editor is built for each
        // test, so the two test types are registered just once.
        static std::once_flag once;
        std::call_once(once, [] {
            delete CObject::registerCreator(CString("test:plugin-control"), &CRecordingPluginControl::create,
                                            &CRecordingPluginControl::buildHandlerMap);
            // The creator gives the test subclass but the handler map is CButtonAB's own, so
            // events run the real button's handlers.
            delete CObject::registerCreator(CString("test:button-ab"), &CTestButtonAB::create,
                                            &CButtonAB::buildHandlerMap);
        });
        CRecordingPluginControl::swaps = 0;
        CAudioParam* param = instance.params->acquireParam(CString("plugin.test.ab"));
        CAudioParamInfo info;
        info.paramName = CString("plugin.test.ab");
        info.elementSize = 1;
        info.dataType = CAudioParamInfo::kDataTypeNumeric;
        info.isSingleGroup = true;
        // The range reaches below zero so that negative values can be tried too. With the default
        // of 0.0 a new editor starts in the A state.
        info.minValues.append(-1.0);
        info.maxValues.append(1.0);
        info.appendDefGroup()->values.append(0.0);
        info.converterNames.append(CString("shared::audio.paramcvt.real"));
        delete info.parseConverterNames();
        valuestest::define(param, info);
        // The bridge is made once the parameter is defined, and before the button and the owner's
        // ui-param, which both refer to it by name.
        bridge("ab-bridge", "plugin.test.ab");
        child(ui, "test:dynamic-palette", "palette", {});
        child(ui, "ui:window-shared-data", "window-shared-data", {});
        win = dynamic_cast<CView*>(
            child(ui, "ui:view", "win", {{"is-root-view", "true"}, {"width", "300"}, {"height", "200"}}));
        other = owner("other", "");
        otherParam = uiParam(other, "ui-param", {{"bridge", "ui.ab-bridge"}});
        // Lets the work queued by the setup run, so that a test starts from a settled editor.
        pump();
    }
    /// The A/B button "ui.win.ab" with "copy-button-path" "^copy".
    CButtonAB* button(bool withPluginControl = true)
    {
        // The plug-in control has to be there before the button: the button looks up
        // "ui.plugin-control" while it is being made and reports an error if there is none.
        if (withPluginControl)
            child(ui, "test:plugin-control", "plugin-control", {});
        // "^copy" is resolved from the button to its sibling "ui.win.copy". That object need not
        // exist yet, as the tests make it after the button.
        auto* made = dynamic_cast<CButtonAB*>(child(win, "test:button-ab", "ab", {{"copy-button-path", "^copy"}}));
        pump();
        return made;
    }
    /// The copy button "ui.win.copy", whose "b-state" reverses its title as the document's does.
    CButton* copy()
    {
        auto* made = dynamic_cast<CButton*>(
            child(win, "ui:button-base", "copy", {{"title", "A[IMG=is.button#ArrowRight:Action]B"}}));
        // The state replaces the title only. Both durations are zero so that the new title can be
        // checked at once, without waiting for a transition.
        if (made != nullptr)
            child(made, "ui:view-state", "b-state",
                  {{"state-name", "b-state"}, {"state-attrs", "title"},
                   {"title", "B[IMG=is.button#ArrowRight:Action]A"}, {"duration", "0.0"}, {"morph-duration", "0.0"}});
        return made;
    }
    /// Writes value to the parameter from elsewhere, as another control does.
    void writeElsewhere(double value)
    {
        CElementValue element;
        element.v[0] = value;
        // The value is set between beginChange and endChange, as one complete change. The pump
        // then carries it to the button's ui-param on the same bridge.
        otherParam->beginChange(0, -1);
        otherParam->setValue(0, element, -1);
        otherParam->endChange();
        pump();
    }
    double parameter()
    {
        // Pumps first so that a write by the button has arrived. Reading through the other owner's
        // ui-param shows that the value reached the shared parameter and not just the button's own
        // copy.
        pump();
        return otherParam->getValue(0).v[0];
    }

    CView* win = nullptr;
    uiparamtest::Owner* other = nullptr;
    CUIParam* otherParam = nullptr;
};

// Gives false for null and for an object that is not a view, so a check for false means something
// only once the pointer itself has been asserted.
bool bState(CObject* view)
{
    auto* asView = dynamic_cast<CView*>(view);
    return asView != nullptr && asView->isStateActive(CString("b-state"));
}

std::string title(CButtonAB* button, const char* label)
{
    // The label has to exist, as the result of the lookup is used without a check.
    return str(button->findObject(CString(label))->getAttrString(CString("title")));
}

TEST(CButtonAB, AFreshButtonShowsAAndTheParameterDecidesByRoundingWithoutASwap)
{
    ABEditor editor;
    CButtonAB* button = editor.button();
    ASSERT_NE(button, nullptr);
    CButton* copy = editor.copy();
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(button->isAState);
    EXPECT_FALSE(bState(button));
    EXPECT_EQ(title(button, ".labels.a"), "[B]A[/B]");
    EXPECT_EQ(title(button, ".labels.b"), "B");
    EXPECT_FALSE(button->CView::isDisabled()) << "no activity ui-param, yet enabled";

    struct Case
    {
        double value;
        bool isA;
    };
    // Values are rounded half away from zero, and anything but 0 is B: 0.5 gives 1 and so B, 0.49
    // gives 0 and so A, -0.6 gives -1 and so B. The cases alternate between B and A, so each one
    // has to change what is shown.
    const Case cases[] = {{1.0, false}, {0.0, true}, {0.5, false}, {0.49, true}, {-0.6, false}, {0.0, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        editor.writeElsewhere(c.value);
        EXPECT_EQ(button->isAState, c.isA);
        EXPECT_EQ(bState(button), !c.isA);
        EXPECT_EQ(bState(copy), !c.isA);
        EXPECT_EQ(title(button, ".labels.a"), c.isA ? "[B]A[/B]" : "A");
        EXPECT_EQ(title(button, ".labels.b"), c.isA ? "B" : "[B]B[/B]");
    }
    EXPECT_EQ(CRecordingPluginControl::swaps, 0) << "a change from elsewhere only shows";
}

TEST(CButtonAB, EachClickSwapsThroughThePluginControlAndWritesTheParameter)
{
    ABEditor editor;
    CButtonAB* button = editor.button();
    ASSERT_NE(button, nullptr);
    CButton* copy = editor.copy();
    ASSERT_NE(copy, nullptr);
    CAttrMap press, release;
    ASSERT_EQ(button->runEvent(CString("mouse-press"), press), nullptr);
    ASSERT_EQ(button->runEvent(CString("mouse-release"), release), nullptr);
    // Checked before anything is pumped: the swap is requested within the events themselves, while
    // the parameter is read through parameter(), which pumps.
    EXPECT_EQ(CRecordingPluginControl::swaps, 1);
    EXPECT_EQ(editor.parameter(), 1.0);
    EXPECT_FALSE(button->isAState);
    EXPECT_TRUE(bState(button) && bState(copy));
    EXPECT_EQ(title(button, ".labels.b"), "[B]B[/B]");
    EXPECT_EQ(str(copy->getAttrString(CString("title"))), "B[IMG=is.button#ArrowRight:Action]A");

    // The way back also goes through the plug-in control, so the count rises to 2 and is not
    // undone, while the parameter returns to 0.
    ASSERT_EQ(button->runEvent(CString("mouse-press"), press), nullptr);
    ASSERT_EQ(button->runEvent(CString("mouse-release"), release), nullptr);
    EXPECT_EQ(CRecordingPluginControl::swaps, 2);
    EXPECT_EQ(editor.parameter(), 0.0);
    EXPECT_TRUE(button->isAState);
    EXPECT_FALSE(bState(button) || bState(copy));
    EXPECT_EQ(str(copy->getAttrString(CString("title"))), "A[IMG=is.button#ArrowRight:Action]B");
}

TEST(CButtonAB, PushedTheLabelsMoveAndEveryEndOfThePressMovesThemBack)
{
    ABEditor editor;
    CButtonAB* button = editor.button();
    ASSERT_NE(button, nullptr);
    CObject* labels = button->findObject(CString(".labels"));
    ASSERT_NE(labels, nullptr);
    // A release, a cancel and leaving the button each have to restore the border, and the same
    // labels object is followed through all three presses.
    for (const char* end : {"mouse-release", "mouse-cancel", "mouse-exit"}) {
        SCOPED_TRACE(end);
        CAttrMap press, ending;
        ASSERT_EQ(button->runEvent(CString("mouse-press"), press), nullptr);
        EXPECT_EQ(str(labels->getAttrString(CString("inner-border"))), "LT1");
        ASSERT_EQ(button->runEvent(CString(end), ending), nullptr);
        EXPECT_EQ(str(labels->getAttrString(CString("inner-border"))), "BR1");
        // Leaving ends the look but not the press itself, so a cancel is sent to finish it and no
        // press is left open.
        if (std::string(end) == "mouse-exit") {
            ASSERT_EQ(button->runEvent(CString("mouse-cancel"), ending), nullptr);
        }
    }
}

TEST(CButtonAB, ACopyButtonMadeLaterCatchesUpAtViewReady)
{
    ABEditor editor;
    CButtonAB* button = editor.button();
    ASSERT_NE(button, nullptr);
    // The change is made while "^copy" still leads nowhere: the button has to switch to B without
    // its copy button.
    editor.writeElsewhere(1.0);
    ASSERT_FALSE(button->isAState);
    CButton* copy = editor.copy();
    ASSERT_NE(copy, nullptr);
    editor.pump();
    EXPECT_TRUE(bState(copy)) << "shown once the copy button was ready";
    // Shows that the late copy button also follows later changes, and did not just pick up the
    // state once.
    editor.writeElsewhere(0.0);
    EXPECT_FALSE(bState(copy));
}

TEST(CButtonAB, WithoutLabelsOrPluginControlInitFailsAndAClickChangesNothing)
{
    {
        // The inner scope destroys this editor before the second one is built, since both use the
        // same parameter and object names.
        ABEditor editor;
        CTestButtonAB::withoutLabels = true;
        // The plug-in control is present here, so the missing labels are the one reason left for
        // the failure.
        editor.child(editor.ui, "test:plugin-control", "plugin-control", {});
        CObject* made = nullptr;
        CAttrMap initial;
        initial.findOrInsertValue("copy-button-path").setText(CString("^copy"));
        CErrorChain* error = editor.win->createChild(&made, CString("test:button-ab"), CString("ab"), false, nullptr,
                                                     &initial);
        // Cleared before the assertion: a failed ASSERT leaves the test at once and would
        // otherwise keep the flag set for later tests.
        CTestButtonAB::withoutLabels = false;
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(pwtest::takeLines(error)[0], "Unable to find object '.labels' ('ui.win.ab.labels')");
    }
    ABEditor editor;
    CObject* made = nullptr;
    CAttrMap initial;
    CErrorChain* error = editor.win->createChild(&made, CString("test:button-ab"), CString("ab"), false, nullptr,
                                                 &initial);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(pwtest::takeLines(error)[0], "Unable to find object 'ui.plugin-control' ('ui.plugin-control')");
    // Creation reports an error and still hands back the object, so the half-initialized button
    // can be clicked below.
    auto* button = dynamic_cast<CButtonAB*>(made);
    ASSERT_NE(button, nullptr);
    editor.pump();
    // The capture starts after the pump, so the searched lines come from the click and not from
    // the setup.
    pwtest::LogCapture log;
    CAttrMap press, release;
    ASSERT_EQ(button->runEvent(CString("mouse-press"), press), nullptr);
    ASSERT_EQ(button->runEvent(CString("mouse-release"), release), nullptr);
    EXPECT_TRUE(button->isAState);
    EXPECT_EQ(editor.parameter(), 0.0);
    bool logged = false;
    // Looks for a fragment of the message in each captured line, so other log lines do not disturb
    // the check.
    for (const std::string& line : log.lines)
        logged = logged || line.find("no plug-in control") != std::string::npos;
    EXPECT_TRUE(logged);
}

} // namespace
