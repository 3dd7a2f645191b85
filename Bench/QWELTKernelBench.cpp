// The elementary kernels against a plain scalar loop of each one's formula, in the same run,
// at 16, 64, 512 and 4096 frames; and one whole call through the context (record, holds,
// kernel, releases) at 1 and 512 frames. Buffers are 8-byte aligned only, as in the pool.
// After the runs a table gives ns per frame of both and their ratio (kernel / loop):
// targets are at most 0.8 for sums, products and mixes at 512 frames, and at most 1.0 for
// every kernel from 64 frames on; the crossfade's frame-to-frame recursion can only match its
// loop. "allocs" counts slot and record allocations made while a whole-call benchmark ran:
// it must stay 0. On a busy machine run with --benchmark_repetitions=5 or more.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Audio/Kernels/CodePath.h"
#include "Audio/Kernels/QWELTContext.h"
#include "Audio/Kernels/QWELTKernels.h"
#include "RatioReporter.h"

using namespace brv;
using brv::bench::RatioReporter;
using brv::bench::runBenchmarks;

namespace {

constexpr int32_t kMaxFrames = 4096;

// Five buffers of kMaxFrames, each starting 8 bytes past a 16-byte boundary, and a state.
struct Buffers
{
    Buffers()
    {
        storage.resize(5 * (kMaxFrames + 4) + 16);
        double* base = storage.data();
        if (reinterpret_cast<uintptr_t>(base) % 16 == 0)
            ++base;
        for (int k = 0; k < 5; ++k) {
            b[k] = base + k * (kMaxFrames + 4);
            for (int i = 0; i < kMaxFrames; ++i)
                b[k][i] = 0.001 * ((i * (k + 3)) % 997) - 0.4;
        }
        resetStates();
    }
    // A crossfade of 4096 frames from its start, and a seeded generator.
    void resetStates()
    {
        fade[0] = 0.5;
        fade[1] = 0.5 * std::cos(3.141592653589793 / 4096);
        fade[2] = 2 * std::cos(3.141592653589793 / 4096);
        uint32_t seed = 12345;
        std::memcpy(noise, &seed, sizeof seed);
    }
    std::vector<double> storage;
    double* b[5];
    double fade[3];
    double noise[1];
};

Buffers& buffers()
{
    static Buffers shared;
    return shared;
}

// --- the plain loops, kept out of line like a kernel call

#define PLAIN __attribute__((noinline))
PLAIN void loopCopy(double* o, const double* a, int n) { for (int i = 0; i < n; ++i) o[i] = a[i]; }
PLAIN void loopAdd2(double* o, const double* a, const double* b, int n) { for (int i = 0; i < n; ++i) o[i] = a[i] + b[i]; }
PLAIN void loopAdd4(double* o, const double* a, const double* b, const double* c, const double* d, int n)
{
    for (int i = 0; i < n; ++i)
        o[i] = ((a[i] + b[i]) + c[i]) + d[i];
}
PLAIN void loopAdd3mul(double* o, const double* a, const double* b, const double* c, double k, int n)
{
    for (int i = 0; i < n; ++i)
        o[i] = ((a[i] + b[i]) + c[i]) * k;
}
PLAIN void loopMulc(double* o, const double* a, double k, int n) { for (int i = 0; i < n; ++i) o[i] = a[i] * k; }
PLAIN void loopMix(double* o, const double* a, const double* b, double k, int n)
{
    for (int i = 0; i < n; ++i)
        o[i] = (a[i] - b[i]) * k + b[i];
}
PLAIN void loopMixbc(double* o, const double* a, const double* b, const double* w, double k, int n)
{
    for (int i = 0; i < n; ++i)
        o[i] = ((a[i] - b[i]) * w[i] + b[i]) * k;
}
PLAIN void loopMax2(double* o, const double* a, const double* b, int n)
{
    for (int i = 0; i < n; ++i)
        o[i] = a[i] > b[i] ? a[i] : b[i];
}
PLAIN void loopAbs(double* o, const double* a, int n)
{
    for (int i = 0; i < n; ++i) {
        uint64_t bits;
        std::memcpy(&bits, &a[i], sizeof bits);
        bits &= ~(uint64_t{1} << 63);
        std::memcpy(&o[i], &bits, sizeof bits);
    }
}
PLAIN void loopFillc(double* o, double k, int n) { for (int i = 0; i < n; ++i) o[i] = k; }
PLAIN void loopXfade(double* o, double* s, const double* a, const double* b, int n)
{
    double c = s[0], p = s[1];
    for (int i = 0; i < n; ++i) {
        o[i] = (0.5 - c) * a[i] + (c + 0.5) * b[i];
        double next = c * s[2] - p;
        p = c;
        c = next;
    }
    s[0] = c;
    s[1] = p;
}
PLAIN void loopDenorm(double* o, double* s, const double* a, int n)
{
    uint32_t x;
    std::memcpy(&x, s, sizeof x);
    for (int i = 0; i < n; ++i) {
        x = x * 30013u + 30011u;
        o[i] = (a[i] - 1e-11) + static_cast<double>(static_cast<int32_t>(x & 0x800000u)) * 2.38418579101563e-18;
    }
    std::memcpy(s, &x, sizeof x);
}
#undef PLAIN

struct Pair
{
    const char* name;
    const QWELTKernelDesc* desc;
    double* (*state)(Buffers& m);   // buffer 1, the state; null for none
    void (*loop)(Buffers& m, double k, int n);
};

const Pair kPairs[] = {
    {"copy", &kQWELT_copy, nullptr, [](Buffers& m, double, int n) { loopCopy(m.b[0], m.b[1], n); }},
    {"add2", &kQWELT_add2, nullptr, [](Buffers& m, double, int n) { loopAdd2(m.b[0], m.b[1], m.b[2], n); }},
    {"add4", &kQWELT_add4, nullptr, [](Buffers& m, double, int n) { loopAdd4(m.b[0], m.b[1], m.b[2], m.b[3], m.b[4], n); }},
    {"add3mul", &kQWELT_add3mul, nullptr, [](Buffers& m, double k, int n) { loopAdd3mul(m.b[0], m.b[1], m.b[2], m.b[3], k, n); }},
    {"mulc", &kQWELT_mulc, nullptr, [](Buffers& m, double k, int n) { loopMulc(m.b[0], m.b[1], k, n); }},
    {"mix", &kQWELT_mix, nullptr, [](Buffers& m, double k, int n) { loopMix(m.b[0], m.b[1], m.b[2], k, n); }},
    {"mixbc", &kQWELT_mixbc, nullptr, [](Buffers& m, double k, int n) { loopMixbc(m.b[0], m.b[1], m.b[2], m.b[3], k, n); }},
    {"max2", &kQWELT_max2, nullptr, [](Buffers& m, double, int n) { loopMax2(m.b[0], m.b[1], m.b[2], n); }},
    {"abs", &kQWELT_abs, nullptr, [](Buffers& m, double, int n) { loopAbs(m.b[0], m.b[1], n); }},
    {"fillc", &kQWELT_fillc, nullptr, [](Buffers& m, double k, int n) { loopFillc(m.b[0], k, n); }},
    {"xfade", &kQWELT_xfade, [](Buffers& m) { return m.fade; }, [](Buffers& m, double, int n) { loopXfade(m.b[0], m.fade, m.b[2], m.b[3], n); }},
    {"denorm", &kQWELT_denorm, [](Buffers& m) { return m.noise; }, [](Buffers& m, double, int n) { loopDenorm(m.b[0], m.noise, m.b[2], n); }},
};

constexpr double kScalar = 0.75;

void kernelBench(benchmark::State& state, const Pair* pair, int n)
{
    Buffers& m = buffers();
    QWELTKernelCall call;
    call.desc = pair->desc;
    call.frames = n;
    call.scalar = kScalar;
    for (int k = 0; k < 5; ++k)
        call.pointers[k] = m.b[k];
    m.resetStates();
    if (pair->state != nullptr)
        call.pointers[1] = pair->state(m);
    for (auto _ : state) {
        pair->desc->kernel(&call);
        benchmark::ClobberMemory();
    }
}

void loopBench(benchmark::State& state, const Pair* pair, int n)
{
    Buffers& m = buffers();
    m.resetStates();
    for (auto _ : state) {
        pair->loop(m, kScalar, n);
        benchmark::ClobberMemory();
    }
}

// The whole protocol of one add2 call on pooled buffers; its loop is loopAdd2.
int slotAllocations = 0;
void* countedAllocate(size_t bytes)
{
    ++slotAllocations;
    return std::malloc(bytes);
}

void callBench(benchmark::State& state, int n)
{
    std::unique_ptr<QWELTContext> context(new QWELTContext());
    context->slotAllocate = &countedAllocate;
    QWELTBufferHandle h[3];
    for (QWELTBufferHandle& handle : h) {
        handle = advanceHandle(context->acquireBuffer((kMaxFrames + 1) * 8), 1);
        double* p = context->resolve(handle);
        for (int i = 0; i < n; ++i)
            p[i] = 0.25 * i;
    }
    context->run(kQWELT_add2, n, 0.0, h[0], h[1], h[2]);   // makes the record
    const int records = context->callRecords;
    const int slots = slotAllocations;
    for (auto _ : state) {
        context->run(kQWELT_add2, n, 0.0, h[0], h[1], h[2]);
        benchmark::ClobberMemory();
    }
    state.counters["allocs"] = (context->callRecords - records) + (slotAllocations - slots);
}

void callLoopBench(benchmark::State& state, int n)
{
    Buffers& m = buffers();
    for (auto _ : state) {
        loopAdd2(m.b[0], m.b[1], m.b[2], n);
        benchmark::ClobberMemory();
    }
}

void printRatio(const RatioReporter& r, const std::string& label, const std::string& kernel, const std::string& loop,
                int n)
{
    auto k = r.nsPerRun.find(kernel);
    auto l = r.nsPerRun.find(loop);
    if (k == r.nsPerRun.end() || l == r.nsPerRun.end())
        return;
    std::printf("%-10s %6d %12.3f %12.3f %8.2f\n", label.c_str(), n, k->second / n, l->second / n, k->second / l->second);
}

} // namespace

