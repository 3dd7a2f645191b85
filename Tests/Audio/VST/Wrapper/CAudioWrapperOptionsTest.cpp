// The wrapper's paths that the product's project turns off (window resizing, the host's
// tempo and recording state, visualisation that stops with the host), each run with the
// project attribute turned on for the test, and the import of the host's channel labels.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#define PW_LIBC_HOOKS_ELSEWHERE
#include "Support/LibcCountingHooks.h"

#include "Audio/Params/CAudioInterfaceBaseRole.h"
#include "Audio/Params/CAudioParamModuleBinding.h"
#include "Audio/Params/CAudioParamNotice.h"
#include "Audio/Undo/CAudioParamUndo.h"
#include "Audio/Values/CAudioParamTimedChange.h"
#include "Core/Base/CAllocator.h"
#include "Core/Base/CStringList.h"
#include "Support/LatchBridge.h"
#include "WrapperTestSupport.h"

using namespace brv;
using wrappertest::RecordingWrapper;

namespace {

pwtest::TemporaryAppDataFolders& gFolders = pwtest::programAppDataFolders();

/// Records what the wrapper sends to its editors, in order, and passes it on to the real
/// interface base.
class SentNotices : public CAudioInterfaceBaseRole
{
public:
    explicit SentNotices(CAudioInterfaceBaseRole* base) : base(base) {}
    void setDataProvider(CAudioInterfaceDataProvider* provider) override { base->setDataProvider(provider); }
    void sendStartViz(int32_t clientId) override
    {
        sent.push_back("start-viz");
        base->sendStartViz(clientId);
    }
    void sendStopViz(int32_t clientId) override
    {
        sent.push_back("stop-viz");
        base->sendStopViz(clientId);
    }
    void sendClearClient() override
    {
        sent.push_back("clear-client");
        base->sendClearClient();
    }
    void sendIOChannelCounts(int32_t clientId) override
    {
        sent.push_back("update-io-channel-counts");
        base->sendIOChannelCounts(clientId);
    }
    void sendSampleRate(int32_t clientId) override
    {
        sent.push_back("update-sample-rate");
        base->sendSampleRate(clientId);
    }

    CAudioInterfaceBaseRole* base;
    std::vector<std::string> sent;
};

/// The texts of elements 0 .. count-1 of group 0 of a string parameter.
std::vector<std::string> namesOf(CAudioParam* param, int32_t count)
{
    std::vector<std::string> names;
    for (int32_t i = 0; i < count; ++i) {
        CString name;
        param->getString(&name, 0, i);
        names.push_back(pwtest::str(name));
    }
    return names;
}

/// Replaces the wrapper's input labels, as the adapter does from the host's arrangement.
void setLabels(CAudioWrapper& wrapper, const std::vector<std::string>& labels)
{
    CLockScope hold(wrapper.lock);
    for (int32_t k = wrapper.inChannelLabels.count() - 1; k >= 0; --k)
        delete wrapper.inChannelLabels[k];
    wrapper.inChannelLabels.destroy();
    for (const std::string& label : labels)
        wrapper.inChannelLabels.append(new CString(label.c_str()));
}

/// The undo history's step names, oldest first, and its position.
std::vector<std::string> historyOf(CAudioParamUndo& undo, uint32_t& position)
{
    CStringList names;
    undo.getHistoryNames(names, position);
    std::vector<std::string> out;
    for (int32_t i = 0; i < names.count(); ++i)
        out.push_back(pwtest::str(names[i]));
    return out;
}

/// A wrapper that follows the host's tempo and recording state, created and primed (the test
/// resumes it, for two channels), and the adapter's process call around it.
class TransportInstance
{
public:
    TransportInstance()
        : useBpm("use-host-bpm", "true"), useRecording("use-host-recording", "true"), in(256, 0.25f), left(256),
          right(256)
    {
        wrappertest::create(wrapper);
        inputs[0] = inputs[1] = in.data();
        outputs[0] = left.data();
        outputs[1] = right.data();
    }

