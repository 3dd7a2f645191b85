// The editor opened as a host opens it, on the headless window system, with the library's
// code linked into the test program so that the test reads the editor's tree and the
// framework allocator: the main window's size at each interface scale against the rectangle
// hosts are told, and the audio thread's calls while the editor lays out and draws.

#define PW_LIBC_HOOKS_ELSEWHERE
#include "Support/LibcCountingHooks.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <random>
#include <string>
#include <vector>
#include <cstdlib>
#include <thread>

#include "Audio/Params/CAudioParam.h"
#include "Audio/VST/AudioEffect.h"
#include "Audio/VST/CAudioExtParam.h"
#include "Audio/VST/CAudioExtParamList.h"
#include "Audio/VST/CAudioWrapperVST.h"
#include "Audio/VST/CAudioWrapperVSTEditor.h"
#include "Core/App/Application.h"
#include "Core/App/CLocalData.h"
#include "Core/Base/CAllocator.h"
#include "Core/Base/CDataBuffer.h"
#include "Core/Objects/CSharedRoot.h"
#include "HeadlessEditorFixture.h"
#include "InProcessLibrary.h"
#include "Platform/UIPump.h"
#include "Other/Graphics/CPaletteObject.h"
#include "Other/Interface/CParamInterfaceClient.h"
#include "Other/Interface/CParamInterfaceClientConnector.h"
#include "Other/Interface/CParamInterfaceParamListener.h"
#include "Platform/WindowSystem.h"
#include "Product/PluginInstance.h"
#include "Support/TestSupport.h"
#include "UI/Controls/CKnob.h"
#include "UI/Views/CColorSlotTable.h"
#include "UI/Views/CView.h"
#include "UI/Windows/CInputState.h"
#include "UI/Windows/CWindowRenderer.h"
#include "VstAutomation.h"
#include "VstHost.h"

using namespace pwtest;
using namespace brv::vst;

namespace {

void storeProductSetting(const char* name, const char* text)
{
    ASSERT_TRUE(storeTextSetting(brv::CLocalData::instance(), name, text)) << name;
}

class HeadlessEditorInProcess : public HeadlessEditorFixture
{
protected:
    /// Blocks on an audio thread beside the editor's idle calls and frames, counted once
    /// warm; with automating, the host writes every parameter but the switches before each.
    void audioThreadBesideFrames(bool automating);
};

/// Counts the notices of one parameter that reach the editor's client.
class NoticeCounter : public brv::CParamInterfaceParamListener
{
public:
    [[nodiscard]] brv::CErrorChain* readParamInfo(brv::CInputStream&) override
    {
        ++infos;
        return nullptr;
    }
    void applyParamChange(const brv::CAudioParamChange&) override { ++notices; }

    int infos = 0;
    int notices = 0;
};

// At each scale the settings offer, start-up's scale sizes both the rectangle hosts are told
// (effEditGetRect) and the main window, as the layout engine lays its 540 × 338 pixels out:
// the two agree, halves rounded away from zero. A stored scale outside what the editor draws
// at gives the editor at 1.0, with one log line.
TEST_F(HeadlessEditorInProcess, TheMainWindowLaysOutToTheRectangleHostsAreToldAtEachScale)
{
    struct Case
    {
        const char* scale;
        int32_t width, height;
        size_t logLines;
    };
    const Case cases[] = {{"1.0", 540, 338, 0},
                          {"0.8", 432, 270, 0},
                          {"1.25", 675, 423, 0},
                          {"1000", 540, 338, 1},
                          {"0.001", 540, 338, 1}};
    const double startScale = brv::g_uiScale;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scale);
        // As start-up reads the setting.
        storeProductSetting("ui-scale", c.scale);
        {
            LogCapture log;
            brv::readUiScale(&brv::g_uiScale);
            EXPECT_EQ(log.lines.size(), c.logLines);
        }
        Instance instance(library);
        ASSERT_NE(instance.effect, nullptr);
        ERect* rect = nullptr;
        ASSERT_EQ(instance.dispatch(effEditGetRect, 0, 0, &rect), 1);
        ASSERT_NE(rect, nullptr);
        EXPECT_EQ(rect->right - rect->left, c.width);
        EXPECT_EQ(rect->bottom - rect->top, c.height);

