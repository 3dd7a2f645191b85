// The main window's switches, selectors and preset lists on an instance the VST adapter made,
// used as a user uses them: each changes its own parameter and nothing else.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "Core/App/CClipboard.h"
#include "Core/App/CLocalData.h"
#include "Core/Base/CDebugLog.h"
#include "UI/Controls/CButton.h"
#include "UI/Controls/CControlArray.h"
#include "UI/Controls/CKnob.h"
#include "UI/Controls/CSelectorGroup.h"
#include "UI/Params/CParamGroupSelector.h"
#include "UI/Params/CUIParam.h"
#include "UI/Params/CValueList.h"
#include "UI/Text/CTextView.h"
#include "UI/Text/CTextWrapper.h"
#include "UI/Views/CViewArea.h"
#include "UI/Windows/CInputState.h"
#include "ProductEditor.h"

using namespace brv;
using namespace brv::vst;
using producteditortest::ProductEditor;

namespace {

pwtest::TemporaryAppDataFolders& g_folders = pwtest::programAppDataFolders();

/// The host indices the plug-in reported as automated (audioMasterAutomate), in order.
std::vector<int32_t> g_automated;

intptr_t recordingHost(AEffect*, int32_t opcode, int32_t index, intptr_t, void*, float)
{
    if (opcode == audioMasterAutomate)
        g_automated.push_back(index);
    return opcode == audioMasterVersion ? 2400 : 0;
}

/// The host's view of every exported parameter.
std::vector<float> hostValues(AEffect* record)
{
    std::vector<float> values;
    for (int32_t i = 0; i < record->numParams; ++i)
        values.push_back(record->getParameter(record, i));
    return values;
}

/// The indices whose host value differs between before and after.
std::vector<int32_t> changedIndices(const std::vector<float>& before, const std::vector<float>& after)
{
    std::vector<int32_t> changed;
    for (size_t i = 0; i < before.size() && i < after.size(); ++i)
        if (before[i] != after[i])
            changed.push_back(static_cast<int32_t>(i));
    return changed;
}

class MainWindow
{
public:
    explicit MainWindow(HostCallback host = &producteditortest::host) : editor(0x2a00001, host)
    {
        window = editor.root != nullptr ? editor.root->findObject(CString("ui.main-window")) : nullptr;
        EXPECT_NE(window, nullptr);
    }

    CObject* find(const char* path) const
    {
        CObject* found = window != nullptr ? window->findObject(CString(path)) : nullptr;
        EXPECT_NE(found, nullptr) << path;
        return found;
    }

    /// A press and a release on a button, as a click makes them.
    void click(const char* path)
    {
        CObject* button = find(path);
        if (button == nullptr)
            return;
        CAttrMap press, release;
        EXPECT_EQ(button->runEvent(CString("mouse-press"), press), nullptr) << path;
        EXPECT_EQ(button->runEvent(CString("mouse-release"), release), nullptr) << path;
        clienttest::ClientEditor::pump();
    }

    /// The entry at index of a value selector's popup list picked, as the list hands it to
    /// the selector's button.
    void pick(const char* selector, int32_t index)
    {
        CObject* button = find((std::string(selector) + ".object0.button").c_str());
        if (button == nullptr)
            return;
        CAttrMap result;
        result.findOrInsertValue("index").setInt(index);
        result.findOrInsertValue("list-id").setInt(0);
        EXPECT_EQ(button->runEvent(CString("popup-result"), result), nullptr) << selector;
        clienttest::ClientEditor::pump();
    }

    /// The knob dragged by 300 pixels in ten moves (past the middle of a switch of two values),
    /// pressed on its cap: up, or down when up is the way to its end.
    void drag(const char* knobPath, bool down)
    {
        auto* knob = dynamic_cast<CKnob*>(find(knobPath));
        ASSERT_NE(knob, nullptr) << knobPath;
        CInputState* pointer = knob->getMousePosition();
        ASSERT_NE(pointer, nullptr);
        CAttrMap press;
        press.findOrInsertValue("x").setReal(35.0);
        press.findOrInsertValue("y").setReal(20.0);
        ASSERT_EQ(knob->runEvent(CString("mouse-press"), press), nullptr);
        for (int step = 0; step < 10; ++step) {
            pointer->y += down ? 30.0 : -30.0;
            CAttrMap move;
            move.findOrInsertValue("button").setInt(76);
            ASSERT_EQ(knob->runEvent(CString("mouse-move"), move), nullptr);
        }
        CAttrMap release;
        ASSERT_EQ(knob->runEvent(CString("mouse-release"), release), nullptr);
        clienttest::ClientEditor::pump();
    }

