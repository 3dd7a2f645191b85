// The partitioned FFT convolution against a direct loop over the same taps: stereo, blocks of
// 512 frames, base block 128, the product's filter lengths (54 and 518 taps) and a long
// response (44100 taps). Prints ns per frame (the mean over a stream, and the worst block,
// where the long partitions do their work), the ratio to the loop, and the C library
// allocations and locks after the first block.
#include <benchmark/benchmark.h>

#include <time.h>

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

// The plain reference: y[n] = sum h[k]·x[n − k] over a history of the last taps − 1 frames.
struct DirectRig
{
    std::vector<double> h;
    std::vector<double> line[kChannels];   // taps − 1 old frames, then the block
    std::vector<double> in[kChannels];
    std::vector<double> out[kChannels];

    explicit DirectRig(int taps) : h(noise(taps, 1.0, 1))
    {
        for (int c = 0; c < kChannels; ++c) {
            line[c].assign(static_cast<size_t>(taps - 1 + kBlock), 0.0);
            in[c] = noise(kBlock, 1.0, 2 + c);
            out[c].assign(kBlock, 0.0);
        }
    }

    void block()
    {
        const int taps = static_cast<int>(h.size());
        for (int c = 0; c < kChannels; ++c) {
            double* l = line[c].data();
            std::copy(l + kBlock, l + kBlock + taps - 1, l);
            std::copy(in[c].begin(), in[c].end(), l + taps - 1);
            for (int n = 0; n < kBlock; ++n) {
                const double* x = l + n + taps - 1;
                double sum = 0.0;
                for (int k = 0; k < taps; ++k)
                    sum += h[static_cast<size_t>(k)] * x[-k];
                out[c][static_cast<size_t>(n)] = sum;
            }
        }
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

// This thread's processor time in ns: a block preempted by the neighbours' load does not
// count that wait.
double threadNs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return 1e9 * static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec);
}

struct CpuFigures
{
    double meanNs = 0.0;    // per block, over whole periods
    double worstNs = 0.0;   // the slowest block
};

// Passes over two periods of the longest partition (whose work all falls in one block): the
// mean block, and the slowest block of a pass taken as the least over five passes, since a
// spike that one pass alone shows is the machine's and the block every pass shows is the
// code's.
template <typename Rig>
CpuFigures measure(Rig& rig, int period)
{
    const int blocks = std::max(16, 2 * period);
    CpuFigures f;
    double total = 0.0;
    for (int pass = 0; pass < 5; ++pass) {
        double worst = 0.0;
        for (int b = 0; b < blocks; ++b) {
            const double start = threadNs();
            rig.block();
            const double ns = threadNs() - start;
            total += ns;
            worst = std::max(worst, ns);
        }
        f.worstNs = pass == 0 ? worst : std::min(f.worstNs, worst);
    }
    f.meanNs = total / (5.0 * blocks);
    return f;
}

} // namespace

int main(int argc, char** argv)
{
    for (int taps : kTapCounts) {
        benchmark::RegisterBenchmark(convName(taps).c_str(), convBench, taps)->Unit(benchmark::kNanosecond);
        benchmark::RegisterBenchmark(directName(taps).c_str(), directBench, taps)->Unit(benchmark::kNanosecond);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    brv::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    // The same in this thread's processor time, which the neighbours' load does not inflate.
    std::printf("\nstereo, block %d, base block %d: processor ns per frame\n", kBlock, kBaseBlock);
    std::printf("%8s %12s %12s %12s %12s\n", "taps", "conv", "conv worst", "direct", "direct/conv");
    for (int taps : kTapCounts) {
        ConvRig conv(taps);
        conv.block();
        const CpuFigures c = measure(conv, std::max(1, conv.longestBlock / kBlock));
        DirectRig direct(taps);
        const CpuFigures d = measure(direct, taps > 10000 ? 1 : 8);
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