        ASSERT_EQ(instance.dispatch(effEditOpen, 0, 0, kStandInHostWindow), 1);
        brv::CWindowRenderer* renderer = mainRenderer(instance);
        ASSERT_NE(renderer, nullptr);
        ASSERT_EQ(renderer->update(), nullptr);
        (void)brv::windowSystemPump();
        auto* root = dynamic_cast<brv::CView*>(renderer->rootView);
        ASSERT_NE(root, nullptr);
        ASSERT_NE(root->area, nullptr);
        EXPECT_EQ(root->area->clipRect.width, c.width);
        EXPECT_EQ(root->area->clipRect.height, c.height);
        int32_t x = 0, y = 0, width = 0, height = 0;
        ASSERT_TRUE(brv::windowBounds(renderer->window, x, y, width, height));
        EXPECT_EQ(width, c.width);
        EXPECT_EQ(height, c.height);
        instance.dispatch(effEditClose);
    }
    storeProductSetting("ui-scale", "1.0");
    brv::g_uiScale = startScale;
}

// The colour scheme every window opens in is a setting stored in the user's folder, where
// anything may stand. A stored scheme that is empty, that cannot be read (its count runs past
// its bytes) or that names no palette opens the editor in the default scheme, "Military",
// with one log line saying so; a scheme that names a palette opens in it without a word.
TEST_F(HeadlessEditorInProcess, AStoredColourSchemeThatNamesNoPaletteOpensTheEditorInTheDefaultScheme)
{
    struct Case
    {
        const char* what;
        std::vector<uint8_t> item;      // the item's payload as stored
        const char* palette;            // the scheme the main window opens in
        const char* logged;             // what its one log line holds; null: no line
    };
    // A stream string: its byte count (little-endian), then count bytes of which text gives
    // the first.
    auto stored = [](const std::string& text, uint32_t count) {
        std::vector<uint8_t> bytes = {static_cast<uint8_t>(count), static_cast<uint8_t>(count >> 8),
                                      static_cast<uint8_t>(count >> 16), static_cast<uint8_t>(count >> 24)};
        bytes.insert(bytes.end(), text.begin(), text.end());
        return bytes;
    };
    const Case cases[] = {
        {"a scheme that names a palette", stored("Red", 3), "Red", nullptr},
        {"the empty text", stored("", 0), "Military", "Unable to find palette '', opening in 'Military'."},
        {"a count past the bytes", stored("Red", 40), "Military", "Unable to read the stored setting 'ui-color-scheme'"},
        {"a scheme that names no palette", stored("Purple", 6), "Military",
         "Unable to find palette 'Purple', opening in 'Military'."},
    };
    brv::CObject* shared = brv::sharedRootObject();
    ASSERT_NE(shared, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        brv::CDataBuffer item;
        uint8_t* to = item.allocate(static_cast<int32_t>(c.item.size()));
        ASSERT_NE(to, nullptr);
        std::memcpy(to, c.item.data(), c.item.size());
        brv::CLocalData::instance().store(brv::CString("ui-color-scheme"), item, nullptr,
                                          brv::CApplicationData::tagOf("dstr"));
        const std::string path = "pal." + std::string(c.palette);
        auto* scheme = dynamic_cast<brv::CPaletteObject*>(shared->findObject(brv::CString(path.c_str())));
        ASSERT_NE(scheme, nullptr);

        Instance instance(library);
        ASSERT_NE(instance.effect, nullptr);
        LogCapture log;
        EXPECT_EQ(instance.dispatch(effEditOpen, 0, 0, kStandInHostWindow), 1);
        const std::vector<std::string> lines = log.lines;
        brv::CWindowRenderer* renderer = mainRenderer(instance);
        ASSERT_NE(renderer, nullptr);
        auto* root = dynamic_cast<brv::CView*>(renderer->rootView);
        ASSERT_NE(root, nullptr);
        ASSERT_NE(root->colorSlots, nullptr);
        EXPECT_EQ(root->colorSlots->palette, scheme->palette);
        if (c.logged == nullptr) {
            EXPECT_TRUE(lines.empty()) << testing::PrintToString(lines);
        } else {
            ASSERT_EQ(lines.size(), 1u) << testing::PrintToString(lines);
            EXPECT_NE(lines[0].find(c.logged), std::string::npos) << lines[0];
        }
        instance.dispatch(effEditClose);
    }
    storeProductSetting("ui-color-scheme", "Military");
}

