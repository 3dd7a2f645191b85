// One generate of each of the product's filter generators at the product's values, into a
// design cleared before each call as a filter module clears its own, with a context whose
// kernel sets already exist (as after the first design). Beside each, a plain loop of the
// same design written out inline (the formula into a local array; for the FIR the windowed
// sinc with a sine and cosine per tap and, for power 1, the direct self-convolution).
// After the runs a table gives ns per generate, the loop's ns, their ratio and the framework
// allocations per generate. Targets: under 5 µs per generate for the biquads, first-order
// and half-band generators, under 100 µs for the FIR of power 1. On a busy machine run with
// --benchmark_repetitions=5 or more.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "Audio/FilterDesign/CAudioFilterDesign.h"
#include "Audio/FilterDesign/CAudioFilterFIRLPGen.h"
#include "Audio/FilterDesign/CAudioFilterHBFGen.h"
#include "Audio/FilterDesign/CAudioFilterLPHP1Gen.h"
#include "Audio/FilterDesign/CAudioFilterMagnusGen.h"
#include "Audio/FilterDesign/CAudioFilterRBJGen.h"
#include "Audio/FilterDesign/CAudioFilterSerialGen.h"
#include "Audio/FilterDesign/CAudioFilterSerialGenItem.h"
#include "Audio/Kernels/QWELTContext.h"
#include "Core/Base/CAllocator.h"
#include "RatioReporter.h"

using namespace brv;
using brv::bench::RatioReporter;

namespace {

// Named values as a filter module passes them.
struct Values
{
    // A value's index in values is what names maps its name to, so the two members must be filled
    // together. For {"freq", 1000.0}, {"gain", 2.0}, {"bw", 0.7071} the map holds freq 0, gain 1
    // and bw 2.
    Values(std::initializer_list<std::pair<const char*, double>> named)
    {
        for (const auto& [name, value] : named) {
            // The size is read before the push_back, so it is the index the value is about to
            // take; swapping the two lines would shift every index by one.
            names.findOrInsert(CString(name), static_cast<int32_t>(values.size()));
            values.push_back(value);
        }
    }
    std::vector<double> values;
    CStringMap<int32_t> names;
};

// The generators, configured once and then only read by the runs. lp4 is given pointers to item,
// and item points to rbjLowPass, so a copied or moved object would still refer to the old one; use
// it through generators().
struct Generators
{
    Generators()
    {
        rbjLowPass.type = 0;
        rbjLowPass.isQ = true;
        rbjShelf.type = 7;
        magnus.type = 1;
        hp1.filterType = 1;
        // Both links of the chain share the one low-pass, so a change to rbjLowPass changes the
        // "lp4 chain" row as well as the "rbj lp q" row.
        item[0].generator = &rbjLowPass;
        item[1].generator = &rbjLowPass;
        lp4.items.append(&item[0]);
        lp4.items.append(&item[1]);
        // "hbf106t20", the steep switch's default, and "hbf116t4", the soft one's.
        for (double c : {0.035832788431062100, 0.272040143396457710, 0.572057197235700250, 0.827124761997323770})
            steep.coeffsA.append(c);
        for (double c : {0.134090141943066930, 0.424324871271868350, 0.706292142138639220, 0.941503094173755220})
            steep.coeffsB.append(c);
        for (double c : {0.042454709865267684, 0.393319893190328010})
            soft.coeffsA.append(c);
        for (double c : {0.170739850497499070, 0.745713588720222980})
            soft.coeffsB.append(c);
    }
    CAudioFilterRBJGen rbjLowPass;
    CAudioFilterRBJGen rbjShelf;
    CAudioFilterMagnusGen magnus;
    CAudioFilterLPHP1Gen lp1;
    CAudioFilterLPHP1Gen hp1;
    CAudioFilterSerialGenItem item[2];
    CAudioFilterSerialGen lp4;
    CAudioFilterHBFGen steep;
    CAudioFilterHBFGen soft;
    CAudioFilterFIRLPGen fir;
};

Generators& generators()
{
    static Generators* made = new Generators();   // lives to the end of the process
    return *made;
}

// Keyed by benchmark name, filled by runGenerator and read by the table in main. The table uses
// operator[], so a name never stored here would print as 0 allocations.
std::map<std::string, double> allocationsPerCall;

// Times clear plus generate on one design and one context that live for the whole call. The
// library may call this several times with growing iteration counts or for repetitions; each call
// overwrites the map's entry, so the table shows the last one's allocations.
void runGenerator(benchmark::State& state, const char* name, const CAudioFilterGen& gen, const Values& values,
                  double rate)
{
    QWELTContext context;
    CAudioFilterDesign design;
    // An untimed generate before the probe starts, so that what the context and design set up on
    // first use is in neither the time nor the allocation count.
    gen.generate(design, rate, values.values.data(), static_cast<int32_t>(values.values.size()), &values.names,
                 &context, nullptr);
    CAllocationProbe::start();
    for (auto _ : state) {
        design.clear();
        gen.generate(design, rate, values.values.data(), static_cast<int32_t>(values.values.size()), &values.names,
                     &context, nullptr);
        benchmark::DoNotOptimize(design.sections[0]);
    }
    CAllocationProbe::stop();
    double allocations = static_cast<double>(CAllocationProbe::requestCount()) / static_cast<double>(state.iterations());
    state.counters["allocs"] = allocations;
    allocationsPerCall[name] = allocations;
}

// --- the plain loops

double kTwoPi = 6.283185307179586;

void loopRbjLowPass(benchmark::State& state)
{
    double f = 1000.0;
    double q = 0.7071;
    for (auto _ : state) {
        // Makes the compiler assume f may have changed, so it can neither fold the sine and cosine
        // into constants nor move them out of the loop.
        benchmark::DoNotOptimize(f);
        double w0 = kTwoPi * f / 48000.0;
        double c = std::cos(w0);
        double alpha = std::sin(w0) / (2.0 * q);
        double a0 = 1.0 + alpha;
        // Three numerator coefficients, then two denominator ones, all divided by a0. At 1000 Hz
        // and 48000 Hz, w0 is 0.1309, alpha 0.0923 and a0 1.0923, which gives about 0.0039,
        // 0.0078, 0.0039, -1.8153 and 0.8310.
        double out[5] = {(1.0 - c) * 0.5 / a0, (1.0 - c) / a0, (1.0 - c) * 0.5 / a0, -2.0 * c / a0, (1.0 - alpha) / a0};
        benchmark::DoNotOptimize(out);
    }
}

void loopFirstOrder(benchmark::State& state)
{
    double f = 1000.0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(f);
        // The cosine is at most 1, so b is at least 1 and the root below stays real. At 1000 Hz b
        // is 1.00856, k about 0.1225 and the last coefficient about -0.8775; k / (1 + (k - 1))
        // makes the gain at 0 Hz exactly 1.
        double b = 2.0 - std::cos(kTwoPi * f / 48000.0);
        double k = 1.0 - b + std::sqrt(b * b - 1.0);
        double out[3] = {k, 0.0, k - 1.0};
        benchmark::DoNotOptimize(out);
    }
}

