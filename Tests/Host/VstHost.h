#pragma once

// A small VST 2.4 host for the tests: loads the built Punchwright.so with dlopen, answers
// the plug-in's calls through a fake callback that records them, and drives instances
// through the record the entry returns. Only the binary interface is shared with the
// plug-in (Audio/VST/VstAbi.h, a header of constants and records).

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "Audio/VST/VstAbi.h"
#include "Support/TestSupport.h"

namespace pwtest {

/// What the fake host answers and what it heard. One per test; the callback finds it
/// through the global below (a plug-in calls back before the host can set `user`).
struct FakeHostState
{
    intptr_t version = 2400;
    const char* product = "Punchwright Test Host";
    const char* vendor = "Punchwright";
    std::atomic<int32_t> processLevel{brv::vst::kProcessLevelRealtime};
    std::atomic<int> automateCalls{0};
    std::atomic<int> updateDisplayCalls{0};
    std::atomic<int> ioChangedCalls{0};
    std::atomic<int> otherCalls{0};
    /// The delay the instance showed (its initialDelay) at each audioMasterIOChanged, in order:
    /// what a host that lines its tracks up when it is told reads.
    std::vector<int32_t> ioChangedDelays;
    std::vector<int32_t> takeIoChangedDelays()
    {
        std::lock_guard<std::mutex> hold(editLock);
        std::vector<int32_t> taken;
        taken.swap(ioChangedDelays);
        return taken;
    }

    /// While recordEdits is set: each audioMasterBeginEdit, audioMasterAutomate and
    /// audioMasterEndEdit in order, with its index and (automate) value.
    struct Edit
    {
        int32_t opcode;
        int32_t index;
        float value;
        brv::vst::AEffect* effect = nullptr;   // the instance that called
    };
    std::atomic<bool> recordEdits{false};
    std::mutex editLock;
    std::vector<Edit> edits;
    void record(int32_t opcode, int32_t index, float value, brv::vst::AEffect* effect = nullptr)
    {
        if (!recordEdits.load())
            return;
        std::lock_guard<std::mutex> hold(editLock);
        edits.push_back(Edit{opcode, index, value, effect});
    }
    /// The edits recorded so far, taken out.
    std::vector<Edit> takeEdits()
    {
        std::lock_guard<std::mutex> hold(editLock);
        std::vector<Edit> taken;
        taken.swap(edits);
        return taken;
    }

    /// While recordCalls is set: every call of the plug-in's, in order, with the instance that
    /// made it, its opcode and arguments (the answer's pointer left out).
    struct Call
    {
        brv::vst::AEffect* effect;
        int32_t opcode;
        int32_t index;
        intptr_t value;
        float opt;
        bool operator==(const Call&) const = default;
    };
    std::atomic<bool> recordCalls{false};
    std::vector<Call> calls;
    void recordCall(const Call& call)
    {
        if (!recordCalls.load())
            return;
        std::lock_guard<std::mutex> hold(editLock);
        calls.push_back(call);
    }
    /// The calls recorded so far, taken out.
    std::vector<Call> takeCalls()
    {
        std::lock_guard<std::mutex> hold(editLock);
        std::vector<Call> taken;
        taken.swap(calls);
        return taken;
    }

