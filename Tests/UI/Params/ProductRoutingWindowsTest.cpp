// The channel-routing window and its two set-up windows, the channel labels and the group
// names, in the editor of an instance the VST adapter made: how each window is set up and
// opens, what its rows show and change (each change one undo step), the import of the host's
// channel names, and where each window keeps its place.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Core/App/CGlobalData.h"
#include "Core/App/CLocalData.h"
#include "Core/App/CSharedAttribute.h"
#include "Core/Objects/CAttrMap.h"
#include "Platform/UIPump.h"
#include "ProductEditor.h"
#include "Support/StandardButtonTwin.h"
#include "Support/TestSupport.h"
#include "UI/Controls/CControlArray.h"
#include "UI/Controls/CReadOut.h"
#include "UI/Meters/CScrollerBar.h"
#include "UI/Params/CUIParam.h"
#include "UI/Params/CValueList.h"
#include "UI/Text/CTextWrapper.h"
#include "UI/Views/CView.h"
#include "UI/Views/CViewArea.h"
#include "UI/Windows/CWindowProc.h"
#include "UI/Windows/CWindowRenderer.h"
#include "UI/Windows/CWindowSharedData.h"

using namespace brv;
using namespace brv::vst;
using producteditortest::ProductEditor;

namespace {

pwtest::TemporaryAppDataFolders& g_folders = pwtest::programAppDataFolders();

std::string text(CObject* object, const char* attribute)
{
    return object != nullptr ? pwtest::str(object->getAttrString(CString(attribute))) : "<none>";
}

/// Runs event on object with the text attributes given; a failure is a test failure.
void run(CObject* object, const char* event, std::initializer_list<std::pair<const char*, const char*>> texts = {})
{
    ASSERT_NE(object, nullptr) << event;
    CAttrMap attributes;
    for (const auto& [name, value] : texts)
        attributes.findOrInsertValue(name).setText(CString(value));
    CErrorChain* error = object->runEvent(CString(event), attributes);
    EXPECT_EQ(error, nullptr) << event << ": " << (error != nullptr ? pwtest::takeLines(error).front() : "");
}

/// A click as the renderer hands it to a view: press, then release.
void click(CObject* view)
{
    run(view, "mouse-press", {{"x", "3"}, {"y", "3"}});
    run(view, "mouse-release", {{"x", "3"}, {"y", "3"}});
}

/// The editor of an instance with the main window shown and a view "opener" in it that
/// opens the routing window as the main window's channel-routing button does. Nothing the
/// test does may write to the diagnostic log: no missing object, colour or target.
class RoutingWindows : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_NE(editor.root, nullptr);
        // Running, as a host has the instance when it opens the editor: the editor knows its
        // inputs and outputs from then on.
        AEffect* record = editor.adapter->getAeffect();
        record->dispatcher(record, effSetSampleRate, 0, 0, nullptr, 48000.0f);
        record->dispatcher(record, effSetBlockSize, 0, 256, nullptr, 0.0f);
        record->dispatcher(record, effMainsChanged, 0, 1, nullptr, 0.0f);
        mainWindow = dynamic_cast<CWindowRenderer*>(editor.root->findObject(CString("ui.main-window.window-renderer")));
        ASSERT_NE(mainWindow, nullptr);
        CObject* knobs = editor.root->findObject(CString("ui.main-window.knobs"));
        ASSERT_NE(knobs, nullptr);
        std::vector<std::string> failure;
        opener = pwtest::makeChild(knobs, "ui:view", "opener",
                                   {{"placement", "top"}, {"width", "40"}, {"height", "20"}}, true, &failure);
        ASSERT_NE(opener, nullptr) << (failure.empty() ? "" : failure.front());
        frame();
    }

    /// A frame of every window of the editor, then the pump (the opener's requests, the
    /// audio side's notices).
    void frame()
    {
        for (CWindowRenderer* window : windows()) {
            CErrorChain* error = window->update();
            EXPECT_EQ(error, nullptr) << (error != nullptr ? pwtest::takeLines(error).front() : "");
        }
        (void)windowSystemPump();
        clienttest::ClientEditor::pump();
    }
    std::vector<CWindowRenderer*> windows()
    {
        std::vector<CWindowRenderer*> found;
        producteditortest::collectWindowRenderers(editor.root->findObject(CString("ui")), found);
        return found;
    }

    /// Opens the window the view's command opens (a click) and returns its root view; null
    /// when none opened.
    CView* openFrom(CObject* view)
    {
        auto* from = dynamic_cast<CView*>(view);
        EXPECT_NE(from, nullptr);
        if (from == nullptr)
            return nullptr;
        click(from);
        frame();
        CObject* renderer = from->popupName.isEmpty() ? nullptr : from->findObject(from->popupName);
        EXPECT_NE(renderer, nullptr) << "a window opened from " << pwtest::str(from->fullName);
        return renderer != nullptr ? dynamic_cast<CView*>(renderer->parent) : nullptr;
    }
    CView* openRouting()
    {
        run(opener, "popup-toggle", {{"popup-tag", "ui:win-routing"}});
        frame();
        auto* from = dynamic_cast<CView*>(opener);
        CObject* renderer = from->popupName.isEmpty() ? nullptr : from->findObject(from->popupName);
        EXPECT_NE(renderer, nullptr) << "the routing window opened";
        return renderer != nullptr ? dynamic_cast<CView*>(renderer->parent) : nullptr;
    }
    static CWindowRenderer* rendererOf(CView* window)
    {
        return window != nullptr ? dynamic_cast<CWindowRenderer*>(window->findObject(CString(".window-renderer")))
                                 : nullptr;
    }

    /// The values the clones of the array at path (from window) show, or their titles.
    static std::vector<std::string> shown(CView* window, const char* path, const char* attribute = "object-value-title")
    {
        std::vector<std::string> found;
        auto* array = dynamic_cast<CControlArray*>(window->findObject(CString(path)));
        EXPECT_NE(array, nullptr) << path;
        if (array != nullptr)
            for (CView* clone : array->clones)
                found.push_back(text(clone, attribute));
        return found;
    }

    /// Element index of the parameter behind the bridge at path, as the bridge holds it.
    double element(const char* path, int32_t index)
    {
        auto* found = dynamic_cast<CParamBridge*>(editor.root->findObject(CString(path)));
        EXPECT_NE(found, nullptr) << path;
        double value = -1.0;
        if (found != nullptr) {
            EXPECT_TRUE(found->getValues(0, index, &value));
        }
        return value;
    }
    /// The same element's text.
    std::string elementText(const char* path, int32_t index)
    {
        auto* found = dynamic_cast<CParamBridge*>(editor.root->findObject(CString(path)));
        EXPECT_NE(found, nullptr) << path;
        CString value;
        if (found != nullptr)
            found->getValueText(0, index, 0, value, 0);
        return pwtest::str(value);
    }
    int32_t undoSteps() { return editor.client->undoHistoryNames.count(); }

    void TearDown() override
    {
        EXPECT_EQ(log.lines, std::vector<std::string>{});
        AEffect* record = editor.adapter->getAeffect();
        record->dispatcher(record, effMainsChanged, 0, 0, nullptr, 0.0f);
    }

    ProductEditor editor;
    pwtest::LogCapture log;
    CWindowRenderer* mainWindow = nullptr;
    CObject* opener = nullptr;
};

