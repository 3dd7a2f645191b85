// The product's whole graph in one instance at 48 kHz: ns per frame at host blocks of 1, 32,
// 64, 512 and 4096 frames for the Precise and the Legacy algorithm and for Precise at 4x
// oversampling, and the fixed cost a host block pays before any frame, from the line through
// the 32- and 512-frame figures. Beside every figure a plain loop over the same blocks: a
// two-follower transient shaper per channel (a fast and a slow envelope, their difference
// driving the gain), the least a transient shaper does per frame, and the ratio of the two.
// Further: eight host channels of which two are routed (the factory routing) beside two
// host channels; every channel routed; the host automating group 0's transient gain
// before every block; and each oversampling factor's cost against 1x, from the separate rows
// and from the two graphs' blocks taken in turns ("paired/...", pairedBench).
//
// A block of the graph is what the host wrapper runs per host block: the visualisation
// collector's step, the dispatch of the pending parameter changes, the main process and the
// reading of its output; filling the input is counted too (the host's conversion into the
// graph's buffers). Times are the thread's processor time, the least over repetitions
// (--benchmark_repetitions): on a shared machine the rest measures the neighbours.
//
// Every figure of the three algorithms is taken twice: with each block through the step loop
// ("graph/...") and with steady blocks replayed from the recorded kernel calls of the blocks
// before them ("replay/...", CAudioBlockReplay); the counter "replayed" gives the share of
// the timed blocks that did replay.
//
// Targets: the fixed cost per block at most 0.6 µs in Precise (at 32-frame blocks, per frame
// within the 512-frame figure plus 20 ns); Legacy within 1.5 times Precise at every block size
// from 32 frames up; eight host channels with two routed within 1.05 times two host channels;
// Precise, stereo, 512-frame blocks at most 50 ns per frame.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "Audio/Kernels/CodePath.h"
#include "Product/ProductGraphRig.h"
#include "BlockTiming.h"
#include "RatioReporter.h"
#include "Support/TestSupport.h"

