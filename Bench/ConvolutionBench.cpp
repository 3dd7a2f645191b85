// The partitioned FFT convolution against a direct loop over the same taps: stereo, blocks of
// 512 frames, base block 128, the product's filter lengths (54 and 518 taps) and a long
// response (44100 taps). Prints ns per frame (the mean over a stream, and the worst block,
// where the long partitions do their work), the ratio to the loop, and the C library
// allocations and locks after the first block.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "Audio/FFT/QWELTConvSegment.h"
#include "Audio/FFT/QWELTConvolution.h"
#include "Audio/FFT/QWELTImpulseChunk.h"
#include "Audio/Kernels/QWELTContext.h"
#include "Audio/Kernels/SignalKernelSupport.h"
#include "BlockTiming.h"
#include "RatioReporter.h"
#include "Support/LibcCountingHooks.h"

using namespace brv;
using brv::test::noise;

namespace {

constexpr int kBlock = 512;
constexpr int kChannels = 2;
constexpr int kBaseBlock = 128;
constexpr int kTapCounts[] = {54, 518, 44100};

// Two channels of one FIR through the convolution, as a filter module would run them.
struct ConvRig
{
    std::unique_ptr<QWELTContext> context{new QWELTContext()};
    QWELTConvolution conv[kChannels];
    QWELTBufferHandle in[kChannels];
    QWELTBufferHandle out[kChannels];
    int32_t longestBlock = 0;   // frames between the largest partition's block ends

    explicit ConvRig(int taps)
    {
        const std::vector<double> h = noise(taps, 1.0, 1);
        const QWELTBufferHandle tapBuffer = context->acquireBuffer(8 * taps);
        std::copy(h.begin(), h.end(), context->resolve(tapBuffer));
        const QWELTImpulseChunk chain{context.get(), tapBuffer, taps, nullptr};
        for (int c = 0; c < kChannels; ++c) {
            if (!conv[c].build(context.get(), kBaseBlock, taps, &chain))
                std::abort();
            in[c] = context->acquireBuffer(8 * kBlock);
            out[c] = context->acquireBuffer(8 * kBlock);
            const std::vector<double> x = noise(kBlock, 1.0, 2 + c);
            std::copy(x.begin(), x.end(), context->resolve(in[c]));
        }
        context->releaseBuffer(tapBuffer);
        for (int s = 0; s < conv[0].segmentCount(); ++s)
            longestBlock = std::max(longestBlock, 1 << conv[0].segment(s)->order());
    }

    void block()
    {
        for (int c = 0; c < kChannels; ++c)
            conv[c].process(in[c], out[c], kBlock);
    }
};

// The plain reference over the same taps and inputs.
struct DirectRig : brv::bench::DirectConvolver
{
    explicit DirectRig(int taps)
        : DirectConvolver(noise(taps, 1.0, 1), {noise(kBlock, 1.0, 2), noise(kBlock, 1.0, 3)})
    {
    }
};

void convBench(benchmark::State& state, int taps)
{
    ConvRig rig(taps);
    rig.block();
    for (auto _ : state) {
        rig.block();
        benchmark::DoNotOptimize(rig.context->resolve(rig.out[0])[0]);
    }
}

void directBench(benchmark::State& state, int taps)
{
    DirectRig rig(taps);
    for (auto _ : state) {
        rig.block();
        benchmark::DoNotOptimize(rig.out[0][0]);
    }
}

std::string convName(int taps) { return "conv/" + std::to_string(taps); }
std::string directName(int taps) { return "direct/" + std::to_string(taps); }

} // namespace

int main(int argc, char** argv)
{
    for (int taps : kTapCounts) {
        benchmark::RegisterBenchmark(convName(taps).c_str(), convBench, taps)->Unit(benchmark::kNanosecond);
        benchmark::RegisterBenchmark(directName(taps).c_str(), directBench, taps)->Unit(benchmark::kNanosecond);
    }
    brv::bench::RatioReporter reporter;
    if (!brv::bench::runBenchmarks(argc, argv, reporter))
        return 1;

    // The same in this thread's processor time, which the neighbours' load does not inflate.
    std::printf("\nstereo, block %d, base block %d: processor ns per frame\n", kBlock, kBaseBlock);
    std::printf("%8s %12s %12s %12s %12s\n", "taps", "conv", "conv worst", "direct", "direct/conv");
    for (int taps : kTapCounts) {
        ConvRig conv(taps);
        conv.block();
        const brv::bench::CpuFigures c = brv::bench::measureBlocks(conv, std::max(1, conv.longestBlock / kBlock));
        DirectRig direct(taps);
        const brv::bench::CpuFigures d = brv::bench::measureBlocks(direct, taps > 10000 ? 1 : 8);
        std::printf("%8d %12.2f %12.2f %12.2f %12.2f\n", taps, c.meanNs / kBlock, c.worstNs / kBlock, d.meanNs / kBlock,
                    d.meanNs / c.meanNs);
    }

    std::printf("\n%8s %12s %6s %12s\n", "taps", "allocations", "locks", "slot growth");
    for (int taps : kTapCounts) {
        ConvRig rig(taps);
        rig.block();   // the first block makes what later ones reuse
        int used = 0;
        for (const QWELTBufferSlot& slot : rig.context->slots)
            used += slot.capacity;
        pwtest::libcAllocations = 0;
        pwtest::libcLocks = 0;
        pwtest::libcCounting = true;
        for (int b = 0; b < std::max(64, 4 * rig.longestBlock / kBlock); ++b)
            rig.block();
        pwtest::libcCounting = false;
        int after = 0;
        for (const QWELTBufferSlot& slot : rig.context->slots)
            after += slot.capacity;
        std::printf("%8d %12d %6d %12d\n", taps, pwtest::libcAllocations.load(), pwtest::libcLocks.load(), after - used);
    }
    return 0;
}
