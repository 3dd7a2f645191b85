// The hosted editor on the virtual display, through the built plug-in as a host drives it:
// the test plays the host with a connection and a window of its own. Runs only on a display
// named for it (PW_TEST_X11_DISPLAY, scripts/run-x11-tests.sh); otherwise skipped.

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "Support/PngPicture.h"
#include "Support/TestSupport.h"
#include "Support/X11TestDisplay.h"
#include "Tools/ToolProcess.h"
#include "VstHost.h"
#include "X11EditorHost.h"

using namespace brv::vst;
using namespace pwtest;

namespace {

using X11Editor = X11EditorFixture;

// The editor is the host window's one child at its corner, the editor rectangle's size, shown;
// what the host paints over it comes back from the tiles at the next idle; hosts are told
// there is an editor; closing takes the window away.
TEST_F(X11Editor, TheEditorFillsTheHostWindowsCornerAndRepaintsFromItsTiles)
{
    Instance instance(*library);
    ASSERT_NE(instance.effect, nullptr);
    ERect* rect = nullptr;
    ASSERT_EQ(instance.dispatch(effEditGetRect, 0, 0, &rect), 1);
    ASSERT_EQ(instance.dispatch(effEditOpen, 0, 0, handle(x11.hostWindow)), 1);
    EXPECT_EQ(instance.effect->flags & kFlagHasEditor, kFlagHasEditor);

    std::vector<Window> children = childrenOf(display, x11.hostWindow);
    ASSERT_EQ(children.size(), 1u);
    const Window editor = children[0];
    XWindowAttributes attributes;
    ASSERT_TRUE(XGetWindowAttributes(display, editor, &attributes));
    EXPECT_EQ(attributes.x, 0);
    EXPECT_EQ(attributes.y, 0);
    EXPECT_EQ(attributes.width, rect->right - rect->left);
    EXPECT_EQ(attributes.height, rect->bottom - rect->top);
    EXPECT_EQ(attributes.width, 540);
    EXPECT_EQ(attributes.height, 338);
    EXPECT_EQ(attributes.map_state, IsViewable);

    ASSERT_TRUE(idleUntil(instance, [] { return true; }));
    const std::vector<uint32_t> shown = pixelsOf(display, editor, 540, 338);
    ASSERT_EQ(shown.size(), 540u * 338u);

    // The host scribbles over the editor and asks it to paint again.
    GC gc = XCreateGC(display, editor, 0, nullptr);
    XSetForeground(display, gc, 0xFF00FF);
    XFillRectangle(display, editor, gc, 0, 0, 540, 338);
    XFreeGC(display, gc);
    ASSERT_NE(pixelsOf(display, editor, 540, 338), shown);
    XClearArea(display, editor, 0, 0, 0, 0, True);
    EXPECT_TRUE(idleUntil(instance, [&] { return pixelsOf(display, editor, 540, 338) == shown; }))
        << "the exposed window shows its tiles again";

    instance.dispatch(effEditClose);
    XSync(display, False);
    EXPECT_TRUE(childrenOf(display, x11.hostWindow).empty());
    EXPECT_EQ(g_hostHandlerErrors.load(), 0);
}

// What the hosted editor shows on the display, read back from the server, is what pwuiview
// draws of the main window headless in the same scheme and scale (this suite's fresh
// settings and pwuiview's both hold the defaults), pixel for pixel: after a frame has drawn
// the tiles, the host paints over the editor and the exposed window shows the tiles again.
TEST_F(X11Editor, TheHostedEditorShowsWhatPwuiviewDraws)
{
    ScratchFolder scratch;
    // The hosted editor processes nothing here: pwuiview runs no signal either, so that the
    // meters are dark in both.
    const ToolRun run = runTool(PW_PWUIVIEW_PATH, {"draw", scratch / "main.png", "--signal", "none"}, scratch.path);
    ASSERT_EQ(run.status, 0) << run.err;
    const PngPicture drawn = readPngPicture(scratch / "main.png");
    ASSERT_EQ(drawn.width, 540);
    ASSERT_EQ(drawn.height, 338);

    Instance instance(*library);
    ASSERT_NE(instance.effect, nullptr);
    ASSERT_EQ(instance.dispatch(effEditOpen, 0, 0, handle(x11.hostWindow)), 1);
    std::vector<Window> children = childrenOf(display, x11.hostWindow);
    ASSERT_EQ(children.size(), 1u);
    const Window editor = children[0];
    // The render timer draws at 30 frames a second: a tenth of a second of idle calls holds
    // a few frames.
    const auto start = std::chrono::steady_clock::now();
    idleUntil(instance, [&] { return std::chrono::steady_clock::now() - start > std::chrono::milliseconds(100); });
    GC gc = XCreateGC(display, editor, 0, nullptr);
    XSetForeground(display, gc, 0xFF00FF);
    XFillRectangle(display, editor, gc, 0, 0, 540, 338);
    XFreeGC(display, gc);
    XClearArea(display, editor, 0, 0, 0, 0, True);
    const std::vector<uint32_t> expected = drawn.pixels;
    std::vector<uint32_t> shown;
    EXPECT_TRUE(idleUntil(instance, [&] {
        shown = pixelsOf(display, editor, 540, 338);
        return shown == expected;
    }));
    ASSERT_EQ(shown.size(), expected.size());
    size_t differing = 0;
    for (size_t p = 0; p < shown.size(); ++p)
        differing += shown[p] != expected[p] ? 1 : 0;
    EXPECT_EQ(differing, 0u) << "first at " << [&] {
        for (size_t p = 0; p < shown.size(); ++p)
            if (shown[p] != expected[p]) {
                char text[96];
                std::snprintf(text, sizeof text, "%zu, %zu: shown %06x, drawn %06x", p % 540, p / 540, shown[p],
                              expected[p]);
                return std::string(text);
            }
        return std::string("none");
    }();
    instance.dispatch(effEditClose);
}

// A host that destroys its window before it closes the editor: the events of the dead window
// are dropped and the plug-in's requests for it are trapped; the host's error handler hears
// nothing and stays installed, the process goes on, and the editor opens again afterwards.
TEST_F(X11Editor, TheHostDestroysItsWindowBeforeTheEditorCloses)
{
    Instance instance(*library);
    ASSERT_NE(instance.effect, nullptr);
    ASSERT_EQ(instance.dispatch(effEditOpen, 0, 0, handle(x11.hostWindow)), 1);
    idleUntil(instance, [] { return true; });
    XDestroyWindow(display, x11.hostWindow);
    x11.hostWindow = 0;
    XSync(display, False);
    for (int i = 0; i < 5; ++i)
        instance.dispatch(effEditIdle);
    instance.dispatch(effEditClose);
    EXPECT_EQ(g_hostHandlerErrors.load(), 0);
    EXPECT_EQ(XSetErrorHandler(&hostErrorHandler), &hostErrorHandler) << "the host's handler is back";

    x11.hostWindow = mapX11HostWindow(display);
    ASSERT_EQ(instance.dispatch(effEditOpen, 0, 0, handle(x11.hostWindow)), 1);
    EXPECT_EQ(childrenOf(display, x11.hostWindow).size(), 1u);
    instance.dispatch(effEditClose);
}

// A "window" the display does not know: the open answers 0 at once, without the error window
// (nothing on standard error) and without a window anywhere; the next open with a real
// window works.
TEST_F(X11Editor, AParentWindowThatIsNoWindowFailsTheOpenCleanly)
{
    Instance instance(*library);
    ASSERT_NE(instance.effect, nullptr);
    const size_t topLevels = childrenOf(display, DefaultRootWindow(display)).size();
    testing::internal::CaptureStderr();
    const intptr_t answer = instance.dispatch(effEditOpen, 0, 0, handle(0x1FFFFFF0));
    const std::string standardError = testing::internal::GetCapturedStderr();
    EXPECT_EQ(answer, 0);
    EXPECT_EQ(standardError, "");
    XSync(display, False);
    EXPECT_EQ(childrenOf(display, DefaultRootWindow(display)).size(), topLevels);
    EXPECT_EQ(g_hostHandlerErrors.load(), 0);
    instance.dispatch(effEditIdle);
    instance.dispatch(effEditClose);

    ASSERT_EQ(instance.dispatch(effEditOpen, 0, 0, handle(x11.hostWindow)), 1);
    EXPECT_EQ(childrenOf(display, x11.hostWindow).size(), 1u);
    instance.dispatch(effEditClose);
}

// ---------------------------------------------------------------------------------------
// Opening and closing many times

// Four rounds of cycleEditors (X11EditorHost.h): clients, X resources, shared memory and
// descriptors end as they began and the sound stays as without an editor.
class X11EditorCycles : public X11Editor, public testing::WithParamInterface<int>
{
};

TEST_P(X11EditorCycles, OpeningAndClosingLeavesNothingBehindAndLeavesTheSoundAlone)
{
    cycleEditors(x11, *library, CycleProbe());
}

INSTANTIATE_TEST_SUITE_P(, X11EditorCycles, testing::Range(0, 4));

} // namespace