    /// The group row's button of group number (1 based) clicked.
    void selectGroup(int32_t number)
    {
        auto* row = dynamic_cast<CSelectorGroup*>(find(".bottom-frame.group-bar.selector-group"));
        ASSERT_NE(row, nullptr);
        ASSERT_GE(row->buttonCount(), number);
        CAttrMap release;
        ASSERT_EQ(row->buttonAt(number - 1)->runEvent(CString("mouse-release"), release), nullptr);
        clienttest::ClientEditor::pump();
    }

    double value(const char* bridge, int32_t group = 0)
    {
        auto* found = dynamic_cast<CParamBridge*>(editor.root->findObject(CString(bridge)));
        EXPECT_NE(found, nullptr) << bridge;
        double held = -1.0;
        if (found != nullptr) {
            EXPECT_TRUE(found->getValues(group, 0, &held)) << bridge;
        }
        return held;
    }

    bool isShown(const char* path) const
    {
        auto* view = dynamic_cast<CView*>(find(path));
        return view != nullptr && view->getAttrInt(CString("is-hidden")) == 0;
    }

    ProductEditor editor;
    CObject* window = nullptr;
};

// Precise has no sustain gain and no contour: their knobs go while it is chosen in the
// algorithm's selector and come back with Legacy.
TEST(MainWindowControls, TheAlgorithmHidesAndShowsTheKnobsPreciseIgnores)
{
    MainWindow main;
    ASSERT_NE(main.window, nullptr);
    main.pick(".knobs.row2.selectors.mainalgo", 0);
    ASSERT_EQ(main.value("ui.mainalgo-bridge"), 0.0);
    EXPECT_TRUE(main.isShown(".knobs.row1.susgain"));
    EXPECT_TRUE(main.isShown(".knobs.row3.contour"));
    main.pick(".knobs.row2.selectors.mainalgo", 1);
    ASSERT_EQ(main.value("ui.mainalgo-bridge"), 1.0);
    EXPECT_FALSE(main.isShown(".knobs.row1.susgain"));
    EXPECT_FALSE(main.isShown(".knobs.row3.contour"));
    EXPECT_TRUE(main.isShown(".knobs.row1.transgain")) << "the others stay";
    EXPECT_TRUE(main.isShown(".knobs.row2.transdecay"));
    main.pick(".knobs.row2.selectors.mainalgo", 0);
    EXPECT_TRUE(main.isShown(".knobs.row1.susgain"));
    EXPECT_TRUE(main.isShown(".knobs.row3.contour"));
}

// Each switch, clicked, turns its parameter on and, clicked again, off; each selector's pick
// writes the picked value and shows it.
TEST(MainWindowControls, EachSwitchAndSelectorChangesItsParameter)
{
    MainWindow main;
    ASSERT_NE(main.window, nullptr);
    const struct
    {
        const char* button;
        const char* bridge;
    } switches[] = {
        {".knobs.row3.switches.bypass", "ui.bypass-enable-bridge"},
        {".knobs.row3.switches.solo", "ui.channel-group-solo-bridge"},
        {".knobs.row3.switches.show-all", "ui.show-all-channels-bridge"},
        {".knobs.row2.selectors.oversampling-row.lp-oversampling", "ui.lp-oversampling-enable-bridge"},
    };
    for (const auto& s : switches) {
        SCOPED_TRACE(s.button);
        ASSERT_EQ(main.value(s.bridge), 0.0);
        main.click(s.button);
        EXPECT_EQ(main.value(s.bridge), 1.0);
        EXPECT_EQ(main.find(s.button)->getAttrInt(CString("is-active")), 1);
        main.click(s.button);
        EXPECT_EQ(main.value(s.bridge), 0.0);
        EXPECT_EQ(main.find(s.button)->getAttrInt(CString("is-active")), 0);
    }

    // The solo is the selected group's.
    main.selectGroup(3);
    main.click(".knobs.row3.switches.solo");
    EXPECT_EQ(main.value("ui.channel-group-solo-bridge", 2), 1.0);
    EXPECT_EQ(main.value("ui.channel-group-solo-bridge", 0), 0.0);
    main.selectGroup(1);
    EXPECT_EQ(main.find(".knobs.row3.switches.solo")->getAttrInt(CString("is-active")), 0);
    main.selectGroup(3);
    EXPECT_EQ(main.find(".knobs.row3.switches.solo")->getAttrInt(CString("is-active")), 1);

    const struct
    {
        const char* selector;
        const char* bridge;
        int32_t index;
        const char* shown;
    } selectors[] = {
        {".knobs.row2.selectors.oversampling-row.oversampling", "ui.oversampling-bridge", 3, "4x"},
        {".knobs.row2.selectors.oversampling-row.oversampling", "ui.oversampling-bridge", 0, "Auto"},
        {".knobs.row2.selectors.mainalgo", "ui.mainalgo-bridge", 0, "Legacy"},
        {".knobs.row2.selectors.mainalgo", "ui.mainalgo-bridge", 1, "Precise"},
    };
    for (const auto& s : selectors) {
        SCOPED_TRACE(std::string(s.selector) + " " + s.shown);
        main.pick(s.selector, s.index);
        EXPECT_EQ(main.value(s.bridge), static_cast<double>(s.index));
        CObject* clone = main.find((std::string(s.selector) + ".object0").c_str());
        ASSERT_NE(clone, nullptr);
        EXPECT_EQ(pwtest::str(clone->getAttrString(CString("object-value-title"))), s.shown);
    }
}

// "All ch." lets the meters' channel lists take the channels of every group.
TEST(MainWindowControls, ShowAllChannelsWidensTheMetersChannelLists)
{
    MainWindow main;
    ASSERT_NE(main.window, nullptr);
    auto* list = dynamic_cast<CValueList*>(
        main.find(".meters.out-meter.meter-box.main-container.level-meter.audio-channels-list"));
    ASSERT_NE(list, nullptr);
    // The host's channels counted (a resume), the third input feeds the third channel, which
    // lies in the second group.
    AEffect* record = main.editor.adapter->getAeffect();
    main.editor.resume();
    CUIParam* inRouting = main.editor.makeUIParam("ui.in-routing-bridge");
    ASSERT_NE(inRouting, nullptr);
    CElementValue third;
    third.v[0] = 3.0;
    inRouting->beginChange(2, 1);
    inRouting->setValue(2, third, -1);
    inRouting->endChange();
    clienttest::ClientEditor::pump();
    const int32_t shown = list->texts.count();
    EXPECT_EQ(shown, 2) << "the first group's two channels";
    main.click(".knobs.row3.switches.show-all");
    EXPECT_EQ(list->texts.count(), shown + 1);
    main.click(".knobs.row3.switches.show-all");
    EXPECT_EQ(list->texts.count(), shown);
    record->dispatcher(record, effMainsChanged, 0, 0, nullptr, 0.0f);
}

} // namespace

