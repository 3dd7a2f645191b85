// What the host changes on its own threads reaches the editors through their pump: host
// writes only mark the groups they touch, never wait on an editor and never allocate. The
// cases that pump run headless and again with the X11 backend serving the editor's thread.

#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Audio/Presets/CAudioParamRegistry.h"
#include "Audio/Undo/CAudioParamUndoStep.h"
#include "Audio/Values/CAudioParamChangeContext.h"
#include "ClientTestSupport.h"
#include "Core/Base/CAllocator.h"
#include "Support/LibcCountingHooks.h"

using namespace brv;
using clienttest::ClientEditor;
using clienttest::ParamProbe;
using clienttest::RegistryProbe;
using clienttest::WindowSystemKind;
using clienttest::WiredInstance;

namespace {

// Runs work on a thread of its own, as a host's thread would, and waits for it.
template <class Work>
void onHostThread(Work work)
{
    std::thread host(work);
    host.join();
}

CAudioParamRegistry* masterOf(WiredInstance& instance)
{
    CAudioParamRegistry* registry = nullptr;
    EXPECT_EQ(instance.root->findObjectChecked(&registry, CString("plugin.param-registry")), nullptr);
    return registry;
}

// The editor's pump, one period later on the manual clock.
void pumpAfter(CPumpManualClock& clock, uint32_t ms)
{
    clock.advance(ms);
    ClientEditor::pump();
}

class HostThreadExchange : public clienttest::WindowSystemTest
{
};

TEST_P(HostThreadExchange, WritesProgramChangeAndUndoStepArriveInOrderWhenThePumpRuns)
{
    CPumpManualClock clock(1000);
    WiredInstance instance;
    CAudioParam* level = clienttest::defineMasterParams(instance);
    ClientEditor editor(instance);
    // One log for the controls of the editor: each line tells how many history names the
    // editor held when it came.
    std::vector<std::string> log;
    ParamProbe levelProbe;
    RegistryProbe programs;
    levelProbe.during = [&] {
        log.push_back("level " + std::to_string(levelProbe.value(0, 0)) + " history " +
                      std::to_string(editor.client->undoHistoryNames.count()));
    };
    editor.client->listenParam(CString("plugin.modMain.test-level"), &levelProbe);
    editor.client->listenRegistry(CString("plugin.param-registry"), &programs, programs.id);
    log.clear();
    programs.calls.clear();
    const int historyBefore = editor.client->undoHistoryNames.count();

    onHostThread([&] {
        for (double v : {0.1, 0.2, 0.3})
            clienttest::hostWrite(level, 0, 0, {v});
        masterOf(instance)->selectPreset(2, nullptr);
        auto* step = new CAudioParamUndoStep(CString("Host step"), false, -1);
        const std::vector<double> value = {0.75};
        CAudioParamChange change = clienttest::realChange(level, 0, 0, value);
        CAudioParamChangeContext context;
        context.undo = step;
        level->setValues(&change, nullptr, &context);
        instance.base->pushState(step, nullptr);
    });

    // Nothing reached the editor on the host's thread, nor before the pump's period is up.
    ClientEditor::pump();
    EXPECT_EQ(log, std::vector<std::string>{});
    EXPECT_EQ(programs.calls, std::vector<std::string>{});
    EXPECT_EQ(editor.client->undoHistoryNames.count(), historyBefore);

    pumpAfter(clock, CParamInterfaceClient::kTouchedPumpMs);
    // The current values first (one notice per touched group, whatever the number of
    // writes), then the program list, then the history.
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0], "level 0.750000 history " + std::to_string(historyBefore));
    ASSERT_EQ(programs.calls.size(), 1u);
    EXPECT_EQ(programs.calls[0].rfind("list 0 582k ", 0), 0u);
    EXPECT_TRUE(pwtest::endsWith(programs.calls[0], " 2")) << programs.calls[0];
    const CStringList& names = editor.client->undoHistoryNames;
    EXPECT_EQ(pwtest::str(names[names.count() - 1]), "Host step");

    // Once delivered, the next pump has nothing to say.
    log.clear();
    pumpAfter(clock, CParamInterfaceClient::kTouchedPumpMs);
    EXPECT_EQ(log, std::vector<std::string>{});
}

