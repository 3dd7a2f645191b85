// The collector as the host drives it: a meter's readings at 44.1 kHz in blocks of 512 while
// editors request, listen and unlisten, interleaved on one thread and then on threads of
// their own. The audio thread's allocations and lock waits are counted through the C
// library's hooks (this program's one file that includes them).

#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "Support/LatchBridge.h"
#include "Support/LibcCountingHooks.h"
#include "VizTestSupport.h"

using namespace brv;
using viztest::Answer;
using viztest::Instance;
using viztest::Reading;

namespace {

pwtest::TemporaryAppDataFolders& gFolders = pwtest::programAppDataFolders();

using viztest::AudioSide;
using viztest::kSources;

// What one editor does between two requests: listen to and leave every source.
void listenAndLeave(CAudioVizCollector& viz, const std::vector<CAudioVizSource*>& sources)
{
    for (CAudioVizSource* s : sources) {
        viz.incSourceListeners(s);
        viz.decSourceListeners(s);
    }
}

} // namespace

TEST(CAudioVizCollectorRealtime, InterleavedEachReadingArrivesOnceInTheNextAnswer)
{
    Instance instance;
    AudioSide audio(instance);
    // A steady listener keeps the output meter on while the others come and go.
    instance.viz->incSourceListeners(audio.sources[0]);
    for (int k = 0; k < 50; ++k) {
        listenAndLeave(*instance.viz, audio.sources);
        audio.block();
    }
    (void)viztest::request(*instance.viz);

    pwtest::startCountingThread(pthread_self());
    pwtest::libcCounting = false;
    std::vector<Reading> received;
    const int firstNumber = audio.readings;
    int pushedBefore = audio.readings;
    for (int k = 0; k < 3000; ++k) {
        listenAndLeave(*instance.viz, audio.sources);
        pwtest::libcCounting = true;
        audio.block();
        pwtest::libcCounting = false;
        if (k % 2 == 1) {   // about every 20 ms of audio
            const Answer answer = viztest::request(*instance.viz);
            ASSERT_EQ(answer.readings.size(), size_t(audio.readings - pushedBefore))
                << "an answer holds exactly what was pushed since the last one";
            for (const Reading& r : answer.readings)
                EXPECT_LE(r.time, answer.time) << "the answer's time reaches each of its readings";
            received.insert(received.end(), answer.readings.begin(), answer.readings.end());
            pushedBefore = audio.readings;
        }
    }
    pwtest::stopCountingThread();
    ASSERT_EQ(received.size(), size_t(audio.readings - firstNumber));
    EXPECT_EQ(received.front().value1, firstNumber);
    for (size_t i = 1; i < received.size(); ++i) {
        ASSERT_EQ(received[i].value1, received[i - 1].value1 + 1) << "once each, in order";
        ASSERT_LE(received[i - 1].time, received[i].time);
    }
    EXPECT_EQ(audio.sources[0]->listenerCount, 1);
#if PW_COUNTS_LIBC
    EXPECT_EQ(pwtest::libcAllocations.load(), 0);
    EXPECT_EQ(pwtest::libcLocks.load(), 0);
#endif

    // Long without requests: the next answer holds the source's newest 1024.
    for (int k = 0; k < 3000; ++k)
        audio.block();
    const Answer late = viztest::request(*instance.viz);
    ASSERT_EQ(late.readings.size(), size_t(CAudioVizSource::kQueueCapacity));
    EXPECT_EQ(late.readings.back().value1, audio.readings - 1);
    EXPECT_EQ(late.readings.front().value1, audio.readings - CAudioVizSource::kQueueCapacity);
}

