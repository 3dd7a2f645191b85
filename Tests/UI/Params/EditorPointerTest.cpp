// Every control of every window of the editor used as a user uses it: the pointer moved to
// the centre of what the window shows of it and pressed there, through the window's own
// pointer input as the window system reports it. A press reaches the control itself (the
// texts and pictures on a control are not in the pointer's way), and a click does what the
// control is for: a parameter, a setting or the active group changes, or a window opens or
// closes.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>
#include <functional>
#include <string>
#include <vector>

#include "Core/App/CGlobalData.h"
#include "Core/App/CLocalData.h"
#include "Core/Objects/CAttrMap.h"
#include "EditorWindows.h"
#include "PointerEditor.h"
#include "UI/Behaviour/CViewCommand.h"
#include "UI/Controls/CButton.h"
#include "UI/Controls/CKnob.h"
#include "UI/Controls/CReadOut.h"
#include "UI/Params/CParamBridge.h"
#include "UI/Params/CParamGroupSelector.h"
#include "UI/Params/CUIParam.h"
#include "UI/Params/CValueList.h"
#include "UI/Surface/CControlSurface.h"
#include "UI/Text/CTextParagraph.h"
#include "UI/Text/CTextView.h"
#include "UI/Text/CTextWrapper.h"

using namespace brv;
using pointertest::Point;
using pointertest::PointerEditor;

