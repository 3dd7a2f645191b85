// The envelope and transient modules' settings: what each writes into its kernel state and
// which kernel it runs, checked through the set-up kernels against the values the modules
// must produce.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "Audio/Kernels/QWELTContext.h"
#include "Audio/Kernels/QWELTSignalKernels.h"
#include "Audio/Kernels/QWELTStateFields.h"
#include "Audio/Modules/CModAlphaComp.h"
#include "Audio/Modules/CModAlphaEnv.h"
#include "Audio/Modules/CModAlphaTRDamper.h"
#include "Audio/Modules/CModGlissEnv.h"
#include "Audio/Modules/CModGlissEnvRls.h"
#include "Audio/Modules/CModGlissEnvSus.h"
#include "Audio/Modules/CModuleStateBuffer.h"

using namespace brv;

namespace {

// Every comparison with NaN is false, so a switch tested with >= 0.5 reads it as off.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// A copy of the count defaults at unbound with one entry replaced; the shared table itself stays
// as it is. index must be below count.
std::vector<double> withValue(const double* unbound, int count, int index, double value)
{
    std::vector<double> v(unbound, unbound + count);
    v[static_cast<size_t>(index)] = value;
    return v;
}

} // namespace

// Modes round to the nearest integer, halves upwards here: 1.5 gives 2, 0.49 gives 0. The inverse
// switch is on from 0.5. hold matters only together with inverse: in the second case it is set
// while inverse is 0.49, and the plain kernel still runs.
TEST(AlphaEnvSettings, ModesRoundAndSwitchesChooseTheKernel)
{
    struct Case { double attackMode; double releaseMode; double inverse; bool hold; int32_t low; int32_t high; const char* kernel; };
    const Case cases[] = {
        {1.5, 0.49, 0.0, false, 2, 0, "QWELT_alphaenv"},
        {0.49, 2.0, 0.49, true, 0, 2, "QWELT_alphaenv"},
        {1.0, 1.0, 0.5, false, 1, 1, "QWELT_alphaenvinv"},
        {1.0, 1.0, 1.0, true, 1, 1, "QWELT_alphaenvinv2"},
        {1.0, 1.0, kNaN, true, 1, 1, "QWELT_alphaenv"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.attackMode) + " " + std::to_string(c.inverse));
        std::vector<double> v(kAlphaEnvUnbound, kAlphaEnvUnbound + kAlphaEnvParamCount);
        v[kAlphaEnvAttackMode] = c.attackMode;
        v[kAlphaEnvReleaseMode] = c.releaseMode;
        v[kAlphaEnvInverse] = c.inverse;
        v[kAlphaEnvFeedback] = 0.7;
        // Filled with -1 and not 0, so that an element the settings fail to write does not pass
        // for a valid zero.
        std::vector<double> s(kQWELTAlphaEnvStateElements, -1.0);
        writeAlphaEnvSettings(s.data(), v.data());
        // One double-sized element carries two 32-bit integers, the attack mode in the low half
        // and the release mode in the high half.
        EXPECT_EQ(qwelt::lowOf(&s[2]), c.low);
        EXPECT_EQ(qwelt::highOf(&s[2]), c.high);
        EXPECT_EQ(qwelt::flagOf(&s[3]), v[kAlphaEnvInverse] >= 0.5);
        EXPECT_TRUE(qwelt::flagOf(&s[6]));
        // This element and s[5] are checked against fixed numbers because no case changes the
        // parameters behind them: they show what the unbound defaults produce.
        EXPECT_EQ(s[0], 0.01);
        EXPECT_EQ(s[5], 1.0);
        EXPECT_STREQ(alphaEnvKernel(v.data(), c.hold).name, c.kernel);
    }
}