// Every window of the three: the root's and the renderer's settings of the document's
// windows, its place stored under its id (the label windows for all of the maker's plug-ins),
// hints shown in its own status line, and a blocker; opening and drawing each logs nothing
// (the fixture's check).
TEST_F(RoutingWindows, EachOpensFromItsButtonSetUpAsTheDocumentsWindowsAreAndLogsNothing)
{
    CView* routing = openRouting();
    ASSERT_NE(routing, nullptr);
    CView* chanlabels = openFrom(routing->findObject(CString(".buttons.chanlabels")));
    ASSERT_NE(chanlabels, nullptr);
    CView* groupnames = openFrom(routing->findObject(CString(".buttons.groupnames")));
    ASSERT_NE(groupnames, nullptr);
    frame();
    frame();

    struct Expected
    {
        CView* window;
        const char* templateName;
        const char* positionId;
        bool global;
    };
    const Expected expected[] = {{routing, "ui:win-routing", "routing", false},
                                 {chanlabels, "ui:win-chanlabels", "chanlabels", true},
                                 {groupnames, "ui:win-groupnames", "groupnames", true}};
    for (const Expected& e : expected) {
        SCOPED_TRACE(e.positionId);
        CView* w = e.window;
        ASSERT_NE(w->templateSource, nullptr);
        EXPECT_EQ(text(w->templateSource, "name"), e.templateName) << "the template it was made from";
        EXPECT_TRUE(w->getAttrBool(CString("is-root-view")));
        EXPECT_EQ(text(w, "window-alignment"), "center");
        EXPECT_FALSE(w->getAttrBool(CString("is-window-alignment-auto")));
        EXPECT_EQ(w->getAttrReal(CString("auto-click-timeout")), -1.0);
        EXPECT_TRUE(w->getAttrBool(CString("is-window-draggable")));
        EXPECT_FALSE(w->getAttrBool(CString("is-modal-window")));
        EXPECT_FALSE(w->getAttrBool(CString("is-popup-window")));
        EXPECT_EQ(text(w, "window-position-id"), e.positionId);
        EXPECT_TRUE(w->getAttrBool(CString("is-window-position-stored")));
        EXPECT_EQ(w->getAttrBool(CString("is-window-position-stored-globally")), e.global);
        EXPECT_TRUE(w->getAttrBool(CString("is-window-position-storing-enabled"))) << "the setting's default";
        EXPECT_EQ(text(w, "palette"), text(mainWindow->parent, "palette")) << "the scheme the user chose";
        EXPECT_NE(text(w, "palette"), "");
        EXPECT_EQ(text(w, "window-status-path"), "window-status");
        EXPECT_NE(w->findObject(CString(".window-status")), nullptr);
        CObject* blocker = w->findObject(CString(".window-blocker"));
        ASSERT_NE(blocker, nullptr);
        EXPECT_EQ(text(blocker, "placement"), "window-overlay");

        CWindowRenderer* renderer = rendererOf(w);
        ASSERT_NE(renderer, nullptr);
        EXPECT_EQ(pwtest::str(w->typeTag), "ui:window-drag");
        EXPECT_TRUE(renderer->getAttrBool(CString("is-plugin-vst")));
        EXPECT_FALSE(renderer->getAttrBool(CString("is-main-window")));
        EXPECT_FALSE(renderer->getAttrBool(CString("is-taskbar")));
        EXPECT_EQ(text(renderer, "title"), "Untitled");
        EXPECT_EQ(renderer->isPositionStored, 1);
        EXPECT_EQ(renderer->isPositionStoredGlobally, e.global ? 1 : 0);
        EXPECT_NE(renderer->renderTimer, nullptr);
        EXPECT_NE(renderer->winposStoreTimer.find(), nullptr);
        for (const char* timer : {"auto-click-timer", "cursor-timer", "render-timer", "winpos-store-timer"})
            EXPECT_NE(renderer->findObject(CString((std::string(".") + timer).c_str())), nullptr) << timer;
        EXPECT_DOUBLE_EQ(renderer->findObject(CString(".render-timer"))->getAttrReal(CString("fps")), 30.0);
        EXPECT_DOUBLE_EQ(renderer->findObject(CString(".winpos-store-timer"))->getAttrReal(CString("fps")), 3.0);
        EXPECT_EQ(renderer->isWindowOpen, 1);

        // A blocked window shows its blocker.
        ASSERT_EQ(w->setAttrText(CString("is-blocked"), CString("true"), true), nullptr);
        EXPECT_TRUE(blocker->getAttrBool(CString("is-visible")));
        EXPECT_TRUE(renderer->getAttrBool(CString("is-blocked")));
        ASSERT_EQ(w->setAttrText(CString("is-blocked"), CString("false"), true), nullptr);
        EXPECT_FALSE(blocker->getAttrBool(CString("is-visible")));
    }
    // The hint of a routing button goes to the routing window's own status line.
    CObject* status = routing->findObject(CString(".window-status"));
    auto* button = dynamic_cast<CView*>(routing->findObject(CString(".body.channels.inputs.object1.button")));
    ASSERT_NE(button, nullptr);
    auto* shared = dynamic_cast<CWindowSharedData*>(editor.root->findObject(CString("ui.window-shared-data")));
    ASSERT_NE(shared, nullptr);
    ASSERT_EQ(shared->setHintView(button, rendererOf(routing)), nullptr);
    EXPECT_EQ(text(status, "title"), "Input routing: the internal channel this input feeds.");
    EXPECT_EQ(text(status->findObject(CString(".label")), "title"), text(status, "title")) << "what the strip shows";
    EXPECT_EQ(text(routing, "title"), "") << "the root's title is left alone";
    frame();
}