namespace {

pwtest::TemporaryAppDataFolders g_folders("pw-pointer-path-tests");

using editorwindows::isControl;

/// The controls of the window whose root view is root that the window shows, in tree
/// order; the windows opened from it are their own.
void collectControls(CObject* object, std::vector<CObject*>& found)
{
    for (CObject* child : object->children) {
        if (child->getAttrBool(CString("is-root-view")))
            continue;
        Point at;
        if (isControl(child) && PointerEditor::centreOf(child, at))
            found.push_back(child);
        collectControls(child, found);
    }
}

/// A path below the window's root view, or from the editor's root when it starts with "ui.".
CObject* findFrom(PointerEditor& editor, CObject* windowRoot, const std::string& path)
{
    if (path.rfind("ui.", 0) == 0)
        return editor.find(path.c_str());
    return windowRoot != nullptr ? windowRoot->findObject(CString(("." + path).c_str())) : nullptr;
}

/// The windows the user opens to reach a control: each step clicks (or right-clicks, with
/// "R " before the path) a control of the window the previous step opened, the first one
/// the main window's. Returns the root view of the last window; null and a test failure
/// when a step opens nothing.
CObject* openWindows(PointerEditor& editor, const std::vector<std::string>& steps)
{
    CObject* root = editor.find("ui.main-window");
    for (const std::string& step : steps) {
        const bool right = step.rfind("R ", 0) == 0;
        const std::string path = right ? step.substr(2) : step;
        CObject* opener = findFrom(editor, root, path);
        const size_t before = editor.windows().size();
        if (right) {
            Point at;
            CWindowRenderer* window = PointerEditor::windowOf(opener);
            EXPECT_TRUE(window != nullptr && PointerEditor::centreOf(opener, at)) << path;
            if (window == nullptr)
                return nullptr;
            editor.inject(window, WindowEvent::PointerMove, at);
            editor.inject(window, WindowEvent::ButtonDown, at, kStateRight, kButtonRight);
            editor.inject(window, WindowEvent::ButtonUp, at, 0, kButtonRight);
            editor.settle();
        } else {
            EXPECT_TRUE(editor.click(opener)) << path << " shows nowhere";
        }
        const std::vector<CWindowRenderer*> windows = editor.windows();
        EXPECT_EQ(windows.size(), before + 1) << path << " opened no window";
        if (windows.size() != before + 1)
            return nullptr;
        root = windows.back()->parent;
    }
    return root;
}

using Window = editorwindows::EditorWindow;

// Pressed at the centre of what its window shows of it, every control of every window takes
// the press itself: no text or picture on it keeps the press from it. The button is then
// released far outside the editor, which takes the press back.
TEST(EditorPointer, EveryControlOfEveryWindowTakesAPressAtItsCentre)
{
    for (const Window& window : editorwindows::kEditorWindows) {
        SCOPED_TRACE(window.what);
        PointerEditor editor;
        ASSERT_NE(editor.editor.root, nullptr);
        CObject* root = openWindows(editor, window.openers);
        ASSERT_NE(root, nullptr);
        const size_t windows = editor.windows().size();
        std::vector<std::string> pressed;
        std::vector<CObject*> scrollerParts;
        auto pressEach = [&](const std::vector<CObject*>& controls) {
            for (CObject* control : controls) {
                const std::string name = pwtest::str(control->fullName);
                SCOPED_TRACE(name);
                Point at;
                if (!PointerEditor::centreOf(control, at))
                    continue;
                pressed.push_back(name);
                ASSERT_TRUE(editor.pressAt(control));
                EXPECT_EQ(editor.pressedView(), name) << "the view that took the press";
                editor.injectAtScreen(PointerEditor::windowOf(control), WindowEvent::ButtonUp, -4000, -4000);
                EXPECT_EQ(editor.pressedView(), "");
                // A press that opened a list (a selector's) would lie over the controls
                // pressed next: it is closed, newest first.
                for (int left = 4; left > 0 && editor.windows().size() > windows; --left) {
                    CAttrMap none;
                    EXPECT_EQ(editor.windows().back()->parent->runEvent(CString("close-window"), none), nullptr);
                    editor.settle();
                }
                editor.settle();
            }
        };
        // What a window shows, then what its page shows as the wheel scrolls it down; the
        // scroll bars' own buttons last, as they scroll the page themselves.
        for (int scrolled = 0; scrolled < 12; ++scrolled) {
            std::vector<CObject*> controls, fresh;
            collectControls(root, controls);
            for (CObject* control : controls) {
                const std::string name = pwtest::str(control->fullName);
                if (std::find(pressed.begin(), pressed.end(), name) != pressed.end())
                    continue;
                if (name.find(".scroller-v.") != std::string::npos) {
                    if (std::find(scrollerParts.begin(), scrollerParts.end(), control) == scrollerParts.end())
                        scrollerParts.push_back(control);
                } else {
                    fresh.push_back(control);
                }
            }
            if (fresh.empty() && scrolled > 0)
                break;
            pressEach(fresh);
            int32_t left = 0, top = 0, width = 0, height = 0;
            auto* shown = dynamic_cast<CWindowRenderer*>(root->findObject(CString(".window-renderer")));
            ASSERT_NE(shown, nullptr);
            ASSERT_TRUE(windowBounds(shown->window, left, top, width, height));
            editor.inject(shown, WindowEvent::PointerMove, {width / 2, height / 2});
            for (int notch = 0; notch < 3; ++notch) {
                WindowRecord record;
                record.event = WindowEvent::Wheel;
                record.x = left + width / 2;
                record.y = top + height / 2;
                record.wheel = -1;
                ASSERT_TRUE(headlessWindowInject(shown->window, record));
            }
            editor.settle();
        }
        pressEach(scrollerParts);
        EXPECT_GE(pressed.size(), 2u) << "the window's controls";
    }
}

/// What a click is seen to do: observe() before and after the click; after it must give
/// expected, and before it something else.
struct Click
{
    const char* what;
    std::vector<std::string> openers;                           // as kEditorWindows
    const char* control;                                        // below the last window's root
    std::function<void(PointerEditor&)> prepare;                // or null
    std::function<std::string(PointerEditor&, CObject*)> observe;
    const char* expected;                                       // null: as before prepare()
};

std::string windowCount(PointerEditor& editor, CObject*)
{
    return std::to_string(editor.windows().size()) + " windows";
}

/// A bridge's value in group (0 the first) as text, "%g".
std::function<std::string(PointerEditor&, CObject*)> value(const char* bridge, int32_t group = 0)
{
    return [=](PointerEditor& editor, CObject*) {
        auto* found = dynamic_cast<CParamBridge*>(editor.find(bridge));
        double held = -1.0;
        if (found == nullptr || !found->getValues(group, 0, &held))
            return std::string("no value of ") + bridge;
        char text[32];
        std::snprintf(text, sizeof text, "%g", held);
        return std::string(text);
    };
}

std::string activeGroup(PointerEditor& editor, CObject*)
{
    auto* selector = dynamic_cast<CParamGroupSelector*>(editor.find("ui.groupsel"));
    return selector != nullptr ? "group " + std::to_string(selector->groupIndex) : "no group selector";
}

/// A setting's text as the editor mirrors it ("ui.local-data.ui-scale", "scale").
std::function<std::string(PointerEditor&, CObject*)> setting(const char* path, const char* attribute)
{
    return [=](PointerEditor& editor, CObject*) {
        CObject* shared = editor.find(path);
        return shared != nullptr ? pwtest::str(shared->getAttrString(CString(attribute))) : std::string("none");
    };
}

/// Whether the view at path (from the editor's root) has state name active.
std::function<std::string(PointerEditor&, CObject*)> state(const char* path, const char* name)
{
    return [=](PointerEditor& editor, CObject*) {
        auto* view = dynamic_cast<CViewBaseState*>(editor.find(path));
        return view == nullptr ? std::string("none") : view->isStateActive(CString(name)) ? "on" : "off";
    };
}

/// Whether the clicked text control has an edit box open on it.
std::string editBox(PointerEditor&, CObject* control)
{
    return control->findObject(CString(".temp-editbox")) != nullptr ? "editing" : "not editing";
}

/// The gain knob's parameter written to value in group (0 the first), as one change.
std::function<void(PointerEditor&)> setGain(double gain, int32_t group = 0)
{
    return [=](PointerEditor& editor) {
        CUIParam* param = editor.editor.makeUIParam("ui.transgain-bridge");
        ASSERT_NE(param, nullptr);
        CElementValue v;
        v.v[0] = gain;
        param->beginChange(0, 1);
        param->setValue(0, v, group);
        param->endChange();
        editor.settle();
    };
}

std::function<void(PointerEditor&)> selectGroup(int32_t index)
{
    return [=](PointerEditor& editor) {
        auto* selector = dynamic_cast<CParamGroupSelector*>(editor.find("ui.groupsel"));
        ASSERT_NE(selector, nullptr);
        ASSERT_EQ(selector->selectGroup(index), nullptr);
        editor.settle();
    };
}

const char* const kScale = "ui.local-data.ui-scale";
const char* const kLevel = "ui.global-data.oversampling-level";

// Each click through the window's pointer input, at the centre of the control, does what
// the control is for, and only the click does it.
TEST(EditorPointer, EachClickAtAControlsCentreDoesWhatItIsFor)
{
    const std::vector<std::string> settings = {"title-strip.settings"};
    const std::vector<std::string> routing = {"title-strip.routing"};
    const Click clicks[] = {
        // The main window's title strip.
        {"Presets opens the preset manager", {}, "title-strip.presets", nullptr, windowCount, "2 windows"},
        {"Routing opens the routing window", {}, "title-strip.routing", nullptr, windowCount, "2 windows"},
        {"the routing's arrow opens its presets' list", {}, "title-strip.routing.quick-routing-presets", nullptr,
         windowCount, "2 windows"},
        {"the quick presets open their list", {}, "title-strip.quick-presets", nullptr, windowCount, "2 windows"},
        {"Info opens the settings", {}, "title-strip.settings", nullptr, windowCount, "2 windows"},
        {"A/B switches to B", {}, "title-strip.plugin-buttons.ab", nullptr,
         state("ui.main-window.title-strip.plugin-buttons.copy", "b-state"), "on"},
        {"A>B copies A to B", {}, "title-strip.plugin-buttons.copy",
         [](PointerEditor& editor) {
             // B is made once, as A stood then; A changes afterwards.
             auto* ab = editor.find("ui.main-window.title-strip.plugin-buttons.ab");
             editor.click(ab);
             editor.click(ab);
             setGain(0.9)(editor);
         },
         [](PointerEditor& editor, CObject*) {
             // B shows what A had: seen by switching to B and back.
             auto* ab = editor.find("ui.main-window.title-strip.plugin-buttons.ab");
             editor.click(ab);
             const std::string shown = value("ui.transgain-bridge")(editor, nullptr);
             editor.click(ab);
             return shown;
         },
         "0.9"},
        {"Reset all resets the parameters", {}, "title-strip.plugin-buttons.reset-all", setGain(0.9),
         value("ui.transgain-bridge"), nullptr},
        {"the instance name opens its edit box", {}, "title-strip.instance-name", nullptr, editBox, "editing"},
        // The bottom bar.
        {"group 2's button selects it", {}, "bottom-frame.group-bar.selector-group.button1", nullptr, activeGroup,
         "group 1"},
        {"group 3's button selects it", {}, "bottom-frame.group-bar.selector-group.button2", nullptr, activeGroup,
         "group 2"},
        {"group 4's button selects it", {}, "bottom-frame.group-bar.selector-group.button3", nullptr, activeGroup,
         "group 3"},
        {"group 1's button selects it", {}, "bottom-frame.group-bar.selector-group.button0", selectGroup(2),
         activeGroup, "group 0"},
        {"Copy to opens the groups' list", {}, "bottom-frame.group-bar.copy", nullptr, windowCount, "2 windows"},
        {"Reset resets the group", {}, "bottom-frame.group-bar.reset", setGain(0.9), value("ui.transgain-bridge"),
         nullptr},
        {"Undo takes the change back", {}, "bottom-frame.history.button-undo", setGain(0.9),
         value("ui.transgain-bridge"), nullptr},
        {"the history button opens its list", {}, "bottom-frame.history.button-select", setGain(0.9), windowCount,
         "2 windows"},
        // The knob panel.
        {"the algorithm's selector flips it", {}, "knobs.row2.selectors.mainalgo.object0.button", nullptr,
         value("ui.mainalgo-bridge"), "0"},
        {"the oversampling's selector opens its list", {}, "knobs.row2.selectors.oversampling-row.oversampling.object0.button",
         nullptr, windowCount, "2 windows"},
        {"LP switches linear-phase oversampling on", {}, "knobs.row2.selectors.oversampling-row.lp-oversampling",
         nullptr, value("ui.lp-oversampling-enable-bridge"), "1"},
        {"Bypass switches it on", {}, "knobs.row3.switches.bypass", nullptr, value("ui.bypass-enable-bridge"), "1"},
        {"Solo switches it on", {}, "knobs.row3.switches.solo", nullptr, value("ui.channel-group-solo-bridge"), "1"},
        {"All ch. switches it on", {}, "knobs.row3.switches.show-all", nullptr, value("ui.show-all-channels-bridge"),
         "1"},
        {"a knob's read-out opens its edit box", {}, "knobs.row1.transgain.knob-base.readout", nullptr, editBox,
         "editing"},
        // The settings window.
        {"80% stores the scale", settings, "page.settings.scale-row.selector-scale.button0", nullptr,
         setting(kScale, "scale"), "0.8000"},
        {"125% stores the scale", settings, "page.settings.scale-row.selector-scale.button2", nullptr,
         setting(kScale, "scale"), "1.2500"},
        {"Lin-Phase stores the phase", settings, "page.settings.oversampling-row.selector-shared-attr.button1",
         nullptr, setting("ui.local-data.lp-oversampling-enable", "lp-oversampling-enable"), "1"},
        {"Red stores the scheme", settings, "page.settings.palette-row.selector-palette.button2", nullptr,
         setting("ui.local-data.ui-color-scheme", "palette-name"), "Red"},
        {"What's new opens the release notes", settings, "page.credits.button-whatsnew", nullptr, windowCount,
         "3 windows"},
        {"Global Plug-In Settings opens them", settings, "page.credits.button-global-settings", nullptr,
         windowCount, "3 windows"},
        // The global settings window.
        {"1X stores the automatic level", {"title-strip.settings", "page.credits.button-global-settings"},
         "page.settings.oversampling-row.selector-oversampling.button0", nullptr, setting(kLevel, "oversampling-level"),
         "-1"},
        {"8X stores the automatic level", {"title-strip.settings", "page.credits.button-global-settings"},
         "page.settings.oversampling-row.selector-oversampling.button3", nullptr, setting(kLevel, "oversampling-level"),
         "2"},
        {"Reset puts the wheel's precision back", {"title-strip.settings", "page.credits.button-global-settings"},
         "page.settings.mouse-wheel-precision.slider-row.reset",
         [](PointerEditor& editor) {
             CObject* shared = editor.find("ui.global-data.mouse-wheel-precision");
             ASSERT_NE(shared, nullptr);
             ASSERT_EQ(shared->setAttrText(CString("mouse-wheel-precision"), CString("0.9"), true), nullptr);
         },
         setting("ui.global-data.mouse-wheel-precision", "mouse-wheel-precision"), "0.5"},
        // The routing window and the windows it opens.
        {"Channel labels opens its window", routing, "buttons.chanlabels", nullptr, windowCount, "3 windows"},
        {"Group names opens its window", routing, "buttons.groupnames", nullptr, windowCount, "3 windows"},
        {"Routing presets opens its manager", routing, "buttons.routing-presets", nullptr, windowCount, "3 windows"},
        {"an input's button opens its list", routing, "body.channels.inputs.object0.button", nullptr, windowCount,
         "3 windows"},
        {"Close closes the routing window", routing, "buttons.close", nullptr, windowCount, "1 windows"},
        {"Close closes the channel labels", {"title-strip.routing", "buttons.chanlabels"}, "buttons.close", nullptr,
         windowCount, "2 windows"},
        {"Close closes the group names", {"title-strip.routing", "buttons.groupnames"}, "buttons.close", nullptr,
         windowCount, "2 windows"},
        // The instance name's copy and paste.
        {"Copy closes the copy and paste", {"R title-strip.instance-name"}, "copy", nullptr, windowCount, "1 windows"},
        {"Paste closes the copy and paste", {"R title-strip.instance-name"}, "paste", nullptr, windowCount,
         "1 windows"},
    };
    for (const Click& click : clicks) {
        SCOPED_TRACE(click.what);
        PointerEditor editor;
        ASSERT_NE(editor.editor.root, nullptr);
        CObject* root = openWindows(editor, click.openers);
        ASSERT_NE(root, nullptr);
        CObject* control = findFrom(editor, root, click.control);
        ASSERT_NE(control, nullptr) << click.control;
        const std::string expected = click.expected != nullptr ? click.expected : click.observe(editor, control);
        if (click.prepare)
            click.prepare(editor);
        const std::string before = click.observe(editor, control);
        ASSERT_NE(before, expected) << "already so before the click";
        ASSERT_TRUE(editor.click(control)) << click.control << " shows nowhere";
        EXPECT_EQ(click.observe(editor, control), expected);
        // The settings are the process's: the next row, and the next test, start from the
        // defaults.
        for (const auto& [name, text] : {std::pair{"lp-oversampling-enable", "0"}, std::pair{"ui-scale", "1.0"},
                                         std::pair{"ui-color-scheme", "Military"}})
            EXPECT_TRUE(pwtest::storeTextSetting(CLocalData::instance(), name, text)) << name;
        for (const auto& [name, text] : {std::pair{"oversampling-level", "1"}, std::pair{"mouse-wheel-precision", "0.5"}})
            EXPECT_TRUE(pwtest::storeTextSetting(CGlobalData::instance(), name, text)) << name;
    }
}

// A knob dragged from the centre of its cap through the window's pointer input changes its
// parameter; the same press and release without a move changes nothing.
TEST(EditorPointer, AKnobDraggedFromItsCentreChangesItsParameter)
{
    PointerEditor editor;
    ASSERT_NE(editor.editor.root, nullptr);
    CObject* knob = editor.find("ui.main-window.knobs.row1.transgain.knob-base");
    ASSERT_NE(knob, nullptr);
    const auto gain = value("ui.transgain-bridge");
    const std::string start = gain(editor, nullptr);
    ASSERT_TRUE(editor.click(knob));
    EXPECT_EQ(gain(editor, nullptr), start) << "a click without a move";

    Point at;
    ASSERT_TRUE(PointerEditor::centreOf(knob, at));
    CWindowRenderer* window = PointerEditor::windowOf(knob);
    editor.inject(window, WindowEvent::PointerMove, at);
    editor.inject(window, WindowEvent::ButtonDown, at, kStateLeft);
    for (int step = 1; step <= 4; ++step)
        editor.inject(window, WindowEvent::PointerMove, {at.x, at.y - 10 * step}, kStateLeft);
    editor.inject(window, WindowEvent::ButtonUp, {at.x, at.y - 40});
    editor.settle();
    EXPECT_GT(std::stod(gain(editor, nullptr)), std::stod(start)) << "dragged up";
}

} // namespace

