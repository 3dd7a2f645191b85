// Every window of the user-interface document checked whole, as the editor opens it: the rules
// each window's root view and renderer follow (placement, position storing, blocking, timers,
// the status line that takes the hints), the names its views refer to, the colours it uses in
// all five colour schemes and how its texts read against what is drawn under them; the
// message and confirmation windows' behaviour; and where stored windows reopen.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Core/App/Application.h"
#include "Core/App/CGlobalData.h"
#include "Core/App/CLocalData.h"
#include "Core/Events/CTimer.h"
#include "Core/Objects/CAttrMap.h"
#include "Core/Objects/CHandlerMap.h"
#include "Core/Objects/CObject.h"
#include "Core/Objects/CSharedRoot.h"
#include "Core/Objects/CTypeRegistry.h"
#include "EditorTree.h"
#include "Other/Graphics/CColor.h"
#include "Other/Graphics/CImageSet.h"
#include "Other/Graphics/CPalette.h"
#include "Other/Graphics/CPaletteObject.h"
#include "Platform/UIPump.h"
#include "Platform/WindowSystem.h"
#include "Support/TestSupport.h"
#include "Support/TextContrast.h"
#include "UI/Controls/CKnob.h"
#include "UI/Controls/CPicture.h"
#include "UI/Controls/CWinConfirmation.h"
#include "UI/Meters/CLevelMeterBase.h"
#include "UI/Meters/CScrollerBar.h"
#include "UI/Text/CTextParagraph.h"
#include "UI/Text/CTextView.h"
#include "UI/Text/CTextWrapper.h"
#include "UI/Views/CView.h"
#include "UI/Windows/CWindowRenderer.h"

using namespace brv;
using producttest::EditorTree;

