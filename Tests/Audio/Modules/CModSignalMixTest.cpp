/*
 * Checks the signal mixer at two levels. The static gain mapping is called directly and compared
 * with levels worked out in dB. The processing is run through a Rig that builds a definition,
 * feeds a, b and the blend m on ports 0 to 2 and records the output by channel tag. The expected
 * frames are computed again from the same a, b and m, so these must depend on nothing but channel
 * and frame. Each test creates the rig first, then feeds the ports, then runs.
 */
#include "Audio/Modules/CModSignalMix.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "Audio/Modules/CModSignalMixModule.h"
#include "Audio/Modules/LevelModuleTestSupport.h"

using namespace brv;
using leveltest::Rig;
using moduletest::Channel;

namespace {

/// The linear factor of a level in dB.
double fromDecibels(double db)
{
    return std::pow(10.0, db / 20.0);
}

/// The text of x that reads back as x exactly.
std::string exactText(double x)
{
    // Seventeen significant digits carry any finite double through text unchanged. The longest
    // such text, with sign, point and three-digit exponent, has 24 characters, so 32 leave room
    // for the terminator.
    char text[32];
    std::snprintf(text, sizeof text, "%.17g", x);
    return text;
}

// A mixer definition with its parameters at indices 0, 1 and 2. gainDb is in dB while the gain
// parameter holds a linear factor, so "6" is stored as about 1.9953; the two factors go in as
// given.
graphtest::Node mixerDef(const std::string& gainDb, const std::string& dbMult, const std::string& dbMult2)
{
    return leveltest::moduleDef(
        "audio:modSignalMix", {{"is-smooth-update", "false"}},
        {{leveltest::param("gain", exactText(fromDecibels(std::stod(gainDb)))), 0},
         {leveltest::param("dbmult", dbMult), 1},
         {leveltest::param("dbmult2", dbMult2), 2}});
}

double a(int q, int t)
{
    return std::sin(0.05 * t + q);
}
double b(int q, int t)
{
    return 0.5 * std::cos(0.03 * t - q);
}
double m(int, int t)
{
    // Steps through 0.0, 0.1 ... 1.0, so both ends of the blend occur: b alone at 0, a at 1. The
    // channel is ignored, which gives all channels the same blend.
    return (t % 11) / 10.0;
}

/// Port 0 carries a, port 1 b, port 2 m.
double ports(int port, int q, int t)
{
    return port == 0 ? a(q, t) : port == 1 ? b(q, t) : m(q, t);
}

} // namespace

// The level is gainDb · dbmult + |gainDb| · dbmult2. At +6 dB this is -1.998 - 1.2 = -3.198 dB; at
// -6 dB only the first term changes sign, giving 1.998 - 1.2 = +0.798 dB.
TEST(CModSignalMixModule, EffectiveGainScalesTheLevelLinearlyAndByItsMagnitude)
{
    struct Case
    {
        const char* what;
        double gainDb, dbMult, dbMult2;
        double expected;   // worked out by hand, six significant digits
    };
    const Case cases[] = {
        {"+6 dB, -0.333, -0.2: -3.198 dB", 6.0, -0.333, -0.2, 0.691990},
        {"-6 dB, -0.333, -0.2: +0.798 dB", -6.0, -0.333, -0.2, 1.096226},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_NEAR(CModSignalMixModule::effectiveGain(fromDecibels(c.gainDb), c.dbMult, c.dbMult2), c.expected, 5e-7);
    }
    // dbmult 1, dbmult2 0: the gain itself, within the bounds.
    for (double db : {-24.0, -6.0, 0.5, 12.0, 18.0}) {
        SCOPED_TRACE(db);
        // The tolerance is relative, because the factors run from about 0.063 to 7.9.
        EXPECT_NEAR(CModSignalMixModule::effectiveGain(fromDecibels(db), 1.0, 0.0), fromDecibels(db),
                    1e-15 * fromDecibels(db));
    }
}

// The resulting level is held to -24 .. +18 dB. Inside that range it is left alone: 18 · -0.85 +
// 18 · -0.2 = -18.9 dB. A NaN factor must end at the lower bound, not reach the audio as NaN.
TEST(CModSignalMixModule, EffectiveLevelStaysWithinItsBounds)
{
    struct Case
    {
        const char* what;
        double gainDb, dbMult, dbMult2;
        double levelDb;
    };
    const Case cases[] = {
        {"the factors' ends at +18 dB: 108 dB held at the top", 18.0, 3.0, 3.0, 18.0},
        {"-3 and 3 at -18 dB: 108 dB held at the top", -18.0, -3.0, 3.0, 18.0},
        {"3 and -3 at -18 dB: -108 dB held at the bottom", -18.0, 3.0, -3.0, -24.0},
        {"the gain alone beyond either bound", 96.0, 1.0, 0.0, 18.0},
        {"", -96.0, 1.0, 0.0, -24.0},
        {"a factory mode's furthest: \"Round\" at +18 dB", 18.0, -0.85, -0.2, -18.9},
        {"and at -18 dB", -18.0, -0.85, -0.1, 13.5},
        {"a factor that is no number: the lowest", 6.0, std::nan(""), 0.0, -24.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.what) + " " + std::to_string(c.gainDb));
        EXPECT_NEAR(CModSignalMixModule::effectiveGain(fromDecibels(c.gainDb), c.dbMult, c.dbMult2),
                    fromDecibels(c.levelDb), 1e-12 * fromDecibels(c.levelDb));
    }
}

