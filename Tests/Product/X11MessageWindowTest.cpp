// The editor's message window on a real X server, opened as the editor tells a setting it
// could not save: naming a settings folder of 210 characters, at each interface scale, the
// window holds every line of the message, whole, inside its text area, the window and the
// screen; with a message longer than the screen holds, the window stays within the screen and
// the wheel, turned over the message through XTest as the user turns it, brings every line
// into view, whole. Runs only on a display named for it (PW_TEST_X11_DISPLAY,
// scripts/run-x11-tests.sh); otherwise skipped.

#include "UI/Windows/CWindowRenderer.h"

// gtest first: Xlib defines None, which gtest uses as a name.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "Core/App/Application.h"
#include "Core/Objects/CAttrMap.h"
#include "EditorTree.h"
#include "StoredBanks.h"
#include "X11ProductEditorTest.h"
#include "Platform/WindowSystem.h"
#include "Support/TestSupport.h"
#include "Support/X11TestConnection.h"
#include "UI/Text/CTextLine.h"
#include "UI/Text/CTextView.h"
#include "UI/Text/CTextWrapper.h"
#include "UI/Views/CViewArea.h"

using namespace brv;

namespace {

/// A settings folder of 210 characters: three nested folders of about 40 characters each.
const std::string kFolder =
    "/home/someone-with-a-rather-long-user-name/.config/settings-kept-for-the-studio-machine-one/"
    "folders-the-host-syncs-across-computers/a-third-folder-whose-name-is-also-long/"
    "Punchwright-settings-of-this-user-1234/";

/// The notice of a setting whose file belongs to another user, as the editor composes it.
std::string settingNotice()
{
    return "The setting could not be saved (Permission denied): it holds in this host until the host is closed. "
           "To keep it, give 'ui-color-scheme' in '" + kFolder + "', which belongs to another user, back to this "
           "user, or remove it, then change the setting again.";
}

/// The preset manager's message for a preset list that belongs to another user, as it composes it.
std::string storeFailure()
{
    return "The change could not be written to disk (Permission denied): it is held in memory only. 'shared-banks' in "
           "'" + kFolder + "' belongs to another user (as after a host run with sudo): give it back to this user "
           "(chown), or move it out of the folder, then try again.";
}

/// The place of one laid-out line of the message, in window pixels.
struct Line
{
    int index = 0;
    double top = 0.0;
    double bottom = 0.0;
};

class X11MessageWindow : public producttest::X11ProductEditorTest
{
protected:
    void TearDown() override
    {
        X11ProductEditorTest::TearDown();
        g_uiScale = 1.0;
    }

    /// Runs command with text as its "title-message" on view, as the editor tells a failure,
    /// and serves until the message window it opens shows; false (with a failure) when none does.
    bool tell(CView* view, const char* command, const std::string& text)
    {
        CAttrMap attributes;
        attributes.findOrInsertValue("command").setLiteralText(CString(command));
        attributes.findOrInsertValue("title-message").setLiteralText(CString(text.c_str()));
        CErrorChain* error = view->runEvent(CString("run-command"), attributes);
        EXPECT_EQ(error, nullptr) << (error != nullptr ? pwtest::takeLines(error).front() : "");
        message = view->popupName.isEmpty() ? nullptr
                                            : dynamic_cast<CWindowRenderer*>(view->findObject(view->popupName));
        EXPECT_NE(message, nullptr) << "no message window opened";
        if (message == nullptr)
            return false;
        windows.push_back(message);
        messageView = dynamic_cast<CTextView*>(message->rootView->findObject(CString(".panel.message")));
        EXPECT_NE(messageView, nullptr);
        const bool shown = serveUntil([&] {
            XWindowAttributes attributes;
            return XGetWindowAttributes(host, static_cast<Window>(message->window), &attributes) &&
                   attributes.map_state == IsViewable;
        });
        EXPECT_TRUE(shown) << "the message window is not shown";
        // The layout settles (and the scroller's look with it).
        serveFor(400);
        return shown && messageView != nullptr;
    }