// The audio thread runs blocks while the editor's thread runs frames in which the layout
// places the main window's regions again and the tiles are drawn and painted (the blocker
// is shown and hidden in turn, and the host's idle calls serve the editor's timers). Layout
// and drawing take no lock the audio thread takes and make it ask no allocator: once warm,
// it takes nothing from the C heap or the framework allocator and waits for no lock.
// The same with a host that writes, from its audio thread before every block, the
// parameters the automation tests prove free of allocation (every knob of every group),
// random values from a fixed seed: the editor's listeners hear of each write and add
// nothing to it.
TEST_F(HeadlessEditorInProcess, TheAudioThreadNeitherAllocatesNorWaitsWhileTheEditorRunsFrames)
{
    Watchdog watchdog(600, "the audio thread beside the editor's frames");
    for (bool automating : {false, true}) {
        SCOPED_TRACE(automating ? "the host automating" : "no automation");
        audioThreadBesideFrames(automating);
    }
}

void HeadlessEditorInProcess::audioThreadBesideFrames(bool automating)
{
    Instance instance(library);
    ASSERT_NE(instance.effect, nullptr);
    constexpr int32_t kBlock = 256;
    instance.start(48000.0f, kBlock);
    HostBuffers buffers(instance.effect->numOutputs, kBlock);
    ASSERT_EQ(instance.dispatch(effEditOpen, 0, 0, kStandInHostWindow), 1);
    brv::CWindowRenderer* renderer = mainRenderer(instance);
    ASSERT_NE(renderer, nullptr);
    auto* root = dynamic_cast<brv::CView*>(renderer->rootView);
    ASSERT_NE(root, nullptr);
    ASSERT_EQ(renderer->update(), nullptr);

    constexpr int kWarmUp = 40;
    constexpr int kCounted = 2000;
    std::atomic<bool> counting{false};
    std::atomic<bool> done{false};
    std::atomic<int> framesSeen{0};
    int64_t frameworkRequests = -1;
    int allocations = -1, waits = -1;
    const std::vector<int32_t> automated = automatedParameters();
    std::mt19937 random(71u);
    std::uniform_real_distribution<float> value(0.0f, 1.0f);
    std::thread audio([&] {
        for (int block = 0; block < kWarmUp + kCounted; ++block) {
            if (block == kWarmUp) {
                startCountingThread(pthread_self());
                brv::CAllocationProbe::startOnThisThread();
                counting = true;
            }
            // Frames interleave with the counted blocks however the threads are scheduled: a
            // block waits (spinning, no lock) for one frame per 100 counted blocks.
            while (block >= kWarmUp && framesSeen.load() < (block - kWarmUp) / 100)
                std::this_thread::yield();
            if (automating)
                for (int32_t index : automated)
                    instance.effect->setParameter(instance.effect, index, value(random));
            instance.effect->processReplacing(instance.effect, buffers.inPtr32.data(), buffers.outPtr32.data(), kBlock);
        }
        stopCountingThread();
        frameworkRequests = brv::CAllocationProbe::requestCount();
        brv::CAllocationProbe::stop();
        allocations = libcAllocations.load();
        waits = libcLocks.load();
        done = true;
    });
    int framesWhileCounted = 0;
    int failedFrames = 0;
    bool blocked = false;
    while (!done.load()) {
        blocked = !blocked;
        brv::CErrorChain* error = root->setAttrInt(brv::CString("is-blocked"), blocked ? 1 : 0, true);
        instance.dispatch(effEditIdle);
        if (error == nullptr)
            error = renderer->update();
        failedFrames += error != nullptr ? 1 : 0;
        brv::CErrorChain::logAndFree(error);
        (void)brv::windowSystemPump();
        if (counting.load())
            framesSeen.store(++framesWhileCounted);
    }
    audio.join();
    EXPECT_EQ(failedFrames, 0);
    EXPECT_GT(framesWhileCounted, 10) << "the frames ran beside the counted blocks";
    EXPECT_EQ(frameworkRequests, 0) << "framework allocator requests on the audio thread";
#if PW_COUNTS_LIBC
    EXPECT_EQ(allocations, 0) << "C-heap requests on the audio thread";
    EXPECT_EQ(waits, 0) << "lock waits on the audio thread";
#else
    // The sanitizers bring their own malloc and locks: the C library's calls cannot be counted.
    (void)allocations;
    (void)waits;
#endif
    EXPECT_TRUE(buffers.allFinite());
    instance.dispatch(effEditClose);
    instance.stop();
}