namespace {

/// A control of the main window and how a user uses it.
struct HostControl
{
    const char* path;
    enum Kind { Switch, Selector, Knob } kind;
    int32_t firstIndex;  // its host index in the first group
    bool perGroup;       // one host index per group, ten apart
};

// Each of the 43 host parameters has its control in the main window: used as a user uses it
// with each group selected, it changes that group's host index (a control of all groups its
// one index) and no other, and the host is told of that index alone.
TEST(MainWindowControls, EachHostParameterHasAControlThatChangesExactlyItsIndex)
{
    MainWindow main(&recordingHost);
    ASSERT_NE(main.window, nullptr);
    AEffect* record = main.editor.adapter->getAeffect();
    ASSERT_EQ(record->numParams, 43);
    // Legacy shows every knob.
    main.pick(".knobs.row2.selectors.mainalgo", 0);
    const HostControl controls[] = {
        {".knobs.row3.switches.bypass", HostControl::Switch, 0, false},
        {".knobs.row2.selectors.oversampling-row.oversampling", HostControl::Selector, 1, false},
        {".knobs.row2.selectors.mainalgo", HostControl::Selector, 2, false},
        {".knobs.row2.detectdelay.knob-base", HostControl::Knob, 3, true},
        {".knobs.row3.contour.knob-base", HostControl::Knob, 4, true},
        {".knobs.row1.transgain.knob-base", HostControl::Knob, 5, true},
        {".knobs.row1.susgain.knob-base", HostControl::Knob, 6, true},
        {".knobs.row1.outgain.knob-base", HostControl::Knob, 7, true},
        {".knobs.row1.auto.knob-base", HostControl::Knob, 8, true},
        {".knobs.row1.procmode.knob-base", HostControl::Knob, 9, true},
        {".knobs.row2.detectthresh.knob-base", HostControl::Knob, 10, true},
        {".knobs.row2.translen.knob-base", HostControl::Knob, 11, true},
        {".knobs.row2.transdecay.knob-base", HostControl::Knob, 12, true},
    };
    std::vector<int32_t> covered;
    for (int32_t group = 1; group <= 4; ++group) {
        main.selectGroup(group);
        for (const HostControl& control : controls) {
            SCOPED_TRACE(std::string(control.path) + " in group " + std::to_string(group));
            const std::vector<float> before = hostValues(record);
            g_automated.clear();
            const int32_t expected = control.firstIndex + (control.perGroup ? 10 * (group - 1) : 0);
            switch (control.kind) {
            case HostControl::Switch:
                main.click(control.path);
                break;
            case HostControl::Selector:
                // An entry other than the one shown: 1x or 2x, Precise or Legacy.
                main.pick(control.path, before[static_cast<size_t>(expected)] == 0.25f ? 2 : 1);
                break;
            case HostControl::Knob:
                main.drag(control.path, before[static_cast<size_t>(expected)] > 0.5f);
                break;
            }
            EXPECT_EQ(changedIndices(before, hostValues(record)), std::vector<int32_t>{expected});
            std::vector<int32_t> told = g_automated;
            told.erase(std::unique(told.begin(), told.end()), told.end());
            EXPECT_EQ(told, std::vector<int32_t>{expected}) << "what the host is told";
            if (control.firstIndex == 2)
                main.pick(control.path, 0);  // back to Legacy: every knob shown again
            covered.push_back(expected);
        }
    }
    std::sort(covered.begin(), covered.end());
    covered.erase(std::unique(covered.begin(), covered.end()), covered.end());
    EXPECT_EQ(covered.size(), 43u) << "every host index reached";
}

} // namespace