TEST(CAudioVizCollectorRealtime, OnThreadsTwoEditorsShareEachReadingOnceAndTheAudioThreadNeverWaits)
{
    pwtest::Watchdog watchdog(240, "the audio thread and two editors");
    viztest::growSmallPools();
    Instance instance;
    AudioSide audio(instance);
    instance.viz->incSourceListeners(audio.sources[0]);
    constexpr int kBlocks = 6000;
    constexpr int kWarmUp = 100;
    // The audio thread stays at most this many blocks ahead of the editors' requests, as a
    // host's user-interface thread keeps up: no queue can fill, so nothing may go missing.
    constexpr int kLead = 200;
    std::atomic<int> requestedAt{0};   // the block count that the last request saw
    std::atomic<bool> done{false};
    std::vector<Reading> received[2];
    std::atomic<int> requests{0};

    auto editor = [&](int which) {
        while (!done.load()) {
            listenAndLeave(*instance.viz, audio.sources);
            const int seen = audio.blocks.load();
            const Answer answer = viztest::request(*instance.viz);
            for (size_t i = 1; i < answer.readings.size(); ++i)
                EXPECT_LT(answer.readings[i - 1].value1, answer.readings[i].value1);
            received[which].insert(received[which].end(), answer.readings.begin(), answer.readings.end());
            requestedAt.store(seen);
            requests.fetch_add(1);
        }
        const Answer last = viztest::request(*instance.viz);
        received[which].insert(received[which].end(), last.readings.begin(), last.readings.end());
    };
    std::thread first(editor, 0);
    std::thread second(editor, 1);
    const pwtest::CountedThreadRun counted = pwtest::runCountedThread(kBlocks, kWarmUp, [&](int k) {
        while (k - requestedAt.load() > kLead)
            std::this_thread::yield();
        audio.block();
    });
    done.store(true);
    first.join();
    second.join();

    std::map<int, int> times;
    for (const std::vector<Reading>& r : received)
        for (const Reading& reading : r)
            ++times[static_cast<int>(reading.value1)];
    ASSERT_EQ(times.size(), size_t(audio.readings)) << "every reading arrived";
    for (const auto& [number, count] : times)
        ASSERT_EQ(count, 1) << "reading " << number << " went to both editors";
    EXPECT_GT(requests.load(), 10);
#if PW_COUNTS_LIBC
    EXPECT_EQ(counted.allocations, 0);
    EXPECT_EQ(counted.waits, 0);
#endif
}

namespace {

// Holds lock on a thread of its own from construction until release() (or five seconds, so
// that a thread that waits for it shows up in the lock count instead of hanging the test).
class HeldLock
{
public:
    explicit HeldLock(CCriticalSection& lock)
        : holder([this, &lock] {
              lock.enter();
              held = true;
              const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
              while (!released.load() && std::chrono::steady_clock::now() < until)
                  std::this_thread::yield();
              lock.leave();
          })
    {
        while (!held.load())
            std::this_thread::yield();
    }
    ~HeldLock() { release(); }
    void release()
    {
        released = true;
        if (holder.joinable())
            holder.join();
    }

private:
    std::atomic<bool> held{false};
    std::atomic<bool> released{false};
    std::thread holder;
};

// What the counted audio thread must not have done. The sanitizer build's own allocator
// leaves the counts unkept: nothing to check there.
void expectNoWaitOrAllocation(const pwtest::CountedThreadRun& counted)
{
#if PW_COUNTS_LIBC
    EXPECT_EQ(counted.waits, 0) << "the audio thread does not wait";
    EXPECT_EQ(counted.allocations, 0) << "C heap or operator new";
#else
    (void)counted;
#endif
}

// The host's block step without waiting: the dispatch only tries the environment's lock.
void blockWithoutWaiting(Instance& instance)
{
    instance.viz->processBlock();
    const double now = std::atomic_ref<double>(instance.env->audioTime).load();
    instance.params->dispatchPendingChanges(now, false);
    std::atomic_ref<double>(instance.env->audioTime).store(now + viztest::kBlock / viztest::kRate);
}

} // namespace

