// The decimator and the interpolator keep their state across blocks: the same signal cut into
// blocks of 512 or into random blocks of 1 to 512 frames gives the same output, bit for bit
// (the decimator's one-sample delay lines take in every step, also one that keeps no
// sample). After the first block nothing on their audio path allocates or takes a lock.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <vector>

#include "Audio/Modules/CModDecimator.h"
#include "Audio/Modules/CModInterpolator.h"
#include "Audio/Modules/RateChangerTestSupport.h"
#include "Core/Base/CAllocator.h"
// ModulesAcrossBlocksTest.cpp defines the hooks of this program.
#define PW_LIBC_HOOKS_ELSEWHERE
#include "Support/LibcCountingHooks.h"

using namespace brv;
using ratetest::RateRun;

namespace {

using Output = std::map<int32_t, std::vector<double>>;

struct Case
{
    const char* what;
    int latency;
    Output (*run)(int latency, const std::vector<int>& blocks, bool countAfterWarmUp);
};

/// Runs P over the blocks; with countAfterWarmUp, first warms up and then counts the
/// allocations and locks of the blocks (the test's own writer excluded).
template <class P>
Output runBlocks(int latency, const std::vector<int>& blocks, bool countAfterWarmUp)
{
    RateRun<P> run(2, latency);
    if (countAfterWarmUp) {
        run.sink.keep = false;
        // The first blocks size the context's buffer slots for the longest steps.
        for (bool random : {false, true})
            for (int n : moduletest::blockSplit(8192, random, 7))
                run.step(n);
        pwtest::libcAllocations = 0;
        pwtest::libcLocks = 0;
        CAllocationProbe::start();
        for (int n : blocks) {
            run.writer->append(n, ratetest::feed);
            pwtest::libcCounting = true;
            run.process.run();
            run.sink.run();
            pwtest::libcCounting = false;
        }
        CAllocationProbe::stop();
        EXPECT_EQ(CAllocationProbe::requestCount(), 0);
        EXPECT_EQ(pwtest::libcAllocations.load(), 0);
        EXPECT_EQ(pwtest::libcLocks.load(), 0);
        return {};
    }
    for (int n : blocks)
        run.step(n);
    Output out;
    for (auto& [tag, received] : run.sink.byTag)
        out[tag] = received.frames;
    return out;
}

const Case kCases[] = {
    {"decimator, even latency", 6, runBlocks<CModDecimator>},
    {"decimator, odd latency: delay lines", 5, runBlocks<CModDecimator>},
    {"interpolator", 5, runBlocks<CModInterpolator>},
};

} // namespace

TEST(RateChangers, OutputDoesNotDependOnHowBlocksAreSplit)
{
    constexpr int kFrames = 4097;
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        const Output whole = c.run(c.latency, moduletest::blockSplit(kFrames, false, 0), false);
        ASSERT_EQ(whole.size(), 2u);
        for (unsigned seed : {1u, 2u, 3u}) {
            SCOPED_TRACE(seed);
            EXPECT_EQ(c.run(c.latency, moduletest::blockSplit(kFrames, true, seed), false), whole);
        }
        // Single frames: every other step of the decimator keeps nothing.
        EXPECT_EQ(c.run(c.latency, std::vector<int>(kFrames, 1), false), whole);
    }
}

TEST(RateChangers, NothingAllocatesOrLocksAfterTheFirstBlock)
{
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        c.run(c.latency, moduletest::blockSplit(8192, true, 8), true);
    }
}