namespace {

/// The text of the first paragraph of a text view.
std::string firstParagraph(CObject* view)
{
    auto* text = dynamic_cast<CTextView*>(view);
    CTextParagraph* paragraph = text != nullptr ? text->wrapper->getParagraph(0) : nullptr;
    return paragraph != nullptr ? pwtest::str(paragraph->text) : std::string("<none>");
}

/// The number of pixels of the rectangle (window pixels) that differ between two reads.
int32_t changedPixels(const std::vector<uint32_t>& before, const std::vector<uint32_t>& after)
{
    int32_t changed = 0;
    for (size_t i = 0; i < before.size() && i < after.size(); ++i)
        changed += before[i] != after[i] ? 1 : 0;
    return changed;
}

std::vector<uint32_t> pixelsOf(CWindowRenderer* window, const CRealRect& rect)
{
    std::vector<uint32_t> read;
    for (int32_t y = static_cast<int32_t>(rect.y); y < static_cast<int32_t>(rect.y + rect.height); ++y)
        for (int32_t x = static_cast<int32_t>(rect.x); x < static_cast<int32_t>(rect.x + rect.width); ++x)
            read.push_back(PointerEditor::pixel(window, x, y));
    return read;
}

// A click on a knob's read-out or on the instance name opens an edit box whose read-out
// fills the box: what the user types shows in it as it is typed, and the keys move the caret
// in what shows ("12", Home, "-" gives "-12").
TEST(EditorPointer, TheEditBoxShowsWhatIsTypedWhereItIsTyped)
{
    for (const char* path : {"ui.main-window.knobs.row1.transgain.knob-base.readout",
                             "ui.main-window.title-strip.instance-name"}) {
        SCOPED_TRACE(path);
        PointerEditor editor;
        ASSERT_NE(editor.editor.root, nullptr);
        CObject* readout = editor.find(path);
        ASSERT_TRUE(editor.click(readout));
        auto* box = dynamic_cast<CView*>(readout->findObject(CString(".temp-editbox")));
        ASSERT_NE(box, nullptr) << "no edit box opened";
        auto* typed = dynamic_cast<CView*>(box->findObject(CString(".readout")));
        ASSERT_NE(typed, nullptr);
        const CRealRect& outer = box->area->clipRect;
        const CRealRect& inner = typed->area->clipRect;
        EXPECT_GE(outer.width, 20.0);
        EXPECT_GE(outer.height, 10.0);
        EXPECT_DOUBLE_EQ(inner.x, outer.x);
        EXPECT_DOUBLE_EQ(inner.y, outer.y);
        EXPECT_DOUBLE_EQ(inner.width, outer.width) << "the read-out fills its box";
        EXPECT_DOUBLE_EQ(inner.height, outer.height);

        CWindowRenderer* window = PointerEditor::windowOf(box);
        ASSERT_NE(window, nullptr);
        // What shows selected at first goes with the first key.
        ASSERT_TRUE(headlessInjectKey(window->window, false, 0xFFFF, 0));   // Delete
        editor.settle();
        const std::vector<uint32_t> empty = pixelsOf(window, outer);
        ASSERT_TRUE(headlessInjectKey(window->window, false, '1', 0));
        editor.settle();
        EXPECT_GT(changedPixels(empty, pixelsOf(window, outer)), 10) << "the typed digit shows";
        ASSERT_TRUE(headlessInjectKey(window->window, false, '2', 0));
        ASSERT_TRUE(headlessInjectKey(window->window, false, 0xFF50, 0));   // Home
        ASSERT_TRUE(headlessInjectKey(window->window, false, '-', 0));
        editor.settle();
        EXPECT_EQ(firstParagraph(typed), "-12");
    }
}

} // namespace