    /// The editor's main window, served a moment.
    CView* mainWindow()
    {
        auto* found = editor->find<CView>("ui.main-window");
        EXPECT_NE(found, nullptr);
        serveFor(100);
        return found;
    }

    /// The preset manager, opened as the main window's Presets button opens it; null (with a
    /// failure) when it does not open.
    CView* presetManager()
    {
        auto* presets = editor->find<CView>("ui.main-window.title-strip.presets");
        EXPECT_NE(presets, nullptr);
        if (presets == nullptr)
            return nullptr;
        serveFor(100);
        CAttrMap press, release;
        EXPECT_EQ(presets->runEvent(CString("mouse-press"), press), nullptr);
        EXPECT_EQ(presets->runEvent(CString("mouse-release"), release), nullptr);
        CView* manager = nullptr;
        EXPECT_TRUE(serveUntil([&] {
            manager = producttest::findPresetManager(editor->root);
            return manager != nullptr;
        })) << "the Presets button opens no preset manager";
        if (manager != nullptr)
            if (auto* renderer = dynamic_cast<CWindowRenderer*>(manager->findObject(CString(".window-renderer"))))
                windows.push_back(renderer);
        serveFor(200);
        return manager;
    }

    /// The window's rectangle as the server has it (x, y, width, height), each edge checked
    /// to lie within the screen.
    std::array<int, 4> boundsWithinTheScreen()
    {
        std::array<int, 4> bounds{};
        Window child = 0;
        XTranslateCoordinates(host, static_cast<Window>(message->window), DefaultRootWindow(host), 0, 0, &bounds[0],
                              &bounds[1], &child);
        XWindowAttributes attributes;
        XGetWindowAttributes(host, static_cast<Window>(message->window), &attributes);
        bounds[2] = attributes.width;
        bounds[3] = attributes.height;
        EXPECT_GE(bounds[0], 0);
        EXPECT_GE(bounds[1], 0);
        EXPECT_LE(bounds[0] + bounds[2], DisplayWidth(host, DefaultScreen(host)));
        EXPECT_LE(bounds[1] + bounds[3], DisplayHeight(host, DefaultScreen(host)));
        return bounds;
    }

    /// The lines of the message that show a character, where they lie now.
    std::vector<Line> lines()
    {
        std::vector<Line> found;
        CTextWrapper& wrapper = *messageView->wrapper;
        wrapper.update();
        const CRealRect& total = messageView->area->totalRect;
        int index = 0;
        for (const auto& entry : wrapper.lineMap) {
            const CTextLine& line = *entry.second;
            if (!line.runs.empty()) {
                const double top = std::round(total.y) + line.top;
                found.push_back({index, top, top + line.height});
            }
            ++index;
        }
        return found;
    }

    /// Whether line lies whole inside the message's visible part and the window.
    bool isShownWhole(const Line& line, int windowHeight)
    {
        const CRealRect& clip = messageView->area->clipRect;
        return line.top >= clip.y - 0.5 && line.bottom <= clip.y + clip.height + 0.5 && line.bottom <= windowHeight;
    }

    CWindowRenderer* message = nullptr;
    CTextView* messageView = nullptr;
};

} // namespace

// The scale the fonts are read at is the one the process first builds an editor at: each
// scale is a test of its own, which ctest runs in a process of its own.
class X11MessageWindowAtScale : public X11MessageWindow, public ::testing::WithParamInterface<double>
{
};

