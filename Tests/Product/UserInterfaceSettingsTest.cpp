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
#include "UI/Controls/CURLOpener.h"
#include "UI/Views/CView.h"

using namespace brv;
using producttest::EditorTree;

namespace {

pwtest::TemporaryAppDataFolders g_folders("pw-ui-settings-tests");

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
        credits = window->findObject(CString(".credits"));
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

} // namespace
