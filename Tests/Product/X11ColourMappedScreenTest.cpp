// The editor on an 8-bit colour-mapped screen (PseudoColor, a virtual display of the test's
// own): the colours that tell controls apart stay apart there, as read back from the server.
// Runs with the X11 tests (PW_TEST_X11_DISPLAY, scripts/run-x11-tests.sh); otherwise skipped,
// and skipped with the reason where no Xvfb can be started.

#include "X11ProductEditorTest.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "UI/Controls/CSelector.h"
#include "UI/Views/CViewArea.h"

using namespace brv;

namespace {

pwtest::TemporaryAppDataFolders& g_folders = pwtest::programAppDataFolders();

constexpr int kPseudoColor = 3;

class X11ColourMappedScreen : public producttest::X11ProductEditorTest
{
protected:
    void SetUp() override
    {
        const char* shared = std::getenv("PW_TEST_X11_DISPLAY");
        if (shared == nullptr)
            GTEST_SKIP() << "no test display (scripts/run-x11-tests.sh)";
        sharedDisplay = shared;
        std::string why;
        if (!server.start("640x480x8", kPseudoColor, why))
            GTEST_SKIP() << why;
        // The fixture connects to the display named for the tests: this one, for the while.
        setenv("PW_TEST_X11_DISPLAY", server.name.c_str(), 1);
        X11ProductEditorTest::SetUp();
        setenv("PW_TEST_X11_DISPLAY", sharedDisplay.c_str(), 1);
    }
    void TearDown() override
    {
        X11ProductEditorTest::TearDown();
        server.stop();
        if (!sharedDisplay.empty())
            setenv("DISPLAY", sharedDisplay.c_str(), 1);
    }

    pwtest::PrivateX11Display server;
    std::string sharedDisplay;
};

struct CAverage
{
    double channel[3] = {0.0, 0.0, 0.0};
    int count = 0;

    void add(uint32_t rgb)
    {
        channel[0] += rgb >> 16 & 0xFF;
        channel[1] += rgb >> 8 & 0xFF;
        channel[2] += rgb & 0xFF;
        ++count;
    }
    double of(int k) const { return count > 0 ? channel[k] / count : 0.0; }
};

// The largest difference of one channel between two averages.
double apart(const CAverage& a, const CAverage& b)
{
    double largest = 0.0;
    for (int k = 0; k < 3; ++k)
        largest = std::max(largest, std::abs(a.of(k) - b.of(k)));
    return largest;
}

} // namespace

// The colour-scheme row of the settings window, in each scheme as the user picks it there
// (its swatch clicked through the server): each scheme's swatch (the disc in the middle of
// its button) shows, on average, a colour clearly apart from the panel around the disc, as
// it does on a 24-bit screen; none merges into it.
TEST_F(X11ColourMappedScreen, EachSchemeSwatchStandsApartFromThePanelInEachScheme)
{
    ASSERT_EQ(DefaultDepth(host, DefaultScreen(host)), 8);
    ASSERT_EQ(DefaultVisual(host, DefaultScreen(host))->c_class, PseudoColor);
    openEditor();
    ASSERT_EQ(editor->built, nullptr) << pwtest::takeLines(editor->built).front();
    CWindowRenderer* settingsRenderer = openWindowOf("ui.main-window.title-strip.settings");
    ASSERT_NE(settingsRenderer, nullptr);
    auto* palettes = dynamic_cast<CSelector*>(
        settingsRenderer->parent->findObject(CString(".page.settings.palette-row.selector-palette")));
    ASSERT_NE(palettes, nullptr);
    ASSERT_EQ(palettes->buttonCount(), 5);
    int32_t x = 0, y = 0, width = 0, height = 0;
    ASSERT_TRUE(serveUntil([&] {
        CView* last = palettes->buttonAt(4);
        return windowBounds(settingsRenderer->window, x, y, width, height) && width > 0 && last->area != nullptr &&
               last->area->totalRect.width > 0;
    }));
    serveFor(300);
    const Window window = static_cast<Window>(settingsRenderer->window);

    for (int32_t scheme = 0; scheme < palettes->buttonCount(); ++scheme) {
        SCOPED_TRACE("scheme " + std::to_string(scheme));
        if (scheme != palettes->selectedIndex) {
            const CRealRect& button = palettes->buttonAt(scheme)->area->totalRect;
            XTestFakeMotionEvent(host, DefaultScreen(host), x + static_cast<int>(button.x + button.width / 2),
                                 y + static_cast<int>(button.y + button.height / 2), CurrentTime);
            serveFor(100);
            XTestFakeButtonEvent(host, 1, True, CurrentTime);
            XTestFakeButtonEvent(host, 1, False, CurrentTime);
            ASSERT_TRUE(serveUntil([&] { return palettes->selectedIndex == scheme; }));
            serveFor(300);
        }
        const std::vector<uint32_t> shown = pwtest::coloursOf(host, window, width, height);
        ASSERT_EQ(shown.size(), static_cast<size_t>(width) * static_cast<size_t>(height));
        for (int32_t i = 0; i < palettes->buttonCount(); ++i) {
            const CRealRect& button = palettes->buttonAt(i)->area->totalRect;
            const double cx = button.x + button.width / 2.0;
            const double cy = button.y + button.height / 2.0;
            ASSERT_GE(button.x, 0.0);
            ASSERT_GE(button.y, 0.0);
            ASSERT_LE(button.x + button.width, width);
            ASSERT_LE(button.y + button.height, height);
            // The disc is 8 pixels in radius, a ring shows the scheme in use 8.5 to 9.8 out:
            // the swatch is read well inside the disc, the panel outside the ring.
            CAverage swatch, panel;
            for (int py = static_cast<int>(button.y); py < static_cast<int>(button.y + button.height); ++py)
                for (int px = static_cast<int>(button.x); px < static_cast<int>(button.x + button.width); ++px) {
                    const double distance = std::hypot(px + 0.5 - cx, py + 0.5 - cy);
                    const uint32_t colour = shown[static_cast<size_t>(py) * static_cast<size_t>(width) + px];
                    if (distance <= 6.0)
                        swatch.add(colour);
                    else if (distance >= 11.0)
                        panel.add(colour);
                }
            char what[160];
            std::snprintf(what, sizeof what, "swatch %d: %.0f %.0f %.0f on panel %.0f %.0f %.0f", i, swatch.of(0),
                          swatch.of(1), swatch.of(2), panel.of(0), panel.of(1), panel.of(2));
            SCOPED_TRACE(what);
            ASSERT_GT(swatch.count, 80);
            ASSERT_GT(panel.count, 40);
            EXPECT_GE(apart(swatch, panel), 10.0);
        }
    }
}
