#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Audio/FFT/FftMemory.h"
#include "Audio/FFT/FftPrimitives.h"
#include "Audio/FFT/FftTables.h"
#include "Audio/FFT/Generic/FftGeneric.h"
#include "Audio/FFT/Ssse3/FftSsse3.h"
#include "Audio/Kernels/CodePath.h"
#include "FftLevelSupport.h"
#include "FftScalarSupport.h"
#include "FftTestSupport.h"
#include "FftUpperLevelSupport.h"
#include "Platform/CpuFeatures.h"

using namespace brv;
using namespace brv::test;

namespace {

// A level-2 plan built by the build's own set-up.
class CSsse3Plan : public CBuildPlan
{
public:
    CSsse3Plan(int32_t order, int32_t flag) : CBuildPlan(ssse3::fftGetSize, ssse3::fftInitPlan, order, flag) {}
};

// ---- A plain scalar evaluation of the SSSE3 radix kernel, one butterfly at a time ----

// The radix kernels' c, one unit in the last place below the double nearest √½.
const double kRadixC = std::nextafter(0.7071067811865476, 0.0);

// e^(∓iπ/4)·z and e^(∓3iπ/4)·z: the first pass adds the parts and multiplies once, the later
// passes multiply each part and add the products.
Z eighth(Z z, bool inv, bool productsFirst)
{
    const double c = kRadixC;
    if (productsFirst) {
        const double r = c * z.re, i = c * z.im;
        return inv ? Z{r - i, i + r} : Z{r + i, i - r};
    }
    return inv ? Z{c * (z.re - z.im), c * (z.im + z.re)} : Z{c * (z.re + z.im), c * (z.im - z.re)};
}
Z threeEighths(Z z, bool inv, bool productsFirst)
{
    const double nc = -kRadixC;
    if (productsFirst) {
        const double r = nc * z.re, i = nc * z.im;
        return inv ? Z{r + i, i - r} : Z{r - i, i + r};
    }
    return inv ? Z{nc * (z.re + z.im), nc * (z.im - z.re)} : Z{nc * (z.re - z.im), nc * (z.im + z.re)};
}

// The 4-point DFT of values by residue: (v0 + v2) ± (v1 + v3), (v0 − v2) ± ρ(v1 − v3).
void dft4(const Z* v, Z* y, bool inv)
{
    const Z a = zadd(v[0], v[2]), b = zsub(v[0], v[2]), c = zadd(v[1], v[3]), d = rho(zsub(v[1], v[3]), inv);
    y[0] = zadd(a, c);
    y[2] = zsub(a, c);
    y[1] = zadd(b, d);
    y[3] = zsub(b, d);
}

void dft8(const Z* v, Z* y, bool inv, bool productsFirst)
{
    const Z ev[4] = {v[0], v[2], v[4], v[6]}, od[4] = {v[1], v[3], v[5], v[7]};
    Z e[4], o[4];
    dft4(ev, e, inv);
    dft4(od, o, inv);
    o[1] = eighth(o[1], inv, productsFirst);
    o[2] = rho(o[2], inv);
    o[3] = threeEighths(o[3], inv, productsFirst);
    for (int q = 0; q < 4; ++q) {
        y[q] = zadd(e[q], o[q]);
        y[q + 4] = zsub(e[q], o[q]);
    }
}

uint32_t rev(uint32_t i, int bits)
{
    return fftReverseBits(i, bits);
}

std::vector<Z> scalarRadix(const double* src, int32_t m, const double* tw, bool inv)
{
    const int64_t n = int64_t(1) << m;
    const int r1 = (n == 64 || (n >= 512 && n != 1024)) ? 8 : 4;
    const int b1 = r1 == 8 ? 3 : 2;
    std::vector<Z> buf(static_cast<size_t>(n));
    for (int64_t g = 0; g < n / r1; ++g) {
        const int64_t beta = rev(static_cast<uint32_t>(g), m - b1);
        Z in[8], y[8];
        for (int t = 0; t < r1; ++t)   // by residue t: the value t·n/r further on
            in[t] = {src[2 * (beta + t * n / r1)], src[2 * (beta + t * n / r1) + 1]};
        if (r1 == 4)
            dft4(in, y, inv);
        else
            dft8(in, y, inv, false);
        for (int q = 0; q < r1; ++q)
            buf[static_cast<size_t>(r1 * g + q)] = y[q];
    }
    int64_t span = r1;
    while (span < n) {
        const int bits = static_cast<int>(std::log2(static_cast<double>(n / span)));
        const int r = (bits == 2 || bits == 4 || bits == 5 || bits == 7) ? 4 : 8;
        const int rb = r == 8 ? 3 : 2;
        const int64_t u = span * r;
        for (int64_t block = 0; block < n / u; ++block)
            for (int64_t j = 0; j < span; ++j) {
                const double* group = tw + (j / 2) * 4 * (r - 1);
                Z v[8], y[8];
                for (int t = 0; t < r; ++t) {
                    const int s = static_cast<int>(rev(static_cast<uint32_t>(t), rb));
                    const Z x = buf[static_cast<size_t>(block * u + t * span + j)];
                    v[s] = s == 0 ? x : times(x, group[4 * (s - 1) + j % 2], group[4 * (s - 1) + 2 + j % 2], inv);
                }
                if (r == 4)
                    dft4(v, y, inv);
                else
                    dft8(v, y, inv, true);
                for (int q = 0; q < r; ++q)
                    buf[static_cast<size_t>(block * u + j + q * span)] = y[q];
            }
        tw += 2 * (r - 1) * span;
        span = u;
    }
    return buf;
}

// The level-2 build's own functions, on processors that run its instructions.
class FftSsse3 : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!fftLevelHere(kCodePathSsse3))
            GTEST_SKIP() << "no SSSE3 here";
    }
};

} // namespace

