// The half-band filtering kernels at 2048 frames (a filter stage's block at 4x for host blocks
// of 512), for 1, 2 and 8 channels and the coefficient counts of the product's default
// filters (4: the soft stages, 8: the steep one), against a plain vectorised loop of the same
// arithmetic in the same run: the channels side by side in the lanes of one vector (a plain
// double for one channel), a delay line of two values per signal, frame after frame, built
// for the vector level the kernels run at (SSE2, AVX or AVX-512, no fused multiply-add). One
// channel runs the filtering kernel, more run one call of its lanes form with the records
// linked as the kernel context links them. Before the runs each kernel's output is compared
// with its loop's, bit for bit: the loop does the kernel's arithmetic. The table gives ns per
// frame of all the channels together and the ratio (kernel / loop); the target is at most
// 1.2. The rate changers the filters sit between follow: zero stuffing (interp2) of 1024
// frames into 2048 and keeping the even or the odd frames (decim2, decim2s) of 2048, one
// channel, against a plain scalar loop built for the same level, ns per output frame.
// On a busy machine run with --benchmark_repetitions=5: the fastest repetition is kept.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "Audio/Kernels/CodePath.h"
#include "Audio/Kernels/QWELTKernels.h"
#include "Audio/Kernels/QWELTSignalKernels.h"
#include "RatioReporter.h"

using namespace brv;