    /// One process call: the graph lock tried, the host's conditions, the block. hostSays is
    /// taken as it is: a std::function around a lambda may allocate.
    template <class HostSays>
    void block(HostSays&& hostSays)
    {
        ASSERT_TRUE(wrapper.graphLock.tryEnter());
        {
            CAudioWrapper::AudioBlockScope audioBlock(wrapper);
            hostSays();
            EXPECT_TRUE(wrapper.processBlock(inputs, outputs, 256));
        }
        wrapper.graphLock.leave();
    }

    wrappertest::ProjectAttribute useBpm;
    wrappertest::ProjectAttribute useRecording;
    RecordingWrapper wrapper;
    std::vector<float> in, left, right;
    const void* inputs[2] = {};
    void* outputs[2] = {};
};

/// A process module's side of a binding to one parameter: the changes the dispatch hands it,
/// which the test takes (drain) as the module would apply them.
struct BoundModule
{
    CAudioParamChangeQueue queue;
    CAudioParamStorage values;
    bool changed = false;
    CAudioParam* param = nullptr;
    CAudioParamModuleBinding* binding = nullptr;
    std::vector<double> received;   // element 0 of every change taken, in order

    /// Binds to param while no block runs, and drops the parameter's current values that
    /// a new binding receives first.
    void bind(CAudioWrapper& wrapper, CAudioParam* bound)
    {
        CAudioWrapper::GraphHold hold(wrapper);
        param = bound;
        binding = wrapper.paramCollector->allocModuleParam(bound, &queue, &values, &changed, -1, -1);
        queue.clear();
        received.reserve(4096);
    }
    void unbind(CAudioWrapper& wrapper)
    {
        CAudioWrapper::GraphHold hold(wrapper);
        if (binding != nullptr)
            param->releaseBinding(binding);
        binding = nullptr;
    }
    /// Takes every queued change; no allocation while received has room.
    void drain()
    {
        while (CAudioParamTimedChange* record = queue.takeFirst()) {
            if (record->change.values != nullptr && record->change.elementCount > 0)
                received.push_back(record->change.values[0]);
            record->release();
        }
    }
};

/// The values that the bridges filed under one parameter hear: element 0 of every notice of
/// group 0, in order. Room made ahead, no lock: it may run on a counted audio thread.
class HeardValues : public CBridge
{
public:
    HeardValues(CAudioParamCollector* collector, CAudioParam* param)
    {
        attach(collector, static_cast<const void*>(param));
    }
    ~HeardValues() override { attach(nullptr, int64_t{0}); }
    void onNotify(const CBridgeNotice* notice) override
    {
        const CAudioParamChange* change = static_cast<const CAudioParamNotice*>(notice)->change;
        if (change == nullptr || change->groupIndex != 0 || change->elementStart != 0 || change->elementCount < 1)
            return;
        // The base's lock keeps calls apart; the count publishes the value to the test.
        const int n = count.load();
        if (n < kMost)
            values[n] = change->values[0];
        count.store(n + 1);
    }
    std::vector<double> taken() const
    {
        const int n = std::min(count.load(), kMost);
        return std::vector<double>(values, values + n);
    }

    static constexpr int kMost = 256;
    double values[kMost] = {};
    std::atomic<int> count{0};
};

/// Another thread's write of a parameter, as an editor's, whose bridge takes its time: the
/// collector's bridge-base lock stays held until release() (see pwtest::LatchBridge).
class BusyNotify
{
public:
    BusyNotify(CAudioParamCollector* collector, CAudioParam* written, double value)
    {
        slow.attach(collector, static_cast<const void*>(written));
        writer = std::thread([written, value, this] { wrappertest::writeValue(written, value, this); });
    }
    ~BusyNotify() { release(); }
    /// Whether the write is inside its slow bridge, holding the lock (waits for it a while).
    bool isBusy() const { return slow.waitInside(); }
    void release()
    {
        slow.open();
        if (writer.joinable())
            writer.join();
    }

private:
    pwtest::LatchBridge slow;
    std::thread writer;
};

} // namespace

