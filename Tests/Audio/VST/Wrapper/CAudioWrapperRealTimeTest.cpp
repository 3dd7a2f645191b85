#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <map>
#include <random>
#include <thread>
#include <vector>

#include "Audio/Kernels/QWELTContext.h"
#include "Core/App/Application.h"
#include "Core/Base/CAllocator.h"
#include "Support/LibcCountingHooks.h"
#include "WrapperTestSupport.h"

using namespace brv;
using wrappertest::RecordingWrapper;

namespace {

pwtest::TemporaryAppDataFolders& gFolders = pwtest::programAppDataFolders();

constexpr int kChannels = 2;
constexpr double kRate = 48000.0;

/// Drums in miniature: decaying noise bursts every 6000 frames over a quiet tone, different
/// in each channel.
float drumSample(int channel, int frame)
{
    const int hit = frame % 6000;
    const double burst = std::exp(-hit / 400.0) * std::sin(0.37 * frame * (channel + 1) + hit * hit * 1e-4);
    return static_cast<float>(0.8 * burst + 0.05 * std::sin(0.013 * frame + channel));
}

/// One instance, resumed for two 32-bit channels, fed by host blocks.
class Instance
{
public:
    Instance()
    {
        wrappertest::create(wrapper);
        wrappertest::resume(wrapper, kRate, kChannels, kChannels);
        for (int c = 0; c < kChannels; ++c) {
            in[c].assign(kMostFrames, 0.0f);
            outBlock[c].assign(kMostFrames, 0.0f);
            inputs[c] = in[c].data();
            outputs[c] = outBlock[c].data();
        }
    }

    /// The longest host block a test hands in.
    static constexpr size_t kMostFrames = 4096;

    /// Runs one host block of n frames from frame `at` of the test signal; the output
    /// lands in out (appended per channel).
    bool block(int at, int n)
    {
        for (int c = 0; c < kChannels; ++c) {
            for (int t = 0; t < n; ++t) {
                in[c][static_cast<size_t>(t)] = drumSample(c, at + t);
                outBlock[c][static_cast<size_t>(t)] = -1.0f;
            }
        }
        last = n;
        return wrapper.processBlock(inputs, outputs, n);
    }
    void keep()
    {
        for (int c = 0; c < kChannels; ++c)
            out[c].insert(out[c].end(), outBlock[c].begin(), outBlock[c].begin() + last);
    }

    RecordingWrapper wrapper;
    std::vector<float> in[kChannels];
    std::vector<float> outBlock[kChannels];
    std::vector<float> out[kChannels];
    const void* inputs[kChannels] = {};
    void* outputs[kChannels] = {};
    int last = 0;
};

/// Block lengths adding up to total: 512 each, or random from 1 to 2048 (so slices of 512
/// and remainders both occur).
std::vector<int> split(int total, bool random, unsigned seed)
{
    std::vector<int> lengths;
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> length(1, 2048);
    for (int done = 0; done < total;) {
        const int n = std::min(random ? length(rng) : 512, total - done);
        lengths.push_back(n);
        done += n;
    }
    return lengths;
}

} // namespace

TEST(CAudioWrapperRealTime, OutputDoesNotDependOnTheHostsBlockSplit)
{
    constexpr int kFrames = 48000;
    Instance whole;
    int at = 0;
    for (int n : split(kFrames, false, 0)) {
        ASSERT_TRUE(whole.block(at, n));
        whole.keep();
        at += n;
    }
    bool heard = false;
    for (float v : whole.out[0])
        heard = heard || std::fabs(v) > 1e-3f;
    ASSERT_TRUE(heard) << "the graph passes the drums on";
    for (unsigned seed : {1u, 2u}) {
        SCOPED_TRACE(seed);
        Instance cut;
        at = 0;
        for (int n : split(kFrames, true, seed)) {
            ASSERT_TRUE(cut.block(at, n));
            cut.keep();
            at += n;
        }
        for (int c = 0; c < kChannels; ++c) {
            ASSERT_EQ(cut.out[c].size(), whole.out[c].size());
            // Bit for bit: slices of the same graph at the same times.
            EXPECT_EQ(cut.out[c], whole.out[c]) << "channel " << c;
        }
    }
}