namespace {

constexpr int32_t kFrames = 2048;
constexpr int kMaxChannels = 8;

// The product's default filters: "hbf116t4" (soft) and "hbf106t20" (steep), branch a first.
const double kSoft[4] = {0.042454709865267684, 0.393319893190328010, 0.170739850497499070, 0.745713588720222980};
const double kSteep[8] = {0.035832788431062100, 0.272040143396457710, 0.572057197235700250, 0.827124761997323770,
                          0.134090141943066930, 0.424324871271868350, 0.706292142138639220, 0.941503094173755220};

// --- the plain loop

/// The channels' filters, channel l in lane l: coefficients and the delay lines of every
/// signal (input and section outputs) of both branches, one and two frames back.
template <class V, int H>
struct PlainState
{
    V ca[H], cb[H];
    V a1[H + 1], a2[H + 1], b1[H + 1], b2[H + 1];
    V delayed;
};

// Vectors go by reference: these inline into the loops' level functions only.
template <class V, int L>
[[gnu::always_inline]] inline void gather(V& v, const double* const* p, int32_t i)
{
    if constexpr (L == 1) {
        v = p[0][i];
    } else {
#pragma GCC unroll 16
        for (int l = 0; l < L; ++l)
            v[l] = p[l][i];
    }
}

template <class V, int L>
[[gnu::always_inline]] inline void scatter(double* const* p, int32_t i, const V& v)
{
    if constexpr (L == 1) {
        p[0][i] = v;
    } else {
#pragma GCC unroll 16
        for (int l = 0; l < L; ++l)
            p[l][i] = v[l];
    }
}

/// One branch of a frame: section j's output (u − its value two frames back) · c + its input
/// two frames back; the delay lines move on.
template <class V, int H>
[[gnu::always_inline]] inline void branch(V& y, const V& x, const V* c, V* d1, V* d2)
{
    V now[H + 1];
    now[0] = x;
#pragma GCC unroll 16
    for (int j = 1; j <= H; ++j)
        now[j] = (now[j - 1] - d2[j]) * c[j - 1] + d2[j - 1];
#pragma GCC unroll 16
    for (int j = 0; j <= H; ++j) {
        d2[j] = d1[j];
        d1[j] = now[j];
    }
    y = now[H];
}

template <class V, int L, int H>
[[gnu::always_inline]] inline void plainLoop(PlainState<V, H>& s, double* const* out, const double* const* in, int32_t n)
{
    // In locals for the block, where the compiler keeps them in registers: the outputs'
    // stores cannot touch them.
    V ca[H], cb[H], a1[H + 1], a2[H + 1], b1[H + 1], b2[H + 1];
    for (int j = 0; j < H; ++j) {
        ca[j] = s.ca[j];
        cb[j] = s.cb[j];
    }
    for (int j = 0; j <= H; ++j) {
        a1[j] = s.a1[j];
        a2[j] = s.a2[j];
        b1[j] = s.b1[j];
        b2[j] = s.b2[j];
    }
    V delayed = s.delayed;
    V half;
    if constexpr (L == 1)
        half = 0.5;
    else
        for (int l = 0; l < L; ++l)
            half[l] = 0.5;
    for (int32_t i = 0; i < n; ++i) {
        V x, a;
        gather<V, L>(x, in, i);
        branch<V, H>(a, x, ca, a1, a2);
        const V y = (a + delayed) * half;
        scatter<V, L>(out, i, y);
        branch<V, H>(delayed, x, cb, b1, b2);
    }
    for (int j = 0; j <= H; ++j) {
        s.a1[j] = a1[j];
        s.a2[j] = a2[j];
        s.b1[j] = b1[j];
        s.b2[j] = b2[j];
    }
    s.delayed = delayed;
}

template <int L>
struct Lanes
{
    typedef double V __attribute__((vector_size(8 * L)));
};
template <>
struct Lanes<1>
{
    using V = double;
};

/// The loop of L channels with H sections a branch, for each vector level: the same source
/// built for SSE2, AVX and AVX-512 (the build's -ffp-contract=off keeps every multiply and
/// add rounded on its own).
#define PW_PLAIN_LEVEL(name, isa)                                                                           \
    template <int L, int H>                                                                                 \
    [[gnu::noinline, gnu::target(isa)]] void name(                                                          \
        PlainState<typename Lanes<L>::V, H>& s, double* const* out, const double* const* in, int32_t n)    \
    {                                                                                                       \
        plainLoop<typename Lanes<L>::V, L, H>(s, out, in, n);                                              \
    }
PW_PLAIN_LEVEL(plainSse2, "sse2")
PW_PLAIN_LEVEL(plainAvx, "avx")
PW_PLAIN_LEVEL(plainAvx512, "avx512f,avx512vl,avx512dq")
#undef PW_PLAIN_LEVEL

// --- the cases

struct Case
{
    std::string name;
    int channels;
    int coefficients;
    std::vector<double> in, out, state, saved;       // channel after channel
    std::vector<double> plainOut;
    alignas(64) unsigned char plainState[4096];   // a PlainState
    alignas(64) unsigned char plainSaved[4096];
};

std::vector<Case>& cases()
{
    static std::vector<Case> all;
    return all;
}

const QWELTKernelDesc& kernelOf(int n, bool lanes)
{
    return n == 4 ? (lanes ? kQWELT_flthbf4lanes : kQWELT_flthbf4) : (lanes ? kQWELT_flthbf8lanes : kQWELT_flthbf8);
}

int32_t stateElements(int n)
{
    return kQWELTHalfBandStateBytes(n) / 8;
}

void runKernel(Case& c)
{
    const int32_t elements = stateElements(c.coefficients);
    QWELTKernelCall calls[kMaxChannels];
    const QWELTKernelDesc& desc = kernelOf(c.coefficients, c.channels > 1);
    for (int l = 0; l < c.channels; ++l) {
        calls[l].desc = &desc;
        calls[l].frames = kFrames;
        calls[l].pointers[0] = c.out.data() + kFrames * l;
        calls[l].pointers[1] = c.state.data() + elements * l;
        calls[l].pointers[2] = c.in.data() + kFrames * l;
        calls[l].next = l + 1 < c.channels ? &calls[l + 1] : nullptr;
    }
    desc.kernel(calls);
}

template <int L, int H>
void runPlainAt(Case& c)
{
    using V = typename Lanes<L>::V;
    auto& s = *reinterpret_cast<PlainState<V, H>*>(c.plainState);
    double* out[L];
    const double* in[L];
    for (int l = 0; l < L; ++l) {
        out[l] = c.plainOut.data() + kFrames * l;
        in[l] = c.in.data() + kFrames * l;
    }
    if (codePathAvx512())
        plainAvx512<L, H>(s, out, in, kFrames);
    else if (codePathLevel() >= kCodePathAvx)
        plainAvx<L, H>(s, out, in, kFrames);
    else
        plainSse2<L, H>(s, out, in, kFrames);
}

template <int L>
void runPlainWith(Case& c)
{
    if (c.coefficients == 4)
        runPlainAt<L, 2>(c);
    else
        runPlainAt<L, 4>(c);
}

void runPlain(Case& c)
{
    if (c.channels == 1)
        runPlainWith<1>(c);
    else if (c.channels == 2)
        runPlainWith<2>(c);
    else
        runPlainWith<8>(c);
}

template <int L, int H>
void initPlain(Case& c, const std::vector<std::vector<double>>& sets)
{
    using V = typename Lanes<L>::V;
    static_assert(sizeof(PlainState<V, H>) <= sizeof c.plainState);
    std::memset(c.plainState, 0, sizeof c.plainState);
    auto& s = *new (c.plainState) PlainState<V, H>();
    auto lane = [](V& v, int l) -> double& {
        if constexpr (L == 1)
            return (void)l, v;
        else
            return reinterpret_cast<double*>(&v)[l];
    };
    for (int l = 0; l < L; ++l)
        for (int j = 0; j < H; ++j) {
            lane(s.ca[j], l) = sets[static_cast<size_t>(l)][static_cast<size_t>(j)];
            lane(s.cb[j], l) = sets[static_cast<size_t>(l)][static_cast<size_t>(H + j)];
        }
    std::memcpy(c.plainSaved, c.plainState, sizeof c.plainState);
}

void addCase(int channels, int n)
{
    Case c;
    c.name = "hbf" + std::to_string(n) + "-c" + std::to_string(channels);
    c.channels = channels;
    c.coefficients = n;
    std::mt19937_64 rng(static_cast<uint64_t>(17 * channels + n));
    std::uniform_real_distribution<double> d(-1.0, 1.0);
    c.in.resize(static_cast<size_t>(kFrames * channels));
    for (double& x : c.in)
        x = d(rng);
    c.out.assign(c.in.size(), 0.0);
    c.plainOut.assign(c.in.size(), 0.0);
    const int32_t elements = stateElements(n);
    c.state.assign(static_cast<size_t>(elements * channels), 0.0);
    std::vector<std::vector<double>> sets;
    for (int l = 0; l < channels; ++l) {
        // Each channel its own coefficients, a little off the product's.
        std::vector<double> set(n == 4 ? kSoft : kSteep, (n == 4 ? kSoft : kSteep) + n);
        for (double& k : set)
            k *= 1.0 - 0.002 * l;
        sets.push_back(set);
        QWELTKernelCall init;
        init.frames = n;
        init.pointers[0] = c.state.data() + elements * l;
        init.pointers[1] = sets.back().data();
        (n == 4 ? kQWELT_flthbf4i : kQWELT_flthbf8i).kernel(&init);
    }
    c.saved = c.state;
    const int h = n / 2;
    if (channels == 1)
        h == 2 ? initPlain<1, 2>(c, sets) : initPlain<1, 4>(c, sets);
    else if (channels == 2)
        h == 2 ? initPlain<2, 2>(c, sets) : initPlain<2, 4>(c, sets);
    else
        h == 2 ? initPlain<8, 2>(c, sets) : initPlain<8, 4>(c, sets);
    cases().push_back(std::move(c));
}

/// The kernel and the loop from the same start over the same frames: the same bits.
bool sameOutputs(Case& c)
{
    runKernel(c);
    runPlain(c);
    const bool same = std::memcmp(c.out.data(), c.plainOut.data(), c.out.size() * sizeof(double)) == 0;
    c.state = c.saved;
    std::memcpy(c.plainState, c.plainSaved, sizeof c.plainState);
    return same;
}

// One row: a run of a case, timed; the AVX form sets the AVX-512 builds aside, where start-up
// chose them (the "avx" column).
template <auto run, class C>
void timedBench(benchmark::State& st, C* c)
{
    for (auto _ : st) {
        run(*c);
        benchmark::ClobberMemory();
    }
}

template <auto run, class C>
void timedAvxBench(benchmark::State& st, C* c)
{
    brv::bench::withoutAvx512([&] { timedBench<run>(st, c); });
}

// A case's rows: the kernel, its AVX form where the kernel runs AVX-512, and the plain loop.
template <auto kernel, auto plain, class C>
void registerRows(C& c)
{
    benchmark::RegisterBenchmark(("kernel/" + c.name).c_str(), timedBench<kernel, C>, &c)->Unit(benchmark::kNanosecond);
    if (codePathAvx512())
        benchmark::RegisterBenchmark(("kernel-avx/" + c.name).c_str(), timedAvxBench<kernel, C>, &c)
            ->Unit(benchmark::kNanosecond);
    benchmark::RegisterBenchmark(("loop/" + c.name).c_str(), timedBench<plain, C>, &c)->Unit(benchmark::kNanosecond);
}

// --- the rate changers

enum class Rate { Interpolate, KeepEven, KeepOdd };

struct RateCase
{
    std::string name;
    Rate rate;
    const QWELTKernelDesc* desc;
    int32_t frames;        // the kernel's frame count: input frames to interpolate, output ones to keep
    int32_t outFrames;
    std::vector<double> in, out, plainOut;
};

std::vector<RateCase>& rateCases()
{
    static std::vector<RateCase> all;
    return all;
}

template <Rate kRate>
[[gnu::always_inline]] inline void plainRate(double* out, const double* in, int32_t n)
{
    for (int32_t i = 0; i < n; ++i) {
        if constexpr (kRate == Rate::Interpolate) {
            out[2 * i] = in[i] + in[i];
            out[2 * i + 1] = 0.0;
        } else {
            out[i] = in[2 * i + (kRate == Rate::KeepOdd ? 1 : 0)];
        }
    }
}

#define PW_PLAIN_RATE(name, isa)                                                                            \
    template <Rate kRate>                                                                                   \
    [[gnu::noinline, gnu::target(isa)]] void name(double* out, const double* in, int32_t n)                 \
    {                                                                                                       \
        plainRate<kRate>(out, in, n);                                                                       \
    }
PW_PLAIN_RATE(plainRateSse2, "sse2")
PW_PLAIN_RATE(plainRateAvx, "avx")
PW_PLAIN_RATE(plainRateAvx512, "avx512f,avx512vl,avx512dq")
#undef PW_PLAIN_RATE

template <Rate kRate>
void runPlainRateAt(RateCase& c)
{
    if (codePathAvx512())
        plainRateAvx512<kRate>(c.plainOut.data() + 1, c.in.data() + 1, c.frames);
    else if (codePathLevel() >= kCodePathAvx)
        plainRateAvx<kRate>(c.plainOut.data() + 1, c.in.data() + 1, c.frames);
    else
        plainRateSse2<kRate>(c.plainOut.data() + 1, c.in.data() + 1, c.frames);
}

void runPlainRate(RateCase& c)
{
    if (c.rate == Rate::Interpolate)
        runPlainRateAt<Rate::Interpolate>(c);
    else if (c.rate == Rate::KeepEven)
        runPlainRateAt<Rate::KeepEven>(c);
    else
        runPlainRateAt<Rate::KeepOdd>(c);
}

void runRateKernel(RateCase& c)
{
    QWELTKernelCall call;
    call.desc = c.desc;
    call.frames = c.frames;
    call.pointers[0] = c.out.data() + 1;
    call.pointers[1] = c.in.data() + 1;
    c.desc->kernel(&call);
}

void addRateCase(const char* name, Rate rate, const QWELTKernelDesc& desc)
{
    RateCase c;
    c.name = name;
    c.rate = rate;
    c.desc = &desc;
    const int32_t low = kFrames / 2;
    c.frames = low;
    c.outFrames = rate == Rate::Interpolate ? kFrames : low;
    std::mt19937_64 rng(static_cast<uint64_t>(31 + static_cast<int>(rate)));
    std::uniform_real_distribution<double> d(-1.0, 1.0);
    // The vectors hold one element more, the data starting at the second: a pool buffer is
    // only 8-byte aligned.
    c.in.assign(static_cast<size_t>(rate == Rate::Interpolate ? low : kFrames) + 1, 0.0);
    for (double& x : c.in)
        x = d(rng);
    c.out.assign(static_cast<size_t>(c.outFrames) + 1, 9.0);
    c.plainOut = c.out;
    rateCases().push_back(std::move(c));
}

} // namespace

