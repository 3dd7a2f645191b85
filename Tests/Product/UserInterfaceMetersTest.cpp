// The main window's lamp meters in the editor's tree as opening the editor builds it, fed
// meter packets as the exchange hands them on: a frame that only the meters' new levels
// redraw paints the window as a full redraw does, and neither the packets nor the frames
// ask the framework's allocator for anything once the first have run.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "Core/Base/CAllocator.h"
#include "EditorTree.h"
#include "MeterFeed.h"
#include "Platform/WindowSystem.h"
#include "Support/TestSupport.h"
#include "UI/Meters/CLevelMeter.h"
#include "UI/Views/CView.h"
#include "UI/Views/CViewArea.h"

using namespace brv;

namespace {

/// The editor with its two lamp meters, fed a packet per lane of each.
struct MeterWindow
{
    static constexpr int32_t kLanes = 2;

    MeterWindow()
    {
        EXPECT_EQ(editor.built, nullptr) << pwtest::takeLines(editor.built).front();
        meters[0] = editor.find<CLevelMeter>("ui.main-window.meters.out-meter.meter-box.main-container.level-meter");
        meters[1] = editor.find<CLevelMeter>("ui.main-window.meters.trans-meter.meter-box.main-container.level-meter");
        for (CLevelMeter* meter : meters)
            (void)feed.nameLanes(meter);
        editor.frame();
    }
    bool ready() const { return producttest::MeterFeed::isFed(meters[0]) && producttest::MeterFeed::isFed(meters[1]); }
    /// Rounds first … end - 1: an answer and a frame each.
    void run(int32_t first, int32_t end)
    {
        for (int32_t round = first; round < end; ++round) {
            feed.answer(meters, 2, round);
            editor.frame();
        }
    }
    /// The window's pixels, row by row.
    std::vector<uint32_t> pixels()
    {
        CWindowRenderer* renderer = editor.renderer();
        const CRealRect r = dynamic_cast<CView*>(renderer->rootView)->area->totalRect;
        std::vector<uint32_t> all;
        for (int32_t y = 0; y < static_cast<int32_t>(r.height); ++y)
            for (int32_t x = 0; x < static_cast<int32_t>(r.width); ++x)
                all.push_back(headlessWindowPixel(renderer->window, x, y));
        return all;
    }

    producttest::EditorTree editor;
    CLevelMeter* meters[2] = {nullptr, nullptr};
    producttest::MeterFeed feed{kLanes};
};

int differing(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b)
{
    int count = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        count += a[i] != b[i] ? 1 : 0;
    return count + static_cast<int>(a.size() > b.size() ? a.size() - b.size() : b.size() - a.size());
}

} // namespace

TEST(UserInterfaceMeters, AFrameOfNewLevelsPaintsWhatAFullRedrawPaints)
{
    MeterWindow w;
    ASSERT_TRUE(w.ready());
    w.run(0, 5);
    const std::vector<uint32_t> before = w.pixels();
    ASSERT_FALSE(before.empty());
    w.run(5, 25);
    const std::vector<uint32_t> levels = w.pixels();
    EXPECT_GT(differing(before, levels), 0) << "the meters show their new levels";

    dynamic_cast<CView*>(w.editor.renderer()->rootView)->invalidateDescendants();
    w.editor.frame();
    EXPECT_EQ(differing(levels, w.pixels()), 0) << "pixels a full redraw paints otherwise";
}

TEST(UserInterfaceMeters, PacketsAndFramesOfTheMetersAllocateNothingAfterTheFirst)
{
    MeterWindow w;
    ASSERT_TRUE(w.ready());
    w.run(0, 20);
    CAllocationProbe::startOnThisThread();
    w.run(20, 80);
    const int64_t requests = CAllocationProbe::requestCount();
    CAllocationProbe::stop();
    EXPECT_EQ(requests, 0) << "requests to the framework's allocator over 60 answers and frames";
    EXPECT_EQ(w.meters[0]->activeChannelCount, MeterWindow::kLanes) << "the packets reached the meter";
}