namespace {

pwtest::TemporaryAppDataFolders& g_folders = pwtest::programAppDataFolders();

const char* const kPalettes[] = {"Military", "Default", "Red", "Blue", "Green"};

std::string textOf(CObject* object, const char* attribute)
{
    return pwtest::str(object->getAttrString(CString(attribute)));
}

bool hasLine(const pwtest::LogCapture& log, const std::string& part)
{
    for (const std::string& line : log.lines)
        if (line.find(part) != std::string::npos)
            return true;
    return false;
}

std::string firstLines(const pwtest::LogCapture& log)
{
    std::string text;
    for (size_t i = 0; i < log.lines.size() && i < 5; ++i)
        text += log.lines[i] + "\n";
    return text;
}

void storeSetting(CApplicationData& store, const char* name, const char* text)
{
    ASSERT_TRUE(pwtest::storeTextSetting(store, name, text)) << name;
}

/// The root attributes a run-time template declares, read from an object made from it and
/// never set up (as the template gives them, before any opener passes its own).
std::map<std::string, std::string> declaredAttributes(CObject* ui, const std::string& tag)
{
    std::map<std::string, std::string> declared;
    CObject* probe = nullptr;
    CErrorChain* error = ui->addChild(&probe, CString(tag.c_str()), CString("declared-probe"), true);
    EXPECT_EQ(error, nullptr) << (error != nullptr ? pwtest::takeLines(error).front() : "");
    if (probe == nullptr)
        return declared;
    error = probe->applyTemplate(false);
    EXPECT_EQ(error, nullptr) << (error != nullptr ? pwtest::takeLines(error).front() : "");
    for (auto* attribute : probe->attributes)
        declared[pwtest::str(attribute->key)] = pwtest::str(attribute->value.getText());
    destroyObject(probe);
    return declared;
}

/// The run-time templates of the document that make a window (their root is a root view).
std::vector<std::string> windowTemplates(EditorTree& editor)
{
    std::vector<std::string> tags;
    CObject* ui = editor.root->findObject(CString("ui"));
    if (ui == nullptr)
        return tags;
    for (auto* node : ui->templates) {
        const std::string tag = pwtest::str(node->key);
        const auto declared = declaredAttributes(ui, tag);
        auto root = declared.find("is-root-view");
        if (root != declared.end() && root->second == "true")
            tags.push_back(tag);
    }
    std::sort(tags.begin(), tags.end());
    return tags;
}

/// A popup list opened a second time, on a list of another kind: the window template's tag
/// and what follows "#" names the case.
constexpr const char* kPresetBanksList = "ui:window-app-popup-list#banks";

/// The window template of a tag that may name a case after "#".
std::string templateOf(const std::string& tag)
{
    return tag.substr(0, tag.find('#'));
}

/// What an opener passes to a window of tag so that it has what to show.
std::vector<std::pair<const char*, const char*>> openerAttributes(const std::string& tag)
{
    // The quick presets' banks: rows that open lists of their own, one of them current.
    if (tag == kPresetBanksList)
        return {{"popup-text-source", "ui.quick-presets"}, {"popup-dynamic-list-parent-id", "-1"},
                {"popup-inner-border", "LR6"}, {"popup-text-alignment", "left"},
                {"popup-selected-paragraph", "1"}, {"original-opener", "ui.main-window"}};
    if (tag == "ui:window-app-popup-list")
        return {{"popup-text-source", "ui.groupsel.active-groups-list"}, {"popup-separator-char", ";"},
                {"popup-dynamic-list-parent-id", "-1"}, {"popup-inner-border", "LR6"},
                {"popup-text-alignment", "left"}, {"popup-selected-paragraph", "0"},
                {"original-opener", "ui.main-window"}};
    if (tag == "ui:win-message")
        return {{"title", "Bank file load"}, {"title-message", "Unsupported file or file read error."},
                {"text-alignment", "left"}, {"is-text-wrapped", "false"}};
    if (tag == "ui:win-confirmation")
        return {{"title", "Delete preset?"}, {"title-message", "Are you sure you want to delete selected preset?"},
                {"title-confirm", "[B]Delete[/B]"}, {"confirm-event", "close-window"}};
    if (tag == "ui:win-error-message")
        return {{"title-message", "Unable to read the file."}, {"is-copy-to-clipboard-hidden", "0"}};
    if (tag == "ui:virtual-keyboard")
        return {{"window-alignment", "bottom-local-center"}};
    return {};
}

/// Opens the window of tag from the view opener as a control's "popup-toggle" does, and
/// draws its first frames; its root view, or null (and a test failure).
CView* openWindow(CView* opener, const std::string& tag, std::vector<std::pair<const char*, const char*>> extra)
{
    CAttrMap request;
    request.findOrInsertValue("popup-tag").setText(CString(tag.c_str()));
    request.findOrInsertValue("is-popup-toggle-always-create").setInt(1);
    for (const auto& [name, value] : extra)
        request.findOrInsertValue(name).setText(CString(value));
    CErrorChain* error = opener->runEvent(CString("popup-toggle"), request);
    EXPECT_EQ(error, nullptr) << (error != nullptr ? pwtest::takeLines(error).front() : "");
    CObject* renderer = opener->popupName.isEmpty() ? nullptr : opener->findObject(opener->popupName);
    EXPECT_NE(renderer, nullptr) << tag << " opened no window";
    auto* root = renderer != nullptr ? dynamic_cast<CView*>(renderer->parent) : nullptr;
    if (auto* windowRenderer = dynamic_cast<CWindowRenderer*>(renderer))
        pwtest::drawWindowFrames(windowRenderer, 3);
    return root;
}

CWindowRenderer* rendererOf(CView* root)
{
    return root != nullptr ? dynamic_cast<CWindowRenderer*>(root->findObject(CString(".window-renderer"))) : nullptr;
}

/// Every object of the tree from object down, object first.
void collect(CObject* object, std::vector<CObject*>& out)
{
    out.push_back(object);
    for (CObject* child : object->children)
        collect(child, out);
}

/// A run-time template of that name where a view under from would find it.
bool templateExists(CObject* from, const CString& name)
{
    for (CObject* object = from; object != nullptr; object = object->parent)
        if (object->templates.find(name) != object->templates.end())
            return true;
    CObject* shared = sharedRootObject();
    return shared != nullptr && shared->templates.find(name) != shared->templates.end();
}

// The windows the document may have and the rules that set them apart: modal ones, transient
// popups, and where those that keep their place store it (true: the maker's store).
const std::set<std::string> kModalWindows = {"ui:win-error-message", "ui:win-message", "ui:win-confirmation"};
const std::set<std::string> kTransientPopups = {"ui:window-app-popup-list", "ui:label-copy-paste"};
const std::map<std::string, bool> kStoredPositions = {
    {"settings", false},      {"routing", false},    {"whatsnew", false},  {"global-settings", false},
    {"preset-manager", true}, {"chanlabels", true},  {"groupnames", true},
};

/// The rules a window's root view and renderer follow, checked on the window built from
/// tag (templ its template, null for the main window).
void checkWindowRules(EditorTree& editor, const std::string& tag, CView* root)
{
    SCOPED_TRACE(tag);
    const bool isMain = tag == "main-window";
    const bool modal = kModalWindows.count(tag) != 0;
    const bool transient = kTransientPopups.count(tag) != 0;
    // What the template itself declares: the opener may pass other positions and alignments.
    std::map<std::string, std::string> declared;
    if (isMain)
        for (auto* attribute : root->attributes)
            declared[pwtest::str(attribute->key)] = pwtest::str(attribute->value.getText());
    else
        declared = declaredAttributes(editor.find<CObject>("ui"), tag);
    auto get = [&declared](const char* name) {
        auto found = declared.find(name);
        return found != declared.end() ? found->second : std::string("(none)");
    };
    auto isTrue = [&](const char* name) { return get(name) == "true" || get(name) == "1"; };
    EXPECT_EQ(get("window-x"), "0");
    EXPECT_EQ(get("window-y"), "0");
    EXPECT_EQ(get("constrain-y"), "-1");
    EXPECT_EQ(get("auto-click-timeout"), "-1");
    EXPECT_FALSE(isTrue("is-window-alignment-auto"));
    EXPECT_TRUE(get("window-alignment") == "center" || get("window-alignment") == "bottom") << get("window-alignment");
    EXPECT_EQ(isTrue("is-modal-window"), modal);
    EXPECT_EQ(isTrue("is-popup-window"), transient);
    // The built window follows the settings it links to: the maker's switch for restoring
    // window positions, and the colour scheme.
    EXPECT_TRUE(root->getAttrBool(CString("is-window-position-storing-enabled")));
    EXPECT_EQ(textOf(root, "palette"), "Military");
    storeSetting(CGlobalData::instance(), "winpos-store", "false");
    storeSetting(CLocalData::instance(), "ui-color-scheme", "Red");
    for (int i = 0; i < 3; ++i)
        pumpRun();
    EXPECT_FALSE(root->getAttrBool(CString("is-window-position-storing-enabled")));
    EXPECT_EQ(textOf(root, "palette"), "Red");
    storeSetting(CGlobalData::instance(), "winpos-store", "true");
    storeSetting(CLocalData::instance(), "ui-color-scheme", "Military");
    for (int i = 0; i < 3; ++i)
        pumpRun();
    EXPECT_TRUE(root->getAttrBool(CString("is-window-position-storing-enabled")));
    EXPECT_EQ(textOf(root, "palette"), "Military");

    CWindowRenderer* renderer = rendererOf(root);
    ASSERT_NE(renderer, nullptr);
    EXPECT_EQ(renderer->isPluginVst, 1);
    EXPECT_EQ(renderer->isMainWindow, isMain ? 1 : 0);
    EXPECT_FALSE(renderer->getAttrBool(CString("is-taskbar")));
    EXPECT_FALSE(textOf(renderer, "title").empty()) << "an untitled window says so";
    EXPECT_EQ(renderer->isPopupWindow, transient ? 1 : 0);

    struct Timer
    {
        const char* name;
        double fps;
        bool present;
    };
    const bool stored = root->getAttrBool(CString("is-window-position-stored"));
    const Timer timers[] = {{"auto-click-timer", 30.0, true}, {"cursor-timer", 3.0, true},
                            {"render-timer", 30.0, true},     {"deactivate-timer", 30.0, transient},
                            {"winpos-store-timer", 3.0, stored}};
    for (const Timer& timer : timers) {
        SCOPED_TRACE(timer.name);
        auto* found = dynamic_cast<CTimer*>(renderer->findObject(CString((std::string(".") + timer.name).c_str())));
        EXPECT_EQ(found != nullptr, timer.present);
        if (found != nullptr) {
            EXPECT_DOUBLE_EQ(found->getAttrReal(CString("fps")), timer.fps);
        }
    }
    if (stored) {
        const std::string id = textOf(root, "window-position-id");
        auto where = kStoredPositions.find(id);
        ASSERT_NE(where, kStoredPositions.end()) << "a stored window of no known place: '" << id << "'";
        EXPECT_EQ(root->getAttrBool(CString("is-window-position-stored-globally")), where->second) << id;
    }

    // A modal window blocks the others; every window shows that it is blocked.
    auto* blocker = dynamic_cast<CPicture*>(root->findObject(CString(".window-blocker")));
    ASSERT_NE(blocker, nullptr);
    EXPECT_EQ(textOf(blocker, "placement"), "window-overlay");
    const bool wasBlocked = root->getAttrBool(CString("is-blocked"));
    ASSERT_EQ(root->setAttrInt(CString("is-blocked"), 1, true), nullptr);
    EXPECT_TRUE(renderer->getAttrBool(CString("is-blocked")));
    EXPECT_TRUE(blocker->getAttrBool(CString("is-visible")));
    ASSERT_EQ(root->setAttrInt(CString("is-blocked"), wasBlocked ? 1 : 0, true), nullptr);

    std::vector<CObject*> objects;
    collect(root, objects);
    bool hasHint = false;
    for (CObject* object : objects) {
        SCOPED_TRACE(pwtest::str(object->fullName));
        auto* view = dynamic_cast<CView*>(object);
        if (view != nullptr && !view->getAttrString(CString("hint")).isEmpty())
            hasHint = true;
        for (auto* attribute : object->attributes) {
            const std::string name = pwtest::str(attribute->key);
            const std::string value = pwtest::str(attribute->value.getText());
            // A "-tag" names a run-time template or a type.
            if (name.size() > 4 && name.compare(name.size() - 4, 4, "-tag") == 0 && !value.empty() &&
                value.find('{') == std::string::npos) {
                EXPECT_TRUE(templateExists(object, CString(value.c_str())) ||
                            findCreator(CString(value.c_str())) != nullptr)
                    << name << " '" << value << "' names nothing";
            }
            // A path into the editor's shared objects resolves, to the type its attribute wants.
            const bool ownName = name == "name" || (name.size() >= 9 && name.compare(name.size() - 9, 9, "full-name") == 0);
            if (value.rfind("ui.", 0) == 0 && value.find(' ') == std::string::npos && !ownName && name != "title" &&
                name != "hint") {
                CObject* target = editor.root->findObject(CString(value.c_str()));
                EXPECT_NE(target, nullptr) << name << " '" << value << "'";
                static const std::map<std::string, std::string> kTypes = {
                    {"bridge", "ui:param-bridge"},
                    {"shared-attribute", "core:shared-attribute"},
                    {"group-selector", "ui:param-group-selector"},
                    {"interface-client", "audio:interface-client"},
                };
                auto type = kTypes.find(name);
                if (target != nullptr && type != kTypes.end()) {
                    EXPECT_EQ(pwtest::str(target->typeTag), type->second) << name << " '" << value << "'";
                }
            }
            if (name == "font-name" && !value.empty()) {
                EXPECT_NE(editor.root->findObject(CString(value.c_str())), nullptr) << "font '" << value << "'";
            }
        }
        // Every image range a view or its states name is in the view's image set.
        if (view != nullptr && view->imageSet != nullptr) {
            std::vector<std::string> ranges = {textOf(view, "image-set-range")};
            for (CObject* child : view->children)
                if (child->typeTag == CString("ui:view-state"))
                    ranges.push_back(textOf(child, "image-set-range"));
            for (const std::string& range : ranges)
                if (!range.empty()) {
                    EXPECT_NE(view->imageSet->ranges.find(CString(range.c_str())), nullptr) << "range " << range;
                }
        }
    }
    // Hints go to the window's status line, never into the root view's "title".
    const std::string statusPath = textOf(root, "window-status-path");
    if (hasHint && !(isMain && statusPath.empty())) {
        EXPECT_EQ(statusPath, "window-status");
        EXPECT_NE(root->findObject(CString(("." + statusPath).c_str())), nullptr);
    }
}

/// How many objects of type T stand under from, from included.
template <class T>
int countOf(CObject* from)
{
    if (from == nullptr)
        return 0;
    int count = dynamic_cast<T*>(from) != nullptr ? 1 : 0;
    for (CObject* child : from->children)
        count += countOf<T>(child);
    return count;
}

// Every window template of the document, and the main window, as the editor opens them: the
// window rules hold, what their views name exists, and opening and drawing logs nothing.
TEST(UserInterfaceWindows, EveryWindowFollowsTheWindowRulesAndLogsNothing)
{
    producttest::productApplication();   // the library's start-up logs its own line once
    storeSetting(CLocalData::instance(), "ui-color-scheme", "Military");
    pwtest::LogCapture log;
    EditorTree editor;
    ASSERT_EQ(editor.built, nullptr) << pwtest::takeLines(editor.built).front();
    editor.frame();
    auto* mainWindow = editor.find<CView>("ui.main-window");
    ASSERT_NE(mainWindow, nullptr);
    checkWindowRules(editor, "main-window", mainWindow);
    EXPECT_TRUE(log.lines.empty()) << firstLines(log);
    EXPECT_EQ(countOf<CKnob>(mainWindow), 13);
    EXPECT_EQ(countOf<CLevelMeterBase>(mainWindow), 3) << "the transient and output meters and the in/out difference";
    int bars = countOf<CScrollerBar>(mainWindow);

    const std::vector<std::string> tags = windowTemplates(editor);
    for (const char* expected : {"ui:win-settings", "ui:win-whatsnew", "ui:win-message", "ui:win-confirmation",
                                 "ui:win-error-message", "ui:window-app-popup-list", "ui:virtual-keyboard"})
        EXPECT_NE(std::find(tags.begin(), tags.end(), expected), tags.end()) << expected;
    for (const std::string& tag : tags) {
        SCOPED_TRACE(tag);
        log.lines.clear();
        CView* root = openWindow(mainWindow, tag, openerAttributes(tag));
        ASSERT_NE(root, nullptr);
        EXPECT_TRUE(log.lines.empty()) << firstLines(log);
        checkWindowRules(editor, tag, root);
        bars += countOf<CScrollerBar>(root);
        ASSERT_EQ(root->runEvent(CString("close-window")), nullptr);
        pumpRun();
        editor.frame();
    }
    // The release notes, the popup list, the routing window's rows, the settings page, the
    // three preset lists, the global settings page, and the texts of the message, confirmation
    // and error-message windows (for a text longer than the screen holds).
    EXPECT_EQ(bars, 11);
}

/// A view that counts the "delete-it" events it receives: the action a confirmation guards.
class CountingView : public CView
{
public:
    static CObject* create(CTypeHandlers* handlers) { return withTypeHandlers(new CountingView(), handlers); }
    static void buildHandlerMap(CTypeHandlers* handlers)
    {
        CView::buildHandlerMap(handlers);
        handlers->eventHandlers.setEventHandler(CString("delete-it"), &onDeleteIt);
    }
    static CErrorChain* onDeleteIt(CObject* object)
    {
        ++static_cast<CountingView*>(object)->deletions;
        return nullptr;
    }
    int deletions = 0;
};

/// The main window with a counting view in it, from which windows open.
class ConfirmationWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        static bool registered = false;
        if (!registered) {
            delete CObject::registerCreator(CString("test:counting-view"), &CountingView::create,
                                            &CountingView::buildHandlerMap);
            registered = true;
        }
        ASSERT_EQ(editor.built, nullptr) << pwtest::takeLines(editor.built).front();
        editor.frame();
        auto* mainWindow = editor.find<CView>("ui.main-window");
        ASSERT_NE(mainWindow, nullptr);
        CAttrMap initial;
        for (const auto& [name, value] : std::vector<std::pair<const char*, const char*>>{
                 {"placement", "overlay"}, {"width", "40"}, {"height", "20"}})
            initial.findOrInsertValue(name).setText(CString(value));
        ASSERT_EQ(mainWindow->createChild(&opener, CString("test:counting-view"), CString("opener"), false, nullptr,
                                          &initial),
                  nullptr);
        ASSERT_NE(opener, nullptr);
        editor.frame();
    }

    /// Opens the confirmation for "delete-it" from the counting view.
    CView* ask()
    {
        return openWindow(opener, "ui:win-confirmation",
                          {{"title", "Delete preset?"},
                           {"title-message", "Are you sure you want to delete selected preset?"},
                           {"title-confirm", "[B]Delete[/B]"},
                           {"confirm-event", "delete-it"}});
    }

    /// Presses and releases the window's button name (below its panel) as the pointer does.
    static void click(CView* window, const char* name, int times = 1)
    {
        CObject* button = window->findObject(CString((std::string(".panel.buttons.") + name).c_str()));
        ASSERT_NE(button, nullptr) << name;
        for (int i = 0; i < times; ++i) {
            CAttrMap press, release;
            ASSERT_EQ(button->runEvent(CString("mouse-press"), press), nullptr);
            ASSERT_EQ(button->runEvent(CString("mouse-release"), release), nullptr);
        }
    }

    /// True once the window's platform window is gone and its tree released.
    bool closed(const std::string& rendererName)
    {
        for (int i = 0; i < 5; ++i) {
            pumpRun();
            editor.frame();
        }
        return editor.root->findObject(CString(rendererName.c_str())) == nullptr;
    }

    EditorTree editor;
    CountingView* opener = nullptr;
};