int main(int argc, char** argv)
{
    (void)selectCodePath();    // as the plug-in's start-up does: the kernels run its level
    (void)selectAvx512();
    for (int channels : {1, 2, 8})
        for (int n : {4, 8})
            addCase(channels, n);
    for (Case& c : cases()) {
        if (!sameOutputs(c)) {
            std::fprintf(stderr, "%s: the kernel's output differs from the plain loop's\n", c.name.c_str());
            return 1;
        }
        registerRows<runKernel, runPlain>(c);
    }
    addRateCase("interp2", Rate::Interpolate, kQWELT_interp2);
    addRateCase("decim2", Rate::KeepEven, kQWELT_decim2);
    addRateCase("decim2s", Rate::KeepOdd, kQWELT_decim2s);
    for (RateCase& c : rateCases()) {
        runRateKernel(c);
        runPlainRate(c);
        if (std::memcmp(c.out.data(), c.plainOut.data(), c.out.size() * sizeof(double)) != 0) {
            std::fprintf(stderr, "%s: the kernel's output differs from the plain loop's\n", c.name.c_str());
            return 1;
        }
        registerRows<runRateKernel, runPlainRate>(c);
    }
    brv::bench::RatioReporter reporter;
    if (!brv::bench::runBenchmarks(argc, argv, reporter))
        return 1;

    const char* level = codePathAvx512() ? "AVX-512" : codePathLevel() >= kCodePathAvx ? "AVX" : "SSE2";
    std::printf("\n%-10s %12s %12s %8s %12s   (ns per frame of all channels at %d frames; loop built for %s;\n"
                "%-60savx: the kernel at the AVX builds where the kernel column runs the AVX-512 ones)\n",
                "kernel", "kernel", "loop", "ratio", "avx", kFrames, level, "");
    for (const Case& c : cases()) {
        auto k = reporter.nsPerRun.find("kernel/" + c.name);
        auto l = reporter.nsPerRun.find("loop/" + c.name);
        if (k == reporter.nsPerRun.end() || l == reporter.nsPerRun.end())
            continue;
        std::printf("%-10s %12.3f %12.3f %8.2f %s\n", c.name.c_str(), k->second / kFrames, l->second / kFrames,
                    k->second / l->second, brv::bench::avxColumn(reporter, "kernel-avx/" + c.name, kFrames).c_str());
    }
    std::printf("\n%-10s %12s %12s %8s %12s   (ns per output frame, one channel)\n", "rate", "kernel", "loop", "ratio",
                "avx");
    for (const RateCase& c : rateCases()) {
        auto k = reporter.nsPerRun.find("kernel/" + c.name);
        auto l = reporter.nsPerRun.find("loop/" + c.name);
        if (k == reporter.nsPerRun.end() || l == reporter.nsPerRun.end())
            continue;
        std::printf("%-10s %12.3f %12.3f %8.2f %s\n", c.name.c_str(), k->second / c.outFrames,
                    l->second / c.outFrames, k->second / l->second,
                    brv::bench::avxColumn(reporter, "kernel-avx/" + c.name, c.outFrames).c_str());
    }
    return 0;
}