TEST(CAudioWrapperRealTime, NothingAllocatesOrWaitsAfterTheFirstBlocks)
{
    Instance instance;
    int at = 0;
    for (int n : split(48000, true, 3)) {
        ASSERT_TRUE(instance.block(at, n));
        at += n;
    }
    const std::vector<int> blocks = split(48000, true, 4);
    pwtest::libcAllocations = 0;
    pwtest::libcLocks = 0;
    CAllocationProbe::start();
    pwtest::libcCounting = true;
    for (int n : blocks) {
        instance.block(at, n);
        at += n;
    }
    pwtest::libcCounting = false;
    CAllocationProbe::stop();
    EXPECT_EQ(CAllocationProbe::requestCount(), 0);
    EXPECT_EQ(pwtest::libcAllocations.load(), 0);
    EXPECT_EQ(pwtest::libcLocks.load(), 0);
    EXPECT_EQ(instance.wrapper.kernelContext->failedAcquires.load(), 0);
}

// Some hosts suspend an instance on their audio thread (Ardour, at a bypass): the suspend
// takes nothing from a heap and gives nothing back, whatever audio ran before it, every time.
TEST(CAudioWrapperRealTime, ASuspendAllocatesAndFreesNothing)
{
    Instance instance;
    int at = 0;
    int suspends = 0;
    for (const int seconds : {0, 1, 0, 3, 0}) {
        SCOPED_TRACE(std::to_string(seconds) + " s of audio before the suspend");
        for (int n : split(seconds * static_cast<int>(kRate), true, static_cast<unsigned>(seconds + 7))) {
            ASSERT_TRUE(instance.block(at, n));
            at += n;
        }
        pwtest::libcAllocations = 0;
        pwtest::libcFrees = 0;
        CAllocationProbe::start();
        pwtest::libcCounting = true;
        instance.wrapper.stop();
        pwtest::libcCounting = false;
        CAllocationProbe::stop();
        EXPECT_EQ(CAllocationProbe::requestCount(), 0);
        EXPECT_EQ(CAllocationProbe::liveBytes(), 0) << "the framework's blocks freed or kept";
        EXPECT_EQ(pwtest::libcAllocations.load(), 0);
        EXPECT_EQ(pwtest::libcFrees.load(), 0);
        ++suspends;
        wrappertest::resume(instance.wrapper, kRate, kChannels, kChannels);
    }
    EXPECT_EQ(suspends, 5);
}

TEST(CAudioWrapperRealTime, ABlockThatMeetsAResumeUnderWayIsSilentAndNeverWaits)
{
    Instance instance;
    ASSERT_TRUE(instance.block(0, 256));
    std::atomic<bool> held{false};
    std::atomic<bool> release{false};
    std::thread resumer([&] {
        CAudioWrapper::GraphHold hold(instance.wrapper);
        held = true;
        while (!release.load())
            std::this_thread::yield();
    });
    while (!held.load())
        std::this_thread::yield();
    const double time = wrappertest::runningTime(instance.wrapper);
    pwtest::libcLocks = 0;
    pwtest::libcCountedThread = pthread_self();
    pwtest::libcCounting = true;
    const bool ran = instance.block(256, 300);
    pwtest::libcCounting = false;
    pwtest::libcCountedThread = 0;
    release = true;
    resumer.join();
    EXPECT_FALSE(ran);
    EXPECT_EQ(pwtest::libcLocks.load(), 0);
    for (int c = 0; c < kChannels; ++c)
        for (int t = 0; t < 300; ++t)
            ASSERT_EQ(instance.outBlock[c][static_cast<size_t>(t)], 0.0f);
    EXPECT_EQ(wrappertest::runningTime(instance.wrapper), time);
    EXPECT_EQ(instance.wrapper.silencedBlocks.load(), 1);
    EXPECT_TRUE(instance.block(556, 300));
}