namespace {

// The quick preset selector opens the preset banks' list; a pick there activates the preset
// (list 1 is the session bank: its index becomes the host's program). The routing button's
// quick selector opens the routing presets, and a pick activates one: "Dual Mono" shows
// every channel.
TEST(MainWindowControls, TheQuickPresetSelectorsActivateThePickedPreset)
{
    MainWindow main;
    ASSERT_NE(main.window, nullptr);
    AEffect* record = main.editor.adapter->getAeffect();
    const struct
    {
        const char* button;
        const char* list;
    } selectors[] = {
        {".title-strip.quick-presets", "ui.quick-presets"},
        {".title-strip.routing.quick-routing-presets", "ui.quick-routing-presets"},
    };
    for (const auto& s : selectors) {
        SCOPED_TRACE(s.button);
        CObject* button = main.find(s.button);
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(pwtest::str(button->getAttrString(CString("hint"))),
                  std::string(s.list) == "ui.quick-presets" ? "Quick preset selector." : "Quick routing preset selector.");
        CObject* open = button->findObject(CString(".open.popup.source"));
        ASSERT_NE(open, nullptr);
        EXPECT_EQ(pwtest::str(open->getAttrString(CString("value"))), s.list) << "the list its popup shows";
    }

    // The selector's button shows the preset in use: the host's current program.
    auto programName = [record] {
        char name[64] = {};
        record->dispatcher(record, effGetProgramName, 0, 0, name, 0.0f);
        return std::string(name);
    };
    auto shownName = [&main] {
        auto* label = dynamic_cast<CTextView*>(main.find(".title-strip.quick-presets.label"));
        return label != nullptr && label->wrapper->paragraphCount() == 1
                   ? pwtest::str(label->wrapper->getParagraph(0)->text)
                   : std::string("(not one line)");
    };
    ASSERT_EQ(record->dispatcher(record, effGetProgram, 0, 0, nullptr, 0.0f), 0);
    EXPECT_EQ(shownName(), programName());
    CAttrMap picked;
    picked.findOrInsertValue("list-id").setInt(1);
    picked.findOrInsertValue("index").setInt(3);
    ASSERT_EQ(main.find(".title-strip.quick-presets")->runEvent(CString("popup-result"), picked), nullptr);
    clienttest::ClientEditor::pump();
    EXPECT_EQ(record->dispatcher(record, effGetProgram, 0, 0, nullptr, 0.0f), 3);
    EXPECT_NE(programName(), "");
    EXPECT_EQ(shownName(), programName());

    ASSERT_EQ(main.value("ui.show-all-channels-bridge"), 0.0);
    CAttrMap routing;
    routing.findOrInsertValue("list-id").setInt(0);
    routing.findOrInsertValue("index").setInt(3);
    ASSERT_EQ(main.find(".title-strip.routing.quick-routing-presets")->runEvent(CString("popup-result"), routing),
              nullptr);
    clienttest::ClientEditor::pump();
    EXPECT_EQ(main.value("ui.show-all-channels-bridge"), 1.0) << "Dual Mono";
    EXPECT_EQ(record->dispatcher(record, effGetProgram, 0, 0, nullptr, 0.0f), 3) << "the program stays";
}

} // namespace

