// The adapter inside a test program that links the product: how the host's name, vendor
// and the "vst-func-sync" setting decide the instance lock and the focus rule, the input
// labels at creation, the notifications before and after priming, and what the framework
// allocator serves while blocks run.

#include "Support/LibcCountingHooks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <cstring>
#include <string>
#include <vector>

#include "Audio/VST/CAudioWrapperVST.h"
#include "Audio/VST/CAudioWrapperVSTEditor.h"
#include "Core/App/Application.h"
#include "Core/App/CGlobalData.h"
#include "Core/Base/CAllocator.h"
#include "Core/Base/CDataBuffer.h"
#include "Core/Streams/CMemoryWriteBuffer.h"
#include "Product/ProductApplication.h"
#include "Support/TestSupport.h"

using namespace brv;
using namespace brv::vst;

namespace {

pwtest::TemporaryAppDataFolders g_folders("pw-vst-adapter-tests");

struct HostAnswers
{
    const char* product = "Test Host";
    const char* vendor = "Test Vendor";
    int automates = 0;
};
HostAnswers* g_answers = nullptr;

intptr_t adapterHost(AEffect*, int32_t opcode, int32_t, intptr_t, void* ptr, float)
{
    switch (opcode) {
    case audioMasterVersion:
        return 2400;
    case audioMasterAutomate:
        ++g_answers->automates;
        return 1;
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
    adapter->holdEditor(nullptr);
    EXPECT_EQ(adapter->sizeWindow(10, 10), 1) << "without an editor object";
    close(adapter);
}

TEST_F(CAudioWrapperVSTTest, WarmBlocksTakeNothingFromAnyAllocator)
{
    CAudioWrapperVST* adapter = make();
    ASSERT_NE(adapter, nullptr);
    AEffect* record = adapter->getAeffect();
    record->dispatcher(record, effSetSampleRate, 0, 0, nullptr, 48000.0f);
    record->dispatcher(record, effSetBlockSize, 0, 1024, nullptr, 0.0f);
    record->dispatcher(record, effMainsChanged, 0, 1, nullptr, 0.0f);
    const int32_t channels = record->numOutputs;
    std::vector<std::vector<float>> in(static_cast<size_t>(channels), std::vector<float>(1024, 0.25f));
    std::vector<std::vector<float>> out(static_cast<size_t>(channels), std::vector<float>(1024, 0.0f));
    std::vector<float*> inPtr, outPtr;
    for (int32_t c = 0; c < channels; ++c) {
        inPtr.push_back(in[static_cast<size_t>(c)].data());
        outPtr.push_back(out[static_cast<size_t>(c)].data());
    }
    const int32_t lengths[] = {1024, 1, 511, 513, 64};
    // The first blocks, automated as the counted ones are, size every queue and buffer.
    for (int block = 0; block < 40; ++block) {
        record->setParameter(record, 5, static_cast<float>(block % 10) / 10.0f);
        record->processReplacing(record, inPtr.data(), outPtr.data(), lengths[block % 5]);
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
        record->processReplacing(record, inPtr.data(), outPtr.data(), lengths[block % 5]);
        pwtest::libcCounting = false;
        CAllocationProbe::stop();
        frameworkRequests += CAllocationProbe::requestCount();
    }
    EXPECT_EQ(frameworkRequests, 0);
    EXPECT_EQ(pwtest::libcAllocations.load(), 0);
    EXPECT_EQ(pwtest::libcLocks.load(), 0);
    for (const auto& channel : out)
        for (float sample : channel)
            ASSERT_TRUE(std::isfinite(sample));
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
    AEffect* record = adapter->getAeffect();
    record->dispatcher(record, effSetSampleRate, 0, 0, nullptr, 48000.0f);
    record->dispatcher(record, effSetBlockSize, 0, 256, nullptr, 0.0f);
    record->dispatcher(record, effMainsChanged, 0, 1, nullptr, 0.0f);
    const int32_t channels = record->numOutputs;
    std::vector<std::vector<float>> in(static_cast<size_t>(channels), std::vector<float>(256, 0.5f));
    std::vector<std::vector<float>> out(static_cast<size_t>(channels), std::vector<float>(256, 0.0f));
    std::vector<float*> inPtr, outPtr;
    for (int32_t c = 0; c < channels; ++c) {
        inPtr.push_back(in[static_cast<size_t>(c)].data());
        outPtr.push_back(out[static_cast<size_t>(c)].data());
    }
    for (CCriticalSection* held : {&adapter->graphLock, adapter->instanceLock}) {
        SCOPED_TRACE(held == adapter->instanceLock ? "instance lock" : "graph lock");
        std::atomic<int> stage{0};
        std::thread holder([&] {
            held->enter();
            stage = 1;
            while (stage.load() != 2)
                std::this_thread::yield();
            held->leave();
        });
        while (stage.load() != 1)
            std::this_thread::yield();
        for (auto& channel : out)
            std::fill(channel.begin(), channel.end(), 9.0f);
        const int32_t silencedBefore = adapter->silencedBlocks.load();
        record->processReplacing(record, inPtr.data(), outPtr.data(), 256);
        stage = 2;
        holder.join();
        EXPECT_EQ(adapter->silencedBlocks.load(), silencedBefore + 1);
        for (const auto& channel : out)
            for (float sample : channel)
                ASSERT_EQ(sample, 0.0f);
    }
    record->dispatcher(record, effMainsChanged, 0, 0, nullptr, 0.0f);
    close(adapter);
}
