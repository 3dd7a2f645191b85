// A host block that carries a switch of the algorithm, the processing mode or the
// oversampling, while another thread holds a lock the editor side takes: the block waits on
// no lock and takes nothing from the framework's allocator nor from the C heap, whether the
// setting has run before or is met for the first time.

#define PW_LIBC_HOOKS_ELSEWHERE
#include "Support/LibcCountingHooks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Audio/Kernels/QWELTContext.h"
#include "Audio/Presets/CAudioParamRegistry.h"
#include "Audio/Undo/CAudioParamUndo.h"
#include "Core/Base/CAllocator.h"
#include "Other/Interface/CAudioInterfaceBase.h"
#include "Other/Interface/CParamInterfaceBaseConnectorUni.h"
#include "WrapperTestSupport.h"

using namespace brv;
using wrappertest::RecordingWrapper;

namespace {

pwtest::TemporaryAppDataFolders& gFolders = pwtest::programAppDataFolders();

constexpr int kChannels = 2;
constexpr int kFrames = 512;

/// One instance resumed at 48 kHz for two 32-bit channels, fed decaying tones.
class SwitchingInstance
{
public:
    SwitchingInstance()
    {
        wrappertest::create(wrapper);
        wrappertest::resume(wrapper, 48000.0, kChannels, kChannels);
        for (int c = 0; c < kChannels; ++c) {
            in[c].assign(kFrames, 0.0f);
            out[c].assign(kFrames, 0.0f);
            inputs[c] = in[c].data();
            outputs[c] = out[c].data();
        }
    }
    bool block()
    {
        for (int c = 0; c < kChannels; ++c)
            for (int t = 0; t < kFrames; ++t) {
                const int frame = at + t;
                in[c][static_cast<size_t>(t)] = static_cast<float>(
                    0.7 * std::exp(-(frame % 6000) / 500.0) * std::sin(0.05 * frame * (c + 1)));
            }
        at += kFrames;
        return wrapper.processBlock(inputs, outputs, kFrames);
    }
    /// The instance's interface base, as the editors' requests reach it.
    CParamInterfaceBase& interfaceBase() { return *dynamic_cast<CParamInterfaceBase*>(wrapper.interfaceBase); }
    CParamInterfaceBaseConnectorUni& baseConnector()
    {
        return *dynamic_cast<CParamInterfaceBaseConnectorUni*>(interfaceBase().baseConnector);
    }
    CAudioParam* param(const char* local)
    {
        return wrapper.paramCollector->acquireParam(CString((std::string("plugin.modMain.") + local).c_str()));
    }
    void write(const char* local, double value) { wrappertest::writeValue(param(local), value, this); }

    RecordingWrapper wrapper;
    std::vector<float> in[kChannels];
    std::vector<float> out[kChannels];
    const void* inputs[kChannels] = {};
    void* outputs[kChannels] = {};
    int at = 0;
};

/// A setting the host switches, and the values it goes through.
struct Setting
{
    const char* what;
    const char* param;
    std::vector<double> values;
};

const Setting kSettings[] = {
    {"algorithm", "modPunchwright.mainalgo", {0.0, 1.0}},
    {"processing mode", "modPunchwright.procmode", {2.0, 4.0, 0.0}},
    {"oversampling", "oversampling", {3.0, 2.0, 1.0, 4.0, 0.0}},
};

/// A lock an editor, a preset operation or an undo holds while the host's audio thread runs:
/// the block that carries a switch must never ask for it.
struct Lock
{
    const char* what;
    std::function<CCriticalSection&(SwitchingInstance&)> of;
};

const Lock kLocks[] = {
    {"the base connector's link lock",
     [](SwitchingInstance& i) -> CCriticalSection& { return i.baseConnector().link->lock; }},
    {"the base connector's lock", [](SwitchingInstance& i) -> CCriticalSection& { return i.baseConnector().connectorLock; }},
    {"the interface base's object lock",
     [](SwitchingInstance& i) -> CCriticalSection& { return i.interfaceBase().objectLock; }},
    {"the base connector's client map",
     [](SwitchingInstance& i) -> CCriticalSection& { return i.baseConnector().clientMapLock; }},
    {"the collector's lock", [](SwitchingInstance& i) -> CCriticalSection& { return i.wrapper.paramCollector->lock; }},
    {"the order lock", [](SwitchingInstance& i) -> CCriticalSection& { return i.wrapper.paramCollector->orderLock; }},
    {"the master registry's lock", [](SwitchingInstance& i) -> CCriticalSection& { return i.wrapper.paramRegistry->lock; }},
    {"the master registry's parameter map",
     [](SwitchingInstance& i) -> CCriticalSection& { return i.wrapper.paramRegistry->paramMapLock; }},
    {"the master registry's pending attachments",
     [](SwitchingInstance& i) -> CCriticalSection& { return i.wrapper.paramRegistry->attachLock; }},
    {"the undo history's lock", [](SwitchingInstance& i) -> CCriticalSection& { return i.wrapper.undoHistory->lock; }},
    {"the algorithm's parameter lock",
     [](SwitchingInstance& i) -> CCriticalSection& { return i.param("modPunchwright.mainalgo")->lock; }},
    {"the processing mode's parameter lock",
     [](SwitchingInstance& i) -> CCriticalSection& { return i.param("modPunchwright.procmode")->lock; }},
    {"the oversampling's parameter lock",
     [](SwitchingInstance& i) -> CCriticalSection& { return i.param("oversampling")->lock; }},
};

/// What the block that carries a switch did on the audio thread.
struct SwitchBlock
{
    int waits = 0;            // locks it had to wait for
    int64_t requests = 0;     // requests to the framework's allocator
    int heapCalls = 0;        // calls into the C heap
};

/// Writes value into the setting, then runs the block that carries it while another thread
/// holds lock; what that block alone did is counted.
SwitchBlock switchBlock(SwitchingInstance& instance, const Lock& lock, const char* param, double value)
{
    instance.write(param, value);
    bool ran = false;
    SwitchBlock counted;
    {
        wrappertest::HeldLock held(lock.of(instance));
        CAllocationProbe::start();
        pwtest::startCountingThread(pthread_self());
        ran = instance.block();
        pwtest::stopCountingThread();
        CAllocationProbe::stop();
    }
    EXPECT_TRUE(ran);
    counted.waits = pwtest::libcLocks.load();
    counted.requests = CAllocationProbe::requestCount();
    counted.heapCalls = pwtest::libcAllocations.load();
    return counted;
}

} // namespace

