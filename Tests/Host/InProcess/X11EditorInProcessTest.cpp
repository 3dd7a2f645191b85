// The hosted editor's open-and-close cycles with the library's code linked into the test
// program, so that the test reads what the shipped library keeps from its host: the
// framework's live-object counts and its allocator's live bytes. Start-up is the library's
// own (attachLibrary, which its load runs) and instances come from createPluginInstance,
// all that VSTPluginMain does; the host's side is X11EditorHost.h, as for the loaded
// library. Runs only on a display named for it (PW_TEST_X11_DISPLAY,
// scripts/run-x11-tests.sh); otherwise skipped.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Core/Base/CAllocator.h"
#include "Core/Base/CLiveCount.h"
#include "Platform/UIPump.h"
#include "Product/PluginInstance.h"
#include "Support/TestSupport.h"
#include "X11InProcessFixture.h"

using namespace pwtest;

namespace {

/// "ClassName: N live" for each framework class with live instances, sorted. Debug builds
/// count; release builds have no counts and give none.
std::vector<std::string> liveObjects()
{
    std::vector<std::string> lines;
    brv::CLiveCount::reportLiveObjects(
        [](const char* text, void* context) { static_cast<std::vector<std::string>*>(context)->push_back(text); },
        &lines);
    std::sort(lines.begin(), lines.end());
    return lines;
}

class X11EditorInProcessCycles : public X11InProcessFixture<testing::TestWithParam<int>>
{
};

// One of four rounds of cycleEditors: besides the system's holdings, the framework objects
// that live and the bytes the framework allocator holds end as they began, and once the
// three instances are closed the objects are those of before the first. While the cycled
// editor stands both counts are up, so the comparisons see what an editor makes.
TEST_P(X11EditorInProcessCycles, OpeningAndClosingLeavesNoFrameworkObjectAndNoBlockBehind)
{
    const std::vector<std::string> objectsWithoutInstances = liveObjects();
    std::vector<std::string> objectsBefore;
    std::vector<std::string> objectsAfter;
    int32_t instancesBefore = 0;
    int32_t instancesOpen = 0;
    int64_t bytesOpen = 0;
    CycleProbe probe;
    probe.start = [&] {
        objectsBefore = liveObjects();
        instancesBefore = brv::CLiveCount::liveCount("CObject");
        brv::CAllocationProbe::start();
    };
    probe.openNow = [&] {
        instancesOpen = brv::CLiveCount::liveCount("CObject");
        bytesOpen = brv::CAllocationProbe::liveBytes();
    };
    probe.end = [&] {
        brv::CAllocationProbe::stop();
        objectsAfter = liveObjects();
    };
    probe.quiet = [] { return brv::pumpPendingCount() == 0; };
    ASSERT_NO_FATAL_FAILURE(cycleEditors(x11, library, probe));

    EXPECT_GT(bytesOpen, 0) << "the open editor's tree comes from the framework allocator";
    EXPECT_EQ(brv::CAllocationProbe::liveBytes(), 0) << "bytes allocated and not freed over the cycles";
#if BRV_DEBUG_GUARDS
    EXPECT_GT(instancesOpen, instancesBefore) << "the open editor's objects are counted";
    EXPECT_EQ(objectsAfter, objectsBefore);
    EXPECT_EQ(liveObjects(), objectsWithoutInstances);
#else
    // Release builds count no instances (Core/Base/CLiveCount.h): make check runs this part.
    (void)instancesBefore;
    (void)instancesOpen;
#endif
}

INSTANTIATE_TEST_SUITE_P(, X11EditorInProcessCycles, testing::Range(0, 4));

} // namespace
