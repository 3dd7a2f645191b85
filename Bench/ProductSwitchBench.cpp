// The product's whole graph in one instance at 48 kHz stereo, block 512: the cost of the
// block that carries a switch of the algorithm ("Algorit", Legacy and Precise in turn), of
// the processing mode or of the oversampling ("Oversmp"), beside a steady block of the same
// graph, and the ratio of the two. Target: a switch block at most 3 times a steady block.
//
// Each timed block is measured in this thread's processor time, and its requests to the
// framework's allocator are counted (allocs/block); the blocks between two switches (the
// settings settling) are run untimed. Every setting has run once before the
// timing starts, as it has in an instance the user has tried the setting in.
//
// A setting changes what a steady block costs (8x oversampling runs the processing at 8
// times the rate, the algorithms differ): each switch block is set beside a steady block of
// the settings it switches to ("steady at" below, the same values in the same turn, timed
// once the settings have settled) as well as beside the default settings' steady block.

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "Audio/Kernels/CodePath.h"
#include "Core/Base/CAllocator.h"
#include "BlockTiming.h"
#include "Product/ProductGraphRig.h"
#include "RatioReporter.h"
#include "Support/TestSupport.h"

namespace {

// The registries read the user's folders: the benchmark's are fresh and empty.
pwtest::TemporaryAppDataFolders gFolders("pw-product-switch-bench");

constexpr double kRate = 48000.0;
constexpr int kBlock = 512;
constexpr int kSettleBlocks = 4;

struct Setting
{
    const char* name;
    const char* param;              // below plugin.modMain
    std::vector<double> values;     // gone through in turn, one per timed block
};

const Setting kSettings[] = {
    {"algorithm", "modPunchwright.mainalgo", {0.0, 1.0}},
    {"procmode", "modPunchwright.procmode", {2.0, 4.0, 0.0}},
    {"oversampling", "oversampling", {3.0, 1.0}},
};

double drum(int channel, int frame)
{
    const double t = std::fmod(frame / kRate, 0.25);
    return std::sin(2.0 * M_PI * (60.0 + 20.0 * channel) * t) * std::exp(-t * 14.0);
}

/// One instance, warmed: every value of every setting has run.
struct Instance
{
    Instance() : graph(kRate, 2)
    {
        for (int b = 0; b < 16; ++b)
            block();
        for (const Setting& s : kSettings)
            for (double v : s.values) {
                graph.set(s.param, 0, {v});
                for (int b = 0; b < kSettleBlocks; ++b)
                    block();
            }
    }
    void block()
    {
        graph.block(kBlock, [this](int c, int t) { return drum(c, at + t); });
        at += kBlock;
    }
    /// One block, timed in this thread's processor time (s); its requests to the framework's
    /// allocator are added to requests.
    double timedBlock(int64_t& requests)
    {
        graph.feed(kBlock, [this](int c, int t) { return drum(c, at + t); });
        brv::CAllocationProbe::start();
        const double start = brv::bench::threadNs();
        graph.process(kBlock);
        const double ns = brv::bench::threadNs() - start;
        brv::CAllocationProbe::stop();
        requests += brv::CAllocationProbe::requestCount();
        at += kBlock;
        return ns * 1e-9;
    }

    productgraph::Graph graph;
    int at = 0;
};

void steadyBench(benchmark::State& state)
{
    Instance instance;
    if (!instance.graph.error.empty()) {
        state.SkipWithError(instance.graph.error.c_str());
        return;
    }
    int64_t requests = 0;
    for (auto _ : state)
        state.SetIterationTime(instance.timedBlock(requests));
    state.counters["allocs/block"] = static_cast<double>(requests) / static_cast<double>(state.iterations());
}

/// timeSwitch: the block that carries each switch is timed; otherwise the steady block after
/// the settling ones, at the values switched to.
void settingBench(benchmark::State& state, const Setting* s, bool timeSwitch)
{
    Instance instance;
    if (!instance.graph.error.empty()) {
        state.SkipWithError(instance.graph.error.c_str());
        return;
    }
    size_t next = 0;
    int64_t requests = 0;
    for (auto _ : state) {
        instance.graph.set(s->param, 0, {s->values[next]});
        next = (next + 1) % s->values.size();
        if (timeSwitch) {
            state.SetIterationTime(instance.timedBlock(requests));
            for (int b = 0; b < kSettleBlocks; ++b)
                instance.block();
        } else {
            for (int b = 0; b <= kSettleBlocks; ++b)
                instance.block();
            state.SetIterationTime(instance.timedBlock(requests));
        }
    }
    state.counters["allocs/block"] = static_cast<double>(requests) / static_cast<double>(state.iterations());
    if (instance.graph.sink->nonFinite != 0)
        state.SkipWithError("the graph's output was not finite");
}

} // namespace

int main(int argc, char** argv)
{
    (void)brv::selectCodePath();    // as the plug-in's start-up does: the kernels run its level
    (void)brv::selectAvx512();
    {
        // What one instance, every setting tried, holds of the C heap (the framework's
        // allocator takes its chunks there too), before anything else has run.
        const size_t before = mallinfo2().uordblks;
        auto* instance = new Instance;
        const size_t held = mallinfo2().uordblks - before;
        delete instance;
        std::printf("One warmed instance holds %.1f KiB of the C heap.\n", static_cast<double>(held) / 1024.0);
    }
    benchmark::RegisterBenchmark("steady", steadyBench)->UseManualTime()->Unit(benchmark::kMicrosecond);
    for (const Setting& s : kSettings) {
        benchmark::RegisterBenchmark((std::string("switch/") + s.name).c_str(), settingBench, &s, true)
            ->UseManualTime()
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark((std::string("steady-at/") + s.name).c_str(), settingBench, &s, false)
            ->UseManualTime()
            ->Unit(benchmark::kMicrosecond);
    }
    brv::bench::RatioReporter reporter;
    if (!brv::bench::runBenchmarks(argc, argv, reporter))
        return 1;

    auto steady = reporter.nsPerRun.find("steady/manual_time");
    if (steady == reporter.nsPerRun.end())
        return 0;
    std::printf("\n%-14s %10s %12s %10s %12s %10s\n", "switch", "switch us", "steady at us", "ratio",
                "default us", "ratio");
    for (const Setting& s : kSettings) {
        auto found = reporter.nsPerRun.find(std::string("switch/") + s.name + "/manual_time");
        auto at = reporter.nsPerRun.find(std::string("steady-at/") + s.name + "/manual_time");
        if (found == reporter.nsPerRun.end() || at == reporter.nsPerRun.end())
            continue;
        // The reporter keeps each benchmark's time in its unit, microseconds here.
        std::printf("%-14s %10.1f %12.1f %10.2f %12.1f %10.2f\n", s.name, found->second, at->second,
                    found->second / at->second, steady->second, found->second / steady->second);
    }
    std::printf("\nTarget: a switch block at most 3 times a steady block of the settings it switches to.\n");
    return 0;
}