// Feeds one sample exactly at the threshold. The result, 0.9306, is about -0.62 dB: with a knee of
// 6 dB the curve already reduces the level there, where a hard corner would still give a gain of
// 1.
TEST(AlphaCompSettings, ProductDefaultsTurnMinusTwelveDecibelsIntoTheirGain)
{
    auto ctx = std::make_unique<QWELTContext>();
    // The product's instance: threshold -12, "20:1" stored as the slope 0.05, knee 6, downward.
    const double values[kAlphaCompParamCount] = {-12.0, 0.05, 6.0, 0.0, 1.0, 0.0};
    CModuleStateBuffer coefficients;
    // The order matters: renew hands out the memory, the settings are written into it, and only
    // then does finishRenew run the set-up kernel, which needs them in place.
    writeAlphaCompSettings(coefficients.renew(ctx.get(), kQWELTAlphaCompElements * 8, false), values);
    coefficients.finishRenew(kQWELT_alphacompi, nullptr, 44100.0, true);
    ASSERT_STREQ(alphaCompKernel(values).name, "QWELT_alphacompd");

    // Buffer sizes are in bytes, so 8 hold a single double.
    const QWELTBufferHandle in = ctx->acquireBuffer(8);
    const QWELTBufferHandle out = ctx->acquireBuffer(8);
    // 8.6858896 is 20 / ln 10, so this is the linear level of -12 dB, about 0.2512.
    ctx->resolve(in)[0] = std::exp(-12 / 8.685889638065037);
    runModuleKernel(ctx.get(), alphaCompKernel(values), 1, out, coefficients.handle, in);
    EXPECT_EQ(ctx->resolve(out)[0], 0.9305828793271341);
    ctx->releaseBuffer(in);
    ctx->releaseBuffer(out);
}

// Reads the settings as written, before any set-up kernel changes them. The last value is the
// shift: -12 + 3 = -9 as the threshold. Both switches are on from 0.5, as 0.49 for downward shows,
// and they combine freely into four kernels.
TEST(AlphaCompSettings, ShiftAddsToTheThresholdAndSwitchesPickTheCurve)
{
    struct Case { double inverse; double downward; const char* kernel; };
    const Case cases[] = {
        {0.0, 0.0, "QWELT_alphacomp"}, {0.0, 0.5, "QWELT_alphacompd"},
        {0.5, 0.49, "QWELT_alphacompe"}, {1.0, 1.0, "QWELT_alphacompde"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kernel);
        const double values[kAlphaCompParamCount] = {-12.0, 0.25, 0.0, c.inverse, c.downward, 3.0};
        double k[kQWELTAlphaCompElements] = {};
        writeAlphaCompSettings(k, values);
        EXPECT_EQ(k[0], -9.0);
        EXPECT_EQ(k[1], 0.25);
        EXPECT_EQ(k[2], 0.0);
        EXPECT_STREQ(alphaCompKernel(values).name, c.kernel);
    }
}

TEST(DamperSettings, AFreshDamperFedOneStartsAtTheFastRiseCoefficient)
{
    auto ctx = std::make_unique<QWELTContext>();
    CModuleStateBuffer state;
    writeDamperSettings(state.renew(ctx.get(), kQWELTDamperStateElements * 8, false), kDamperUnbound);
    state.finishRenew(kQWELT_alphatrdamperi, nullptr, 44100.0, true);
    const QWELTBufferHandle in = ctx->acquireBuffer(16);
    const QWELTBufferHandle out = ctx->acquireBuffer(16);
    // Both frames are 1, so the first output is the coefficient itself and the second shows the
    // recursion.
    ctx->resolve(in)[0] = ctx->resolve(in)[1] = 1.0;
    runModuleKernel(ctx.get(), kQWELT_alphatrdamper, 2, out, state.handle, in);
    const double r0 = ctx->resolve(out)[0];
    // exp(ln(r0/r1) + ln r1) gives r0 back to a few units in the last place.
    EXPECT_NEAR(r0, 0.7072807146637248, 4e-16);
    // With r0 at about 0.7073 this is 0.2927 · 0.7073 + 0.7073, or about 0.9143. The exact
    // comparison holds only while the sum is written in the kernel's order.
    EXPECT_EQ(ctx->resolve(out)[1], (1.0 - r0) * r0 + r0) << "then rises towards 1 by r0 a frame";
    ctx->releaseBuffer(in);
    ctx->releaseBuffer(out);
}