// The rows: the inputs under their names with the channel each feeds, the outputs with the
// channel each plays, the channels with their mid/side pair and group, as the default
// routing has them.
TEST_F(RoutingWindows, TheRowsShowTheDefaultRouting)
{
    CView* routing = openRouting();
    ASSERT_NE(routing, nullptr);
    using Texts = std::vector<std::string>;
    EXPECT_EQ(shown(routing, ".body.channels.inputs", "object-title"),
              (Texts{"L", "R", "IN3", "IN4", "IN5", "IN6", "IN7", "IN8"}));
    EXPECT_EQ(shown(routing, ".body.channels.inputs"), (Texts{"A", "B", "---", "---", "---", "---", "---", "---"}));
    EXPECT_EQ(shown(routing, ".body.channels.outputs", "object-title"),
              (Texts{"OUT1", "OUT2", "OUT3", "OUT4", "OUT5", "OUT6", "OUT7", "OUT8"}));
    EXPECT_EQ(shown(routing, ".body.channels.outputs"), (Texts{"A", "B", "---", "---", "---", "---", "---", "---"}));
    EXPECT_EQ(shown(routing, ".body.channels.ms-pairs", "object-title"),
              (Texts{"A", "B", "C", "D", "E", "F", "G", "H"}));
    EXPECT_EQ(shown(routing, ".body.channels.ms-pairs"), Texts(8, "---"));
    EXPECT_EQ(shown(routing, ".body.channels.groups"), (Texts{"1", "1", "2", "2", "3", "3", "4", "4"}));
    CObject* groupTitle = routing->findObject(CString(".body.channels.groups.object0.title"));
    ASSERT_NE(groupTitle, nullptr);
    EXPECT_TRUE(groupTitle->getAttrBool(CString("is-hidden"))) << "the channel letters stand over the row above";
    CObject* msTitle = routing->findObject(CString(".body.channels.ms-pairs.object0.title"));
    ASSERT_NE(msTitle, nullptr);
    EXPECT_FALSE(msTitle->getAttrBool(CString("is-hidden")));

    // Every channel fits: the scroller stays hidden.
    auto* bar = dynamic_cast<CScrollerBar*>(routing->findObject(CString(".body.channels.scroller-h.bar")));
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->ratio, 1.0);
    auto* container = dynamic_cast<CView*>(bar->parent);
    EXPECT_FALSE(container->isStateActive(CString("shown")));
}

