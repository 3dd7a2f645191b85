/*
 * Supplies what the FFT tests share: plans built in memory the fixture owns, buffers at chosen
 * alignments, replaceable allocation and processor hooks, reference transforms and comparison
 * checks. A plan object asks for the sizes, allocates its blocks and then runs set-up, so its
 * pointer refers into its own storage. The scope objects install hooks on construction and put the
 * previous ones back on destruction. The hooks are plain functions without a context argument, so
 * they reach the active scope's state through file-level globals.
 */
#include "FftTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>

#include "Audio/FFT/FftMemory.h"
#include "Audio/FFT/FftPrimitives.h"
#include "Audio/FFT/Generic/FftGeneric.h"

namespace brv::test {

namespace {

constexpr long double kTwoPiL = 6.283185307179586476925286766559005768L;

CFakeCacheCpu g_fakeCpu;
int32_t fakeMask(uint64_t* mask)
{
    *mask = 0;
    return 1;
}
int32_t fakeIntel()
{
    return g_fakeCpu.intel ? 1 : 0;
}
// Answers leaf 0 with a highest leaf of 2, so a caller that checks the range goes on to read the
// cache descriptors. Leaf 2 returns the test's record, and other leaves read as zeros.
void fakeCpuid(CCpuidRecord* r, int32_t leaf, int32_t)
{
    *r = {};
    if (leaf == 0)
        r->eax = 2;
    else if (leaf == 2)
        *r = g_fakeCpu.leaf2;
}
const CCpuProbe kFakeProbe = {fakeMask, fakeIntel, fakeCpuid};

CAllocationScope* g_allocationScope = nullptr;
// A refused request returns before the counter moves, so allocations counts the requests passed on
// to malloc. The matching release in kScopedHooks is std::free, which requires that the pointer
// handed out is malloc's own.
void* scopedAllocate(uint64_t bytes)
{
    if (g_allocationScope->failing)
        return nullptr;
    ++g_allocationScope->allocations;
    return std::malloc(static_cast<size_t>(bytes));
}
const CAlignedAllocHooks kScopedHooks = {scopedAllocate, std::free};

} // namespace

// The 32 extra bytes let work() round its address up without losing any of the reported size. An
// empty init block is passed as null, and reportedWork keeps the size without the padding.
CBuildPlan::CBuildPlan(PrimFftGetSizeFn getSize, PrimFftInitPlanFn initPlan, int32_t order, int32_t flag)
{
    int32_t planSize = 0, initSize = 0, workSize = 0;
    EXPECT_EQ(getSize(order, flag, 1, &planSize, &initSize, &workSize), statusOk);
    planBlock.resize(static_cast<size_t>(planSize));
    initBlock.resize(static_cast<size_t>(initSize));
    workBlock.resize(static_cast<size_t>(workSize) + 32);
    reportedWork = workSize;
    EXPECT_EQ(initPlan(&built, order, flag, 1, planBlock.data(), initBlock.empty() ? nullptr : initBlock.data()),
              statusOk);
}

// Rounds up to a multiple of 32: an address ending in 0x08 becomes 0x27 after adding 31, and
// clearing the low five bits gives 0x20. The move is at most 31 bytes, within the padding.
double* CBuildPlan::work()
{
    return reinterpret_cast<double*>((reinterpret_cast<uintptr_t>(workBlock.data()) + 31) & ~uintptr_t(31));
}

int64_t CBuildPlan::offsetOf(const void* p) const
{
    return static_cast<const uint8_t*>(p) - reinterpret_cast<const uint8_t*>(built);
}

// The eight spare elements absorb both the rounding to 32 bytes and the offset. The offset is
// added after rounding, so 8 gives an address that is 8 past a multiple of 16, whatever the
// allocator returned.
COffsetBuffer::COffsetBuffer(size_t doubles, size_t offsetBytes) : storage(doubles + 8)
{
    uintptr_t a = (reinterpret_cast<uintptr_t>(storage.data()) + 31) & ~uintptr_t(31);
    start = reinterpret_cast<double*>(a + offsetBytes);
}

// Stricter than comparing values: 0.0 and -0.0 differ here, while NaNs with the same bits match.
bool sameBits(const double* a, const double* b, size_t doubles)
{
    return std::memcmp(a, b, doubles * sizeof(double)) == 0;
}

CFftBuildCalls genericBuildCalls()
{
    // The order must follow the fields of CFftBuildCalls. The last four are all used as
    // FftDriverFn, so the compiler would not notice if two were swapped.
    return {fftgeneric::fftGetSize,    fftgeneric::fftInitPlan,   fftgeneric::fftRealFwd,
            fftgeneric::fftRealInv,    fftgeneric::fftComplexFwd, fftgeneric::fftComplexInv};
}

void checkAgreesWithGenericBuild(const CFftBuildCalls& build, const std::vector<int32_t>& orders, uint32_t seed)
{
    const CFftBuildCalls generic = genericBuildCalls();
    for (int32_t order : orders) {
        SCOPED_TRACE(order);
        const int64_t n = int64_t(1) << order;
        CBuildPlan p(build.getSize, build.initPlan, order, kFftScaleNone);
        CBuildPlan g(generic.getSize, generic.initPlan, order, kFftScaleNone);
        const std::vector<double> x = randomSignal(n, seed + static_cast<uint32_t>(order));
        // An unscaled output sums up to n terms with factors of modulus at most 1, so its size can
        // reach √n times the input norm; the tolerance grows likewise. For order 12, √n is 64 and
        // the factor is 8·64·2^-52 = 2^-43.
        const double bound = 8.0 * std::ldexp(1.0, -52) * std::sqrt(static_cast<double>(n));
        for (int form = 0; form < 3; ++form) {   // in place, out of place, 8 bytes off 16
            SCOPED_TRACE(form);
            for (bool complexOnly : {false, true})
                for (bool inv : {false, true}) {
                    COffsetBuffer src(static_cast<size_t>(n), form == 2 ? 8 : 0);
                    COffsetBuffer dst(static_cast<size_t>(n), form == 2 ? 8 : 0);
                    std::memcpy(src.data(), x.data(), static_cast<size_t>(n) * sizeof(double));
                    double* out = form == 0 ? src.data() : dst.data();
                    std::vector<double> expected(static_cast<size_t>(n));
                    FftDriverFn run = complexOnly ? (inv ? build.complexInv : build.complexFwd)
                                                  : (inv ? build.realInv : build.realFwd);
                    FftDriverFn ref = complexOnly ? (inv ? generic.complexInv : generic.complexFwd)
                                                  : (inv ? generic.realInv : generic.realFwd);
                    ASSERT_EQ(run(src.data(), out, p.plan(), p.work()), statusOk);
                    ASSERT_EQ(ref(x.data(), expected.data(), g.plan(), g.work()), statusOk);
                    // The real inverse reads x as a packed spectrum, whose inner bins stand for
                    // two each, so its norm must count them twice. The complex transforms and the
                    // real forward use the plain norm.
                    const double norm = inv && !complexOnly ? spectrumNorm2(x.data(), n) : norm2(x.data(), n);
                    double worst = 0;
                    for (int64_t i = 0; i < n; ++i)
                        worst = std::max(worst, std::fabs(out[i] - expected[static_cast<size_t>(i)]));
                    EXPECT_LE(worst, bound * norm) << "complex " << complexOnly << " inverse " << inv;
                    if (form != 0) {
                        EXPECT_TRUE(sameBits(src.data(), x.data(), static_cast<size_t>(n))) << "source kept";
                    }
                }
        }
    }
}

CAllocationScope::CAllocationScope() : previous(setAlignedAllocHooks(&kScopedHooks))
{
    g_allocationScope = this;
}

CAllocationScope::~CAllocationScope()
{
    // The hooks are put back before the pointer is cleared, because scopedAllocate dereferences it
    // without a check.
    setAlignedAllocHooks(previous);
    g_allocationScope = nullptr;
}

CFakeCacheCpuScope::CFakeCacheCpuScope(const CFakeCacheCpu& cpu) : previous(setCpuProbe(&kFakeProbe))
{
    g_fakeCpu = cpu;
}

CFakeCacheCpuScope::~CFakeCacheCpuScope()
{
    setCpuProbe(previous);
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
    // The init block serves set-up alone; transforms run on the plan and work blocks, so the
    // finished plan must not depend on it.
    initBlock = {};
}

int32_t machineCodePathLevel()
{
    // Selection overwrites the global level, so the value in force is saved and restored; a test
    // that has forced a level keeps it.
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

// Accumulates x[t]·e^(-2πi·kt/n). The index e holds k·t mod n, and one subtraction per step is
// enough only while 0 ≤ k < n. With n = 8 and k = 3 it runs 0, 3, 6, 1, 4, 7, 2, 5.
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

// Packed layout: element 0 is the zero bin, element 1 the bin at n/2, then real and imaginary
// parts of bins 1 to n/2 - 1. The n/2 bin alternates in sign with t, and each inner bin is doubled
// for its conjugate mirror. The sum is not divided by n, and t must lie in 0 to n - 1 for the
// index to wrap correctly.
long double CReferenceDft::inverse(const double* packed, int64_t t) const
{
    // A length of 1 has no element 1 to read.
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

// Norm of the full spectrum from its packed half. Four packed values of 1 give 1 + 1 + 2 + 2 = 6,
// hence √6, not 2.
double spectrumNorm2(const double* packed, int64_t n)
{
    if (n == 1)
        return std::fabs(packed[0]);
    long double s = static_cast<long double>(packed[0]) * packed[0] + static_cast<long double>(packed[1]) * packed[1];
    for (int64_t i = 2; i < n; ++i)
        s += 2.0L * packed[i] * packed[i];   // each stored bin and its conjugate mirror
    return static_cast<double>(sqrtl(s));
}

void checkBlockCopyAtEveryOffset(BlockCopyFn copy, uint32_t firstLength)
{
    constexpr int kPage = 4096;
    constexpr int kGuard = 32;
    constexpr uint8_t kGuardValue = 0xEE;
    constexpr uint32_t kLongest = 300;
    // Both arrays begin on a page boundary, so the offsets within a page are the ones the loops
    // choose, and a copy that picks its direction from them is exercised predictably.
    struct alignas(kPage) CArea
    {
        uint8_t source[2 * kPage];
        uint8_t destination[kPage];
    };
    const std::unique_ptr<CArea> area(new CArea);
    // i * 7 alone repeats every 256 bytes; the i >> 8 term shifts each such run, so data taken
    // from 256 bytes away does not match.
    for (int i = 0; i < 2 * kPage; ++i)
        area->source[i] = static_cast<uint8_t>(i * 7 + (i >> 8) + 1);
    // Puts the source's page offset -15 to 15 bytes from the destination's in the first round and
    // 49 to 79 bytes further in the second.
    for (const int ahead : {0, 64})
        for (int sourceOffset = 0; sourceOffset < 16; ++sourceOffset)
            for (int destinationOffset = 0; destinationOffset < 16; ++destinationOffset)
                for (uint32_t length = firstLength; length <= kLongest; ++length) {
                    const uint8_t* s = area->source + 512 + ahead + sourceOffset;
                    uint8_t* d = area->destination + 512 + destinationOffset;
                    // Refilled for every length, so bytes left by the previous, shorter copy
                    // cannot hide one that was missed.
                    std::memset(d - kGuard, kGuardValue, length + 2 * kGuard);
                    ASSERT_EQ(copy(s, d, length), d);
                    const auto where = ::testing::Message() << "length " << length << ", source +" << sourceOffset
                                                            << ", destination +" << destinationOffset << ", "
                                                            << ahead << " bytes ahead";
                    ASSERT_EQ(std::memcmp(d, s, length), 0) << where;
                    for (int g = 1; g <= kGuard; ++g) {
                        ASSERT_EQ(d[-g], kGuardValue) << where << ", " << g << " before";
                        // The index is unsigned: with length 0 and g = 1 it wraps back to 0, so
                        // the guard begins at d itself.
                        ASSERT_EQ(d[length - 1 + g], kGuardValue) << where << ", " << g << " after";
                    }
                }
}

} // namespace brv::test