TEST(CAudioVizCollectorRealtime, ListenersComingAndGoingSwitchEveryEnableParameterWithoutAllocatingOrWaiting)
{
    Instance instance;
    AudioSide audio(instance);
    instance.viz->reserveEnableWrites();
    constexpr int kBlocks = 3000;
    constexpr int kWarmUp = 100;
    constexpr int kSourceCount = static_cast<int>(std::size(kSources));
    std::vector<std::unique_ptr<viztest::EnableRecorder>> recorders;
    for (CAudioVizSource* source : audio.sources) {
        recorders.push_back(
            std::make_unique<viztest::EnableRecorder>(instance.params, source->enableParam, instance.viz));
        recorders.back()->values.reserve(kBlocks);   // the recorder itself must not allocate
    }
    // Source s is listened to at blocks k with (k + s) % 4 == 0 and left two blocks later (a
    // leave before the first listen counts for nothing); a listener that comes and goes
    // within one block is added to every block as well.
    std::vector<double> expected[kSourceCount];
    for (std::vector<double>& values : expected)
        values.reserve(kBlocks);
    bool listened[kSourceCount] = {};
    bool begun[kSourceCount] = {};
    int wrongValues = 0;
    const pwtest::CountedThreadRun counted = pwtest::runCountedThread(kBlocks, kWarmUp, [&](int k) {
        if (k == kWarmUp)
            CAllocationProbe::start();
        for (int s = 0; s < kSourceCount; ++s) {
            CAudioVizSource* source = audio.sources[static_cast<size_t>(s)];
            instance.viz->incSourceListeners(source);
            instance.viz->decSourceListeners(source);
            if ((k + s) % 4 == 0) {
                instance.viz->incSourceListeners(source);
                listened[s] = begun[s] = true;
                expected[s].push_back(1.0);
            } else if ((k + s) % 4 == 2) {
                instance.viz->decSourceListeners(source);
                if (begun[s])
                    expected[s].push_back(0.0);
                listened[s] = false;
            }
        }
        blockWithoutWaiting(instance);
        for (int s = 0; s < kSourceCount; ++s)
            if (begun[s] && audio.sources[static_cast<size_t>(s)]->enableParam->values.firstValue(0) !=
                                (listened[s] ? 1.0 : 0.0))
                ++wrongValues;
        if (k == kBlocks - 1)
            CAllocationProbe::stop();
    });
    EXPECT_EQ(CAllocationProbe::requestCount(), 0) << "framework pool";
    EXPECT_EQ(wrongValues, 0) << "1 while listened, 0 after";
    for (int s = 0; s < kSourceCount; ++s) {
        SCOPED_TRACE(kSources[s]);
        EXPECT_EQ(recorders[static_cast<size_t>(s)]->values, expected[s]);
        // Every source but the first has one early leave that writes nothing.
        EXPECT_EQ(expected[s].size(), size_t(kBlocks / 2 - (s > 0 ? 1 : 0)));
    }
#if PW_COUNTS_LIBC
    EXPECT_EQ(counted.allocations, 0) << "C heap and operator new";
    EXPECT_EQ(counted.waits, 0);
#endif
}