// The confirmation shows the opener's texts, is modal and centred; confirming runs the
// opener's event once and closes the window, a double click on the button too.
TEST_F(ConfirmationWindow, ConfirmingRunsTheOpenersEventOnceEvenOnADoubleClick)
{
    for (int clicks : {1, 2}) {
        SCOPED_TRACE(clicks);
        opener->deletions = 0;
        CView* window = ask();
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(textOf(window, "window-alignment"), "center");
        EXPECT_TRUE(window->getAttrBool(CString("is-modal-window")));
        EXPECT_TRUE(window->getAttrBool(CString("is-window-draggable")));
        EXPECT_EQ(textOf(window->findObject(CString(".panel.caption")), "title"), "[B]Delete preset?");
        EXPECT_EQ(textOf(window->findObject(CString(".panel.message")), "title"),
                  "Are you sure you want to delete selected preset?");
        EXPECT_EQ(textOf(window->findObject(CString(".panel.buttons.confirm.label")), "title"), "[B]Delete[/B]");
        EXPECT_EQ(textOf(window->findObject(CString(".panel.buttons.close.label")), "title"), "Cancel");
        const std::string renderer = pwtest::str(rendererOf(window)->fullName);
        click(window, "confirm", clicks);
        EXPECT_EQ(opener->deletions, 1);
        EXPECT_TRUE(closed(renderer));
        EXPECT_EQ(opener->deletions, 1);
    }
}

