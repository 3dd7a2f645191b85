#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "Audio/Graph/CAudioPortInput.h"
#include "Audio/Graph/CAudioStream.h"
#include "Audio/Presets/CAudioParamRegistry.h"
#include "Audio/Values/CAudioParamConverter.h"
#include "Audio/VST/CAudioExtParam.h"
#include "Audio/VST/CAudioExtParamList.h"
#include "Core/App/CGlobalData.h"
#include "Core/App/CLocalData.h"
#include "Core/Base/CDataBuffer.h"
#include "Core/Objects/CObject.h"
#include "Core/Objects/CSharedRoot.h"
#include "Core/Streams/CMemoryWriteBuffer.h"
#include "Core/Base/CAllocator.h"
#include "WrapperTestSupport.h"

using namespace brv;
using wrappertest::RecordingWrapper;

namespace {

pwtest::TemporaryAppDataFolders& gFolders = pwtest::programAppDataFolders();

constexpr uint32_t kStringTag = CApplicationData::tagOf("dstr");

/// Stores text as the "dstr" item name of store, as another instance's write would.
void storeText(CApplicationData& store, const char* name, const char* text)
{
    CMemoryWriteBuffer buffer;
    ASSERT_EQ(buffer.writeString(CString(text)), nullptr);
    CDataBuffer data;
    ASSERT_EQ(buffer.takeData(data, true), nullptr);
    store.store(CString(name), data, nullptr, kStringTag);
}

/// The first line a refused "app-version" value gives: the wrapper's message without its
/// string id, the value in place of %1.
std::string versionRefusal(const char* value)
{
    std::string text(CAudioWrapper::kInvalidVersionMessage);
    text.erase(0, text.find(' ') + 1);
    text.replace(text.find("%1"), 2, value);
    return text;
}

} // namespace

TEST(CAudioWrapper, InitRefusesABadProjectWithItsMessage)
{
    struct Case
    {
        const char* attribute;
        const char* value;     // null: absent
        std::string message;   // the chain's first line
    };
    const Case cases[] = {
        {"app-name", "", "Plug-in name is empty."},
        {"app-vendor", "", "Vendor name is empty."},
        {"plugin-intchannel-count", "0", "Invalid 'plugin-intchannel-count' attribute value."},
        {"plugin-intchannel-count", "33", "Invalid 'plugin-intchannel-count' attribute value."},
        {"plugin-intchannel-count", nullptr, "Invalid 'plugin-intchannel-count' attribute value."},
        {"plugin-group-count", "9", "Invalid 'plugin-group-count' attribute value."},
        {"plugin-group-count", "0", "Invalid 'plugin-group-count' attribute value."},
        {"plugin-code", "abc", "Invalid plug-in code in string 'abc'."},
        {"plugin-code", "abcde", "Invalid plug-in code in string 'abcde'."},
        {"app-version", "1", versionRefusal("1")},
        {"app-version", "1.2.3.4", versionRefusal("1.2.3.4")},
        {"app-version", "1.x", versionRefusal("1.x")},
        {"app-version", "1.-4", versionRefusal("1.-4")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.attribute) + "=" + (c.value != nullptr ? c.value : "(absent)"));
        wrappertest::ProjectAttribute change(c.attribute, c.value);
        RecordingWrapper wrapper;
        std::vector<std::string> lines = pwtest::takeLines(wrapper.init());
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(lines.front(), c.message);
        EXPECT_NE(lines[1].find("Sources/Audio/VST/CAudioWrapper"), std::string::npos) << lines[1];
    }
    {
        SCOPED_TRACE("no application object");
        wrappertest::startProduct();
        g_application = nullptr;
        RecordingWrapper wrapper;
        std::vector<std::string> lines = pwtest::takeLines(wrapper.init());
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.front(), "No application object created.");
        wrappertest::startProduct();
    }
}

