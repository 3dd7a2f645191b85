#pragma once

#include <cstdint>
#include <vector>

#include "Audio/FFT/FftPlan.h"
#include "Audio/Kernels/PrimDispatch.h"

namespace brv::test {

/// A built plan with its blocks and a work buffer, through the public entries, or through the
/// size and plan entries of one level's table when entries is given.
class CFftPlanFixture
{
public:
    CFftPlanFixture(int32_t order, int32_t flag, const CPrimEntries* entries = nullptr);
    const FftPlan* plan() const { return built; }
    void* work() { return workBlock.empty() ? nullptr : workBlock.data(); }

private:
    std::vector<uint8_t> planBlock;
    std::vector<uint8_t> initBlock;
    std::vector<uint8_t> workBlock;
    FftPlan* built = nullptr;
};

/// The highest code path level this processor runs (selectCodePath's choice, the process's
/// level left as it was): a level test runs the table's levels up to it, since a level's
/// entries may use instructions only its processors have.
int32_t machineCodePathLevel();

/// Reproducible values in [−1, 1).
std::vector<double> randomSignal(int64_t count, uint32_t seed);

/// A plain DFT of N points, one bin or value at a time, accumulated in long double with long
/// double twiddles: the oracle of the transforms.
class CReferenceDft
{
public:
    explicit CReferenceDft(int64_t n);
    /// Bin k of the forward DFT of x.
    void bin(const double* x, int64_t k, long double* re, long double* im) const;
    /// Value t of the unnormalised inverse of a packed spectrum (sum over all N bins).
    long double inverse(const double* packed, int64_t t) const;

private:
    int64_t n;
    std::vector<long double> cosTable;
    std::vector<long double> sinTable;
};

/// ‖x‖₂ of N values, and of the whole spectrum (all N bins) of a packed spectrum.
double norm2(const double* x, int64_t n);
double spectrumNorm2(const double* packed, int64_t n);

} // namespace brv::test
