#pragma once

// What the drawing benchmarks count of the allocations their timed runs make: the framework
// allocator's requests and the C library's allocations (through the tests' hooks, which the
// benchmark's source includes first), summed with the runs they came from.

#include <cstdint>

#include "Core/Base/CAllocator.h"
#include "Support/LibcCountingHooks.h"

namespace brv::bench {

struct AllocationCounts
{
    int64_t frameworkRequests = 0;
    int64_t libcAllocations = 0;
    int64_t runs = 0;

    /// Counts from zero, the framework's requests and the C library's allocations.
    static void start()
    {
        CAllocationProbe::start();
        pwtest::libcAllocations = 0;
        pwtest::libcCounting = true;
    }
    /// Stops counting and adds what was counted since start, over runs runs.
    void stop(int64_t runCount)
    {
        pwtest::libcCounting = false;
        CAllocationProbe::stop();
        frameworkRequests += CAllocationProbe::requestCount();
        libcAllocations += pwtest::libcAllocations.load();
        runs += runCount;
    }
};

} // namespace brv::bench
