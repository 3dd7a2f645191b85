// Meter readings from an instance's audio side to the subscribers of editors' exchanges, as
// a host drives them: the output meter's readings at 44.1 kHz in blocks of 512 while the
// editors' pumps tick on a manual clock, interleaved on one thread and then with the audio
// thread and the editor thread apart. The audio thread's C library allocations and lock
// waits are counted (the hooks are defined in another file of this program). Each case runs
// headless and again with the X11 backend serving the editors' thread.

#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <map>
#include <thread>
#include <vector>

#define PW_LIBC_HOOKS_ELSEWHERE
#include "Support/LibcCountingHooks.h"

#include "Audio/Viz/VizTestSupport.h"
#include "ClientTestSupport.h"
#include "Platform/UIPump.h"
#include "VizExchangeTestSupport.h"

using namespace brv;
using clienttest::ClientEditor;
using clienttest::WindowSystemKind;
using viztest::AudioSide;
using viztest::VizProbe;

namespace {

constexpr const char* kOut = "plugin.modMain.modMeterOut";
constexpr uint32_t kTickMs = 20;   // the exchange's period at the product's "viz-fps" of 30

// An editor of the instance with its exchange and a subscriber of the output meter.
struct ExchangeEditor
{
    explicit ExchangeEditor(interfacetest::Instance& instance) : editor(instance, "")
    {
        if (editor.tree.ui != nullptr)
            exchange = viztest::makeExchange(editor.tree.ui);
        if (exchange != nullptr)
            exchange->subscribe(&probe, CString(kOut), -1, -1, -1);
    }
    ~ExchangeEditor()
    {
        if (exchange != nullptr)
            exchange->unsubscribe(&probe, CString(kOut));
    }

    // What an editor's meters do at full speed: come and go on every source.
    void churn()
    {
        for (const char* name : viztest::kSources) {
            exchange->subscribe(&passer, CString(name), -1, -1, -1);
            exchange->unsubscribe(&passer, CString(name));
        }
    }

    ClientEditor editor;
    CVizExchange* exchange = nullptr;
    VizProbe probe;
    VizProbe passer;
};

// One tick of pump time: every exchange of this thread requests, and the answers are read.
void tick(CPumpManualClock& clock)
{
    clock.advance(kTickMs);
    ClientEditor::pump();
}

// Each reading number in readings at most once, and every number of [first, end) there.
void expectEachOnce(const std::vector<const VizProbe*>& probes, int first, int end)
{
    std::map<int, int> times;
    for (const VizProbe* probe : probes) {
        for (size_t i = 1; i < probe->values.size(); ++i) {
            ASSERT_LT(probe->values[i - 1], probe->values[i]) << "in order";
            ASSERT_LE(probe->times[i - 1], probe->times[i]) << "in time order";
        }
        for (double value : probe->values)
            ++times[static_cast<int>(value)];
    }
    ASSERT_EQ(times.size(), size_t(end - first)) << "every reading arrived";
    EXPECT_EQ(times.begin()->first, first);
    for (const auto& [number, count] : times)
        ASSERT_EQ(count, 1) << "reading " << number << " arrived twice";
}

class VizExchangeEndToEnd : public clienttest::WindowSystemTest
{
protected:
    void SetUp() override
    {
        clienttest::WindowSystemTest::SetUp();
        if (!IsSkipped() && !HasFatalFailure())
            pumpRun();
    }
};

} // namespace

INSTANTIATE_TEST_SUITE_P(Headless, VizExchangeEndToEnd, ::testing::Values(WindowSystemKind::Headless));
INSTANTIATE_TEST_SUITE_P(X11, VizExchangeEndToEnd, ::testing::Values(WindowSystemKind::X11));

