// The information and settings window of the user-interface document, opened from the main
// window's title strip: its credits page opens the maker's pages and the version check in
// the user's browser (a recording "xdg-open" stands in for it) and shows the date of the
// last check.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "Core/Objects/CAttrMap.h"
#include "EditorTree.h"
#include "Platform/UIPump.h"
#include "Support/BrowserRecorder.h"
#include "Support/TestSupport.h"
#include "UI/Controls/CLastCheckDate.h"
#include "UI/Controls/CSelector.h"
#include "UI/Meters/CScrollerBar.h"
#include "UI/Views/CViewArea.h"
#include "UI/Controls/CURLOpener.h"
#include "Core/App/CGlobalData.h"
#include "Core/App/CLocalData.h"
#include "UI/Views/CView.h"
#include "UI/Windows/CWindowRenderer.h"
#include "UI/Windows/CWindowSharedData.h"

using namespace brv;
using producttest::EditorTree;

namespace {

pwtest::TemporaryAppDataFolders& g_folders = pwtest::programAppDataFolders();

std::string textOf(CObject* object, const char* attribute)
{
    return pwtest::str(object->getAttrString(CString(attribute)));
}

time_t secondOfMarch2nd2013(time_t* out)
{
    const time_t at = 1362218400;   // 2 March 2013, 10:00 UTC
    if (out != nullptr)
        *out = at;
    return at;
}

/// The editor with the settings window opened from the title strip, a recording "xdg-open"
/// alone on PATH, the clock at 2 March 2013 and the time zone UTC.
class Settings : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(browser.ready && browser.install());
        const char* zone = std::getenv("TZ");
        hadZone = zone != nullptr;
        oldZone = hadZone ? zone : "";
        setenv("TZ", "UTC", 1);
        tzset();
        CLastCheckDate::clock = &secondOfMarch2nd2013;