namespace {

/// Lets the views' state animations run their course (their longest takes 0.3 s), then
/// settles.
void afterAnimations(PointerEditor& editor)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    editor.settle();
}

CRealRect rectOf(CObject* view)
{
    auto* placed = dynamic_cast<CView*>(view);
    return placed != nullptr && placed->area != nullptr ? placed->area->clipRect : CRealRect();
}

// The pointer over a knob shows its scale labels around it, whole, where they lie outside
// the knob (the top one over the caption, the first and last beside the knob); the pointer
// leaving the window hides them again.
TEST(EditorPointer, AHoveredKnobShowsItsLabelsWhole)
{
    PointerEditor editor;
    ASSERT_NE(editor.editor.root, nullptr);
    CObject* knob = editor.find("ui.main-window.knobs.row1.transgain.knob-base");
    CObject* labels = editor.find("ui.main-window.knobs.row1.transgain.knob-base.knob-labels");
    ASSERT_NE(knob, nullptr);
    ASSERT_NE(labels, nullptr);
    CWindowRenderer* window = PointerEditor::windowOf(knob);
    const CRealRect knobRect = rectOf(knob);
    std::vector<CObject*> shown;
    for (CObject* child : labels->children)
        if (dynamic_cast<CTextView*>(child) != nullptr)
            shown.push_back(child);
    ASSERT_EQ(shown.size(), 7u);
    std::vector<std::vector<uint32_t>> hidden;
    for (CObject* label : shown)
        hidden.push_back(pixelsOf(window, rectOf(label)));

    Point at;
    ASSERT_TRUE(PointerEditor::centreOf(knob, at));
    editor.inject(window, WindowEvent::PointerMove, at);
    afterAnimations(editor);
    for (size_t i = 0; i < shown.size(); ++i) {
        SCOPED_TRACE("label " + std::to_string(i) + " " + pwtest::str(shown[i]->getAttrString(CString("title"))));
        // Each label's whole box shows, also where it lies outside the knob.
        const CRealRect rect = rectOf(shown[i]);
        EXPECT_DOUBLE_EQ(rect.width, 16.0);
        EXPECT_DOUBLE_EQ(rect.height, 12.0);
        EXPECT_GT(changedPixels(hidden[i], pixelsOf(window, rect)), 3) << "the label draws";
    }
    const CRealRect top = rectOf(shown[3]);
    EXPECT_LT(top.y, knobRect.y) << "the top label lies above the knob";
    const CRealRect first = rectOf(shown[0]);
    EXPECT_LT(first.x, knobRect.x) << "the first label lies left of the knob";

    editor.inject(window, WindowEvent::PointerLeave, {-10, -10});
    afterAnimations(editor);
    for (size_t i = 0; i < shown.size(); ++i)
        EXPECT_EQ(changedPixels(hidden[i], pixelsOf(window, rectOf(shown[i]))), 0) << "label " << i << " gone";
}

} // namespace