// Where the tables of a level-2 plan lie and what their ends hold.
TEST_F(FftSsse3, PlanTablesLieWhereTheLayoutPutsThem)
{
    {
        CSsse3Plan p(7, kFftScaleNone);
        EXPECT_EQ(p.offsetOf(p.plan()->bitRevTable), 136);
        EXPECT_EQ(p.offsetOf(p.plan()->radixTwiddles), 224);
        EXPECT_EQ(p.offsetOf(p.plan()->recombTwiddlesFwd), 1248);
        EXPECT_EQ(p.offsetOf(p.plan()->recombTwiddlesInv), 1760);
        EXPECT_EQ(p.plan()->workSize, 1024);
    }
    {
        CSsse3Plan p(6, kFftScaleNone);
        EXPECT_EQ(p.offsetOf(p.plan()->recombTwiddlesFwd), 160);
        EXPECT_EQ(p.offsetOf(p.plan()->recombTwiddlesInv), 416);
        EXPECT_EQ(p.plan()->workSize, 0);
        EXPECT_EQ(p.plan()->bitRevTable, nullptr);
    }
    {
        // Order 16: 16,384 direct entries each; the last forward (k = N/4) is (0, 0), the last
        // inverse (0, −1).
        CSsse3Plan p(16, kFftScaleNone);
        const double* fwd = p.plan()->recombTwiddlesFwd;
        const double* inv = p.plan()->recombTwiddlesInv;
        EXPECT_EQ(inv - fwd, 2 * 16384);
        const int64_t last = 4 * (16384 / 2 - 1);
        EXPECT_EQ(fwd[last + 1], 0.0);
        EXPECT_EQ(fwd[last + 3], 0.0);
        EXPECT_EQ(inv[last + 1], 0.0);
        EXPECT_EQ(inv[last + 3], -1.0);
    }
    {
        // Order 17: two-level, 576 entries each, both tables the same.
        CSsse3Plan p(17, kFftScaleNone);
        const double* fwd = p.plan()->recombTwiddlesFwd;
        const double* inv = p.plan()->recombTwiddlesInv;
        EXPECT_EQ(inv - fwd, 2 * 576);
        EXPECT_TRUE(sameBits(fwd, inv, 2 * 576));
    }
    {
        // Complex order 18: 256 tile entries, then the 10-bit swap pairs.
        CSsse3Plan p(19, kFftScaleNone);
        const int32_t* t = p.plan()->bitRevTable;
        EXPECT_EQ(t[0], 0);
        EXPECT_EQ(t[1], 4096);
        EXPECT_EQ(t[2], 2048);
        EXPECT_EQ(t[3], 6144);
        const int32_t pairs[6] = {4, 512, 8, 256, 12, 768};
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(t[256 + i], pairs[i]) << i;
        EXPECT_EQ(p.plan()->workSize, 65536);
        EXPECT_EQ(p.plan()->workSize + 32, p.reportedWork);
    }
    // The work the large orders report, by complex order.
    const struct { int32_t m; int32_t work; } works[] = {
        {17, 32768}, {18, 65536}, {19, 131072}, {20, 131072}, {21, 131072}, {22, 262144},
        {23, 524288}, {24, 1048576}, {25, 131072}, {26, 131072}, {27, 131072}};
    for (const auto& w : works) {
        int32_t plan = 0, init = 0, work = 0;
        ASSERT_EQ(ssse3::fftGetSize(w.m + 1, kFftScaleNone, 1, &plan, &init, &work), statusOk);
        EXPECT_EQ(work, w.work + 32) << w.m;
    }
    CSsse3Plan p18(18, kFftScaleNone);
    EXPECT_EQ(p18.plan()->workSize, 32768);
}

