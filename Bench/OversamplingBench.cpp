// The oversampling chain at block 512, stereo: ns per host frame through both resamplers (up,
// then down) at 1x, 2x, 4x and 8x with each filter kind, beside a plain loop that does the same
// arithmetic over the same frames, and the ratio. The plain loop zero-stuffs, filters and keeps
// every second sample stage by stage: for the half-band kind it runs the two all-pass branches of
// the document's default filters (steep 4 + 4 sections, soft 2 + 2) at each stage's rate; for the
// linear-phase kind a direct convolution with as many taps as the document's FIR designs (253
// steep, 30 soft), which the chain runs as a partitioned FFT convolution. Last, the allocations
// and locks counted over 64 blocks after the first blocks (target: 0 each). The chain's figures
// include the graph around it: the producer's fill, the steps and the sink's reading.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "Audio/Modules/OversamplingTestSupport.h"
#include "Core/Base/CAllocator.h"
#include "RatioReporter.h"
#include "Support/LibcCountingHooks.h"

using oversamptest::FilterKind;
using oversamptest::Path;
using oversamptest::Rig;

namespace {

constexpr int kBlock = 512;
constexpr int kChannels = 2;
constexpr double kRate = 48000.0;

// The all-pass coefficients of the document's default half-band filters ("hbf106t20" in the
// steep stage, "hbf116t4" in the soft ones).
const std::vector<double> kSteepA = {0.035832788431062100, 0.272040143396457710, 0.572057197235700250,
                                     0.827124761997323770};
const std::vector<double> kSteepB = {0.134090141943066930, 0.424324871271868350, 0.706292142138639220,
                                     0.941503094173755220};
const std::vector<double> kSoftA = {0.042454709865267684, 0.393319893190328010};
const std::vector<double> kSoftB = {0.170739850497499070, 0.745713588720222980};
constexpr int kSteepTaps = 253;
constexpr int kSoftTaps = 30;

struct Case
{
    const char* name;
    int doublings;
    FilterKind kind;
};

const Case kCases[] = {
    {"1x", 0, FilterKind::HalfBand},
    {"2x/half-band", 1, FilterKind::HalfBand},
    {"4x/half-band", 2, FilterKind::HalfBand},
    {"8x/half-band", 3, FilterKind::HalfBand},
    {"2x/linear-phase", 1, FilterKind::LinearPhase},
    {"4x/linear-phase", 2, FilterKind::LinearPhase},
    {"8x/linear-phase", 3, FilterKind::LinearPhase},
};

double feedSignal(int c, int t)
{
    return 0.25 * ((t * 37 + c * 11) % 101) / 101.0;
}

std::unique_ptr<Rig> makeRig(const Case& c)
{
    auto rig = std::make_unique<Rig>(Path::UpAndDown, kRate, c.doublings, kChannels, c.kind);
    rig->sink.keep = false;
    for (int b = 0; b < 8; ++b)
        rig->feed(kBlock, feedSignal);
    return rig;
}

void chainBench(benchmark::State& state, const Case* c)
{
    std::unique_ptr<Rig> rig = makeRig(*c);
    for (auto _ : state)
        rig->feed(kBlock, feedSignal);
}

/// One low-pass of the plain loop: a polyphase all-pass half-band filter or a direct FIR.
class PlainFilter
{
public:
    PlainFilter(FilterKind kind, bool steep)
        : kind(kind), a(steep ? kSteepA : kSoftA), b(steep ? kSteepB : kSoftB),
          taps(static_cast<size_t>(steep ? kSteepTaps : kSoftTaps), 1.0 / (steep ? kSteepTaps : kSoftTaps))
    {
        // Each all-pass section keeps x[n-1], x[n-2], y[n-1], y[n-2].
        stateA.assign(a.size() * 4, 0.0);
        stateB.assign(b.size() * 4, 0.0);
        history.assign(taps.size() * 2, 0.0);
    }
    void run(double* x, int n)
    {
        if (kind == FilterKind::HalfBand) {
            for (int t = 0; t < n; ++t) {
                const double p = branch(a, stateA, x[t]);
                const double q = branch(b, stateB, x[t]);
                x[t] = 0.5 * (p + delayed);
                delayed = q;
            }
            return;
        }
        const size_t m = taps.size();
        for (int t = 0; t < n; ++t) {
            history[head] = history[head + m] = x[t];
            head = head == 0 ? m - 1 : head - 1;
            double sum = 0.0;
            for (size_t k = 0; k < m; ++k)
                sum += taps[k] * history[head + 1 + k];
            x[t] = sum;
        }
    }

private:
    static double branch(const std::vector<double>& c, std::vector<double>& s, double x)
    {
        for (size_t i = 0; i < c.size(); ++i) {
            double* z = &s[i * 4];
            const double y = c[i] * (x - z[3]) + z[1];
            z[1] = z[0];
            z[0] = x;
            z[3] = z[2];
            z[2] = y;
            x = y;
        }
        return x;
    }
    FilterKind kind;
    std::vector<double> a, b, taps, stateA, stateB, history;
    double delayed = 0.0;
    size_t head = 0;
};

/// The plain loop: for each channel, up stage by stage, then down stage by stage.
void loopBench(benchmark::State& state, const Case* c)
{
    const int factor = 1 << c->doublings;
    std::vector<std::vector<PlainFilter>> up(kChannels), down(kChannels);
    for (int q = 0; q < kChannels; ++q)
        for (int s = 0; s < c->doublings; ++s) {
            up[static_cast<size_t>(q)].emplace_back(c->kind, s == 0);
            down[static_cast<size_t>(q)].emplace_back(c->kind, s == 0);
        }
    std::vector<double> buffer(static_cast<size_t>(kBlock * factor));
    int position = 0;
    for (auto _ : state) {
        for (int q = 0; q < kChannels; ++q) {
            for (int t = 0; t < kBlock; ++t)
                buffer[static_cast<size_t>(t)] = feedSignal(q, position + t);
            int n = kBlock;
            for (int s = 0; s < c->doublings; ++s) {
                for (int t = n - 1; t >= 0; --t) {
                    buffer[static_cast<size_t>(2 * t)] = 2.0 * buffer[static_cast<size_t>(t)];
                    buffer[static_cast<size_t>(2 * t + 1)] = 0.0;
                }
                n *= 2;
                up[static_cast<size_t>(q)][static_cast<size_t>(s)].run(buffer.data(), n);
            }
            for (int s = c->doublings - 1; s >= 0; --s) {
                down[static_cast<size_t>(q)][static_cast<size_t>(s)].run(buffer.data(), n);
                n /= 2;
                for (int t = 0; t < n; ++t)
                    buffer[static_cast<size_t>(t)] = buffer[static_cast<size_t>(2 * t)];
            }
            benchmark::DoNotOptimize(buffer.data());
            benchmark::ClobberMemory();
        }
        position += kBlock;
    }
}

std::string chainName(const Case& c) { return std::string("chain/") + c.name; }
std::string loopName(const Case& c) { return std::string("loop/") + c.name; }

} // namespace

