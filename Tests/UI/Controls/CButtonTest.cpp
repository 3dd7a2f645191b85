// The button: its press, hover and push look, the commands it runs for each pointer event,
// its popup, the on state that follows an activity ui-param, the flags of its item list, the
// stepping through that list, the shared-setting toggle and a picture button's size.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "ControlsTestSupport.h"
#include "Core/App/CLocalData.h"
#include "Core/App/CSharedAttribute.h"
#include "Core/App/Application.h"
#include "Core/Base/CDataBuffer.h"
#include "Core/Base/CStringList.h"
#include "Core/Objects/CAttrMap.h"
#include "Core/Objects/CDocumentStrings.h"
#include "Core/Objects/CTemplateRecord.h"
#include "Core/Objects/CTypeRegistry.h"
#include "Core/Support/TreeTestSupport.h"
#include "Platform/UIPump.h"
#include "Support/TestSupport.h"
#include "UI/Behaviour/CViewCommand.h"
#include "UI/Controls/CButton.h"
#include "UI/Params/CDynListObject.h"
#include "UI/Params/CUIParam.h"
#include "UI/Windows/CWindowOpener.h"

using namespace brv;
using controlstest::Canvas;

namespace {

namespace fs = std::filesystem;

pwtest::TemporaryAppDataFolders& folders()
{
    return pwtest::programAppDataFolders();
}

/// What the test objects below received, in order.
std::vector<std::string>& calls()
{
    // One list for the program, because the event handlers are functions without captures and have
    // nowhere else to write. Each new Rig clears it, so notes have to be checked before the next
    // Rig is built.
    static std::vector<std::string> list;
    return list;
}

/// Type "test:item-list": a dynamic list of the texts in "items" (separated by "|"); the
/// indices in "flagged" (separated by "|") are reported unavailable.
class CItemList : public CDynListObject
{
public:
    // Splits "items" at each "|". An empty attribute gives no items at all, whereas a single "|"
    // would give two items with empty texts.
    void getItems(int32_t listId, CStringList& out) override
    {
        const std::string all = pwtest::str(getAttrString(CString("items")));
        // A separator is put at both ends so that whole indices are compared: with "12" flagged
        // the text is "|12|", which contains neither "|1|" nor "|2|".
        const std::string flags = "|" + pwtest::str(getAttrString(CString("flagged"))) + "|";
        if (all.empty())
            return;
        size_t start = 0;
        // Has no end condition, as the last item is the one with no separator after it. For "a|b"
        // the first pass takes one character from 0, and the second starts at 2 and takes the
        // rest.
        for (int32_t index = 0;; ++index) {
            const size_t end = all.find('|', start);
            out.append(CString(all.substr(start, end == std::string::npos ? std::string::npos : end - start).c_str()));
            if (flags.find("|" + std::to_string(index) + "|") != std::string::npos)
                itemEntry(listId, index).itemState = 1;
            if (end == std::string::npos)
                break;
            start = end + 1;
        }
    }
    static CObject* create(CTypeHandlers* handlers) { return withTypeHandlers(new CItemList(), handlers); }
};

/// Type "test:result-view": notes each "popup-result" as "index/combine-changes/source".
class CResultView : public CView
{
public:
    CErrorChain* onPopupResult(CAttrMap& attributes) override
    {
        // The note reads "result 2" or "result 2 combine 1". The second part is added only if the
        // attribute was sent, which lets a test tell a flip on release, which sends none, from a
        // step through the list.
        std::string note = "result " + std::to_string(intOf(attributes, "index"));
        if (attributes.find(CString("combine-changes")) != nullptr)
            note += " combine " + std::to_string(intOf(attributes, "combine-changes"));
        calls().push_back(note);
        return nullptr;
    }
    static int32_t intOf(CAttrMap& attributes, const char* name)
    {
        // An absent attribute leaves -99, a number that no test expects, so a missing index shows
        // up as a failed comparison.
        int32_t value = -99;
        if (CAttrMap::Node* node = attributes.find(CString(name)))
            (void)node->value.getInt(value);
        return value;
    }
    static CObject* create(CTypeHandlers* handlers) { return withTypeHandlers(new CResultView(), handlers); }
};

/// Type "test:popup-window": stands for a popup window ("is-popup-window" true, its
/// "window" itself); "close-window" is noted.
class CPopupWindow : public CObject
{
public:
    CErrorChain* init() override
    {
        if (CErrorChain* error = CObject::init())
            return error;
        // The window attribute holds the object's own full name, so whoever asks this object for
        // its window is led back to the object itself. The base init has to succeed first.
        if (CErrorChain* error = setAttrText(CString("window"), fullName, false))
            return error;
        return setAttrInt(CString("is-popup-window"), 1, false);
    }
    static CObject* create(CTypeHandlers* handlers) { return withTypeHandlers(new CPopupWindow(), handlers); }
    static void buildHandlerMap(CTypeHandlers* handlers)
    {
        CObject::buildHandlerMap(handlers);
        handlers->eventHandlers.setEventHandler(CString("close-window"), [](CObject*) -> CErrorChain* {
            calls().push_back("close-window");
            return nullptr;
        });
    }
};

/// Type "test:noter": each event it knows ("ping", with its attributes) is noted.
void buildNoter(CTypeHandlers* handlers)
{
    CObject::buildHandlerMap(handlers);
    handlers->eventHandlers.setEventHandlerWithAttrs(CString("ping"), [](CObject*, CAttrMap& attributes) -> CErrorChain* {
        std::string note = "ping";
        for (CAttrMap::Node* node : attributes)
            if (node->key == CString("xbutton") || node->key == CString("what"))
                note += " " + pwtest::str(node->key) + "=" + pwtest::str(node->value.getText());
        calls().push_back(note);
        return nullptr;
    });
}

void registerTypes()
{
    static std::once_flag once;
    std::call_once(once, [] {
        controlstest::registerControlTypes();
        // A row joins a factory to a handler map, and the two need not come from the same class.
        // The noter is a plain CObject with its own map, while the result view uses CView's map
        // and is reached through its override of onPopupResult.
        const CTypeRegistryRow rows[] = {
            {"core:shared-attribute", &CSharedAttribute::create, &CSharedAttribute::buildHandlerMap},
            {"ui:param-data", &CObject::create, &CObject::buildHandlerMap},
            {"ui:ui-param", &CUIParam::create, &CUIParam::buildHandlerMap},
            {"ui:view-command", &CViewCommand::create, &CObject::buildHandlerMap},
            {"ui:window-opener", &CWindowOpener::create, &CWindowOpener::buildHandlerMap},
            {"test:item-list", &CItemList::create, &CObject::buildHandlerMap},
            {"test:result-view", &CResultView::create, &CView::buildHandlerMap},
            {"test:popup-window", &CPopupWindow::create, &CPopupWindow::buildHandlerMap},
            {"test:noter", &CObject::create, &buildNoter},
        };
        for (const CTypeRegistryRow& row : rows)
            if (CErrorChain* error = CObject::registerCreator(CString(row.typeName), row.factory, row.builder))
                delete error;
    });
}

/// A window with a button "b" made with the attributes of extra, a noter "ui.noter", a result
/// view "results" the button reports its choices to, and a window opener whose run-time
/// template "test:popup" opens a popup window.
struct Rig
{
    explicit Rig(const std::string& extra, const char* items = nullptr, const char* flagged = "")
    {
        // The types have to be registered before the first object is made by its type name, and
        // the notes of an earlier rig are dropped before this one can add any.
        registerTypes();
        calls().clear();
        canvas.tree.tree.add("test:noter", "noter");
        results = canvas.make<CResultView>("test:result-view", "results", "width=10;height=10");
        // Null means no list at all, while an empty string makes a list without items. The button
        // treats the two differently: only the second counts as an empty list.
        if (items != nullptr) {
            list = dynamic_cast<CItemList*>(canvas.tree.tree.add("test:item-list", "list"));
            EXPECT_EQ(list->setAttrText(CString("items"), CString(items), true), nullptr);
            EXPECT_EQ(list->setAttrText(CString("flagged"), CString(flagged), true), nullptr);
        }
        // The results view and the list are made before the button, because the button's
        // attributes name both of them. "^.results" leads from the button to its sibling.
        std::string all = "width=60;height=24;popup-result-target=^.results;" + extra;
        if (items != nullptr)
            all += ";item-list=ui.list";
        button = canvas.make<CButton>("ui:button-base", "b", all);
    }

