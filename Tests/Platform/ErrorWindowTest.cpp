/*
 * Checks the error window's arithmetic and its choice of backend without putting a window on the
 * screen. Placement and layout are compared with tables of worked pixel values. The display test
 * takes DISPLAY out of the environment around one direct call to the X11 backend, and the last
 * test swaps the installed backend for a counter; both put back what they changed.
 */
#include "Platform/ErrorWindow.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <string>

using namespace brv;

// The placements the framework has always computed: centred in the work area's right and
// bottom edges with truncating division, the area's left and top not added.
TEST(ErrorWindow, OpensCentredOnTheWorkAreasRightAndBottomEdges)
{
    struct Case
    {
        int32_t right;
        int32_t bottom;
        int32_t x;
        int32_t y;
    };
    // The rows fit a 600 by 600 window: (1024 - 600) / 2 = 212 and (740 - 600) / 2 = 70. A smaller
    // area gives a negative position, and 597 gives -3 / 2 = -1, where rounding down would give
    // -2.
    const Case cases[] = {
        {1024, 740, 212, 70},
        {1920, 1080, 660, 240},
        {590, 600, -5, 0},
        {601, 599, 0, 0},     // ±1/2 truncates to 0 on both sides
        {597, 0, -1, -300},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.right) + " x " + std::to_string(c.bottom));
        CErrorWindowPoint at = errorWindowPosition(c.right, c.bottom);
        EXPECT_EQ(at.x, c.x);
        EXPECT_EQ(at.y, c.y);
    }
}

TEST(ErrorWindow, IntroductionTakesTheTopThirdAndDetailsTheRest)
{
    struct Case
    {
        int32_t width;
        int32_t height;
        CErrorWindowRect introduction;
        CErrorWindowRect details;
    };
    // The third is truncated and the remainder goes to the details: 302 / 3 = 100, so the
    // introduction is 100 - 20 = 80 high, and the details start at 110 and get 302 - 110 - 10 =
    // 182.
    const Case cases[] = {
        {600, 600, {10, 10, 580, 180}, {10, 210, 580, 380}},
        {600, 601, {10, 10, 580, 180}, {10, 210, 580, 381}},
        {800, 302, {10, 10, 780, 80}, {10, 110, 780, 182}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        CErrorWindowRect introduction;
        CErrorWindowRect details;
        errorWindowLayout(c.width, c.height, &introduction, &details);
        EXPECT_EQ(introduction.x, c.introduction.x);
        EXPECT_EQ(introduction.y, c.introduction.y);
        EXPECT_EQ(introduction.width, c.introduction.width);
        EXPECT_EQ(introduction.height, c.introduction.height);
        EXPECT_EQ(details.x, c.details.x);
        EXPECT_EQ(details.y, c.details.y);
        EXPECT_EQ(details.width, c.details.width);
        EXPECT_EQ(details.height, c.details.height);
        // The areas meet with a 20-pixel gap and leave a 10-pixel margin at the bottom.
        EXPECT_EQ(details.y - (introduction.y + introduction.height), 20);
        EXPECT_EQ(c.height - (details.y + details.height), 10);
    }
}

TEST(ErrorWindow, WithoutADisplayNothingIsShownAndTheCallReturnsAtOnce)
{
    const char* display = std::getenv("DISPLAY");
    // Holds a copy, since getenv's pointer may not survive unsetenv; an empty optional means the
    // variable was not set.
    std::optional<std::string> saved;
    if (display != nullptr)
        saved = display;
    unsetenv("DISPLAY");
    const int result = showErrorWindowX11({"Caption", "Introduction.\n", "Details.\r\n"});
    if (saved)
        setenv("DISPLAY", saved->c_str(), 1);
    EXPECT_EQ(result, ENXIO);
}

namespace {

int g_calls = 0;

int countCall(const CErrorWindowTexts&)
{
    ++g_calls;
    return 0;
}

} // namespace

TEST(ErrorWindow, TheInstalledBackendIsUsedUntilTheX11OneIsPutBack)
{
    ErrorWindowShow previous = setErrorWindowShow(&countCall);
    EXPECT_EQ(previous, &showErrorWindowX11);
    g_calls = 0;
    EXPECT_EQ(showErrorWindowAndWait({"c", "i", "d"}), 0);
    EXPECT_EQ(g_calls, 1);
    // Null selects the X11 backend, as the next call's return value shows.
    EXPECT_EQ(setErrorWindowShow(nullptr), &countCall);
    EXPECT_EQ(setErrorWindowShow(previous), &showErrorWindowX11);
}
