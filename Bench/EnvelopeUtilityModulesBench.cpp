// The envelope, transient and utility modules, each alone in a terminal between an external
// input and a sink, at 44100 Hz in 512-frame blocks with 2 and 8 channels: "steady" with its
// parameters still, "change" with a parameter written before every block (the gain's "gain",
// the first parameter of every other module that has one). Beside them a plain loop reads
// each channel's block and writes a scaled copy, the least work any module does. After the
// runs a table gives ns per frame (per channel) and the ratio to the loop, and the
// allocations and locks counted over 64 blocks after the first 16 (target: 0 each).

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "Audio/Modules/EnvModuleRig.h"
#include "RatioReporter.h"
#include "Support/LibcCountingHooks.h"

using namespace brv;

namespace {

constexpr int kBlock = 512;

struct Module
{
    const char* name;
    const char* type;
    graphtest::AttrList attributes;
    std::vector<std::pair<std::string, std::string>> params;
    bool side;
};

const std::vector<Module>& modules()
{
    static const std::vector<Module> list = {
        {"alphaenv", "audio:modAlphaEnv", {}, {{"attack", "0.0005"}, {"release", "0.02"}}, false},
        {"alphacomp", "audio:modAlphaComp", {}, {{"threshold", "-12"}, {"ratio", "0.05"}, {"knee", "6"}}, false},
        {"alphatr", "audio:modAlphaTR", {}, {}, true},
        {"damper", "audio:modAlphaTRDamper", {}, {{"minattack", "0.0001"}, {"maxattack", "0.05"}}, false},
        {"glissenv", "audio:modGlissEnv", {}, {{"attack", "0.01"}, {"release", "0.1"}}, true},
        {"glissenvrls", "audio:modGlissEnvRls", {}, {{"invert", "1"}}, false},
        {"glissenvsus", "audio:modGlissEnvSus", {}, {{"invert", "0"}}, false},
        {"gain", "audio:modGain", {{"is-smooth-update", "true"}, {"xfade-length", "0.015"}},
         {{"gain", "0.5"}, {"mute", "0"}, {"phaseinvert", "0"}}, false},
        {"bypass", "audio:modBypass", {{"is-smooth-update", "true"}, {"xfade-length", "0.015"}},
         {{"enable", "0"}, {"group-solo", "0"}}, true},
        {"abs", "audio:modAbs", {}, {}, false},
        {"denorm", "audio:modDenorm", {}, {}, false},
        {"latency", "audio:modLatencyUniformer", {{"latencies", "44100=502"}}, {}, false},
    };
    return list;
}

/// One block per channel, fed again every block: a decaying tone of a level module's range.
std::vector<std::vector<double>> makeBlock(int channels)
{
    std::vector<std::vector<double>> block(static_cast<size_t>(channels), std::vector<double>(kBlock));
    for (int c = 0; c < channels; ++c)
        for (int t = 0; t < kBlock; ++t)
            block[static_cast<size_t>(c)][static_cast<size_t>(t)] =
                0.5 * std::fabs(std::sin(t * (0.01 + 0.003 * c))) * std::exp(-t / 900.0);
    return block;
}

/// The module in its rig, fed and run a block at a time.
struct Bench
{
    Bench(const Module& m, int channels)
        : rig(envtest::moduleNode(m.type, m.attributes, m.params)), module(m), input(makeBlock(channels))
    {
        std::vector<envtest::Channel> layout;
        for (int c = 0; c < channels; ++c)
            layout.push_back({c, 0});
        rig.wire(layout, 44100.0, m.side ? layout : std::vector<envtest::Channel>{});
    }
    /// One block; with change, the module's first parameter is written first (alternating
    /// between two values, so that each write is a change).
    void block(bool change)
    {
        if (change && !module.params.empty()) {
            const double value = std::atof(module.params[0].second.c_str());
            rig.change(module.params[0].first.c_str(), (flip = !flip) ? value * 0.5 : value);
        }
        rig.feedBlock(kBlock, input);
        rig.process();
        rig.dropOutput();
    }
    envtest::Rig rig;
    const Module& module;
    std::vector<std::vector<double>> input;
    bool flip = false;
};

void moduleBench(benchmark::State& state, const Module* m, int channels, bool change)
{
    Bench bench(*m, channels);
    for (int b = 0; b < 16; ++b)
        bench.block(change);
    for (auto _ : state)
        bench.block(change);
}

void loopBench(benchmark::State& state, int channels)
{
    std::vector<double> in(static_cast<size_t>(kBlock * channels), 0.25);
    std::vector<double> out(static_cast<size_t>(kBlock * channels));
    for (auto _ : state) {
        for (int c = 0; c < channels; ++c) {
            const double* a = &in[static_cast<size_t>(c * kBlock)];
            double* o = &out[static_cast<size_t>(c * kBlock)];
            for (int t = 0; t < kBlock; ++t)
                o[t] = a[t] * 0.5;
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
}

std::string moduleName(const Module& m, int channels, bool change)
{
    return std::string("module/") + m.name + "/" + std::to_string(channels) + "ch/" + (change ? "change" : "steady");
}

std::string loopName(int channels)
{
    return "loop/" + std::to_string(channels) + "ch";
}

} // namespace

int main(int argc, char** argv)
{
    for (int channels : {2, 8}) {
        for (const Module& m : modules())
            for (bool change : {false, true})
                benchmark::RegisterBenchmark(moduleName(m, channels, change).c_str(), moduleBench, &m, channels, change)
                    ->Unit(benchmark::kNanosecond);
        benchmark::RegisterBenchmark(loopName(channels).c_str(), loopBench, channels)->Unit(benchmark::kNanosecond);
    }
    brv::bench::RatioReporter reporter;
    if (!brv::bench::runBenchmarks(argc, argv, reporter))
        return 1;

    std::printf("\n%-12s %4s %8s %12s %12s %8s %12s %6s\n", "module", "ch", "form", "ns/frame", "loop", "ratio",
                "allocations", "locks");
    for (int channels : {2, 8}) {
        auto l = reporter.nsPerRun.find(loopName(channels));
        for (const Module& m : modules())
            for (bool change : {false, true}) {
                auto g = reporter.nsPerRun.find(moduleName(m, channels, change));
                if (g == reporter.nsPerRun.end() || l == reporter.nsPerRun.end())
                    continue;
                // Counted on the audio thread's work only: the parameter writes of "change"
                // are the user interface's and run outside the count.
                Bench bench(m, channels);
                for (int b = 0; b < 16; ++b)
                    bench.block(change);
                pwtest::libcAllocations = 0;
                pwtest::libcLocks = 0;
                for (int b = 0; b < 64; ++b) {
                    if (change && !m.params.empty())
                        bench.rig.change(m.params[0].first.c_str(), (bench.flip = !bench.flip) ? 0.25 : 0.5);
                    bench.rig.feedBlock(kBlock, bench.input);
                    pwtest::libcCounting = true;
                    bench.rig.process();
                    pwtest::libcCounting = false;
                    bench.rig.dropOutput();
                }
                const double perFrame = g->second / (kBlock * channels);
                std::printf("%-12s %4d %8s %12.3f %12.3f %8.2f %12d %6d\n", m.name, channels, change ? "change" : "steady",
                            perFrame, l->second / (kBlock * channels), g->second / l->second,
                            pwtest::libcAllocations.load(), pwtest::libcLocks.load());
            }
    }
    return 0;
}