// There is no formula to evaluate here: the work is copying the steep filter's 4 + 4 coefficients,
// so n ends at 8 of the 16 places. The soft filter's row is compared with this same loop, though
// it has only 2 + 2.
void loopHalfBand(benchmark::State& state)
{
    const Generators& g = generators();
    for (auto _ : state) {
        double out[16];
        int n = 0;
        for (double c : g.steep.coeffsA)
            out[n++] = c;
        for (double c : g.steep.coeffsB)
            out[n++] = c;
        benchmark::DoNotOptimize(out);
    }
}

// Returns 2v + 1 taps, centred on index v. With the values used below, X is about 129.28, so v is
// 129 and there are 259 taps. fc must not be zero, as X divides by it.
std::vector<double> directFir(double length, double fc, double fs)
{
    double omega = fc * kTwoPi / fs;
    double X = fs * fs * length / fc * 0.125;
    int v = static_cast<int>(X);
    // Uses X before truncation, so the window reaches its zero at k = X, just beyond the last tap,
    // and the outermost taps keep a small weight.
    double theta = kTwoPi / (2.0 * X);
    std::vector<double> taps(static_cast<size_t>(2 * v + 1));
    for (int k = -v; k <= v; ++k) {
        double w = (0.5 * std::cos(k * theta) + 0.42) + 0.08 * std::cos(2.0 * k * theta);
        // At k = 0 the sine quotient would be 0 / 0, so its limit omega / pi is used. The window
        // is 0.5 + 0.42 + 0.08 = 1 there, which makes the centre tap 2 * 10788 / 44100, about
        // 0.489.
        taps[static_cast<size_t>(k + v)] = k == 0 ? omega * w / M_PI : std::sin(omega * k) * w / (M_PI * k);
    }
    return taps;
}

void loopFirPower0(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(directFir(0.005736961451247165, 10788.0, 44100.0).data());
}

void loopFirPower1(benchmark::State& state)
{
    for (auto _ : state) {
        std::vector<double> taps = directFir(0.005736961451247165, 10788.0, 44100.0);
        // Two sets of 259 taps convolve to 517 values; the vector has 518, so the last one stays
        // 0. Its allocation is part of the loop's time, as is the one in directFir.
        std::vector<double> squared(2 * taps.size(), 0.0);
        for (size_t i = 0; i < taps.size(); ++i)
            for (size_t j = 0; j < taps.size(); ++j)
                squared[i + j] += taps[i] * taps[j];
        benchmark::DoNotOptimize(squared.data());
    }
}