// The radix kernel gives, bit for bit, a plain scalar evaluation of its passes: the pass plans
// of 64 (8, 8) and 1024 points (4, 8, 4, 8), its table order, the sums first in the first pass
// and the products first in the later radix-8 passes, with the radix kernels' √½.
TEST_F(FftSsse3, RadixKernelIsItsScalarPassesBitForBit)
{
    for (int32_t m : {6, 10, 11}) {
        SCOPED_TRACE(m);
        CSsse3Plan p(m + 1, kFftScaleNone);
        const int32_t n = 1 << m;
        const std::vector<double> x = randomSignal(2 * n, 80u + m);
        for (bool inv : {false, true}) {
            std::vector<double> got(2 * n);
            if (inv)
                ssse3::fftRadixInv(x.data(), got.data(), n, p.plan()->radixTwiddles, p.plan()->bitRevTable, p.work());
            else
                ssse3::fftRadixFwd(x.data(), got.data(), n, p.plan()->radixTwiddles, p.plan()->bitRevTable, p.work());
            const std::vector<Z> expected = scalarRadix(x.data(), m, p.plan()->radixTwiddles, inv);
            for (int32_t k = 0; k < n; ++k) {
                ASSERT_EQ(got[2 * k], expected[k].re) << k << " inverse " << inv;
                ASSERT_EQ(got[2 * k + 1], expected[k].im) << k << " inverse " << inv;
            }
        }
    }
}

// Orders 0 to 6 run the same kernels and recombination as the generic build: the same bits,
// both ways, with every scaling flag.
TEST_F(FftSsse3, SmallOrdersGiveTheGenericBuildsBits)
{
    for (int32_t order = 0; order <= 6; ++order)
        for (int32_t flag : {kFftScaleNone, kFftScaleForward, kFftScaleInverse, kFftScaleBoth}) {
            SCOPED_TRACE(order);
            SCOPED_TRACE(flag);
            const int64_t n = int64_t(1) << order;
            CSsse3Plan p(order, flag);
            CFftPlanFixture g(order, flag);   // level 0: the generic build
            const std::vector<double> x = randomSignal(n, 90u + order);
            std::vector<double> a = x, b = x;
            ASSERT_EQ(ssse3::fftRealFwdEntry(a.data(), p.plan(), p.work()), statusOk);
            ASSERT_EQ(fftgeneric::fftRealFwdEntry(b.data(), g.plan(), g.work()), statusOk);
            EXPECT_TRUE(sameBits(a.data(), b.data(), n)) << "forward";
            ASSERT_EQ(ssse3::fftRealInvEntry(a.data(), p.plan(), p.work()), statusOk);
            ASSERT_EQ(fftgeneric::fftRealInvEntry(b.data(), g.plan(), g.work()), statusOk);
            EXPECT_TRUE(sameBits(a.data(), b.data(), n)) << "inverse";
        }
}

