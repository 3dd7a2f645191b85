#pragma once

// Helpers of the signal-kernel tests: direct calls, bit comparison, random block splits and
// one-pole magnitude oracles.

#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <array>
#include <initializer_list>
#include <random>
#include <vector>

#include "Audio/Kernels/CodePath.h"
#include "Audio/Kernels/QWELTKernelCall.h"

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
/// buffers are lanes[l], every lane over frames.
inline void callLanes(const QWELTKernelDesc& desc, int32_t frames, const std::vector<LaneBuffers>& lanes)
{
    std::vector<QWELTKernelCall> calls(lanes.size());
    for (size_t l = 0; l < lanes.size(); ++l) {
        calls[l].desc = &desc;
        calls[l].frames = frames;
        for (int k = 0; k < kQWELTMaxBuffers; ++k)
            calls[l].pointers[k] = lanes[l][static_cast<size_t>(k)];
        calls[l].next = l + 1 < lanes.size() ? &calls[l + 1] : nullptr;
    }
    desc.kernel(calls.data());
}

/// The code path levels a lanes test runs: the baseline, and AVX where this processor runs it.
inline std::vector<int32_t> lanesLevels()
{
    const int32_t before = g_codePathLevel;
    (void)selectCodePath();
    std::vector<int32_t> levels = {kCodePathGeneric};
    if (codePathLevel() >= kCodePathAvx)
        levels.push_back(kCodePathAvx);
    g_codePathLevel = before;
    return levels;
}

/// Runs the process at a code path level while it lives, then puts the level back.
class CodePathLevelScope
{
public:
    explicit CodePathLevelScope(int32_t level) : before(g_codePathLevel) { g_codePathLevel = level; }
    ~CodePathLevelScope() { g_codePathLevel = before; }
    CodePathLevelScope(const CodePathLevelScope&) = delete;
    CodePathLevelScope& operator=(const CodePathLevelScope&) = delete;

private:
    int32_t before;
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
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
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

} // namespace brv::test
