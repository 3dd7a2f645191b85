/*
 * Tests that CSystem::sendEvent queues a message for a pump target and returns before it is
 * handled. A recording handler collects the parameters when pumpRun() delivers them, and a post to
 * a destroyed target must come back as an error chain.
 */
#include "Core/Events/CSystem.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "Platform/UIPump.h"
#include "Support/TestSupport.h"

namespace brv {
namespace {

using pwtest::endsWith;
using pwtest::takeLines;

std::vector<intptr_t> g_parameters;

intptr_t recordParameter(PumpTarget, uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    EXPECT_EQ(message, 0x1400u);
    EXPECT_EQ(wParam, 0u);
    g_parameters.push_back(lParam);
    return 0;
}

TEST(CSystem, PostsWithTheParameterWidenedWithItsSignAndReturnsAtOnce)
{
    pumpRegisterClass("CSystemTest", &recordParameter);
    PumpTarget window = pumpCreateTarget("CSystemTest", nullptr);
    ASSERT_NE(window, kNoPumpTarget);
    g_parameters.clear();
    // A negative value shows how the 32-bit parameter is widened: with its sign it arrives as -2,
    // while zero extension to 64 bits would give 4294967294.
    EXPECT_EQ(CSystem::sendEvent(window, 0x1400, -2), nullptr);
    EXPECT_EQ(CSystem::sendEvent(window, 0x1400, INT32_MAX), nullptr);
    EXPECT_TRUE(g_parameters.empty());
    EXPECT_EQ(pumpRun(), 2);
    EXPECT_EQ(g_parameters, (std::vector<intptr_t>{-2, INT32_MAX}));
    pumpDestroyTarget(window);
}

TEST(CSystem, PostingToATargetThatIsGoneFailsWithTheErrorNumber)
{
    // Registered here again so that this test also works when run alone.
    pumpRegisterClass("CSystemTest", &recordParameter);
    PumpTarget window = pumpCreateTarget("CSystemTest", nullptr);
    pumpDestroyTarget(window);
    std::vector<std::string> lines = takeLines(CSystem::sendEvent(window, 0x1400, 0));
    ASSERT_EQ(lines.size(), 2u);
    // The text ends in the numeric value of EBADF, so the expectation is built from the constant.
    EXPECT_EQ(lines[0], "Post message error " + std::to_string(EBADF) + ".");
    EXPECT_EQ(lines[1].rfind("Sources/Core/Events/CSystem( ", 0), 0u) << lines[1];
    EXPECT_TRUE(endsWith(lines[1], " )")) << "no object name: " << lines[1];
}

} // namespace
} // namespace brv
