// The adapter inside a test program that links the product: how the host's name, vendor
// and the "vst-func-sync" setting decide the instance lock and the focus rule, the input
// labels at creation, the notifications before and after priming, and what the framework
// allocator serves while blocks run.

#include "Support/LibcCountingHooks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>
#include <cstring>
#include <string>
#include <vector>

#include "Audio/Kernels/QWELTContext.h"
#include "Audio/VST/CAudioWrapperVST.h"
#include "Audio/VST/CAudioWrapperVSTEditor.h"
#include "Core/App/Application.h"
#include "Core/App/CGlobalData.h"
#include "Core/App/CLocalData.h"
#include "Core/Base/CAllocator.h"
#include "Core/Base/CDataBuffer.h"
#include "Core/Streams/CMemoryWriteBuffer.h"
#include "Audio/Params/CAudioParam.h"
#include "Audio/Params/CAudioParamCollector.h"
#include "Audio/Params/CAudioParamScopedLock.h"
#include "Product/ProductApplication.h"
#include "Support/ProjectAttribute.h"
#include "Support/TestSupport.h"

using namespace brv;
using namespace brv::vst;

namespace {

pwtest::TemporaryAppDataFolders& g_folders = pwtest::programAppDataFolders();

struct HostAnswers
{
    const char* product = "Test Host";
    const char* vendor = "Test Vendor";
    int automates = 0;
    VstTimeInfo* time = nullptr;          // the answer to audioMasterGetTime
    std::vector<intptr_t> timeFilters;    // the filter of every audioMasterGetTime
};
HostAnswers* g_answers = nullptr;

intptr_t adapterHost(AEffect*, int32_t opcode, int32_t, intptr_t value, void* ptr, float)
{
    switch (opcode) {
    case audioMasterVersion:
        return 2400;
    case audioMasterAutomate:
        ++g_answers->automates;
        return 1;
    case audioMasterGetTime:
        g_answers->timeFilters.push_back(value);
        return reinterpret_cast<intptr_t>(g_answers->time);
    case audioMasterGetProductString:
        std::strncpy(static_cast<char*>(ptr), g_answers->product, 63);
        return 1;
    case audioMasterGetVendorString:
        std::strncpy(static_cast<char*>(ptr), g_answers->vendor, 63);
        return 1;
    default:
        return 0;
    }
}

void storeSetting(const char* name, const char* text)
{
    CMemoryWriteBuffer buffer;
    ASSERT_EQ(buffer.writeString(CString(text)), nullptr);
    CDataBuffer data;
    ASSERT_EQ(buffer.takeData(data, true), nullptr);
    CGlobalData::instance().store(CString(name), data, nullptr, CApplicationData::tagOf("dstr"));
}

/// Element 0 of group 0 of the instance's parameter name, or NaN when it holds none.
double valueOf(CAudioWrapperVST& adapter, const char* name)
{
    CAudioParam* param = adapter.paramCollector->acquireParam(CString(name));
    CAudioParamScopedLock hold(param, nullptr);
    if (!param->values.isLayoutSet || param->values.groupCount < 1 || param->values.elementCounts[0] < 1)
        return std::nan("");
    return param->values.groupValues[0][0];
}

/// Host buffers for every channel of an instance, one block long.
struct HostBuffers
{
    HostBuffers(int32_t channels, int32_t frames, float in)
        : input(static_cast<size_t>(channels), std::vector<float>(static_cast<size_t>(frames), in)),
          output(static_cast<size_t>(channels), std::vector<float>(static_cast<size_t>(frames), 0.0f))
    {
        for (int32_t c = 0; c < channels; ++c) {
            inputs.push_back(input[static_cast<size_t>(c)].data());
            outputs.push_back(output[static_cast<size_t>(c)].data());
        }
    }
    std::vector<std::vector<float>> input, output;
    std::vector<float*> inputs, outputs;
};

/// Runs body on this thread while another thread holds lock (a resume or suspend under way).
template <typename Body>
void whileHeldElsewhere(CCriticalSection& lock, Body&& body)
{
    std::atomic<int> stage{0};
    std::thread holder([&] {
        lock.enter();
        stage = 1;
        while (stage.load() != 2)
            std::this_thread::yield();
        lock.leave();
    });
    while (stage.load() != 1)
        std::this_thread::yield();
    body();
    stage = 2;
    holder.join();
}

class CAudioWrapperVSTTest : public testing::Test
{
protected:
    void SetUp() override
    {
        g_application = &producttest::productApplication();
        g_answers = &answers;
    }
    void TearDown() override
    {
        g_answers = nullptr;
        storeSetting("vst-func-sync", "0");
        storeSetting("force-2ch", "0");
    }