namespace {

// The registries read the user's folders: the benchmark's are fresh and empty.
pwtest::TemporaryAppDataFolders gFolders("pw-product-graph-bench");

constexpr double kRate = 48000.0;
const int kBlocks[] = {1, 32, 64, 512, 4096};

struct Variant
{
    const char* name;
    double algorithm;   // 0 Legacy, 1 Precise
    bool automated;     // the host writes group 0's transient gain before every block
    double oversampling = 1.0;   // "Auto;1x;2x;4x;8x": 1 runs at the host's rate, 3 at four times it
};

const Variant kPrecise{"precise", 1.0, false};
const Variant kLegacy{"legacy", 0.0, false};
const Variant kPrecise4x{"precise@4x", 1.0, false, 3.0};
// Each oversampling factor's whole cost against 1x, at 512-frame blocks.
const Variant kPrecise2x{"precise@2x", 1.0, false, 2.0};
const Variant kPrecise8x{"precise@8x", 1.0, false, 4.0};
const Variant kLegacy2x{"legacy@2x", 0.0, false, 2.0};
const Variant kLegacy4x{"legacy@4x", 0.0, false, 3.0};
const Variant kLegacy8x{"legacy@8x", 0.0, false, 4.0};
const Variant kPreciseAutomated{"precise+automation", 1.0, true};
const Variant kLegacyAutomated{"legacy+automation", 0.0, true};
const Variant* const kAlgorithms[] = {&kPrecise, &kLegacy, &kPrecise4x};
// Each raised variant beside its 1x, for the figures with the blocks taken in turns.
const std::pair<const Variant*, const Variant*> kPairs[] = {{&kPrecise, &kPrecise2x}, {&kPrecise, &kPrecise4x},
                                                            {&kPrecise, &kPrecise8x}, {&kLegacy, &kLegacy2x},
                                                            {&kLegacy, &kLegacy4x},   {&kLegacy, &kLegacy8x}};

/// The host's channels and how many of them the routing reaches (the first ones, one to one).
struct Layout
{
    int channels;
    int routed;
    std::string name() const
    {
        return channels == routed ? std::to_string(channels) + "ch"
                                  : std::to_string(channels) + "ch-" + std::to_string(routed) + "routed";
    }
};

const Layout kStereo{2, 2};
const Layout kEightTwoRouted{8, 2};
const Layout kEight{8, 8};

std::string graphName(const Variant& v, const Layout& layout, int block, bool replay = false)
{
    return std::string(replay ? "replay/" : "graph/") + v.name + "/" + layout.name() + "/" + std::to_string(block);
}

std::string loopName(int channels, int block)
{
    return "loop/" + std::to_string(channels) + "ch/" + std::to_string(block);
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

// The blocks run before the timed ones: they make the graph's processes, size its pools and
// let the routing's crossfades end.
int warmUpBlocks(int block)
{
    return std::max(16, static_cast<int>(0.1 * kRate) / block);
}

// Sets graph up for v on layout: the algorithm, the oversampling, the routing. False, with
// the benchmark skipped, when the graph cannot run.
bool prepareGraph(benchmark::State& state, productgraph::Graph& graph, const Variant& v, const Layout& layout,
                  bool replay)
{
    if (!graph.error.empty()) {
        state.SkipWithError(graph.error.c_str());
        return false;
    }
    if (!graph.allowReplay(replay)) {
        state.SkipWithError("no room for the replay's recordings");
        return false;
    }
    graph.set("modPunchwright.mainalgo", 0, {v.algorithm});
    graph.set("oversampling", 0, {v.oversampling});
    if (layout.routed != layout.channels) {
        std::vector<double> routing;
        for (int c = 0; c < 8; ++c)
            routing.push_back(c < layout.routed ? c + 1 : 0);
        graph.set("io-params.in-routing", 0, routing);
        graph.set("io-params.out-routing", 0, routing);
    }
    return true;
}

void graphBench(benchmark::State& state, const Variant* v, Layout layout, int block, bool replay)
{
    productgraph::Graph graph(kRate, layout.channels);
    if (!prepareGraph(state, graph, *v, layout, replay))
        return;
    const Drum drum;
    // A host's parameter index leads the wrapper straight to the parameter: the automation
    // holds it rather than looking its name up before every block.
    brv::CAudioParam* transgain = graph.param("modPunchwright.transgain");
    int counter = 0;
    auto automate = [&] {
        const double db = -12.0 + 24.0 * ((counter++ % 97) / 96.0);
        valuestest::write(transgain, 0, 0, {std::pow(10.0, db / 20.0)});
    };
    for (int b = warmUpBlocks(block); b > 0; --b) {
        if (v->automated)
            automate();
        graph.block(block, drum);
    }
    const int64_t replayedBefore = graph.replay->replayedBlocks;
    for (auto _ : state) {
        if (v->automated)
            automate();
        graph.block(block, drum);
    }
    benchmark::DoNotOptimize(graph.sink->peak);
    state.counters["replayed"] = static_cast<double>(graph.replay->replayedBlocks - replayedBefore) /
                                 static_cast<double>(std::max<int64_t>(1, state.iterations()));
    if (graph.sink->nonFinite != 0)
        state.SkipWithError("the graph's output was not finite");
    state.counters["ns/frame"] = benchmark::Counter(static_cast<double>(state.iterations()) * block,
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The paired figures' rounds, by raised variant: each repetition's median ratio.
std::map<std::string, std::vector<double>> gPairedRatios;

// An oversampling factor's cost against 1x with the two graphs' blocks taken in turns: each
// round times a batch of the 1x graph's replayed blocks and a batch of the raised graph's
// (which goes first alternates), and the figure is the median of the rounds' ratios. Two
// separate rows, seconds apart, also measure how the machine's speed moved between them; a
// round's two batches see the same machine.
void pairedBench(benchmark::State& state, const Variant* base, const Variant* raised, int block)
{
    // Each batch first refills the caches the other graph took over: in batches of 2 blocks
    // that moved the ratios by up to 5 %, from 32 on by less than 1 %.
    constexpr int kBatch = 32;
    productgraph::Graph one(kRate, kStereo.channels);
    productgraph::Graph more(kRate, kStereo.channels);
    if (!prepareGraph(state, one, *base, kStereo, true) || !prepareGraph(state, more, *raised, kStereo, true))
        return;
    const Drum drum;
    for (productgraph::Graph* graph : {&one, &more})
        for (int b = warmUpBlocks(block); b > 0; --b)
            graph->block(block, drum);
    const auto batch = [&](productgraph::Graph& graph) {
        const double start = brv::bench::threadNs();
        for (int b = 0; b < kBatch; ++b)
            graph.block(block, drum);
        return brv::bench::threadNs() - start;
    };
    std::vector<double> ratios;
    bool raisedFirst = false;
    for (auto _ : state) {
        double oneNs = 0.0;
        double moreNs = 0.0;
        if (raisedFirst) {
            moreNs = batch(more);
            oneNs = batch(one);
        } else {
            oneNs = batch(one);
            moreNs = batch(more);
        }
        raisedFirst = !raisedFirst;
        if (oneNs > 0.0)
            ratios.push_back(moreNs / oneNs);
    }
    if (one.sink->nonFinite != 0 || more.sink->nonFinite != 0) {
        state.SkipWithError("the graph's output was not finite");
        return;
    }
    if (ratios.empty())
        return;
    std::nth_element(ratios.begin(), ratios.begin() + static_cast<std::ptrdiff_t>(ratios.size() / 2), ratios.end());
    const double median = ratios[ratios.size() / 2];
    state.counters["cost/1x"] = median;
    gPairedRatios[raised->name].push_back(median);
}

void loopBench(benchmark::State& state, int channels, int block)
{
    // One-pole followers at 0.5 ms and 50 ms; the gain follows their difference.
    const double fast = 1.0 - std::exp(-1.0 / (0.0005 * kRate));
    const double slow = 1.0 - std::exp(-1.0 / (0.05 * kRate));
    std::vector<std::vector<double>> in(static_cast<size_t>(channels), std::vector<double>(static_cast<size_t>(block)));
    std::vector<std::vector<double>> out = in;
    std::vector<double> envFast(static_cast<size_t>(channels), 0.0);
    std::vector<double> envSlow(static_cast<size_t>(channels), 0.0);
    const Drum drum;
    int position = 0;
    for (auto _ : state) {
        for (int c = 0; c < channels; ++c) {
            std::vector<double>& x = in[static_cast<size_t>(c)];
            for (int t = 0; t < block; ++t)
                x[static_cast<size_t>(t)] = drum(c, position + t);
            std::vector<double>& y = out[static_cast<size_t>(c)];
            double f = envFast[static_cast<size_t>(c)];
            double s = envSlow[static_cast<size_t>(c)];
            for (int t = 0; t < block; ++t) {
                const double a = std::fabs(x[static_cast<size_t>(t)]);
                f += (a - f) * fast;
                s += (a - s) * slow;
                y[static_cast<size_t>(t)] = x[static_cast<size_t>(t)] * (1.0 + 2.0 * std::fmax(f - s, 0.0));
            }
            envFast[static_cast<size_t>(c)] = f;
            envSlow[static_cast<size_t>(c)] = s;
        }
        position += block;
        benchmark::DoNotOptimize(out[0].data());
        benchmark::ClobberMemory();
    }
}

void registerGraph(const Variant& v, const Layout& layout, int block, bool replay = false)
{
    benchmark::RegisterBenchmark(graphName(v, layout, block, replay).c_str(), graphBench, &v, layout, block, replay)
        ->Unit(benchmark::kNanosecond);
}

void registerLoop(int channels, int block)
{
    benchmark::RegisterBenchmark(loopName(channels, block).c_str(), loopBench, channels, block)
        ->Unit(benchmark::kNanosecond);
}

class Figures
{
public:
    explicit Figures(const std::map<std::string, double>& times) : nsPerRun(times) {}

    /// ns per block of that name; NaN when it did not run.
    double block(const std::string& name) const
    {
        auto found = nsPerRun.find(name);
        return found == nsPerRun.end() ? NAN : found->second;
    }
    double graph(const Variant& v, const Layout& layout, int frames, bool replay = false) const
    {
        return block(graphName(v, layout, frames, replay));
    }
    double loop(int channels, int frames) const { return block(loopName(channels, frames)); }

    /// The fixed cost per block, ns: where the line through the 32- and 512-frame block
    /// times meets a block of no frames.
    static double fixedCost(double at32, double at512) { return at32 - 32.0 * (at512 - at32) / (512.0 - 32.0); }

private:
    const std::map<std::string, double>& nsPerRun;
};

void printFigures(const Figures& f)
{
    std::printf("\nns per frame, stereo; beside each the plain loop over the same blocks and the ratio\n");
    std::printf("%-12s %6s %10s %10s %8s\n", "graph", "block", "ns/frame", "loop", "ratio");
    for (const Variant* v : kAlgorithms) {
        for (int block : kBlocks) {
            const double g = f.graph(*v, kStereo, block) / block;
            const double l = f.loop(2, block) / block;
            std::printf("%-12s %6d %10.2f %10.2f %8.2f\n", v->name, block, g, l, g / l);
        }
    }
    std::printf("\nns per frame, stereo, steady blocks replayed; beside each the step loop's and the ratio\n");
    std::printf("%-12s %6s %10s %10s %8s %10s\n", "replay", "block", "ns/frame", "step loop", "ratio", "loop");
    for (const Variant* v : kAlgorithms) {
        for (int block : kBlocks) {
            const double r = f.graph(*v, kStereo, block, true) / block;
            const double g = f.graph(*v, kStereo, block) / block;
            std::printf("%-12s %6d %10.2f %10.2f %8.2f %10.2f\n", v->name, block, r, g, r / g, f.loop(2, block) / block);
        }
    }
    std::printf("\nfixed cost per block (line through 32 and 512 frames), ns\n");
    const double loopFixed = Figures::fixedCost(f.loop(2, 32), f.loop(2, 512));
    for (const Variant* v : kAlgorithms) {
        const double fixed = Figures::fixedCost(f.graph(*v, kStereo, 32), f.graph(*v, kStereo, 512));
        const double replayed = Figures::fixedCost(f.graph(*v, kStereo, 32, true), f.graph(*v, kStereo, 512, true));
        std::printf("%-12s step loop %10.1f   replayed %10.1f   (loop %.1f)\n", v->name, fixed, replayed, loopFixed);
    }
    const double p32 = f.graph(kPrecise, kStereo, 32) / 32.0;
    const double p512 = f.graph(kPrecise, kStereo, 512) / 512.0;
    std::printf("\nPrecise: fixed %.1f ns per block (target <= 600); %.2f ns/frame at 32 against %.2f at 512 "
                "(target <= %.2f)\n",
                Figures::fixedCost(f.graph(kPrecise, kStereo, 32), f.graph(kPrecise, kStereo, 512)), p32, p512,
                p512 + 20.0);
    const double r32 = f.graph(kPrecise, kStereo, 32, true) / 32.0;
    const double r512 = f.graph(kPrecise, kStereo, 512, true) / 512.0;
    std::printf("Precise replayed: fixed %.1f ns per block (target <= 600); %.2f ns/frame at 32 against %.2f at 512 "
                "(target <= %.2f)\n",
                Figures::fixedCost(f.graph(kPrecise, kStereo, 32, true), f.graph(kPrecise, kStereo, 512, true)), r32,
                r512, r512 + 20.0);
    std::printf("Legacy / Precise, replayed:");
    for (int block : kBlocks)
        if (block >= 32)
            std::printf(" %d: %.2f", block,
                        f.graph(kLegacy, kStereo, block, true) / f.graph(kPrecise, kStereo, block, true));
    std::printf(" (target <= 1.5)\n");
    std::printf("Legacy / Precise:");
    for (int block : kBlocks)
        if (block >= 32)
            std::printf(" %d: %.2f", block, f.graph(kLegacy, kStereo, block) / f.graph(kPrecise, kStereo, block));
    std::printf(" (target <= 1.5)\n");
    std::printf("8 host channels, 2 routed / 2 host channels:");
    for (int block : {32, 512})
        std::printf(" %d: %.3f", block, f.graph(kPrecise, kEightTwoRouted, block) / f.graph(kPrecise, kStereo, block));
    std::printf(" (target <= 1.05)\n");
    std::printf("8 host channels, 2 routed / 2 host channels, replayed:");
    for (int block : {32, 512})
        std::printf(" %d: %.3f", block,
                    f.graph(kPrecise, kEightTwoRouted, block, true) / f.graph(kPrecise, kStereo, block, true));
    std::printf(" (target <= 1.05)\n");
    const double all8 = f.graph(kPrecise, kEight, 512) / 512.0;
    const double loop8 = f.loop(8, 512) / 512.0;
    std::printf("8 channels all routed, 512: %.2f ns/frame (loop %.2f, ratio %.2f)\n", all8, loop8, all8 / loop8);
    const double pa = f.graph(kPreciseAutomated, kStereo, 512) / 512.0;
    const double la = f.graph(kLegacyAutomated, kStereo, 512) / 512.0;
    std::printf("automated, 512: precise %.2f, legacy %.2f ns/frame (loop %.2f)\n", pa, la, f.loop(2, 512) / 512.0);
    std::printf("automated precise, replay allowed / step loop: 32: %.3f 512: %.3f\n",
                f.graph(kPreciseAutomated, kStereo, 32, true) / f.graph(kPreciseAutomated, kStereo, 32),
                f.graph(kPreciseAutomated, kStereo, 512, true) / f.graph(kPreciseAutomated, kStereo, 512));
    std::printf("Precise stereo, 512: %.2f ns/frame (target <= 50)\n", p512);
    const auto costOver1x = [&](const char* name, const Variant& base, const Variant& x2, const Variant& x4,
                                const Variant& x8, bool replayed) {
        const double one = f.graph(base, kStereo, 512, replayed);
        std::printf("%s%s, 512, cost / 1x: 2x %.2f (target <= 2), 4x %.2f (target <= 4), 8x %.2f (target <= 8)\n",
                    name, replayed ? " replayed" : "", f.graph(x2, kStereo, 512, replayed) / one,
                    f.graph(x4, kStereo, 512, replayed) / one, f.graph(x8, kStereo, 512, replayed) / one);
    };
    for (bool replayed : {false, true}) {
        costOver1x("precise", kPrecise, kPrecise2x, kPrecise4x, kPrecise8x, replayed);
        costOver1x("legacy", kLegacy, kLegacy2x, kLegacy4x, kLegacy8x, replayed);
    }
    // The median over the repetitions of each repetition's median round.
    const auto paired = [](const Variant& raised) -> double {
        auto found = gPairedRatios.find(raised.name);
        if (found == gPairedRatios.end() || found->second.empty())
            return NAN;
        std::vector<double> medians = found->second;
        std::sort(medians.begin(), medians.end());
        return medians[medians.size() / 2];
    };
    for (const auto& [name, x2, x4, x8] : {std::tuple{"precise", &kPrecise2x, &kPrecise4x, &kPrecise8x},
                                           std::tuple{"legacy", &kLegacy2x, &kLegacy4x, &kLegacy8x}})
        std::printf("%s replayed, 512, cost / 1x, blocks in turns: 2x %.3f (target <= 2), 4x %.3f (target <= 4), "
                    "8x %.3f (target <= 8)\n",
                    name, paired(*x2), paired(*x4), paired(*x8));
}

} // namespace

int main(int argc, char** argv)
{
    (void)brv::selectCodePath();    // as the plug-in's start-up does: the kernels run its level
    (void)brv::selectAvx512();
    for (int block : kBlocks) {
        for (const Variant* v : kAlgorithms) {
            registerGraph(*v, kStereo, block);
            registerGraph(*v, kStereo, block, true);
        }
        registerLoop(2, block);
    }
    for (int block : {32, 512}) {
        registerGraph(kPrecise, kEightTwoRouted, block);
        registerGraph(kPrecise, kEightTwoRouted, block, true);
    }
    registerGraph(kPrecise, kEight, 512);
    registerLoop(8, 512);
    registerGraph(kPreciseAutomated, kStereo, 512);
    registerGraph(kLegacyAutomated, kStereo, 512);
    // A host automating every block leaves nothing to replay: what allowing it costs there.
    registerGraph(kPreciseAutomated, kStereo, 32, true);
    registerGraph(kPreciseAutomated, kStereo, 32);
    registerGraph(kPreciseAutomated, kStereo, 512, true);
    for (const Variant* v : {&kPrecise2x, &kPrecise8x, &kLegacy2x, &kLegacy4x, &kLegacy8x}) {
        registerGraph(*v, kStereo, 512);
        registerGraph(*v, kStereo, 512, true);
    }
    for (const auto& [base, raised] : kPairs)
        benchmark::RegisterBenchmark((std::string("paired/") + raised->name + "/2ch/512").c_str(), pairedBench, base,
                                     raised, 512)
            ->Unit(benchmark::kNanosecond);

    brv::bench::RatioReporter reporter(true);
    if (!brv::bench::runBenchmarks(argc, argv, reporter))
        return 1;
    printFigures(Figures(reporter.nsPerRun));
    return 0;
}
