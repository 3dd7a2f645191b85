// The product's whole graph in one instance at 48 kHz, block 512: ns per block and per frame
// with 2 and 8 channels, for the Precise and the Legacy algorithm, with and without the host
// automating group 0's transient gain once per block, and oversampled 2, 4 and 8 times (each
// factor's cost against 1x printed last). Beside it a plain loop: a two-follower
// transient shaper per channel (a fast and a slow envelope, their difference driving the
// gain), the least a transient shaper does per frame, and the ratio of the two.
//
// A block of the graph is what the host wrapper runs per host block: the visualisation
// collector's step, the dispatch of the pending parameter changes, the main process and the
// reading of its output; filling the input is counted too (the host's conversion into the
// graph's buffers). Targets: Precise, stereo, no oversampling, at most 50 ns per frame;
// Legacy at most 1.5 times Precise; oversampled, at most the factor times the same
// algorithm's cost at 1x. On a busy machine run with --benchmark_repetitions=8
// --benchmark_enable_random_interleaving=true: the fastest repetition is kept, and the
// variants' repetitions interleave, so that a ratio does not measure the load changing
// between two variants.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Audio/Kernels/CodePath.h"
#include "Product/ProductGraphRig.h"
#include "RatioReporter.h"
#include "Support/TestSupport.h"

