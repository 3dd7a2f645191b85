#include "Product/LibraryAttach.h"

#include <gtest/gtest.h>

#include <string>

#include "Core/App/Application.h"
#include "Core/Events/CSystem.h"
#include "Platform/CpuFeatures.h"
#include "Platform/ErrorWindow.h"
#include "Platform/ModuleHandle.h"
#include "StartupTestSupport.h"
#include "Support/TestSupport.h"

using namespace brv;

namespace {

int g_windows = 0;
std::string g_details;

int recordWindow(const CErrorWindowTexts& texts)
{
    ++g_windows;
    g_details = texts.details;
    return 0;
}

} // namespace

// A shared object cannot refuse to load. A start-up that fails inside the load is
// remembered, reported on standard error without a window, and shown by the plug-in entry
// later. The processor probe provokes the failure.
TEST(LibraryAttach, AFailedStartUpIsRememberedAndReportedWithoutAWindow)
{
    ErrorWindowShow previous = setErrorWindowShow(&recordWindow);
    g_windows = 0;
    const std::string keptBefore = pwtest::str(CSystem::keptErrorReport());
    EXPECT_FALSE(punchwright::startupSucceeded()) << "nothing attached yet";

    bool succeeded = true;
    std::string standardError;
    {
        startuptest::CpuMaskScope probe(kCpuMmx | kCpuSse, true);
        testing::internal::CaptureStderr();
        succeeded = punchwright::attachLibrary();
        standardError = testing::internal::GetCapturedStderr();
    }

    EXPECT_FALSE(succeeded);
    EXPECT_FALSE(punchwright::startupSucceeded());
    ASSERT_NE(g_startupHolder, nullptr);
    EXPECT_EQ(g_startupHolder->outcome, CStartupHolder::kFailed);
    EXPECT_EQ(g_moduleHandle, moduleHandle());
    EXPECT_NE(g_moduleHandle, nullptr);
    EXPECT_EQ(g_application, nullptr);
    EXPECT_EQ(g_windows, 0) << "no window inside library load";

    const std::string message = "SSE2 instruction set is required, but is not available on this computer.\r\n";
    EXPECT_EQ(standardError.rfind(message, 0), 0u) << standardError;
    EXPECT_TRUE(pwtest::endsWith(standardError, " )\r\n")) << standardError;
    EXPECT_EQ(pwtest::str(CSystem::keptErrorReport()), keptBefore + standardError);

    // The plug-in entry, refusing an instance, shows the kept report where a user watches.
    CSystem::showKeptErrorReport();
    EXPECT_EQ(g_windows, 1);
    EXPECT_EQ(g_details, keptBefore + standardError);

    punchwright::detachLibrary();
    EXPECT_EQ(g_startupHolder, nullptr);
    EXPECT_EQ(g_moduleHandle, nullptr);
    EXPECT_FALSE(punchwright::startupSucceeded());
    setErrorWindowShow(previous);
}
