#pragma once

// Helpers of the signal-kernel tests: direct calls, bit comparison, random block splits and
// one-pole magnitude oracles.

#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <random>
#include <vector>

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
