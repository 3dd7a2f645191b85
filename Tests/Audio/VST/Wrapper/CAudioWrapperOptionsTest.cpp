// The wrapper's paths that the product's project turns off (window resizing, the host's
// tempo and recording state, visualisation that stops with the host), each run with the
// project attribute turned on for the test, and the import of the host's channel labels.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#define PW_LIBC_HOOKS_ELSEWHERE
#include "Support/LibcCountingHooks.h"

#include "Audio/Params/CAudioInterfaceBaseRole.h"
#include "Audio/Undo/CAudioParamUndo.h"
#include "Core/Base/CStringList.h"
#include "WrapperTestSupport.h"

using namespace brv;
using wrappertest::RecordingWrapper;

namespace {

pwtest::TemporaryAppDataFolders gFolders("pw-wrapper-option-tests");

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
    wrappertest::ProjectAttribute useBpm("use-host-bpm", "true");
    wrappertest::ProjectAttribute useRecording("use-host-recording", "true");
    RecordingWrapper wrapper;
    ASSERT_NO_FATAL_FAILURE(wrappertest::create(wrapper));
    wrappertest::resume(wrapper, 48000.0, 2, 2);
    std::vector<float> in(256, 0.25f), left(256), right(256);
    const void* inputs[2] = {in.data(), in.data()};
    void* outputs[2] = {left.data(), right.data()};
    // The adapter's process call: the graph lock tried, the host's conditions, the block.
    const auto block = [&](const std::function<void()>& hostSays) {
        ASSERT_TRUE(wrapper.graphLock.tryEnter());
        {
            CAudioWrapper::AudioBlockScope audioBlock(wrapper);
            hostSays();
            ASSERT_TRUE(wrapper.processBlock(inputs, outputs, 256));
        }
        wrapper.graphLock.leave();
    };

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
            wrappertest::HeldParameterLock held(c.param);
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