// A host that automates from its user-interface thread, which is the editor's, writes the
// gain of group 1 two hundred times between two idle calls: the writes queue nothing for
// the editor, and the next idle call takes the group once (one notice to each of the
// parameter's listeners) and draws one frame, in which the knob shows the last value.
TEST_F(HeadlessEditorInProcess, HostWritesOnTheEditorsThreadBetweenTwoIdleCallsReachItOnceInOneFrame)
{
    brv::CPumpManualClock clock(1000);
    Instance instance(library);
    ASSERT_NE(instance.effect, nullptr);
    instance.start(48000.0f, 256);
    AEffect* record = instance.effect;
    const int32_t index = paramIndexNamed(instance, "1TrGain");
    ASSERT_GE(index, 0);
    ASSERT_EQ(instance.dispatch(effEditOpen, 0, 0, kStandInHostWindow), 1);
    brv::CWindowRenderer* renderer = mainRenderer(instance);
    ASSERT_NE(renderer, nullptr);
    auto* root = dynamic_cast<brv::CView*>(renderer->rootView);
    ASSERT_NE(root, nullptr);
    auto* knob = dynamic_cast<brv::CKnob*>(root->findObject(brv::CString(".knobs.row1.transgain.knob-base")));
    ASSERT_NE(knob, nullptr);
    // Idle calls a render timer's period apart, so that each draws its frame.
    auto idle = [&] {
        clock.advance(34);
        instance.dispatch(effEditIdle);
    };
    for (int i = 0; i < 5; ++i)
        idle();

    auto* adapter = dynamic_cast<brv::CAudioWrapperVST*>(brv::AudioEffect::fromRecord(record));
    ASSERT_NE(adapter, nullptr);
    ASSERT_NE(adapter->extParamList, nullptr);
    brv::CAudioExtParam* gain = adapter->extParamList->at(index);
    ASSERT_NE(gain, nullptr);
    ASSERT_NE(gain->getParam(), nullptr);
    brv::CAudioWrapperVSTEditor* editor = adapter->editorObject();
    ASSERT_NE(editor, nullptr);
    auto* client =
        dynamic_cast<brv::CParamInterfaceClient*>(editor->uiRoot->findObject(brv::CString("ui.interface-client")));
    ASSERT_NE(client, nullptr);
    ASSERT_NE(client->connector, nullptr);
    NoticeCounter counter;
    const int32_t id = client->listenParam(*gain->getParam()->name, &counter);
    idle();
    counter.infos = 0;
    counter.notices = 0;
    ASSERT_EQ(client->connector->pendingCount(), 0);

    const uint32_t framesBefore = renderer->frameCounter;
    constexpr int kWrites = 200;
    float last = 0.0f;
    for (int w = 0; w < kWrites; ++w) {
        last = 0.2f + 0.003f * static_cast<float>(w);
        instance.setParameter(index, last);
    }
    EXPECT_EQ(client->connector->pendingCount(), 0) << "blocks queued for the editor by the host's writes";
    EXPECT_EQ(counter.notices, 0) << "before the idle call";
    idle();
    EXPECT_EQ(counter.notices, 1) << "notices of the group the writes touched";
    EXPECT_EQ(counter.infos, 0);
    EXPECT_EQ(renderer->frameCounter - framesBefore, 1u) << "frames drawn";
    EXPECT_NEAR(knob->shownValue, last, 1e-6);
    client->unlistenParam(id);
    instance.dispatch(effEditClose);
    instance.stop();
}