// Above order 6 the builds differ in their rounding only: the real transforms and the
// half-length complex transforms agree with the generic build within twice each one's bound
// against the plain DFT, at each boundary of the level-2 paths, in place, out of place and on
// data 8 bytes off 16.
TEST_F(FftSsse3, LargerOrdersAgreeWithTheGenericBuild)
{
    const CFftBuildCalls build = {ssse3::fftGetSize, ssse3::fftInitPlan,   ssse3::fftRealFwd,
                                  ssse3::fftRealInv, ssse3::fftComplexFwd, ssse3::fftComplexInv};
    checkAgreesWithGenericBuild(build, {6, 7, 12, 16, 17, 18, 19, 22}, 100u);
}

// Within the build the bits do not depend on where the data or the work buffer lie: in place,
// out of place, misaligned data, misaligned work; the source is kept, and the middle orders
// leave the work buffer alone beside an aligned distinct destination.
TEST_F(FftSsse3, ResultsDoNotDependOnWhereTheBuffersLie)
{
    for (int32_t order : {7, 13, 17, 18, 19, 23}) {
        SCOPED_TRACE(order);
        const int64_t n = int64_t(1) << order;
        CSsse3Plan p(order, kFftScaleBoth);
        const std::vector<double> x = randomSignal(n, 110u + order);
        for (bool inv : {false, true}) {
            auto run = inv ? ssse3::fftRealInv : ssse3::fftRealFwd;
            COffsetBuffer inPlace(n, 0);
            std::memcpy(inPlace.data(), x.data(), n * sizeof(double));
            ASSERT_EQ(run(inPlace.data(), inPlace.data(), p.plan(), p.work()), statusOk);

            COffsetBuffer src(n, 8), dst(n, 0);
            std::memcpy(src.data(), x.data(), n * sizeof(double));
            std::vector<uint8_t> work(static_cast<size_t>(p.reportedWork) + 64, 0x3C);
            uint8_t* w = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(work.data()) + 31) & ~uintptr_t(31)) + 8;
            ASSERT_EQ(run(src.data(), dst.data(), p.plan(), w), statusOk);
            EXPECT_TRUE(sameBits(dst.data(), inPlace.data(), n)) << "out of place, misaligned work";
            EXPECT_TRUE(sameBits(src.data(), x.data(), n)) << "source kept";
            if (!inv && order <= ssse3::kRadixMaxOrder) {
                COffsetBuffer alignedSrc(n, 0);
                std::memcpy(alignedSrc.data(), x.data(), n * sizeof(double));
                std::vector<uint8_t> untouched(static_cast<size_t>(p.reportedWork), 0x5A);
                COffsetBuffer d2(n, 0);
                ASSERT_EQ(run(alignedSrc.data(), d2.data(), p.plan(), untouched.data()), statusOk);
                EXPECT_TRUE(sameBits(d2.data(), inPlace.data(), n));
                for (uint8_t b : untouched)
                    ASSERT_EQ(b, 0x5A) << "work buffer touched";
            }
            COffsetBuffer odd(n, 8);
            std::memcpy(odd.data(), x.data(), n * sizeof(double));
            ASSERT_EQ(run(odd.data(), odd.data(), p.plan(), nullptr), statusOk);
            EXPECT_TRUE(sameBits(odd.data(), inPlace.data(), n)) << "8 bytes off 16 in place, own work";
        }
    }
}

// The checks of the drivers, and a failing allocation that leaves the data alone.
TEST_F(FftSsse3, DriversRefuseBadArgumentsAndReportAFailedAllocation)
{
    CSsse3Plan p(10, kFftScaleNone);
    std::vector<double> data = randomSignal(1024, 7u);
    const std::vector<double> before = data;
    EXPECT_EQ(ssse3::fftRealFwdEntry(data.data(), nullptr, nullptr), statusNullPointer);
    EXPECT_EQ(ssse3::fftRealInvEntry(nullptr, p.plan(), nullptr), statusNullPointer);
    FftPlan wrong = *p.plan();
    wrong.kindId = 0;
    EXPECT_EQ(ssse3::fftRealFwdEntry(data.data(), &wrong, nullptr), statusWrongPlan);
    CAllocationScope hooks;
    hooks.failing = true;
    EXPECT_EQ(ssse3::fftRealFwdEntry(data.data(), p.plan(), nullptr), statusNoMemory);
    EXPECT_EQ(ssse3::fftRealInvEntry(data.data(), p.plan(), nullptr), statusNoMemory);
    EXPECT_TRUE(sameBits(data.data(), before.data(), 1024)) << "data untouched";
    hooks.failing = false;
    EXPECT_EQ(ssse3::fftRealFwdEntry(data.data(), p.plan(), p.work()), statusOk);
    EXPECT_EQ(hooks.allocations, 0) << "a given work buffer is used";
    EXPECT_FALSE(sameBits(data.data(), before.data(), 1024));
}

