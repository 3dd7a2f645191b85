#pragma once

// Helpers of the signal-kernel tests: direct calls, bit comparison, random block splits and
// one-pole magnitude oracles.

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <array>
#include <initializer_list>
#include <random>
#include <vector>

#include "Audio/Kernels/CodePath.h"
#include "Audio/Kernels/QWELTDynamicsLevels.h"
#include "Audio/Kernels/QWELTKernelCall.h"
#include "Platform/CpuFeatures.h"

namespace brv::test {

/// Runs desc's kernel on a call record built here (the context's bookkeeping is tested
/// elsewhere; these tests look at the arithmetic).
inline void callKernel(const QWELTKernelDesc& desc, int32_t frames, double scalar, std::initializer_list<double*> buffers)
{
    QWELTKernelCall call;
    call.desc = &desc;
    call.frames = frames;
    call.scalar = scalar;
    int32_t k = 0;
    for (double* b : buffers)
        call.pointers[k++] = b;
    desc.kernel(&call);
}

/// One lane's buffers in a lanes call, buffer 0 first.
using LaneBuffers = std::array<double*, kQWELTMaxBuffers>;

/// Runs a lanes kernel on records linked as QWELTContext::runLanes links them: lane l's
/// buffers are lanes[l], every lane over frames; lane l's record names laneDescs[l] where
/// laneDescs is given, else desc.
inline void callLanes(const QWELTKernelDesc& desc, int32_t frames, const std::vector<LaneBuffers>& lanes,
                      const std::vector<const QWELTKernelDesc*>& laneDescs = {})
{
    std::vector<QWELTKernelCall> calls(lanes.size());
    for (size_t l = 0; l < lanes.size(); ++l) {
        calls[l].desc = laneDescs.empty() ? &desc : laneDescs[l];
        calls[l].frames = frames;
        for (int k = 0; k < kQWELTMaxBuffers; ++k)
            calls[l].pointers[k] = lanes[l][static_cast<size_t>(k)];
        calls[l].next = l + 1 < lanes.size() ? &calls[l + 1] : nullptr;
    }
    desc.kernel(calls.data());
}

/// Runs a lanes kernel from frame from on, in calls of the lengths lengths lists: lane l's
/// buffers for a call starting at frame at are buffersAt(l, at); its record names
/// laneDescs[l] where laneDescs is given.
template <class BuffersAt>
void callLanesOver(const QWELTKernelDesc& desc, int32_t from, const std::vector<int32_t>& lengths, size_t lanes,
                   BuffersAt buffersAt, const std::vector<const QWELTKernelDesc*>& laneDescs = {})
{
    int32_t at = from;
    for (int32_t len : lengths) {
        std::vector<LaneBuffers> buffers;
        for (size_t l = 0; l < lanes; ++l)
            buffers.push_back(buffersAt(l, at));
        callLanes(desc, len, buffers, laneDescs);
        at += len;
    }
}

/// A level only the tests name: the AVX level with the kernels' AVX-512 builds chosen
/// (g_codePathAvx512 set). CodePathLevelScope and levelName take it as they take a level.
inline constexpr int32_t kTestLevelAvx512 = kCodePathLevelCount;

/// The code path levels a level test runs: the baseline, AVX where this processor runs it, and
/// the AVX-512 builds where it has those too. Where it lacks them the AVX-512 cases are skipped,
/// and the first call says so.
inline std::vector<int32_t> lanesLevels()
{
    const int32_t before = g_codePathLevel;
    (void)selectCodePath();
    std::vector<int32_t> levels = {kCodePathGeneric};
    if (codePathLevel() >= kCodePathAvx) {
        levels.push_back(kCodePathAvx);
        if (cpuHasAvx512() == 1)
            levels.push_back(kTestLevelAvx512);
    }
    g_codePathLevel = before;
    static bool told = false;
    if (levels.back() != kTestLevelAvx512 && !told) {
        told = true;
        std::printf("[   SKIP   ] this processor does not run the AVX-512 builds: their cases are skipped\n");
    }
    return levels;
}

/// The dynamics kernels' builds a level test runs, those of lanesLevels() in the same order.
inline std::vector<const qwelt::DynamicsKernels*> dynamicsLevels()
{
    std::vector<const qwelt::DynamicsKernels*> builds;
    for (int32_t level : lanesLevels())
        builds.push_back(level == kTestLevelAvx512  ? &qwelt::dynamicsKernelsAvx512()
                         : level >= kCodePathAvx ? &qwelt::dynamicsKernelsAvx()
                                                  : &qwelt::dynamicsKernelsSse2());
    return builds;
}

/// ", baseline level", ", AVX level" or ", AVX-512 level", for a trace.
inline const char* levelName(int32_t level)
{
    return level == kTestLevelAvx512 ? ", AVX-512 level" : level >= kCodePathAvx ? ", AVX level" : ", baseline level";
}

/// Runs the process at a code path level (or kTestLevelAvx512) while it lives, then puts the
/// level and the AVX-512 choice back.
class CodePathLevelScope
{
public:
    explicit CodePathLevelScope(int32_t level) : before(g_codePathLevel), avx512Before(g_codePathAvx512)
    {
        g_codePathLevel = level == kTestLevelAvx512 ? kCodePathAvx : level;
        g_codePathAvx512 = level == kTestLevelAvx512 ? 1 : 0;
    }
    ~CodePathLevelScope()
    {
        g_codePathLevel = before;
        g_codePathAvx512 = avx512Before;
    }
    CodePathLevelScope(const CodePathLevelScope&) = delete;
    CodePathLevelScope& operator=(const CodePathLevelScope&) = delete;

private:
    int32_t before;
    int32_t avx512Before;
};

/// A recursive section kind whose processing kernel has a lanes form.
struct SectionLanesKind
{
    const QWELTKernelDesc* one;       // the processing kernel
    const QWELTKernelDesc* lanes;     // its lanes form
    const QWELTKernelDesc* init;      // (state, coefficients), scalar the rate
    const QWELTKernelDesc* update;    // (state, coefficients)
    int32_t stateElements;
    /// The coefficients of lane l, shift moving them to another set of the same kind.
    std::vector<double> (*set)(size_t lane, double shift);
};

inline uint64_t bitsOf(double v)
{
    uint64_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

/// True when a and b hold the same bits element for element.
inline bool sameBits(const std::vector<double>& a, const std::vector<double>& b)
{
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0);
}

/// Block lengths adding up to total, 0- and 1-frame blocks among them.
inline std::vector<int32_t> randomSplit(int32_t total, uint32_t seed)
{
    std::mt19937 rng(seed);
    std::vector<int32_t> parts;
    int32_t left = total;
    while (left > 0) {
        int32_t pick = static_cast<int32_t>(rng() % 6);
        int32_t len = pick == 0 ? 0 : pick == 1 ? 1 : static_cast<int32_t>(rng() % 700);
        len = len > left ? left : len;
        parts.push_back(len);
        left -= len;
    }
    return parts;
}

/// Uniform noise in [-amplitude, amplitude).
inline std::vector<double> noise(int32_t n, double amplitude, uint32_t seed)
{
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> d(-amplitude, amplitude);
    std::vector<double> v(static_cast<size_t>(n));
    for (double& x : v)
        x = d(rng);
    return v;
}

/// |H| in dB at angle w of the one-pole y ← y + (x − y)·c.
inline double onePoleDb(double c, double w)
{
    const std::complex<double> z = std::polar(1.0, -w);
    return 20.0 * std::log10(std::abs(c / (1.0 - (1.0 - c) * z)));
}

inline constexpr double kMinus3Db = -3.0102999566398120;   // 10·log10(1/2)
/// The smoothing coefficients' corner: (2 − cos w) loses digits for long times at high rates.
inline constexpr double kCornerToleranceDb = 0.001;

inline int32_t lowOf(const double& e)
{
    int32_t v;
    std::memcpy(&v, &e, sizeof v);
    return v;
}

inline int32_t highOf(const double& e)
{
    int32_t v;
    std::memcpy(&v, reinterpret_cast<const char*>(&e) + 4, sizeof v);
    return v;
}

inline void setHalves(double& e, int32_t low, int32_t high)
{
    std::memcpy(&e, &low, sizeof low);
    std::memcpy(reinterpret_cast<char*>(&e) + 4, &high, sizeof high);
}

/// How the lanes of a lanes test read their input.
enum class LaneInput
{
    Own,        // a signal of its own
    InPlace,    // a signal of its own, the output written over it
    Shared      // lane l reads lane l % 2's signal, as two filters of one channel do
};

/// Runs sections of the kinds kinds lists, lane l of kinds[l], each with coefficients of its
/// own, through one lanes call of kinds[0]'s lanes form in which lane l's record names its
/// own kind's form (over one call a segment, then over random splits), and each alone through
/// its kind's processing kernel (one call a segment), and expects every lane's output and
/// state to hold the bits of its own. Updates between calls put some lanes in a change (which
/// runs as a call of its own) while the others run steady side by side: lane l % 3 == 1 is
/// updated at frame 800, l % 3 == 2 at 800 and again at 1200 (the second set waits for the
/// first change to end at 44100 Hz), l % 4 == 3 before its first frame.
inline void expectSectionLanesGiveTheirOwnBits(const std::vector<SectionLanesKind>& kinds, LaneInput input)
{
    constexpr int32_t kFrames = 3000;
    constexpr double kRate = 44100.0;
    const int32_t segments[] = {0, 800, 1200, kFrames};
    const size_t count = kinds.size();
    const bool inPlace = input == LaneInput::InPlace;
    std::vector<std::vector<double>> in(count), fresh(count), sets(count), next(count), last(count);
    std::vector<const QWELTKernelDesc*> forms(count);
    for (size_t l = 0; l < count; ++l) {
        const SectionLanesKind& kind = kinds[l];
        in[l] = noise(kFrames, 1.0, 300 + static_cast<uint32_t>(l));
        sets[l] = kind.set(l, 0.0);
        next[l] = kind.set(l, 0.03);
        last[l] = kind.set(l, -0.02);
        fresh[l].assign(static_cast<size_t>(kind.stateElements), 0.0);
        callKernel(*kind.init, static_cast<int32_t>(sets[l].size()), kRate, {fresh[l].data(), sets[l].data()});
        forms[l] = kind.lanes;
    }
    auto source = [&](size_t l) { return input == LaneInput::Shared ? l % 2 : l; };
    // The updates lane l gets before the frame at.
    auto update = [&](size_t l, int32_t at, std::vector<double>& state) {
        const int32_t coefficients = static_cast<int32_t>(sets[l].size());
        if ((at == 0 && l % 4 == 3) || (at == 800 && l % 3 != 0))
            callKernel(*kinds[l].update, coefficients, 0.0, {state.data(), next[l].data()});
        if (at == 1200 && l % 3 == 2)
            callKernel(*kinds[l].update, coefficients, 0.0, {state.data(), last[l].data()});
    };
    std::vector<std::vector<double>> expected(count), settled = fresh;
    for (size_t l = 0; l < count; ++l) {
        expected[l].resize(kFrames);
        for (int g = 0; g < 3; ++g) {
            update(l, segments[g], settled[l]);
            callKernel(*kinds[l].one, segments[g + 1] - segments[g], 0.0,
                       {expected[l].data() + segments[g], settled[l].data(), in[source(l)].data() + segments[g]});
        }
    }
    for (uint32_t seed : {0u, 9u}) {
        SCOPED_TRACE(seed == 0 ? "one call a segment" : "random splits");
        std::vector<std::vector<double>> out(count), state = fresh;
        for (size_t l = 0; l < count; ++l)
            out[l] = inPlace ? in[l] : std::vector<double>(kFrames);
        for (int g = 0; g < 3; ++g) {
            for (size_t l = 0; l < count; ++l)
                update(l, segments[g], state[l]);
            const int32_t length = segments[g + 1] - segments[g];
            callLanesOver(
                *kinds[0].lanes, segments[g],
                seed == 0 ? std::vector<int32_t>{length} : randomSplit(length, seed + static_cast<uint32_t>(g)), count,
                [&](size_t l, int32_t at) -> LaneBuffers {
                    return {out[l].data() + at, state[l].data(), (inPlace ? out[l].data() : in[source(l)].data()) + at};
                },
                forms);
        }
        for (size_t l = 0; l < count; ++l) {
            EXPECT_TRUE(sameBits(out[l], expected[l])) << "lane " << l;
            EXPECT_TRUE(sameBits(state[l], settled[l])) << "lane " << l;
        }
    }
}

/// The same for lanes lanes, all of kind.
inline void expectSectionLanesGiveTheirOwnBits(const SectionLanesKind& kind, int lanes, bool inPlace)
{
    expectSectionLanesGiveTheirOwnBits(std::vector<SectionLanesKind>(static_cast<size_t>(lanes), kind),
                                       inPlace ? LaneInput::InPlace : LaneInput::Own);
}

} // namespace brv::test