    /// A command of the button for event: the other attributes from extra.
    void command(const char* event, const std::string& extra)
    {
        // A failed ASSERT in a helper leaves only the helper. The test goes on, so a command that
        // could not be made shows up again later as a missing note.
        ASSERT_NE(button, nullptr);
        CAttrMap attributes;
        attributes.findOrInsertValue("on-event").setText(CString(event));
        attributes.findOrInsertValue("run-event-target").setText(CString("."));
        // The extra pairs come after the default target ".", the button itself, so that a command
        // can name another target, as noteCommand does with "ui.noter".
        controlstest::addPairs(extra, attributes);
        CObject* made = nullptr;
        ASSERT_EQ(button->createChild(&made, CString("ui:view-command"), CString("c"), false, nullptr, &attributes),
                  nullptr);
    }
    /// A command that notes event as "ping what=<event>".
    void noteCommand(const char* event)
    {
        command(event, std::string("run-event=ping;run-event-target=ui.noter;run-event-params=.p"));
        // The command just made is the button's last child. It is needed here because ".p" is
        // resolved from the command, so the parameters have to become its child "p".
        CObject* commandObject = button->children[button->children.count() - 1];
        CObject* params = nullptr;
        ASSERT_EQ(commandObject->addChild(&params, CString("core:object"), CString("p"), false), nullptr);
        CAttrMap attributes;
        // One parameter object holds one attribute of the event that is sent: "what" with the name
        // of the event, so a press is noted as "ping what=mouse-press".
        attributes.findOrInsertValue("attr").setText(CString("what"));
        attributes.findOrInsertValue("value").setText(CString(event));
        CObject* data = nullptr;
        ASSERT_EQ(params->createChild(&data, CString("ui:param-data"), CString("d"), false, nullptr, &attributes),
                  nullptr);
    }