TEST_P(VizExchangeEndToEnd, InterleavedEachReadingReachesOneEditorInTheFirstAnswerThatReachesIt)
{
    viztest::growSmallPools();
    CPumpManualClock clock(1000);
    clienttest::WiredInstance instance;
    ExchangeEditor first(instance);
    ExchangeEditor second(instance);
    ASSERT_NE(first.exchange, nullptr);
    ASSERT_NE(second.exchange, nullptr);
    AudioSide audio(instance);
    for (int k = 0; k < 50; ++k) {
        first.churn();
        audio.block();
        tick(clock);
    }
    tick(clock);
    first.probe.values.clear();
    first.probe.times.clear();
    second.probe.values.clear();
    second.probe.times.clear();

    const int firstNumber = audio.readings;
    pwtest::startCountingThread(pthread_self());
    pwtest::libcCounting = false;
    for (int k = 0; k < 3000; ++k) {
        first.churn();
        second.churn();
        pwtest::libcCounting = true;
        audio.block();
        pwtest::libcCounting = false;
        if (k % 2 == 1) {   // about every 23 ms of audio, one tick of each editor's timer
            tick(clock);
            ASSERT_EQ(first.probe.values.size() + second.probe.values.size(), size_t(audio.readings - firstNumber))
                << "the answers after a block hold all its readings";
            for (const VizProbe* probe : {&first.probe, &second.probe}) {
                if (!probe->times.empty()) {
                    ASSERT_LE(probe->times.back(), audio.now());
                }
            }
        }
    }
    pwtest::stopCountingThread();
    expectEachOnce({&first.probe, &second.probe}, firstNumber, audio.readings);
    EXPECT_EQ(first.exchange->pendingCount(), 0);
#if PW_COUNTS_LIBC
    EXPECT_EQ(pwtest::libcAllocations.load(), 0);
    EXPECT_EQ(pwtest::libcLocks.load(), 0);
#endif

    // Long without requests: the next answer holds the source's newest 1024.
    first.probe.values.clear();
    second.probe.values.clear();
    first.probe.times.clear();
    second.probe.times.clear();
    for (int k = 0; k < 3000; ++k)
        audio.block();
    tick(clock);
    expectEachOnce({&first.probe, &second.probe}, audio.readings - CAudioVizSource::kQueueCapacity, audio.readings);
}

TEST_P(VizExchangeEndToEnd, OnTheirOwnThreadsTheAudioThreadNeverAllocatesNorWaitsWhileEditorsPoll)
{
    pwtest::Watchdog watchdog(240, "the audio thread and the editor thread");
    viztest::growSmallPools();
    CPumpManualClock clock(1000);
    clienttest::WiredInstance instance;
    AudioSide audio(instance);
    constexpr int kBlocks = 6000;
    constexpr int kWarmUp = 100;
    // The audio thread stays at most this many blocks ahead of the editors' requests, as a
    // host's editor thread keeps up: no source queue can fill, so nothing may go missing.
    constexpr int kLead = 200;
    std::atomic<int> requestedAt{0};
    std::atomic<bool> ready{false};
    std::atomic<bool> done{false};
    std::vector<double> received[2];
    std::vector<double> times[2];
    std::atomic<int> ticks{0};

    std::thread editorThread([&] {
        ExchangeEditor first(instance);
        ExchangeEditor second(instance);
        ready.store(true);
        while (!done.load()) {
            first.churn();
            second.churn();
            const int seen = audio.blocks.load();
            tick(clock);
            requestedAt.store(seen);
            ticks.fetch_add(1);
        }
        tick(clock);
        for (int e = 0; e < 2; ++e) {
            const VizProbe& probe = e == 0 ? first.probe : second.probe;
            received[e] = probe.values;
            times[e] = probe.times;
        }
    });
    while (!ready.load())
        std::this_thread::yield();
    const pwtest::CountedThreadRun counted = pwtest::runCountedThread(kBlocks, kWarmUp, [&](int k) {
        while (k - requestedAt.load() > kLead)
            std::this_thread::yield();
        audio.block();
    });
    done.store(true);
    editorThread.join();

    VizProbe merged[2];
    for (int e = 0; e < 2; ++e) {
        merged[e].values = received[e];
        merged[e].times = times[e];
    }
    expectEachOnce({&merged[0], &merged[1]}, 0, audio.readings);
    EXPECT_GT(ticks.load(), 10);
#if PW_COUNTS_LIBC
    EXPECT_EQ(counted.allocations, 0);
    EXPECT_EQ(counted.waits, 0);
#endif
}