// A routing row's button is the editor's standard button (a template's children are made by
// type, so the item repeats it whole): every value and child of "ui:button" is the row
// button's too, besides what binds it to its object and places it in its column.
TEST_F(RoutingWindows, ARowsButtonIsTheStandardButton)
{
    CView* routing = openRouting();
    ASSERT_NE(routing, nullptr);
    CObject* button = routing->findObject(CString(".body.channels.inputs.object0.button"));
    ASSERT_NE(button, nullptr);
    std::vector<std::string> failure;
    CObject* standard = pwtest::makeChild(editor.root->findObject(CString("ui.main-window.knobs")), "ui:button",
                                          "standard", {}, true, &failure);
    ASSERT_NE(standard, nullptr) << (failure.empty() ? "" : failure.front());
    pwtest::expectStandardButtonTwin(button, standard,
                                     {"item-list", "selected-item", "title", "object-index", "is-right-click-allowed",
                                      "placement", "width", "name", "full-name"});
}

// A pick in an input's list: "Input 2 set to A" writes element 1 of the input routing as
// channel 1, one undo step; the button shows it. The row's picks and steps go through its
// change group: the next ones fold into that step until a change of another row comes
// between, which is a step of its own.
TEST_F(RoutingWindows, APickSetsTheInputsChannelAsOneUndoStep)
{
    CView* routing = openRouting();
    ASSERT_NE(routing, nullptr);
    CObject* input2 = routing->findObject(CString(".body.channels.inputs.object1.button"));
    CObject* input3 = routing->findObject(CString(".body.channels.inputs.object2.button"));
    ASSERT_NE(input2, nullptr);
    ASSERT_NE(input3, nullptr);
    EXPECT_EQ(element("ui.in-routing-bridge", 1), 2.0);
    const int32_t steps = undoSteps();

    // What the popup list hands its opener when the user picks its second item, "A".
    run(input2, "popup-result", {{"index", "1"}, {"list-id", "0"}, {"text", "A"}});
    frame();
    EXPECT_EQ(element("ui.in-routing-bridge", 1), 1.0);
    EXPECT_EQ(element("ui.in-routing-bridge", 0), 1.0) << "the other inputs keep theirs";
    EXPECT_EQ(undoSteps(), steps + 1);
    EXPECT_EQ(text(input2, "title"), "A");
    const CStringList& names = editor.client->undoHistoryNames;
    EXPECT_EQ(pwtest::str(names[names.count() - 1]), "In routing change");

    run(input3, "popup-result", {{"index", "3"}, {"list-id", "0"}, {"text", "C"}});
    frame();
    EXPECT_EQ(element("ui.in-routing-bridge", 2), 3.0);
    EXPECT_EQ(undoSteps(), steps + 1) << "folded into the row's step";
    EXPECT_EQ(text(input3, "title"), "C");

    // The extra mouse button steps input 3 on to "D", folded as well.
    run(input3, "mouse-xbutton-release", {{"xbutton", "1"}});
    frame();
    EXPECT_EQ(element("ui.in-routing-bridge", 2), 4.0);
    EXPECT_EQ(undoSteps(), steps + 1);

    // An output's pick comes between: the next input pick is a step again, and undoing it
    // gives input 2 back its channel A alone.
    CObject* output1 = routing->findObject(CString(".body.channels.outputs.object0.button"));
    run(output1, "popup-result", {{"index", "2"}, {"list-id", "0"}});
    frame();
    EXPECT_EQ(undoSteps(), steps + 2);
    run(input2, "popup-result", {{"index", "2"}, {"list-id", "0"}});
    frame();
    EXPECT_EQ(element("ui.in-routing-bridge", 1), 2.0);
    EXPECT_EQ(undoSteps(), steps + 3);
    CObject* history = editor.root->findObject(CString("ui.main-window.bottom-frame.history"));
    run(history, "undo-clicked");
    frame();
    EXPECT_EQ(element("ui.in-routing-bridge", 1), 1.0);
    EXPECT_EQ(element("ui.in-routing-bridge", 2), 4.0);
    EXPECT_EQ(text(input2, "title"), "A");
}

