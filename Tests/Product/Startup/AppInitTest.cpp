/*
 * Runs AppInit in three ways: refused by the processor check, stopped at each class step in turn,
 * and through to a ready application. The fixture fills the globals that start-up writes with
 * sentinels, so a test can tell how far it got. Scopes from the support code replace the processor
 * probe, the control register and the class steps, and put the former ones back when they end.
 * Every test needs g_application to be null at its start, so the full run finalises the
 * application before it returns.
 */
#include "Product/AppInit.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <set>
#include <string>
#include <vector>

#include "Audio/Kernels/CodePath.h"
#include "Core/App/Application.h"
#include "Core/Base/CDebugLog.h"
#include "Core/Objects/CObject.h"
#include "Core/Objects/CSharedRoot.h"
#include "Core/Events/CSystem.h"
#include "Core/Events/CTimer.h"
#include "Core/Objects/CTypeRegistry.h"
#include "Platform/UIPump.h"
#include "StartupTestSupport.h"
#include "Support/TestSupport.h"
#include "UI/Windows/CFileDialog.h"

using namespace brv;
using namespace startuptest;
using punchwright::AppInit;
using pwtest::endsWith;
using pwtest::str;
using pwtest::takeLines;

namespace {

constexpr double kScaleSentinel = 7.5;          // no valid stored factor reads as this
constexpr int32_t kLevelSentinel = -1;          // no processor level is this
// Rounds toward zero, whereas the guard sets round-to-nearest, so a class step run outside the
// guard would record a different rounding field.
constexpr uint32_t kHostWord = kAllMasks | kMxcsrRoundTowardZero;

const char kNoSse2[] = "SSE2 instruction set is required, but is not available on this computer.";
const char kLocationStart[] = "Sources/Core/App/Application( ";

// Puts the values start-up fills in into states no step would leave, so that what a step
// did (or did not do) shows.
class AppInitTest : public testing::Test
{
protected:
    // A sentinel that is still there after AppInit proves that the step writing that value did not
    // run; one that is gone proves that it did.
    void SetUp() override
    {
        ASSERT_EQ(g_application, nullptr);
        savedLevel = g_codePathLevel;
        g_modulePath = CString::emptyString;
        g_moduleFolder = CString::emptyString;
        g_uiScale = kScaleSentinel;
        g_codePathLevel = kLevelSentinel;
    }
    void TearDown() override
    {
        g_codePathLevel = savedLevel;
        g_uiScale = 1.0;
    }

    int32_t savedLevel = 0;
};

// Only the fixed start and the closing bracket are compared. The number between them may change
// with the source without breaking a test.
bool isStartupLocation(const std::string& line)
{
    return line.rfind(kLocationStart, 0) == 0 && endsWith(line, " )");
}

} // namespace

TEST_F(AppInitTest, WithoutSse2ItFailsWithTheMessageBeforeAnythingElseRuns)
{
    struct Case
    {
        const char* what;
        uint64_t mask;
        bool readable;
    };
    // In the last row the fake probe returns 0 and never hands over the mask, so the refusal there
    // comes from the failed read and not from a missing bit.
    const Case cases[] = {
        {"every feature but SSE2", ~kCpuSse2, true},
        {"MMX and SSE only", kCpuMmx | kCpuSse, true},
        {"a mask that cannot be read", ~uint64_t(0), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RecordedClassSteps steps;
        CpuMaskScope probe(c.mask, c.readable);
        FakeMxcsrScope mxcsr(kHostWord);

        std::vector<std::string> lines = takeLines(AppInit());

        // One line for the message and one for the place that raised it; a further caller adding
        // its own location would make this three.
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[0], kNoSse2);
        EXPECT_TRUE(isStartupLocation(lines[1])) << lines[1];
        EXPECT_EQ(mxcsr.reads(), 0) << "no guard was taken";
        EXPECT_EQ(mxcsr.writes(), 0);
        EXPECT_EQ(mxcsr.word(), kHostWord);
        EXPECT_TRUE(g_modulePath.isEmpty());
        EXPECT_TRUE(g_moduleFolder.isEmpty());
        EXPECT_EQ(g_codePathLevel, kLevelSentinel);
        EXPECT_EQ(g_uiScale, kScaleSentinel);
        EXPECT_TRUE(steps.calls().empty());
        EXPECT_EQ(g_application, nullptr);
    }
}

