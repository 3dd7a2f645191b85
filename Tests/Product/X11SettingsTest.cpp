// The information and settings window on a real X server: the update-check button clicked
// through XTest opens the version-check page once in the browser (a recording "xdg-open"
// first on PATH) and the label shows today's date. Runs only on a display named for it
// (PW_TEST_X11_DISPLAY, scripts/run-x11-tests.sh); otherwise skipped.

#include "X11ProductEditorTest.h"

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Support/BrowserRecorder.h"
#include "UI/Controls/CLastCheckDate.h"
#include "UI/Controls/CURLOpener.h"
#include "UI/Views/CViewArea.h"

using namespace brv;

namespace {

// The fixture puts a recording browser on PATH once the base has its display. The test works out
// the button's place on the screen from the window's bounds and the button's own rectangle, sends
// pointer input there, and serves the windows until the call is recorded, its child is reaped and
// the label has changed. At the end the children are waited for while the editor still stands, and
// only then does the recorder go.
pwtest::TemporaryAppDataFolders& g_folders = pwtest::programAppDataFolders();

class X11Settings : public producttest::X11ProductEditorTest
{
protected:
    void SetUp() override
    {
        X11ProductEditorTest::SetUp();
        // A fatal failure in the base's SetUp returns from that function only, so it has to be
        // asked for here.
        if (host == nullptr || HasFatalFailure())
            return;
        // With false the old PATH stays behind the recorder's folder, so other programs are still
        // found.
        browser = std::make_unique<pwtest::BrowserRecorder>(false);
        ASSERT_TRUE(browser->ready && browser->install());
    }
    void TearDown() override
    {
        // The base goes first: it waits for launched children, which may still need the folder
        // that the recorder's end removes.
        X11ProductEditorTest::TearDown();
        browser.reset();
    }
    void beforeTheEditorGoes() override
    {
        // At most 1000 turns with 10 ms of sleep each, about ten seconds, so a child that never
        // ends cannot hang the run.
        for (int i = 0; i < 1000 && CURLOpener::unreapedChildren() > 0; ++i) {
            pumpRun();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    std::vector<std::string> calls() { return browser->calls(); }

    std::unique_ptr<pwtest::BrowserRecorder> browser;
};

} // namespace

TEST_F(X11Settings, TheUpdateCheckOpensTheVersionCheckOnceAndShowsTodaysDate)
{
    openEditor();
    ASSERT_EQ(editor->built, nullptr) << pwtest::takeLines(editor->built).front();
    CWindowRenderer* settingsRenderer = openWindowOf("ui.main-window.title-strip.settings");
    ASSERT_NE(settingsRenderer, nullptr);
    CObject* window = settingsRenderer->parent;
    auto* check = dynamic_cast<CView*>(window->findObject(CString(".page.credits.button-check")));
    CObject* date = window->findObject(CString(".page.credits.last-check-date"));
    ASSERT_NE(check, nullptr);
    ASSERT_NE(date, nullptr);
    int32_t x = 0, y = 0, width = 0, height = 0;
    // The click's position needs both the window's bounds and a laid-out button, and these may
    // come only after some serving.
    ASSERT_TRUE(serveUntil([&] {
        return windowBounds(settingsRenderer->window, x, y, width, height) && width > 0 && check->area != nullptr &&
               check->area->totalRect.width > 0;
    }));
    XWindowAttributes attributes;
    ASSERT_TRUE(XGetWindowAttributes(host, static_cast<Window>(settingsRenderer->window), &attributes));
    ASSERT_EQ(attributes.map_state, IsViewable);

    const CRealRect& button = check->area->totalRect;
    // Screen coordinates: a window at x 100 with a button at 20, 60 wide, gives 150.
    XTestFakeMotionEvent(host, DefaultScreen(host), x + static_cast<int>(button.x + button.width / 2),
                         y + static_cast<int>(button.y + button.height / 2), CurrentTime);
    (void)serveUntil([] { return false; }, 150);
    XTestFakeButtonEvent(host, 1, True, CurrentTime);
    XTestFakeButtonEvent(host, 1, False, CurrentTime);
    const time_t now = time(nullptr);
    char clock[64] = {};
    ASSERT_NE(ctime_r(&now, clock), nullptr);
    const std::string today = "(last checked on " + pwtest::str(CLastCheckDate::dateOfClockText(clock)) + ")";
    EXPECT_TRUE(serveUntil([&] {
        return !calls().empty() && CURLOpener::unreapedChildren() == 0 &&
               pwtest::str(date->getAttrString(CString("title"))) == today;
    })) << pwtest::str(date->getAttrString(CString("title")));
    // The leading 1 is the argument count; comparing the whole list makes a second call fail too.
    EXPECT_EQ(calls(), (std::vector<std::string>{"1|https://www.brelvin.example/productversioncheck/"
                                                 "?product=Punchwright&version=1.4&eref=Punchwright"}));
}