    CErrorChain* event(const char* name)
    {
        // A fresh, empty map for each event, so nothing one handler leaves in it can reach the
        // next event. The caller has to check the error chain that is returned.
        CAttrMap attributes;
        return button->runEvent(CString(name), attributes);
    }
    /// Runs each event of the list; failures are test failures.
    void events(std::initializer_list<const char*> names)
    {
        // Uses EXPECT and not ASSERT, so the events after a failed one still run.
        for (const char* name : names)
            EXPECT_EQ(event(name), nullptr) << name;
    }
    std::string states()
    {
        std::string out;
        // The names come out in this fixed order with one space between them, whatever order the
        // states were entered in. A pressed button under the pointer gives "hover pushed", and no
        // state at all gives an empty string.
        for (const char* name : {"hover", "pushed", "active", "temp-pushed"})
            if (button->isStateActive(CString(name)))
                out += out.empty() ? name : std::string(" ") + name;
        return out;
    }
    // Reads the attribute as the document sees it. Some tests also read the C++ member of the same
    // meaning, to show that the two agree.
    int32_t flag(const char* name) { return button->getAttrInt(CString(name)); }

    // Declared first, so it is built before the pointers below are filled and destroyed after
    // them. The rig itself deletes none of the objects they point to.
    Canvas canvas;
    CResultView* results = nullptr;
    CItemList* list = nullptr;
    CButton* button = nullptr;
};

} // namespace

// The press and its look are separate: leaving removes the look but keeps isPressed, so coming
// back with the button still held shows "pushed" again without a new press.
TEST(CButton, APressShowsPushedLeavingHidesItAndReenteringBeforeTheReleaseShowsItAgain)
{
    Rig rig("");
    ASSERT_NE(rig.button, nullptr);
    rig.noteCommand("mouse-release");
    struct Step
    {
        const char* event;
        const char* states;
        int shadowHidden;
        bool pressed;
    };
    // The third and fourth rows matter most: after the exit no state is shown although the press
    // is still held, and the second enter restores hover, push and hidden shadow together.
    const Step steps[] = {
        {"mouse-enter", "hover", 0, false},
        {"mouse-press", "hover pushed", 1, true},
        {"mouse-exit", "", 0, true},
        {"mouse-enter", "hover pushed", 1, true},
        {"mouse-release", "hover", 0, false},
        {"mouse-exit", "", 0, false},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.event);
        ASSERT_EQ(rig.event(step.event), nullptr);
        EXPECT_EQ(rig.states(), step.states);
        EXPECT_EQ(rig.flag("is-shadow-hidden"), step.shadowHidden);
        EXPECT_EQ(rig.button->isPressed, step.pressed);
    }
    // Exactly one note, although the pointer left and came back during the press.
    EXPECT_EQ(calls(), std::vector<std::string>{"ping what=mouse-release"});

    // A release without a press still runs its commands and ends the push look.
    calls().clear();
    rig.events({"mouse-release"});
    EXPECT_EQ(calls(), std::vector<std::string>{"ping what=mouse-release"});
}

TEST(CButton, ADisabledButtonOrOneInADisabledViewIgnoresEnterAndExitButNotPresses)
{
    for (bool parentDisabled : {false, true}) {
        SCOPED_TRACE(parentDisabled);
        Rig rig("");
        ASSERT_NE(rig.button, nullptr);
        rig.noteCommand("mouse-enter");
        rig.noteCommand("mouse-exit");
        rig.noteCommand("mouse-press");
        // The button is disabled either by its own attribute or through the root view above it,
        // and both have to behave alike.
        CObject* holder = parentDisabled ? static_cast<CObject*>(rig.canvas.tree.root) : rig.button;
        ASSERT_EQ(holder->setAttrText(CString("is-disabled"), CString("true"), true), nullptr);
        // CView::isDisabled() takes the parents into account, so it is true in both passes.
        // CViewBasePlacement::isDisabled, used further down, is a plain member.
        ASSERT_TRUE(rig.button->CView::isDisabled());
        rig.events({"mouse-enter"});
        EXPECT_EQ(rig.states(), "");
        rig.events({"mouse-exit"});
        // Neither state nor command may result: the two commands bound to enter and exit stay
        // silent.
        EXPECT_EQ(calls(), std::vector<std::string>{});
        // A press is still shown and its command still runs, so being disabled does not by itself
        // keep the button from acting on it.
        rig.events({"mouse-press"});
        EXPECT_EQ(rig.states(), "pushed");
        EXPECT_EQ(calls(), std::vector<std::string>{"ping what=mouse-press"});
    }
}

