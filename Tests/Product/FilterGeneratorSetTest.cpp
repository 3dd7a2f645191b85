// The product's filter generators and arrays as the embedded shared document declares them,
// and the filters they design: half-band sets that meet the depths their names promise, and
// crossover pairs that add up as their formulas imply.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "Audio/FilterDesign/FilterDesignTestSupport.h"
#include "Core/Objects/CSharedRoot.h"
#include "ProductApplication.h"

using namespace brv;
using filtertest::Shape;
using filtertest::Values;

namespace {

// Looks path up below the shared root. productApplication() is called first for its effect, its
// result unused. The cast gives null for a missing object and for one of another type alike, so a
// non-null result also proves the type; a null one has already failed the test here, with the path
// in the message.
template <class T>
T* shared(const char* path)
{
    producttest::productApplication();
    CObject* root = sharedRootObject();
    EXPECT_NE(root, nullptr);
    T* object = root != nullptr ? dynamic_cast<T*>(root->findObject(CString(path))) : nullptr;
    EXPECT_NE(object, nullptr) << path;
    return object;
}

// The half-band coefficient lists as the document writes them.
struct HalfBandSet
{
    const char* name;
    // Held as a positive number and negated for the comparison: 212 asks for -212 dB or lower.
    double stopDepth;       // dB, from the name
    bool steep;             // "t20": pass to 0.225, stop from 0.275; "t4": 0.125 and 0.375
    // Comma-separated text, to be compared with the generator's coeffsA; b goes with coeffsB.
    const char* a;
    const char* b;
};
// Where a list runs over two lines, the comma at the end of the first belongs inside the quotes:
// the compiler joins the two strings. Without it two numbers would fuse, and a comma outside the
// quotes would push the rest of the list into the next field.
const HalfBandSet kHalfBandSets[] = {
    {"hbf212t20", 212, true,
     "0.009671236272564429,0.082947356972484801,0.210366155920985650,0.364041004654972740,0.519643573857522910,"
     "0.663202022419399520,0.791622976783688200,0.910330668655478850",
     "0.037984028660154184,0.141586217109648530,0.285641118181376830,0.442747446534294100,0.593353291960788230,"
     "0.729134762155008610,0.851584164747336450,0.969559720402660590"},
    {"hbf186t20", 186, true,
     "0.012500522167405909,0.105747433722917600,0.261796878516555860,0.440053513749852690,0.610578536468152080,"
     "0.761838034206636870,0.898198515064526860",
     "0.048836243587834394,0.178515367048370090,0.350431758889910900,0.527433427130388320,0.688657059416373780,"
     "0.831119517689171810,0.965418189413303370"},
    {"hbf159t20", 159, true,
     "0.016774666777235565,0.139021488197177990,0.332501111739473050,0.537661053144879890,0.721418402421580060,"
     "0.882185840207816210",
     "0.065013192744459603,0.230941299908409170,0.436494234842035420,0.632960955139934890,0.803780867911122350,"
     "0.959968740480067970"},
    {"hbf133t20", 133, true,
     "0.023668314198834743,0.189894762271801710,0.431573180621185550,0.663202022419399520,0.860015542499582230",
     "0.090565559049933811,0.307857572374903960,0.551678240250793480,0.765214686377980620,0.952472837866753300"},
    {"hbf106t20", 106, true,
     "0.035832788431062100,0.272040143396457710,0.572057197235700250,0.827124761997323770",
     "0.134090141943066930,0.424324871271868350,0.706292142138639220,0.941503094173755220"},
    {"hbf80t20", 80, true, "0.060297390957124358,0.412590720361056260,0.772715653742923840",
     "0.215971444560929480,0.604358626465836160,0.923886138653290720"},
    {"hbf53t20", 53, true, "0.120732117516754470,0.663202022419399520", "0.390362187234500670,0.890786832653498230"},
    {"hbf225t4", 225, false,
     "0.011895121747543543,0.107298815124090190,0.302691477841015800,0.624310405189227980",
     "0.047600688803108131,0.191701916664550910,0.444308384398486580,0.856804935666758530"},
    {"hbf171t4", 171, false, "0.020342469726993929,0.184299628014595620,0.535754127708285230",
     "0.081470965110413199,0.332445500134007090,0.816782360082087490"},
    {"hbf116t4", 116, false, "0.042454709865267684,0.393319893190328010",
     "0.170739850497499070,0.745713588720222980"},
    {"hbf62t4", 62, false, "0.138024994073021350", "0.584683257487323190"},
};

// The C library's correctly rounded reading of each piece: the oracle for the document's.
std::vector<double> strtodList(const char* text)
{
    std::vector<double> values;
    std::string all(text);
    size_t start = 0;
    // The last piece has no comma after it, so its end is the text's end and start then becomes
    // size + 1, which ends the loop. A list of one number, as in hbf62t4, takes this path at once.
    while (start <= all.size()) {
        size_t end = all.find(',', start);
        if (end == std::string::npos)
            end = all.size();
        values.push_back(std::strtod(all.substr(start, end - start).c_str(), nullptr));
        start = end + 1;
    }
    return values;
}

// The document's rule sums integer part and fraction/10^digits: within two units in the
// last place of the correctly rounded value.
void expectWritten(const std::vector<double>& parsed, const std::vector<double>& written)
{
    // Guards the indexing below. A fatal failure leaves this helper and not the test that called
    // it.
    ASSERT_EQ(parsed.size(), written.size());
    for (size_t i = 0; i < parsed.size(); ++i) {
        // nextafter minus the value is one unit in the last place, so the margin scales with the
        // value: between 0.5 and 1 a unit is 2^-53, about 1.1e-16, and the margin about 2.2e-16.
        // Doubling before subtracting loses nothing, as doubling is exact in binary.
        EXPECT_NEAR(parsed[i], written[i], 2.0 * std::nextafter(std::fabs(written[i]), INFINITY) -
                                               2.0 * std::fabs(written[i]))
            << "item " << i;
        // Catches a 0 or 1 that stands in both lists, which the comparison above would let pass.
        EXPECT_NE(parsed[i], 0.0);
        EXPECT_NE(parsed[i], 1.0);
    }
}

// Compares pointers: an array must hand out the very object found under audio.flt, not an equal
// one. The order matters as well, because users of an array choose by index.
TEST(FilterGeneratorSet, ArraysSelectTheDocumentsGenerators)
{
    struct Case
    {
        const char* array;
        std::vector<const char*> generators;   // by index
    };
    const Case cases[] = {
        {"std", {"bypass", "peak_magnusB", "ls_rbj", "hs_rbj", "lp2_rbj", "hp2_rbj"}},
        {"firlp", {"firlp"}},
        {"lp1", {"bypass", "lp1", "lp1b"}},
        {"hp1", {"bypass", "hp1", "hp1b"}},
        {"lriley12", {"lp2_rbj_q", "hp2_rbj_qi"}},
        {"lriley", {"lp4_lr", "hp4_lr"}},
        {"hbf-steep5", {"hbf212t20", "hbf186t20", "hbf159t20", "hbf133t20", "hbf106t20", "hbf80t20", "hbf53t20"}},
        {"hbf-soft", {"hbf225t4", "hbf171t4", "hbf116t4", "hbf62t4"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.array);
        auto* array = shared<CAudioFilterGenArray>((std::string("audio.fltarray.") + c.array).c_str());
        ASSERT_NE(array, nullptr);
        for (size_t i = 0; i < c.generators.size(); ++i) {
            // A missing generator fails inside shared(); that matters, since the comparison below
            // would accept null for null.
            auto* expected = shared<CAudioFilterGen>((std::string("audio.flt.") + c.generators[i]).c_str());
            EXPECT_EQ(array->getGenerator(static_cast<int32_t>(i)), expected) << "index " << i;
        }
        // The first index past the end and a negative one must both give null, which also pins the
        // array's length.
        EXPECT_EQ(array->getGenerator(static_cast<int32_t>(c.generators.size())), nullptr);
        EXPECT_EQ(array->getGenerator(-1), nullptr);
    }
}

TEST(FilterGeneratorSet, GeneratorsCarryTheirTypesAndFlags)
{
    struct Rbj
    {
        const char* name;
        int32_t type;
        bool isQ;
        bool isInverted;
    };
    // The low-pass and high-pass rows differ by type 0 and 1, and hp2_rbj_qi differs from
    // hp2_rbj_q by the inversion alone. The lriley12 array pairs the inverted one with lp2_rbj_q.
    const Rbj rbjs[] = {{"lp2_rbj", 0, false, false},  {"hp2_rbj", 1, false, false},  {"ls_rbj", 7, false, false},
                        {"hs_rbj", 8, false, false},   {"lp2_rbj_q", 0, true, false}, {"hp2_rbj_q", 1, true, false},
                        {"hp2_rbj_qi", 1, true, true}};
    for (const Rbj& r : rbjs) {
        SCOPED_TRACE(r.name);
        auto* gen = shared<CAudioFilterRBJGen>((std::string("audio.flt.") + r.name).c_str());
        ASSERT_NE(gen, nullptr);
        EXPECT_EQ(gen->type, r.type);
        EXPECT_EQ(gen->isQ, r.isQ);
        EXPECT_FALSE(gen->isType2);
        EXPECT_EQ(gen->isInverted, r.isInverted);
    }
    EXPECT_EQ(shared<CAudioFilterLPHP1Gen>("audio.flt.lp1")->filterType, 0);
    EXPECT_EQ(shared<CAudioFilterLPHP1Gen>("audio.flt.hp1")->filterType, 1);
    EXPECT_EQ(shared<CAudioFilterMagnusGen>("audio.flt.peak_magnusB")->type, 1);
    EXPECT_NE(shared<CAudioFilterFIRLPGen>("audio.flt.firlp"), nullptr);
    EXPECT_NE(shared<CAudioFilterBypassGen>("audio.flt.bypass"), nullptr);

    // A serial generator expected to hold two items that both point to the same generator, with
    // the same adjust list.
    struct Chain
    {
        const char* name;
        const char* generator;
        // Empty means that the items must have no adjust values at all.
        std::vector<double> adjust;
    };
    // The two adjust values are reciprocals: 1.55380476 · 0.6435815012 is 1 to nine digits.
    // Whoever changes one has to change the other to keep that.
    const Chain chains[] = {{"lp1b", "lp1", {1.55380476}},
                            {"hp1b", "hp1", {0.6435815012}},
                            {"lp4_lr", "lp2_rbj_q", {}},
                            {"hp4_lr", "hp2_rbj_q", {}}};
    for (const Chain& c : chains) {
        SCOPED_TRACE(c.name);
        auto* chain = shared<CAudioFilterSerialGen>((std::string("audio.flt.") + c.name).c_str());
        ASSERT_NE(chain, nullptr);
        ASSERT_EQ(chain->items.count(), 2);
        auto* generator = shared<CAudioFilterGen>((std::string("audio.flt.") + c.generator).c_str());
        for (const CAudioFilterSerialGenItem* item : chain->items) {
            EXPECT_EQ(item->generator, generator);
            if (c.adjust.empty()) {
                EXPECT_TRUE(item->adjust.isEmpty());
            } else {
                expectWritten(filtertest::listOf(item->adjust), c.adjust);
            }
        }
    }
}

// First the lists are checked as numbers, then the filter built from them is measured, so a
// failure shows whether the reading or the response is at fault.
TEST(FilterGeneratorSet, HalfBandSetsParseToTheValuesWrittenAndMeetTheirDepths)
{
    for (const HalfBandSet& set : kHalfBandSets) {
        SCOPED_TRACE(set.name);
        auto* gen = shared<CAudioFilterHBFGen>((std::string("audio.flt.") + set.name).c_str());
        ASSERT_NE(gen, nullptr);
        expectWritten(filtertest::listOf(gen->coeffsA), strtodList(set.a));
        expectWritten(filtertest::listOf(gen->coeffsB), strtodList(set.b));

        CAudioFilterDesign design;
        // No values are set: the design is to come from the generator's own lists. It is made for
        // 48000 Hz but probed at a rate of 1, so the checks below count on a response that depends
        // on the fraction of the rate alone.
        Values{}.design(*gen, design, 48000.0);
        ASSERT_EQ(design.sections.count(), 1);
        const CAudioFilterSection& section = *design.sections[0];
        // Frequencies as fractions of the sample rate (fs = 1).
        EXPECT_NEAR(std::abs(filtertest::response(section, Shape::HalfBand, 0.0, 1.0)), 1.0, 1e-12);
        // A quarter of the rate is the middle of the transition, where half the power passes:
        // 10·log10(0.5) = -3.0103 dB.
        EXPECT_NEAR(filtertest::decibels(filtertest::response(section, Shape::HalfBand, 0.25, 1.0)), -3.0103, 1e-4);
        // Compared as a magnitude, since a zero has no finite dB value to compare.
        EXPECT_NEAR(std::abs(filtertest::response(section, Shape::HalfBand, 0.5, 1.0)), 0.0, 1e-12);
        // The band edges lie evenly about 0.25: 0.225 + 0.275 and 0.125 + 0.375 both make 0.5.
        const double passEnd = set.steep ? 0.225 : 0.125;
        const double stopStart = set.steep ? 0.275 : 0.375;
        constexpr int kSteps = 20000;
        double passDeviation = 0.0;
        // Starts far below the deepest set, 225 dB, so that the maximum comes from the probes. The
        // maximum is the shallowest point of the stop band, the one that decides.
        double stopWorst = -1000.0;
        for (int i = 0; i <= kSteps; ++i) {
            // Both bands are equally wide, so f and g move in equal steps: 0.225 / 20000 =
            // 0.00001125 for a steep set. The last f is the pass band's edge itself, and the first
            // g is the stop band's.
            double f = passEnd * i / kSteps;
            passDeviation = std::max(passDeviation, std::fabs(filtertest::decibels(
                                                        filtertest::response(section, Shape::HalfBand, f, 1.0))));
            double g = stopStart + (0.5 - stopStart) * i / kSteps;
            // The zero at exactly half the rate has no finite dB.
            if (i < kSteps)
                stopWorst = std::max(stopWorst,
                                     filtertest::decibels(filtertest::response(section, Shape::HalfBand, g, 1.0)));
        }
        EXPECT_LE(passDeviation, 0.0001);
        EXPECT_LE(stopWorst, -set.stopDepth);
    }
}

// Crossover pairs at every rate from 8 to 384 kHz, from 20 Hz to just below half the rate.
template <class Check>
void sweepCrossovers(Check check)
{
    // Growing f by 1.37 gives 17 frequencies at 8 kHz and 30 at 384 kHz, 166 points over the seven
    // rates.
    const double rates[] = {8000.0, 22050.0, 44100.0, 48000.0, 96000.0, 192000.0, 384000.0};
    for (double fs : rates)
        for (double f = 20.0; f < fs / 2.0; f *= 1.37)
            check(fs, f);
}

// Adds the complex responses of a low-pass and its high-pass and takes the level of the sum, so
// phase counts: two filters with the right magnitudes but the wrong sign would fail.
TEST(FilterGeneratorSet, CrossoverPairsAddUpAsTheirFormulasImply)
{
    auto* lp1 = shared<CAudioFilterGenArray>("audio.fltarray.lp1");
    auto* hp1 = shared<CAudioFilterGenArray>("audio.fltarray.hp1");
    auto* lriley12 = shared<CAudioFilterGenArray>("audio.fltarray.lriley12");
    auto* lriley = shared<CAudioFilterGenArray>("audio.fltarray.lriley");
    ASSERT_TRUE(lp1 && hp1 && lriley12 && lriley);

    struct Pair
    {
        const char* what;
        CAudioFilterGen* low;
        CAudioFilterGen* high;
        Shape shape;
        // Handed to the generators as "bw"; the first-order pair has 0 here.
        double q;
        double tolerance;   // of |low + high| in dB against 0 dB
    };
    // The first-order arrays hold bypass at index 0, hence index 1. At the crossover the
    // second-order low-pass gives -jQ and the plain high-pass jQ, which would cancel; inverted,
    // they add up to 2Q = 1 at Q 0.5. Squared, both give -Q², so at 0.7071 the sum is 2 ·
    // 0.49999041 = 0.99998082, or -0.000167 dB, just inside the tolerance of 0.0002.
    const Pair pairs[] = {
        // k/(1 − p·z⁻¹) + p·(1 − z⁻¹)/(1 − p·z⁻¹) = 1: flat to rounding.
        {"first-order", lp1->getGenerator(1), hp1->getGenerator(1), Shape::FirstOrder, 0.0, 8.7e-12},
        // Second-order low-pass and inverted high-pass at Q 0.5: an all-pass.
        {"lriley12", lriley12->getGenerator(0), lriley12->getGenerator(1), Shape::Biquad, 0.5, 1e-8},
        // Each squared at Q 0.7071 (Linkwitz-Riley): an all-pass up to the Q's rounding.
        {"lriley", lriley->getGenerator(0), lriley->getGenerator(1), Shape::Biquad, 0.7071, 0.0002},
    };
    for (const Pair& p : pairs) {
        SCOPED_TRACE(p.what);
        ASSERT_TRUE(p.low != nullptr && p.high != nullptr);
        double worst = 0.0;
        int designs = 0;
        // The assertions inside the lambda leave the lambda alone: the sweep goes on, and a point
        // that fails them is not counted in designs.
        sweepCrossovers([&](double fs, double f) {
            // Both filters of a pair get the same frequency, gain and Q; the sums hold for a
            // shared crossover point.
            Values values{{"freq", f}, {"gain", 1.0}, {"bw", p.q}};
            CAudioFilterDesign low;
            CAudioFilterDesign high;
            values.design(*p.low, low, fs);
            values.design(*p.high, high, fs);
            ASSERT_FALSE(low.sections.isEmpty()) << fs << " " << f;
            ASSERT_EQ(low.sections.count(), high.sections.count());
            ++designs;
            // Probes from a decade below the crossover to just under half the rate. Those at or
            // above half the rate are skipped: f · 3 drops out once f reaches a sixth of the rate,
            // f · 1.5 at a third.
            for (double probe : {f / 10.0, f / 2.0, f, f * 1.5, f * 3.0, fs / 2.0 * 0.999})
                if (probe < fs / 2.0)
                    worst = std::max(worst, std::fabs(filtertest::decibels(filtertest::response(low, p.shape, probe, fs) +
                                                                           filtertest::response(high, p.shape, probe, fs))));
        });
        EXPECT_LE(worst, p.tolerance);
        // Keeps the limit above from passing on an empty sweep, where worst would still be 0; a
        // full sweep makes 166 designs.
        EXPECT_GT(designs, 100);
    }
}

} // namespace