TEST(CAudioWrapperRealTime, PoolRefusalsAreLoggedOffTheAudioThreadOncePerBurst)
{
    Instance instance;
    QWELTContext& context = *instance.wrapper.kernelContext;
    // A burst of refusals as the audio thread would count them.
    context.failedAcquires.fetch_add(40);
    context.refusedCalls.fetch_add(3);
    pwtest::LogCapture log;
    instance.wrapper.reportPoolRefusals();
    instance.wrapper.reportPoolRefusals();
    instance.wrapper.stop();
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_NE(log.lines[0].find("refused 40 buffer requests and 3 kernel calls"), std::string::npos) << log.lines[0];
    context.failedAcquires.fetch_add(2);
    wrappertest::resume(instance.wrapper, kRate, kChannels, kChannels);
    ASSERT_EQ(log.lines.size(), 2u);
    EXPECT_NE(log.lines[1].find("refused 2 buffer requests and 0 kernel calls"), std::string::npos) << log.lines[1];
}

// While the instance runs, the host's idle (here every 1/16 s) follows the refusals: a burst
// is reported once it is over (an idle finds nothing new), in one line with all of it; a
// burst that goes on is reported every ten seconds, not at every idle.
TEST(CAudioWrapperRealTime, IdleReportsEachBurstOfPoolRefusalsOnceItIsOver)
{
    Instance instance;
    QWELTContext& context = *instance.wrapper.kernelContext;
    pwtest::LogCapture log;
    double now = 100.0;
    auto idle = [&](int32_t failed, int32_t refused) {
        context.failedAcquires.fetch_add(failed);
        context.refusedCalls.fetch_add(refused);
        instance.wrapper.followPoolRefusals(now);
        now += 0.0625;
    };
    idle(0, 0);
    EXPECT_TRUE(log.lines.empty());
    // A burst over five idles, then quiet.
    for (int i = 0; i < 5; ++i)
        idle(7, 1);
    EXPECT_TRUE(log.lines.empty()) << "the burst goes on";
    idle(0, 0);
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_NE(log.lines[0].find("refused 35 buffer requests and 5 kernel calls"), std::string::npos) << log.lines[0];
    for (int i = 0; i < 10; ++i)
        idle(0, 0);
    EXPECT_EQ(log.lines.size(), 1u);
    // A pool starved for good: its first idle starts the burst, and a line follows every ten
    // seconds (160 idles) while it lasts.
    for (int i = 0; i < 420; ++i)
        idle(2, 0);
    ASSERT_EQ(log.lines.size(), 3u);
    EXPECT_NE(log.lines[1].find("refused 322 buffer requests and 0 kernel calls"), std::string::npos) << log.lines[1];
    EXPECT_NE(log.lines[2].find("refused 320 buffer requests and 0 kernel calls"), std::string::npos) << log.lines[2];
    idle(0, 0);
    ASSERT_EQ(log.lines.size(), 4u);
    EXPECT_NE(log.lines[3].find("refused 198 buffer requests and 0 kernel calls"), std::string::npos) << log.lines[3];
    // The stop finds everything reported already.
    instance.wrapper.stop();
    EXPECT_EQ(log.lines.size(), 4u);
}

TEST(CAudioWrapperRealTime, FramesOfZeroOrLessRunNoSliceAndWriteNothing)
{
    Instance instance;
    ASSERT_TRUE(instance.block(0, 512));
    const double time = wrappertest::runningTime(instance.wrapper);
    for (int n : {0, -5}) {
        SCOPED_TRACE(n);
        float sentinel = 7.0f;
        void* outputs[kChannels] = {&sentinel, &sentinel};
        EXPECT_TRUE(instance.wrapper.processBlock(instance.inputs, outputs, n));
        EXPECT_EQ(sentinel, 7.0f);
        EXPECT_EQ(wrappertest::runningTime(instance.wrapper), time);
    }
}

