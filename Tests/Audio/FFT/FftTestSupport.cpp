#include "FftTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "Audio/FFT/FftPrimitives.h"

namespace brv::test {

namespace {
constexpr long double kTwoPiL = 6.283185307179586476925286766559005768L;
}

CFftPlanFixture::CFftPlanFixture(int32_t order, int32_t flag, const CPrimEntries* entries)
{
    const PrimFftGetSizeFn getSize = entries != nullptr ? entries->fftGetSize : &fftGetSize;
    const PrimFftInitPlanFn initPlan = entries != nullptr ? entries->fftInitPlan : &fftInitPlan;
    int32_t planSize = 0, initSize = 0, workSize = 0;
    EXPECT_EQ(getSize(order, flag, 1, &planSize, &initSize, &workSize), statusOk);
    planBlock.resize(static_cast<size_t>(planSize));
    initBlock.resize(static_cast<size_t>(initSize));
    workBlock.resize(static_cast<size_t>(workSize));
    EXPECT_EQ(initPlan(&built, order, flag, 1, planBlock.data(), initBlock.empty() ? nullptr : initBlock.data()),
              statusOk);
    initBlock = {};
}

int32_t machineCodePathLevel()
{
    const int32_t before = g_codePathLevel;
    (void)selectCodePath();
    const int32_t level = codePathLevel();
    g_codePathLevel = before;
    return level;
}

std::vector<double> randomSignal(int64_t count, uint32_t seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> dist(-1.0, 1.0);
    std::vector<double> v(static_cast<size_t>(count));
    for (double& x : v)
        x = dist(rng);
    return v;
}

CReferenceDft::CReferenceDft(int64_t count) : n(count)
{
    cosTable.resize(static_cast<size_t>(n));
    sinTable.resize(static_cast<size_t>(n));
    for (int64_t e = 0; e < n; ++e) {
        const long double a = kTwoPiL * static_cast<long double>(e) / static_cast<long double>(n);
        cosTable[static_cast<size_t>(e)] = cosl(a);
        sinTable[static_cast<size_t>(e)] = sinl(a);
    }
}

void CReferenceDft::bin(const double* x, int64_t k, long double* re, long double* im) const
{
    long double sr = 0, si = 0;
    int64_t e = 0;
    for (int64_t t = 0; t < n; ++t) {
        sr += x[t] * cosTable[static_cast<size_t>(e)];
        si -= x[t] * sinTable[static_cast<size_t>(e)];
        e += k;
        if (e >= n)
            e -= n;
    }
    *re = sr;
    *im = si;
}

long double CReferenceDft::inverse(const double* packed, int64_t t) const
{
    if (n == 1)
        return packed[0];
    long double sum = packed[0] + ((t % 2) ? -packed[1] : packed[1]);
    int64_t e = t % n;
    for (int64_t k = 1; k < n / 2; ++k) {
        sum += 2.0L * (packed[2 * k] * cosTable[static_cast<size_t>(e)] - packed[2 * k + 1] * sinTable[static_cast<size_t>(e)]);
        e += t;
        if (e >= n)
            e -= n;
    }
    return sum;
}

double norm2(const double* x, int64_t n)
{
    long double s = 0;
    for (int64_t i = 0; i < n; ++i)
        s += static_cast<long double>(x[i]) * x[i];
    return static_cast<double>(sqrtl(s));
}

double spectrumNorm2(const double* packed, int64_t n)
{
    if (n == 1)
        return std::fabs(packed[0]);
    long double s = static_cast<long double>(packed[0]) * packed[0] + static_cast<long double>(packed[1]) * packed[1];
    for (int64_t i = 2; i < n; ++i)
        s += 2.0L * packed[i] * packed[i];   // each stored bin and its conjugate mirror
    return static_cast<double>(sqrtl(s));
}

} // namespace brv::test