// "Cancel" closes the window and runs nothing; so does closing it from outside.
TEST_F(ConfirmationWindow, CancelRunsNothing)
{
    CView* window = ask();
    ASSERT_NE(window, nullptr);
    const std::string renderer = pwtest::str(rendererOf(window)->fullName);
    click(window, "close");
    EXPECT_TRUE(closed(renderer));
    EXPECT_EQ(opener->deletions, 0);

    window = ask();
    ASSERT_NE(window, nullptr);
    const std::string second = pwtest::str(rendererOf(window)->fullName);
    ASSERT_EQ(window->runEvent(CString("close-window")), nullptr);
    EXPECT_TRUE(closed(second));
    EXPECT_EQ(opener->deletions, 0);
}

// An opener that no longer exists gets nothing: confirming only closes the window.
TEST_F(ConfirmationWindow, AnOpenerGoneGetsNothing)
{
    CView* window = ask();
    ASSERT_NE(window, nullptr);
    const std::string renderer = pwtest::str(rendererOf(window)->fullName);
    ASSERT_EQ(window->setAttrText(CString("opener"), CString("ui.main-window.gone"), true), nullptr);
    pwtest::LogCapture log;
    click(window, "confirm");
    EXPECT_TRUE(closed(renderer));
    EXPECT_EQ(opener->deletions, 0);
    EXPECT_TRUE(log.lines.empty()) << firstLines(log);
}