    /// Runs, when set, after the host has heard an audioMasterBeginEdit, audioMasterAutomate,
    /// audioMasterEndEdit or audioMasterUpdateDisplay, with the instance that called and the
    /// opcode: what a host does from inside those calls (set before the calls can come).
    std::function<void(brv::vst::AEffect*, int32_t)> inEditorCall;
};

/// Checks that edits are one edit of host parameter index: a begin edit, automates with the
/// value rising above from, an end edit. Returns the last value automated (from without
/// one); automates, when given, becomes their number.
inline float expectOneRisingEdit(const std::vector<FakeHostState::Edit>& edits, int32_t index, float from,
                                 int* automates = nullptr)
{
    using namespace brv::vst;
    float last = from;
    int count = 0;
    EXPECT_GE(edits.size(), 3u);
    if (edits.empty())
        return last;
    EXPECT_EQ(edits.front().opcode, audioMasterBeginEdit);
    EXPECT_EQ(edits.back().opcode, audioMasterEndEdit);
    for (size_t i = 0; i < edits.size(); ++i) {
        EXPECT_EQ(edits[i].index, index) << i;
        if (i == 0 || i + 1 == edits.size())
            continue;
        EXPECT_EQ(edits[i].opcode, audioMasterAutomate) << i;
        EXPECT_GT(edits[i].value, last) << i;
        last = edits[i].value;
        ++count;
    }
    if (automates != nullptr)
        *automates = count;
    return last;
}

/// Checks that each begin edit of edits has its end edit, per host index.
inline void expectBalancedEdits(const std::vector<FakeHostState::Edit>& edits)
{
    std::vector<std::pair<int32_t, int>> open;     // index, begin edits not ended
    for (const FakeHostState::Edit& edit : edits) {
        if (edit.opcode != brv::vst::audioMasterBeginEdit && edit.opcode != brv::vst::audioMasterEndEdit)
            continue;
        auto found = std::find_if(open.begin(), open.end(), [&](const auto& entry) { return entry.first == edit.index; });
        if (found == open.end())
            found = open.insert(open.end(), {edit.index, 0});
        found->second += edit.opcode == brv::vst::audioMasterBeginEdit ? 1 : -1;
    }
    for (const auto& [index, count] : open)
        EXPECT_EQ(count, 0) << "begin edits without an end edit on index " << index;
}

inline FakeHostState*& currentHost()
{
    static FakeHostState* host = nullptr;
    return host;
}

inline intptr_t fakeHostCallback(brv::vst::AEffect* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr,
                                 float opt)
{
    using namespace brv::vst;
    FakeHostState* host = currentHost();
    if (host == nullptr)
        return 0;
    host->recordCall(FakeHostState::Call{effect, opcode, index, value, opt});
    switch (opcode) {
    case audioMasterVersion:
        return host->version;
    case audioMasterAutomate:
        ++host->automateCalls;
        host->record(opcode, index, opt, effect);
        if (host->inEditorCall)
            host->inEditorCall(effect, opcode);
        return 1;
    case audioMasterBeginEdit:
    case audioMasterEndEdit:
        host->record(opcode, index, 0.0f, effect);
        if (host->inEditorCall)
            host->inEditorCall(effect, opcode);
        return 1;
    case audioMasterUpdateDisplay:
        ++host->updateDisplayCalls;
        if (host->inEditorCall)
            host->inEditorCall(effect, opcode);
        return 1;
    case audioMasterIOChanged:
        ++host->ioChangedCalls;
        if (effect != nullptr) {
            std::lock_guard<std::mutex> hold(host->editLock);
            host->ioChangedDelays.push_back(effect->initialDelay);
        }
        return 1;
    case audioMasterGetCurrentProcessLevel:
        return host->processLevel.load();
    case audioMasterGetProductString:
        std::strncpy(static_cast<char*>(ptr), host->product, kProductStringBytes - 1);
        return 1;
    case audioMasterGetVendorString:
        std::strncpy(static_cast<char*>(ptr), host->vendor, kVendorStringBytes - 1);
        return 1;
    default:
        ++host->otherCalls;
        return 0;
    }
}

/// The loaded library and its entry, for the life of one test suite.
class PluginLibrary
{
public:
    using Entry = brv::vst::AEffect* (*)(brv::vst::HostCallback);

#ifdef PW_PLUGIN_PATH
    PluginLibrary()
    {
        handle = dlopen(PW_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
        if (handle != nullptr)
            entry = reinterpret_cast<Entry>(dlsym(handle, "VSTPluginMain"));
    }
#endif
    /// The library's code linked into the test program: linked is what its entry calls.
    explicit PluginLibrary(Entry linked) : entry(linked) {}
    ~PluginLibrary()
    {
        if (handle != nullptr)
            dlclose(handle);
    }

    void* handle = nullptr;
    Entry entry = nullptr;
};

/// One plug-in instance: made by the entry, closed by effClose.
class Instance
{
public:
    explicit Instance(PluginLibrary& library)
    {
        if (library.entry != nullptr)
            effect = library.entry(fakeHostCallback);
        if (effect != nullptr)
            dispatch(brv::vst::effOpen);
    }
    ~Instance()
    {
        if (effect != nullptr)
            dispatch(brv::vst::effClose);
    }