// A knob dragged as a user drags it (pressed on its cap, moved up in three steps, released)
// is one edit for the host: begin, an automate per write with the value rising, end, all
// for the host's index of the knob's parameter. A host write then reaches the knob at the
// next idle, and the knob says nothing back to the host.
TEST_F(HeadlessEditorInProcess, AKnobDragIsOneHostEditAndAHostWriteComesBackToTheKnob)
{
    Instance instance(library);
    ASSERT_NE(instance.effect, nullptr);
    instance.start(48000.0f, 256);
    const int32_t index = paramIndexNamed(instance, "1TrGain");
    ASSERT_GE(index, 0);
    ASSERT_EQ(instance.dispatch(effEditOpen, 0, 0, kStandInHostWindow), 1);
    brv::CWindowRenderer* renderer = mainRenderer(instance);
    ASSERT_NE(renderer, nullptr);
    ASSERT_EQ(renderer->update(), nullptr);
    auto* root = dynamic_cast<brv::CView*>(renderer->rootView);
    ASSERT_NE(root, nullptr);
    auto* knob = dynamic_cast<brv::CKnob*>(root->findObject(brv::CString(".knobs.row1.transgain.knob-base")));
    ASSERT_NE(knob, nullptr);
    brv::CInputState* pointer = knob->getMousePosition();
    ASSERT_NE(pointer, nullptr);

    fakeHost.recordEdits = true;
    brv::CAttrMap press;
    press.findOrInsertValue("x").setReal(35.0);
    press.findOrInsertValue("y").setReal(20.0);
    ASSERT_EQ(knob->runEvent(brv::CString("mouse-press"), press), nullptr);
    for (int step = 0; step < 3; ++step) {
        pointer->y -= 10.0;
        brv::CAttrMap move;
        move.findOrInsertValue("button").setInt(76);
        ASSERT_EQ(knob->runEvent(brv::CString("mouse-move"), move), nullptr);
        instance.dispatch(effEditIdle);
    }
    brv::CAttrMap release;
    ASSERT_EQ(knob->runEvent(brv::CString("mouse-release"), release), nullptr);
    for (int idle = 0; idle < 3; ++idle)
        instance.dispatch(effEditIdle);
    fakeHost.recordEdits = false;

    std::vector<FakeHostState::Edit> edits;
    {
        std::lock_guard<std::mutex> hold(fakeHost.editLock);
        edits = fakeHost.edits;
        fakeHost.edits.clear();
    }
    int automates = 0;
    expectOneRisingEdit(edits, index, -1.0f, &automates);
    EXPECT_EQ(automates, 3) << "one per write";

    // The host writes 0.75 from its audio thread: the knob shows it after the next idle,
    // and the host hears nothing back.
    fakeHost.recordEdits = true;
    std::thread host([&] { instance.effect->setParameter(instance.effect, index, 0.75f); });
    host.join();
    for (int idle = 0; idle < 3; ++idle) {
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        instance.dispatch(effEditIdle);
    }
    fakeHost.recordEdits = false;
    EXPECT_NEAR(knob->shownValue, 0.75, 1e-6);
    EXPECT_EQ(knob->frameOf(knob->shownValue), 63);
    {
        std::lock_guard<std::mutex> hold(fakeHost.editLock);
        EXPECT_TRUE(fakeHost.edits.empty()) << fakeHost.edits.size() << " calls back to the host";
    }
    instance.dispatch(effEditClose);
    instance.stop();
}

} // namespace