TEST(CButton, RightButtonEventsDoNothingUnlessAllowed)
{
    for (bool allowed : {false, true}) {
        SCOPED_TRACE(allowed);
        Rig rig(allowed ? "is-right-click-allowed=true" : "");
        ASSERT_NE(rig.button, nullptr);
        rig.noteCommand("mouse-press-r");
        rig.noteCommand("mouse-release-r");
        // Without the permission the event is dropped as a whole: no press, no look, no hidden
        // shadow and no command. With it the right button behaves like the left one.
        rig.events({"mouse-press-r"});
        EXPECT_EQ(rig.button->isPressed, allowed);
        EXPECT_EQ(rig.states(), allowed ? "pushed" : "");
        EXPECT_EQ(rig.flag("is-shadow-hidden"), allowed ? 1 : 0);
        rig.events({"mouse-release-r"});
        EXPECT_EQ(rig.states(), "");
        const std::vector<std::string> both{"ping what=mouse-press-r", "ping what=mouse-release-r"};
        EXPECT_EQ(calls(), allowed ? both : std::vector<std::string>());
    }
}

// The wheel becomes an extra-button release: a positive delta the one that steps forward
// ("xbutton" 1), anything else, no delta included, the one that steps back (2).
TEST(CButton, TheWheelStepsForwardOnAPositiveDeltaAndBackOtherwise)
{
    struct Case
    {
        const char* delta;   // null: absent
        const char* xbutton;
        const char* result;
    };
    // Item 1 of three is selected, so a step back reports 0 and a step forward 2. The delta is
    // read as a real number: 0.25 counts as positive and is not cut down to 0, while text that is
    // no number steps back.
    const Case cases[] = {
        {nullptr, "2", "result 0 combine 1"},
        {"0", "2", "result 0 combine 1"},
        {"abc", "2", "result 0 combine 1"},
        {"-1", "2", "result 0 combine 1"},
        {"1", "1", "result 2 combine 1"},
        {"0.25", "1", "result 2 combine 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.delta != nullptr ? c.delta : "(none)");
        Rig rig("selected-item=1;is-x-button-allowed=true", "a|b|c");
        ASSERT_NE(rig.button, nullptr);
        rig.command("mouse-xbutton-release", "run-event=ping;run-event-target=ui.noter;run-event-forward-params=xbutton");
        CAttrMap wheel;
        if (c.delta != nullptr)
            wheel.findOrInsertValue("delta").setText(CString(c.delta));
        ASSERT_EQ(rig.button->runEvent(CString("mouse-wheel"), wheel), nullptr);
        // The order is part of the check: the command bound to the extra button runs first, and
        // the step is reported after it.
        EXPECT_EQ(calls(), (std::vector<std::string>{std::string("ping xbutton=") + c.xbutton, c.result}));
    }
}

TEST(CButton, ExtraButtonsStepOnlyWhenAllowedAndTheirCommandsRunEitherWay)
{
    for (bool allowed : {false, true}) {
        SCOPED_TRACE(allowed);
        Rig rig(allowed ? "selected-item=1;is-x-button-allowed=true" : "selected-item=1", "a|b|c");
        ASSERT_NE(rig.button, nullptr);
        rig.command("mouse-xbutton-release", "run-event=ping;run-event-target=ui.noter;run-event-forward-params=xbutton");
        // The selection stays at 1 throughout, because the button only reports a choice and leaves
        // it to the target to apply it. Button 1 reports 2 and button 2 then reports 0; had the
        // first step been stored, the second would have reported 1. Button 3 runs its command but
        // does not step.
        for (int32_t xbutton : {1, 2, 3}) {
            CAttrMap attributes;
            attributes.findOrInsertValue("xbutton").setInt(xbutton);
            ASSERT_EQ(rig.button->runEvent(CString("mouse-xbutton-release"), attributes), nullptr);
        }
        std::vector<std::string> expected{"ping xbutton=1"};
        if (allowed)
            expected.push_back("result 2 combine 1");
        expected.push_back("ping xbutton=2");
        if (allowed)
            expected.push_back("result 0 combine 1");
        expected.push_back("ping xbutton=3");
        EXPECT_EQ(calls(), expected);
    }
}

// Stepping wraps at both ends and passes over items the list flags and items marked "[N/A]";
// when nothing else can be chosen it reports nothing.
TEST(CButton, SteppingWrapsAndSkipsFlaggedAndUnavailableItems)
{
    struct Case
    {
        const char* items;
        const char* flagged;
        int selected;
        int step;
        const char* result;   // empty: nothing reported
    };
    // From 0 in "a|[N/A]b|c|d" the step passes 1, marked in its text, and 2, flagged by the list,
    // and reports 3. If only the current item is left, nothing is reported. "[N/A" without its
    // closing bracket is an ordinary text, and the selection of 5, outside that list of one, leads
    // to 0.
    const Case cases[] = {
        {"a|b|c", "", 2, 1, "result 0 combine 0"},
        {"a|b|c", "", 0, -1, "result 2 combine 0"},
        {"a|b|c", "", 0, 1, "result 1 combine 0"},
        {"a|[N/A]b|c|d", "2", 0, 1, "result 3 combine 0"},
        {"a|[N/A]b|c|d", "2", 3, -1, "result 0 combine 0"},
        {"a|[N/A]b|c", "2", 0, 1, ""},
        {"[N/A", "", 5, 1, "result 0 combine 0"},
        {"", "", 0, 1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.items) + " from " + std::to_string(c.selected) + " by " + std::to_string(c.step));
        Rig rig("selected-item=" + std::to_string(c.selected), c.items, c.flagged);
        ASSERT_NE(rig.button, nullptr);
        // The second argument is what arrives as "combine-changes": false is noted here as
        // "combine 0", while the wheel and the extra buttons report 1.
        ASSERT_EQ(rig.button->stepSelectedItem(c.step, false), nullptr);
        EXPECT_EQ(calls(), c.result[0] != 0 ? std::vector<std::string>{c.result} : std::vector<std::string>{});
    }
    // Without a list there is nothing to step.
    Rig plain("selected-item=0");
    ASSERT_NE(plain.button, nullptr);
    // The second rig cleared the notes when it was built, so the empty list below speaks for this
    // call alone.
    ASSERT_EQ(plain.button->stepSelectedItem(1, true), nullptr);
    EXPECT_TRUE(calls().empty());
}