    CAudioWrapperVST* make()
    {
        AEffect* record = CAudioWrapperVST::createInstance(adapterHost);
        return record != nullptr ? static_cast<CAudioWrapperVST*>(AudioEffect::fromRecord(record)) : nullptr;
    }
    /// The host's rate (48 kHz) and largest block, then resume; the instance's record.
    static AEffect* resume(CAudioWrapperVST* adapter, int32_t block)
    {
        AEffect* record = adapter->getAeffect();
        record->dispatcher(record, effSetSampleRate, 0, 0, nullptr, 48000.0f);
        record->dispatcher(record, effSetBlockSize, 0, block, nullptr, 0.0f);
        record->dispatcher(record, effMainsChanged, 0, 1, nullptr, 0.0f);
        return record;
    }
    static void close(CAudioWrapperVST* adapter)
    {
        adapter->getAeffect()->dispatcher(adapter->getAeffect(), effClose, 0, 0, nullptr, 0.0f);
    }

    HostAnswers answers;
};

} // namespace

TEST_F(CAudioWrapperVSTTest, HostNamesAndTheSyncSettingDecideTheInstanceLock)
{
    struct Case { const char* product; const char* setting; bool lock; };
    const Case cases[] = {
        {"Test Host", "0", false},
        {"Test Host", "1", true},
        {"Test Host", "true", true},
        {"Test Host", "TRUE", false},
        {"My WaveLab 11", "0", true},
        {"my wavelab 11", "0", false},
        {"Samplitude Pro X", "0", true},
        {"Tracktion Waveform", "0", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.product) + " / " + c.setting);
        answers.product = c.product;
        storeSetting("vst-func-sync", c.setting);
        CAudioWrapperVST* adapter = make();
        ASSERT_NE(adapter, nullptr);
        EXPECT_EQ(adapter->instanceLock != nullptr, c.lock);
        EXPECT_EQ(adapter->hostProduct, CString(c.product));
        close(adapter);
    }
}

TEST_F(CAudioWrapperVSTTest, ForceTwoChannelsNarrowsTheInstanceOnAnyHost)
{
    struct Case { const char* setting; int32_t channels; };
    const Case cases[] = {{"0", 8}, {"1", 2}, {"true", 2}, {"TRUE", 8}, {"yes", 8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting);
        storeSetting("force-2ch", c.setting);
        CAudioWrapperVST* adapter = make();
        ASSERT_NE(adapter, nullptr);
        EXPECT_EQ(adapter->getAeffect()->numInputs, c.channels);
        EXPECT_EQ(adapter->getAeffect()->numOutputs, c.channels);
        EXPECT_EQ(adapter->internalChannelCount, c.channels);
        EXPECT_EQ(adapter->inChannelLabels.count(), c.channels);
        close(adapter);
    }
}

TEST_F(CAudioWrapperVSTTest, OnlyTheSteinbergVendorTurnsFocusOnClickOff)
{
    struct Case { const char* vendor; bool focus; };
    const Case cases[] = {{"Steinberg", false}, {"Steinberg Media", true}, {"", true}, {"steinberg", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.vendor);
        answers.vendor = c.vendor;
        CAudioWrapperVST* adapter = make();
        ASSERT_NE(adapter, nullptr);
        EXPECT_EQ(CAudioWrapperVST::focusOnClick.load(), c.focus);
        close(adapter);
    }
}