TEST_P(X11MessageWindowAtScale, AMessageNamingAFolderOf210CharactersShowsEveryLineWhole)
{
    if (host == nullptr)
        return;
    ASSERT_EQ(kFolder.size(), 210u);
    const double scale = GetParam();
    g_uiScale = scale;
    struct Told
    {
        const char* name;
        bool byPresetManager;
        const char* command;
        std::string text;
    };
    const Told table[] = {
        {"Setting not saved", false, "setting-not-stored", settingNotice()},
        {"Presets not saved", true, "error-store", storeFailure()},
    };
    for (const Told& told : table) {
        SCOPED_TRACE(told.name);
        windows.clear();
        openEditor();
        ASSERT_EQ(editor->built, nullptr) << pwtest::takeLines(editor->built).front();
        CView* view = told.byPresetManager ? presetManager() : mainWindow();
        ASSERT_NE(view, nullptr);
        ASSERT_TRUE(tell(view, told.command, told.text));
        const auto [x, y, width, height] = boundsWithinTheScreen();
        // At its usual size at least: 460 x 230 at 1.0.
        EXPECT_EQ(width, std::lround(460 * scale));
        EXPECT_GE(height, std::lround(230 * scale));
        const std::vector<Line> shown = lines();
        EXPECT_GE(shown.size(), 6u);
        for (const Line& line : shown)
            EXPECT_TRUE(isShownWhole(line, height))
                << "line " << line.index << " of " << shown.size() << " at " << line.top << " to " << line.bottom
                << ", the message's visible part " << messageView->area->clipRect.y << " to "
                << messageView->area->clipRect.y + messageView->area->clipRect.height << ", the window " << height
                << " high";
        windows.clear();
        editor.reset();
    }
}

INSTANTIATE_TEST_SUITE_P(X11, X11MessageWindowAtScale, ::testing::Values(0.8, 1.0, 1.25));

TEST_F(X11MessageWindow, AMessageLongerThanTheScreenStaysWithinItAndTheWheelBringsEveryLineIntoView)
{
    if (host == nullptr)
        return;
    g_uiScale = 1.25;
    openEditor();
    ASSERT_EQ(editor->built, nullptr) << pwtest::takeLines(editor->built).front();
    std::string text;
    for (int i = 0; i < 30; ++i)
        text += (i > 0 ? " " : "") + settingNotice();
    CView* view = mainWindow();
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(tell(view, "setting-not-stored", text));
    const auto [x, y, width, height] = boundsWithinTheScreen();
    EXPECT_GT(height, DisplayHeight(host, DefaultScreen(host)) / 2) << "the window grew with its text";

    const size_t count = lines().size();
    ASSERT_GT(count, 60u) << "a text far longer than the screen";
    std::set<int> seen;
    auto note = [&] {
        for (const Line& line : lines())
            if (isShownWhole(line, height))
                seen.insert(line.index);
    };
    note();
    ASSERT_LT(seen.size(), count) << "the whole text shows at once";
    const std::set<int> first = seen;

    // The wheel turned down over the message, a notch at a time, as far as it goes.
    const CRealRect& clip = messageView->area->clipRect;
    XTestFakeMotionEvent(host, DefaultScreen(host), x + static_cast<int>(clip.x + clip.width / 2),
                         y + static_cast<int>(clip.y + clip.height / 2), CurrentTime);
    serveFor(100);
    size_t before = 0;
    for (int notch = 0; notch < 400 && seen.size() < count; ++notch) {
        before = seen.size();
        XTestFakeButtonEvent(host, 5, True, CurrentTime);
        XTestFakeButtonEvent(host, 5, False, CurrentTime);
        serveFor(40);
        note();
        if (notch > 40 && seen.size() == before)
            break;
    }
    EXPECT_EQ(seen.size(), count) << "the wheel brought " << seen.size() << " of " << count
                                  << " lines into view, whole";
    // And back up: the first lines come back.
    for (int notch = 0; notch < 400; ++notch) {
        XTestFakeButtonEvent(host, 4, True, CurrentTime);
        XTestFakeButtonEvent(host, 4, False, CurrentTime);
        serveFor(20);
        if (std::all_of(first.begin(), first.end(), [&](int index) {
                for (const Line& line : lines())
                    if (line.index == index)
                        return isShownWhole(line, height);
                return false;
            }))
            break;
    }
    for (const Line& line : lines()) {
        if (first.count(line.index) != 0) {
            EXPECT_TRUE(isShownWhole(line, height)) << "line " << line.index << " after the wheel turned back up";
        }
    }
}