// The message window shows the opener's title and text laid out as the opener asks, and its
// button closes it.
TEST_F(ConfirmationWindow, TheMessageWindowShowsTheOpenersTextAsItAsks)
{
    for (const char* wrapped : {"false", "true"}) {
        SCOPED_TRACE(wrapped);
        CView* window = openWindow(opener, "ui:win-message",
                                   {{"title", "Bank file load"},
                                    {"title-message", "Unsupported file or file read error."},
                                    {"text-alignment", "right"},
                                    {"is-text-wrapped", wrapped}});
        ASSERT_NE(window, nullptr);
        EXPECT_TRUE(window->getAttrBool(CString("is-modal-window")));
        EXPECT_EQ(textOf(window, "window-alignment"), "center");
        EXPECT_EQ(textOf(rendererOf(window), "title"), "Bank file load");
        CObject* message = window->findObject(CString(".panel.message"));
        ASSERT_NE(message, nullptr);
        EXPECT_EQ(textOf(message, "title"), "Unsupported file or file read error.");
        EXPECT_EQ(textOf(message, "text-alignment"), "right");
        EXPECT_EQ(message->getAttrBool(CString("is-text-wrapped")), std::string(wrapped) == "true");
        const std::string renderer = pwtest::str(rendererOf(window)->fullName);
        click(window, "close");
        EXPECT_TRUE(closed(renderer));
    }
}

/// The settings window opened from the main window's title strip of editor; its root view.
CView* openSettings(EditorTree& editor)
{
    auto* opener = editor.find<CView>("ui.main-window.title-strip.settings");
    EXPECT_NE(opener, nullptr);
    if (opener == nullptr)
        return nullptr;
    return openWindow(opener, "ui:win-settings", {});
}

/// The window's top-left corner as the window system has it, less the main window's.
std::pair<int32_t, int32_t> offsetFromMain(EditorTree& editor, CView* root)
{
    int32_t x = 0, y = 0, w = 0, h = 0, mx = 0, my = 0;
    EXPECT_TRUE(windowBounds(rendererOf(root)->window, x, y, w, h));
    CWindowRenderer* main = editor.renderer();
    EXPECT_EQ(main->updateActualPosition(), nullptr);
    mx = static_cast<int32_t>(main->windowOriginX);
    my = static_cast<int32_t>(main->windowOriginY);
    return {x - mx, y - my};
}

/// The screen, with room above and left of the host's window for windows placed there.
class WindowPositions : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const int32_t desktop[1][4] = {{-400, -400, 2400, 1600}};
        headlessSetMonitors(desktop, 1);
        storeSetting(CGlobalData::instance(), "winpos-store", "true");
        storeSetting(CLocalData::instance(), "winpos-plugin-settings", "");
    }
    void TearDown() override
    {
        const int32_t single[1][4] = {{0, 0, 1920, 1080}};
        headlessSetMonitors(single, 1);
        g_uiScale = 1.0;
        storeSetting(CGlobalData::instance(), "winpos-store", "true");
    }

    /// Moves the settings window to (dx, dy) from the main window as a drag does, and lets
    /// its position timer store the place.
    static void moveAndStore(EditorTree& editor, CView* root, double dx, double dy)
    {
        CWindowRenderer* main = editor.renderer();
        ASSERT_EQ(main->updateActualPosition(), nullptr);
        CWindowRenderer* renderer = rendererOf(root);
        ASSERT_EQ(renderer->setAttrReal(CString("x"), main->windowOriginX + dx, true), nullptr);
        ASSERT_EQ(renderer->setAttrReal(CString("y"), main->windowOriginY + dy, true), nullptr);
        auto* timer = dynamic_cast<CTimer*>(renderer->findObject(CString(".winpos-store-timer")));
        ASSERT_NE(timer, nullptr);
        ASSERT_EQ(timer->sendEvent(CString("tick")), nullptr);
    }
};

// Moved to (+120, -35) from the main window, the settings window stores "120 -35" for this
// computer, in units of the interface scale (so (+150, -44) at 1.25 stores the same), and
// reopens there; with the maker's "winpos-store" off it opens where its alignment puts it.
TEST_F(WindowPositions, TheSettingsWindowReopensWhereItWasLeftAtEachScale)
{
    for (double scale : {1.0, 1.25}) {
        SCOPED_TRACE(scale);
        g_uiScale = scale;
        storeSetting(CLocalData::instance(), "winpos-plugin-settings", "");
        std::pair<int32_t, int32_t> placed;
        {
            EditorTree editor;
            ASSERT_EQ(editor.built, nullptr) << pwtest::takeLines(editor.built).front();
            editor.frame();
            CView* settings = openSettings(editor);
            ASSERT_NE(settings, nullptr);
            placed = offsetFromMain(editor, settings);
            moveAndStore(editor, settings, 120.0 * scale, std::round(-35.0 * scale));
            EXPECT_EQ(offsetFromMain(editor, settings),
                      std::make_pair(static_cast<int32_t>(120.0 * scale), static_cast<int32_t>(std::round(-35.0 * scale))));
            EXPECT_EQ(pwtest::str(CLocalData::instance().loadString(CString("winpos-plugin-settings"), CString())),
                      "120 -35");
            EXPECT_TRUE(pwtest::str(CGlobalData::instance().loadString(CString("winpos-plugin-settings"), CString()))
                            .empty())
                << "kept for this computer only";
            ASSERT_EQ(settings->runEvent(CString("close-window")), nullptr);
            pumpRun();
            editor.frame();
            CView* again = openSettings(editor);
            ASSERT_NE(again, nullptr);
            EXPECT_EQ(offsetFromMain(editor, again),
                      std::make_pair(static_cast<int32_t>(std::round(120.0 * scale)),
                                     static_cast<int32_t>(std::round(-35.0 * scale))));
        }
        // A new editor restores it too; with storing switched off it does not.
        {
            EditorTree editor;
            ASSERT_EQ(editor.built, nullptr) << pwtest::takeLines(editor.built).front();
            editor.frame();
            CView* settings = openSettings(editor);
            ASSERT_NE(settings, nullptr);
            EXPECT_EQ(offsetFromMain(editor, settings),
                      std::make_pair(static_cast<int32_t>(std::round(120.0 * scale)),
                                     static_cast<int32_t>(std::round(-35.0 * scale))));
        }
        storeSetting(CGlobalData::instance(), "winpos-store", "false");
        {
            EditorTree editor;
            ASSERT_EQ(editor.built, nullptr) << pwtest::takeLines(editor.built).front();
            editor.frame();
            CView* settings = openSettings(editor);
            ASSERT_NE(settings, nullptr);
            EXPECT_EQ(offsetFromMain(editor, settings), placed) << "where its alignment puts it";
        }
        storeSetting(CGlobalData::instance(), "winpos-store", "true");
    }
}