TEST(CButton, TheItemListAndTitleGiveTheEmptyAndUndefinedFlagsAndAnEmptyListDisables)
{
    struct Case
    {
        const char* items;   // null: no list
        const char* title;
        int empty;
        int undefined;
    };
    // A single "---" counts as an empty list, but "---|b" has two items and does not. The value is
    // undefined if the list is empty or the title is "?" or "---". Having no list is not the same
    // as an empty one, so it leaves the button enabled.
    const Case cases[] = {
        {"---", "x", 1, 1},   {"", "x", 1, 1},    {"a", "x", 0, 0},      {"---|b", "x", 0, 0},
        {"a|b", "?", 0, 1},   {"a|b", "---", 0, 1}, {nullptr, "x", 0, 0}, {nullptr, "?", 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.items != nullptr ? c.items : "(none)") + " " + c.title);
        Rig rig(std::string("title=") + c.title, c.items);
        ASSERT_NE(rig.button, nullptr);
        EXPECT_EQ(rig.flag("is-item-list-empty"), c.empty);
        EXPECT_EQ(rig.flag("is-value-undefined"), c.undefined);
        EXPECT_EQ(rig.button->CViewBasePlacement::isDisabled, c.empty == 1);
    }
    // The flags follow a new list, and "is-disabled" false keeps an empty list disabled.
    Rig rig("title=x", "a|b");
    ASSERT_NE(rig.button, nullptr);
    ASSERT_EQ(rig.list->setAttrText(CString("items"), CString("---"), true), nullptr);
    // Writing the items alone does not tell the button. The list has to announce the update before
    // the flags are computed again.
    ASSERT_EQ(rig.list->notifyUpdated(), nullptr);
    EXPECT_EQ(rig.flag("is-item-list-empty"), 1);
    // The attribute cannot enable a button whose list is empty. Once the list has an item again,
    // the button is enabled without another write to "is-disabled".
    ASSERT_EQ(rig.button->setAttrText(CString("is-disabled"), CString("false"), true), nullptr);
    EXPECT_TRUE(rig.button->CViewBasePlacement::isDisabled);
    ASSERT_EQ(rig.list->setAttrText(CString("items"), CString("a"), true), nullptr);
    ASSERT_EQ(rig.list->notifyUpdated(), nullptr);
    EXPECT_FALSE(rig.button->CViewBasePlacement::isDisabled);
}

// A short list flips on the release; a longer one (or none) opens the popup on the press.
TEST(CButton, AShortListFlipsOnReleaseAndALongerOneOpensThePopupOnPress)
{
    struct Case
    {
        const char* items;
        int selected;
        const char* release;   // what the release reports; empty: nothing
    };
    // The flip goes to the next index and wraps: 1 of two gives 0, and 0 of one gives 0 again. In
    // "a|[N/A]b" the next item cannot be chosen, so nothing is reported. Three items or none are
    // not flipped at all, since such lists are left to the press.
    const Case cases[] = {
        {"a|b", 1, "result 0"},
        {"a|b", 0, "result 1"},
        {"a|b", -1, "result 0"},
        {"a|b", -2, "result 0"},   // no item shown: the first, never an index before it
        {"a", 0, "result 0"},
        {"a|[N/A]b", 0, ""},
        {"a|b|c", 0, ""},
        {"", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.items);
        Rig rig("selected-item=" + std::to_string(c.selected), c.items);
        ASSERT_NE(rig.button, nullptr);
        // A command that should stay silent: had the release raised "popup-toggle", its note would
        // appear and the comparison would fail.
        rig.noteCommand("popup-toggle");
        ASSERT_EQ(rig.event("popup-toggle-check-release"), nullptr);
        EXPECT_EQ(calls(), c.release[0] != 0 ? std::vector<std::string>{c.release} : std::vector<std::string>{});
    }
}