TEST(CAudioWrapperOptions, TheEditorFollowsTheSizeParameterOnlyWithWindowResizingOn)
{
    {
        SCOPED_TRACE("resizing off, as in the product");
        RecordingWrapper wrapper;
        ASSERT_NO_FATAL_FAILURE(wrappertest::create(wrapper));
        CAudioParam* size = wrapper.paramCollector->acquireParam(CString("plugin.modMain.main-window-size"));
        wrappertest::writeValues(size, {800.0, 600.0}, &wrapper);
        EXPECT_EQ(wrapper.applyWindowSize(), 0);
        EXPECT_EQ(wrapper.windowWidth, 540);
        EXPECT_EQ(wrapper.windowHeight, 338);
        EXPECT_TRUE(wrapper.sizes.empty());
    }
    wrappertest::ProjectAttribute resizing("use-window-resizing", "true");
    RecordingWrapper wrapper;
    wrappertest::startProduct();
    ASSERT_TRUE(pwtest::takeLines(wrapper.init()).empty());
    ASSERT_NE(wrapper.mainWindowSizeParam, nullptr);
    // The size is two elements of one number each: the width, then the height.
    EXPECT_EQ(wrapper.mainWindowSizeParam->info.elementSize, 1);
    EXPECT_EQ(wrapper.mainWindowSizeParam->values.elementCounts[0], 2);
    // Before the priming a new size is kept but no host hears of it.
    wrappertest::writeValues(wrapper.mainWindowSizeParam, {700.0, 500.0}, &wrapper);
    EXPECT_EQ(wrapper.windowWidth, 700);
    EXPECT_EQ(wrapper.windowHeight, 500);
    EXPECT_TRUE(wrapper.sizes.empty());
    wrapper.prime();

    struct Case
    {
        const char* what;
        std::vector<double> size;   // written by an editor
        double scale;               // the UI scale
        std::vector<RecordingWrapper::Size> asked;   // what the host is asked, in all
    };
    const Case cases[] = {
        {"a new size reaches the host", {800.0, 600.0}, 1.0, {{800, 600}}},
        {"the same size again asks nothing", {800.0, 600.0}, 1.0, {{800, 600}}},
        {"only the height changes", {800.0, 601.0}, 1.0, {{800, 600}, {800, 601}}},
        {"scaled, halves away from zero", {800.0, 338.0}, 1.25, {{800, 600}, {800, 601}, {1000, 423}}},
    };
    const double savedScale = g_uiScale;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_uiScale = c.scale;
        wrappertest::writeValues(wrapper.mainWindowSizeParam, c.size, &wrapper);
        EXPECT_EQ(wrapper.sizes, c.asked);
        EXPECT_EQ(wrapper.windowWidth, c.asked.back().width);
        EXPECT_EQ(wrapper.windowHeight, c.asked.back().height);
    }
    EXPECT_EQ(wrapper.applyWindowSize(), 1) << "an unchanged size answers 1";
    g_uiScale = savedScale;
}

TEST(CAudioWrapperOptions, HostTempoAndRecordingReachTheirParametersOnlyWhenTheProjectUsesThem)
{
    struct Case
    {
        const char* bpm;        // "use-host-bpm"
        const char* recording;  // "use-host-recording"
    };
    const Case cases[] = {{"false", "false"}, {"true", "false"}, {"false", "true"}, {"true", "true"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("bpm ") + c.bpm + ", recording " + c.recording);
        wrappertest::ProjectAttribute useBpm("use-host-bpm", c.bpm);
        wrappertest::ProjectAttribute useRecording("use-host-recording", c.recording);
        const bool bpmOn = std::string(c.bpm) == "true";
        const bool recordingOn = std::string(c.recording) == "true";
        RecordingWrapper wrapper;
        ASSERT_NO_FATAL_FAILURE(wrappertest::create(wrapper));
        wrappertest::resume(wrapper, 48000.0, 2, 2);
        CAudioParam* bpm = wrapper.paramCollector->acquireParam(CString("plugin.modMain.host-bpm"));
        CAudioParam* rec = wrapper.paramCollector->acquireParam(CString("plugin.modMain.host-rec"));
        EXPECT_EQ(wrapper.hostBpmParam, bpmOn ? bpm : nullptr);
        EXPECT_EQ(wrapper.hostRecParam, recordingOn ? rec : nullptr);
        wrappertest::ChangeCounter bpmWrites(wrapper.paramCollector, bpm);
        wrappertest::ChangeCounter recWrites(wrapper.paramCollector, rec);

        // The first valid tempo is always written (the remembered one starts at -1), a
        // repeated one never, NaN every time.
        const double tempos[] = {120.0, 120.0, 96.5, std::nan(""), std::nan("")};
        for (double tempo : tempos)
            wrapper.applyHostTempo(tempo);
        EXPECT_EQ(bpmWrites.count, bpmOn ? 4 : 0);
        wrapper.applyHostTempo(140.0);
        EXPECT_EQ(wrappertest::valueOf(bpm), bpmOn ? 140.0 : -1.0);

        for (bool recording : {true, true, false, true})
            wrapper.applyHostRecording(recording);
        EXPECT_EQ(recWrites.count, recordingOn ? 3 : 0);
        EXPECT_EQ(wrappertest::valueOf(rec), recordingOn ? 1.0 : 0.0);
    }
}

