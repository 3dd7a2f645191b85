// The real FFT of the primitives at every level the processor runs whose build is its own or the
// generic one (generic, SSSE3, SSSE3 with MOVBE, SSE4.1, AVX), forced in turn in one run, against FFTW with
// its SIMD codelets (FFTW_MEASURE): real transforms of orders 5 to 16 both ways in place with
// a work buffer (FFTW in-place r2c and c2r), the half-length complex transforms of 2^5 to 2^16
// points (FFTW's in-place complex DFT), and the product's filters (54 and 518 taps, stereo,
// base block 128) through the partitioned convolution, each level on a context of its own;
// the spectrum products of the public entries at each level against the generic level's; and
// the byte copies of levels 2 and 3 against the plain frame they replaced (64-byte blocks after
// a 16-byte head), at lengths and placements that take each of their paths.
// Both sides transform one buffer over and over and refresh it from the same signal every
// kRefresh calls, so the values never overflow. The repetitions of all cases run shuffled
// together (random interleaving), so that load from elsewhere on the machine spreads over the
// levels alike. Prints ns per transform (fastest of 5 runs), the ratios to FFTW, to the
// generic level and to the level below, and the work buffers allocated inside timed calls (the
// target is none). Targets: each level no slower than the one below at every order, kind and
// direction (equal within 3 % where both run one kernel); the best level within 1.2 times FFTW
// at every order (marked # where not); the convolution and the products no slower than generic
// at any level (marked ! where not). The convolution's orders are marked * (6 to 15) and **
// (8, the product's filters).

#include <benchmark/benchmark.h>
#include <unistd.h>
#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "Audio/FFT/FftCopyBodies.h"
#include "Audio/FFT/FftMemory.h"
#include "Audio/FFT/FftPrimitives.h"
#include "Audio/FFT/Ssse3/FftSsse3.h"
#include "Audio/FFT/Ssse3Movbe/FftSsse3Movbe.h"
#include "Audio/FFT/QWELTConvolution.h"
#include "Audio/FFT/QWELTImpulseChunk.h"
#include "Audio/Kernels/CodePath.h"
#include "Audio/Kernels/QWELTContext.h"
#include "Platform/CpuFeatures.h"