// A popup opened by the press makes the button active at once: it never shows "pushed", and
// stays active until the popup reports that it closed.
TEST(CButton, APopupOpenedOnPressShowsActiveNeverPushedUntilItCloses)
{
    // The same press is tried with a list that opens a popup and with one short enough to flip,
    // which has to stay an ordinary press.
    for (const char* items : {"a|b|c", "a|b"}) {
        SCOPED_TRACE(items);
        Rig rig("", items);
        ASSERT_NE(rig.button, nullptr);
        // The popup's window is looked up from the button: the root names its renderer in full.
        ASSERT_NE(rig.canvas.tree.renderer, nullptr);
        ASSERT_EQ(rig.canvas.tree.root->setAttrText(CString("window"), rig.canvas.tree.renderer->fullName, true),
                  nullptr);
        CObject* opener = nullptr;
        ASSERT_EQ(rig.canvas.tree.windowShared->createChild(&opener, CString("ui:window-opener"),
                                                             CString("window-opener"), false, nullptr, nullptr),
                  nullptr);
        CObject* shared = rig.canvas.tree.shared.root;
        static const uint8_t kNoBody[9] = {0};
        // The record is built with these strings while this function still holds its own
        // reference, which is given up only after the template is registered.
        CDocumentStrings* strings = new CDocumentStrings();
        CObject* popupTemplate = treetest::attachChild(shared, new CObject(), "test:popup");
        popupTemplate->templateRecord =
            new CTemplateRecord(CString("test:popup-window"), kNoBody, sizeof(kNoBody), true, strings);
        // The key has to equal the "popup-tag" the command passes on below, as the opener finds
        // the template by that name.
        shared->templates.findOrInsert(CString("test:popup"))->value = popupTemplate;
        strings->release();
        rig.command("mouse-press", "run-event=popup-toggle-check-press;run-event-params=.p");
        // As in noteCommand, the parameters are hung below the command just made, so that its ".p"
        // finds them.
        CObject* commandObject = rig.button->children[rig.button->children.count() - 1];
        CAttrMap params;
        params.findOrInsertValue("popup-tag").setText(CString("test:popup"));
        CObject* made = nullptr;
        ASSERT_EQ(commandObject->createChild(&made, CString("core:object"), CString("p"), false, nullptr, &params),
                  nullptr);
        const bool opens = std::string(items) == "a|b|c";

        // With the popup open the press is over at once: isPressed is false and "active" replaces
        // "pushed". With two items the press stays open and looks like any other.
        rig.events({"mouse-enter", "mouse-press"});
        EXPECT_EQ(rig.button->isPopupOpen, opens);
        EXPECT_EQ(rig.states(), opens ? "hover active" : "hover pushed");
        EXPECT_EQ(rig.flag("is-active"), opens ? 1 : 0);
        EXPECT_EQ(rig.button->isPressed, !opens);
        EXPECT_EQ(rig.flag("is-shadow-hidden"), 1) << "pushed, or active and no check box";
        // The release ends the push look of the short list but must not end the active look, which
        // lasts as long as the popup.
        rig.events({"mouse-release"});
        EXPECT_EQ(rig.states(), opens ? "hover active" : "hover");
        EXPECT_EQ(rig.flag("is-active"), opens ? 1 : 0);
        // The event is sent by hand here. For the short list, where nothing was open, it has to
        // change nothing.
        rig.events({"popup-closed"});
        EXPECT_EQ(rig.flag("is-active"), 0);
        EXPECT_EQ(rig.states(), "hover");
        EXPECT_EQ(rig.flag("is-shadow-hidden"), 0);
        // The entry goes before the object it points to, so the table never refers to a destroyed
        // template, and the next pass can register its own under the same name.
        shared->templates.erase(shared->templates.find(CString("test:popup")));
        destroyObject(popupTemplate);
    }
}

TEST(CButton, TheShadowHidesWhenPushedActiveOrByTheStyleAndACheckBoxKeepsItWhileActive)
{
    struct Case
    {
        const char* extra;
        bool active;
        bool pushed;
        int hidden;
    };
    // An active check box keeps its shadow, but a push hides it even then. The style hides it with
    // neither of the two.
    const Case cases[] = {
        {"", false, false, 0},
        {"", true, false, 1},
        {"", false, true, 1},
        {"is-checkbox=true", true, false, 0},
        {"is-checkbox=true", true, true, 1},
        {"ui-style-shadow-hidden=true", false, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.extra) + (c.active ? " active" : "") + (c.pushed ? " pushed" : ""));
        Rig rig(c.extra);
        ASSERT_NE(rig.button, nullptr);
        // The active state is set before the press, so that a pushed and active button is reached
        // in the order a user would reach it.
        ASSERT_EQ(rig.button->setAttrInt(CString("is-active"), c.active ? 1 : 0, true), nullptr);
        if (c.pushed)
            rig.events({"mouse-press"});
        EXPECT_EQ(rig.flag("is-shadow-hidden"), c.hidden);
    }
}