namespace {

// A drag of a knob that ends with the pointer outside it takes the knob's scale labels
// away with it. The drag hides the pointer and puts it back on the knob at the release;
// where the window system does not move it back, it reports the pointer's leaving after
// the release, and the labels go then.
TEST(EditorPointer, AKnobDragEndingAwayFromTheKnobHidesItsLabels)
{
    struct Case
    {
        const char* what;
        Point release;      // window pixels; y: the knob's centre
        bool leave;         // the window system reports the pointer's leaving after the release
        bool shown;         // the labels show after the release
    };
    // The pointer moves across only, which leaves a knob's value (and look) as it was.
    const Case cases[] = {
        {"released left of the window, the pointer put back on the knob", {-60, 0}, false, true},
        {"released left of the window, then reported gone", {-60, 0}, true, false},
        {"released right of the window, then reported gone", {900, 0}, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PointerEditor editor;
        ASSERT_NE(editor.editor.root, nullptr);
        CObject* knob = editor.find("ui.main-window.knobs.row1.transgain.knob-base");
        auto* labels = dynamic_cast<CView*>(editor.find("ui.main-window.knobs.row1.transgain.knob-base.knob-labels"));
        ASSERT_NE(knob, nullptr);
        ASSERT_NE(labels, nullptr);
        CWindowRenderer* window = PointerEditor::windowOf(knob);
        ASSERT_NE(window, nullptr);
        const std::vector<uint32_t> hidden = pixelsOf(window, rectOf(labels));

        ASSERT_TRUE(editor.pressAt(knob));
        afterAnimations(editor);
        EXPECT_GT(changedPixels(hidden, pixelsOf(window, rectOf(labels))), 20) << "the labels show while held";
        Point at;
        ASSERT_TRUE(PointerEditor::centreOf(knob, at));
        const Point release{c.release.x, at.y};
        editor.inject(window, WindowEvent::PointerMove, {at.x + 20, at.y}, kStateLeft);
        editor.inject(window, WindowEvent::PointerMove, release, kStateLeft);
        editor.inject(window, WindowEvent::ButtonUp, release, 0);
        if (c.leave)
            editor.inject(window, WindowEvent::PointerLeave, release, 0);
        afterAnimations(editor);
        if (c.shown)
            EXPECT_GT(changedPixels(hidden, pixelsOf(window, rectOf(labels))), 20) << "the labels show";
        else
            EXPECT_EQ(changedPixels(hidden, pixelsOf(window, rectOf(labels))), 0) << "the labels are gone";
    }
}

} // namespace

namespace {

/// One notch of the wheel at at (window pixels): +1 away from the user, -1 towards.
void wheelAt(PointerEditor& editor, CWindowRenderer* window, Point at, int32_t notch)
{
    int32_t left = 0, top = 0, width = 0, height = 0;
    ASSERT_TRUE(windowBounds(window->window, left, top, width, height));
    editor.inject(window, WindowEvent::PointerMove, at);
    WindowRecord record;
    record.event = WindowEvent::Wheel;
    record.x = left + at.x;
    record.y = top + at.y;
    record.wheel = notch;
    ASSERT_TRUE(headlessWindowInject(window->window, record));
    editor.settle();
}

// A parameter's switch toggles on every notch of the wheel over it, whichever way it turns,
// as it does on a click.
TEST(EditorPointer, AWheelNotchOverAParameterSwitchTogglesIt)
{
    struct Switch
    {
        const char* what;
        std::vector<std::string> openers;
        const char* control;
        const char* bridge;
    };
    const Switch switches[] = {
        {"Bypass", {}, "knobs.row3.switches.bypass", "ui.bypass-enable-bridge"},
        {"Solo", {}, "knobs.row3.switches.solo", "ui.channel-group-solo-bridge"},
        {"All ch.", {}, "knobs.row3.switches.show-all", "ui.show-all-channels-bridge"},
        {"LP", {}, "knobs.row2.selectors.oversampling-row.lp-oversampling", "ui.lp-oversampling-enable-bridge"},
        {"the anti-denormal box", {"title-strip.settings"}, "page.settings.denorm-enable", "ui.denorm-enable-bridge"},
    };
    for (const Switch& control : switches) {
        SCOPED_TRACE(control.what);
        PointerEditor editor;
        ASSERT_NE(editor.editor.root, nullptr);
        CObject* root = openWindows(editor, control.openers);
        ASSERT_NE(root, nullptr);
        CObject* view = findFrom(editor, root, control.control);
        ASSERT_NE(view, nullptr);
        CWindowRenderer* window = PointerEditor::windowOf(view);
        ASSERT_NE(window, nullptr);
        const auto observe = value(control.bridge);
        const std::string first = observe(editor, nullptr);
        ASSERT_TRUE(first == "0" || first == "1") << first;
        const std::string second = first == "0" ? "1" : "0";
        // A page that holds the switch below its fold scrolls to it under the wheel turned
        // over its scroll bar.
        int32_t left = 0, top = 0, width = 0, height = 0;
        ASSERT_TRUE(windowBounds(window->window, left, top, width, height));
        for (int notch = 0; notch < 12 && rectOf(view).height < 20.0; ++notch)
            wheelAt(editor, window, {width - 11, height / 2}, -1);
        ASSERT_EQ(observe(editor, nullptr), first) << "the wheel elsewhere leaves it";
        Point at;
        ASSERT_TRUE(PointerEditor::centreOf(view, at)) << "shows nowhere";
        wheelAt(editor, window, at, 1);
        EXPECT_EQ(observe(editor, nullptr), second) << "a notch away";
        wheelAt(editor, window, at, -1);
        EXPECT_EQ(observe(editor, nullptr), first) << "a notch towards";
        wheelAt(editor, window, at, -1);
        EXPECT_EQ(observe(editor, nullptr), second) << "another notch towards";
        editor.inject(window, WindowEvent::PointerLeave, {-10, -10});
        editor.settle();
    }
}

// The buttons that run a command (Info in the title strip, the maker's pages, the update
// check, the release notes, the global settings) light up under the pointer and look
// pushed while held; released elsewhere they do nothing.
TEST(EditorPointer, CommandButtonsLookHoveredAndPushed)
{
    const std::vector<std::string> settings = {"title-strip.settings"};
    const std::pair<std::vector<std::string>, const char*> buttons[] = {
        {{}, "title-strip.settings"},
        {settings, "page.credits.button-vendor"},
        {settings, "page.credits.button-productsurvey"},
        {settings, "page.credits.button-check"},
        {settings, "page.credits.button-whatsnew"},
        {settings, "page.credits.button-global-settings"},
    };
    for (const auto& [openers, path] : buttons) {
        SCOPED_TRACE(path);
        PointerEditor editor;
        ASSERT_NE(editor.editor.root, nullptr);
        CObject* root = openWindows(editor, openers);
        ASSERT_NE(root, nullptr);
        CObject* button = findFrom(editor, root, path);
        ASSERT_NE(button, nullptr);
        CWindowRenderer* window = PointerEditor::windowOf(button);
        ASSERT_NE(window, nullptr);
        const CRealRect rect = rectOf(button);
        const size_t windows = editor.windows().size();
        editor.inject(window, WindowEvent::PointerMove, {1, 1});
        editor.settle();
        const std::vector<uint32_t> rest = pixelsOf(window, rect);
        Point at;
        ASSERT_TRUE(PointerEditor::centreOf(button, at));
        editor.inject(window, WindowEvent::PointerMove, at);
        editor.settle();
        const std::vector<uint32_t> hover = pixelsOf(window, rect);
        EXPECT_GT(changedPixels(rest, hover), 20) << "the hovered look";
        editor.inject(window, WindowEvent::ButtonDown, at, kStateLeft);
        editor.settle();
        const std::vector<uint32_t> pushed = pixelsOf(window, rect);
        EXPECT_GT(changedPixels(hover, pushed), 20) << "the pushed look";
        editor.injectAtScreen(window, WindowEvent::ButtonUp, -4000, -4000);
        editor.inject(window, WindowEvent::PointerMove, {1, 1});
        editor.settle();
        EXPECT_EQ(changedPixels(rest, pixelsOf(window, rect)), 0) << "back at rest";
        EXPECT_EQ(editor.windows().size(), windows) << "a press taken back opens nothing";
    }
}

// The palette buttons show the stored scheme as the active one; a stored name that is no
// scheme of the editor leaves none of them active.
TEST(EditorPointer, TheStoredSchemeIsThePaletteButtonShownActive)
{
    PointerEditor editor;
    ASSERT_NE(editor.editor.root, nullptr);
    CObject* root = openWindows(editor, {"title-strip.settings"});
    ASSERT_NE(root, nullptr);
    CObject* selector = findFrom(editor, root, "page.settings.palette-row.selector-palette");
    ASSERT_NE(selector, nullptr);
    auto activeButtons = [&] {
        std::string active;
        for (int i = 0; i < 5; ++i) {
            CObject* button = selector->findObject(CString((".button" + std::to_string(i)).c_str()));
            if (button == nullptr)
                return std::string("no button") + std::to_string(i);
            if (button->getAttrBool(CString("is-active")))
                active += std::to_string(i);
        }
        return active;
    };
    CWindowRenderer* window = PointerEditor::windowOf(selector);
    ASSERT_NE(window, nullptr);
    const CRealRect military = rectOf(selector->findObject(CString(".button0")));
    ASSERT_EQ(activeButtons(), "0");
    const std::vector<uint32_t> shown = pixelsOf(window, military);
    for (const auto& [name, expected] : {std::pair{"Red", "2"}, std::pair{"No such scheme", ""},
                                         std::pair{"Military", "0"}, std::pair{"", ""}}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(pwtest::storeTextSetting(CLocalData::instance(), "ui-color-scheme", name));
        editor.settle();
        EXPECT_EQ(activeButtons(), expected);
        if (std::string(expected) != "0") {
            EXPECT_GT(changedPixels(shown, pixelsOf(window, military)), 0) << "Military no longer shows active";
        }
    }
    EXPECT_TRUE(pwtest::storeTextSetting(CLocalData::instance(), "ui-color-scheme", "Military"));
}

/// The key typed in window with the modifiers (kKey bits) held: press and release.
void typeKey(PointerEditor& editor, CWindowRenderer* window, uint32_t keysym, uint32_t modifiers = 0)
{
    ASSERT_TRUE(headlessInjectKey(window->window, false, keysym, modifiers));
    ASSERT_TRUE(headlessInjectKey(window->window, true, keysym, modifiers));
    editor.settle();
}

// In the instance name's edit box the Ctrl rows of text editing reach the text: word moves,
// the ends of the text, word deletion and Ctrl+Tab's blanks.
TEST(EditorPointer, CtrlWithANamedKeyEditsTheTextBeingTyped)
{
    constexpr uint32_t kHome = 0xFF50, kEnd = 0xFF57, kLeft = 0xFF51, kRight = 0xFF53, kBackspace = 0xFF08,
                       kDelete = 0xFFFF, kTab = 0xFF09, kCtrl = brv::kKeyCtrl;
    struct Case
    {
        const char* what;
        std::vector<std::pair<uint32_t, uint32_t>> keys;   // keysym, modifiers
        const char* shown;
    };
    const Case cases[] = {
        {"Ctrl+Left goes to the word's start", {{kLeft, kCtrl}, {'X', 0}}, "ab Xcd"},
        {"Ctrl+Left twice goes to the word before", {{kLeft, kCtrl}, {kLeft, kCtrl}, {'X', 0}}, "Xab cd"},
        {"Ctrl+Right goes to the word's end", {{kHome, 0}, {kRight, kCtrl}, {'X', 0}}, "abX cd"},
        {"Ctrl+Home goes to the text's start", {{kHome, kCtrl}, {'X', 0}}, "Xab cd"},
        {"Ctrl+End goes to the text's end", {{kHome, 0}, {kEnd, kCtrl}, {'X', 0}}, "ab cdX"},
        {"Ctrl+Backspace deletes the word before", {{kBackspace, kCtrl}}, "ab "},
        {"Ctrl+Delete deletes the word after", {{kHome, 0}, {kDelete, kCtrl}}, " cd"},
        {"Ctrl+Tab puts in four blanks", {{kTab, kCtrl}}, "ab cd    "},
        {"Ctrl+B types nothing", {{'b', kCtrl}}, "ab cd"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PointerEditor editor;
        ASSERT_NE(editor.editor.root, nullptr);
        CObject* name = editor.find("ui.main-window.title-strip.instance-name");
        ASSERT_TRUE(editor.click(name));
        CObject* box = name->findObject(CString(".temp-editbox"));
        ASSERT_NE(box, nullptr) << "no edit box opened";
        CObject* typed = box->findObject(CString(".readout"));
        CWindowRenderer* window = PointerEditor::windowOf(box);
        ASSERT_NE(window, nullptr);
        typeKey(editor, window, kDelete);
        for (const char key : std::string("ab cd"))
            typeKey(editor, window, static_cast<uint32_t>(key));
        ASSERT_EQ(firstParagraph(typed), "ab cd");
        for (const auto& [keysym, modifiers] : c.keys)
            typeKey(editor, window, keysym, modifiers);
        EXPECT_EQ(firstParagraph(typed), c.shown);
        // Escape: the name stays as it was, and the box is gone before the key comes up.
        ASSERT_TRUE(headlessInjectKey(window->window, false, 0xFF1B, 0));
        editor.settle();
    }
}

// A value typed into a knob's read-out is one undo step when it changes the value; the
// value already shown, typed in another spelling, changes nothing and records no step.
TEST(EditorPointer, TypingTheValueShownRecordsNoUndoStep)
{
    struct Case
    {
        const char* typed;
        int32_t steps;
    };
    const Case cases[] = {{"0", 0}, {"0.00", 0}, {"3", 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        PointerEditor editor;
        ASSERT_NE(editor.editor.root, nullptr);
        CObject* readout = editor.find("ui.main-window.knobs.row1.transgain.knob-base.readout");
        ASSERT_NE(readout, nullptr);
        ASSERT_EQ(pwtest::str(readout->getAttrString(CString("title"))), "0.0") << "the gain starts at 0 dB";
        const int32_t before = editor.editor.client->undoHistoryNames.count();
        ASSERT_TRUE(editor.click(readout));
        CObject* box = readout->findObject(CString(".temp-editbox"));
        ASSERT_NE(box, nullptr) << "no edit box opened";
        CWindowRenderer* window = PointerEditor::windowOf(box);
        ASSERT_NE(window, nullptr);
        typeKey(editor, window, 0xFFFF);
        for (const char key : std::string(c.typed))
            typeKey(editor, window, static_cast<uint32_t>(key));
        ASSERT_TRUE(headlessInjectKey(window->window, false, 0xFF0D, 0));   // Enter
        editor.settle();
        ASSERT_EQ(readout->findObject(CString(".temp-editbox")), nullptr) << "Enter closes the box";
        EXPECT_EQ(editor.editor.client->undoHistoryNames.count(), before + c.steps);
    }
}

} // namespace

namespace {

// The transient meter's scale reads in hundredths ("0.00", "0.50", "1.00"), and every label
// draws whole inside the window, clear of the others: none is cut at the window's edge.
TEST(EditorPointer, TheTransientScaleLabelsShowInHundredthsWhole)
{
    PointerEditor editor;
    ASSERT_NE(editor.editor.root, nullptr);
    CObject* ruler = editor.find("ui.main-window.meters.trans-meter.meter-box.ruler-scale");
    ASSERT_NE(ruler, nullptr);
    CWindowRenderer* window = PointerEditor::windowOf(ruler);
    ASSERT_NE(window, nullptr);
    int32_t left = 0, top = 0, width = 0, height = 0;
    ASSERT_TRUE(windowBounds(window->window, left, top, width, height));
    std::vector<CObject*> labels;
    for (CObject* child : ruler->children)
        if (dynamic_cast<CTextView*>(child) != nullptr && rectOf(child).width > 0.0)
            labels.push_back(child);
    ASSERT_GE(labels.size(), 2u) << "the scale shows its labels";
    const uint32_t background = PointerEditor::pixel(window, static_cast<int32_t>(rectOf(ruler).x) + 1,
                                                     static_cast<int32_t>(rectOf(ruler).y) + 1);
    for (size_t i = 0; i < labels.size(); ++i) {
        const std::string title = pwtest::str(labels[i]->getAttrString(CString("title")));
        SCOPED_TRACE(title);
        ASSERT_EQ(title.size(), 4u);
        EXPECT_EQ(title[1], '.');
        auto* text = dynamic_cast<CView*>(labels[i]);
        const CRealRect box = text->area->totalRect;
        const CRealRect shown = rectOf(labels[i]);
        EXPECT_GE(box.x, 0.0) << "inside the window";
        EXPECT_LE(box.x + box.width, static_cast<double>(width)) << "inside the window";
        EXPECT_DOUBLE_EQ(shown.width, box.width) << "nothing of it clipped";
        EXPECT_DOUBLE_EQ(shown.height, box.height) << "nothing of it clipped";
        if (i + 1 < labels.size()) {
            const CRealRect next = rectOf(labels[i + 1]);
            EXPECT_TRUE(shown.x + shown.width <= next.x || next.x + next.width <= shown.x) << "clear of the next";
        }
        // Its text draws: pixels of the box that are not the scale's background.
        int32_t inked = 0;
        for (uint32_t pixel : pixelsOf(window, shown))
            inked += pixel != background ? 1 : 0;
        EXPECT_GT(inked, 8);
    }
}

} // namespace

namespace {

/// What a window shows: its pixels, a row after another.
struct Screen
{
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint32_t> pixels;

    uint32_t at(int32_t x, int32_t y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

Screen screenOf(CWindowRenderer* window)
{
    Screen screen;
    int32_t left = 0, top = 0;
    EXPECT_TRUE(windowBounds(window->window, left, top, screen.width, screen.height));
    for (int32_t y = 0; y < screen.height; ++y)
        for (int32_t x = 0; x < screen.width; ++x)
            screen.pixels.push_back(PointerEditor::pixel(window, x, y));
    return screen;
}

/// A rectangle of whole window pixels, right and bottom edges excluded; empty when x1 <= x0.
struct Box
{
    int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;

    bool isEmpty() const { return x1 <= x0 || y1 <= y0; }
    bool contains(int32_t x, int32_t y) const { return x >= x0 && x < x1 && y >= y0 && y < y1; }
    bool meets(const Box& other) const
    {
        return !isEmpty() && !other.isEmpty() && x0 < other.x1 && other.x0 < x1 && y0 < other.y1 && other.y0 < y1;
    }
    void add(int32_t x, int32_t y)
    {
        if (isEmpty()) {
            *this = Box{x, y, x + 1, y + 1};
            return;
        }
        x0 = std::min(x0, x);
        y0 = std::min(y0, y);
        x1 = std::max(x1, x + 1);
        y1 = std::max(y1, y + 1);
    }
};

Box boxOf(const CRealRect& rect)
{
    return Box{static_cast<int32_t>(std::floor(rect.x)), static_cast<int32_t>(std::floor(rect.y)),
               static_cast<int32_t>(std::ceil(rect.x + rect.width)), static_cast<int32_t>(std::ceil(rect.y + rect.height))};
}

/// The bounds of the pixels of area (cut to the screens) that differ between two screens.
Box inkBetween(const Screen& before, const Screen& after, Box area)
{
    area.x0 = std::max(area.x0, 0);
    area.y0 = std::max(area.y0, 0);
    area.x1 = std::min(area.x1, after.width);
    area.y1 = std::min(area.y1, after.height);
    Box ink;
    for (int32_t y = area.y0; y < area.y1; ++y)
        for (int32_t x = area.x0; x < area.x1; ++x)
            if (before.at(x, y) != after.at(x, y))
                ink.add(x, y);
    return ink;
}

/// The knobs of the main window that carry scale labels, in tree order.
void collectKnobs(CObject* object, std::vector<CObject*>& found)
{
    for (CObject* child : object->children) {
        Point at;
        if (dynamic_cast<CKnob*>(child) != nullptr && child->findObject(CString(".knob-labels")) != nullptr &&
            PointerEditor::centreOf(child, at))
            found.push_back(child);
        collectKnobs(child, found);
    }
}

class KnobLabelsOnScreen : public ::testing::Test
{
protected:
    void TearDown() override { producteditortest::useUiScale(1.0); }
};

// The pointer over any knob shows every one of its scale labels whole, at each scale: each
// label's text draws as wide and as high as its font sets it (nothing of it cut at the
// knob's edge or at the label's box), inside the window, clear of the other labels and of
// whatever the knob's caption still shows.
TEST_F(KnobLabelsOnScreen, EveryLabelOfAHoveredKnobIsDrawnWholeAtEachScale)
{
    for (double scale : {1.0, 0.8}) {
        SCOPED_TRACE("scale " + std::to_string(scale));
        producteditortest::useUiScale(scale);
        PointerEditor editor;
        ASSERT_NE(editor.editor.root, nullptr);
        CObject* mainWindow = editor.find("ui.main-window");
        ASSERT_NE(mainWindow, nullptr);
        std::vector<CObject*> knobs;
        collectKnobs(mainWindow, knobs);
        ASSERT_GE(knobs.size(), 11u);
        for (CObject* knob : knobs) {
            SCOPED_TRACE(pwtest::str(knob->fullName));
            CWindowRenderer* window = PointerEditor::windowOf(knob);
            ASSERT_NE(window, nullptr);
            auto* caption = dynamic_cast<CTextView*>(knob->parent->findObject(CString(".caption")));
            ASSERT_NE(caption, nullptr);
            std::vector<CTextView*> labels;
            for (CObject* child : knob->findObject(CString(".knob-labels"))->children)
                if (auto* label = dynamic_cast<CTextView*>(child))
                    labels.push_back(label);
            // One label per text of the knob's scale; steps that share a text (the Mode
            // knob's reserved modes) share its label.
            auto* scaleList = dynamic_cast<CValueList*>(knob->findObject(CString(".knob-labels.scale")));
            ASSERT_NE(scaleList, nullptr);
            size_t texts = 0;
            for (int32_t i = 0; i < scaleList->values.count(); ++i)
                texts += i == 0 || !(scaleList->values[i] == scaleList->values[i - 1]) ? 1 : 0;
            ASSERT_GE(texts, 2u);
            ASSERT_EQ(labels.size(), texts);

            // What the caption draws: the window with it and without it.
            const Screen plain = screenOf(window);
            const double opacity = caption->getAttrReal(CString("opacity"));
            ASSERT_EQ(caption->setAttrReal(CString("opacity"), 0.0, true), nullptr);
            editor.settle();
            const Screen uncaptioned = screenOf(window);
            ASSERT_EQ(caption->setAttrReal(CString("opacity"), opacity, true), nullptr);
            editor.settle();
            ASSERT_EQ(screenOf(window).pixels, plain.pixels);

            Point at;
            ASSERT_TRUE(PointerEditor::centreOf(knob, at));
            editor.inject(window, WindowEvent::PointerMove, at);
            afterAnimations(editor);
            const Screen hovered = screenOf(window);
            // The same without the labels: what they draw is what differs.
            auto* ring = dynamic_cast<CView*>(knob->findObject(CString(".knob-labels")));
            ASSERT_EQ(ring->setAttrReal(CString("opacity"), 0.0, true), nullptr);
            editor.settle();
            const Screen bare = screenOf(window);
            ASSERT_EQ(ring->setAttrReal(CString("opacity"), 1.0, true), nullptr);
            editor.settle();

            std::vector<Box> inks;
            for (CTextView* label : labels) {
                const std::string title = pwtest::str(label->getAttrString(CString("title")));
                SCOPED_TRACE("label '" + title + "'");
                const Box box = boxOf(label->area->totalRect);
                EXPECT_GE(box.x0, 0);
                EXPECT_GE(box.y0, 0);
                EXPECT_LE(box.x1, hovered.width);
                EXPECT_LE(box.y1, hovered.height);
                // The text as its font lays it out: a label cut short at the knob's edge or at
                // its box shows less of it.
                double textWidth = 0.0, textHeight = 0.0;
                label->wrapper->getTextSize(textWidth, textHeight);
                const Box ink = inkBetween(bare, hovered, box);
                ASSERT_FALSE(ink.isEmpty()) << "the label draws";
                EXPECT_GE(ink.x1 - ink.x0, textWidth - 3.0 * scale) << "as wide as its text";
                EXPECT_GE(ink.y1 - ink.y0, 5.0 * scale) << "as high as its glyphs";
                for (const Box& other : inks)
                    EXPECT_FALSE(ink.meets(other)) << "clear of the other labels";
                inks.push_back(ink);
            }
            // Where the caption still shows while the labels do, no label lies over its text.
            const Box captionBox = boxOf(caption->area->totalRect);
            for (int32_t y = std::max(captionBox.y0, 0); y < std::min(captionBox.y1, hovered.height); ++y)
                for (int32_t x = std::max(captionBox.x0, 0); x < std::min(captionBox.x1, hovered.width); ++x) {
                    const bool captionInk = plain.at(x, y) != uncaptioned.at(x, y);
                    if (!captionInk || bare.at(x, y) != plain.at(x, y))
                        continue;
                    for (const Box& ink : inks)
                        ASSERT_FALSE(ink.contains(x, y)) << "a label over the caption's text at " << x << ", " << y;
                }
            editor.inject(window, WindowEvent::PointerLeave, {-10, -10});
            afterAnimations(editor);
            EXPECT_EQ(screenOf(window).pixels, plain.pixels) << "the labels gone, the caption back";
        }
    }
}

// ALT held, the drag of a knob of the first row shows the overlay of the two active groups'
// values whole inside the window, though the knob lies too near the window's top for it to
// stand above the knob's labels; the release takes it away.
TEST(EditorPointer, AnAltDragOfATopRowKnobShowsTheGroupsOverlayInsideTheWindow)
{
    PointerEditor editor;
    ASSERT_NE(editor.editor.root, nullptr);
    // The host's third input feeds channel 3: group 2 is active beside group 1.
    auto* routing = dynamic_cast<CParamBridge*>(editor.find("ui.in-routing-bridge"));
    ASSERT_NE(routing, nullptr);
    ASSERT_GE(editor.editor.adapter->getAeffect()->numInputs, 3);
    const double third = 3.0;
    routing->setValue(0, 2, &third);
    editor.settle();
    auto* knob = dynamic_cast<CKnob*>(editor.find("ui.main-window.knobs.row1.transgain.knob-base"));
    auto* overlay = dynamic_cast<CView*>(editor.find("ui.main-window.knobs.row1.transgain.knob-base.knob-multichange"));
    ASSERT_NE(knob, nullptr);
    ASSERT_NE(overlay, nullptr);
    CWindowRenderer* window = PointerEditor::windowOf(knob);
    ASSERT_NE(window, nullptr);
    const Screen before = screenOf(window);

    ASSERT_TRUE(editor.pressAt(knob, kStateAlt));
    Point at;
    ASSERT_TRUE(PointerEditor::centreOf(knob, at));
    editor.inject(window, WindowEvent::PointerMove, {at.x, at.y - 6}, kStateLeft | kStateAlt);
    afterAnimations(editor);
    const Screen dragged = screenOf(window);
    ASSERT_TRUE(knob->isMultiChangeShown);
    CObject* items = overlay->findObject(CString(".items"));
    ASSERT_NE(items, nullptr);
    EXPECT_EQ(items->children.count(), 2) << "one item per active group";

    // The overlay lies inside the window, wholly shown, and draws at each of its edges.
    const Box box = boxOf(overlay->area->totalRect);
    EXPECT_GE(box.x0, 0);
    EXPECT_GE(box.y0, 0);
    EXPECT_LE(box.x1, dragged.width);
    EXPECT_LE(box.y1, dragged.height);
    EXPECT_DOUBLE_EQ(overlay->area->clipRect.height, overlay->area->totalRect.height) << "nothing of it clipped";
    EXPECT_DOUBLE_EQ(overlay->area->clipRect.width, overlay->area->totalRect.width) << "nothing of it clipped";
    ASSERT_GT(box.y1 - box.y0, 20);
    ASSERT_GT(box.x1 - box.x0, 40);
    const Box ink = inkBetween(before, dragged, box);
    EXPECT_LE(ink.x0, box.x0 + 1) << "its left edge draws";
    EXPECT_GE(ink.x1, box.x1 - 1) << "its right edge draws";
    EXPECT_LE(ink.y0, box.y0 + 1) << "its top edge draws";
    EXPECT_GE(ink.y1, box.y1 - 1) << "its bottom edge draws";
    // The group names and values in it: pixels of the middle that differ from the frame's.
    int32_t texts = 0;
    const uint32_t fill = dragged.at((box.x0 + box.x1) / 2, box.y0 + 6);
    for (int32_t y = box.y0 + 6; y < box.y1 - 6; ++y)
        for (int32_t x = box.x0 + 6; x < box.x1 - 6; ++x)
            texts += dragged.at(x, y) != fill ? 1 : 0;
    EXPECT_GT(texts, 40) << "the groups' names and values show";

    editor.inject(window, WindowEvent::ButtonUp, {at.x, at.y - 6}, kStateAlt);
    afterAnimations(editor);
    EXPECT_FALSE(knob->isMultiChangeShown);
    EXPECT_LT(overlay->totalOpacity, 0.01) << "the release takes the overlay away";
}

} // namespace

namespace {

/// The captions of the knob panel: its text views named "caption" or "...-caption".
void collectCaptions(CObject* object, std::vector<CTextView*>& found)
{
    for (CObject* child : object->children) {
        const std::string name = pwtest::str(child->fullName);
        const bool caption = name.size() >= 7 && name.compare(name.size() - 7, 7, "caption") == 0;
        Point at;
        if (auto* text = dynamic_cast<CTextView*>(child); text != nullptr && caption && PointerEditor::centreOf(child, at))
            found.push_back(text);
        collectCaptions(child, found);
    }
}

/// The runs of columns of rect in which some pixel stands out of the darkest of rect by more
/// than 40 in luminance (0 to 255): the glyphs and groups of glyphs that touch.
int32_t inkRuns(CWindowRenderer* window, const CRealRect& rect)
{
    const Box box = boxOf(rect);
    auto luminance = [](uint32_t pixel) {
        return 0.2126 * ((pixel >> 16) & 0xFF) + 0.7152 * ((pixel >> 8) & 0xFF) + 0.0722 * (pixel & 0xFF);
    };
    double darkest = 255.0;
    for (int32_t y = box.y0; y < box.y1; ++y)
        for (int32_t x = box.x0; x < box.x1; ++x)
            darkest = std::min(darkest, luminance(PointerEditor::pixel(window, x, y)));
    int32_t runs = 0;
    bool inRun = false;
    for (int32_t x = box.x0; x < box.x1; ++x) {
        bool ink = false;
        for (int32_t y = box.y0; y < box.y1 && !ink; ++y)
            ink = luminance(PointerEditor::pixel(window, x, y)) > darkest + 40.0;
        runs += ink && !inRun ? 1 : 0;
        inRun = ink;
    }
    return runs;
}

// The captions of the knob panel, in the smallest font, read letter by letter at 0.8 and
// 1.0: a column of background stands between most two letters ("Transient" is not
// "Trancient", whose letters run into each other in grey).
TEST_F(KnobLabelsOnScreen, TheLettersOfEveryCaptionStandApart)
{
    for (double scale : {0.8, 1.0}) {
        SCOPED_TRACE("scale " + std::to_string(scale));
        producteditortest::useUiScale(scale);
        PointerEditor editor;
        ASSERT_NE(editor.editor.root, nullptr);
        CObject* knobs = editor.find("ui.main-window.knobs");
        ASSERT_NE(knobs, nullptr);
        CWindowRenderer* window = PointerEditor::windowOf(knobs);
        ASSERT_NE(window, nullptr);
        std::vector<CTextView*> captions;
        collectCaptions(knobs, captions);
        ASSERT_GE(captions.size(), 12u);
        for (CTextView* caption : captions) {
            const std::string title = pwtest::str(caption->getAttrString(CString("title")));
            SCOPED_TRACE(title);
            const auto letters = static_cast<int32_t>(std::count_if(title.begin(), title.end(), [](char c) { return c != ' '; }));
            // Allows a pair in three that touch at a corner ("Tr", "ay", "ng").
            EXPECT_GE(inkRuns(window, caption->area->totalRect), (2 * letters + 2) / 3);
        }
    }
}

} // namespace