namespace {

/// The window (its root view) that view's last popup opened; null without one.
CObject* popupOf(CObject* view)
{
    auto* opener = dynamic_cast<CView*>(view);
    if (opener == nullptr || opener->popupName.isEmpty())
        return nullptr;
    CObject* renderer = opener->findObject(opener->popupName);
    return renderer != nullptr ? renderer->parent : nullptr;
}

// A right click on the instance's name opens the copy-paste popup: "Copy" puts the name on
// the clipboard, "Paste" makes the clipboard's text the name (one change of the parameter);
// either closes the popup.
TEST(MainWindowControls, TheInstanceNamesCopyAndPasteButtons)
{
    MainWindow main;
    ASSERT_NE(main.window, nullptr);
    CObject* name = main.find(".title-strip.instance-name");
    ASSERT_NE(name, nullptr);
    auto* bridge = dynamic_cast<CParamBridge*>(main.editor.root->findObject(CString("ui.instance-name-bridge")));
    ASSERT_NE(bridge, nullptr);
    const std::string shown = pwtest::str(name->getAttrString(CString("title")));
    ASSERT_FALSE(shown.empty());

    CAttrMap rightClick;
    ASSERT_EQ(name->runEvent(CString("mouse-release-r"), rightClick), nullptr);
    clienttest::ClientEditor::pump();
    CObject* popup = popupOf(name);
    ASSERT_NE(popup, nullptr) << "the copy-paste popup opened";
    EXPECT_EQ(pwtest::str(popup->getAttrString(CString("opener"))), pwtest::str(name->fullName));
    EXPECT_EQ(popup->getAttrInt(CString("is-popup-window")), 1);
    CClipboard::setText(CString("before"));
    CAttrMap press, release;
    CObject* copy = popup->findObject(CString(".copy"));
    ASSERT_NE(copy, nullptr);
    ASSERT_EQ(copy->runEvent(CString("mouse-press"), press), nullptr);
    ASSERT_EQ(copy->runEvent(CString("mouse-release"), release), nullptr);
    clienttest::ClientEditor::pump();
    CString clipboard;
    CClipboard::getText(clipboard);
    EXPECT_EQ(pwtest::str(clipboard), shown);
    EXPECT_EQ(popupOf(name), nullptr) << "closed by the choice";

    ASSERT_EQ(name->runEvent(CString("mouse-release-r"), rightClick), nullptr);
    clienttest::ClientEditor::pump();
    popup = popupOf(name);
    ASSERT_NE(popup, nullptr);
    CObject* paste = popup->findObject(CString(".paste"));
    ASSERT_NE(paste, nullptr);
    CClipboard::setText(CString("Snare top"));
    const int32_t steps = main.editor.client->undoHistoryNames.count();
    ASSERT_EQ(paste->runEvent(CString("mouse-press"), press), nullptr);
    ASSERT_EQ(paste->runEvent(CString("mouse-release"), release), nullptr);
    clienttest::ClientEditor::pump();
    EXPECT_EQ(pwtest::str(name->getAttrString(CString("title"))), "Snare top");
    CString held;
    EXPECT_EQ(pwtest::str(bridge->getValueText(0, 0, 0, held, 0)), "Snare top");
    EXPECT_EQ(main.editor.client->undoHistoryNames.count(), steps + 1);
    EXPECT_EQ(popupOf(name), nullptr);
}

} // namespace