TEST_F(CAudioWrapperVSTTest, InputLabelsAreNumberedUntilAnArrangementNamesThem)
{
    CAudioWrapperVST* adapter = make();
    ASSERT_NE(adapter, nullptr);
    ASSERT_EQ(adapter->inChannelLabels.count(), 8);
    for (int32_t i = 0; i < 8; ++i)
        EXPECT_EQ(*adapter->inChannelLabels[i], CString(("IN" + std::to_string(i + 1)).c_str()));

    VstSpeakerArrangement input{}, output{};
    input.numChannels = 2;
    output.numChannels = 2;
    std::strcpy(input.speakers[0].name, "Left");
    // A name that fills the whole field without a terminator is read no further.
    std::memset(input.speakers[1].name, 'R', kSpeakerNameBytes);
    ASSERT_TRUE(adapter->setSpeakerArrangement(&input, &output));
    ASSERT_EQ(adapter->inChannelLabels.count(), 2);
    EXPECT_EQ(*adapter->inChannelLabels[0], CString("Left"));
    EXPECT_EQ(adapter->inChannelLabels[1]->length(), kSpeakerNameBytes);
    close(adapter);
}

TEST_F(CAudioWrapperVSTTest, NotificationsReachTheHostOnlyOncePrimed)
{
    CAudioWrapperVST* adapter = make();
    ASSERT_NE(adapter, nullptr);
    adapter->primed = false;
    EXPECT_EQ(adapter->automate(0, 0.5), 0);
    EXPECT_EQ(answers.automates, 0);
    adapter->primed = true;
    EXPECT_EQ(adapter->automate(0, 0.5), 1);
    EXPECT_EQ(answers.automates, 1);
    // The editor follows a size change; the rectangle holds 16 bits.
    ASSERT_NE(adapter->editorObject(), nullptr);
    adapter->sizeWindow(700, 100000);
    EXPECT_EQ(adapter->editorObject()->rect.right, 700);
    EXPECT_EQ(adapter->editorObject()->rect.bottom, 32767);
    adapter->setEditor(nullptr);
    EXPECT_EQ(adapter->sizeWindow(10, 10), 1) << "without an editor object";
    close(adapter);
}

TEST_F(CAudioWrapperVSTTest, WarmBlocksTakeNothingFromAnyAllocator)
{
    CAudioWrapperVST* adapter = make();
    ASSERT_NE(adapter, nullptr);
    AEffect* record = resume(adapter, 1024);
    HostBuffers buffers(record->numOutputs, 1024, 0.25f);
    float** inPtr = buffers.inputs.data();
    float** outPtr = buffers.outputs.data();
    const int32_t lengths[] = {1024, 1, 511, 513, 64};
    // The first blocks, automated as the counted ones are, size every queue and buffer.
    for (int block = 0; block < 40; ++block) {
        record->setParameter(record, 5, static_cast<float>(block % 10) / 10.0f);
        record->processReplacing(record, inPtr, outPtr, lengths[block % 5]);
    }
    pwtest::libcAllocations = 0;
    pwtest::libcLocks = 0;
    int64_t frameworkRequests = 0;
    for (int block = 0; block < 200; ++block) {
        // A host automates a parameter between blocks, as the editor would; only the
        // process call is counted.
        record->setParameter(record, 5, static_cast<float>(block % 10) / 10.0f);
        CAllocationProbe::start();
        pwtest::libcCounting = true;
        record->processReplacing(record, inPtr, outPtr, lengths[block % 5]);
        pwtest::libcCounting = false;
        CAllocationProbe::stop();
        frameworkRequests += CAllocationProbe::requestCount();
    }
    EXPECT_EQ(frameworkRequests, 0);
    EXPECT_EQ(pwtest::libcAllocations.load(), 0);
    EXPECT_EQ(pwtest::libcLocks.load(), 0);
    for (const auto& channel : buffers.output)
        for (float sample : channel)
            ASSERT_TRUE(std::isfinite(sample));
    record->dispatcher(record, effMainsChanged, 0, 0, nullptr, 0.0f);
    close(adapter);
}