TEST_P(HostThreadExchange, HostWritesFinishWhileTheEditorSitsInAHandler)
{
    constexpr int kWrites = 200;
    constexpr auto kPatience = std::chrono::seconds(20);   // far beyond 200 writes, short of the test timeout
    CPumpManualClock clock(1000);
    WiredInstance instance;
    CAudioParam* param = clienttest::defineGrouped(instance);
    ClientEditor editor(instance);
    ParamProbe probe;
    int32_t id = editor.client->listenParam(CString("plugin.test.grouped"), &probe);

    std::mutex lock;
    std::condition_variable done;
    bool hostFinished = false;
    bool finishedInside = false;
    std::thread host;
    probe.during = [&] {
        if (host.joinable())
            return;
        host = std::thread([&] {
            for (int k = 0; k < kWrites; ++k)
                clienttest::hostWrite(param, 2, 1, {100.0 + k});
            std::lock_guard<std::mutex> hold(lock);
            hostFinished = true;
            done.notify_all();
        });
        std::unique_lock<std::mutex> hold(lock);
        finishedInside = done.wait_for(hold, kPatience, [&] { return hostFinished; });
    };
    // The editor's own change: its answer runs the handler above on this thread.
    const std::vector<double> value = {-1.0};
    editor.client->changeParam(id, clienttest::realChange(param, 2, 0, value), CParamInterfaceClient::kNoUndo);
    if (host.joinable())
        host.join();
    EXPECT_TRUE(finishedInside);
    probe.during = nullptr;
    pumpAfter(clock, CParamInterfaceClient::kTouchedPumpMs);
    EXPECT_EQ(probe.value(2, 1), 100.0 + kWrites - 1);
    EXPECT_EQ(probe.value(2, 0), -1.0);
}

INSTANTIATE_TEST_SUITE_P(Headless, HostThreadExchange, ::testing::Values(WindowSystemKind::Headless));
INSTANTIATE_TEST_SUITE_P(X11, HostThreadExchange, ::testing::Values(WindowSystemKind::X11));

TEST(HostThreadExchange, ListeningEditorsAddNoAllocationToAHostWrite)
{
    constexpr int kWarmUp = 64;
    constexpr int kCounted = 1000;
    constexpr int kWritesPerBlock = 8;   // automation of a few parameters between two blocks
    WiredInstance instance;
    CAudioParam* param = clienttest::defineGrouped(instance);
    {
        CLockScope hold(instance.env->lock);
        instance.env->isActive = true;
    }
    // The host's writes, with the audio thread's block start between every few of them (here
    // on the same thread), so the collector's queue comes back block after block.
    double value = 0.0;
    CAudioParamChange change = clienttest::realChange(param, 0, 0, {0.0});
    change.values = &value;
    auto write = [&](int k) {
        value = static_cast<double>(k);
        change.groupIndex = k % 3;
        param->setValues(&change, nullptr, nullptr);
        if (k % kWritesPerBlock == kWritesPerBlock - 1)
            instance.params->dispatchPendingChanges(0.0);
    };
    // The write itself hands its record to the collector's pool; the editors' listeners may
    // add nothing to that.
    int64_t alone = -1;
    for (int editors : {0, 1, 2}) {
        SCOPED_TRACE(editors);
        std::vector<std::unique_ptr<ClientEditor>> open;
        std::vector<std::unique_ptr<ParamProbe>> probes;
        for (int e = 0; e < editors; ++e) {
            open.push_back(std::make_unique<ClientEditor>(instance, ""));
            probes.push_back(std::make_unique<ParamProbe>());
            open.back()->client->listenParam(CString("plugin.test.grouped"), probes.back().get());
        }
        int64_t requests = -1;
        onHostThread([&] {
            for (int k = 0; k < kWarmUp; ++k)
                write(k);
            pwtest::libcAllocations = 0;
            pwtest::libcCountedThread = pthread_self();
            CAllocationProbe::start();
            pwtest::libcCounting = true;
            for (int k = 0; k < kCounted; ++k)
                write(k);
            pwtest::libcCounting = false;
            CAllocationProbe::stop();
            pwtest::libcCountedThread = 0;
            requests = CAllocationProbe::requestCount();
        });
        if (editors == 0)
            alone = requests;
        EXPECT_EQ(requests, alone);
        EXPECT_EQ(pwtest::libcAllocations.load(), 0);
        // What was marked still reaches the editors.
        for (auto& editor : open)
            editor->client->pumpTouchedParams();
        for (auto& probe : probes)
            EXPECT_EQ(probe->value((kCounted - 1) % 3, 0), kCounted - 1.0);
    }
}

} // namespace