// The type is rounded with halves away from zero: 0.5 gives 1 and -0.5 gives -1. NaN becomes mode
// 0. The bias switch picks the kernel on its own, whatever the type, and is on from 0.5.
TEST(GlissEnvSettings, TypeRoundsAndAnyNonZeroModeIsSoft)
{
    struct Case { double type; int32_t mode; double useBias; const char* kernel; };
    const Case cases[] = {
        {0.49, 0, 0.49, "QWELT_glissenv"}, {0.5, 1, 0.5, "QWELT_glissenvb"},
        {-0.5, -1, kNaN, "QWELT_glissenv"}, {kNaN, 0, 1.0, "QWELT_glissenvb"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kernel);
        std::vector<double> v = withValue(kGlissEnvUnbound, kGlissEnvParamCount, kGlissEnvType, c.type);
        v[kGlissEnvUseBias] = c.useBias;
        std::vector<double> s(kQWELTGlideStateElements, -1.0);
        writeGlissEnvSettings(s.data(), v.data());
        EXPECT_EQ(qwelt::lowOf(&s[3]), c.mode);
        // None of the cases touches these parameters, so the first three elements and the two
        // checked below come from the defaults.
        EXPECT_EQ(std::vector<double>(s.begin(), s.begin() + 3), (std::vector<double>{0.01, 0.1, 0.5}));
        EXPECT_EQ(s[4], 0.2);
        EXPECT_EQ(s[5], 0.0025);
        EXPECT_STREQ(glissEnvKernel(v.data()).name, c.kernel);
    }
}

TEST(GlissEnvRlsSettings, TimeMultiplierScalesBothTimes)
{
    auto ctx = std::make_unique<QWELTContext>();
    // Runs settings and set-up for one release and multiplier and returns the six elements from
    // index 3. The attack is divided by mult, so that attack times mult is 0.005 in both calls and
    // only the scaling can make a difference. The values are copied out because the state ends
    // with the lambda.
    auto coefficients = [&](double release, double mult) {
        std::vector<double> v = withValue(kGlissEnvRlsUnbound, kGlissEnvRlsParamCount, kGlissEnvRlsRelease, release);
        v[kGlissEnvRlsTimeMult] = mult;
        v[kGlissEnvRlsAttack] = 0.005 / mult;
        CModuleStateBuffer state;
        writeGlissEnvRlsSettings(state.renew(ctx.get(), kQWELTGlideReleaseStateElements * 8, false), v.data());
        state.finishRenew(kQWELT_glissenvrlsi, nullptr, 44100.0, true);
        return std::vector<double>(state.elements() + 3, state.elements() + 9);
    };
    // The effective release is 0.1 · 2 = 0.2 · 1. Scaling by 2 is exact in binary floating point,
    // so the coefficients can be compared bit for bit.
    EXPECT_EQ(coefficients(0.1, 2.0), coefficients(0.2, 1.0));

    for (auto [invert, kernel] : {std::pair{0.49, "QWELT_glissenvrls"}, std::pair{0.5, "QWELT_glissenvrls2"},
                                  std::pair{kNaN, "QWELT_glissenvrls"}}) {
        std::vector<double> v = withValue(kGlissEnvRlsUnbound, kGlissEnvRlsParamCount, kGlissEnvRlsInvert, invert);
        EXPECT_STREQ(glissEnvRlsKernel(v.data()).name, kernel);
    }
}