/// The windows a user meets, opened in editor from its main window: each template's root
/// view (the main window first).
std::vector<std::pair<std::string, CView*>> openEveryWindow(EditorTree& editor)
{
    std::vector<std::pair<std::string, CView*>> windows;
    auto* mainWindow = editor.find<CView>("ui.main-window");
    if (mainWindow == nullptr)
        return windows;
    windows.emplace_back("main-window", mainWindow);
    for (const std::string& tag : windowTemplates(editor))
        windows.emplace_back(tag, nullptr);
    windows.emplace_back(kPresetBanksList, nullptr);
    return windows;
}

/// Every text of every window, in every colour scheme and in the states a user puts its
/// control in (normal, hover, pushed, active), reads at least 4.5:1 against the pixels
/// under its glyphs; disabled text (which WCAG 2 exempts) is listed, not failed. No colour a
/// window uses, in any state, is missing from a scheme ("Color not found").
TEST(UserInterfaceWindows, EveryTextReadsAgainstWhatIsUnderItAndNoColourIsMissing)
{
    producttest::productApplication();
    std::vector<std::string> disabled;
    std::map<std::string, int> measured;   // texts read, by window
    for (const char* palette : kPalettes) {
        SCOPED_TRACE(palette);
        storeSetting(CLocalData::instance(), "ui-color-scheme", palette);
        pwtest::LogCapture log;
        EditorTree editor;
        ASSERT_EQ(editor.built, nullptr) << pwtest::takeLines(editor.built).front();
        // The instance answers the editor's requests: its controls come alive.
        for (int round = 0; round < 8; ++round)
            if (windowSystemPump() + pumpRun() == 0)
                break;
        editor.frame();
        auto* mainWindow = editor.find<CView>("ui.main-window");
        ASSERT_NE(mainWindow, nullptr);
        for (auto& [tag, given] : openEveryWindow(editor)) {
            SCOPED_TRACE(tag);
            CView* root = given != nullptr ? given : openWindow(mainWindow, templateOf(tag), openerAttributes(tag));
            ASSERT_NE(root, nullptr);
            CWindowRenderer* renderer = rendererOf(root);
            ASSERT_NE(renderer, nullptr);
            // A hint in the status line, as the pointer over a control puts it there.
            const std::string statusPath = textOf(root, "window-status-path");
            if (CObject* status = statusPath.empty() ? nullptr : root->findObject(CString(("." + statusPath).c_str()))) {
                ASSERT_EQ(status->setAttrText(CString("title"), CString("Information and settings."), true), nullptr);
            }
            measured[tag] += pwtest::checkWindowTexts(renderer, root, palette, disabled);
            pwtest::drawWindowFrames(renderer, 1);
            EXPECT_FALSE(hasLine(log, "Color not found")) << firstLines(log);
            EXPECT_FALSE(hasLine(log, "Range not found")) << firstLines(log);
            if (given == nullptr) {
                ASSERT_EQ(root->runEvent(CString("close-window")), nullptr);
                pumpRun();
                editor.frame();
            }
        }
    }
    storeSetting(CLocalData::instance(), "ui-color-scheme", "Military");
    // Every window showed texts to read, in every scheme.
    for (const auto& [tag, count] : measured)
        EXPECT_GE(count, 5) << tag;
    EXPECT_GE(measured.size(), 9u);
    for (const std::string& line : disabled)
        std::printf("disabled text (not failed): %s\n", line.c_str());
}

// The colour-scheme row's swatches: every scheme defines, for each scheme's name, the
// swatch's colour and its "Outer", "Inner" and "Text" slots, so every swatch draws in any
// scheme the editor is in.
TEST(UserInterfaceWindows, EverySchemeHasTheColoursOfEverySwatch)
{
    producttest::productApplication();
    CObject* shared = sharedRootObject();
    ASSERT_NE(shared, nullptr);
    for (const char* scheme : kPalettes) {
        SCOPED_TRACE(scheme);
        auto* object = dynamic_cast<CPaletteObject*>(shared->findObject(CString((std::string("pal.") + scheme).c_str())));
        ASSERT_NE(object, nullptr);
        ASSERT_NE(object->palette, nullptr);
        for (const char* swatch : kPalettes)
            for (const char* slot : {"", "Outer", "Inner", "Text"}) {
                const std::string name = std::string("PalIcon") + swatch + slot;
                EXPECT_NE(object->palette->colors.find(CString(name.c_str())), nullptr) << name;
            }
    }
}

} // namespace

