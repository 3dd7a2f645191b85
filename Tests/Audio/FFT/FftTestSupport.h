#pragma once

#include <cstdint>
#include <vector>

#include "Audio/FFT/FftMemory.h"
#include "Audio/FFT/FftPlan.h"
#include "Audio/Kernels/PrimDispatch.h"
#include "Platform/CpuFeatures.h"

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

/// A plan built by one build's own size query and set-up, with its blocks; work() is the work
/// buffer's first 32-byte boundary (never null).
class CBuildPlan
{
public:
    CBuildPlan(PrimFftGetSizeFn getSize, PrimFftInitPlanFn initPlan, int32_t order, int32_t flag);
    const FftPlan* plan() const { return built; }
    double* work();
    /// Bytes from the plan's start.
    int64_t offsetOf(const void* p) const;
    /// The work size the query reported (0 or the plan's work size + 32).
    int32_t reportedWork = 0;

private:
    std::vector<uint8_t> planBlock;
    std::vector<uint8_t> initBlock;
    std::vector<uint8_t> workBlock;
    FftPlan* built = nullptr;
};

/// A buffer whose data starts a chosen number of bytes past a 32-byte boundary.
class COffsetBuffer
{
public:
    COffsetBuffer(size_t doubles, size_t offsetBytes);
    double* data() { return start; }

private:
    std::vector<double> storage;
    double* start;
};

bool sameBits(const double* a, const double* b, size_t doubles);

/// A made-up processor for the copies' cache question: its vendor and its leaf 2, installed as
/// the probe while the scope lives.
struct CFakeCacheCpu
{
    bool intel = true;
    CCpuidRecord leaf2{};
};
class CFakeCacheCpuScope
{
public:
    explicit CFakeCacheCpuScope(const CFakeCacheCpu& cpu);
    ~CFakeCacheCpuScope();
    CFakeCacheCpuScope(const CFakeCacheCpuScope&) = delete;
    CFakeCacheCpuScope& operator=(const CFakeCacheCpuScope&) = delete;
    /// Leaf 2 naming one descriptor.
    static CCpuidRecord descriptor(uint32_t byte) { return {(byte << 8) | 1u, 0, 0, 0}; }

private:
    const CCpuProbe* previous;
};

/// A build's set-up and drivers (source, destination, plan, work), for the checks that compare
/// builds.
using FftDriverFn = PrimStatus (*)(const double* source, double* destination, const FftPlan* plan, void* work);
struct CFftBuildCalls
{
    PrimFftGetSizeFn getSize;
    PrimFftInitPlanFn initPlan;
    FftDriverFn realFwd, realInv, complexFwd, complexInv;
};
/// The generic build's.
CFftBuildCalls genericBuildCalls();

/// At each order, a build's real and half-length complex transforms, both ways, agree with the
/// generic build's within twice each one's bound against the plain DFT (8·2^−52·√N·‖x‖₂, the
/// inverse real transform against the spectrum's norm), in place, out of place and on data 8
/// bytes off 16; out of place the source is kept. Reports through gtest.
void checkAgreesWithGenericBuild(const CFftBuildCalls& build, const std::vector<int32_t>& orders, uint32_t seed);

/// While it lives the aligned blocks come through counting hooks that fail when asked to.
class CAllocationScope
{
public:
    CAllocationScope();
    ~CAllocationScope();
    CAllocationScope(const CAllocationScope&) = delete;
    CAllocationScope& operator=(const CAllocationScope&) = delete;
    int allocations = 0;
    bool failing = false;

private:
    const CAlignedAllocHooks* previous;
};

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

/// A build's raw byte copy (source, destination, length), returning the destination.
using BlockCopyFn = void* (*)(const void* source, void* destination, uint32_t length);

/// Every length from firstLength to 300 at every source and destination offset within 16
/// bytes, the source placed once at the destination's page offset and once 64 bytes past it
/// (so an aligned pair is copied in both directions): every byte arrives, the 32 bytes on
/// either side of the destination keep their guard value, and the destination is returned.
void checkBlockCopyAtEveryOffset(BlockCopyFn copy, uint32_t firstLength);

} // namespace brv::test