int main(int argc, char** argv)
{
    for (const Case& c : kCases) {
        benchmark::RegisterBenchmark(chainName(c).c_str(), chainBench, &c)->Unit(benchmark::kNanosecond);
        benchmark::RegisterBenchmark(loopName(c).c_str(), loopBench, &c)->Unit(benchmark::kNanosecond);
    }
    brv::bench::RatioReporter reporter;
    if (!brv::bench::runBenchmarks(argc, argv, reporter))
        return 1;

    std::printf("\n%-18s %14s %14s %8s %12s %6s\n", "stereo, 512", "ns/host frame", "loop", "ratio", "allocations",
                "locks");
    for (const Case& c : kCases) {
        auto p = reporter.nsPerRun.find(chainName(c));
        auto l = reporter.nsPerRun.find(loopName(c));
        if (p == reporter.nsPerRun.end() || l == reporter.nsPerRun.end())
            continue;
        std::unique_ptr<Rig> rig = makeRig(c);
        pwtest::libcAllocations = 0;
        pwtest::libcLocks = 0;
        brv::CAllocationProbe::start();
        for (int b = 0; b < 64; ++b) {
            rig->writer->append(kBlock, feedSignal);
            pwtest::libcCounting = true;
            rig->runOnly();
            pwtest::libcCounting = false;
        }
        brv::CAllocationProbe::stop();
        std::printf("%-18s %14.2f %14.2f %8.2f %12d %6d\n", c.name, p->second / kBlock, l->second / kBlock,
                    p->second / l->second,
                    static_cast<int>(pwtest::libcAllocations.load() + brv::CAllocationProbe::requestCount()),
                    pwtest::libcLocks.load());
    }
    return 0;
}