// The graph's latency grows (linear-phase oversampling arrives with a block's parameter
// changes) while another thread holds the lock of "plugin.modMain.host-latency-change": no
// block waits for it, the host hears of the new latency once, at the end of the block in
// which it stands, and the parameter becomes 1 once the lock is free, exactly once.
TEST(CAudioWrapperRealTime, ALatencyChangeMeetingAHeldParameterLockWaitsForNothingAndArrivesOnce)
{
    Instance instance;
    RecordingWrapper& wrapper = instance.wrapper;
    int at = 0;
    for (int k = 0; k < 4; ++k, at += 512)
        ASSERT_TRUE(instance.block(at, 512));
    ASSERT_FALSE(wrapper.takeIoChange());
    CAudioParam* latencyChange = wrapper.hostLatencyChangeParam;
    ASSERT_EQ(wrappertest::valueOf(latencyChange), 0.0);
    wrappertest::ChangeCounter changes(wrapper.paramCollector, latencyChange);
    const int32_t latencyBefore = wrapper.env->latency;
    CAudioParamCollector& params = *wrapper.paramCollector;
    wrappertest::writeValue(params.acquireParam(CString("plugin.modMain.lp-oversampling-enable")), 1.0, &instance);
    wrappertest::writeValue(params.acquireParam(CString("plugin.modMain.oversampling")), 3.0, &instance);

    // The change reaches the last process a few blocks on, when the audio it stands for does.
    constexpr int kMostBlocks = 16;
    wrappertest::HeldLock held(latencyChange);
    pwtest::startCountingThread(pthread_self());
    bool ran = true;
    int toldAfter = 0;
    for (int k = 1; k <= kMostBlocks && ran && toldAfter == 0; ++k, at += 512) {
        ran = instance.block(at, 512);
        toldAfter = wrapper.takeIoChange() ? k : 0;
    }
    pwtest::stopCountingThread();
    held.release();
    ASSERT_TRUE(ran);
    ASSERT_NE(toldAfter, 0) << "the host did not hear of the change within " << kMostBlocks << " blocks";
    ASSERT_NE(wrapper.env->latency, latencyBefore) << "the host was told of a latency that did not change";
    EXPECT_EQ(pwtest::libcLocks.load(), 0) << "a block waited for a lock";
    EXPECT_EQ(changes.count.load(), 0) << "the parameter's write waits for its lock";

    // Told once: the latency stands, no later block tells again, and the kept write goes in once.
    const int32_t told = wrapper.env->latency;
    for (int k = 0; k < 4; ++k, at += 512) {
        SCOPED_TRACE(k);
        ASSERT_TRUE(instance.block(at, 512));
        EXPECT_EQ(wrapper.env->latency, told);
        EXPECT_FALSE(wrapper.takeIoChange());
    }
    EXPECT_EQ(changes.count.load(), 1);
    EXPECT_EQ(wrappertest::valueOf(latencyChange), 1.0);
    EXPECT_FALSE(wrapper.hostWrites[CAudioWrapper::kHostLatencyChange].pending.load());

    // The next resume acknowledges it.
    wrapper.stop();
    wrappertest::resume(wrapper, kRate, kChannels, kChannels);
    EXPECT_EQ(wrappertest::valueOf(latencyChange), 0.0);
    EXPECT_EQ(changes.count.load(), 2);
}

// A latency change whose write is still kept when the host resumes: the acknowledgement is
// the newer state, and no later block writes the old 1 over it.
TEST(CAudioWrapperRealTime, AResumeSupersedesALatencyChangeStillKept)
{
    Instance instance;
    RecordingWrapper& wrapper = instance.wrapper;
    CAudioParam* latencyChange = wrapper.hostLatencyChangeParam;
    {
        wrappertest::HeldLock held(latencyChange);
        // What the block loop does when the graph reports a new latency.
        CAudioWrapper::GraphHold graph(wrapper);
        CAudioWrapper::AudioBlockScope block(wrapper);
        wrapper.onLatencyChanged();
    }
    ASSERT_TRUE(wrapper.hostWrites[CAudioWrapper::kHostLatencyChange].pending.load());
    // A resume while running (no silent frame runs) still acknowledges.
    wrappertest::resume(wrapper, kRate, kChannels, kChannels);
    EXPECT_FALSE(wrapper.hostWrites[CAudioWrapper::kHostLatencyChange].pending.load());
    for (int at = 0; at < 2048; at += 512)
        ASSERT_TRUE(instance.block(at, 512));
    EXPECT_EQ(wrappertest::valueOf(latencyChange), 0.0);
}