// What a host may call from its audio thread (blocks of either precision, automation of every
// parameter and its read-back, events, a program change) never reaches the settings and preset
// stores, whose stores may wait seconds for another process's lock of their folder: with both
// stores' locks held by another thread, every call returns.
TEST_F(CAudioWrapperVSTTest, NothingAHostCallsFromItsAudioThreadReachesTheSettingsStores)
{
    CAudioWrapperVST* adapter = make();
    ASSERT_NE(adapter, nullptr);
    AEffect* record = resume(adapter, 256);
    HostBuffers buffers(record->numOutputs, 256, 0.5f);
    std::vector<std::vector<double>> wide(static_cast<size_t>(record->numOutputs), std::vector<double>(256, 0.25));
    std::vector<double*> widePointers;
    for (auto& channel : wide)
        widePointers.push_back(channel.data());
    ASSERT_GT(record->numParams, 0);
    ASSERT_GT(record->numPrograms, 0);

    std::atomic<int> stage{0};
    std::thread holder([&] {
        CLocalData::instance().lock.enter();
        CGlobalData::instance().lock.enter();
        stage = 1;
        while (stage.load() != 2)
            std::this_thread::yield();
        CGlobalData::instance().lock.leave();
        CLocalData::instance().lock.leave();
    });
    while (stage.load() != 1)
        std::this_thread::yield();
    std::atomic<int> calls{0};
    std::atomic<bool> done{false};
    std::thread audio([&] {
        VstEvents events{};
        for (int round = 0; round < 4; ++round) {
            for (int32_t index = 0; index < record->numParams; ++index) {
                record->setParameter(record, index, static_cast<float>((round + index) % 4) / 3.0f);
                (void)record->getParameter(record, index);
                calls += 2;
            }
            record->dispatcher(record, effProcessEvents, 0, 0, &events, 0.0f);
            record->dispatcher(record, effSetProgram, 0, round % record->numPrograms, nullptr, 0.0f);
            record->processReplacing(record, buffers.inputs.data(), buffers.outputs.data(), 256);
            record->processDoubleReplacing(record, widePointers.data(), widePointers.data(), 256);
            calls += 4;
        }
        done = true;
    });
    // Far longer than the calls take; a call that waits for a store's lock waits until it is let go.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done.load() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const bool returned = done.load();
    const int made = calls.load();
    stage = 2;
    holder.join();
    audio.join();
    EXPECT_TRUE(returned) << "an audio-thread call waited for a settings store's lock after " << made << " calls";
    EXPECT_EQ(made, 4 * (2 * record->numParams + 4));
    record->dispatcher(record, effMainsChanged, 0, 0, nullptr, 0.0f);
    close(adapter);
}

// While another thread holds the graph lock (a resume or suspend under way) or the instance
// lock, a process call writes a silent block at once instead of waiting.
TEST_F(CAudioWrapperVSTTest, ABlockThatMeetsAHeldLockGoesOutSilent)
{
    answers.product = "Test WaveLab Host"; // an instance with the instance lock
    CAudioWrapperVST* adapter = make();
    ASSERT_NE(adapter, nullptr);
    ASSERT_NE(adapter->instanceLock, nullptr);
    AEffect* record = resume(adapter, 256);
    HostBuffers buffers(record->numOutputs, 256, 0.5f);
    for (CCriticalSection* held : {&adapter->graphLock, adapter->instanceLock}) {
        SCOPED_TRACE(held == adapter->instanceLock ? "instance lock" : "graph lock");
        for (auto& channel : buffers.output)
            std::fill(channel.begin(), channel.end(), 9.0f);
        const int32_t silencedBefore = adapter->silencedBlocks.load();
        whileHeldElsewhere(*held, [&] {
            record->processReplacing(record, buffers.inputs.data(), buffers.outputs.data(), 256);
        });
        EXPECT_EQ(adapter->silencedBlocks.load(), silencedBefore + 1);
        for (const auto& channel : buffers.output)
            for (float sample : channel)
                ASSERT_EQ(sample, 0.0f);
    }
    record->dispatcher(record, effMainsChanged, 0, 0, nullptr, 0.0f);
    close(adapter);
}

