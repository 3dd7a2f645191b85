// The FIR filter module in a terminal between an external input and a sink, stereo, 44100 Hz,
// 512-frame blocks, base block 128 ("latency" 7), with the FIR low-pass generator's designs
// of the product's lengths (54 and 518 taps) and a long one (44100 taps). Beside it a plain
// loop convolves the same taps directly. After the runs a table gives ns per frame (both
// channels), the mean and the worst block in this thread's processor time, the ratio of the
// loop to the module, and the C library's allocations and locks over the blocks after the
// first 16 (target: 0 each).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "Audio/FFT/QWELTConvSegment.h"
#include "Audio/FFT/QWELTConvolution.h"
#include "Audio/Modules/FilterModuleRig.h"
#include "Audio/Modules/QWELTConvolutionHolder.h"
#include "BlockTiming.h"
#include "RatioReporter.h"
#include "Support/LibcCountingHooks.h"

using namespace brv;

namespace {

constexpr int kBlock = 512;
constexpr int kChannels = 2;

/// A FIR low-pass of taps taps: 2v + 1 windowed taps convolved with themselves 2^power times.
struct Filter
{
    int taps;
    int v;
    int power;
};
constexpr Filter kFilters[] = {{54, 13, 1}, {518, 129, 1}, {44100, 5512, 2}};

filtermodtest::FirSettings settingsOf(const Filter& f)
{
    filtermodtest::FirSettings s;
    s.length = filtermodtest::firLength(f.v, s.freq);
    s.power = std::to_string(f.power);
    return s;
}

std::vector<std::vector<double>> makeBlock()
{
    std::vector<std::vector<double>> block(kChannels, std::vector<double>(kBlock));
    for (int c = 0; c < kChannels; ++c)
        for (int t = 0; t < kBlock; ++t)
            block[static_cast<size_t>(c)][static_cast<size_t>(t)] = filtermodtest::twoTones(c, t);
    return block;
}

/// The module in its rig, fed the same block again and again.
struct ModuleRig
{
    explicit ModuleRig(const Filter& f) : rig(filtermodtest::firNode(settingsOf(f))), input(makeBlock())
    {
        filtermodtest::makeGenArray(rig);
        rig.wire({{0, 0}, {1, 0}});
        for (int b = 0; b < 16; ++b)
            block();
        const auto* module = rig.moduleOf<CModFilterFIRModule>(0);
        const QWELTConvolution* convolution =
            module->convolution() != nullptr ? module->convolution()->currentConvolution() : nullptr;
        if (convolution == nullptr || convolution->segmentCount() == 0)
            std::abort();
        for (int s = 0; s < convolution->segmentCount(); ++s)
            longestBlock = std::max(longestBlock, 1 << convolution->segment(s)->order());
    }
    void block()
    {
        rig.feedBlock(kBlock, input);
        rig.process();
        rig.dropOutput();
    }
    envtest::Rig rig;
    std::vector<std::vector<double>> input;
    int longestBlock = 0;   // frames between the largest partition's block ends
};

/// The plain reference: the same taps convolved directly.
struct DirectRig : brv::bench::DirectConvolver
{
    explicit DirectRig(const Filter& f) : DirectConvolver(tapsOf(f), makeBlock()) {}

    static std::vector<double> tapsOf(const Filter& f)
    {
        envtest::Rig designer(filtermodtest::firNode(settingsOf(f)));
        const std::vector<CAudioFilterGen*> gens = filtermodtest::makeGenArray(designer);
        const filtermodtest::FirSettings s = settingsOf(f);
        std::vector<double> h = filtermodtest::firTaps(*gens[3], s.freq, s.length, f.power, filtermodtest::kRate).h;
        if (static_cast<int>(h.size()) != f.taps)
            std::abort();
        return h;
    }
};

void moduleBench(benchmark::State& state, const Filter* f)
{
    ModuleRig rig(*f);
    for (auto _ : state)
        rig.block();
}

void directBench(benchmark::State& state, const Filter* f)
{
    DirectRig rig(*f);
    for (auto _ : state) {
        rig.block();
        benchmark::DoNotOptimize(rig.out[0].data());
    }
}

std::string moduleName(const Filter& f) { return "fir-module/" + std::to_string(f.taps); }
std::string directName(const Filter& f) { return "direct/" + std::to_string(f.taps); }

} // namespace

int main(int argc, char** argv)
{
    for (const Filter& f : kFilters) {
        benchmark::RegisterBenchmark(moduleName(f).c_str(), moduleBench, &f)->Unit(benchmark::kNanosecond);
        benchmark::RegisterBenchmark(directName(f).c_str(), directBench, &f)->Unit(benchmark::kNanosecond);
    }
    brv::bench::RatioReporter reporter;
    if (!brv::bench::runBenchmarks(argc, argv, reporter))
        return 1;

    std::printf("\nFIR module, stereo, block %d, base block 128: processor ns per frame\n", kBlock);
    std::printf("%8s %12s %12s %12s %12s %12s %6s\n", "taps", "module", "worst", "direct", "direct/mod", "allocations",
                "locks");
    for (const Filter& f : kFilters) {
        ModuleRig module(f);
        const brv::bench::CpuFigures m = brv::bench::measureBlocks(module, std::max(1, module.longestBlock / kBlock));
        DirectRig direct(f);
        const brv::bench::CpuFigures d = brv::bench::measureBlocks(direct, f.taps > 10000 ? 1 : 8);
        pwtest::libcAllocations = 0;
        pwtest::libcLocks = 0;
        for (int b = 0; b < std::max(64, 4 * module.longestBlock / kBlock); ++b) {
            module.rig.feedBlock(kBlock, module.input);
            pwtest::libcCounting = true;
            module.rig.process();
            pwtest::libcCounting = false;
            module.rig.dropOutput();
        }
        std::printf("%8d %12.2f %12.2f %12.2f %12.2f %12d %6d\n", f.taps, m.meanNs / kBlock, m.worstNs / kBlock,
                    d.meanNs / kBlock, d.meanNs / m.meanNs, pwtest::libcAllocations.load(), pwtest::libcLocks.load());
    }
    return 0;
}