        ASSERT_EQ(editor.built, nullptr) << pwtest::takeLines(editor.built).front();
        opener = editor.find<CView>("ui.main-window.title-strip.settings");
        ASSERT_NE(opener, nullptr);
        CAttrMap press, release;
        ASSERT_EQ(opener->runEvent(CString("mouse-press"), press), nullptr);
        ASSERT_EQ(opener->runEvent(CString("mouse-release"), release), nullptr);
        editor.frame();
        ASSERT_FALSE(opener->popupName.isEmpty()) << "the window opened";
        renderer = opener->findObject(opener->popupName);
        ASSERT_NE(renderer, nullptr);
        window = renderer->parent;
        credits = window->findObject(CString(".page.credits"));
        ASSERT_NE(credits, nullptr);
    }
    void TearDown() override
    {
        for (int i = 0; i < 1000 && CURLOpener::unreapedChildren() > 0; ++i) {
            pumpRun();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_EQ(CURLOpener::unreapedChildren(), 0);
        CLastCheckDate::clock = &time;
        if (hadZone)
            setenv("TZ", oldZone.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

    /// Clicks the credits page's button name, then pumps until the browsers it started are
    /// reaped; the recorder's calls ("<argument count>|<first argument>").
    std::vector<std::string> click(const char* name)
    {
        CObject* button = credits->findObject(CString((std::string(".") + name).c_str()));
        EXPECT_NE(button, nullptr) << name;
        if (button == nullptr)
            return {};
        CAttrMap press, release;
        EXPECT_EQ(button->runEvent(CString("mouse-press"), press), nullptr);
        EXPECT_EQ(button->runEvent(CString("mouse-release"), release), nullptr);
        for (int i = 0; i < 1000; ++i) {
            pumpRun();
            if (i > 2 && CURLOpener::unreapedChildren() == 0)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        std::vector<std::string> lines = browser.calls();
        browser.clear();
        return lines;
    }

    pwtest::BrowserRecorder browser;
    EditorTree editor;
    CView* opener = nullptr;
    CObject* renderer = nullptr;
    CObject* window = nullptr;
    CObject* credits = nullptr;
    std::string oldZone;
    bool hadZone = false;
};

TEST_F(Settings, TheTitleStripOpensTheWindowWhosePlaceIsKeptAsSettings)
{
    EXPECT_EQ(textOf(renderer, "title"), "Information and Settings");
    EXPECT_EQ(textOf(window, "window-position-id"), "settings");
    EXPECT_TRUE(window->getAttrBool(CString("is-window-position-stored")));
    EXPECT_EQ(pwtest::str(window->typeTag), "ui:window-drag");
    CObject* date = credits->findObject(CString(".last-check-date"));
    ASSERT_NE(date, nullptr);
    EXPECT_EQ(pwtest::str(date->typeTag), "ui:last-check-date");
    EXPECT_EQ(textOf(date, "title"), "") << "no check yet";
    CObject* check = credits->findObject(CString(".button-check.label"));
    ASSERT_NE(check, nullptr);
    EXPECT_EQ(textOf(check, "title"), "Check for Punchwright update");
}

TEST_F(Settings, EachButtonOpensItsPageOnceAndTheCheckShowsTheDate)
{
    const std::string site = "https://www.brelvin.example/";
    EXPECT_EQ(click("button-vendor"), (std::vector<std::string>{"1|" + site + "?eref=Punchwright"}));
    EXPECT_EQ(click("button-productsurvey"),
              (std::vector<std::string>{"1|" + site + "productsurvey/?product=Punchwright&eref=Punchwright"}));
    EXPECT_EQ(click("button-check"),
              (std::vector<std::string>{
                  "1|" + site + "productversioncheck/?product=Punchwright&version=1.4&eref=Punchwright"}));
    CObject* date = credits->findObject(CString(".last-check-date"));
    ASSERT_NE(date, nullptr);
    EXPECT_EQ(textOf(date, "title"), "(last checked on Mar 2, 2013)");
}

/// The buttons of a selector row in order: their titles, or their colours (titles "?").
std::vector<std::string> rowButtons(CSelector* row, const char* attribute)
{
    std::vector<std::string> out;
    for (int32_t i = 0; i < row->buttonCount(); ++i)
        out.push_back(textOf(row->buttonAt(i), attribute));
    return out;
}

/// Presses and releases view as the pointer does, then serves the posted store updates.
void clickView(CObject* view)
{
    CAttrMap press, release;
    ASSERT_EQ(view->runEvent(CString("mouse-press"), press), nullptr);
    ASSERT_EQ(view->runEvent(CString("mouse-release"), release), nullptr);
    for (int i = 0; i < 3; ++i)
        pumpRun();
}

std::string stored(CApplicationData& store, const char* name)
{
    return pwtest::str(store.loadString(CString(name), CString("(none)")));
}

// The three rows of choices: the colour schemes as swatches in the shared document's order,
// the interface sizes and the oversampling filters, each showing the setting in use.
TEST_F(Settings, TheRowsShowTheSchemesSizesAndFiltersInUse)
{
    auto* palettes = dynamic_cast<CSelector*>(window->findObject(CString(".page.settings.palette-row.selector-palette")));
    ASSERT_NE(palettes, nullptr);
    EXPECT_EQ(rowButtons(palettes, "color"), (std::vector<std::string>{"PalIconMilitary", "PalIconDefault",
                                                                         "PalIconRed", "PalIconBlue", "PalIconGreen"}));
    EXPECT_EQ(palettes->selectedIndex, 0) << "Military";
    EXPECT_EQ(textOf(palettes, "hint"), "UI color scheme selector.");
    auto* scales = dynamic_cast<CSelector*>(window->findObject(CString(".page.settings.scale-row.selector-scale")));
    ASSERT_NE(scales, nullptr);
    EXPECT_EQ(rowButtons(scales, "title"), (std::vector<std::string>{"80%", "100%", "125%"}));
    EXPECT_EQ(scales->selectedIndex, 1);
    EXPECT_EQ(textOf(scales, "hint"), "Changes UI scale (visual size). Change takes effect after host application restart.");
    auto* filters = dynamic_cast<CSelector*>(
        window->findObject(CString(".page.settings.oversampling-row.selector-shared-attr")));
    ASSERT_NE(filters, nullptr);
    EXPECT_EQ(rowButtons(filters, "title"), (std::vector<std::string>{"Min-Phase", "Lin-Phase"}));
    EXPECT_EQ(filters->selectedIndex, 0);
    EXPECT_FALSE(textOf(filters, "hint").empty());

    // Choosing stores: "80%" as the scale factor, "Lin-Phase" as 1.
    clickView(scales->buttonAt(0));
    EXPECT_EQ(stored(CLocalData::instance(), "ui-scale"), "0.8000");
    clickView(scales->buttonAt(1));
    EXPECT_EQ(stored(CLocalData::instance(), "ui-scale"), "1.0000");
    clickView(filters->buttonAt(1));
    EXPECT_EQ(stored(CLocalData::instance(), "lp-oversampling-enable"), "1");
    EXPECT_EQ(filters->selectedIndex, 1);
    clickView(filters->buttonAt(0));
    EXPECT_EQ(stored(CLocalData::instance(), "lp-oversampling-enable"), "0");
}

// Each check box shows its setting and a click flips it in the setting's store, the box
// following; the two settings nothing reads have none.
TEST_F(Settings, EachCheckBoxShowsAndFlipsItsSetting)
{
    struct Box
    {
        const char* name;
        const char* setting;
        bool global;
        bool on;   // the setting's default
    };
    const Box boxes[] = {
        {"show-hints", "ui-show-hints", false, true},
        {"min-infrastructure", "ui-min-infrastructure", false, false},
        {"meter-density-mode", "is-meter-density-mode", false, false},
        {"flat-panels", "ui-flat-panels", true, false},
        {"shadows", "ui-shadows", true, true},
        {"spotlight", "ui-spotlight", true, true},
        {"textures", "ui-textures", true, true},
        {"flat-meters", "ui-flat-meters", true, false},
        {"winpos-store", "winpos-store", true, true},
        {"builtin-refresh", "builtin-refresh", true, false},
        {"force-2ch", "force-2ch", true, false},
        {"vst-func-sync", "vst-func-sync", true, false},
    };
    CObject* settings = window->findObject(CString(".page.settings"));
    ASSERT_NE(settings, nullptr);
    for (const Box& box : boxes) {
        SCOPED_TRACE(box.name);
        auto* button = dynamic_cast<CView*>(settings->findObject(CString((std::string(".") + box.name).c_str())));
        ASSERT_NE(button, nullptr);
        CApplicationData& store = box.global ? static_cast<CApplicationData&>(CGlobalData::instance())
                                             : static_cast<CApplicationData&>(CLocalData::instance());
        EXPECT_EQ(button->getAttrBool(CString("is-active")), box.on);
        EXPECT_FALSE(textOf(button, "hint").empty());
        clickView(button);
        EXPECT_EQ(stored(store, box.setting), box.on ? "false" : "true");
        EXPECT_EQ(button->getAttrBool(CString("is-active")), !box.on);
        clickView(button);
        EXPECT_EQ(stored(store, box.setting), box.on ? "true" : "false");
        EXPECT_EQ(button->getAttrBool(CString("is-active")), box.on);
    }
    // The settings read only by instances made later say so.
    for (const char* later : {"force-2ch", "vst-func-sync"})
        EXPECT_NE(textOf(settings->findObject(CString((std::string(".") + later).c_str())), "hint")
                      .find("instances created later"),
                  std::string::npos)
            << later;
    // Nothing reads these two, so nothing sets them.
    std::vector<CObject*> pending = {window};
    while (!pending.empty()) {
        CObject* object = pending.back();
        pending.pop_back();
        const std::string shared = textOf(object, "shared-attribute");
        EXPECT_EQ(shared.find("dont-show-latency-changes"), std::string::npos);
        EXPECT_EQ(shared.find("show-all-filter-shapes"), std::string::npos);
        for (CObject* child : object->children)
            pending.push_back(child);
    }
}

// "What's new" opens the release notes in a window of their own.
TEST_F(Settings, WhatsNewOpensTheReleaseNotes)
{
    auto* button = dynamic_cast<CView*>(credits->findObject(CString(".button-whatsnew")));
    ASSERT_NE(button, nullptr);
    clickView(button);
    ASSERT_FALSE(button->popupName.isEmpty());
    CObject* notes = button->findObject(button->popupName);
    ASSERT_NE(notes, nullptr);
    EXPECT_EQ(textOf(notes->parent, "window-position-id"), "whatsnew");
    EXPECT_NE(notes->parent->findObject(CString(".list")), nullptr);
}

// A scheme chosen in one editor's settings window: the second editor, open at the same
// time, shows the same swatch active and draws in it once the store's update arrives.
TEST_F(Settings, ASchemeChosenInOneEditorIsFollowedByASecondEditor)
{
    EditorTree second;
    ASSERT_EQ(second.built, nullptr) << pwtest::takeLines(second.built).front();
    second.frame();
    auto* secondOpener = second.find<CView>("ui.main-window.title-strip.settings");
    ASSERT_NE(secondOpener, nullptr);
    clickView(secondOpener);
    second.frame();
    ASSERT_FALSE(secondOpener->popupName.isEmpty());
    CObject* secondWindow = secondOpener->findObject(secondOpener->popupName)->parent;
    auto* secondRow = dynamic_cast<CSelector*>(secondWindow->findObject(CString(".page.settings.palette-row.selector-palette")));
    auto* row = dynamic_cast<CSelector*>(window->findObject(CString(".page.settings.palette-row.selector-palette")));
    ASSERT_NE(row, nullptr);
    ASSERT_NE(secondRow, nullptr);
    EXPECT_EQ(secondRow->selectedIndex, 0);

    clickView(row->buttonAt(2));
    EXPECT_EQ(stored(CLocalData::instance(), "ui-color-scheme"), "Red");
    EXPECT_EQ(row->selectedIndex, 2);
    EXPECT_EQ(secondRow->selectedIndex, 2);
    EXPECT_EQ(textOf(second.find<CObject>("ui.main-window"), "palette"), "Red");
    EXPECT_EQ(textOf(secondWindow, "palette"), "Red");

    clickView(row->buttonAt(0));
    EXPECT_EQ(secondRow->selectedIndex, 0);
    EXPECT_EQ(stored(CLocalData::instance(), "ui-color-scheme"), "Military");
}

// A hint shows in the window's status line, never in the window's own title.
TEST_F(Settings, AHintShowsInTheStatusLine)
{
    auto* shared = editor.find<CWindowSharedData>("ui.window-shared-data");
    ASSERT_NE(shared, nullptr);
    auto* box = dynamic_cast<CView*>(window->findObject(CString(".page.settings.force-2ch")));
    ASSERT_NE(box, nullptr);
    const std::string title = textOf(window, "title");
    ASSERT_EQ(shared->setHintView(box, dynamic_cast<CWindowRenderer*>(renderer)), nullptr);
    CObject* status = window->findObject(CString(".window-status"));
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(textOf(status, "title"), textOf(box, "hint"));
    EXPECT_EQ(textOf(status->findObject(CString(".text")), "title"), textOf(box, "hint"));
    EXPECT_EQ(textOf(window, "title"), title);
}

// The page is taller than the window: its scroller shows the part in view and scrolls the
// last setting into view.
TEST_F(Settings, ThePageScrollsToItsLastSetting)
{
    auto* bar = dynamic_cast<CScrollerBar*>(window->findObject(CString(".page.scroller-v.bar")));
    ASSERT_NE(bar, nullptr);
    auto* page = dynamic_cast<CView*>(window->findObject(CString(".page")));
    auto* last = dynamic_cast<CView*>(window->findObject(CString(".page.settings.denorm-enable")));
    ASSERT_NE(page, nullptr);
    ASSERT_NE(last, nullptr);
    auto* windowRenderer = dynamic_cast<CWindowRenderer*>(renderer);
    ASSERT_NE(windowRenderer, nullptr);
    ASSERT_EQ(windowRenderer->update(), nullptr);
    EXPECT_GT(bar->ratio, 0.2);
    EXPECT_LT(bar->ratio, 1.0) << "the page holds more than the window shows";
    const double pageBottom = page->area->clipRect.y + page->area->clipRect.height;
    EXPECT_GT(last->area->totalRect.y, pageBottom) << "below the window at first";
    CAttrMap scroll;
    scroll.findOrInsertValue("offset").setReal(1.0);
    ASSERT_EQ(bar->runEvent(CString("scroll"), scroll), nullptr);
    ASSERT_EQ(windowRenderer->update(), nullptr);
    EXPECT_LE(last->area->totalRect.y + last->area->totalRect.height, pageBottom + 0.5) << "scrolled into view";
}

} // namespace