// A block written silent while a resume holds the graph is as wide as its entry says, not as
// the precision the host announced: exactly the host's block is zeroed, in either width.
TEST_F(CAudioWrapperVSTTest, ASilentBlockIsAsWideAsItsEntry)
{
    CAudioWrapperVST* adapter = make();
    ASSERT_NE(adapter, nullptr);
    AEffect* record = resume(adapter, 256);
    const size_t channels = static_cast<size_t>(record->numOutputs);
    constexpr int32_t kFrames = 256;
    constexpr size_t kRoom = 2 * kFrames;   // room for a block of doubles, in either type
    for (bool doubleEntry : {false, true}) {
        SCOPED_TRACE(doubleEntry ? "processDoubleReplacing after 32-bit precision"
                                 : "processReplacing after 64-bit precision");
        record->dispatcher(record, effSetProcessPrecision, 0, doubleEntry ? kPrecision32 : kPrecision64, nullptr, 0.0f);
        std::vector<std::vector<double>> room(channels, std::vector<double>(kRoom, 9.0));
        std::vector<void*> outputs;
        for (auto& channel : room)
            outputs.push_back(channel.data());
        whileHeldElsewhere(adapter->graphLock, [&] {
            if (doubleEntry)
                record->processDoubleReplacing(record, reinterpret_cast<double**>(outputs.data()),
                                               reinterpret_cast<double**>(outputs.data()), kFrames);
            else
                record->processReplacing(record, reinterpret_cast<float**>(outputs.data()),
                                         reinterpret_cast<float**>(outputs.data()), kFrames);
        });
        // The bytes of the block are zero, those behind it untouched.
        const size_t blockBytes = (doubleEntry ? sizeof(double) : sizeof(float)) * kFrames;
        for (size_t c = 0; c < channels; ++c) {
            const auto* bytes = reinterpret_cast<const uint8_t*>(room[c].data());
            for (size_t b = 0; b < blockBytes; ++b)
                ASSERT_EQ(bytes[b], 0) << "channel " << c << ", byte " << b;
            for (size_t i = blockBytes / sizeof(double); i < kRoom; ++i)
                ASSERT_EQ(room[c][i], 9.0) << "channel " << c << ", written past the block at " << i;
        }
    }
    record->dispatcher(record, effMainsChanged, 0, 0, nullptr, 0.0f);
    close(adapter);
}

// The kernel pool's refusals, counted on the audio thread, reach the log from the host's
// editor idle while the instance runs: one line once the burst is over, none while nothing
// new was refused.
TEST_F(CAudioWrapperVSTTest, PoolRefusalsReachTheLogFromTheEditorIdleWhileRunning)
{
    CAudioWrapperVST* adapter = make();
    ASSERT_NE(adapter, nullptr);
    AEffect* record = resume(adapter, 256);
    HostBuffers buffers(record->numOutputs, 256, 0.25f);
    record->processReplacing(record, buffers.inputs.data(), buffers.outputs.data(), 256);
    pwtest::LogCapture log;
    auto refusalLines = [&] {
        int lines = 0;
        for (const std::string& line : log.lines)
            lines += line.find("kernel buffer pool refused") != std::string::npos ? 1 : 0;
        return lines;
    };
    record->dispatcher(record, effEditIdle, 0, 0, nullptr, 0.0f);
    EXPECT_EQ(refusalLines(), 0) << "nothing refused";
    // A burst, as blocks on the audio thread would count it.
    for (int block = 0; block < 3; ++block) {
        adapter->kernelContext->failedAcquires.fetch_add(5);
        adapter->kernelContext->refusedCalls.fetch_add(1);
        record->processReplacing(record, buffers.inputs.data(), buffers.outputs.data(), 256);
    }
    EXPECT_EQ(refusalLines(), 0) << "the audio thread logs nothing";
    for (int idle = 0; idle < 4; ++idle)
        record->dispatcher(record, effEditIdle, 0, 0, nullptr, 0.0f);
    ASSERT_EQ(refusalLines(), 1);
    EXPECT_TRUE(log.lines.back().find("refused 15 buffer requests and 3 kernel calls") != std::string::npos)
        << log.lines.back();
    // The suspend finds nothing new to report.
    record->dispatcher(record, effMainsChanged, 0, 0, nullptr, 0.0f);
    EXPECT_EQ(refusalLines(), 1);
    close(adapter);
}