TEST(CModSignalMix, BlendsEachChannelWithItsReferenceUnderTheBlendSignal)
{
    struct Case
    {
        const char* what;
        const char* gainDb;
    };
    const Case cases[] = {
        {"0 dB: the plain blend, factors without effect", "0"},
        {"+6 dB with the transient factors", "6"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig(mixerDef(c.gainDb, "-0.333", "-0.2"));
        rig.create();
        rig.feedPort(0, moduletest::plainChannels(2));
        rig.feedPort(1, moduletest::plainChannels(2));
        rig.feedPort(2, moduletest::plainChannels(2));
        rig.run(64, ports);
        // g′ of the gain as the parameter stored it (its text read back may differ from
        // the exact factor in the last bit); the mapping itself is tested above.
        const auto* module = static_cast<const CModSignalMixModule*>(
            static_cast<CModSignalMix*>(rig.process)->items[0]->module);
        const double stored = module->paramValue(module->gainValue, 0.0);
        // At 0 dB both terms of the level are zero whatever the factors are, so the gain is
        // exactly 1.
        const double gain = std::string(c.gainDb) == "0" ? 1.0 : CModSignalMixModule::effectiveGain(stored, -0.333, -0.2);
        for (int q = 0; q < 2; ++q) {
            const std::vector<double>& out = rig.recorder->byTag[q].frames;
            ASSERT_EQ(out.size(), 64u);
            for (int t = 0; t < 64; ++t) {
                // The kernels' order: ((a − b)·m + b), then × g′ unless g′ counts as 1.
                double expected = (a(q, t) - b(q, t)) * m(q, t) + b(q, t);
                if (gain != 1.0)
                    expected *= gain;
                // The comparison is exact, so the expected value must be computed in the kernels'
                // order; a·m + b·(1 - m) could differ in the last bit.
                ASSERT_EQ(out[static_cast<size_t>(t)], expected) << "channel " << q << " frame " << t;
            }
        }
    }
}

TEST(CModSignalMix, WithoutBlendSignalThePortZeroBufferPassesWithoutGain)
{
    // These factors leave the gain at +6 dB, about 1.995, so a gain applied by mistake would show.
    Rig rig(mixerDef("6", "1", "0"));
    rig.create();
    moduletest::Writer& signal = rig.feedPort(0, {{0, 0, 0}});
    rig.feedPort(1, {{0, 0, 0}});
    rig.feedPort(2, {{0, 1, 0}});   // a blend channel of another group only
    rig.run(32, ports);
    ASSERT_EQ(rig.recorder->byTag[0].data.size(), 1u);
    // Comparing the buffer handles, not the samples, proves that port 0 is handed on without a
    // copy.
    EXPECT_EQ(rig.recorder->byTag[0].data[0], signal.lastData[0]) << "port 0's own buffer";
}

TEST(CModSignalMix, OneBlendChannelDrivesEveryChannelOfItsGroup)
{
    Rig rig(mixerDef("0", "1", "0"));
    rig.create();
    rig.feedPort(0, {{0, 0, 0}, {1, 0, 0}, {2, 1, 0}});
    rig.feedPort(1, {{0, 0, 0}, {1, 0, 0}, {2, 1, 0}});
    // Tag 5 matches no signal channel, so the blend can reach channels 0 and 1 only through their
    // common group 0.
    rig.feedPort(2, {{5, 0, 0}});   // the linked output of a leveller chain
    rig.run(40, ports);
    for (int q : {0, 1}) {
        for (int t = 0; t < 40; ++t)
            ASSERT_EQ(rig.recorder->byTag[q].frames[static_cast<size_t>(t)], (a(q, t) - b(q, t)) * m(0, t) + b(q, t));
    }
    // Channel 2's group has no blend signal: its signal passes.
    for (int t = 0; t < 40; ++t)
        ASSERT_EQ(rig.recorder->byTag[2].frames[static_cast<size_t>(t)], a(2, t));
}