TEST(GlissEnvSusSettings, LowPassOf500HzAt44100HzGivesItsCoefficient)
{
    auto ctx = std::make_unique<QWELTContext>();
    CModuleStateBuffer state;
    writeGlissEnvSusSettings(state.renew(ctx.get(), kQWELTGlideSustainStateElements * 8, false), kGlissEnvSusUnbound);
    state.finishRenew(kQWELT_glissenvsusi, nullptr, 44100.0, true);
    // With w = 2π · 500 / 44100, about 0.07124, and c = 2 - cos w, the value agrees with 1 - c +
    // sqrt(c² - 1). The common 1 - exp(-w) gives 0.06876 and would fail. The tolerance is smaller
    // than the spacing of doubles at this size (about 1.4e-17), so in effect the match must be
    // exact.
    EXPECT_NEAR(state.elements()[4], 0.06873166507627482, 1e-17);
    EXPECT_EQ(state.elements()[3], 1.0);

    struct Case { double type; int32_t mode; double invert; const char* kernel; };
    const Case cases[] = {{0.49, 0, 0.49, "QWELT_glissenvsus"}, {0.5, 1, 0.5, "QWELT_glissenvsus2"},
                          {-0.5, -1, kNaN, "QWELT_glissenvsus"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kernel);
        std::vector<double> v = withValue(kGlissEnvSusUnbound, kGlissEnvSusParamCount, kGlissEnvSusType, c.type);
        v[kGlissEnvSusInvert] = c.invert;
        double s[kQWELTGlideSustainStateElements] = {};
        writeGlissEnvSusSettings(s, v.data());
        // Here the mode is in element 1, unlike the glissEnv settings, which keep it in element 3.
        // Rounding and the 0.5 switch follow the same rules.
        EXPECT_EQ(qwelt::lowOf(&s[1]), c.mode);
        EXPECT_STREQ(glissEnvSusKernel(v.data()).name, c.kernel);
    }
}

// Follows one state through three renewals: a fresh start, a change of settings that must not
// disturb the running envelope, and a second fresh start that must clear its stages. At the end
// the slot count shows whether a renewal kept an old slot.
TEST(CModuleStateBuffer, ARenewKeepsTheRunningValuesAndFreesTheOldSlot)
{
    auto ctx = std::make_unique<QWELTContext>();
    std::vector<double> v(kAlphaEnvUnbound, kAlphaEnvUnbound + kAlphaEnvParamCount);
    CModuleStateBuffer state;
    writeAlphaEnvSettings(state.renew(ctx.get(), kQWELTAlphaEnvStateElements * 8, true), v.data());
    state.finishRenew(kQWELT_alphaenvi, &kQWELT_alphaenvu, 44100.0, true);

    const QWELTBufferHandle in = ctx->acquireBuffer(64 * 8);
    const QWELTBufferHandle out = ctx->acquireBuffer(64 * 8);
    for (int i = 0; i < 64; ++i)
        ctx->resolve(in)[i] = 0.8;
    // Running 64 frames of a constant level moves the stages away from their start values; without
    // this, keeping them and resetting them would look alike.
    runModuleKernel(ctx.get(), kQWELT_alphaenv, 64, out, state.handle, in);
    // Copied now, because the next renewal replaces the slot these elements live in.
    const std::vector<double> stages(state.elements() + 7, state.elements() + 11);
    const double lastSum = state.elements()[23];
    const QWELTBufferHandle first = state.handle;

    v[kAlphaEnvRelease] = 0.5;
    writeAlphaEnvSettings(state.renew(ctx.get(), kQWELTAlphaEnvStateElements * 8, true), v.data());
    EXPECT_NE(state.handle, first) << "the old slot is still held while the new one is written";
    // The last argument is false: the set-up is for a running envelope, so the four stages and
    // element 23 have to survive while the new release takes effect.
    state.finishRenew(kQWELT_alphaenvi, &kQWELT_alphaenvu, 44100.0, false);
    EXPECT_EQ(std::vector<double>(state.elements() + 7, state.elements() + 11), stages);
    EXPECT_EQ(state.elements()[23], lastSum);
    EXPECT_EQ(state.elements()[1], 0.25) << "the new release, halved by the set-up";

    // A fresh start restarts the stages instead.
    writeAlphaEnvSettings(state.renew(ctx.get(), kQWELTAlphaEnvStateElements * 8, true), v.data());
    // Same settings, but the last argument is now true, and this alone makes the stages start from
    // zero.
    state.finishRenew(kQWELT_alphaenvi, &kQWELT_alphaenvu, 44100.0, true);
    EXPECT_EQ(std::vector<double>(state.elements() + 7, state.elements() + 11), std::vector<double>(4, 0.0));

    ctx->releaseBuffer(in);
    ctx->releaseBuffer(out);
    state.release();
    int freeSlots = 0;
    // A free slot uses its refCount field as the index of the next free slot, and -1 ends the
    // list. The walk therefore counts free slots only, and one still held by a buffer or by the
    // state would be missing from the count.
    for (int32_t s = ctx->freeSlot; s != -1; s = ctx->slots[s].refCount)
        ++freeSlots;
    EXPECT_EQ(freeSlots, QWELTContext::kSlotCount) << "every slot is back on the free list";
}

