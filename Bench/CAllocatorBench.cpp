// Allocate/free pairs of the framework allocator against the C library's malloc/free, on one
// thread and on four threads sharing the same size classes.

#include <benchmark/benchmark.h>

#include <cstdlib>

#include "Core/Base/CAllocator.h"

namespace {

// A mix of the sizes the framework asks for most: strings, map nodes, small arrays.
constexpr size_t kSizes[] = {24, 48, 64, 96, 40, 160, 32, 300};
constexpr int kBatch = 64;

void BM_FrameworkAllocator(benchmark::State& state)
{
    void* blocks[kBatch];
    for (auto _ : state) {
        for (int i = 0; i < kBatch; ++i)
            blocks[i] = brv::allocateBlock(kSizes[i % 8]);
        benchmark::DoNotOptimize(blocks);
        for (int i = kBatch - 1; i >= 0; --i)
            brv::freeBlock(blocks[i]);
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}

void BM_Malloc(benchmark::State& state)
{
    void* blocks[kBatch];
    for (auto _ : state) {
        for (int i = 0; i < kBatch; ++i)
            blocks[i] = std::malloc(kSizes[i % 8]);
        benchmark::DoNotOptimize(blocks);
        for (int i = kBatch - 1; i >= 0; --i)
            std::free(blocks[i]);
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}

} // namespace

BENCHMARK(BM_FrameworkAllocator)->Threads(1)->Threads(4)->UseRealTime();
BENCHMARK(BM_Malloc)->Threads(1)->Threads(4)->UseRealTime();

BENCHMARK_MAIN();
