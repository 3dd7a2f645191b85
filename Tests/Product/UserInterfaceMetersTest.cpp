// The main window's lamp meters in the editor's tree as opening the editor builds it, fed
// meter packets as the exchange hands them on: a frame that only the meters' new levels
// redraw paints the window as a full redraw does, and neither the packets nor the frames
// ask the framework's allocator for anything once the first have run.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "Audio/Viz/CAudioVizDataMeter.h"
#include "Core/Base/CAllocator.h"
#include "EditorTree.h"
#include "Platform/WindowSystem.h"
#include "Support/TestSupport.h"
#include "UI/Meters/CLevelMeter.h"
#include "UI/Meters/CLevelMeterListener.h"
#include "UI/Params/CValueList.h"
#include "UI/Views/CView.h"
#include "UI/Views/CViewArea.h"

using namespace brv;

namespace {

/// The editor with its two lamp meters and a packet per lane of each.
struct MeterWindow
{
    static constexpr int32_t kLanes = 2;

    MeterWindow()
    {
        EXPECT_EQ(editor.built, nullptr) << pwtest::takeLines(editor.built).front();
        meters[0] = editor.find<CLevelMeter>("ui.main-window.meters.out-meter.meter-box.main-container.level-meter");
        meters[1] = editor.find<CLevelMeter>("ui.main-window.meters.trans-meter.meter-box.main-container.level-meter");
        for (CAudioVizDataMeter*& packet : packets)
            packet = CAudioVizDataMeter::create();
        // Each meter's channel list names its lanes, as the routing gives them.
        for (CLevelMeter* meter : meters) {
            if (meter == nullptr || meter->listeners.count() == 0 || meter->listeners[0]->channelList() == nullptr)
                continue;
            CValueList& list = *meter->listeners[0]->channelList();
            list.texts.clear();
            list.values.clear();
            for (int32_t c = 0; c < kLanes; ++c) {
                const char letter[2] = {static_cast<char>('A' + c), 0};
                list.texts.append(CString(letter));
                list.values.append(CString(letter));
            }
            CErrorChain::logAndFree(meter->listeners[0]->onAudioChannelsListUpdate());
        }
        editor.frame();
    }
    ~MeterWindow()
    {
        for (CAudioVizDataMeter* packet : packets)
            packet->release();
    }
    bool ready() const
    {
        for (CLevelMeter* meter : meters)
            if (meter == nullptr || meter->listeners.count() == 0 || meter->listeners[0]->channelList() == nullptr)
                return false;
        return true;
    }

    /// One answer of the exchange: a packet per lane of each meter, levels moving with round.
    void feed(int32_t round)
    {
        time += 0.033;
        for (CLevelMeter* meter : meters) {
            CLevelMeterListener& listener = *meter->listeners[0];
            for (int32_t c = 0; c < kLanes; ++c) {
                CAudioVizDataMeter& packet = *packets[c];
                packet.channel = c;
                packet.band = 0;
                packet.group = 0;
                packet.time = time;
                packet.value1 = 0.1 + 0.8 * static_cast<double>((round + 7 * c) % 50) / 50.0;
                packet.value2 = packet.value1 * 1.2;
                listener.onVizData(listener.vizName, packet);
            }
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
    CAudioVizDataMeter* packets[kLanes] = {};
    double time = 1.0;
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
    int32_t round = 0;
    for (; round < 5; ++round) {
        w.feed(round);
        w.editor.frame();
    }
    const std::vector<uint32_t> before = w.pixels();
    ASSERT_FALSE(before.empty());
    for (; round < 25; ++round) {
        w.feed(round);
        w.editor.frame();
    }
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
    int32_t round = 0;
    for (; round < 20; ++round) {
        w.feed(round);
        w.editor.frame();
    }
    CAllocationProbe::startOnThisThread();
    for (int k = 0; k < 60; ++k, ++round) {
        w.feed(round);
        w.editor.frame();
    }
    const int64_t requests = CAllocationProbe::requestCount();
    CAllocationProbe::stop();
    EXPECT_EQ(requests, 0) << "requests to the framework's allocator over 60 answers and frames";
    EXPECT_EQ(w.meters[0]->activeChannelCount, MeterWindow::kLanes) << "the packets reached the meter";
}
