// Loads the built Punchwright.so the way a host does. The library's ELF constructor runs
// start-up inside dlopen and its destructor runs detach inside dlclose.

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "Core/Base/SoftAssert.h"
#include "Platform/FloatControl.h"
#include "Support/TestSupport.h"

using namespace brv;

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