namespace {

// The registries read the user's folders: the benchmark's are fresh and empty.
pwtest::TemporaryAppDataFolders gFolders("pw-product-graph-bench");

constexpr double kRate = 48000.0;
constexpr int kBlock = 512;

struct Variant
{
    const char* name;
    double algorithm;   // 0 Legacy, 1 Precise
    bool automated;     // the host writes group 0's transient gain before every block
    double oversampling = 1.0;   // "Auto;1x;2x;4x;8x": 1 runs at the host's rate, 2, 3, 4 at 2, 4, 8 times it
};

const Variant kVariants[] = {
    {"precise", 1.0, false},
    {"precise+automation", 1.0, true},
    {"legacy", 0.0, false},
    {"legacy+automation", 0.0, true},
    {"precise@4x", 1.0, false, 3.0},
    {"precise+automation@4x", 1.0, true, 3.0},
    {"legacy@4x", 0.0, false, 3.0},
    {"legacy+automation@4x", 0.0, true, 3.0},
    {"precise@2x", 1.0, false, 2.0},
    {"precise@8x", 1.0, false, 4.0},
    {"legacy@2x", 0.0, false, 2.0},
    {"legacy@8x", 0.0, false, 4.0},
};

std::string graphName(const Variant& v, int channels)
{
    return std::string("graph/") + v.name + "/" + std::to_string(channels) + "ch";
}

std::string loopName(int channels)
{
    return "loop/" + std::to_string(channels) + "ch";
}

// A drum-like test signal, a decaying tone restarted every quarter second (and once more
// where the table wraps), computed once: the timed blocks only convert it, as the wrapper
// converts a host's buffers. The table is in the hosts' sample format and small enough to stay
// in the cache, as a host's buffers are when it calls a plug-in, and a power of two long, so a
// frame finds its place with a mask: a remainder per frame, or a table streamed from memory,
// cost the timed blocks about a microsecond that no host's process call spends.
constexpr int kTableFrames = 1 << 14;

float drumAt(int channel, int frame)
{
    const double t = std::fmod(frame / kRate, 0.25);
    return static_cast<float>(std::sin(2.0 * M_PI * (60.0 + 20.0 * channel) * t) * std::exp(-t * 14.0));
}

const std::vector<float>& drumTable(int channel)
{
    static std::vector<std::vector<float>> tables = [] {
        std::vector<std::vector<float>> made(8, std::vector<float>(kTableFrames));
        for (int c = 0; c < 8; ++c)
            for (int t = 0; t < kTableFrames; ++t)
                made[static_cast<size_t>(c)][static_cast<size_t>(t)] = drumAt(c, t);
        return made;
    }();
    return tables[static_cast<size_t>(channel)];
}

// The tables' data, looked up once: the timed blocks then only index them.
struct Drum
{
    const float* tables[8];
    Drum()
    {
        for (int c = 0; c < 8; ++c)
            tables[c] = drumTable(c).data();
    }
    double operator()(int channel, int frame) const { return tables[channel][frame & (kTableFrames - 1)]; }
};

void graphBench(benchmark::State& state, const Variant* v, int channels)
{
    productgraph::Graph graph(kRate, channels);
    if (!graph.error.empty()) {
        state.SkipWithError(graph.error.c_str());
        return;
    }
    graph.set("modPunchwright.mainalgo", 0, {v->algorithm});
    graph.set("oversampling", 0, {v->oversampling});
    const Drum drum;
    // A host's parameter index leads the wrapper straight to the parameter: the automation
    // holds it rather than looking its name up before every block.
    brv::CAudioParam* transgain = graph.param("modPunchwright.transgain");
    int counter = 0;
    auto automate = [&] {
        const double db = -12.0 + 24.0 * ((counter++ % 97) / 96.0);
        valuestest::write(transgain, 0, 0, {std::pow(10.0, db / 20.0)});
    };
    // The first blocks make the graph's processes and size its pools.
    for (int b = 0; b < 16; ++b) {
        if (v->automated)
            automate();
        graph.block(kBlock, drum);
    }
    for (auto _ : state) {
        if (v->automated)
            automate();
        graph.block(kBlock, drum);
    }
    benchmark::DoNotOptimize(graph.sink->peak);
    if (graph.sink->nonFinite != 0)
        state.SkipWithError("the graph's output was not finite");
    state.counters["ns/frame"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kBlock,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void loopBench(benchmark::State& state, int channels)
{
    // One-pole followers at 0.5 ms and 50 ms; the gain follows their difference.
    const double fast = 1.0 - std::exp(-1.0 / (0.0005 * kRate));
    const double slow = 1.0 - std::exp(-1.0 / (0.05 * kRate));
    std::vector<std::vector<double>> in(static_cast<size_t>(channels), std::vector<double>(kBlock));
    std::vector<std::vector<double>> out = in;
    std::vector<double> envFast(static_cast<size_t>(channels), 0.0);
    std::vector<double> envSlow(static_cast<size_t>(channels), 0.0);
    const Drum drum;
    int position = 0;
    for (auto _ : state) {
        for (int c = 0; c < channels; ++c) {
            std::vector<double>& x = in[static_cast<size_t>(c)];
            for (int t = 0; t < kBlock; ++t)
                x[static_cast<size_t>(t)] = drum(c, position + t);
            std::vector<double>& y = out[static_cast<size_t>(c)];
            double f = envFast[static_cast<size_t>(c)];
            double s = envSlow[static_cast<size_t>(c)];
            for (int t = 0; t < kBlock; ++t) {
                const double a = std::fabs(x[static_cast<size_t>(t)]);
                f += (a - f) * fast;
                s += (a - s) * slow;
                y[static_cast<size_t>(t)] = x[static_cast<size_t>(t)] * (1.0 + 2.0 * std::fmax(f - s, 0.0));
            }
            envFast[static_cast<size_t>(c)] = f;
            envSlow[static_cast<size_t>(c)] = s;
        }
        position += kBlock;
        benchmark::DoNotOptimize(out[0].data());
        benchmark::ClobberMemory();
    }
}

} // namespace

int main(int argc, char** argv)
{
    (void)brv::selectCodePath();    // as the plug-in's start-up does: the kernels run its level
    (void)brv::selectAvx512();
    for (int channels : {2, 8}) {
        for (const Variant& v : kVariants)
            benchmark::RegisterBenchmark(graphName(v, channels).c_str(), graphBench, &v, channels)
                ->Unit(benchmark::kNanosecond);
        benchmark::RegisterBenchmark(loopName(channels).c_str(), loopBench, channels)->Unit(benchmark::kNanosecond);
    }
    brv::bench::RatioReporter reporter;
    if (!brv::bench::runBenchmarks(argc, argv, reporter))
        return 1;

    std::printf("\n%-20s %4s %12s %10s %12s %8s\n", "graph", "ch", "ns/block", "ns/frame", "loop", "ratio");
    for (int channels : {2, 8}) {
        auto loop = reporter.nsPerRun.find(loopName(channels));
        for (const Variant& v : kVariants) {
            auto g = reporter.nsPerRun.find(graphName(v, channels));
            if (g == reporter.nsPerRun.end() || loop == reporter.nsPerRun.end())
                continue;
            std::printf("%-24s %4d %12.1f %10.2f %12.1f %8.2f\n", v.name, channels, g->second, g->second / kBlock,
                        loop->second, g->second / loop->second);
        }
    }
    auto precise = reporter.nsPerRun.find(graphName(kVariants[0], 2));
    auto legacy = reporter.nsPerRun.find(graphName(kVariants[2], 2));
    if (precise != reporter.nsPerRun.end() && legacy != reporter.nsPerRun.end())
        std::printf("\nPrecise stereo: %.2f ns/frame (target <= 50); Legacy / Precise: %.2f (target <= 1.5)\n",
                    precise->second / kBlock, legacy->second / precise->second);
    // Each oversampling factor's whole cost against the same algorithm at 1x: target at most
    // the factor.
    for (int channels : {2, 8}) {
        for (const char* algorithm : {"precise", "legacy"}) {
            auto base = reporter.nsPerRun.find("graph/" + std::string(algorithm) + "/" + std::to_string(channels) + "ch");
            if (base == reporter.nsPerRun.end())
                continue;
            std::string line;
            for (int factor : {2, 4, 8}) {
                auto raised = reporter.nsPerRun.find("graph/" + std::string(algorithm) + "@" + std::to_string(factor)
                                                     + "x/" + std::to_string(channels) + "ch");
                if (raised == reporter.nsPerRun.end())
                    continue;
                char part[64];
                std::snprintf(part, sizeof part, "  %dx %.2f (target <= %d)", factor, raised->second / base->second,
                              factor);
                line += part;
            }
            if (!line.empty())
                std::printf("%s %dch, cost / 1x:%s\n", algorithm, channels, line.c_str());
        }
    }
    return 0;
}