// The host's transport reaches "host-bpm" and "host-rec" through the process call, and is
// asked for only when the project uses either (the product uses neither).
TEST_F(CAudioWrapperVSTTest, TheHostsTimeInfoReachesTempoAndRecordingOnlyWhenTheProjectAsks)
{
    constexpr intptr_t kTransport = kVstTransportPlaying | kVstTransportCycleActive | kVstTransportRecording;
    struct Case
    {
        const char* bpm;        // "use-host-bpm"
        const char* recording;  // "use-host-recording"
        intptr_t filter;        // what the host is asked for; 0: never asked
        double tempo;           // "host-bpm" after a block that reports 120 BPM, recording
        double rec;             // "host-rec" then
    };
    const Case cases[] = {
        {"false", "false", 0, -1.0, 0.0},
        {"true", "false", kVstTempoValid, 120.0, 0.0},
        {"false", "true", kTransport, -1.0, 1.0},
        {"true", "true", kVstTempoValid | kTransport, 120.0, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("bpm ") + c.bpm + ", recording " + c.recording);
        pwtest::ProjectAttribute useBpm("use-host-bpm", c.bpm);
        pwtest::ProjectAttribute useRecording("use-host-recording", c.recording);
        VstTimeInfo time{};
        time.tempo = 120.0;
        time.flags = kVstTempoValid | kVstTransportPlaying | kVstTransportRecording;
        answers.time = &time;
        answers.timeFilters.clear();
        CAudioWrapperVST* adapter = make();
        ASSERT_NE(adapter, nullptr);
        AEffect* record = resume(adapter, 256);
        HostBuffers buffers(record->numOutputs, 256, 0.25f);
        record->processReplacing(record, buffers.inputs.data(), buffers.outputs.data(), 256);
        EXPECT_EQ(valueOf(*adapter, "plugin.modMain.host-bpm"), c.tempo);
        EXPECT_EQ(valueOf(*adapter, "plugin.modMain.host-rec"), c.rec);

        // A tempo the host marks invalid is not taken; the transport stopped recording is.
        time.tempo = 90.0;
        time.flags = kVstTransportPlaying;
        record->processReplacing(record, buffers.inputs.data(), buffers.outputs.data(), 256);
        EXPECT_EQ(valueOf(*adapter, "plugin.modMain.host-bpm"), c.tempo);
        EXPECT_EQ(valueOf(*adapter, "plugin.modMain.host-rec"), 0.0);
        // Without an answer from the host nothing changes.
        answers.time = nullptr;
        record->processReplacing(record, buffers.inputs.data(), buffers.outputs.data(), 256);
        EXPECT_EQ(valueOf(*adapter, "plugin.modMain.host-bpm"), c.tempo);

        EXPECT_EQ(answers.timeFilters, std::vector<intptr_t>(c.filter != 0 ? 3 : 0, c.filter));
        record->dispatcher(record, effMainsChanged, 0, 0, nullptr, 0.0f);
        close(adapter);
    }
}

// The host's speaker names, read no further than their field, become the input channel
// names of the routing parameters when an editor asks for the import.
TEST_F(CAudioWrapperVSTTest, TheHostsSpeakerNamesReachTheInputChannelNames)
{
    CAudioWrapperVST* adapter = make();
    ASSERT_NE(adapter, nullptr);
    VstSpeakerArrangement input{}, output{};
    input.numChannels = 2;
    output.numChannels = 2;
    std::strcpy(input.speakers[0].name, "Kick In");
    std::memset(input.speakers[1].name, 'S', kSpeakerNameBytes);
    // What follows the field in the host's record (the speaker type) is not part of the name.
    input.speakers[1].type = 0x41414141;
    ASSERT_TRUE(adapter->setSpeakerArrangement(&input, &output));
    adapter->importChannelLabels();
    CAudioParam* names = adapter->paramCollector->acquireParam(CString("plugin.modMain.io-params.in-channel-names"));
    const std::string expected[] = {"Kick In", std::string(kSpeakerNameBytes, 'S'), "IN3"};
    for (int32_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        CString name;
        names->getString(&name, 0, i);
        EXPECT_EQ(pwtest::str(name), expected[i]);
    }
    close(adapter);
}
