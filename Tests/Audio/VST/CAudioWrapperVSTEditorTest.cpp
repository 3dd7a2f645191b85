// The editor object's refusals that come before any tree is built.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "Audio/VST/CAudioWrapperVSTEditor.h"
#include "Platform/WindowSystem.h"
#include "Support/TestSupport.h"

using namespace brv;

namespace {

// A host that hands over no window gets a refusal and one report in the log, not the error
// window (a modal dialog on the host's own thread); nothing is left open, and the editor
// still answers its rectangle.
TEST(CAudioWrapperVSTEditor, NoHostWindowFailsTheOpenWithOneReportInTheLog)
{
    CAudioWrapperVSTEditor editor(nullptr, 540, 338, nullptr);
    pwtest::LogCapture log;
    EXPECT_FALSE(editor.open(nullptr));
    EXPECT_FALSE(editor.hasTree());
    EXPECT_FALSE(windowSystemIsX11()) << "the editor gave its display hold back";
    const std::string message = "The host's window 0x0 is no window.";
    EXPECT_EQ(std::count(log.lines.begin(), log.lines.end(), message), 1);
    ASSERT_FALSE(log.lines.empty());
    EXPECT_EQ(log.lines.front(), message);
    // Idle and wheel of an editor that never opened reach nothing.
    editor.idle();
    EXPECT_FALSE(editor.onWheel(-1.0f));
    vst::ERect* rect = nullptr;
    ASSERT_TRUE(editor.getRect(&rect));
    EXPECT_EQ(rect->right, 540);
    EXPECT_EQ(rect->bottom, 338);
}

} // namespace