// The other rows write their own parameters: an output's channel, a channel's mid/side pair
// and its group, each one undo step.
TEST_F(RoutingWindows, TheOtherRowsWriteTheirParameters)
{
    CView* routing = openRouting();
    ASSERT_NE(routing, nullptr);
    struct Case
    {
        const char* button;
        const char* index;
        const char* bridge;
        int32_t element;
        double value;
        const char* title;
    };
    const Case cases[] = {
        {".body.channels.outputs.object2.button", "3", "ui.out-routing-bridge", 2, 3.0, "C"},
        {".body.channels.ms-pairs.object0.button", "1", "ui.ms-pairs-bridge", 0, 1.0, "MS1"},
        {".body.channels.groups.object7.button", "0", "ui.grouping-bridge", 7, 0.0, "1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        CObject* button = routing->findObject(CString(c.button));
        ASSERT_NE(button, nullptr);
        const int32_t steps = undoSteps();
        run(button, "popup-result", {{"index", c.index}, {"list-id", "0"}});
        frame();
        EXPECT_EQ(element(c.bridge, c.element), c.value);
        EXPECT_EQ(undoSteps(), steps + 1);
        EXPECT_EQ(text(button, "title"), c.title);
    }
}

// Rows wider than the window (a narrower window stands in for more channels): the scroller
// shows in the strip under them from the first frame, and its button scrolls the rows while
// their names stay.
TEST_F(RoutingWindows, RowsWiderThanTheWindowScrollSideways)
{
    run(opener, "popup-toggle", {{"popup-tag", "ui:win-routing"}, {"width", "320"}});
    frame();
    auto* from = dynamic_cast<CView*>(opener);
    ASSERT_FALSE(from->popupName.isEmpty());
    auto* routing = dynamic_cast<CView*>(from->findObject(from->popupName)->parent);
    ASSERT_NE(routing, nullptr);
    frame();
    auto* channels = dynamic_cast<CView*>(routing->findObject(CString(".body.channels")));
    auto* bar = dynamic_cast<CScrollerBar*>(routing->findObject(CString(".body.channels.scroller-h.bar")));
    ASSERT_NE(channels, nullptr);
    ASSERT_NE(bar, nullptr);
    const double ratio = channels->area->clipRect.width / 400.0;   // eight columns of 50 pixels
    EXPECT_NEAR(channels->getAttrReal(CString("ratio-x")), ratio, 1e-4);
    EXPECT_NEAR(bar->ratio, ratio, 1e-4);
    auto* container = dynamic_cast<CView*>(bar->parent);
    EXPECT_TRUE(container->isStateActive(CString("shown")));
    EXPECT_EQ(container->area->totalRect.height, 22.0);
    EXPECT_EQ(bar->area->totalRect.width, channels->area->clipRect.width - 44.0) << "between its two buttons";

    auto* first = dynamic_cast<CView*>(routing->findObject(CString(".body.channels.inputs.object0")));
    auto* name = dynamic_cast<CView*>(routing->findObject(CString(".body.names.inputs")));
    ASSERT_NE(first, nullptr);
    ASSERT_NE(name, nullptr);
    const double firstX = first->area->totalRect.x;
    const double nameX = name->area->totalRect.x;
    CObject* next = container->findObject(CString(".button-next"));
    run(next, "mouse-press", {{"x", "3"}, {"y", "3"}});
    run(next, "mouse-release", {{"x", "3"}, {"y", "3"}});
    frame();
    EXPECT_NEAR(bar->offset, 0.1, 1e-6);
    EXPECT_NEAR(channels->getAttrReal(CString("offset-x")), 0.1, 1e-6);
    EXPECT_NEAR(first->area->totalRect.x, firstX - 40.0, 0.5) << "a tenth of the 400-pixel rows";
    EXPECT_EQ(name->area->totalRect.x, nameX);
}

// The channel labels: one editable read-out per input; an edit renames the input (one undo
// step) and the routing window's input row follows; the host's names come in as one step
// and the button says "OK" for 0.8 seconds.
TEST_F(RoutingWindows, ChannelLabelsAreEditedAndImportedFromTheHost)
{
    CPumpManualClock clock(1000);
    CView* routing = openRouting();
    ASSERT_NE(routing, nullptr);
    CView* labels = openFrom(routing->findObject(CString(".buttons.chanlabels")));
    ASSERT_NE(labels, nullptr);
    std::vector<CReadOut*> readOuts;
    auto* list = dynamic_cast<CControlArray*>(labels->findObject(CString(".list")));
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->clones.count(), 8);
    for (CView* clone : list->clones) {
        auto* readOut = dynamic_cast<CReadOut*>(clone->findObject(CString(".field.readout")));
        ASSERT_NE(readOut, nullptr);
        readOuts.push_back(readOut);
        EXPECT_EQ(readOut->maxParagraphLength, 7);
        EXPECT_EQ(text(readOut, "tab-group"), "readouts");
        EXPECT_EQ(text(readOut, "default-value"), "IN");
        EXPECT_FALSE(readOut->wrapper->isReadOnly);
        EXPECT_FALSE(readOut->isDisabled());
    }
    EXPECT_EQ(text(readOuts[0], "title"), "L");
    EXPECT_EQ(text(readOuts[2], "title"), "IN3");
    EXPECT_EQ(text(list->clones[2]->findObject(CString(".number")), "title"), "Input 3");

    // Typed into the third label, then Enter.
    CWindowRenderer* window = rendererOf(labels);
    ASSERT_NE(window, nullptr);
    run(window, "change-key-focus", {{"key-focus-view", pwtest::str(readOuts[2]->fullName).c_str()}});
    ASSERT_TRUE(readOuts[2]->hasFocus);
    const int32_t steps = undoSteps();
    for (const char* key : {"75", "105", "99", "107"})   // K, i, c, k over the selected text
        run(readOuts[2], "key-press", {{"keycode", key}});
    run(readOuts[2], "key-press", {{"keycode", std::to_string(CTextWrapper::kKeyEnter).c_str()},
                                   {CWindowProc::kSpecialKeyAttr, "1"}});
    frame();
    EXPECT_EQ(elementText("ui.in-channel-names-bridge", 2), "Kick");
    EXPECT_EQ(text(readOuts[2], "title"), "Kick");
    EXPECT_EQ(undoSteps(), steps + 1);
    EXPECT_EQ(shown(routing, ".body.channels.inputs", "object-title")[2], "Kick");

    // The host names its inputs; the import takes them as one step.
    VstSpeakerArrangement input{}, output{};
    input.numChannels = 2;
    output.numChannels = 2;
    std::strcpy(input.speakers[0].name, "Left");
    std::strcpy(input.speakers[1].name, "Right");
    AEffect* record = editor.adapter->getAeffect();
    record->dispatcher(record, effSetSpeakerArrangement, 0, reinterpret_cast<intptr_t>(&input), &output, 0.0f);
    auto* import = dynamic_cast<CView*>(labels->findObject(CString(".buttons.import")));
    ASSERT_NE(import, nullptr);
    EXPECT_EQ(text(import, "title"), "Import from host");
    click(import);
    frame();
    EXPECT_EQ(text(readOuts[0], "title"), "Left");
    EXPECT_EQ(text(readOuts[1], "title"), "Right");
    EXPECT_EQ(text(readOuts[2], "title"), "Kick") << "the host names two inputs";
    EXPECT_EQ(undoSteps(), steps + 2);
    const CStringList& names = editor.client->undoHistoryNames;
    EXPECT_EQ(pwtest::str(names[names.count() - 1]), "Channel label import");
    EXPECT_EQ(shown(routing, ".body.channels.inputs", "object-title")[0], "Left");

    // "OK" for 0.8 seconds, then the button's own title again.
    EXPECT_EQ(text(import, "title"), "OK");
    EXPECT_EQ(text(import->findObject(CString(".label")), "title"), "OK");
    clock.advance(500);
    frame();
    EXPECT_EQ(text(import, "title"), "OK");
    clock.advance(400);
    frame();
    frame();
    EXPECT_EQ(text(import, "title"), "Import from host");
    EXPECT_EQ(import->getAttrReal(CString("opacity")), 1.0) << "the button stays whole";

    // Names already equal to the host's add no step.
    click(import);
    frame();
    EXPECT_EQ(undoSteps(), steps + 2);
}