// Registering a class cannot be made to fail for real, so the failing step is a stand-in;
// the steps before it run for real.
TEST_F(AppInitTest, AClassStepFailureEndsStartUpWithOneLocationForAllThreeAndTheHostsWordBack)
{
    const char* const names[] = {"timer", "window", "file dialog"};
    const char* const prefixes[] = {"Brelvin Punchwright vst ", "Brelvin Punchwright ", "Brelvin Punchwright vst "};
    std::set<std::string> locations;
    // Steps before failAt run for real: the timer's in round 1, the timer's and the window's in
    // round 2. The timer's init therefore runs twice in this process and must accept that, or its
    // error would replace the expected first line.
    for (int failAt = 0; failAt < 3; ++failAt) {
        SCOPED_TRACE(names[failAt]);
        // Each round needs fresh sentinels, because the round before it has overwritten the paths,
        // the processor level and the factor.
        SetUp();
        RecordedClassSteps steps(failAt);
        FakeMxcsrScope mxcsr(kHostWord);

        std::vector<std::string> lines = takeLines(AppInit());

        // The refused step supplies the message and its own location, and start-up appends one
        // location to that chain.
        ASSERT_EQ(lines.size(), 3u);
        EXPECT_EQ(lines[0], "Refused on purpose.");
        EXPECT_EQ(lines[1], "Tests/fake( 1 )");
        EXPECT_TRUE(isStartupLocation(lines[2])) << lines[2];
        locations.insert(lines[2]);

        // A step is recorded before it fails, so the failing one counts too: failAt 1 gives two
        // calls, timer and window.
        ASSERT_EQ(steps.calls().size(), static_cast<size_t>(failAt + 1)) << "no step after the failing one";
        for (int i = 0; i <= failAt; ++i) {
            EXPECT_EQ(steps.calls()[i].step, names[i]);
            EXPECT_EQ(steps.calls()[i].prefix, prefixes[i]);
            EXPECT_EQ(steps.calls()[i].rounding, kMxcsrRoundNearest) << "inside the guard";
        }
        EXPECT_EQ(mxcsr.word(), kHostWord) << "the guard gave the host's word back";
        EXPECT_FALSE(g_modulePath.isEmpty());
        EXPECT_NE(g_codePathLevel, kLevelSentinel);
        EXPECT_NE(g_uiScale, kScaleSentinel);
        EXPECT_EQ(g_application, nullptr);
        TearDown();
    }
    // The set keeps equal strings once, so size 1 means that all three failures ended in the same
    // location line.
    EXPECT_EQ(locations.size(), 1u);
}

namespace {

// Records the rounding mode in force when a log line is written, and keeps every line.
class RoundingAtLines : public CDebugLogHook
{
public:
    // Replaces the current hook without passing lines on to it. The destructor puts the former one
    // back, so nested instances must end in reverse order.
    RoundingAtLines() : previous(debugLogHook) { debugLogHook = this; }
    ~RoundingAtLines() override { debugLogHook = previous; }
    void logLine(const CString& line) override
    {
        lines.push_back(str(line));
        roundings.push_back(readMxcsr() & kMxcsrRoundingField);
    }
    // Relies on logLine adding to both vectors together, so that one index serves both. The first
    // matching line wins. The value for a line that was never logged has bits outside the rounding
    // field, so it cannot equal a recorded mode.
    uint32_t roundingAt(const std::string& line) const
    {
        for (size_t i = 0; i < lines.size(); ++i) {
            if (lines[i] == line)
                return roundings[i];
        }
        return 0xFFFFFFFF;
    }