int main(int argc, char** argv)
{
    (void)selectCodePath();    // as the plug-in's start-up does: the kernels run its level
    (void)selectAvx512();
    const int sizes[] = {16, 64, 512, 4096};
    for (const Pair& pair : kPairs) {
        for (int n : sizes) {
            const std::string suffix = std::string(pair.name) + "/" + std::to_string(n);
            benchmark::RegisterBenchmark(("kernel/" + suffix).c_str(), kernelBench, &pair, n)->Unit(benchmark::kNanosecond);
            benchmark::RegisterBenchmark(("loop/" + suffix).c_str(), loopBench, &pair, n)->Unit(benchmark::kNanosecond);
        }
    }
    for (int n : {1, 512}) {
        benchmark::RegisterBenchmark(("call/add2/" + std::to_string(n)).c_str(), callBench, n)->Unit(benchmark::kNanosecond);
        benchmark::RegisterBenchmark(("callloop/add2/" + std::to_string(n)).c_str(), callLoopBench, n)
            ->Unit(benchmark::kNanosecond);
    }

    RatioReporter reporter;
    if (!runBenchmarks(argc, argv, reporter))
        return 1;

    std::printf("\n%-10s %6s %12s %12s %8s\n", "kernel", "frames", "ns/frame", "loop", "ratio");
    for (const Pair& pair : kPairs)
        for (int n : sizes) {
            const std::string suffix = std::string(pair.name) + "/" + std::to_string(n);
            printRatio(reporter, pair.name, "kernel/" + suffix, "loop/" + suffix, n);
        }
    for (int n : {1, 512})
        printRatio(reporter, "call add2", "call/add2/" + std::to_string(n), "callloop/add2/" + std::to_string(n), n);
    return 0;
}
