// The real FFT of the primitives (whichever build the processor's level runs; the generic build
// until the others join) against FFTW, forward and inverse, orders 6 to 15, in place with a
// work buffer. FFTW plans in-place r2c and c2r transforms with FFTW_MEASURE, once as it plans
// by default and once with FFTW_NO_SIMD (scalar codelets, the generic build's target: at most
// 1.0x). Both sides transform the same buffer over and over and refresh it from the same
// signal every kRefresh calls, so the values never overflow. Prints ns per transform, both
// ratios and the work buffers allocated inside timed calls (the target is none).

#include <benchmark/benchmark.h>
#include <unistd.h>
#include <fftw3.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "Audio/FFT/FftMemory.h"
#include "Audio/FFT/FftPrimitives.h"
#include "Audio/Kernels/CodePath.h"

namespace {

constexpr int kMinOrder = 6;
constexpr int kMaxOrder = 15;
constexpr int kRefresh = 32;   // √N growth per call stays far below overflow over 32 calls

std::vector<double> signal(int64_t n)
{
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> dist(-1.0, 1.0);
    std::vector<double> v(static_cast<size_t>(n));
    for (double& x : v)
        x = dist(rng);
    return v;
}

int64_t g_allocations = 0;
void* countingAllocate(uint64_t bytes)
{
    ++g_allocations;
    return std::malloc(static_cast<size_t>(bytes));
}
const brv::CAlignedAllocHooks kCountingHooks = {countingAllocate, std::free};

void BM_Primitives(benchmark::State& state)
{
    const int order = static_cast<int>(state.range(0));
    const bool inverse = state.range(1) != 0;
    const int64_t n = int64_t(1) << order;
    int32_t planSize = 0, initSize = 0, workSize = 0;
    (void)brv::fftGetSize(order, brv::kFftScaleNone, 1, &planSize, &initSize, &workSize);
    std::vector<uint8_t> planBlock(static_cast<size_t>(planSize));
    std::vector<uint8_t> initBlock(static_cast<size_t>(initSize) + 1);
    std::vector<uint8_t> work(static_cast<size_t>(workSize) + 1);
    brv::FftPlan* plan = nullptr;
    (void)brv::fftInitPlan(&plan, order, brv::kFftScaleNone, 1, planBlock.data(), initBlock.data());

    const std::vector<double> source = signal(n);
    double* data = static_cast<double*>(fftw_malloc(sizeof(double) * static_cast<size_t>(n)));
    std::memcpy(data, source.data(), sizeof(double) * static_cast<size_t>(n));
    const brv::CAlignedAllocHooks* previous = brv::setAlignedAllocHooks(&kCountingHooks);
    int calls = 0;
    for (auto _ : state) {
        if (inverse)
            (void)brv::fftRealInv(data, plan, work.data());
        else
            (void)brv::fftRealFwd(data, plan, work.data());
        if (++calls == kRefresh) {
            std::memcpy(data, source.data(), sizeof(double) * static_cast<size_t>(n));
            calls = 0;
        }
        benchmark::ClobberMemory();
    }
    brv::setAlignedAllocHooks(previous);
    fftw_free(data);
}

void runFftw(benchmark::State& state, unsigned flags)
{
    const int order = static_cast<int>(state.range(0));
    const bool inverse = state.range(1) != 0;
    const int64_t n = int64_t(1) << order;
    const size_t doubles = static_cast<size_t>(n + 2);   // in place: N/2 + 1 complex bins
    double* data = static_cast<double*>(fftw_malloc(sizeof(double) * doubles));
    fftw_plan plan = inverse ? fftw_plan_dft_c2r_1d(static_cast<int>(n), reinterpret_cast<fftw_complex*>(data), data,
                                                    FFTW_MEASURE | flags)
                             : fftw_plan_dft_r2c_1d(static_cast<int>(n), data, reinterpret_cast<fftw_complex*>(data),
                                                    FFTW_MEASURE | flags);
    std::vector<double> source = signal(n);
    source.resize(doubles, 0.0);
    std::memcpy(data, source.data(), sizeof(double) * doubles);
    int calls = 0;
    for (auto _ : state) {
        fftw_execute(plan);
        if (++calls == kRefresh) {
            std::memcpy(data, source.data(), sizeof(double) * doubles);
            calls = 0;
        }
        benchmark::ClobberMemory();
    }
    fftw_destroy_plan(plan);
    fftw_free(data);
}

void BM_Fftw(benchmark::State& state)
{
    runFftw(state, 0);
}

void BM_FftwNoSimd(benchmark::State& state)
{
    runFftw(state, FFTW_NO_SIMD);
}

void orders(benchmark::internal::Benchmark* b)
{
    for (int inverse = 0; inverse <= 1; ++inverse)
        for (int order = kMinOrder; order <= kMaxOrder; ++order)
            b->Args({order, inverse});
}

// Keeps the fastest repetition of each benchmark (the one least disturbed by other work on
// the machine), to print the ratios once all have run.
class CCollectingReporter : public benchmark::ConsoleReporter
{
public:
    // Colour for a terminal only: a reporter handed over keeps these options.
    CCollectingReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_Defaults : OO_Tabular) {}

    std::map<std::string, double> nsPerCall;

    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& r : runs) {
            if (r.run_type != Run::RT_Iteration)
                continue;
            const std::string name = r.run_name.function_name + "/" + r.run_name.args;
            const double ns = r.GetAdjustedCPUTime();
            auto it = nsPerCall.find(name);
            if (it == nsPerCall.end() || ns < it->second)
                nsPerCall[name] = ns;
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

} // namespace

constexpr int kRepetitions = 5;
BENCHMARK(BM_Primitives)->Apply(orders)->Unit(benchmark::kNanosecond)->Repetitions(kRepetitions);
BENCHMARK(BM_Fftw)->Apply(orders)->Unit(benchmark::kNanosecond)->Repetitions(kRepetitions);
BENCHMARK(BM_FftwNoSimd)->Apply(orders)->Unit(benchmark::kNanosecond)->Repetitions(kRepetitions);

int main(int argc, char** argv)
{
    (void)brv::selectCodePath();
    benchmark::Initialize(&argc, argv);
    CCollectingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    std::printf("\nReal FFT, in place, level %d build, ns per transform (CPU time, fastest of %d runs):\n",
                brv::codePathLevel(), kRepetitions);
    std::printf("%-8s %5s %12s %12s %12s %10s %12s\n", "dir", "order", "primitives", "FFTW", "FFTW no SIMD",
                "/FFTW", "/no SIMD");
    for (int inverse = 0; inverse <= 1; ++inverse)
        for (int order = kMinOrder; order <= kMaxOrder; ++order) {
            const std::string args = "/" + std::to_string(order) + "/" + std::to_string(inverse);
            const auto find = [&](const char* name) {
                auto it = reporter.nsPerCall.find(std::string(name) + args);
                return it == reporter.nsPerCall.end() ? 0.0 : it->second;
            };
            const double ours = find("BM_Primitives");
            const double fftw = find("BM_Fftw");
            const double scalar = find("BM_FftwNoSimd");
            if (ours <= 0 || fftw <= 0 || scalar <= 0)
                continue;
            std::printf("%-8s %5d %12.1f %12.1f %12.1f %9.2fx %11.2fx\n", inverse ? "inverse" : "forward", order, ours,
                        fftw, scalar, ours / fftw, ours / scalar);
        }
    std::printf("work buffers allocated in timed calls: %lld\n", static_cast<long long>(g_allocations));
    benchmark::Shutdown();
    return 0;
}