// The data movement of the large orders.
TEST_F(FftSsse3, TileBitReversalAndScatterModes)
{
    std::vector<int32_t> pairs(512);
    fftBuildBitRevSwapList(10, pairs.data());
    std::vector<double> tile(2048);
    for (int i = 0; i < 1024; ++i) {
        tile[2 * i] = i;
        tile[2 * i + 1] = -i;
    }
    ssse3::fftBitRevTile(tile.data(), 1024, pairs.data());
    for (int i = 0; i < 1024; ++i) {
        ASSERT_EQ(tile[2 * i], static_cast<double>(fftReverseBits(i, 10))) << i;
        ASSERT_EQ(tile[2 * i + 1], -static_cast<double>(fftReverseBits(i, 10))) << i;
    }
    ssse3::fftBitRevTile(tile.data(), 1024, pairs.data());
    for (int i = 0; i < 1024; ++i)
        ASSERT_EQ(tile[2 * i], i) << "twice restores";

    alignas(16) double unit[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    double out[8];
    ssse3::fftScatterTile(out, unit, 4, 1, 4, 1);
    const double interleaved[8] = {1, 3, 2, 4, 5, 7, 6, 8};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(out[i], interleaved[i]) << i;
    ssse3::fftScatterTile(out, unit, 4, 1, 4, 0);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(out[i], unit[i]) << i;

    // The array bit reversals at complex order 17's table.
    const int64_t n = int64_t(1) << 12;
    std::vector<int32_t> table(n / 4 + 8);
    fftBuildBitRevTable(12, table.data());
    std::vector<double> values(2 * n), copy(2 * n);
    for (int64_t i = 0; i < n; ++i)
        values[2 * i] = static_cast<double>(i);
    const std::vector<double> original = values;
    ssse3::fftBitRevCopy(values.data(), copy.data(), n, table.data());
    ssse3::fftBitRevInPlace(values.data(), n, table.data());
    for (int64_t i = 0; i < n; ++i) {
        ASSERT_EQ(copy[2 * i], static_cast<double>(fftReverseBits(static_cast<uint32_t>(i), 12))) << i;
        ASSERT_EQ(values[2 * i], copy[2 * i]) << i;
    }
    ssse3::fftBitRevInPlace(values.data(), n, table.data());
    EXPECT_EQ(values, original);
}

// The column passes turn by the double nearest √½ (0.7071067811865476, not the radix kernels'
// value one unit below): a radix-8 pass over one position holding 1 in the leg of residue 1,
// all twiddles 1, leaves W^k' in output leg k'; the last radix-4 pass turns the twiddles of
// position 0 by (1 − i)·√½ and −i for position t/2.
TEST_F(FftSsse3, ColumnPassesTurnByTheNearestRootHalf)
{
    const double h = 0.7071067811865476;
    for (bool inv : {false, true}) {
        alignas(16) double block[32] = {};   // 8 legs × one pair (t = 2)
        alignas(16) double tw[28];
        for (int q = 0; q < 7; ++q) {
            tw[4 * q] = tw[4 * q + 1] = 1.0;
            tw[4 * q + 2] = tw[4 * q + 3] = 0.0;
        }
        block[4 * 4] = 1.0;   // leg 4 holds residue 1: its first position's real part
        (inv ? ssse3::fftPassRadix8Inv : ssse3::fftPassRadix8Fwd)(block, 2, 1, tw);
        const double sign = inv ? 1.0 : -1.0;   // W = e^(∓iπ/4)
        const double expected[8][2] = {{1, 0}, {h, sign * h}, {0, sign}, {-h, sign * h},
                                       {-1, 0}, {-h, -sign * h}, {0, -sign}, {h, -sign * h}};
        for (int k = 0; k < 8; ++k) {
            EXPECT_EQ(block[4 * k], expected[k][0]) << k << " inverse " << inv;
            EXPECT_EQ(block[4 * k + 2], expected[k][1]) << k << " inverse " << inv;
        }

        alignas(16) double last[32] = {};    // 4 legs × t = 4 positions
        alignas(16) double tw2[8] = {1, 1, 0, 0, 1, 1, 0, 0};
        last[2 * (2 * 4 + 2)] = 1.0;         // leg 2 (residue 1), position t/2 = 2
        (inv ? ssse3::fftPassRadix4Inv : ssse3::fftPassRadix4Fwd)(last, 4, 1, tw2);
        // Output leg 0 at position 2: the derived W1 = (1 − i)·√½, conjugated by the inverse.
        EXPECT_EQ(last[2 * 2], h);
        EXPECT_EQ(last[2 * 2 + 2], sign * h);
    }
}

// fftCopy checks its arguments and copies every byte exactly, whatever the length and the
// offsets; the streaming choice follows the processor's largest cache, "GenuineIntel" only.
TEST_F(FftSsse3, ByteCopyChecksAndCopiesEveryByte)
{
    double d = 1.0, s = 2.0;
    EXPECT_EQ(ssse3::fftCopy(nullptr, &d, 8), statusNullPointer);
    EXPECT_EQ(ssse3::fftCopy(&s, nullptr, 8), statusNullPointer);
    EXPECT_EQ(ssse3::fftCopy(&s, &d, 0), statusBadLength);
    EXPECT_EQ(ssse3::fftCopy(&s, &d, -1), statusBadLength);
    EXPECT_EQ(d, 1.0);

    std::vector<uint8_t> from(400), to(400);
    for (size_t i = 0; i < from.size(); ++i)
        from[i] = static_cast<uint8_t>(i * 7 + 1);
    for (int length = 1; length <= 300; ++length)
        for (int so = 0; so < 16; ++so)
            for (int dof : {0, 3, 8, 13}) {
                std::fill(to.begin(), to.end(), 0xEE);
                uint8_t* dst = to.data() + 32 + dof;
                ssse3::copyBlock(from.data() + so, dst, static_cast<uint32_t>(length));
                ASSERT_EQ(std::memcmp(dst, from.data() + so, static_cast<size_t>(length)), 0) << length << " " << so;
                ASSERT_EQ(dst[-1], 0xEE);
                ASSERT_EQ(dst[length], 0xEE);
            }

    {
        CFakeCacheCpuScope intel8MiB({true, CFakeCacheCpuScope::descriptor(0x4B)});
        EXPECT_TRUE(ssse3::copyBlockStreams(67108864));
        EXPECT_TRUE(ssse3::copyBlockStreams(4194304));
        EXPECT_FALSE(ssse3::copyBlockStreams(4194303)) << "below half the cache";
    }
    {
        CFakeCacheCpuScope other({false, CFakeCacheCpuScope::descriptor(0x4B)});
        EXPECT_FALSE(ssse3::copyBlockStreams(67108864)) << "another vendor";
    }
    {
        CFakeCacheCpuScope none({true, {1u, 0, 0, 0}});
        EXPECT_FALSE(ssse3::copyBlockStreams(67108864)) << "no cache named";
    }
    CFakeCacheCpuScope intel4MiB({true, CFakeCacheCpuScope::descriptor(0x49)});   // a 3 MiB copy streams
    const size_t big = size_t(3) << 20;
    std::vector<uint8_t> a(big + 16), b(big + 16, 0);
    for (size_t i = 0; i < a.size(); ++i)
        a[i] = static_cast<uint8_t>(i * 13 + (i >> 11));
    ASSERT_TRUE(ssse3::copyBlockStreams(big));
    ssse3::copyBlock(a.data() + 3, b.data() + 5, static_cast<uint32_t>(big));
    EXPECT_EQ(std::memcmp(a.data() + 3, b.data() + 5, big), 0);
}

// The raw copy at every length to 300 and every offset pair, both directions of an aligned
// pair among them; the checked copy through the sweep of 64 offsets and the lengths around
// its thresholds.
TEST_F(FftSsse3, BlockCopyCopiesEveryByteAtEveryOffset)
{
    checkBlockCopyAtEveryOffset(ssse3::copyBlock, 1);
    checkCopyBytes([](const void* source, void* destination, int32_t length) {
        return ssse3::fftCopy(static_cast<const double*>(source), static_cast<double*>(destination), length);
    });
}

// Aligned pointers copy forward only when the source lies 1 to 160 bytes further into its
// 4 KiB page than the destination, or more than 3,936 bytes less far. Overlapping ranges, which
// no caller passes, show the direction taken: a copy gives memmove's bytes only when it runs
// away from the overlap (forward when the source lies above the destination).
TEST_F(FftSsse3, AlignedBlockCopiesChooseTheirDirectionByThePageOffsets)
{
    struct CCase
    {
        int sourceAt, destinationAt, length;
        bool forward;
    };
    const CCase cases[] = {
        {4096 + 64, 4096, 1024, true},     {4096 + 160, 4096, 1024, true},  {4096 + 176, 4096, 1024, false},
        {4096 + 16, 4000, 1024, true},     {4096 + 64, 3984, 1024, false},  {4096, 4096 + 64, 1024, false},
        {4096, 4096 + 3952, 5000, true},   {0, 4096, 5000, false},          {4096, 0, 5000, false},
        {4096 + 128, 4096 + 64, 300, true}, {4096 + 64, 4096 + 128, 300, false},
    };
    alignas(4096) static uint8_t area[4 * 4096];
    for (const CCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << "source at " << c.sourceAt << ", destination at " << c.destinationAt);
        for (size_t i = 0; i < sizeof area; ++i)
            area[i] = static_cast<uint8_t>(i * 29 + (i >> 8));
        std::vector<uint8_t> expected(area, area + sizeof area);
        std::memmove(expected.data() + c.destinationAt, expected.data() + c.sourceAt, static_cast<size_t>(c.length));
        ssse3::copyBlock(area + c.sourceAt, area + c.destinationAt, static_cast<uint32_t>(c.length));
        const bool awayFromOverlap = c.forward == (c.sourceAt > c.destinationAt);
        EXPECT_EQ(std::memcmp(area, expected.data(), sizeof area) == 0, awayFromOverlap);
    }
}