namespace {

constexpr int kMinOrder = 5;
constexpr int kMaxOrder = 16;
constexpr int kRefresh = 32;   // √N growth per call stays far below overflow over 32 calls
constexpr int kRepetitions = 5;
constexpr int kTapCounts[] = {54, 518};
constexpr int kChannels = 2;
constexpr int kBaseBlock = 128;
constexpr int kBlock = 512;
constexpr double kSharedKernelSlack = 1.03;
constexpr double kFftwTarget = 1.2;

enum EKind
{
    kReal,
    kComplex,
};

// The public spectrum products, and the lengths they are timed at (complex elements; the packed
// product takes twice as many values): the convolution's spectra of base block 128 and a long one.
enum EProduct
{
    kMulComplex,
    kMulAddComplex,
    kMulPacked,
    kSqrComplex,
    kProductCount
};
constexpr const char* kProductNames[kProductCount] = {"vecMulComplex", "vecMulAddComplex", "vecMulPacked",
                                                      "vecSqrComplexInPlace"};
constexpr int kProductLengths[] = {128, 4096};

// The byte copies: the plain frame, level 2's and level 3's.
enum ECopy
{
    kCopyFrame,
    kCopyLevel2,
    kCopyLevel3,
    kCopyCount
};
constexpr const char* kCopyNames[kCopyCount] = {"frame", "level 2", "level 3"};
constexpr int kCopyLengths[] = {256, 4096, 65536};
// Source and destination offsets from 16-byte boundaries, and how far the source lies beyond
// the destination within a page: an aligned pair backward (same page offset) and forward, a
// source 8 bytes off (shifted loads at level 2), one 3 bytes off, and both 5 bytes off (the
// destination's head first).
struct CCopyPlacement
{
    int sourceOffset, destinationOffset, ahead;
    const char* what;
};
constexpr CCopyPlacement kCopyPlacements[] = {
    {0, 0, 0, "aligned, same page offset"}, {0, 0, 64, "aligned, source 64 ahead"}, {8, 0, 0, "source +8"},
    {3, 0, 0, "source +3"},                 {5, 5, 0, "both +5"},
};

std::vector<double> signal(int64_t n, uint32_t seed = 5)
{
    std::mt19937 rng(seed);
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

// The levels to compare: the generic level and the higher ones this processor runs.
std::vector<int> benchLevels()
{
    uint64_t mask = 0;
    (void)brv::readCpuFeatureMask(&mask);
    std::vector<int> levels = {brv::kCodePathGeneric};
    if (mask & brv::kCpuSsse3)
        levels.push_back(brv::kCodePathSsse3);
    if ((mask & brv::kCpuSsse3) && (mask & brv::kCpuMovbe))
        levels.push_back(brv::kCodePathSsse3Movbe);
    if (mask & brv::kCpuSse41)
        levels.push_back(brv::kCodePathSse41);
    if ((mask & brv::kCpuAvx) && (mask & brv::kCpuOsAvxState))
        levels.push_back(brv::kCodePathAvx);
    return levels;
}

// The copies this processor runs: the frame, and level 2's and level 3's where their levels are here.
std::vector<int> copyKinds(const std::vector<int>& levels)
{
    std::vector<int> copies = {kCopyFrame};
    if (std::find(levels.begin(), levels.end(), brv::kCodePathSsse3) != levels.end())
        copies.push_back(kCopyLevel2);
    if (std::find(levels.begin(), levels.end(), brv::kCodePathSsse3Movbe) != levels.end())
        copies.push_back(kCopyLevel3);
    return copies;
}

// Whether a level and the one below it run the same straight-line kernel at a real order: the
// real kernels of orders 0 to 4 everywhere, of order 5 below level 5, and the shared 32-point
// pair of levels 2 and 4.
bool sameKernelAsBelow(int level, int realOrder)
{
    if (realOrder <= 4)
        return true;
    if (realOrder == 5)
        return level != brv::kCodePathAvx;
    return realOrder == 6 && level == brv::kCodePathSsse3;
}

// Runs the process at a level while it lives.
class CLevelScope
{
public:
    explicit CLevelScope(int level) : before(brv::g_codePathLevel) { brv::g_codePathLevel = level; }
    ~CLevelScope() { brv::g_codePathLevel = before; }

private:
    int32_t before;
};

// A plan of the level's build with its blocks.
struct CPlanRig
{
    std::vector<uint8_t> planBlock, initBlock, work;
    brv::FftPlan* plan = nullptr;

    explicit CPlanRig(int order)
    {
        int32_t planSize = 0, initSize = 0, workSize = 0;
        (void)brv::fftGetSize(order, brv::kFftScaleNone, 1, &planSize, &initSize, &workSize);
        planBlock.resize(static_cast<size_t>(planSize));
        initBlock.resize(static_cast<size_t>(initSize) + 1);
        work.resize(static_cast<size_t>(workSize) + 1);
        (void)brv::fftInitPlan(&plan, order, brv::kFftScaleNone, 1, planBlock.data(), initBlock.data());
    }
};

// args: level, kind, order (real) or k (2^k complex points), inverse.
void BM_Primitives(benchmark::State& state)
{
    const int level = static_cast<int>(state.range(0));
    const bool complex = state.range(1) == kComplex;
    const int order = static_cast<int>(state.range(2)) + (complex ? 1 : 0);
    const bool inverse = state.range(3) != 0;
    CLevelScope atLevel(level);
    CPlanRig rig(order);
    const int64_t n = int64_t(1) << order;
    const std::vector<double> source = signal(n);
    double* data = static_cast<double*>(fftw_malloc(sizeof(double) * static_cast<size_t>(n)));
    std::memcpy(data, source.data(), sizeof(double) * static_cast<size_t>(n));
    const brv::CAlignedAllocHooks* previous = brv::setAlignedAllocHooks(&kCountingHooks);
    int calls = 0;
    for (auto _ : state) {
        if (complex)
            (void)(inverse ? brv::fftComplexInv : brv::fftComplexFwd)(data, data, rig.plan, rig.work.data());
        else
            (void)(inverse ? brv::fftRealInv : brv::fftRealFwd)(data, rig.plan, rig.work.data());
        if (++calls == kRefresh) {
            std::memcpy(data, source.data(), sizeof(double) * static_cast<size_t>(n));
            calls = 0;
        }
        benchmark::ClobberMemory();
    }
    brv::setAlignedAllocHooks(previous);
    fftw_free(data);
}

// args: kind, order or k, inverse.
void BM_Fftw(benchmark::State& state)
{
    const bool complex = state.range(0) == kComplex;
    const int order = static_cast<int>(state.range(1));
    const bool inverse = state.range(2) != 0;
    const int64_t n = int64_t(1) << order;
    const size_t doubles = static_cast<size_t>(complex ? 2 * n : n + 2);   // in place: N/2 + 1 bins
    double* data = static_cast<double*>(fftw_malloc(sizeof(double) * doubles));
    fftw_complex* cdata = reinterpret_cast<fftw_complex*>(data);
    const int size = static_cast<int>(n);
    fftw_plan plan = complex   ? fftw_plan_dft_1d(size, cdata, cdata, inverse ? FFTW_BACKWARD : FFTW_FORWARD, FFTW_MEASURE)
                     : inverse ? fftw_plan_dft_c2r_1d(size, cdata, data, FFTW_MEASURE)
                               : fftw_plan_dft_r2c_1d(size, data, cdata, FFTW_MEASURE);
    std::vector<double> source = signal(static_cast<int64_t>(doubles));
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

// args: level, product, length. The operands lie on the unit circle, so repeated squares and
// sums stay normal numbers between refreshes, and at the same page offsets for every level
// (a, b and d 1 KiB apart past whole pages), so that no level's loads alias its stores more.
void BM_Product(benchmark::State& state)
{
    constexpr size_t kPage = 4096;
    CLevelScope atLevel(static_cast<int>(state.range(0)));
    const int product = static_cast<int>(state.range(1));
    const int32_t n = static_cast<int32_t>(state.range(2));
    const size_t doubles = 2 * static_cast<size_t>(n);
    const size_t stride = (sizeof(double) * doubles + kPage - 1) / kPage * kPage + 1024;
    double* area = static_cast<double*>(std::aligned_alloc(kPage, 3 * stride + kPage));
    double* a = area;
    double* b = area + stride / sizeof(double);
    double* d = area + 2 * stride / sizeof(double);
    std::vector<double> source(doubles);
    const std::vector<double> angles = signal(3 * n, 9);
    for (int32_t k = 0; k < n; ++k) {
        a[2 * k] = std::cos(angles[k]);
        a[2 * k + 1] = std::sin(angles[k]);
        b[2 * k] = std::cos(angles[n + k]);
        b[2 * k + 1] = std::sin(angles[n + k]);
        source[2 * k] = std::cos(angles[2 * n + k]);
        source[2 * k + 1] = std::sin(angles[2 * n + k]);
    }
    std::copy(source.begin(), source.end(), d);
    int calls = 0;
    for (auto _ : state) {
        switch (product) {
        case kMulComplex:
            (void)brv::vecMulComplex(a, b, d, n);
            break;
        case kMulAddComplex:
            (void)brv::vecMulAddComplex(a, b, d, n);
            break;
        case kMulPacked:
            (void)brv::vecMulPacked(a, b, d, 2 * n);
            break;
        default:
            (void)brv::vecSqrComplexInPlace(d, n);
            break;
        }
        if (++calls == kRefresh) {
            std::copy(source.begin(), source.end(), d);
            calls = 0;
        }
        benchmark::ClobberMemory();
    }
    std::free(area);
}

// args: copy, length, placement.
void BM_Copy(benchmark::State& state)
{
    constexpr size_t kPage = 4096;
    const int copy = static_cast<int>(state.range(0));
    const uint32_t length = static_cast<uint32_t>(state.range(1));
    const CCopyPlacement& at = kCopyPlacements[state.range(2)];
    const size_t span = (length + 2 * kPage) / kPage * kPage;
    uint8_t* area = static_cast<uint8_t*>(std::aligned_alloc(kPage, 2 * span));
    std::memset(area, 0x5A, 2 * span);
    const uint8_t* s = area + span + at.ahead + at.sourceOffset;
    uint8_t* d = area + at.destinationOffset;
    for (auto _ : state) {
        switch (copy) {
        case kCopyFrame:
            brv::fftlanes::copyBytes(s, d, length, [](int64_t) { return false; });
            break;
        case kCopyLevel2:
            brv::ssse3::copyBlock(s, d, length);
            break;
        default:
            brv::ssse3movbe::copyBlock(s, d, length);
            break;
        }
        benchmark::ClobberMemory();
    }
    std::free(area);
}

// Two channels of one FIR through the convolution at a level, on a context of its own.
struct CConvRig
{
    std::unique_ptr<brv::QWELTContext> context{new brv::QWELTContext()};
    brv::QWELTConvolution conv[kChannels];
    brv::QWELTBufferHandle in[kChannels];
    brv::QWELTBufferHandle out[kChannels];

    explicit CConvRig(int taps)
    {
        const std::vector<double> h = signal(taps, 1);
        const brv::QWELTBufferHandle tapBuffer = context->acquireBuffer(8 * taps);
        std::copy(h.begin(), h.end(), context->resolve(tapBuffer));
        const brv::QWELTImpulseChunk chain{context.get(), tapBuffer, taps, nullptr};
        for (int c = 0; c < kChannels; ++c) {
            if (!conv[c].build(context.get(), kBaseBlock, taps, &chain))
                std::abort();
            in[c] = context->acquireBuffer(8 * kBlock);
            out[c] = context->acquireBuffer(8 * kBlock);
            const std::vector<double> x = signal(kBlock, 2 + c);
            std::copy(x.begin(), x.end(), context->resolve(in[c]));
        }
        context->releaseBuffer(tapBuffer);
    }

    void block()
    {
        for (int c = 0; c < kChannels; ++c)
            conv[c].process(in[c], out[c], kBlock);
    }
};

// args: level, taps.
void BM_Convolution(benchmark::State& state)
{
    CLevelScope atLevel(static_cast<int>(state.range(0)));
    CConvRig rig(static_cast<int>(state.range(1)));
    rig.block();   // the first block makes what later ones reuse
    const brv::CAlignedAllocHooks* previous = brv::setAlignedAllocHooks(&kCountingHooks);
    for (auto _ : state) {
        rig.block();
        benchmark::DoNotOptimize(rig.context->resolve(rig.out[0])[0]);
    }
    brv::setAlignedAllocHooks(previous);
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

    double find(const std::string& name) const
    {
        auto it = nsPerCall.find(name);
        return it == nsPerCall.end() ? 0.0 : it->second;
    }
};

std::string args(std::initializer_list<long> values)
{
    std::string s;
    for (long v : values)
        s += (s.empty() ? "" : "/") + std::to_string(v);
    return s;
}

const char* mark(int order)
{
    return order == 8 ? "**" : (order >= 6 && order <= 15) ? "*" : "";
}

} // namespace

int main(int argc, char** argv)
{
    (void)brv::selectCodePath();
    const std::vector<int> levels = benchLevels();
    for (int kind : {kReal, kComplex})
        for (int inverse = 0; inverse <= 1; ++inverse)
            for (int order = kMinOrder; order <= kMaxOrder; ++order) {
                for (int level : levels)
                    benchmark::RegisterBenchmark("BM_Primitives", BM_Primitives)
                        ->Args({level, kind, order, inverse})
                        ->Unit(benchmark::kNanosecond)
                        ->Repetitions(kRepetitions);
                benchmark::RegisterBenchmark("BM_Fftw", BM_Fftw)
                    ->Args({kind, order, inverse})
                    ->Unit(benchmark::kNanosecond)
                    ->Repetitions(kRepetitions);
            }
    for (int product = 0; product < kProductCount; ++product)
        for (int n : kProductLengths)
            for (int level : levels)
                benchmark::RegisterBenchmark("BM_Product", BM_Product)
                    ->Args({level, product, n})
                    ->Unit(benchmark::kNanosecond)
                    ->Repetitions(kRepetitions);
    const std::vector<int> copies = copyKinds(levels);
    for (int length : kCopyLengths)
        for (long placement = 0; placement < long(std::size(kCopyPlacements)); ++placement)
            for (int copy : copies)
                benchmark::RegisterBenchmark("BM_Copy", BM_Copy)
                    ->Args({copy, length, placement})
                    ->Unit(benchmark::kNanosecond)
                    ->Repetitions(kRepetitions);
    for (int taps : kTapCounts)
        for (int level : levels)
            benchmark::RegisterBenchmark("BM_Convolution", BM_Convolution)
                ->Args({level, taps})
                ->Unit(benchmark::kNanosecond)
                ->Repetitions(kRepetitions);
    // The repetitions of all cases are shuffled together, so that a stretch of load from other
    // work on the machine falls on every level alike rather than on the cases that ran in it.
    std::vector<char*> arguments(argv, argv + argc);
    char interleave[] = "--benchmark_enable_random_interleaving=true";
    arguments.insert(arguments.begin() + 1, interleave);
    int count = static_cast<int>(arguments.size());
    benchmark::Initialize(&count, arguments.data());
    CCollectingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    int slower = 0;
    int beyondFftw = 0;
    std::printf("\nns per transform (CPU time, fastest of %d runs), in place; levels", kRepetitions);
    for (int level : levels)
        std::printf(" %d", level);
    std::printf("; /gen: ratio to the generic level; /below: ratio to the level before it\n");
    for (int kind : {kReal, kComplex})
        for (int inverse = 0; inverse <= 1; ++inverse) {
            std::printf("\n%s %s (%s)\n", kind == kReal ? "real" : "complex", inverse ? "inverse" : "forward",
                        kind == kReal ? "order" : "log2 points");
            std::printf("%7s %10s", "", "FFTW");
            for (int level : levels)
                std::printf("   L%d ns  /FFTW  /gen /below", level);
            std::printf("\n");
            for (int order = kMinOrder; order <= kMaxOrder; ++order) {
                const int realOrder = order + (kind == kComplex ? 1 : 0);
                std::printf("%5d%-2s %10.1f", order, kind == kReal ? mark(order) : "",
                            reporter.find("BM_Fftw/" + args({kind, order, inverse})));
                double below = 0;
                const double generic =
                    reporter.find("BM_Primitives/" + args({brv::kCodePathGeneric, kind, order, inverse}));
                for (int level : levels) {
                    const double ns = reporter.find("BM_Primitives/" + args({level, kind, order, inverse}));
                    const double fftw = reporter.find("BM_Fftw/" + args({kind, order, inverse}));
                    std::printf(" %8.1f %6.2f %5.2f", ns, fftw > 0 ? ns / fftw : 0.0, generic > 0 ? ns / generic : 0.0);
                    if (below > 0) {
                        std::printf(" %5.2f", ns / below);
                        // Where both run one shared kernel: equal within 3 %.
                        const bool shared = sameKernelAsBelow(level, realOrder);
                        if (ns > below * (shared ? kSharedKernelSlack : 1.0)) {
                            std::printf("!");
                            ++slower;
                        }
                    } else {
                        std::printf(" %5s", "");
                    }
                    below = ns;
                }
                const double best = reporter.find("BM_Primitives/" + args({levels.back(), kind, order, inverse}));
                const double fftw = reporter.find("BM_Fftw/" + args({kind, order, inverse}));
                if (fftw > 0 && best > kFftwTarget * fftw) {
                    std::printf(" #");
                    ++beyondFftw;
                }
                std::printf("\n");
            }
        }
    // A level's row against generic: the ratio, marked ! and counted where the level is slower.
    const auto printAgainstGeneric = [&slower](double ns, double generic) {
        std::printf(" /generic %5.2f", generic > 0 ? ns / generic : 0.0);
        if (ns > generic) {
            std::printf("!");
            ++slower;
        } else {
            std::printf(" ");
        }
    };
    std::printf("\nconvolution, stereo, block %d, base block %d: ns per block\n", kBlock, kBaseBlock);
    for (int taps : kTapCounts) {
        std::printf("%5d taps", taps);
        const double generic = reporter.find("BM_Convolution/" + args({brv::kCodePathGeneric, taps}));
        for (int level : levels) {
            const double ns = reporter.find("BM_Convolution/" + args({level, taps}));
            std::printf("   L%d %10.1f", level, ns);
            printAgainstGeneric(ns, generic);
        }
        std::printf("\n");
    }
    std::printf("\nspectrum products of the public entries: ns per call\n");
    for (int product = 0; product < kProductCount; ++product)
        for (int n : kProductLengths) {
            std::printf("%-21s %5d", kProductNames[product], n);
            const double generic = reporter.find("BM_Product/" + args({brv::kCodePathGeneric, product, n}));
            for (int level : levels) {
                const double ns = reporter.find("BM_Product/" + args({level, product, n}));
                std::printf("   L%d %8.1f", level, ns);
                printAgainstGeneric(ns, generic);
            }
            std::printf("\n");
        }
    std::printf("\nbyte copies: ns per copy, and the ratio to the frame\n");
    for (int length : kCopyLengths)
        for (long placement = 0; placement < long(std::size(kCopyPlacements)); ++placement) {
            std::printf("%6d %-26s", length, kCopyPlacements[placement].what);
            const double frame = reporter.find("BM_Copy/" + args({kCopyFrame, length, placement}));
            for (int copy : copies) {
                const double ns = reporter.find("BM_Copy/" + args({copy, length, placement}));
                std::printf("   %s %8.1f", kCopyNames[copy], ns);
                if (copy != kCopyFrame)
                    std::printf(" /frame %5.2f", frame > 0 ? ns / frame : 0.0);
            }
            std::printf("\n");
        }
    std::printf("cases slower than the level below or than generic (marked !): %d\n", slower);
    std::printf("orders where level %d is beyond %.1f times FFTW (marked #): %d\n", levels.back(), kFftwTarget,
                beyondFftw);
    std::printf("work buffers allocated in timed calls: %lld\n", static_cast<long long>(g_allocations));
    benchmark::Shutdown();
    return 0;
}
