// Loads the built Punchwright.so the way a host does. The library's ELF constructor runs
// start-up inside dlopen and its destructor runs detach inside dlclose.

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <malloc.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "Core/Base/SoftAssert.h"
#include "Platform/FloatControl.h"
#include "Support/TestSupport.h"
#include "VstHost.h"

using namespace brv;

namespace {

// Bytes of the C heap in use, in every arena and in chunks of their own.
size_t heapBytesInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

} // namespace

// A start-up that failed would write its report to standard error; one that succeeded says
// nothing. The host's control word comes back as the host set it, though start-up computes
// with its own. Loading twice checks that detach leaves nothing that a second load trips on.
TEST(PluginLoad, LoadsSilentlyLeavesTheHostsControlWordAndUnloadsTwice)
{
    pwtest::TemporaryAppDataFolders folders("pw-host-tests");
    const uint32_t original = readMxcsr();
    const uint32_t hostWord = (original & ~kMxcsrRoundingField) | kMxcsrRoundTowardZero;

    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE("load " + std::to_string(round));
        writeMxcsr(hostWord);
        testing::internal::CaptureStderr();
        void* library = dlopen(PW_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
        const uint32_t afterLoad = readMxcsr();
        const char* loadError = library == nullptr ? dlerror() : nullptr;
        int closed = library != nullptr ? dlclose(library) : -1;
        const uint32_t afterUnload = readMxcsr();
        writeMxcsr(original);
        const std::string standardError = testing::internal::GetCapturedStderr();

        ASSERT_NE(library, nullptr) << loadError;
        EXPECT_EQ(standardError, "") << "start-up reported a failure";
        EXPECT_EQ(afterLoad & ~kMxcsrExceptionFlags, hostWord & ~kMxcsrExceptionFlags);
        EXPECT_EQ(afterUnload & ~kMxcsrExceptionFlags, hostWord & ~kMxcsrExceptionFlags);
        EXPECT_EQ(closed, 0);
        EXPECT_EQ(dlopen(PW_PLUGIN_PATH, RTLD_NOW | RTLD_NOLOAD), nullptr) << "the library was unloaded";
    }
}

// Only the plug-in entry may be visible to a host; the framework inside stays hidden so that
// it cannot clash with a host's or another plug-in's code.
TEST(PluginLoad, ExportsNoneOfTheFrameworksSymbols)
{
    pwtest::TemporaryAppDataFolders folders("pw-host-tests");
    void* library = dlopen(PW_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    // punchwright::AppInit(), punchwright::startupSucceeded(), brv::readUiScale(double*),
    // brv::g_application.
    for (const char* name : {"_ZN11punchwright7AppInitEv", "_ZN11punchwright16startupSucceededEv",
                             "_ZN3brv11readUiScaleEPd", "_ZN3brv13g_applicationE"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(dlsym(library, name), nullptr);
    }
    EXPECT_EQ(dlclose(library), 0);
}

// Debug builds count the live instances of every framework class; after unload, when its
// last static object is gone, the library writes how many classes still have some.
TEST(PluginLoad, LeavesNoLiveFrameworkObjectAfterUnload)
{
#if !BRV_DEBUG_GUARDS
    GTEST_SKIP() << "live-object counts exist in debug builds only (make check); this build has none";
#else
    pwtest::TemporaryAppDataFolders folders("pw-host-tests");
    ASSERT_EQ(setenv("PW_REPORT_LIVE_OBJECTS", "1", 1), 0);
    testing::internal::CaptureStderr();
    void* library = dlopen(PW_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
    const char* loadError = library == nullptr ? dlerror() : nullptr;
    const int closed = library != nullptr ? dlclose(library) : -1;
    const std::string standardError = testing::internal::GetCapturedStderr();
    unsetenv("PW_REPORT_LIVE_OBJECTS");

    ASSERT_NE(library, nullptr) << loadError;
    EXPECT_EQ(closed, 0);
    EXPECT_EQ(standardError, "Punchwright at unload: 0 classes with live objects\n");
#endif
}

// An instance's pools stay past the library's static objects while it lives (a host may exit
// while its audio thread is inside one), but a host that closed its instances and unloads the
// library gets the pools' memory back: a second load, instance and unload leaves the C heap
// as the first one left it, though the loaded library with its instance held far more.
TEST(PluginLoad, AnUnloadAfterTheInstancesClosedGivesThePoolsBack)
{
#if BRV_MALLOC_ONLY
    GTEST_SKIP() << "the sanitizer build serves every block from malloc: it has no pools";
#else
    pwtest::TemporaryAppDataFolders folders("pw-host-tests");
    pwtest::FakeHostState host;
    pwtest::currentHost() = &host;
    // Bytes in use while the library is loaded with an instance that has processed a block.
    auto loadUseAndUnload = [] {
        pwtest::PluginLibrary library;
        size_t held = 0;
        {
            pwtest::Instance instance(library);
            if (instance.effect == nullptr)
                return held;
            instance.start(48000.0f, 512);
            const auto inputs = static_cast<size_t>(instance.effect->numInputs);
            const auto outputs = static_cast<size_t>(instance.effect->numOutputs);
            std::vector<std::vector<float>> buffers(inputs + outputs, std::vector<float>(512, 0.25f));
            std::vector<float*> pointers;
            for (std::vector<float>& buffer : buffers)
                pointers.push_back(buffer.data());
            instance.effect->processReplacing(instance.effect, pointers.data(), pointers.data() + inputs, 512);
            held = heapBytesInUse();
        }
        return held;
    };
    // What the first load leaves for good is the loader's and the C library's, not the pools'.
    ASSERT_GT(loadUseAndUnload(), 0u);
    const size_t before = heapBytesInUse();
    const size_t held = loadUseAndUnload();
    const size_t after = heapBytesInUse();
    constexpr size_t kSlack = 64 * 1024;   // the loader's own bookkeeping may move a little
    EXPECT_GT(held, before + 16 * kSlack) << "the loaded library and its instance hold this much";
    EXPECT_LT(after, before + kSlack) << "bytes in use before the load " << before << ", after the unload " << after;
    pwtest::currentHost() = nullptr;
#endif
}