TEST(CAudioWrapper, ReadsTheProductsIdentityVersionAndShape)
{
    struct Case
    {
        const char* version;
        int32_t major, minor, build;
    };
    const Case cases[] = {
        {"1.4", 1, 4, 0}, {"1.4.2", 1, 4, 2}, {"1..4", 1, 4, 0}, {"0x2.010", 2, 10, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        wrappertest::ProjectAttribute change("app-version", c.version);
        RecordingWrapper wrapper;
        std::vector<std::string> lines = pwtest::takeLines(wrapper.init());
        ASSERT_TRUE(lines.empty()) << lines.front();
        EXPECT_EQ(wrapper.versionMajor, c.major);
        EXPECT_EQ(wrapper.versionMinor, c.minor);
        EXPECT_EQ(wrapper.versionBuild, c.build);
    }
    {
        SCOPED_TRACE("an editor size beyond the host's 16-bit rectangle");
        wrappertest::ProjectAttribute width("window-width", "100000");
        wrappertest::ProjectAttribute height("window-height", "-20");
        RecordingWrapper wrapper;
        ASSERT_TRUE(pwtest::takeLines(wrapper.init()).empty());
        EXPECT_EQ(wrapper.windowWidth, 32767);
        EXPECT_EQ(wrapper.windowHeight, 0);
    }
    RecordingWrapper wrapper;
    ASSERT_NO_FATAL_FAILURE(wrappertest::create(wrapper));
    EXPECT_EQ(wrapper.pluginCode, 0x3538326Bu);   // "582k", first character in the top byte
    EXPECT_EQ(wrapper.internalChannelCount, 8);
    EXPECT_EQ(wrapper.groupCount, 8);
    EXPECT_EQ(pwtest::str(wrapper.appName), "Punchwright");
    EXPECT_EQ(pwtest::str(wrapper.appVendor), "Brelvin");
    EXPECT_EQ(wrapper.windowWidth, 540);
    EXPECT_EQ(wrapper.windowHeight, 338);
    EXPECT_TRUE(wrapper.vizAlwaysActive);
    EXPECT_NE(wrapper.outputModule, nullptr);
    // Every exported parameter is bound to the wrapper and found again by its element.
    ASSERT_EQ(wrapper.extParamList->count(), 43);
    int32_t entries = 0;
    for (auto* node : wrapper.extParamIndexMap)
        entries += node->value.size();
    EXPECT_EQ(entries, 43);
    for (int32_t i = 0; i < 43; ++i) {
        CAudioExtParam* exported = wrapper.extParamList->at(i);
        EXPECT_EQ(exported->getHostIndex(), i);
    }
}

TEST(CAudioWrapper, PrimingRunsTwoSilentFramesAndLeavesTheInstanceStopped)
{
    RecordingWrapper wrapper;
    ASSERT_NO_FATAL_FAILURE(wrappertest::create(wrapper));
    EXPECT_TRUE(wrapper.primed);
    EXPECT_FALSE(wrapper.env->isActive);
    EXPECT_EQ(wrapper.env->sampleRate, 44100.0);
    EXPECT_DOUBLE_EQ(wrappertest::runningTime(wrapper), 2.0 / 44100.0);
    ASSERT_NE(wrapper.inputStream, nullptr);
    EXPECT_EQ(wrapper.inputStream->queueCount, 1);
    EXPECT_EQ(wrapper.inputStream->rate, 44100.0);
    // The priming's own program selection reached no host.
    EXPECT_EQ(wrapper.displayUpdates, 0);
}

TEST(CAudioWrapper, ResumeTakesTheRateAndLayoutAtItsStartAndSuspendRunsOnce)
{
    RecordingWrapper wrapper;
    ASSERT_NO_FATAL_FAILURE(wrappertest::create(wrapper));
    wrappertest::resume(wrapper, 48000.0, 8, 8);
    EXPECT_TRUE(wrapper.env->isActive);
    ASSERT_NE(wrapper.inputStream, nullptr);
    EXPECT_EQ(wrapper.inputStream->queueCount, 8);
    EXPECT_EQ(wrapper.inputStream->rate, 48000.0);
    const double afterStart = wrappertest::runningTime(wrapper);
    EXPECT_DOUBLE_EQ(afterStart, 2.0 / 44100.0 + 1.0 / 48000.0);

    // A second start while running does nothing at all.
    CAudioStream* stream = wrapper.inputStream;
    wrapper.start();
    EXPECT_EQ(wrapper.inputStream, stream);
    EXPECT_EQ(wrappertest::runningTime(wrapper), afterStart);

    // Suspend twice: one silent frame.
    wrapper.stop();
    wrapper.stop();
    EXPECT_FALSE(wrapper.env->isActive);
    EXPECT_DOUBLE_EQ(wrappertest::runningTime(wrapper), afterStart + 1.0 / 48000.0);

    // Resume at another rate with the same layout: a new stream at the new rate.
    wrappertest::resume(wrapper, 96000.0, 8, 8);
    EXPECT_EQ(wrapper.inputStream->rate, 96000.0);
    EXPECT_EQ(wrapper.inputStream->queueCount, 8);
    // A resume without any change builds nothing new.
    wrapper.stop();
    stream = wrapper.inputStream;
    wrappertest::resume(wrapper, 96000.0, 8, 8);
    EXPECT_EQ(wrapper.inputStream, stream);
    // A rate that is no rate is ignored.
    wrapper.applySampleRate(std::nan(""));
    wrapper.applySampleRate(0.0);
    EXPECT_EQ(wrapper.getCurrentSampleRate(), 96000.0);
}

// A host's rate beyond what the graph is built for is held to the nearest end of the range,
// with one log line: the silent frame at resume then advances the running time by a frame
// of that rate, not by ages (1e-30 Hz) or by nothing (1e20 Hz).
TEST(CAudioWrapper, HostRatesAreHeldToTheGraphsRange)
{
    struct Case { double rate; double held; int logLines; };
    const Case cases[] = {
        {1e-30, 8000.0, 1}, {7999.0, 8000.0, 1}, {8000.0, 8000.0, 0}, {96000.0, 96000.0, 0},
        {3072000.0, 3072000.0, 0}, {3072001.0, 3072000.0, 1}, {1e20, 3072000.0, 1},
        {std::numeric_limits<double>::infinity(), 3072000.0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        RecordingWrapper wrapper;
        ASSERT_NO_FATAL_FAILURE(wrappertest::create(wrapper));
        const double before = wrappertest::runningTime(wrapper);
        pwtest::LogCapture log;
        wrappertest::resume(wrapper, c.rate, 2, 2);
        EXPECT_EQ(static_cast<int>(log.lines.size()), c.logLines);
        EXPECT_EQ(wrapper.getCurrentSampleRate(), c.held);
        EXPECT_EQ(wrapper.inputStream->rate, c.held);
        EXPECT_NEAR(wrappertest::runningTime(wrapper) - before, 1.0 / c.held, 1e-9 / c.held);
    }
}

TEST(CAudioWrapper, HostConditionsReachTheMainParameters)
{
    struct Case
    {
        const char* what;
        int32_t level;   // "oversampling-level"
        double rate;
        bool offline;
        double mode;     // "plugin.modMain.host-oversampling-mode"
    };
    const Case cases[] = {
        {"offline at 44.1 kHz, level 1", 1, 44100.0, true, 2.0},
        {"offline at 96 kHz, level 1", 1, 96000.0, true, 1.0},
        {"offline at 192 kHz, level 1", 1, 192000.0, true, 0.0},
        {"offline at 44.1 kHz, level 3 (clamped from 4)", 3, 44100.0, true, 3.0},
        {"offline at 192 kHz, level 0 (clamped from -1)", 0, 192000.0, true, 0.0},
        {"real time: the project's mode less one", 3, 44100.0, false, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RecordingWrapper wrapper;
        ASSERT_NO_FATAL_FAILURE(wrappertest::create(wrapper));
        wrapper.oversamplingLevel = c.level;
        wrappertest::resume(wrapper, c.rate, 2, 2);
        wrapper.applyOfflineState(true);
        wrapper.applyOfflineState(c.offline);
        EXPECT_EQ(wrappertest::valueOf(wrapper.hostOfflineParam), c.offline ? 1.0 : 0.0);
        EXPECT_EQ(wrappertest::valueOf(wrapper.hostOversamplingModeParam), c.mode);
        EXPECT_EQ(wrapper.hostOversamplingMode, static_cast<int32_t>(c.mode));
    }
}

// "oversampling-level" from the shared settings, as another program or a damaged file may
// have stored it: held within -1 to 4 (beyond them every rate gives the same offline mode)
// when it is read, with one log line, so that the offline mode's level + 1 cannot overflow.
TEST(CAudioWrapper, TheStoredOversamplingLevelIsHeldToItsRangeWhenRead)
{
    struct Case
    {
        const char* stored;   // the settings item's text; null: absent (the first case only)
        int32_t level;
        int logLines;
        double offlineMode;   // "plugin.modMain.host-oversampling-mode" offline at 44.1 kHz
    };
    const Case cases[] = {
        {nullptr, 1, 0, 2.0},        {"2", 2, 0, 3.0},           {"0x3", 3, 0, 3.0},
        {"abc", 1, 0, 2.0},          {"", 1, 0, 2.0},            {"-1", -1, 0, 0.0},
        {"4", 4, 0, 3.0},            {"5", 4, 1, 3.0},           {"-2", -1, 1, 0.0},
        {"2147483647", 4, 1, 3.0},   {"-2147483648", -1, 1, 0.0}, {"0x7FFFFFFF", 4, 1, 3.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored != nullptr ? c.stored : "absent");
        wrappertest::startProduct();
        if (c.stored != nullptr) {
            ASSERT_NO_FATAL_FAILURE(storeText(CGlobalData::instance(), "oversampling-level", c.stored));
        }
        RecordingWrapper wrapper;
        std::vector<std::string> lines;
        {
            pwtest::LogCapture log;
            ASSERT_NO_FATAL_FAILURE(wrappertest::create(wrapper));
            for (const std::string& line : log.lines)
                if (line.find("oversampling-level") != std::string::npos)
                    lines.push_back(line);
        }
        EXPECT_EQ(wrapper.oversamplingLevel, c.level);
        EXPECT_EQ(static_cast<int>(lines.size()), c.logLines);
        wrappertest::resume(wrapper, 44100.0, 2, 2);
        wrapper.applyOfflineState(true);
        EXPECT_EQ(wrappertest::valueOf(wrapper.hostOversamplingModeParam), c.offlineMode);
    }
    ASSERT_NO_FATAL_FAILURE(storeText(CGlobalData::instance(), "oversampling-level", "1"));
}

TEST(CAudioWrapper, ALatencyChangeIsPendingUntilAResumeAcknowledgesIt)
{
    RecordingWrapper wrapper;
    ASSERT_NO_FATAL_FAILURE(wrappertest::create(wrapper));
    wrappertest::resume(wrapper, 48000.0, 2, 2);
    EXPECT_FALSE(wrapper.takeIoChange());
    EXPECT_EQ(wrappertest::valueOf(wrapper.hostLatencyChangeParam), 0.0);
    wrapper.onLatencyChanged();
    EXPECT_EQ(wrappertest::valueOf(wrapper.hostLatencyChangeParam), 1.0);
    EXPECT_TRUE(wrapper.takeIoChange());
    EXPECT_FALSE(wrapper.takeIoChange());
    wrapper.stop();
    wrappertest::resume(wrapper, 48000.0, 2, 2);
    EXPECT_EQ(wrappertest::valueOf(wrapper.hostLatencyChangeParam), 0.0);
    // A second acknowledgement changes nothing.
    wrapper.ioChangePending = true;
    wrapper.acknowledgeLatency();
    EXPECT_TRUE(wrapper.takeIoChange());
}

TEST(CAudioWrapper, TheDataProviderAnswersTheInstancesShapeAndTheHostsLayout)
{
    for (bool forceTwo : {false, true}) {
        SCOPED_TRACE(forceTwo ? "two channels forced" : "the document's channels");
        RecordingWrapper wrapper;
        ASSERT_NO_FATAL_FAILURE(wrappertest::create(wrapper, forceTwo));
        CAudioInterfaceDataProvider& provider = wrapper;
        EXPECT_EQ(provider.getInternalChannelCount(), forceTwo ? 2 : 8);
        EXPECT_EQ(provider.getGroupCount(), 8);
        wrappertest::resume(wrapper, 88200.0, 6, 4);
        EXPECT_EQ(provider.getInChannelCount(), 6);
        EXPECT_EQ(provider.getOutChannelCount(), 4);
        EXPECT_EQ(provider.getSidechainChannelCount(), 0);
        EXPECT_EQ(provider.getCurrentSampleRate(), 88200.0);
    }
}

TEST(CAudioWrapper, EditGesturesReachTheHostOnlyForExportedElementsOnceServed)
{
    RecordingWrapper wrapper;
    wrappertest::startProduct();
    ASSERT_TRUE(pwtest::takeLines(wrapper.init()).empty());
    CAudioParam* transGain = wrapper.paramCollector->acquireParam(CString("plugin.modMain.modPunchwright.transgain"));
    // Before the priming nothing is reported.
    wrapper.beginParamEdit(transGain, 1, 0);
    EXPECT_TRUE(wrapper.begins.empty());
    wrapper.prime();
    struct Case
    {
        const char* what;
        CAudioParam* param;
        int32_t group, element;
        int32_t index;   // -1: nothing reported
    };
    CAudioParam* unexported = wrapper.paramCollector->acquireParam(CString("plugin.modMain.meter-rmstime"));
    const Case cases[] = {
        {"group 0 of an exported parameter", transGain, 0, 0, 3 + 2},
        {"group 1 of it", transGain, 1, 0, 3 + 10 + 2},
        {"group 4, which no export covers", transGain, 4, 0, -1},
        {"element 1, which no export covers", transGain, 0, 1, -1},
        {"a parameter the host does not see", unexported, 0, 0, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        wrapper.begins.clear();
        wrapper.ends.clear();
        wrapper.beginParamEdit(c.param, c.group, c.element);
        wrapper.endParamEdit(c.param, c.group, c.element);
        if (c.index < 0) {
            EXPECT_TRUE(wrapper.begins.empty());
            EXPECT_TRUE(wrapper.ends.empty());
        } else {
            EXPECT_EQ(wrapper.begins, std::vector<int32_t>{c.index});
            EXPECT_EQ(wrapper.ends, std::vector<int32_t>{c.index});
        }
    }
}

TEST(CAudioWrapper, AProgramChangeUpdatesTheHostsDisplayOnceServed)
{
    RecordingWrapper wrapper;
    ASSERT_NO_FATAL_FAILURE(wrappertest::create(wrapper));
    ASSERT_GE(wrapper.paramRegistry->getPresetCount(), 2);
    wrapper.paramRegistry->selectPreset(1, &wrapper.paramRegistry);
    EXPECT_EQ(wrapper.displayUpdates, 1);
    // A change the wrapper names itself the source of is not echoed.
    wrapper.paramRegistry->selectPreset(0, &wrapper);
    EXPECT_EQ(wrapper.displayUpdates, 1);
}

TEST(CAudioWrapper, GlobalSettingsFollowEveryInstanceBothWays)
{
    RecordingWrapper a;
    RecordingWrapper b;
    ASSERT_NO_FATAL_FAILURE(wrappertest::create(a));
    ASSERT_NO_FATAL_FAILURE(wrappertest::create(b));
    CAudioParam* inA = a.paramCollector->acquireParam(CString("plugin.modMain.meter-rmstime"));
    CAudioParam* inB = b.paramCollector->acquireParam(CString("plugin.modMain.meter-rmstime"));
    const double before = wrappertest::valueOf(inB);
    ASSERT_FALSE(std::isnan(before));

    // An editor's change in A is stored and reaches B; an instance made later starts with it.
    const double changed = wrappertest::valueOf(inA) == 0.5 ? 0.25 : 0.5;
    wrappertest::writeValue(inA, changed, &a);
    EXPECT_EQ(wrappertest::valueOf(inB), changed);
    EXPECT_EQ(pwtest::str(CLocalData::instance().loadString(CString("integration-time"), CString("none"))).empty(),
              false);
    {
        RecordingWrapper later;
        ASSERT_NO_FATAL_FAILURE(wrappertest::create(later));
        EXPECT_EQ(wrappertest::valueOf(later.paramCollector->acquireParam(CString("plugin.modMain.meter-rmstime"))),
                  changed);
    }

    // A store of the item by anybody reaches both; a text the converter rejects changes nothing.
    ASSERT_NO_FATAL_FAILURE(storeText(CLocalData::instance(), "integration-time", "0.3"));
    const double stored = wrappertest::valueOf(inA);
    EXPECT_EQ(wrappertest::valueOf(inB), stored);
    EXPECT_NE(stored, changed);
    ASSERT_NO_FATAL_FAILURE(storeText(CLocalData::instance(), "integration-time", "not a time"));
    EXPECT_EQ(wrappertest::valueOf(inA), stored);
    EXPECT_EQ(wrappertest::valueOf(inB), stored);
}

// Each mirrored setting changed in one instance is stored as a text every reader of the item
// takes back as the value, to its last digit: the instance open beside it follows, and every instance made later
// starts with it. An item as earlier versions stored an on/off setting, by its state's name,
// counts as that state, and a new instance stores it again as its number.
TEST(CAudioWrapper, EveryMirroredSettingStoredIsWhatEveryLaterInstanceStartsWith)
{
    struct Case
    {
        const char* param;
        const char* item;
        bool local;
        double value;           // a value no fresh instance has
        const char* named;      // the value stored by its state's name; null for none
        double namedValue;
    };
    const Case cases[] = {
        {"plugin.modMain.lp-oversampling-enable", "lp-oversampling-enable", true, 1.0, "On", 1.0},
        // A knob's drag leaves more digits than a read-out shows.
        {"plugin.modMain.meter-rmstime", "integration-time", true, 0.0104462, nullptr, 0.0},
        {"plugin.modMain.meter-releasetime", "release-time", true, 1.5, nullptr, 0.0},
        {"plugin.modMain.meter-peaktime", "peak-level-hold-time", true, 1.0255937, nullptr, 0.0},
        {"plugin.modMain.denorm-enable", "denorm-enable", false, 0.0, "Off", 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        CApplicationData& store = c.local ? static_cast<CApplicationData&>(CLocalData::instance())
                                          : static_cast<CApplicationData&>(CGlobalData::instance());
        RecordingWrapper a;
        RecordingWrapper b;
        ASSERT_NO_FATAL_FAILURE(wrappertest::create(a));
        ASSERT_NO_FATAL_FAILURE(wrappertest::create(b));
        CAudioParam* inA = a.paramCollector->acquireParam(CString(c.param));
        CAudioParam* inB = b.paramCollector->acquireParam(CString(c.param));
        const double fresh = wrappertest::valueOf(inA);
        ASSERT_NE(fresh, c.value);

        wrappertest::writeValue(inA, c.value, &a);
        const CString stored = store.loadString(CString(c.item), CString());
        ASSERT_FALSE(stored.isEmpty()) << "the change was stored";
        bool read = false;
        EXPECT_DOUBLE_EQ(inA->info.converters[0]->textToValue(inA->info, 0, stored, &read), c.value)
            << pwtest::str(stored);
        EXPECT_TRUE(read) << "the converter reads the stored '" << pwtest::str(stored) << "'";
        EXPECT_DOUBLE_EQ(wrappertest::valueOf(inB), c.value) << "the instance beside it";

        // What else changes an instance's state leaves the setting and its item alone: a
        // program chosen, a factory preset, the default preset, the A/B exchange, the bank and
        // the program chunk restored, a start at a new rate, which rebuilds the graph's input.
        a.paramRegistry->selectPreset(1, nullptr);
        a.paramRegistry->activateFactoryPreset(2);
        a.paramRegistry->activateDefaultPreset();
        a.paramRegistry->exchangeShadowPreset();
        a.paramRegistry->exchangeShadowPreset();
        for (bool program : {false, true}) {
            CDataBuffer chunk;
            ASSERT_EQ(b.getStateChunk(chunk, program, true), nullptr);
            EXPECT_EQ(a.setStateChunk(chunk.data(), static_cast<int32_t>(chunk.size()), program, true), nullptr);
        }
        wrappertest::resume(a, 96000.0, 2, 2);
        a.stop();
        EXPECT_DOUBLE_EQ(wrappertest::valueOf(inA), c.value) << "after the presets, chunks and start";
        EXPECT_DOUBLE_EQ(wrappertest::valueOf(inB), c.value) << "after the presets, chunks and start";
        EXPECT_EQ(pwtest::str(store.loadString(CString(c.item), CString())), pwtest::str(stored));
        {
            RecordingWrapper later;
            ASSERT_NO_FATAL_FAILURE(wrappertest::create(later));
            EXPECT_DOUBLE_EQ(wrappertest::valueOf(later.paramCollector->acquireParam(CString(c.param))), c.value)
                << "an instance made later, the item holding '" << pwtest::str(stored) << "'";
        }

        if (c.named != nullptr) {
            wrappertest::writeValue(inA, fresh, &a);
            ASSERT_EQ(wrappertest::valueOf(inB), fresh);
            ASSERT_NO_FATAL_FAILURE(storeText(store, c.item, c.named));
            EXPECT_EQ(wrappertest::valueOf(inA), c.namedValue) << c.named;
            EXPECT_EQ(wrappertest::valueOf(inB), c.namedValue) << c.named;
            RecordingWrapper later;
            ASSERT_NO_FATAL_FAILURE(wrappertest::create(later));
            EXPECT_EQ(wrappertest::valueOf(later.paramCollector->acquireParam(CString(c.param))), c.namedValue)
                << c.named;
            // The settings window reads the item as a number: the instance made later stores it
            // again as one, the same state.
            EXPECT_EQ(pwtest::str(store.loadString(CString(c.item), CString())), c.namedValue == 0.0 ? "0" : "1")
                << c.named;
            EXPECT_EQ(wrappertest::valueOf(inA), c.namedValue) << c.named;
        }
        // The next tests find the product's value again.
        wrappertest::writeValue(inA, fresh, &a);
    }

    // An item from the user's folder may hold any number: one beyond the setting's range
    // gives the nearest end of it (release times run from 0 to 5000 ms).
    RecordingWrapper a;
    ASSERT_NO_FATAL_FAILURE(wrappertest::create(a));
    CAudioParam* release = a.paramCollector->acquireParam(CString("plugin.modMain.meter-releasetime"));
    const double fresh = wrappertest::valueOf(release);
    ASSERT_NO_FATAL_FAILURE(storeText(CLocalData::instance(), "release-time", "99999999"));
    EXPECT_EQ(wrappertest::valueOf(release), 5.0);
    ASSERT_NO_FATAL_FAILURE(storeText(CLocalData::instance(), "release-time", "-20"));
    EXPECT_EQ(wrappertest::valueOf(release), 0.0);
    wrappertest::writeValue(release, fresh, &a);
}

// Another process (a second host, or a host's plug-in process) stores a setting while this one
// holds the item from before: an instance made here afterwards starts with the setting as the
// item now stands, and the instance open here follows it.
TEST(CAudioWrapper, AnInstanceStartsWithASettingAnotherProcessStored)
{
    RecordingWrapper open;
    ASSERT_NO_FATAL_FAILURE(wrappertest::create(open));
    CAudioParam* inOpen = open.paramCollector->acquireParam(CString("plugin.modMain.lp-oversampling-enable"));
    const double fresh = wrappertest::valueOf(inOpen);
    ASSERT_NO_FATAL_FAILURE(storeText(CLocalData::instance(), "lp-oversampling-enable", fresh == 0.0 ? "0" : "1"));
    // The other process's store of the same folder, as its own library holds it.
    CApplicationData otherProcess("Brelvin/Audio Plug-Ins/Punchwright/", "Punchwright/", "AppDataLocal_");
    ASSERT_NO_FATAL_FAILURE(storeText(otherProcess, "lp-oversampling-enable", fresh == 0.0 ? "1" : "0"));
    const double stored = fresh == 0.0 ? 1.0 : 0.0;
    {
        RecordingWrapper later;
        ASSERT_NO_FATAL_FAILURE(wrappertest::create(later));
        EXPECT_EQ(wrappertest::valueOf(later.paramCollector->acquireParam(CString("plugin.modMain.lp-oversampling-enable"))),
                  stored);
    }
    EXPECT_EQ(wrappertest::valueOf(inOpen), stored) << "the instance open meanwhile";
    wrappertest::writeValue(inOpen, fresh, &open);
}

TEST(CAudioWrapper, TwoInstancesChangingOneSettingOnTwoThreadsNeverDeadlock)
{
    RecordingWrapper a;
    RecordingWrapper b;
    ASSERT_NO_FATAL_FAILURE(wrappertest::create(a));
    ASSERT_NO_FATAL_FAILURE(wrappertest::create(b));
    CAudioParam* inA = a.paramCollector->acquireParam(CString("plugin.modMain.denorm-enable"));
    CAudioParam* inB = b.paramCollector->acquireParam(CString("plugin.modMain.denorm-enable"));
    // Each write holds its parameter's lock while the other instance's store notification
    // wants it: a mirror that wrote the store inside the lock would deadlock here.
    pwtest::Watchdog watchdog(120, "two instances mirroring one setting");
    std::atomic<bool> go{false};
    auto writer = [&](CAudioParam* param, const void* origin, int offset) {
        while (!go.load())
            std::this_thread::yield();
        for (int k = 0; k < 300; ++k)
            wrappertest::writeValue(param, static_cast<double>((k + offset) % 2), origin);
    };
    std::thread first(writer, inA, &a, 0);
    std::thread second(writer, inB, &b, 1);
    go = true;
    first.join();
    second.join();
    // Once both are done, a last write settles both instances on one value.
    const double last = wrappertest::valueOf(inA) == 1.0 ? 0.0 : 1.0;
    wrappertest::writeValue(inA, last, &a);
    EXPECT_EQ(wrappertest::valueOf(inB), last);
}

// The global parameters' list of an instance, grown while memory runs out: the parameter
// that cannot be made, or cannot be listed once made, is refused whole (null, the list as it
// was, nothing left behind), so that init can say so instead of setting up a null one or
// losing a made one that no teardown would find.
TEST(CAudioWrapper, AGlobalParameterThatCannotBeMadeOrListedIsRefusedWhole)
{
    RecordingWrapper wrapper;
    ASSERT_NO_FATAL_FAILURE(wrappertest::create(wrapper));
    ASSERT_EQ(wrapper.globalParams.count(), 5);
    // Fill the list to its capacity, so that the next one must grow it.
    while (wrapper.globalParams.count() < wrapper.globalParams.capacity())
        ASSERT_NE(wrapper.addGlobalParam(), nullptr);
    const int count = wrapper.globalParams.count();
    struct Case { const char* what; int64_t refused; };
    const Case cases[] = {{"the parameter itself", 1}, {"the list's growth", 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CAllocationProbe::failRequest(c.refused);
        CAudioWrapper::CGlobalParam* made = wrapper.addGlobalParam();
        const bool refused = CAllocationProbe::hasFailed();
        const int64_t left = CAllocationProbe::liveBytes();
        CAllocationProbe::stop();
        ASSERT_TRUE(refused);
        EXPECT_EQ(made, nullptr);
        EXPECT_EQ(wrapper.globalParams.count(), count);
        EXPECT_EQ(left, 0) << "a made parameter that could not be listed is not left behind";
    }
    EXPECT_NE(wrapper.addGlobalParam(), nullptr) << "with memory enough it is listed";
    EXPECT_EQ(wrapper.globalParams.count(), count + 1);
}
