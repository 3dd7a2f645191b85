// A knob dragged on the product's main window, frame after frame as a host's idle runs them
// (pointer move, pump on a clock of 30 frames a second, drawing, the read-out's text laid out
// again at each value): once the first frames are through, a frame calls no allocator, of the
// C library or the framework, and the value follows the pointer.

#define PW_LIBC_HOOKS_ELSEWHERE
#include "Support/LibcCountingHooks.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <cstdint>
#include <vector>

#include "Core/Base/CAllocator.h"
#include "Platform/UIPump.h"
#include "Platform/WindowSystem.h"
#include "ProductEditor.h"
#include "UI/Controls/CKnob.h"
#include "UI/Views/CView.h"
#include "UI/Windows/CInputState.h"
#include "UI/Windows/CWindowRenderer.h"

namespace {

using namespace brv;
using producteditortest::ProductEditor;

struct DragCounts
{
    int libcAllocations = -1;
    int64_t frameworkRequests = -1;
    std::vector<double> values;   // the gain's value after each counted frame
};

// Hovers the transient gain knob (its labels shown), presses it and drags it a pixel a frame,
// 25 up, 25 down in turn; counts over the frames after the first warmUp.
DragCounts dragGainKnob(int warmUp, int counted)
{
    DragCounts counts;
    // Frames 33 ms apart, as a host idles at 30 frames a second, whatever the machine's load:
    // the timers due in a frame are the same at every run.
    CPumpManualClock clock(1000);
    ProductEditor editor;
    EXPECT_NE(editor.ui, nullptr);
    if (editor.ui == nullptr)
        return counts;
    auto* renderer = dynamic_cast<CWindowRenderer*>(editor.root->findObject(CString("ui.main-window.window-renderer")));
    EXPECT_NE(renderer, nullptr);
    if (renderer == nullptr)
        return counts;
    EXPECT_EQ(renderer->update(), nullptr);
    auto* knob = dynamic_cast<CKnob*>(editor.root->findObject(CString("ui.main-window.knobs.row1.transgain.knob-base")));
    EXPECT_NE(knob, nullptr);
    if (knob == nullptr || knob->uiParam == nullptr || knob->getMousePosition() == nullptr)
        return counts;
    CInputState* pointer = knob->getMousePosition();
    EXPECT_EQ(knob->runEvent(CString("mouse-enter")), nullptr);
    CAttrMap press;
    press.findOrInsertValue("x").setReal(35.0);
    press.findOrInsertValue("y").setReal(20.0);
    EXPECT_EQ(knob->runEvent(CString("mouse-press"), press), nullptr);
    CAttrMap move;
    move.findOrInsertValue("button").setInt(76);
    const auto frame = [&](int i) {
        clock.advance(33);
        pointer->y += (i / 25) % 2 == 0 ? -1.0 : 1.0;
        CErrorChain::logAndFree(knob->runEvent(CString("mouse-move"), move));
        (void)pumpRun();
        CErrorChain::logAndFree(renderer->update());
        (void)windowSystemPump();
    };
    for (int i = 0; i < warmUp; ++i)
        frame(i);
    counts.values.reserve(static_cast<size_t>(counted));
    pwtest::startCountingThread(pthread_self());
    CAllocationProbe::startOnThisThread();
    for (int i = warmUp; i < warmUp + counted; ++i) {
        frame(i);
        counts.values.push_back(knob->uiParam->getNormalizedValue(0, -1).v[0]);
    }
    counts.frameworkRequests = CAllocationProbe::requestCount();
    CAllocationProbe::stop();
    pwtest::stopCountingThread();
    counts.libcAllocations = pwtest::libcAllocations.load();
    CAttrMap release;
    EXPECT_EQ(knob->runEvent(CString("mouse-release"), release), nullptr);
    return counts;
}

TEST(KnobDrag, AFrameOfADragOnTheMainWindowCallsNoCLibraryAllocatorAfterTheFirst)
{
    const DragCounts counts = dragGainKnob(50, 200);
    ASSERT_EQ(counts.values.size(), 200u);
#if PW_COUNTS_LIBC
    EXPECT_EQ(counts.libcAllocations, 0) << "C library allocations in 200 drag frames";
#endif
    // Nor from the framework's allocator: the messages, their queue, the bridges' notices,
    // the redraws and the change records the audio thread receives (kept between steps)
    // take nothing.
    EXPECT_EQ(counts.frameworkRequests, 0) << "framework requests in 200 drag frames";
    // The value follows the pointer: it moved, and fifty frames on, with the pointer back
    // where it was, it is the same again.
    EXPECT_NE(counts.values.front(), counts.values[25]);
    for (size_t i = 0; i + 50 < counts.values.size(); ++i)
        ASSERT_EQ(counts.values[i], counts.values[i + 50]) << i;
}

} // namespace