// generator and loop must match the registered benchmark names letter for letter, since they are
// the keys into the reporter's results; a row with a name not found there is left out of the table
// without a message.
struct Row
{
    const char* label;
    const char* generator;
    const char* loop;
    double targetUs;
};
// One low-pass loop serves the first four rows and one first-order loop the next two, so the ratio
// for the shelf, say, is against a low-pass design.
const Row kRows[] = {
    {"rbj lp q", "BM_RbjLowPassQ", "BM_LoopRbjLowPass", 5.0},
    {"rbj shelf", "BM_RbjLowShelf", "BM_LoopRbjLowPass", 5.0},
    {"magnus B", "BM_MagnusPeak", "BM_LoopRbjLowPass", 5.0},
    {"lp4 chain", "BM_LinkwitzRiley4", "BM_LoopRbjLowPass", 5.0},
    {"lp1", "BM_FirstOrderLowPass", "BM_LoopFirstOrder", 5.0},
    {"hp1", "BM_FirstOrderHighPass", "BM_LoopFirstOrder", 5.0},
    {"hbf 106", "BM_HalfBandSteep", "BM_LoopHalfBand", 5.0},
    {"hbf 116", "BM_HalfBandSoft", "BM_LoopHalfBand", 5.0},
    {"fir p0", "BM_FirPower0", "BM_LoopFirPower0", 100.0},
    {"fir p1", "BM_FirPower1", "BM_LoopFirPower1", 100.0},
};

const Values& biquadValues()
{
    static const Values* values = new Values{{"freq", 1000.0}, {"gain", 2.0}, {"bw", 0.7071}};
    return *values;
}

} // namespace

int main(int argc, char** argv)
{
    Generators& g = generators();
    static const Values firSteep{{"length", 0.005736961451247165}, {"freq", 10788.0}, {"power", 1.0}};
    static const Values firPlain{{"length", 0.005736961451247165}, {"freq", 10788.0}};
    // Holds one entry despite its name, so the half-band generators get a count of 1 and a valid
    // array.
    static const Values none{{"freq", 0.0}};

    // Each name is given twice: the first becomes the reporter's key, the second the key in
    // allocationsPerCall. Both must equal the generator field of the row in kRows.
    benchmark::RegisterBenchmark("BM_RbjLowPassQ", [&](benchmark::State& s) { runGenerator(s, "BM_RbjLowPassQ", g.rbjLowPass, biquadValues(), 48000.0); });
    benchmark::RegisterBenchmark("BM_RbjLowShelf", [&](benchmark::State& s) { runGenerator(s, "BM_RbjLowShelf", g.rbjShelf, biquadValues(), 48000.0); });
    benchmark::RegisterBenchmark("BM_MagnusPeak", [&](benchmark::State& s) { runGenerator(s, "BM_MagnusPeak", g.magnus, biquadValues(), 48000.0); });
    benchmark::RegisterBenchmark("BM_LinkwitzRiley4", [&](benchmark::State& s) { runGenerator(s, "BM_LinkwitzRiley4", g.lp4, biquadValues(), 48000.0); });
    benchmark::RegisterBenchmark("BM_FirstOrderLowPass", [&](benchmark::State& s) { runGenerator(s, "BM_FirstOrderLowPass", g.lp1, biquadValues(), 48000.0); });
    benchmark::RegisterBenchmark("BM_FirstOrderHighPass", [&](benchmark::State& s) { runGenerator(s, "BM_FirstOrderHighPass", g.hp1, biquadValues(), 48000.0); });
    benchmark::RegisterBenchmark("BM_HalfBandSteep", [&](benchmark::State& s) { runGenerator(s, "BM_HalfBandSteep", g.steep, none, 88200.0); });
    benchmark::RegisterBenchmark("BM_HalfBandSoft", [&](benchmark::State& s) { runGenerator(s, "BM_HalfBandSoft", g.soft, none, 88200.0); });
    benchmark::RegisterBenchmark("BM_FirPower0", [&](benchmark::State& s) { runGenerator(s, "BM_FirPower0", g.fir, firPlain, 44100.0); });
    benchmark::RegisterBenchmark("BM_FirPower1", [&](benchmark::State& s) { runGenerator(s, "BM_FirPower1", g.fir, firSteep, 44100.0); });
    benchmark::RegisterBenchmark("BM_LoopRbjLowPass", loopRbjLowPass);
    benchmark::RegisterBenchmark("BM_LoopFirstOrder", loopFirstOrder);
    benchmark::RegisterBenchmark("BM_LoopHalfBand", loopHalfBand);
    benchmark::RegisterBenchmark("BM_LoopFirPower0", loopFirPower0);
    benchmark::RegisterBenchmark("BM_LoopFirPower1", loopFirPower1);

    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    std::printf("\n%-10s %12s %12s %8s %8s %10s\n", "generator", "ns/generate", "loop ns", "ratio", "allocs", "target us");
    for (const Row& row : kRows) {
        auto k = reporter.nsPerRun.find(row.generator);
        auto l = reporter.nsPerRun.find(row.loop);
        // Happens when --benchmark_filter leaves out either half of a pair.
        if (k == reporter.nsPerRun.end() || l == reporter.nsPerRun.end())
            continue;
        // Times are in ns and targets in µs, hence the factor 1000: a 5.0 target is marked OVER
        // above 5000 ns.
        std::printf("%-10s %12.1f %12.1f %8.2f %8.1f %10.1f%s\n", row.label, k->second, l->second,
                    k->second / l->second, allocationsPerCall[row.generator], row.targetUs,
                    k->second > row.targetUs * 1000.0 ? "  OVER" : "");
    }
    return 0;
}