TEST(CAudioWrapperSwitch, ASwitchBlockMeetingAHeldEditorLockWaitsForNothing)
{
    for (const Lock& lock : kLocks) {
        SCOPED_TRACE(lock.what);
        SwitchingInstance instance;
        ASSERT_NE(instance.wrapper.undoHistory, nullptr);
        ASSERT_NE(dynamic_cast<CParamInterfaceBase*>(instance.wrapper.interfaceBase), nullptr);
        ASSERT_NE(dynamic_cast<CParamInterfaceBaseConnectorUni*>(instance.interfaceBase().baseConnector), nullptr);
        // The first blocks may make what a setting needs: every value runs three times (the
        // kernel buffer pool's slots reach their sizes over a few rounds), and then the first
        // again.
        for (int k = 0; k < 8; ++k)
            ASSERT_TRUE(instance.block());
        for (int round = 0; round < 3; ++round) {
            for (const Setting& setting : kSettings) {
                for (double value : setting.values) {
                    instance.write(setting.param, value);
                    for (int k = 0; k < 4; ++k)
                        ASSERT_TRUE(instance.block());
                }
            }
        }
        for (const Setting& setting : kSettings) {
            for (double value : setting.values) {
                SCOPED_TRACE(std::string(setting.what) + " to " + std::to_string(value));
                const SwitchBlock counted = switchBlock(instance, lock, setting.param, value);
                EXPECT_EQ(counted.waits, 0) << "the switch waited for a lock";
                EXPECT_EQ(counted.requests, 0) << "the switch took from the framework's allocator";
                EXPECT_EQ(counted.heapCalls, 0) << "the switch took from the C heap";
                EXPECT_EQ(instance.wrapper.kernelContext->failedAcquires.load(), 0);
                // The settings after it run as they would without the switch.
                for (int k = 0; k < 3; ++k)
                    ASSERT_TRUE(instance.block());
            }
        }
    }
}

TEST(CAudioWrapperSwitch, TheFirstSwitchOfAFreshInstanceMeetingAHeldEditorLockWaitsForNothingAndAllocatesNothing)
{
    // A fresh instance runs Precise at 1x; its first switch of algorithm, processing mode or
    // oversampling comes long after the first blocks, while an editor holds a lock: what the
    // switch needs was made before the first block, so the block that carries it neither
    // waits nor allocates. Each row is a fresh instance's first switch, then (on that
    // instance) the next one.
    struct First
    {
        const char* what;
        Setting first;
        Setting then;
    };
    const First firsts[] = {
        {"Legacy, then 4x", {"algorithm", "modPunchwright.mainalgo", {0.0}}, {"oversampling", "oversampling", {3.0}}},
        {"2x, then Legacy", {"oversampling", "oversampling", {2.0}}, {"algorithm", "modPunchwright.mainalgo", {0.0}}},
        {"8x, then Legacy", {"oversampling", "oversampling", {4.0}}, {"algorithm", "modPunchwright.mainalgo", {0.0}}},
        {"a processing mode, then 4x",
         {"processing mode", "modPunchwright.procmode", {4.0}},
         {"oversampling", "oversampling", {3.0}}},
    };
    for (const Lock& lock : kLocks) {
        SCOPED_TRACE(lock.what);
        for (const First& row : firsts) {
            SCOPED_TRACE(row.what);
            SwitchingInstance instance;
            for (int k = 0; k < 8; ++k)
                ASSERT_TRUE(instance.block());
            for (const Setting* setting : {&row.first, &row.then}) {
                SCOPED_TRACE(setting->what);
                const SwitchBlock counted = switchBlock(instance, lock, setting->param, setting->values[0]);
                EXPECT_EQ(counted.waits, 0) << "the switch waited for a lock";
                EXPECT_EQ(counted.requests, 0) << "the switch took from the framework's allocator";
                EXPECT_EQ(counted.heapCalls, 0) << "the switch took from the C heap";
                EXPECT_EQ(instance.wrapper.kernelContext->failedAcquires.load(), 0);
                for (int k = 0; k < 3; ++k)
                    ASSERT_TRUE(instance.block());
            }
        }
    }
}