// The group names: one editable read-out per group; an edit renames the group and the
// routing window's group buttons follow.
TEST_F(RoutingWindows, AGroupNameEditRenamesTheGroup)
{
    CView* routing = openRouting();
    ASSERT_NE(routing, nullptr);
    CView* names = openFrom(routing->findObject(CString(".buttons.groupnames")));
    ASSERT_NE(names, nullptr);
    auto* list = dynamic_cast<CControlArray*>(names->findObject(CString(".list")));
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->clones.count(), 8);
    auto* first = dynamic_cast<CReadOut*>(list->clones[0]->findObject(CString(".field.readout")));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(text(first, "title"), "1");
    EXPECT_EQ(text(list->clones[0]->findObject(CString(".number")), "title"), "Group 1");
    EXPECT_EQ(first->maxParagraphLength, 7);

    CWindowRenderer* window = rendererOf(names);
    run(window, "change-key-focus", {{"key-focus-view", pwtest::str(first->fullName).c_str()}});
    const int32_t steps = undoSteps();
    for (const char* key : {"68", "114", "117", "109", "115"})   // "Drums"
        run(first, "key-press", {{"keycode", key}});
    // Tab moves on to the next group's name and keeps the typed one.
    run(first, "key-press", {{"keycode", std::to_string(CTextWrapper::kKeyTab).c_str()},
                             {CWindowProc::kSpecialKeyAttr, "1"}});
    frame();
    EXPECT_EQ(elementText("ui.group-names-bridge", 0), "Drums");
    EXPECT_EQ(undoSteps(), steps + 1);
    auto* second = dynamic_cast<CReadOut*>(list->clones[1]->findObject(CString(".field.readout")));
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(second->hasFocus);
    EXPECT_EQ(shown(routing, ".body.channels.groups")[0], "Drums");
}

