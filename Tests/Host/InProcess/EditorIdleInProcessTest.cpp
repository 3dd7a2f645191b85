// The editor's idle calls as a host makes them, headless, with the library's code linked in:
// once its first frames have made what a frame needs, an idle call (the timers' ticks, the
// meters' requests and answers, the posted events, the frame drawn and painted) asks neither
// the framework's allocator nor the C library for memory, whether the editor sits quiet or
// audio runs and the meters move.

#define PW_LIBC_HOOKS_ELSEWHERE
#include "Support/LibcCountingHooks.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <cmath>
#include <cstdint>
#include <set>
#include <string>

#include "Core/Base/CAllocator.h"
#include "HeadlessEditorFixture.h"
#include "Platform/UIPump.h"
#include "Support/TestSupport.h"
#include "UI/Meters/CLevelMeter.h"
#include "UI/Views/CView.h"
#include "VstAutomation.h"
#include "VstHost.h"

using namespace pwtest;
using namespace brv::vst;

namespace {

constexpr double kRate = 48000.0;
constexpr int32_t kBlock = 512;
constexpr const char* kOutMeter = ".meters.out-meter.meter-box.main-container.level-meter";

class EditorIdleInProcess : public HeadlessEditorFixture
{
protected:
    /// What the counted idle calls asked for, and what the output meter showed after them.
    struct Counted
    {
        int64_t frameworkRequests = 0;
        int64_t libcAllocations = 0;
        std::set<std::string> meterTexts;
    };

    /// Opens the editor of a started instance; the pump's clock moves a frame and more
    /// before each idle call, so that every timer of the editor is due at each one. With
    /// audio, a block of a sine whose level changes from block to block is processed before
    /// each idle call (not counted). 40 idle calls warm up, then calls are counted one by one.
    Counted countIdleCalls(bool audio, int calls)
    {
        Counted counted;
        brv::CPumpManualClock clock(1000);
        Instance instance(library);
        if (instance.effect == nullptr) {
            ADD_FAILURE() << "no instance";
            return counted;
        }
        instance.start(static_cast<float>(kRate), kBlock);
        HostBuffers buffers(instance.effect->numOutputs, kBlock);
        if (instance.dispatch(effEditOpen, 0, 0, kStandInHostWindow) != 1) {
            ADD_FAILURE() << "the editor did not open";
            return counted;
        }
        brv::CWindowRenderer* renderer = mainRenderer(instance);
        auto* meter = renderer != nullptr
                          ? dynamic_cast<brv::CLevelMeter*>(renderer->rootView->findObject(brv::CString(kOutMeter)))
                          : nullptr;
        if (meter == nullptr) {
            ADD_FAILURE() << "no output meter";
            instance.dispatch(effEditClose);
            return counted;
        }
        int64_t round = 0;
        const auto block = [&] {
            const double amplitude = 0.05 + 0.9 * static_cast<double>((round * 7) % 50) / 50.0;
            for (size_t c = 0; c < 2 && c < buffers.in32.size(); ++c)
                for (int32_t i = 0; i < kBlock; ++i)
                    buffers.in32[c][static_cast<size_t>(i)] = static_cast<float>(
                        amplitude * std::sin(2.0 * 3.14159265358979323846 * 1000.0 *
                                             static_cast<double>(round * kBlock + i) / kRate));
            ++round;
            instance.effect->processReplacing(instance.effect, buffers.inPtr32.data(), buffers.outPtr32.data(),
                                              kBlock);
        };
        for (int i = 0; i < 40; ++i) {
            if (audio)
                block();
            clock.advance(34);
            instance.dispatch(effEditIdle);
        }
        // The C library's calls of this thread only: the instance may run threads of its own.
        for (int i = 0; i < calls; ++i) {
            if (audio)
                block();
            clock.advance(34);
            brv::CAllocationProbe::startOnThisThread();
            startCountingThread(pthread_self());
            instance.dispatch(effEditIdle);
            stopCountingThread();
            brv::CAllocationProbe::stop();
            counted.frameworkRequests += brv::CAllocationProbe::requestCount();
            counted.libcAllocations += libcAllocations.load();
            counted.meterTexts.insert(str(meter->getAttrString(brv::CString("sum-value"))));
        }
        instance.dispatch(effEditClose);
        instance.stop();
        return counted;
    }
};

TEST_F(EditorIdleInProcess, QuietIdleCallsAllocateNothingOnceWarm)
{
    Watchdog watchdog(120, "quiet idle calls");
    const Counted counted = countIdleCalls(false, 200);
    EXPECT_EQ(counted.frameworkRequests, 0) << "framework allocator requests in 200 idle calls";
#if PW_COUNTS_LIBC
    EXPECT_EQ(counted.libcAllocations, 0) << "C-heap requests in 200 idle calls";
#endif
    EXPECT_EQ(counted.meterTexts, (std::set<std::string>{"-inf"})) << "no audio: the meter stays dark";
}

TEST_F(EditorIdleInProcess, IdleCallsWhoseMetersAnswerAllocateNothingOnceWarm)
{
    Watchdog watchdog(120, "metered idle calls");
    const Counted counted = countIdleCalls(true, 200);
    EXPECT_EQ(counted.frameworkRequests, 0) << "framework allocator requests in 200 idle calls";
#if PW_COUNTS_LIBC
    EXPECT_EQ(counted.libcAllocations, 0) << "C-heap requests in 200 idle calls";
#endif
    // The answers came: the meter's read-out followed the changing level.
    EXPECT_GT(counted.meterTexts.size(), 5u);
    EXPECT_EQ(counted.meterTexts.count("-inf"), 0u);
}

} // namespace