    intptr_t dispatch(int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr, float opt = 0.0f)
    {
        return effect->dispatcher(effect, opcode, index, value, ptr, opt);
    }
    std::string text(int32_t opcode, int32_t index = 0)
    {
        char buffer[256];
        std::memset(buffer, 0x7f, sizeof buffer);
        dispatch(opcode, index, 0, buffer);
        buffer[sizeof buffer - 1] = 0;
        return buffer;
    }
    /// Rate in Hz and largest block, then resume.
    void start(float rate, int32_t block)
    {
        dispatch(brv::vst::effSetSampleRate, 0, 0, nullptr, rate);
        dispatch(brv::vst::effSetBlockSize, 0, block);
        dispatch(brv::vst::effMainsChanged, 0, 1);
    }
    void stop() { dispatch(brv::vst::effMainsChanged, 0, 0); }
    void setParameter(int32_t index, float value) { effect->setParameter(effect, index, value); }
    float getParameter(int32_t index) { return effect->getParameter(effect, index); }

    brv::vst::AEffect* effect = nullptr;

private:
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;
};

/// What a host restoring its project hands a new instance.
enum class Restore
{
    kBankChunk,
    kProgramChunk,
    kNothing,
};

inline const char* nameOf(Restore restore)
{
    return restore == Restore::kBankChunk ? "bank chunk" : restore == Restore::kProgramChunk ? "program chunk" : "no chunk";
}

/// The chunk an instance hands out: the bank, or the current program when program.
inline std::vector<uint8_t> chunkOf(Instance& instance, bool program)
{
    void* data = nullptr;
    const intptr_t size = instance.dispatch(brv::vst::effGetChunk, program ? 1 : 0, 0, &data);
    if (size <= 0 || data == nullptr)
        return {};
    return std::vector<uint8_t>(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
}

/// A host's restore of its project into instance (made and opened), in a host's order: the
/// rate and block size, the chunk restore names of bank or program, then resume. Call under
/// ASSERT_NO_FATAL_FAILURE.
inline void restoreAsHost(Instance& instance, Restore restore, const std::vector<uint8_t>& bank,
                          const std::vector<uint8_t>& program)
{
    using namespace brv::vst;
    instance.dispatch(effSetSampleRate, 0, 0, nullptr, 48000.0f);
    instance.dispatch(effSetBlockSize, 0, 512);
    if (restore != Restore::kNothing) {
        std::vector<uint8_t> chunk = restore == Restore::kBankChunk ? bank : program;
        ASSERT_GT(chunk.size(), 16u);
        ASSERT_EQ(instance.dispatch(effSetChunk, restore == Restore::kBankChunk ? 0 : 1,
                                    static_cast<intptr_t>(chunk.size()), chunk.data()),
                  1);
    }
    instance.dispatch(effMainsChanged, 0, 1);
}

#ifdef PW_PLUGIN_PATH
/// A test suite with the library loaded once, fresh application-data folders and a fake host
/// that every test of the suite starts anew.
class HostFixture : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        folders = new TemporaryAppDataFolders("pw-vst-host-tests");
        library = new PluginLibrary;
    }
    static void TearDownTestSuite()
    {
        delete library;
        delete folders;
        library = nullptr;
        folders = nullptr;
    }
    void SetUp() override
    {
        ASSERT_NE(library->entry, nullptr) << dlerror();
        currentHost() = &host;
    }
    void TearDown() override { currentHost() = nullptr; }

    FakeHostState host;
    static inline TemporaryAppDataFolders* folders = nullptr;
    static inline PluginLibrary* library = nullptr;
};
#endif

/// Host indices of the exported parameters the tests set.
constexpr int32_t kBypassIndex = 0;
constexpr int32_t kOversamplingIndex = 1;
constexpr int32_t kAlgorithmIndex = 2;

/// The normalised values at which parameter index shows a new display text: one per
/// setting of a stepped parameter, found by sweeping the host's display extension.
inline std::vector<float> settingsOf(Instance& instance, int32_t index)
{
    std::vector<float> values;
    std::string last;
    constexpr int kSteps = 400;
    for (int step = 0; step <= kSteps; ++step) {
        const float value = static_cast<float>(step) / kSteps;
        char display[16] = {};
        instance.dispatch(brv::vst::effVendorSpecific, brv::vst::effGetParamDisplay, index, display, value);
        if (step == 0 || last != display)
            values.push_back(value);
        last = display;
    }
    return values;
}

} // namespace pwtest