namespace {

// The host closes the editor in the middle of a drag of the gain knob, the button still
// held: the drag's edit ends for the host, the pointer capture goes and the pointer the drag
// hid shows again, every window of the editor goes, and no message or timer of its tree is
// left to run.
TEST_F(HeadlessEditorInProcess, ClosingMidDragEndsTheEditAndLeavesNothingOfTheTreeRunning)
{
    Instance instance(library);
    ASSERT_NE(instance.effect, nullptr);
    instance.start(48000.0f, 256);
    (void)brv::pumpRun();
    const int32_t windowsBefore = brv::headlessWindowCount();
    ASSERT_EQ(instance.dispatch(effEditOpen, 0, 0, kStandInHostWindow), 1);
    brv::CWindowRenderer* renderer = mainRenderer(instance);
    ASSERT_NE(renderer, nullptr);
    ASSERT_EQ(renderer->update(), nullptr);
    instance.dispatch(effEditIdle);
    auto* knob = dynamic_cast<brv::CKnob*>(
        renderer->rootView->findObject(brv::CString(".knobs.row1.transgain.knob-base")));
    ASSERT_NE(knob, nullptr);
    ASSERT_NE(knob->area, nullptr);
    int32_t left = 0, top = 0, width = 0, height = 0;
    ASSERT_TRUE(brv::windowBounds(renderer->window, left, top, width, height));
    const brv::CRealRect cap = knob->area->totalRect;

    fakeHost.recordEdits = true;
    brv::WindowRecord record;
    record.x = left + static_cast<int32_t>(cap.x + cap.width / 2);
    record.y = top + static_cast<int32_t>(cap.y + cap.height / 3);
    record.event = brv::WindowEvent::PointerMove;
    ASSERT_TRUE(brv::headlessWindowInject(renderer->window, record));
    record.event = brv::WindowEvent::ButtonDown;
    record.button = brv::kButtonLeft;
    record.state = brv::kStateLeft;
    ASSERT_TRUE(brv::headlessWindowInject(renderer->window, record));
    for (int step = 0; step < 3; ++step) {
        record.event = brv::WindowEvent::PointerMove;
        record.y -= 10;
        ASSERT_TRUE(brv::headlessWindowInject(renderer->window, record));
        instance.dispatch(effEditIdle);
    }
    EXPECT_NE(brv::headlessCaptureWindow(), brv::kNoPlatformWindow) << "the drag holds the pointer";
    const bool hiddenInDrag = !brv::headlessPointerShown();

    instance.dispatch(effEditClose);
    fakeHost.recordEdits = false;
    const std::vector<FakeHostState::Edit> edits = fakeHost.takeEdits();
    ASSERT_FALSE(edits.empty()) << "the drag began an edit";
    EXPECT_EQ(edits.front().opcode, audioMasterBeginEdit);
    EXPECT_EQ(edits.back().opcode, audioMasterEndEdit);
    expectBalancedEdits(edits);
    EXPECT_EQ(brv::headlessCaptureWindow(), brv::kNoPlatformWindow);
    EXPECT_TRUE(brv::headlessPointerShown()) << (hiddenInDrag ? "hidden by the drag" : "");
    EXPECT_EQ(brv::headlessWindowCount(), windowsBefore);
    // What the tree posted is gone with it, and none of its timers runs again.
    EXPECT_EQ(brv::pumpPendingCount(), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(120));
    EXPECT_EQ(brv::pumpRun(), 0);
    instance.stop();
}

} // namespace