TEST(CButton, InverseShowsActiveWhileOffAndTempPushedFollowsItsAttribute)
{
    Rig inverse("is-inverse=true");
    ASSERT_NE(inverse.button, nullptr);
    EXPECT_EQ(inverse.states(), "") << "nothing shown before the first change";
    // With "is-inverse" the look is the opposite of the value: on shows nothing, and off shows
    // "active". The value is switched on first, so that the write of 0 after it is a real change.
    ASSERT_EQ(inverse.button->setAttrInt(CString("is-active"), 1, true), nullptr);
    EXPECT_EQ(inverse.states(), "");
    ASSERT_EQ(inverse.button->setAttrInt(CString("is-active"), 0, true), nullptr);
    EXPECT_EQ(inverse.states(), "active");
    // "temp-pushed" is shown beside "active" and does not replace it, and no press takes part in
    // it.
    ASSERT_EQ(inverse.button->setAttrText(CString("is-temp-pushed"), CString("true"), true), nullptr);
    EXPECT_EQ(inverse.states(), "active temp-pushed");
    ASSERT_EQ(inverse.button->setAttrText(CString("is-temp-pushed"), CString("false"), true), nullptr);
    EXPECT_EQ(inverse.states(), "active");
}

// The activity ui-param's value, rounded half away from zero, is the on state; a change that
// comes from it is shown, never written back.
TEST(CButton, TheActivityValueRoundsToTheOnStateWithoutBeingWrittenBack)
{
    struct Case
    {
        const char* value;
        int active;
    };
    // Any rounded value but 0 is on: -0.7 gives -1 and is on, while 0.49 and -0.49 both give 0 and
    // are off.
    const Case cases[] = {{"0.49", 0}, {"-0.49", 0}, {"0.5", 1}, {"1", 1}, {"-0.7", 1}, {"0", 0}};
    Rig rig("");
    ASSERT_NE(rig.button, nullptr);
    CAttrMap attributes;
    attributes.findOrInsertValue("is-simple-attr").setText(CString("true"));
    // The range has to reach below zero for the negative cases.
    attributes.findOrInsertValue("simple-min-value").setText(CString("-1"));
    attributes.findOrInsertValue("simple-max-value").setText(CString("1"));
    CObject* made = nullptr;
    ASSERT_EQ(rig.button->createChild(&made, CString("ui:ui-param"), CString("ui-param-activity"), false, nullptr,
                                      &attributes),
              nullptr);
    auto* activity = dynamic_cast<CUIParam*>(made);
    ASSERT_NE(activity, nullptr);
    // The ui-param is added after the button was made, so this asserts that the button has taken
    // it into its activity slot. Without that, the cases below would test nothing.
    ASSERT_EQ(rig.button->slotUIParam(rig.button->activitySlot), activity);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        ASSERT_EQ(activity->setAttrText(CString("shared-attribute-value"), CString(c.value), true), nullptr);
        EXPECT_EQ(rig.button->isActive, c.active == 1);
        EXPECT_EQ(rig.flag("is-active"), c.active);
        EXPECT_EQ(rig.states(), c.active == 1 ? "active" : "");
        // The text has to be left as it was written. A value stored back by the button would
        // replace "0.49" by a rounded number in the four-decimal form seen at the end.
        EXPECT_EQ(pwtest::str(activity->getAttrString(CString("shared-attribute-value"))), c.value);
    }
    // A click's toggle writes it.
    ASSERT_EQ(rig.button->setAttrInt(CString("is-active"), 1, true), nullptr);
    // The other direction: a change made at the button does reach the ui-param. The last case left
    // the value at 0, so this is a real change.
    EXPECT_EQ(pwtest::str(activity->getAttrString(CString("shared-attribute-value"))), "1.0000");
}