namespace {

// Building the main window with its new controls, choosing Precise and Legacy, using the
// switches and opening the popups write no line of an object made as a plain one, a colour
// missing from the scheme or a reference that finds nothing.
TEST(MainWindowControls, OpeningAndUsingTheControlsLogsNoMissingObjectOrColour)
{
    pwtest::LogCapture log;
    {
        MainWindow main;
        ASSERT_NE(main.window, nullptr);
        main.pick(".knobs.row2.selectors.mainalgo", 0);
        main.pick(".knobs.row2.selectors.mainalgo", 1);
        main.click(".knobs.row3.switches.bypass");
        main.click(".knobs.row3.switches.show-all");
        main.pick(".knobs.row2.selectors.oversampling-row.oversampling", 2);
        // The popups: the quick lists, a selector's list and the copy-paste popup.
        for (const char* opener : {".title-strip.quick-presets", ".title-strip.routing.quick-routing-presets",
                                   ".knobs.row2.selectors.oversampling-row.oversampling.object0.button"}) {
            CAttrMap press;
            EXPECT_EQ(main.find(opener)->runEvent(CString("mouse-press"), press), nullptr) << opener;
            clienttest::ClientEditor::pump();
        }
        CAttrMap rightClick;
        EXPECT_EQ(main.find(".title-strip.instance-name")->runEvent(CString("mouse-release-r"), rightClick), nullptr);
        clienttest::ClientEditor::pump();
    }
    for (const std::string& line : log.lines) {
        EXPECT_EQ(line.find("Creating CObject"), std::string::npos) << line;
        EXPECT_EQ(line.find("Color not found"), std::string::npos) << line;
        EXPECT_EQ(line.find("No UIParam"), std::string::npos) << line;
        // The style looks the window data up before the document has built it; that line
        // is older than these controls and names nothing of them.
        if (line.find("Target object not found") != std::string::npos) {
            EXPECT_NE(line.find("ui.window-shared-data"), std::string::npos) << line;
        }
    }
}

} // namespace

namespace {

// The settings every instance mirrors from the stores have their controls in the main window
// too: the meter times' knobs and the linear-phase switch change the parameter, and the
// store's item follows.
TEST(MainWindowControls, TheMirroredSettingsControlsWriteTheirStoreItems)
{
    MainWindow main;
    ASSERT_NE(main.window, nullptr);
    const struct
    {
        const char* control;
        const char* bridge;
        const char* item;
    } settings[] = {
        {".knobs.row3.meter-rmstime.knob-base", "ui.meter-rmstime-bridge", "integration-time"},
        {".knobs.row3.meter-releasetime.knob-base", "ui.meter-releasetime-bridge", "release-time"},
        {".knobs.row3.meter-peaktime.knob-base", "ui.globmeter-peaktime-bridge", "peak-level-hold-time"},
        {".knobs.row2.selectors.oversampling-row.lp-oversampling", "ui.lp-oversampling-enable-bridge",
         "lp-oversampling-enable"},
    };
    for (const auto& s : settings) {
        SCOPED_TRACE(s.control);
        const double before = main.value(s.bridge);
        const CString storedBefore = CLocalData::instance().loadString(CString(s.item), CString("none"));
        // The stores outlive an instance: a knob is dragged away from the end it stands at.
        if (auto* knob = dynamic_cast<CKnob*>(main.find(s.control)))
            main.drag(s.control, knob->shownValue > 0.5);
        else
            main.click(s.control);
        EXPECT_NE(main.value(s.bridge), before);
        const CString stored = CLocalData::instance().loadString(CString(s.item), CString("none"));
        EXPECT_NE(pwtest::str(stored), pwtest::str(storedBefore));
        EXPECT_NE(pwtest::str(stored), "none");
    }
}

} // namespace