// The detector's decibels are negative while its fast envelope is below the slow one; the
// compressor's logarithm of them must not become a NaN that the damper would keep for good.
TEST(TransientChain, AFallingLevelStaysFiniteAndTheNextTransientIsFollowed)
{
    auto ctx = std::make_unique<QWELTContext>();
    // 4410 frames are 0.1 s at 44100 Hz.
    constexpr int32_t n = 4410;
    const QWELTBufferHandle fast = ctx->acquireBuffer(n * 8);
    const QWELTBufferHandle slow = ctx->acquireBuffer(n * 8);
    const QWELTBufferHandle db = ctx->acquireBuffer(n * 8);
    const QWELTBufferHandle gain = ctx->acquireBuffer(n * 8);
    const QWELTBufferHandle damped = ctx->acquireBuffer(n * 8);
    // A decay (the fast envelope falls below the slow one), then a new attack from frame 3000.
    for (int32_t i = 0; i < n; ++i) {
        // Both envelopes start at 0.5, but the fast one falls ten times as quickly: at frame 2000
        // they are about 0.0006 and 0.257, a ratio of e^-6 or about -52 dB. From frame 3000 the
        // ratio is 0.9 / 0.2 = 4.5, about +13 dB.
        ctx->resolve(fast)[i] = i < 3000 ? 0.5 * std::exp(-i / 300.0) : 0.9;
        ctx->resolve(slow)[i] = i < 3000 ? 0.5 * std::exp(-i / 3000.0) : 0.2;
    }
    // The threshold comes to -12, so the curve is the same as in the product defaults test above.
    const double compValues[kAlphaCompParamCount] = {11.0 - 23.0, 0.05, 6.0, 0.0, 1.0, 0.0};
    CModuleStateBuffer curve;
    writeAlphaCompSettings(curve.renew(ctx.get(), kQWELTAlphaCompElements * 8, false), compValues);
    curve.finishRenew(kQWELT_alphacompi, nullptr, 44100.0, true);
    const double damperValues[kDamperParamCount] = {0.0001, 0.05};
    CModuleStateBuffer damper;
    writeDamperSettings(damper.renew(ctx.get(), kQWELTDamperStateElements * 8, false), damperValues);
    damper.finishRenew(kQWELT_alphatrdamperi, nullptr, 44100.0, true);

    // The three stages run one after the other over the whole block, each reading the buffer the
    // one before it filled: detector to db, curve to gain, damper to damped. The detector takes
    // its two inputs directly, with no state buffer.
    ASSERT_TRUE(ctx->run(kQWELT_alphatr, n, 0.0, db, fast, slow));
    runModuleKernel(ctx.get(), alphaCompKernel(compValues), n, gain, curve.handle, db);
    runModuleKernel(ctx.get(), kQWELT_alphatrdamper, n, damped, damper.handle, gain);

    EXPECT_LT(ctx->resolve(db)[2000], 0.0) << "the case under test: negative decibels";
    // Every frame is checked, not just the end: the damper feeds its output back, so the first bad
    // frame shows where a NaN enters.
    for (int32_t i = 0; i < n; ++i) {
        ASSERT_TRUE(std::isfinite(ctx->resolve(gain)[i])) << i;
        ASSERT_TRUE(std::isfinite(ctx->resolve(damped)[i])) << i;
    }
    // This is the last frame before the attack. The damper must be at exactly zero here, so what
    // it shows at the end can come only from the new attack, 1409 frames into it.
    EXPECT_EQ(ctx->resolve(damped)[2999], 0.0);
    EXPECT_GT(ctx->resolve(damped)[n - 1], 0.5) << "the damper follows the attack after the decay";
    for (QWELTBufferHandle h : {fast, slow, db, gain, damped})
        ctx->releaseBuffer(h);
}