// "Close" closes the routing window and the set-up window opened from it; the main window's
// button opens it again.
TEST_F(RoutingWindows, CloseTakesTheSetUpWindowsWithIt)
{
    CView* routing = openRouting();
    ASSERT_NE(routing, nullptr);
    ASSERT_NE(openFrom(routing->findObject(CString(".buttons.chanlabels"))), nullptr);
    EXPECT_EQ(windows().size(), 3u);
    click(routing->findObject(CString(".buttons.close")));
    frame();
    frame();
    EXPECT_EQ(windows().size(), 1u) << "the main window alone";
    EXPECT_NE(openRouting(), nullptr);
    EXPECT_EQ(windows().size(), 2u);
}

// Each window keeps its place where its rule says: the routing window for this computer,
// under "winpos-plugin-routing"; the label windows and the routing presets for all of the
// maker's plug-ins, under "winpos-routing-chanlabels", "winpos-routing-groupnames" and
// "winpos-routing-preset-manager"; each reopens there.
TEST_F(RoutingWindows, EachWindowStoresItsPlaceWhereItsRuleSaysAndReopensThere)
{
    CView* routing = openRouting();
    ASSERT_NE(routing, nullptr);
    CWindowRenderer* routingWindow = rendererOf(routing);
    struct Case
    {
        const char* button;   // from the routing window; null: the routing window itself
        const char* item;
        bool global;
        int32_t dx;
        int32_t dy;
    };
    const Case cases[] = {{nullptr, "winpos-plugin-routing", false, 120, 35},
                          {".buttons.chanlabels", "winpos-routing-chanlabels", true, 40, 30},
                          {".buttons.groupnames", "winpos-routing-groupnames", true, 60, 12},
                          {".buttons.routing-presets", "winpos-routing-preset-manager", true, 24, 18}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        CView* window = c.button == nullptr ? routing : openFrom(routing->findObject(CString(c.button)));
        ASSERT_NE(window, nullptr);
        if (std::strcmp(c.item, "winpos-routing-preset-manager") == 0) {
            ASSERT_NE(window->templateSource, nullptr);
            EXPECT_EQ(text(window->templateSource, "name"), "ui:win-preset-manager-routing");
        }
        CWindowRenderer* renderer = rendererOf(window);
        CWindowRenderer* parent = c.button == nullptr ? mainWindow : routingWindow;
        ASSERT_EQ(renderer->runEvent(CString("winpos-store-timer")), nullptr);   // the opening's own move
        const auto x = static_cast<int32_t>(parent->windowOriginX) + c.dx;
        const auto y = static_cast<int32_t>(parent->windowOriginY) + c.dy;
        ASSERT_EQ(renderer->setAttrInt(CString("x"), x, true), nullptr);
        ASSERT_EQ(renderer->setAttrInt(CString("y"), y, true), nullptr);
        ASSERT_EQ(renderer->runEvent(CString("winpos-store-timer")), nullptr);
        const std::string stored = std::to_string(c.dx) + " " + std::to_string(c.dy);
        CApplicationData& store = c.global ? static_cast<CApplicationData&>(CGlobalData::instance())
                                           : static_cast<CApplicationData&>(CLocalData::instance());
        CApplicationData& other = c.global ? static_cast<CApplicationData&>(CLocalData::instance())
                                           : static_cast<CApplicationData&>(CGlobalData::instance());
        EXPECT_EQ(pwtest::str(store.loadString(CString(c.item), CString("none"))), stored);
        EXPECT_EQ(pwtest::str(other.loadString(CString(c.item), CString("none"))), "none");
        if (c.button == nullptr)
            continue;
        // Closed and opened again: where it was left.
        run(renderer, "close-window");
        frame();
        CView* again = openFrom(routing->findObject(CString(c.button)));
        ASSERT_NE(again, nullptr);
        CWindowRenderer* reopened = rendererOf(again);
        EXPECT_EQ(reopened->windowPositionX, routingWindow->windowOriginX + c.dx);
        EXPECT_EQ(reopened->windowPositionY, routingWindow->windowOriginY + c.dy);
        run(reopened, "close-window");
        frame();
    }

    // With "winpos-store" off the place is still written, but a window opens where its
    // alignment puts it.
    auto* setting = dynamic_cast<CSharedAttribute*>(editor.root->findObject(CString("ui.global-data.winpos-store")));
    ASSERT_NE(setting, nullptr);
    ASSERT_EQ(setting->storeValue(CString("false")), nullptr);
    frame();
    CView* labels = openFrom(routing->findObject(CString(".buttons.chanlabels")));
    ASSERT_NE(labels, nullptr);
    EXPECT_FALSE(labels->getAttrBool(CString("is-window-position-storing-enabled")));
    CWindowRenderer* window = rendererOf(labels);
    EXPECT_NE(window->windowPositionX, routingWindow->windowOriginX + 40) << "not restored";
    ASSERT_EQ(window->runEvent(CString("winpos-store-timer")), nullptr);
    ASSERT_EQ(window->setAttrInt(CString("x"), static_cast<int32_t>(routingWindow->windowOriginX) + 7, true), nullptr);
    ASSERT_EQ(window->setAttrInt(CString("y"), static_cast<int32_t>(routingWindow->windowOriginY) + 9, true), nullptr);
    ASSERT_EQ(window->runEvent(CString("winpos-store-timer")), nullptr);
    EXPECT_EQ(pwtest::str(CGlobalData::instance().loadString(CString("winpos-routing-chanlabels"), CString("none"))),
              "7 9");
    ASSERT_EQ(setting->storeValue(CString("true")), nullptr);
}

} // namespace
