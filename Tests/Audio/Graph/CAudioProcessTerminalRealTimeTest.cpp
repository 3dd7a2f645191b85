// The terminal template on the audio thread: its output does not depend on how the host
// splits the signal into blocks, and once its modules exist it allocates and locks nothing.

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "Audio/Graph/TerminalTestSupport.h"
#include "Core/Base/CAllocator.h"
// The program's allocation test defines the hooks.
#define PW_LIBC_HOOKS_ELSEWHERE
#include "Support/LibcCountingHooks.h"

using namespace brv;
using termtest::Rig;

namespace {

graphtest::Node smoothDef()
{
    return {"audio:modTemplateTest",
            "mod",
            {{"xfade-length", "0.015"}, {"smooth-update-params", "gain"}},
            {termtest::param("gain", "1", {{"is-global", "true"}}),
             termtest::param("latency", "0", {{"is-global", "true"}}), termtest::alloc("gain", 0),
             termtest::alloc("latency", 1)}};
}

/// Changes at fixed frames: smooth gain changes (one during a fade), an in-place latency
/// change, over 4096 frames of a ramp, run in blocks of the given lengths.
std::vector<double> runWithBlocks(const std::vector<int>& blocks)
{
    Rig rig(smoothDef());
    rig.wire({{0, 0}, {1, 0}});
    struct At { int frame; const char* param; double value; };
    const At changes[] = {{700, "gain", 0.25}, {900, "gain", 2.0}, {2500, "latency", 3.0}, {3000, "gain", 0.5}};
    for (const At& a : changes)
        rig.changeAt(a.param, a.value, a.frame / 44100.0);
    int position = 0;
    for (int n : blocks) {
        for (int q = 0; q < rig.stream->queueCount; ++q) {
            const QWELTBufferHandle b = rig.context.acquireBuffer(n * 8);
            double* data = rig.context.resolve(b);
            for (int t = 0; t < n; ++t)
                data[t] = 0.001 * (position + t) - q;
            EXPECT_TRUE(rig.stream->queues[q]->append(b, n));
        }
        position += n;
        rig.process();
    }
    std::vector<double> out = rig.sink->frames[0];
    out.insert(out.end(), rig.sink->frames[1].begin(), rig.sink->frames[1].end());
    return out;
}

} // namespace

TEST(CAudioProcessTerminalRealTime, OutputDoesNotDependOnBlockSplits)
{
    const std::vector<double> whole = runWithBlocks(std::vector<int>(8, 512));
    ASSERT_EQ(whole.size(), 2u * 4096u);
    std::mt19937 random(19);
    for (int trial = 0; trial < 5; ++trial) {
        SCOPED_TRACE(trial);
        std::vector<int> blocks;
        for (int left = 4096; left > 0;) {
            const int n = std::min(left, std::uniform_int_distribution<int>(1, 512)(random));
            blocks.push_back(n);
            left -= n;
        }
        const std::vector<double> split = runWithBlocks(blocks);
        ASSERT_EQ(split.size(), whole.size());
        for (size_t t = 0; t < whole.size(); ++t)
            ASSERT_EQ(split[t], whole[t]) << "frame " << t % 4096 << " of channel " << t / 4096;
    }
}

TEST(CAudioProcessTerminalRealTime, RestartsAfterTheFirstAllocateAndLockNothing)
{
    Rig rig(smoothDef());
    rig.wire({{0, 0}, {1, 0}});
    rig.run(512);   // the first block arranges the items
    // One cycle of a smooth restart makes every module, ramp, record and buffer the next
    // cycle needs; the second cycle is counted.
    for (int cycle = 0; cycle < 2; ++cycle) {
        SCOPED_TRACE(cycle);
        rig.change("gain", cycle == 0 ? 0.5 : 1.5);
        for (int block = 0; block < 4; ++block) {
            rig.feed(512);
            const bool counted = cycle == 1;
            if (counted) {
                CAllocationProbe::start();
                pwtest::libcAllocations = 0;
                pwtest::libcLocks = 0;
                pwtest::libcCounting = true;
            }
            rig.terminal->run();
            if (counted) {
                pwtest::libcCounting = false;
                CAllocationProbe::stop();
                EXPECT_EQ(CAllocationProbe::requestCount(), 0) << "block " << block;
                EXPECT_EQ(pwtest::libcAllocations.load(), 0) << "block " << block;
                EXPECT_EQ(pwtest::libcLocks.load(), 0) << "block " << block;
            }
            rig.sink->run();   // the test's sink records into vectors: not counted
        }
        EXPECT_EQ(rig.terminal->retiringItems.count(), 0);
        EXPECT_EQ(rig.terminal->spareModules.count(), 2) << "each channel's fade left its module";
    }
    EXPECT_EQ(rig.sink->frames[0].back(), 1.5);
}
