// Container graphs allocate nothing once rebuilt: the blocks after a rebuild take neither
// the C library's heap nor the framework allocator. The program's C library hooks are
// defined by the terminal template's real-time test; this file reads their counts.

#include <gtest/gtest.h>

#include "Audio/Graph/CAudioProcessMB.h"
#include "Audio/Graph/CAudioProcessStack.h"
#include "Audio/Graph/TreeTestSupport.h"
#include "Audio/Values/CAudioParamChange.h"
#include "Core/Base/CAllocator.h"
#define PW_LIBC_HOOKS_ELSEWHERE
#include "Support/LibcCountingHooks.h"

using namespace brv;

namespace {

double tone(int c, int t)
{
    return c * 10.0 + t;
}

} // namespace

TEST(CAudioProcess, BlocksAfterARebuildAllocateNothing)
{
    graphtest::SampleGraphs graphs;
    struct Case { const char* what; CAudioProcessDefBase* def; int channels; std::vector<int> groups; };
    const Case cases[] = {
        {"container", graphs.container, 1, {}},
        {"stack of two groups", graphs.stacked, 2, {0, 1}},
        {"three bands", graphs.multiband, 1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        graphtest::Rig rig(c.def, c.channels, c.groups);
        if (auto* mb = dynamic_cast<CAudioProcessMB*>(rig.top))
            graphtest::setBandParams(mb, {400.0, 4000.0}, 3.0);
        // The first blocks rebuild and size the buffer slots and call records.
        rig.feed(256, tone);
        rig.feed(256, tone);
        // The sink's own records get their room before counting.
        rig.sink.frames.resize(static_cast<size_t>(c.channels));
        for (auto& frames : rig.sink.frames)
            frames.reserve(frames.size() + 64 * 256);
        rig.sink.stepLengths.reserve(rig.sink.stepLengths.size() + 64 * 64);
        pwtest::libcAllocations = 0;
        pwtest::libcCounting = true;
        CAllocationProbe::start();
        for (int b = 0; b < 64; ++b)
            rig.feed(256, tone);
        CAllocationProbe::stop();
        pwtest::libcCounting = false;
        EXPECT_EQ(pwtest::libcAllocations.load(), 0);
        EXPECT_EQ(CAllocationProbe::requestCount(), 0);
        EXPECT_EQ(rig.sink.frames[0].size(), 66u * 256);
    }
}