namespace {

/// The pixel of the window of renderer nearest to colour (0x00RRGGBB) in [x0, x1) x [y0, y1),
/// as the largest channel difference.
int nearestPixel(CWindowRenderer* renderer, const CRealRect& rect, uint32_t colour)
{
    int best = 256;
    for (int32_t y = static_cast<int32_t>(rect.y); y < static_cast<int32_t>(rect.y + rect.height); ++y)
        for (int32_t x = static_cast<int32_t>(rect.x); x < static_cast<int32_t>(rect.x + rect.width); ++x) {
            const uint32_t p = headlessWindowPixel(renderer->window, x, y);
            int d = 0;
            for (int shift : {0, 8, 16})
                d = std::max(d, std::abs(static_cast<int>((p >> shift) & 0xffu) - static_cast<int>((colour >> shift) & 0xffu)));
            best = std::min(best, d);
        }
    return best;
}

uint32_t rgbOf(const CColor& colour, int shade)
{
    return (uint32_t{colour.red(shade)} << 16) | (uint32_t{colour.green(shade)} << 8) | colour.blue(shade);
}

// A check box that is on shows its tick lit in the scheme's tick indicator colour, which the
// tick's colour-slot children give its mark, in every scheme.
TEST(UserInterfaceWindows, ACheckBoxTickIsLitInItsIndicatorColour)
{
    producttest::productApplication();
    for (const char* palette : kPalettes) {
        SCOPED_TRACE(palette);
        storeSetting(CLocalData::instance(), "ui-color-scheme", palette);
        EditorTree editor;
        ASSERT_EQ(editor.built, nullptr) << pwtest::takeLines(editor.built).front();
        editor.frame();
        auto* mainWindow = editor.find<CView>("ui.main-window");
        ASSERT_NE(mainWindow, nullptr);
        CView* root = openWindow(mainWindow, "ui:win-settings", {});
        ASSERT_NE(root, nullptr);
        CWindowRenderer* renderer = rendererOf(root);
        ASSERT_NE(renderer, nullptr);
        // "Show hints" is on by default.
        auto* tick = dynamic_cast<CPicture*>(root->findObject(CString(".page.settings.show-hints.tick")));
        ASSERT_NE(tick, nullptr) << "the tick is a picture";
        ASSERT_TRUE(tick->area != nullptr && tick->area->isVisible);
        auto* object = dynamic_cast<CPaletteObject*>(sharedRootObject()->findObject(CString((std::string("pal.") + palette).c_str())));
        ASSERT_NE(object, nullptr);
        const CColor* lit = object->palette->findColor(CString("TickIndicator"), 0.0);
        ASSERT_NE(lit, nullptr);
        pwtest::drawWindowFrames(renderer, 2);
        EXPECT_LE(nearestPixel(renderer, tick->area->clipRect, rgbOf(*lit, 255)), 8) << "the mark's colour shows";
        ASSERT_EQ(root->runEvent(CString("close-window")), nullptr);
        pumpRun();
    }
    storeSetting(CLocalData::instance(), "ui-color-scheme", "Military");
}

// The popup list of the quick presets' banks: each bank opens a list of presets and shows
// the arrow that says so at the list's right edge, clear against its row; and the release
// notes' rule between two releases runs across the list.
TEST(UserInterfaceWindows, ListsShowTheirSubListArrowsAndRulesWhole)
{
    producttest::productApplication();
    EditorTree editor;
    ASSERT_EQ(editor.built, nullptr) << pwtest::takeLines(editor.built).front();
    for (int round = 0; round < 8; ++round)
        if (windowSystemPump() + pumpRun() == 0)
            break;
    editor.frame();
    auto* mainWindow = editor.find<CView>("ui.main-window");
    ASSERT_NE(mainWindow, nullptr);

    CView* popup = openWindow(mainWindow, "ui:window-app-popup-list", openerAttributes(kPresetBanksList));
    ASSERT_NE(popup, nullptr);
    CWindowRenderer* renderer = rendererOf(popup);
    auto* list = dynamic_cast<CTextView*>(popup->findObject(CString(".list")));
    ASSERT_TRUE(renderer != nullptr && list != nullptr);
    ASSERT_GE(list->wrapper->paragraphCount(), 2);
    for (int32_t i = 0; i < list->wrapper->paragraphCount(); ++i) {
        SCOPED_TRACE("bank " + std::to_string(i));
        const CTextParagraph* bank = list->wrapper->getParagraph(i);
        // The arrow's box: 10 pixels at the list's right edge, across the row's middle.
        const CRealRect& area = list->area->totalRect;
        const CRealRect box{area.x + area.width - 10.0, area.y + bank->top + bank->height * 0.5 - 5.0, 10.0, 10.0};
        const pwtest::TextReading reading = pwtest::readParagraph(renderer, list, i);
        ASSERT_TRUE(reading.drawn);
        std::vector<uint32_t> with, without;
        for (int pass = 0; pass < 2; ++pass) {
            list->editingParagraph = pass == 0 ? -1 : i;
            list->invalidate();
            std::vector<uint32_t>& into = pass == 0 ? with : without;
            into = pwtest::grabPixels(renderer, static_cast<int32_t>(box.x), static_cast<int32_t>(box.y),
                                      static_cast<int32_t>(box.x + box.width), static_cast<int32_t>(box.y + box.height));
        }
        list->editingParagraph = -1;
        list->invalidate();
        double strongest = 1.0;
        for (size_t p = 0; p < with.size(); ++p)
            strongest = std::max(strongest, pwtest::contrastOf(pwtest::luminanceOf(with[p]), pwtest::luminanceOf(without[p])));
        // WCAG 2's ratio for the parts of a control that tell its state.
        EXPECT_GE(strongest, 3.0) << "the arrow shows";
    }
    ASSERT_EQ(popup->runEvent(CString("close-window")), nullptr);
    pumpRun();

    CView* notes = openWindow(mainWindow, "ui:win-whatsnew", openerAttributes("ui:win-whatsnew"));
    ASSERT_NE(notes, nullptr);
    renderer = rendererOf(notes);
    ASSERT_NE(renderer, nullptr);
    std::vector<CObject*> objects;
    collect(notes, objects);
    int rules = 0;
    for (CObject* object : objects) {
        auto* text = dynamic_cast<CTextView*>(object);
        if (text == nullptr || text->wrapper == nullptr || text->area == nullptr || !text->area->isVisible)
            continue;
        for (const auto& [key, line] : text->wrapper->lineMap) {
            const CTextParagraph* paragraph = text->wrapper->getParagraph(line->paragraph);
            if (paragraph == nullptr || paragraph->text != CString(CTextWrapper::kHorizontalRuleText))
                continue;
            const CRealRect& clip = text->area->clipRect;
            const double y = text->area->totalRect.y + line->top;
            if (y < clip.y || y + 2.0 > clip.y + clip.height)
                continue;
            ++rules;
            // Both rows of the rule against what lies under them, across the list.
            std::vector<uint32_t> with, without;
            const auto x0 = static_cast<int32_t>(clip.x), x1 = static_cast<int32_t>(clip.x + clip.width);
            const auto y0 = static_cast<int32_t>(std::round(y));
            with = pwtest::grabPixels(renderer, x0, y0, x1, y0 + 2);
            text->editingParagraph = line->paragraph;
            text->invalidate();
            without = pwtest::grabPixels(renderer, x0, y0, x1, y0 + 2);
            text->editingParagraph = -1;
            text->invalidate();
            int32_t across = 0;
            for (int32_t x = 0; x < x1 - x0; ++x)
                across += with[static_cast<size_t>(x)] != without[static_cast<size_t>(x)] ||
                                  with[static_cast<size_t>(x + x1 - x0)] != without[static_cast<size_t>(x + x1 - x0)]
                              ? 1
                              : 0;
            EXPECT_GE(across, (x1 - x0) * 9 / 10) << "the rule runs across the list";
        }
    }
    EXPECT_GE(rules, 1) << "the release notes show a rule between releases";
}

} // namespace