    std::vector<std::string> lines;
    std::vector<uint32_t> roundings;

private:
    CDebugLogHook* previous;
};

} // namespace

// The one test of this program that runs start-up to its end: the product's types can be
// registered once per process.
TEST_F(AppInitTest, RunsEveryStepInOrderUnderTheGuardAndLeavesTheApplicationReady)
{
    // With the default failAt of -1 no step is refused, so all three classes are really
    // registered.
    RecordedClassSteps steps;
    RoundingAtLines log;
    const uint32_t original = readMxcsr();
    const uint32_t hostWord = (original & ~kMxcsrRoundingField) | kMxcsrRoundTowardZero;
    // This test changes the thread's real control word. The result is read straight after AppInit
    // and the original put back before the first check, so a failing ASSERT cannot leave the
    // thread rounding toward zero.
    writeMxcsr(hostWord);
    CErrorChain* error = AppInit();
    const uint32_t after = readMxcsr();
    writeMxcsr(original);

    ASSERT_EQ(error, nullptr) << takeLines(error)[0];
    // The exception flags are sticky and any floating-point work during start-up may set them, so
    // they are left out of the comparison.
    EXPECT_EQ(after & ~kMxcsrExceptionFlags, hostWord & ~kMxcsrExceptionFlags) << "the host's word is back";

    ASSERT_EQ(steps.calls().size(), 3u);
    EXPECT_EQ(steps.calls()[0].step, "timer");
    EXPECT_EQ(steps.calls()[0].prefix, "Brelvin Punchwright vst ");
    EXPECT_EQ(steps.calls()[1].step, "window");
    EXPECT_EQ(steps.calls()[1].prefix, "Brelvin Punchwright ");
    EXPECT_EQ(steps.calls()[2].step, "file dialog");
    EXPECT_EQ(steps.calls()[2].prefix, "Brelvin Punchwright vst ");
    for (const StepCall& call : steps.calls())
        EXPECT_EQ(call.rounding, kMxcsrRoundNearest) << call.step;
    EXPECT_EQ(log.roundingAt("Initializing application..."), kMxcsrRoundNearest);

    // The classes exist under their full names.
    for (const char* name : {"Brelvin Punchwright vst Timer", "Brelvin Punchwright Bridge",
                             "Brelvin Punchwright vst FileDialog"}) {
        SCOPED_TRACE(name);
        // Registering a name again is the probe for its existence: EEXIST says that start-up has
        // already taken it.
        EXPECT_EQ(pumpRegisterClass(name, &pumpDefaultProc), EEXIST);
    }
    EXPECT_EQ(str(CTimerClass::className()), "Brelvin Punchwright vst Timer");
    EXPECT_EQ(str(CFileDialog::className()), "Brelvin Punchwright vst FileDialog");

    EXPECT_FALSE(g_modulePath.isEmpty());
    EXPECT_FALSE(g_moduleFolder.isEmpty());
    EXPECT_GE(g_codePathLevel, kCodePathGeneric);
    EXPECT_LT(g_codePathLevel, kCodePathLevelCount);
    double stored = 0.0;
    readUiScale(&stored);
    // Compared with a fresh read and not with a fixed number, since the factor depends on what the
    // store holds.
    EXPECT_EQ(g_uiScale, stored);

    ASSERT_NE(g_application, nullptr);
    EXPECT_NE(sharedRootObject(), nullptr) << "built from the embedded shared document";
    EXPECT_NE(findCreator(CString("audio:cvt-gain")), nullptr) << "the product's types are registered";

    // Detach: the holder finalises the application.
    delete new CStartupHolder();
    EXPECT_EQ(g_application, nullptr);
    EXPECT_EQ(log.lines.back(), "Finalizing application...");
}