// A lock held by another thread when a listener arrives. The environment's or the
// parameter's lock: the block writes nothing and the write arrives once the lock is free. The
// parameter collector's bridge-base lock (another thread's notify, whose bridges take their
// time): the block stores the value at once, and the parameter's listeners hear it once,
// from the first block after the lock is free. The block never waits.
TEST(CAudioVizCollectorRealtime, AHeldLockOnlyDelaysAnEnableWrite)
{
    pwtest::Watchdog watchdog(60, "the held locks");
    const struct
    {
        const char* what;
        CCriticalSection& (*lock)(Instance&, CAudioVizSource*);   // null: the bridge base
    } cases[] = {
        {"the environment's lock", [](Instance& i, CAudioVizSource*) -> CCriticalSection& { return i.env->lock; }},
        {"the parameter's lock",
         [](Instance&, CAudioVizSource* s) -> CCriticalSection& { return s->enableParam->lock; }},
        {"the parameter collector's bridge-base lock", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Instance instance;
        CAudioVizSource* source = instance.viz->acquireSource(CString(kSources[0]));
        ASSERT_NE(source, nullptr);
        instance.viz->reserveEnableWrites();
        viztest::EnableRecorder recorder(instance.params, source->enableParam, instance.viz);
        // Switched on and off once first: the source has had its enable writes before.
        instance.viz->incSourceListeners(source);
        blockWithoutWaiting(instance);
        instance.viz->decSourceListeners(source);
        blockWithoutWaiting(instance);
        ASSERT_EQ(recorder.values, std::vector<double>({1.0, 0.0}));
        recorder.values.reserve(8);

        const bool storedAtOnce = c.lock == nullptr;
        std::optional<HeldLock> held;
        std::optional<pwtest::BusyBase> busy;
        if (storedAtOnce) {
            busy.emplace(instance.params);
            ASSERT_TRUE(busy->isBusy());
        } else {
            held.emplace(c.lock(instance, source));
        }
        instance.viz->incSourceListeners(source);
        std::vector<double> seen;
        seen.reserve(5);
        const pwtest::CountedThreadRun counted = pwtest::runCountedThread(5, 0, [&](int) {
            blockWithoutWaiting(instance);
            seen.push_back(source->enableParam->values.firstValue(0));
        });
        const double during = storedAtOnce ? 1.0 : 0.0;
        EXPECT_EQ(seen, std::vector<double>(5, during)) << "written by the first block, or not while held";
        EXPECT_EQ(recorder.values, std::vector<double>({1.0, 0.0})) << "nothing heard while the lock is held";
        EXPECT_EQ(source->listenerCount, storedAtOnce ? 1 : 0);
        EXPECT_EQ(source->enableParam->hasLateNotice(), storedAtOnce);
        expectNoWaitOrAllocation(counted);
        if (storedAtOnce)
            busy->release();
        else
            held->release();
        blockWithoutWaiting(instance);
        EXPECT_EQ(recorder.values, std::vector<double>({1.0, 0.0, 1.0})) << "the write arrives once free";
        EXPECT_EQ(source->enableParam->values.firstValue(0), 1.0);
        EXPECT_EQ(source->listenerCount, 1);
        EXPECT_FALSE(source->enableParam->hasLateNotice());
        blockWithoutWaiting(instance);
        EXPECT_EQ(recorder.values.size(), 3u) << "and only once";
    }
}

// The first listener a source ever has, while another thread holds the environment's lock
// (a writer queueing its change): the block switches the source on without allocating or
// waiting, the parameter having had its definition when the source was made.
TEST(CAudioVizCollectorRealtime, TheFirstListenerOfANewSourceSwitchesItOnWithoutAllocatingOrWaiting)
{
    pwtest::Watchdog watchdog(60, "the first listener");
    Instance instance;
    CAudioVizSource* source = instance.viz->acquireSource(CString(kSources[0]));
    ASSERT_NE(source, nullptr);
    instance.viz->reserveEnableWrites();
    viztest::EnableRecorder recorder(instance.params, source->enableParam, instance.viz);
    recorder.values.reserve(8);
    blockWithoutWaiting(instance);

    HeldLock held(instance.env->lock);
    instance.viz->incSourceListeners(source);
    CAllocationProbe::start();
    const pwtest::CountedThreadRun counted = pwtest::runCountedThread(1, 0, [&](int) { blockWithoutWaiting(instance); });
    CAllocationProbe::stop();
    held.release();
    EXPECT_EQ(CAllocationProbe::requestCount(), 0) << "framework pool";
    expectNoWaitOrAllocation(counted);
    // The environment's lock was held: the write waits for a block that finds it free.
    blockWithoutWaiting(instance);
    EXPECT_EQ(source->enableParam->values.firstValue(0), 1.0);
    EXPECT_EQ(recorder.values, std::vector<double>{1.0});
    EXPECT_EQ(source->listenerCount, 1);
}