namespace {

/// The texts of the paragraphs a popup list window shows; empty without one.
std::vector<std::string> listed(CObject* popup)
{
    std::vector<std::string> texts;
    auto* list = popup != nullptr ? dynamic_cast<CTextView*>(popup->findObject(CString(".list"))) : nullptr;
    if (list == nullptr || list->wrapper == nullptr)
        return texts;
    for (int32_t i = 0; i < list->wrapper->paragraphCount(); ++i)
        texts.push_back(pwtest::str(list->wrapper->getParagraph(i)->text));
    return texts;
}

/// A height inside the first line of paragraph index of a text view; -1 when none is there.
double yOfParagraph(CTextView& view, int32_t index)
{
    for (int32_t y = 0; y < 1000; ++y)
        if (CTextLine* line = view.wrapper->lineAt(y, false); line != nullptr && line->paragraph == index)
            return y + 2.0;
    return -1.0;
}

// A press on a quick selector opens its list as a user sees it: the banks, or the routing
// presets of the global store's default list; a second press closes it.
TEST(MainWindowControls, AQuickSelectorsPressOpensItsList)
{
    MainWindow main;
    ASSERT_NE(main.window, nullptr);
    CObject* presets = main.find(".title-strip.quick-presets");
    ASSERT_NE(presets, nullptr);
    CAttrMap press;
    ASSERT_EQ(presets->runEvent(CString("mouse-press"), press), nullptr);
    clienttest::ClientEditor::pump();
    const std::vector<std::string> banks = listed(popupOf(presets));
    ASSERT_GE(banks.size(), 2u);
    EXPECT_EQ(banks[0], "Session Bank");
    EXPECT_EQ(banks[1], "Factory ROM");
    ASSERT_EQ(presets->runEvent(CString("mouse-press"), press), nullptr);
    clienttest::ClientEditor::pump();
    EXPECT_EQ(popupOf(presets), nullptr);

    CObject* routing = main.find(".title-strip.routing.quick-routing-presets");
    ASSERT_NE(routing, nullptr);
    ASSERT_EQ(routing->runEvent(CString("mouse-press"), press), nullptr);
    clienttest::ClientEditor::pump();
    const std::vector<std::string> layouts = listed(popupOf(routing));
    ASSERT_EQ(layouts.size(), 9u);
    EXPECT_NE(layouts[3].find("Dual Mono"), std::string::npos) << layouts[3];

    // A click on "Dual Mono" activates it (it shows every channel) and closes the list.
    auto* list = dynamic_cast<CTextView*>(popupOf(routing)->findObject(CString(".list")));
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(main.value("ui.show-all-channels-bridge"), 0.0);
    CAttrMap click;
    click.findOrInsertValue("x").setReal(10.0);
    click.findOrInsertValue("y").setReal(yOfParagraph(*list, 3));
    ASSERT_EQ(list->runEvent(CString("mouse-press"), click), nullptr);
    ASSERT_EQ(list->runEvent(CString("mouse-release"), click), nullptr);
    clienttest::ClientEditor::pump();
    EXPECT_EQ(main.value("ui.show-all-channels-bridge"), 1.0) << "Dual Mono";
    EXPECT_EQ(popupOf(routing), nullptr);
}

} // namespace