namespace {

/// The lines of a text view that show a character: their top and bottom in window pixels.
std::vector<std::pair<double, double>> shownLines(CTextView* view)
{
    std::vector<std::pair<double, double>> lines;
    view->wrapper->update();
    for (const auto& entry : view->wrapper->lineMap)
        if (!entry.second->runs.empty()) {
            const double top = std::round(view->area->totalRect.y) + entry.second->top;
            lines.emplace_back(top, top + entry.second->height);
        }
    return lines;
}

/// Whether a line (top, bottom) lies whole inside the visible part of view.
bool isWhole(CTextView* view, const std::pair<double, double>& line)
{
    const CRealRect& clip = view->area->clipRect;
    return line.first >= clip.y - 0.5 && line.second <= clip.y + clip.height + 0.5;
}

class MessageWindowSizes : public ::testing::Test
{
protected:
    void TearDown() override
    {
        const int32_t single[1][4] = {{0, 0, 1920, 1080}};
        headlessSetMonitors(single, 1);
    }
};

// A message, error or confirmation window keeps its usual size while its text fits it, grows
// with a longer text, no wider, as far as its monitor's work area, and beyond that its text
// scrolls: the scroller takes its room beside the text (none while the text fits), and
// scrolled to the end the last line shows whole.
TEST_F(MessageWindowSizes, AWindowGrowsWithItsTextUpToItsMonitorThenItsTextScrolls)
{
    std::string longer;
    for (int i = 0; i < 6; ++i)
        longer += "The change could not be written to disk (Permission denied): it is held in memory only. ";
    std::string longest;
    for (int i = 0; i < 8; ++i)
        longest += longer;
    enum class Size
    {
        usual, grown, screen
    };
    struct Row
    {
        const char* name;
        const char* tag;
        std::string text;
        int32_t monitorHeight;
        int usualWidth, usualHeight;
        Size size;
    };
    const Row table[] = {
        {"short message", "ui:win-message", "Unsupported file or file read error.", 1080, 380, 170, Size::usual},
        {"short error", "ui:win-error-message", "Unable to read the file.\r\n", 1080, 380, 170, Size::usual},
        {"short question", "ui:win-confirmation", "Are you sure you want to delete selected preset?", 1080, 380,
         150, Size::usual},
        {"longer message", "ui:win-message", longer, 1080, 380, 170, Size::grown},
        {"longer error", "ui:win-error-message", longer + "\r\n", 1080, 380, 170, Size::grown},
        {"longer question", "ui:win-confirmation", longer, 1080, 380, 150, Size::grown},
        {"message past a low monitor", "ui:win-message", longest, 400, 380, 170, Size::screen},
        {"message past the monitor", "ui:win-message", longest, 1080, 380, 170, Size::screen},
        {"error past the monitor", "ui:win-error-message", longest + "\r\n", 1080, 380, 170, Size::screen},
    };
    for (const Row& row : table) {
        SCOPED_TRACE(row.name);
        const int32_t monitor[1][4] = {{0, 0, 1280, row.monitorHeight}};
        headlessSetMonitors(monitor, 1);
        EditorTree editor;
        ASSERT_EQ(editor.built, nullptr) << pwtest::takeLines(editor.built).front();
        editor.frame();
        auto* opener = editor.find<CView>("ui.main-window");
        ASSERT_NE(opener, nullptr);
        CView* window = openWindow(opener, row.tag,
                                   {{"title", "Presets not saved"}, {"title-message", row.text.c_str()},
                                    {"is-text-wrapped", "true"}, {"confirm-event", "close-window"}});
        ASSERT_NE(window, nullptr);
        CWindowRenderer* renderer = rendererOf(window);
        ASSERT_NE(renderer, nullptr);
        pwtest::drawWindowFrames(renderer, 3);
        auto* message = dynamic_cast<CTextView*>(window->findObject(CString(".panel.message")));
        ASSERT_NE(message, nullptr);
        double width = 0.0, height = 0.0;
        renderer->contentSize(width, height);
        EXPECT_EQ(width, row.usualWidth);
        const std::vector<std::pair<double, double>> lines = shownLines(message);
        ASSERT_FALSE(lines.empty());
        const bool scrolls = message->getAttrReal(CString("ratio-y")) < 1.0;
        switch (row.size) {
        case Size::usual:
            EXPECT_EQ(height, row.usualHeight);
            break;
        case Size::grown:
            EXPECT_GT(height, row.usualHeight);
            EXPECT_LT(height, row.monitorHeight);
            break;
        case Size::screen:
            EXPECT_EQ(height, row.monitorHeight);
            break;
        }
        EXPECT_EQ(scrolls, row.size == Size::screen);
        // The scroller's room beside the text only while the text scrolls.
        EXPECT_EQ(message->getAttrReal(CString("scroller-width")), scrolls ? 22.0 : 0.0);
        if (!scrolls) {
            for (size_t i = 0; i < lines.size(); ++i)
                EXPECT_TRUE(isWhole(message, lines[i])) << "line " << i << " of " << lines.size();
            continue;
        }
        EXPECT_FALSE(isWhole(message, lines.back())) << "the last of " << lines.size() << " lines shows at once";
        // Scrolled to the end, as the scroller's bar or the wheel scrolls it.
        ASSERT_EQ(message->setAttrReal(CString("offset-y"), 1.0 - message->getAttrReal(CString("ratio-y")), true),
                  nullptr);
        pwtest::drawWindowFrames(renderer, 3);
        EXPECT_TRUE(isWhole(message, shownLines(message).back())) << "the last line, scrolled to";
    }
}

} // namespace