// The host's tempo, recording state and offline state found by the process call while
// another thread holds the parameter's lock (an editor, a preset load): the block waits for
// nothing, and the newest value is written once, by the first block that finds the lock free.
TEST(CAudioWrapperOptions, HostConditionsMeetingAHeldLockWaitForNothingAndArriveOnceNewest)
{
    TransportInstance instance;
    RecordingWrapper& wrapper = instance.wrapper;
    wrappertest::resume(wrapper, 48000.0, 2, 2);
    const auto block = [&](const std::function<void()>& hostSays) { instance.block(hostSays); };

    struct Case
    {
        const char* what;
        CAudioParam* param;
        std::function<void()> first, second;   // two reports while the lock is held
        double before, after;                  // the parameter before, and after the release
    };
    const Case cases[] = {
        {"tempo", wrapper.hostBpmParam, [&] { wrapper.applyHostTempo(133.0); }, [&] { wrapper.applyHostTempo(134.5); },
         -1.0, 134.5},
        {"recording", wrapper.hostRecParam, [&] { wrapper.applyHostRecording(true); },
         [&] { wrapper.applyHostRecording(false); }, 0.0, 0.0},
        {"offline", wrapper.hostOfflineParam, [&] { wrapper.applyOfflineState(true); }, [] {}, 0.0, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NE(c.param, nullptr);
        wrappertest::ChangeCounter writes(wrapper.paramCollector, c.param);
        {
            wrappertest::HeldLock held(c.param);
            pwtest::startCountingThread(pthread_self());
            ASSERT_NO_FATAL_FAILURE(block(c.first));
            ASSERT_NO_FATAL_FAILURE(block(c.second));
            pwtest::stopCountingThread();
            EXPECT_EQ(pwtest::libcLocks.load(), 0) << "a block waited for the lock";
            EXPECT_EQ(writes.count.load(), 0);
        }
        EXPECT_EQ(wrappertest::valueOf(c.param), c.before);
        ASSERT_NO_FATAL_FAILURE(block([] {}));
        ASSERT_NO_FATAL_FAILURE(block([] {}));
        EXPECT_EQ(wrappertest::valueOf(c.param), c.after);
        EXPECT_EQ(writes.count.load(), 1) << "the newest value, once";
    }
}

// The host goes offline while another thread holds the environment's lock (a writer queueing
// its change): the block waits for nothing, and the offline state and the oversampling mode
// it calls for arrive with the first block that finds the lock free.
TEST(CAudioWrapperOptions, GoingOfflineWhileAWriterHoldsTheEnvironmentsLockWaitsForNothing)
{
    TransportInstance instance;
    RecordingWrapper& wrapper = instance.wrapper;
    wrappertest::resume(wrapper, 48000.0, 2, 2);
    ASSERT_NE(wrapper.hostOfflineParam, nullptr);
    ASSERT_NE(wrapper.hostOversamplingModeParam, nullptr);
    const int32_t onlineMode = wrapper.hostOversamplingMode;
    {
        wrappertest::HeldLock held(wrapper.env->lock);
        pwtest::startCountingThread(pthread_self());
        ASSERT_NO_FATAL_FAILURE(instance.block([&] { wrapper.applyOfflineState(true); }));
        pwtest::stopCountingThread();
        EXPECT_EQ(pwtest::libcLocks.load(), 0) << "the block waited for the environment's lock";
        EXPECT_EQ(wrappertest::valueOf(wrapper.hostOfflineParam), 0.0);
    }
    ASSERT_NO_FATAL_FAILURE(instance.block([] {}));
    EXPECT_EQ(wrappertest::valueOf(wrapper.hostOfflineParam), 1.0);
    EXPECT_NE(wrapper.hostOversamplingMode, onlineMode) << "offline at 48 kHz raises the mode";
    EXPECT_EQ(wrappertest::valueOf(wrapper.hostOversamplingModeParam),
              static_cast<double>(wrapper.hostOversamplingMode));
}

// A host whose tempo and recording state change with every block, for many blocks: from the
// first change on, the process calls allocate nothing (framework pool, C heap, operator new)
// and wait for no lock, and every value reaches its parameter and, in order, the module
// bound to it.
TEST(CAudioWrapperOptions, TempoAndRecordingChangingEveryBlockArriveWithoutAllocatingOrWaiting)
{
    TransportInstance instance;
    RecordingWrapper& wrapper = instance.wrapper;
    ASSERT_NE(wrapper.hostBpmParam, nullptr);
    ASSERT_NE(wrapper.hostRecParam, nullptr);
    BoundModule tempoModule, recordingModule;
    // Bound before the resume, as the graph's modules are: the resume makes room for them.
    tempoModule.bind(wrapper, wrapper.hostBpmParam);
    recordingModule.bind(wrapper, wrapper.hostRecParam);
    wrappertest::resume(wrapper, 48000.0, 2, 2);
    wrappertest::ChangeCounter tempoWrites(wrapper.paramCollector, wrapper.hostBpmParam);
    wrappertest::ChangeCounter recordingWrites(wrapper.paramCollector, wrapper.hostRecParam);

    // The host reports the values the parameters already hold (tempo -1 is the one
    // remembered at the start): nothing is written while the graph settles.
    for (int k = 0; k < 100; ++k) {
        ASSERT_NO_FATAL_FAILURE(instance.block([&] {
            wrapper.applyHostTempo(-1.0);
            wrapper.applyHostRecording(false);
        }));
    }
    ASSERT_EQ(tempoWrites.count.load(), 0);
    tempoModule.drain();
    recordingModule.drain();
    tempoModule.received.clear();
    recordingModule.received.clear();

    constexpr int kBlocks = 2000;
    std::vector<double> tempos, recording;
    for (int k = 0; k < kBlocks; ++k) {
        tempos.push_back(60.0 + 0.25 * k);
        recording.push_back(k % 2 == 0 ? 1.0 : 0.0);
    }
    CAllocationProbe::start();
    pwtest::startCountingThread(pthread_self());
    for (int k = 0; k < kBlocks; ++k) {
        ASSERT_NO_FATAL_FAILURE(instance.block([&] {
            wrapper.applyHostTempo(tempos[static_cast<size_t>(k)]);
            wrapper.applyHostRecording(recording[static_cast<size_t>(k)] != 0.0);
        }));
        tempoModule.drain();
        recordingModule.drain();
    }
    pwtest::stopCountingThread();
    CAllocationProbe::stop();
    EXPECT_EQ(CAllocationProbe::requestCount(), 0) << "framework pool";
    EXPECT_EQ(pwtest::libcAllocations.load(), 0) << "C heap or operator new";
    EXPECT_EQ(pwtest::libcLocks.load(), 0) << "lock waits";

    EXPECT_EQ(tempoWrites.count.load(), kBlocks);
    EXPECT_EQ(recordingWrites.count.load(), kBlocks);
    EXPECT_EQ(tempoModule.received, tempos) << "every tempo reaches the module, in order";
    EXPECT_EQ(recordingModule.received, recording);
    EXPECT_EQ(wrappertest::valueOf(wrapper.hostBpmParam), tempos.back());
    EXPECT_EQ(wrappertest::valueOf(wrapper.hostRecParam), recording.back());
    EXPECT_FALSE(wrapper.hostWrites[CAudioWrapper::kHostBpm].pending.load());
    EXPECT_FALSE(wrapper.hostWrites[CAudioWrapper::kHostRec].pending.load());
    tempoModule.unbind(wrapper);
    recordingModule.unbind(wrapper);
}

// What keeps a host condition's write for a later block instead of waiting or allocating:
// the lock of the collector's pending changes held by another thread (a writer queueing its
// change), or every record made ahead still held by the graph (a module that has not taken
// its changes). The newest value arrives once the obstacle is gone, written once.
TEST(CAudioWrapperOptions, HostConditionsKeptByABusyPendingQueueArriveLaterNewest)
{
    struct Case
    {
        const char* what;
        bool holdEnvironment;   // else the module keeps every record
    };
    const Case cases[] = {{"environment lock held", true}, {"every record still queued", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TransportInstance instance;
        RecordingWrapper& wrapper = instance.wrapper;
        BoundModule tempoModule;
        tempoModule.bind(wrapper, wrapper.hostBpmParam);
        wrappertest::resume(wrapper, 48000.0, 2, 2);
        ASSERT_NO_FATAL_FAILURE(instance.block([&] { wrapper.applyHostTempo(90.0); }));
        tempoModule.drain();
        ASSERT_EQ(tempoModule.received, std::vector<double>{90.0});
        tempoModule.received.clear();
        wrappertest::ChangeCounter writes(wrapper.paramCollector, wrapper.hostBpmParam);

        double tempo = 100.0;
        const auto report = [&] { wrapper.applyHostTempo(tempo += 1.0); };
        if (c.holdEnvironment) {
            wrappertest::HeldLock held(wrapper.env->lock);
            pwtest::startCountingThread(pthread_self());
            // Whole blocks: the dispatch of pending changes does not wait for the lock either.
            ASSERT_NO_FATAL_FAILURE(instance.block(report));
            ASSERT_NO_FATAL_FAILURE(instance.block(report));
            pwtest::stopCountingThread();
            EXPECT_EQ(pwtest::libcLocks.load(), 0) << "a block waited for the lock";
            EXPECT_EQ(pwtest::libcAllocations.load(), 0);
            EXPECT_EQ(writes.count.load(), 0);
            EXPECT_EQ(wrappertest::valueOf(wrapper.hostBpmParam), 90.0);
        } else {
            // The module takes nothing: each block's record stays in its queue.
            for (int k = 0; k < 2 * CAudioParamReservedChanges::kRecords; ++k)
                ASSERT_NO_FATAL_FAILURE(instance.block(report));
            const int written = writes.count.load();
            EXPECT_LE(written, CAudioParamReservedChanges::kRecords) << "one record per write, none made";
            EXPECT_TRUE(wrapper.hostWrites[CAudioWrapper::kHostBpm].pending.load());
            EXPECT_LT(wrappertest::valueOf(wrapper.hostBpmParam), tempo) << "the newest is kept";
            tempoModule.drain();
            EXPECT_EQ(static_cast<int>(tempoModule.received.size()), written);
            tempoModule.received.clear();
            writes.count = 0;
        }
        ASSERT_NO_FATAL_FAILURE(instance.block([] {}));
        ASSERT_NO_FATAL_FAILURE(instance.block([] {}));
        tempoModule.drain();
        EXPECT_EQ(wrappertest::valueOf(wrapper.hostBpmParam), tempo);
        EXPECT_EQ(writes.count.load(), 1) << "the newest value, once";
        EXPECT_EQ(tempoModule.received, std::vector<double>{tempo});
        EXPECT_FALSE(wrapper.hostWrites[CAudioWrapper::kHostBpm].pending.load());
        tempoModule.unbind(wrapper);
    }
}

// The host's tempo changes with every block while an editor's write of another parameter
// holds the collector's bridge-base lock (its bridges are slow): the blocks wait for nothing
// and allocate nothing, every tempo reaches the graph and the parameter as before, and the
// tempo's listeners, which heard every write as it came before, hear nothing meanwhile and
// then the newest tempo, once, from whatever comes first after the lock is free.
TEST(CAudioWrapperOptions, TempoWrittenWhileAnotherThreadNotifiesWaitsForNothingAndIsHeardLaterNewest)
{
    enum Teller { kNextBlock, kEditorWrite, kSuspend };
    struct Case
    {
        const char* what;
        Teller teller;
    };
    const Case cases[] = {
        {"the next block", kNextBlock},
        {"the next write of the tempo, by an editor", kEditorWrite},
        {"the silent frame of a suspend", kSuspend},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TransportInstance instance;
        RecordingWrapper& wrapper = instance.wrapper;
        CAudioParam* tempo = wrapper.hostBpmParam;
        ASSERT_NE(tempo, nullptr);
        BoundModule tempoModule;
        tempoModule.bind(wrapper, tempo);
        wrappertest::resume(wrapper, 48000.0, 2, 2);
        HeardValues heard(wrapper.paramCollector, tempo);
        CAudioParam* windowSize = wrapper.paramCollector->acquireParam(CString("plugin.modMain.main-window-size"));

        std::vector<double> expected;
        for (int k = 0; k < 8; ++k) {
            const double bpm = 100.0 + k;
            ASSERT_NO_FATAL_FAILURE(instance.block([&] { wrapper.applyHostTempo(bpm); }));
            tempoModule.drain();
            expected.push_back(bpm);
        }
        EXPECT_EQ(heard.taken(), expected) << "without contention every write is heard as it comes";
        tempoModule.received.clear();

        constexpr int kBlocks = 64;
        std::vector<double> tempos;
        for (int k = 0; k < kBlocks; ++k)
            tempos.push_back(200.0 + 0.5 * k);
        {
            BusyNotify busy(wrapper.paramCollector, windowSize, 640.0);
            ASSERT_TRUE(busy.isBusy());
            CAllocationProbe::start();
            pwtest::startCountingThread(pthread_self());
            for (int k = 0; k < kBlocks; ++k) {
                ASSERT_NO_FATAL_FAILURE(instance.block([&] { wrapper.applyHostTempo(tempos[static_cast<size_t>(k)]); }));
                tempoModule.drain();
            }
            pwtest::stopCountingThread();
            CAllocationProbe::stop();
            EXPECT_EQ(pwtest::libcLocks.load(), 0) << "a block waited for the bridge-base lock";
            EXPECT_EQ(pwtest::libcAllocations.load(), 0) << "C heap or operator new";
            EXPECT_EQ(CAllocationProbe::requestCount(), 0) << "framework pool";
            EXPECT_EQ(heard.taken(), expected) << "nothing is heard while the lock is held";
            EXPECT_EQ(tempoModule.received, tempos) << "every tempo reaches the module, in order";
            EXPECT_EQ(wrappertest::valueOf(tempo), tempos.back());
            EXPECT_TRUE(tempo->hasLateNotice());
        }

        double told = tempos.back();
        switch (c.teller) {
        case kNextBlock:
            ASSERT_NO_FATAL_FAILURE(instance.block([] {}));
            expected.push_back(told);
            break;
        case kEditorWrite:
            // The kept notice goes first, with the values as they now are: the editor's.
            told = 150.0;
            wrappertest::writeValue(tempo, told, &instance);
            expected.push_back(told);
            expected.push_back(told);
            break;
        case kSuspend:
            wrapper.stop();
            expected.push_back(told);
            wrappertest::resume(wrapper, 48000.0, 2, 2);
            break;
        }
        EXPECT_EQ(heard.taken(), expected);
        EXPECT_FALSE(tempo->hasLateNotice());
        EXPECT_EQ(wrappertest::valueOf(tempo), told);

        // And from then on every write is heard as it comes again.
        ASSERT_NO_FATAL_FAILURE(instance.block([&] { wrapper.applyHostTempo(90.0); }));
        ASSERT_NO_FATAL_FAILURE(instance.block([] {}));
        expected.push_back(90.0);
        EXPECT_EQ(heard.taken(), expected);
        tempoModule.unbind(wrapper);
    }
}

TEST(CAudioWrapperOptions, VisualisationThatIsNotAlwaysActiveStartsAndStopsWithTheHost)
{
    struct Case
    {
        const char* alwaysActive;
        std::vector<std::string> atResume;
        std::vector<std::string> atSuspend;
    };
    const Case cases[] = {
        {"false", {"update-sample-rate", "start-viz", "clear-client", "update-io-channel-counts"}, {"stop-viz"}},
        {"true", {"update-sample-rate", "start-viz", "update-io-channel-counts"}, {"clear-client"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("is-viz-always-active ") + c.alwaysActive);
        wrappertest::ProjectAttribute active("is-viz-always-active", c.alwaysActive);
        RecordingWrapper wrapper;
        ASSERT_NO_FATAL_FAILURE(wrappertest::create(wrapper));
        EXPECT_EQ(wrapper.vizAlwaysActive, std::string(c.alwaysActive) == "true");
        SentNotices notices(wrapper.interfaceBase);
        wrapper.interfaceBase = &notices;
        wrappertest::resume(wrapper, 48000.0, 2, 2);
        EXPECT_EQ(notices.sent, c.atResume);
        notices.sent.clear();
        wrapper.stop();
        EXPECT_EQ(notices.sent, c.atSuspend);
        notices.sent.clear();
        wrapper.stop();
        EXPECT_TRUE(notices.sent.empty()) << "a second suspend sends nothing";
        wrapper.interfaceBase = notices.base;
    }
}

TEST(CAudioWrapperOptions, ImportedChannelLabelsAreOneUndoStepOrNone)
{
    RecordingWrapper wrapper;
    ASSERT_NO_FATAL_FAILURE(wrappertest::create(wrapper));
    ASSERT_NE(wrapper.undoHistory, nullptr);
    CAudioParamUndo& undo = *wrapper.undoHistory;
    CAudioParam* names = wrapper.paramCollector->acquireParam(CString("plugin.modMain.io-params.in-channel-names"));
    const std::vector<std::string> stored = namesOf(names, 3);
    ASSERT_EQ(stored, (std::vector<std::string>{"L", "R", "IN3"}));

    struct Case
    {
        const char* what;
        std::vector<std::string> labels;
        std::vector<std::string> after;   // elements 0 to 2 after the import
        int steps;                        // "Channel label import" steps in the history
    };
    const Case cases[] = {
        {"no labels change nothing", {}, {"L", "R", "IN3"}, 0},
        {"labels equal to the names change nothing", {"L", "R"}, {"L", "R", "IN3"}, 0},
        {"labels that differ in one element are one step", {"L", "Right", "Centre"}, {"L", "Right", "Centre"}, 1},
        {"the same labels again add no step", {"L", "Right", "Centre"}, {"L", "Right", "Centre"}, 1},
        {"another import is a second step", {"Kick", "Snare"}, {"Kick", "Snare", "Centre"}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        setLabels(wrapper, c.labels);
        wrapper.importChannelLabels();
        EXPECT_EQ(namesOf(names, 3), c.after);
        uint32_t position = 0;
        const std::vector<std::string> history = historyOf(undo, position);
        int steps = 0;
        for (const std::string& name : history)
            steps += name == "Channel label import" ? 1 : 0;
        EXPECT_EQ(steps, c.steps);
        EXPECT_EQ(position, history.empty() ? 0u : static_cast<uint32_t>(history.size() - 1));
    }
    // One undo takes the last import back whole, a second the first one.
    uint32_t position = 0;
    (void)historyOf(undo, position);
    undo.applyState(static_cast<int32_t>(position) - 1, false);
    EXPECT_EQ(namesOf(names, 3), (std::vector<std::string>{"L", "Right", "Centre"}));
    undo.applyState(static_cast<int32_t>(position) - 2, false);
    EXPECT_EQ(namesOf(names, 3), stored);
}