namespace {

// The selectors clicked as a user clicks them: the algorithm's two values flip at the
// release; the oversampling's press opens the list of its five values, and a click on "4x"
// chooses it and closes the list.
TEST(MainWindowControls, TheSelectorsClickedAsAUserClicksThem)
{
    MainWindow main;
    ASSERT_NE(main.window, nullptr);
    const double algorithm = main.value("ui.mainalgo-bridge");
    main.click(".knobs.row2.selectors.mainalgo.object0.button");
    EXPECT_EQ(main.value("ui.mainalgo-bridge"), 1.0 - algorithm);
    main.click(".knobs.row2.selectors.mainalgo.object0.button");
    EXPECT_EQ(main.value("ui.mainalgo-bridge"), algorithm);

    CObject* button = main.find(".knobs.row2.selectors.oversampling-row.oversampling.object0.button");
    ASSERT_NE(button, nullptr);
    CAttrMap press, release;
    ASSERT_EQ(button->runEvent(CString("mouse-press"), press), nullptr);
    ASSERT_EQ(button->runEvent(CString("mouse-release"), release), nullptr);
    clienttest::ClientEditor::pump();
    CObject* popup = popupOf(button);
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(listed(popup), (std::vector<std::string>{"Auto", "1x", "2x", "4x", "8x"}));
    auto* list = dynamic_cast<CTextView*>(popup->findObject(CString(".list")));
    ASSERT_NE(list, nullptr);
    CAttrMap click;
    click.findOrInsertValue("x").setReal(10.0);
    click.findOrInsertValue("y").setReal(yOfParagraph(*list, 3));
    ASSERT_EQ(list->runEvent(CString("mouse-press"), click), nullptr);
    ASSERT_EQ(list->runEvent(CString("mouse-release"), click), nullptr);
    clienttest::ClientEditor::pump();
    EXPECT_EQ(main.value("ui.oversampling-bridge"), 3.0);
    EXPECT_EQ(pwtest::str(button->getAttrString(CString("title"))), "4x");
    EXPECT_EQ(popupOf(button), nullptr) << "closed by the choice";
}

} // namespace

namespace {

/// A click on paragraph index of the popup list that view opened.
void clickListed(CObject* view, int32_t index)
{
    CObject* popup = popupOf(view);
    ASSERT_NE(popup, nullptr);
    auto* list = dynamic_cast<CTextView*>(popup->findObject(CString(".list")));
    ASSERT_NE(list, nullptr);
    CAttrMap click;
    click.findOrInsertValue("x").setReal(10.0);
    click.findOrInsertValue("y").setReal(yOfParagraph(*list, index));
    ASSERT_EQ(list->runEvent(CString("mouse-press"), click), nullptr);
    ASSERT_EQ(list->runEvent(CString("mouse-release"), click), nullptr);
    clienttest::ClientEditor::pump();
}

// The bottom bar's lists, used with the pointer: "Copy to" opens the groups and a click on
// the fourth copies the current group's values there; the reduced interface's group button
// opens the groups and a click on the third selects it.
TEST(MainWindowControls, TheBottomBarsListsTakeAClickedEntry)
{
    MainWindow main;
    ASSERT_NE(main.window, nullptr);
    CUIParam* gain = main.editor.makeUIParam("ui.transgain-bridge");
    ASSERT_NE(gain, nullptr);
    CElementValue loud;
    loud.v[0] = 2.0;
    gain->beginChange(0, 1);
    gain->setValue(0, loud, 0);
    gain->endChange();
    clienttest::ClientEditor::pump();
    ASSERT_EQ(main.value("ui.transgain-bridge", 0), 2.0);
    ASSERT_NE(main.value("ui.transgain-bridge", 3), 2.0);

    CObject* copy = main.find(".bottom-frame.group-bar.copy");
    ASSERT_NE(copy, nullptr);
    CAttrMap press;
    ASSERT_EQ(copy->runEvent(CString("mouse-press"), press), nullptr);
    clienttest::ClientEditor::pump();
    clickListed(copy, 3);
    EXPECT_EQ(main.value("ui.transgain-bridge", 3), 2.0) << "group 1 copied to group 4";

    auto* selector = dynamic_cast<CParamGroupSelector*>(main.editor.root->findObject(CString("ui.groupsel")));
    ASSERT_NE(selector, nullptr);
    CObject* minimal = main.find(".bottom-frame.selector-group-minimal.value-selector.object0.button");
    ASSERT_NE(minimal, nullptr);
    ASSERT_EQ(minimal->runEvent(CString("mouse-press"), press), nullptr);
    clienttest::ClientEditor::pump();
    clickListed(minimal, 2);
    EXPECT_EQ(selector->groupIndex, 2);
    EXPECT_EQ(popupOf(minimal), nullptr) << "closed by the choice";
}

} // namespace