// A setting with no value yet reads false: the toggle stores "true", through the store's
// temporary file renamed over the item, which then comes back to every shared attribute.
TEST(CButton, TheSharedSettingToggleStoresTrueWhenTheSettingHasNoValue)
{
    Rig rig("");
    ASSERT_NE(rig.button, nullptr);
    const std::string item = "button-toggle-setting";
    CObject* made = nullptr;
    CAttrMap attributes;
    attributes.findOrInsertValue("attribute").setText(CString("value"));
    // The name under which the value is stored. It is also the name of the file searched for
    // below, so it has to be one that no other stored item contains.
    attributes.findOrInsertValue("data-name").setText(CString(item.c_str()));
    ASSERT_EQ(rig.canvas.tree.tree.ui->createChild(&made, CString("core:shared-attribute"), CString("setting"), false,
                                                   nullptr, &attributes),
              nullptr);
    auto* setting = dynamic_cast<CSharedAttribute*>(made);
    ASSERT_NE(setting, nullptr);
    EXPECT_EQ(pwtest::str(setting->getAttrString(CString("value"))), "");

    // Nothing bound: nothing stored.
    ASSERT_EQ(rig.event("shared-attr-toggle"), nullptr);
    // Pumped before the check, so that a value stored by mistake would have had time to come back
    // and be seen.
    pumpRun();
    EXPECT_EQ(pwtest::str(setting->getAttrString(CString("value"))), "");

    CObject* made2 = nullptr;
    CAttrMap boundAttributes;
    boundAttributes.findOrInsertValue("width").setText(CString("20"));
    boundAttributes.findOrInsertValue("height").setText(CString("20"));
    // The binding is given when the button is made, which is why a second button is used and not
    // the rig's own.
    boundAttributes.findOrInsertValue("shared-attribute").setText(CString("ui.setting"));
    ASSERT_EQ(rig.canvas.tree.root->createChild(&made2, CString("ui:button-base"), CString("toggle"), false, nullptr,
                                                &boundAttributes),
              nullptr);
    auto* toggle = dynamic_cast<CButton*>(made2);
    ASSERT_NE(toggle, nullptr);
    CAttrMap none;
    ASSERT_EQ(toggle->runEvent(CString("shared-attr-toggle"), none), nullptr);
    // The new value comes back to the shared attribute through the pump and not within the event.
    pumpRun();
    EXPECT_EQ(pwtest::str(setting->getAttrString(CString("value"))), "true");

    // The item's file is there under its own name; no temporary file is left beside it.
    std::vector<std::string> files;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folders().base))
        if (entry.is_regular_file() && entry.path().filename().string().find(item) != std::string::npos)
            files.push_back(entry.path().filename().string());
    EXPECT_EQ(files, std::vector<std::string>{item});
    CDataBuffer stored;
    CLocalData::instance().load(CString(item.c_str()), stored, CApplicationData::tagOf("dstr"), true);
    // The stored form is a length of four bytes, lowest first, followed by the text: 4 and "true",
    // 8 bytes together. The count is passed to std::string because the zero bytes would otherwise
    // end it after the first character.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(stored.data()), static_cast<size_t>(stored.size())),
              std::string("\x04\0\0\0" "true", 8));

    ASSERT_EQ(toggle->runEvent(CString("shared-attr-toggle"), none), nullptr);
    pumpRun();
    // Switching off stores the text "false" and does not return the setting to having no value.
    EXPECT_EQ(pwtest::str(setting->getAttrString(CString("value"))), "false");
}

TEST(CButton, APictureButtonsNaturalSizeIsItsImageInDocumentUnits)
{
    struct ScaleScope
    {
        // Takes the scale before the test changes it, and the destructor puts it back even if a
        // failed ASSERT leaves the test early.
        double saved = g_uiScale;
        ~ScaleScope() { g_uiScale = saved; }
    } scope;
    g_uiScale = 1.5;
    Rig rig("is-picture=true;image-set=shared::is;image-set-index=2;pic-alignment-h=center;pic-alignment-v=bottom");
    ASSERT_NE(rig.button, nullptr);
    rig.canvas.setSolidImage(2, 30, 18, 0);
    // An image of another size at index 0, so that using it in place of index 2 would give other
    // numbers.
    rig.canvas.setSolidImage(0, 8, 8, 0);
    ASSERT_EQ(rig.button->updateCompactSize(), nullptr);
    // The image is 30 by 18 pixels and the scale 1.5, so the size in document units is 30 / 1.5 =
    // 20 and 18 / 1.5 = 12.
    EXPECT_DOUBLE_EQ(rig.button->getAttrReal(CString("compact-width")), 20.0);
    EXPECT_DOUBLE_EQ(rig.button->getAttrReal(CString("compact-height")), 12.0);
    // The placing below is checked at the scale from before the test, not at 1.5.
    g_uiScale = scope.saved;

    // Centred across 60 and at the bottom of 24: (60 - 30) / 2 and 24 - 18 from the view.
    ASSERT_EQ(rig.button->handleViewAreaUpdate(CRealRect{4, 6, 60, 24}, CRealRect{4, 6, 60, 24}), nullptr);
    // The view begins at 4 and 6, so the picture lands at 4 + 15 = 19 and 6 + 6 = 12.
    EXPECT_EQ(rig.button->picturePos[0], 4 + 15);
    EXPECT_EQ(rig.button->picturePos[1], 6 + 6);
    EXPECT_TRUE(rig.button->isDrawnInFrame(1000)) << "a picture paints without a frame";

    // Anything but "center" and "right" aligns left, "Center" too.
    Rig left("is-picture=true;image-set=shared::is;image-set-index=2;pic-alignment-h=Center");
    ASSERT_NE(left.button, nullptr);
    left.canvas.setSolidImage(2, 30, 18, 0);
    ASSERT_EQ(left.button->handleViewAreaUpdate(CRealRect{4, 6, 60, 24}, CRealRect{4, 6, 60, 24}), nullptr);
    // The name is compared with its case, so "Center" falls back to the left edge at 4. With no
    // vertical alignment given the picture stays at the top edge, 6.
    EXPECT_EQ(left.button->picturePos[0], 4);
    EXPECT_EQ(left.button->picturePos[1], 6);

    // A plain button publishes no natural size of its own.
    Rig plain("compact-width=7");
    ASSERT_NE(plain.button, nullptr);
    ASSERT_EQ(plain.button->updateCompactSize(), nullptr);
    // The 7 given in the attributes has to survive the update, as only a picture button replaces
    // it with the size of its image.
    EXPECT_DOUBLE_EQ(plain.button->getAttrReal(CString("compact-width")), 7.0);
}