// Through the public entries level 2 runs this build (its plan, its transforms, its complex
// half), level 0 the generic build.
TEST_F(FftSsse3, PublicEntriesRunTheLevelsBuild)
{
    const int32_t order = 12;
    const int64_t n = int64_t(1) << order;
    const std::vector<double> x = randomSignal(n, 120u);
    CSsse3Plan own(order, kFftScaleNone);
    std::vector<double> expectedReal = x, expectedComplex(n);
    ASSERT_EQ(ssse3::fftRealFwdEntry(expectedReal.data(), own.plan(), own.work()), statusOk);
    ASSERT_EQ(ssse3::fftComplexFwd(x.data(), expectedComplex.data(), own.plan(), own.work()), statusOk);
    {
        CFftLevelScope atLevel(kCodePathSsse3);
        CFftPlanFixture f(order, kFftScaleNone);
        std::vector<double> real = x, complex(n);
        ASSERT_EQ(fftRealFwd(real.data(), f.plan(), f.work()), statusOk);
        ASSERT_EQ(fftComplexFwd(x.data(), complex.data(), f.plan(), f.work()), statusOk);
        EXPECT_TRUE(sameBits(real.data(), expectedReal.data(), n));
        EXPECT_TRUE(sameBits(complex.data(), expectedComplex.data(), n));
    }
    CFftPlanFixture g(order, kFftScaleNone);
    std::vector<double> generic(n), ownGeneric(n);
    ASSERT_EQ(fftComplexFwd(x.data(), generic.data(), g.plan(), g.work()), statusOk);
    ASSERT_EQ(fftgeneric::fftComplexFwd(x.data(), ownGeneric.data(), g.plan(), g.work()), statusOk);
    EXPECT_TRUE(sameBits(generic.data(), ownGeneric.data(), n));
    EXPECT_FALSE(sameBits(generic.data(), expectedComplex.data(), n)) << "the builds round differently";
}
