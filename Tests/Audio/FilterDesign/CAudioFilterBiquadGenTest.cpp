// The two biquad generators: RBJ's cookbook formulas and the Magnus peaking and band-pass
// designs.

#include <gtest/gtest.h>

#include <cmath>

#include "Audio/FilterDesign/FilterDesignTestSupport.h"

using namespace brv;
using filtertest::Shape;
using filtertest::Tree;
using filtertest::Values;

namespace {

// The published figures carry ten significant digits; the design's own rounding is some
// hundred times finer.
constexpr double kTenDigits = 6e-10;
// The magnitudes carry three decimals of a dB.
constexpr double kMilliDecibel = 0.001;

// The allowed error is relative, so small and large coefficients are held to the same number of
// digits: 1.031691431 may be off by about 6.2e-10, 0.004088339308 by only about 2.5e-12. An
// expected value of exactly 0 would leave no tolerance at all.
void expectTenDigits(const std::vector<double>& actual, const std::vector<double>& expected)
{
    // A length mismatch has to end the helper here, because the loop indexes both lists by the
    // size of the first. ASSERT returns only from this function; the calling test carries on with
    // its next statement.
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < actual.size(); ++i)
        EXPECT_NEAR(actual[i], expected[i], kTenDigits * std::fabs(expected[i])) << "coefficient " << i;
}

// Flattens a section into one list, numerator first and feedback after it. For a biquad that is
// b0, b1, b2, a1, a2, the order of the expected tables, and the tests below rely on indices 0 to 2
// being the numerator and 3 and 4 being a1 and a2.
std::vector<double> coefficients(const CAudioFilterSection& section)
{
    std::vector<double> all = filtertest::listOf(section.forward);
    for (double c : section.feedback)
        all.push_back(c);
    return all;
}

// Compares whole coefficient lists where figures are tabulated, and for the band-pass rows
// recovers α from b0 instead. Those three rows differ only in how the bandwidth becomes α, so a
// mix-up between is-q and is-type2 shows up directly in that number.
TEST(CAudioFilterRBJGen, CookbookSectionsMatchTheirPublishedCoefficients)
{
    struct Case
    {
        const char* type;
        const char* isQ;
        const char* isType2;
        std::vector<double> expected;   // b0, b1, b2, a1, a2; empty: see alpha
        double alpha;                   // read from the band-pass section b0 = α / (1 + α)
        // Key under which the context's workspace keeps the kernel set the section must use: 12
        // for the low-pass row, 11 for the peaking and shelf rows, 14 for the band-pass rows.
        int32_t kindKey;
    };
    // With f = 1000 at 48000 Hz, ω is 0.1309 and sin ω is 0.130526. Read as a Q of 1, the
    // bandwidth gives α = 0.130526 / 2 = 0.065263. Read as one octave in the is-type2 form it
    // gives 0.130526 · sinh(ln 2 / 2) = 0.130526 · 0.353553 = 0.046148. The plain octave form also
    // stretches the argument of sinh by ω / sin ω, which lifts α slightly to 0.046285.
    const Case cases[] = {
        {"0", "false", "false", {0.004088339308, 0.008176678615, 0.004088339308, -1.89517116, 0.911524517}, 0, 12},
        {"6", "false", "false", {1.031691431, -1.92004911, 0.9049257077, -1.92004911, 0.9366171384}, 0, 11},
        {"7", "false", "false", {1.018451333, -1.907494066, 0.912361925, -1.913323864, 0.92498346}, 0, 11},
        {"2", "false", "false", {}, 0.0462852985603429, 14},
        {"2", "true", "false", {}, 0.06526309611002579, 14},
        {"2", "false", "true", {}, 0.04614797782062862, 14},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("type ") + c.type + " is-q " + c.isQ + " is-type2 " + c.isType2);
        Tree tree;
        auto* gen = tree.make<CAudioFilterRBJGen>(nullptr, "audio:fltgen-rbj", "rbj",
                                                  {{"type", c.type}, {"is-q", c.isQ}, {"is-type2", c.isType2}});
        ASSERT_NE(gen, nullptr);
        // The section's kernel pointer refers to a record inside this context's workspace, as the
        // lookup at the end of the loop shows, so the context has to stay alive for as long as
        // that pointer is used.
        QWELTContext context;
        CAudioFilterDesign design;
        Values{{"freq", 1000.0}, {"gain", 2.0}, {"bw", 1.0}}.design(*gen, design, 48000.0, &context);
        ASSERT_EQ(design.sections.count(), 1);
        EXPECT_EQ(design.delay, 0);
        const CAudioFilterSection& section = *design.sections[0];
        if (!c.expected.empty()) {
            expectTenDigits(coefficients(section), c.expected);
        } else {
            // Solving b0 = α / (1 + α) for α gives b0 / (1 − b0). For α = 0.065263, b0 is 0.061265
            // and 0.061265 / 0.938735 leads back to 0.065263.
            double b0 = section.forward[0];
            EXPECT_NEAR(b0 / (1.0 - b0), c.alpha, 1e-15);
        }
        ASSERT_NE(section.kernels, nullptr);
        // Compares addresses, not contents: the section must point at the workspace's own record.
        // If the key is absent the expected value becomes null, and since the pointer was just
        // required to be non-null, the check fails instead of dereferencing a missing entry.
        EXPECT_EQ(section.kernels, CQWELTFilterWorkspace::of(&context)->kinds.find(c.kindKey) != nullptr
                                       ? &CQWELTFilterWorkspace::of(&context)->kinds.find(c.kindKey)->value
                                       : nullptr);
    }
}

// Pins which process kernel each type is given, then runs that kernel set to show that the choice
// is numerically right. Types 2 and 3 share the band-pass kernel, and types 5 to 10 all use the
// general one.
TEST(CAudioFilterRBJGen, EveryTypeRunsOnTheKernelSetOfItsNumeratorShape)
{
    struct Case
    {
        int32_t type;
        bool inverted;
        const QWELTKernelDesc* process;
    };
    // A low-pass numerator has the pattern b0, 2·b0, b0, as in 0.004088339308, 0.008176678615,
    // 0.004088339308 above. Inversion only changes the sign of the coefficients, which keeps the
    // pattern, so the inverted low-pass and high-pass rows expect the same specialised kernel as
    // the plain ones.
    const Case cases[] = {
        {0, false, &kQWELT_fltbiqlp},    {0, true, &kQWELT_fltbiqlp},      {1, false, &kQWELT_fltbiqhp},
        {1, true, &kQWELT_fltbiqhp},     {2, false, &kQWELT_fltbiqbp},     {3, false, &kQWELT_fltbiqbp},
        {4, false, &kQWELT_fltbiqnotch}, {5, false, &kQWELT_fltbiqcommon}, {6, false, &kQWELT_fltbiqcommon},
        {7, false, &kQWELT_fltbiqcommon}, {8, false, &kQWELT_fltbiqcommon}, {9, false, &kQWELT_fltbiqcommon},
        {10, false, &kQWELT_fltbiqcommon},
    };
    // One context serves all the cases, so later types are designed against a workspace that
    // earlier types have already used.
    QWELTContext context;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << (c.inverted ? " inverted" : ""));
        Tree tree;
        std::string type = std::to_string(c.type);
        auto* gen = tree.make<CAudioFilterRBJGen>(nullptr, "audio:fltgen-rbj", "rbj",
                                                  {{"type", type.c_str()}, {"is-inverted", c.inverted ? "true" : "false"}});
        CAudioFilterDesign design;
        // bw 0.9 doubles as the pole radius of type 9.
        Values{{"freq", 3000.0}, {"gain", 2.0}, {"bw", 0.9}}.design(*gen, design, 44100.0, &context);
        ASSERT_EQ(design.sections.count(), 1);
        const CAudioFilterSection& section = *design.sections[0];
        ASSERT_NE(section.kernels, nullptr);
        EXPECT_EQ(section.kernels->process, c.process);
        // The init and update kernels and the state size are the same for every shape; within
        // these checks only the process kernel varies.
        EXPECT_EQ(section.kernels->init, &kQWELT_fltbiqi);
        EXPECT_EQ(section.kernels->update, &kQWELT_fltbiqu);
        EXPECT_EQ(section.kernels->stateSize, 200);
        // The specialised kernels read only the coefficients their shape needs: running the
        // set must give the section's own difference equation.
        std::vector<double> ran = filtertest::kernelImpulse(context, section, 44100.0, 64);
        // The oracle evaluates the difference equation from the section's coefficients. A
        // specialised kernel chosen for the wrong numerator shape would ignore or assume a
        // coefficient and drift away from it within these 64 frames.
        std::vector<double> oracle = filtertest::equationImpulse(section, Shape::Biquad, 64);
        for (size_t n = 0; n < ran.size(); ++n)
            ASSERT_NEAR(ran[n], oracle[n], 1e-12) << "frame " << n;
    }
}

// Checks the formulas through the response they produce, independently of any tabulated
// coefficients.
TEST(CAudioFilterRBJGen, MagnitudesFollowTheFormulas)
{
    struct Case
    {
        const char* what;
        const char* type;
        const char* inverted;
        double f;        // evaluated here
        double dB;
    };
    // Q 0.7071 puts the −3 dB point of the low-pass and high-pass on f; the all-pass of type
    // 9 is flat; inverting a low-pass changes the sign, not the magnitude.
    const Case cases[] = {
        {"low-pass at f", "0", "false", 1000.0, -3.0103},
        {"high-pass at f", "1", "false", 1000.0, -3.0103},
        {"inverted high-pass at f", "1", "true", 1000.0, -3.0103},
        {"low-pass at 0 Hz", "0", "false", 0.0, 0.0},
        {"all-pass of radius anywhere", "9", "false", 7000.0, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Tree tree;
        auto* gen = tree.make<CAudioFilterRBJGen>(nullptr, "audio:fltgen-rbj", "rbj",
                                                  {{"type", c.type}, {"is-q", "true"}, {"is-inverted", c.inverted}});
        CAudioFilterDesign design;
        // No context is passed: the response is worked out from the coefficients, so no kernel set
        // is needed.
        Values{{"freq", 1000.0}, {"gain", 1.0}, {"bw", 0.7071}}.design(*gen, design, 48000.0);
        ASSERT_EQ(design.sections.count(), 1);
        EXPECT_NEAR(filtertest::decibels(filtertest::response(design, Shape::Biquad, c.f, 48000.0)), c.dB,
                    kMilliDecibel);
    }
}

// A rejected design must leave the section list empty rather than append a section holding NaN or
// infinity, so the count is the main check, and finiteness is tested only for the row that is
// accepted.
TEST(CAudioFilterRBJGen, BadValuesAppendNothingAndHalfTheRateIsDesignedWhereFinite)
{
    struct Case
    {
        const char* what;
        const char* type;
        const char* isQ;
        double f;
        double g;
        double bw;
        bool appended;
    };
    const double nan = std::nan("");
    // The frequency limit is inclusive: 2 · 24000.5 = 48001 exceeds the rate, while 2 · 24000 =
    // 48000 does not. At exactly half the rate sin ω is almost 0. The Q form then merely gets a
    // tiny α, but the octave form divides ω by sin ω and sinh overflows, so only the Q form yields
    // a section. The NaN rows matter because every ordered comparison with NaN is false, so a
    // plain range test does not catch it.
    const Case cases[] = {
        {"2·f above the rate", "0", "true", 24000.5, 1.0, 0.7, false},
        {"f at half the rate, Q form", "0", "true", 24000.0, 1.0, 0.7, true},
        {"f at half the rate, octave form", "0", "false", 24000.0, 1.0, 1.0, false},
        {"0 Hz, octave form", "0", "false", 0.0, 1.0, 1.0, false},
        {"0 Hz, Q form", "0", "true", 0.0, 1.0, 0.7, false},
        {"negative frequency", "0", "true", -100.0, 1.0, 0.7, false},
        {"Q of 0", "0", "true", 1000.0, 1.0, 0.0, false},
        {"negative bandwidth", "0", "false", 1000.0, 1.0, -1.0, false},
        {"negative gain under a root", "6", "false", 1000.0, -2.0, 1.0, false},
        {"zero gain divides", "6", "false", 1000.0, 0.0, 1.0, false},
        {"NaN frequency", "0", "true", nan, 1.0, 0.7, false},
        {"NaN gain", "7", "true", 1000.0, nan, 0.7, false},
        {"NaN bandwidth", "0", "true", 1000.0, 1.0, nan, false},
        {"infinite bandwidth", "0", "false", 1000.0, 1.0, INFINITY, false},
        {"pole radius 0", "9", "false", 1000.0, 1.0, 0.0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Tree tree;
        auto* gen = tree.make<CAudioFilterRBJGen>(nullptr, "audio:fltgen-rbj", "rbj", {{"type", c.type}, {"is-q", c.isQ}});
        CAudioFilterDesign design;
        Values{{"freq", c.f}, {"gain", c.g}, {"bw", c.bw}}.design(*gen, design, 48000.0);
        ASSERT_EQ(design.sections.count(), c.appended ? 1 : 0);
        if (c.appended) {
            for (double v : coefficients(*design.sections[0]))
                EXPECT_TRUE(std::isfinite(v));
        }
    }
}

TEST(CAudioFilterRBJGen, MissingValuesAndTypesAndFlags)
{
    Tree tree;
    std::vector<std::string> lines;
    // Valid types run from 0 to 10, so these are the nearest values outside each end.
    for (const char* bad : {"11", "-1"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(tree.tryMake<CAudioFilterRBJGen>(nullptr, "audio:fltgen-rbj", "bad", {{"type", bad}}, &lines), nullptr);
        ASSERT_FALSE(lines.empty());
        // The list is shared by both passes, yet its first line must name the current type each
        // time, so tryMake has to start the list afresh rather than append to it.
        EXPECT_EQ(lines[0], std::string("Invalid filter type '") + bad + "' specified.");
    }
    auto* plain = tree.make<CAudioFilterRBJGen>(nullptr, "audio:fltgen-rbj", "plain", {});
    EXPECT_EQ(plain->type, 0);
    EXPECT_FALSE(plain->isQ || plain->isType2 || plain->isInverted);
    // A missing value, or one whose index lies outside the values, designs nothing.
    CAudioFilterDesign design;
    Values{{"freq", 1000.0}, {"gain", 1.0}}.design(*plain, design, 48000.0);
    Values{{"freq", 1000.0}, {"bw", 1.0}}.design(*plain, design, 48000.0);
    Values values{{"freq", 1000.0}, {"gain", 1.0}, {"bw", 1.0}};
    // Three names are known but only two values are announced, so one name's index falls beyond
    // the count even though the array itself holds a third value.
    plain->generate(design, 48000.0, values.values.data(), 2, &values.names, nullptr, nullptr);
    // Designs append to the object they are given, so this single count covers the three refused
    // calls above, and the next successful call must bring it to exactly 1.
    EXPECT_EQ(design.sections.count(), 0);
    // No context: coefficients without a kernel set.
    values.design(*plain, design, 48000.0);
    ASSERT_EQ(design.sections.count(), 1);
    EXPECT_EQ(design.sections[0]->kernels, nullptr);
    // Inverting a shelf changes nothing; a peaking section of gain 1 is a unity section.
    auto* shelf = tree.make<CAudioFilterRBJGen>(nullptr, "audio:fltgen-rbj", "shelf", {{"type", "7"}});
    auto* shelfInverted =
        tree.make<CAudioFilterRBJGen>(nullptr, "audio:fltgen-rbj", "shelfi", {{"type", "7"}, {"is-inverted", "true"}});
    auto* peak = tree.make<CAudioFilterRBJGen>(nullptr, "audio:fltgen-rbj", "peak", {{"type", "6"}});
    // Collects one section from each of the three generators in call order: 0 is the shelf, 1 the
    // inverted shelf, 2 the peaking section.
    CAudioFilterDesign shelves;
    Values{{"freq", 1000.0}, {"gain", 2.0}, {"bw", 1.0}}.design(*shelf, shelves, 48000.0);
    Values{{"freq", 1000.0}, {"gain", 2.0}, {"bw", 1.0}}.design(*shelfInverted, shelves, 48000.0);
    Values{{"freq", 1000.0}, {"gain", 1.0}, {"bw", 1.0}}.design(*peak, shelves, 48000.0);
    ASSERT_EQ(shelves.sections.count(), 3);
    EXPECT_EQ(coefficients(*shelves.sections[0]), coefficients(*shelves.sections[1]));
    // Unity here means that the numerator equals the denominator, not that the other coefficients
    // vanish. In the peaking form b1 equals a1 at any gain (both are −1.92004911 in the first
    // table), so b0 = 1 and b2 = a2 are what show that the gain is 1.
    std::vector<double> unity = coefficients(*shelves.sections[2]);
    EXPECT_EQ(unity[0], 1.0);
    EXPECT_EQ(unity[1], unity[3]);
    EXPECT_EQ(unity[2], unity[4]);
}

TEST(CAudioFilterMagnusGen, SectionsMatchTheirPublishedCoefficients)
{
    // Rows are indexed by type, each as b0, b1, b2, a1, a2. The peaking rows 0 to 2 have equal
    // numerator and denominator sums, hence a gain of 1 at 0 Hz: row 1 gives 0.0165112565 both
    // ways. The band-pass rows 3 to 5 have a numerator that sums to 0 within the printed digits.
    const std::vector<double> expected[6] = {
        {1.032293549, -1.921365708, 0.9056370621, -1.920106835, 0.9366717384},
        {1.035427546, -1.915143211, 0.8962269215, -1.913888415, 0.9303996715},
        {1.032319284, -1.921314611, 0.9055597902, -1.920055772, 0.936620235},
        {0.1444591396, -0.1123077042, -0.03215143544, -1.895270992, 0.9116180614},
        {0.07642110837, -0.05590037182, -0.02052073655, -1.886715678, 0.9029889565},
        {0.07226403558, -0.05615176799, -0.01611226759, -1.89520065, 0.911547113},
    };
    QWELTContext context;
    // Holds the record seen for type 0, which the later types and the RBJ section at the end must
    // match by address. This works because the context is declared outside the loop and outlives
    // every tree and design made in it.
    const QWELTFilterKernels* shared = nullptr;
    for (int type = 0; type < 6; ++type) {
        SCOPED_TRACE(type);
        Tree tree;
        std::string text = std::to_string(type);
        auto* gen = tree.make<CAudioFilterMagnusGen>(nullptr, "audio:fltgen-magnus", "magnus", {{"type", text.c_str()}});
        ASSERT_NE(gen, nullptr);
        CAudioFilterDesign design;
        Values{{"freq", 1000.0}, {"gain", 2.0}, {"bw", 1.0}}.design(*gen, design, 48000.0, &context);
        ASSERT_EQ(design.sections.count(), 1);
        expectTenDigits(coefficients(*design.sections[0]), expected[type]);
        // Every type runs on the general set, the same record as RBJ's general sections.
        const QWELTFilterKernels* kernels = design.sections[0]->kernels;
        ASSERT_NE(kernels, nullptr);
        EXPECT_EQ(kernels->process, &kQWELT_fltbiqcommon);
        if (shared == nullptr)
            shared = kernels;
        EXPECT_EQ(kernels, shared);
    }
    Tree tree;
    auto* rbj = tree.make<CAudioFilterRBJGen>(nullptr, "audio:fltgen-rbj", "rbj", {{"type", "6"}});
    CAudioFilterDesign design;
    Values{{"freq", 1000.0}, {"gain", 2.0}, {"bw", 1.0}}.design(*rbj, design, 48000.0, &context);
    EXPECT_EQ(design.sections[0]->kernels, shared);
}

TEST(CAudioFilterMagnusGen, GainGuardsShiftsAndGainUse)
{
    Tree tree;
    auto make = [&](const char* name, const char* type) {
        return tree.make<CAudioFilterMagnusGen>(nullptr, "audio:fltgen-magnus", name, {{"type", type}});
    };
    // Uses EXPECT because ASSERT cannot be used in a function that returns a value. On a wrong
    // count it returns an empty list, and the failure is already recorded by then, so two empty
    // lists comparing equal, or a loop over nothing, cannot hide it.
    auto design = [](const CAudioFilterMagnusGen& gen, double f, double g) {
        CAudioFilterDesign d;
        Values{{"freq", f}, {"gain", g}, {"bw", 1.0}}.design(gen, d, 48000.0);
        EXPECT_EQ(d.sections.count(), 1);
        return d.sections.count() == 1 ? coefficients(*d.sections[0]) : std::vector<double>{};
    };
    for (const char* type : {"0", "1", "2"}) {
        SCOPED_TRACE(type);
        CAudioFilterMagnusGen* gen = make(type, type);
        // A gain within 0.001 of 1 is designed as 0.999, never as a unity section.
        EXPECT_EQ(design(*gen, 1000.0, 1.0), design(*gen, 1000.0, 0.999));
        // 1.0009 lies above 1 yet is still replaced by 0.999, so a slight boost is designed as a
        // slight cut.
        EXPECT_EQ(design(*gen, 1000.0, 1.0009), design(*gen, 1000.0, 0.999));
        EXPECT_NE(design(*gen, 1000.0, 1.0), std::vector<double>({1.0, 0.0, 0.0, 0.0, 0.0}));
    }
    // Form B at a quarter of the rate: U = 0.5 would make the half-Nyquist condition
    // degenerate (Y = G², dividing by 0); moved by 0.99 the section is finite.
    CAudioFilterMagnusGen* formB = make("b", "1");
    for (double v : design(*formB, 12000.0, 2.0))
        EXPECT_TRUE(std::isfinite(v));
    // Type 4 ignores the gain; type 3 scales the numerator by it.
    CAudioFilterMagnusGen* type4 = make("t4", "4");
    EXPECT_EQ(design(*type4, 1000.0, 2.0), design(*type4, 1000.0, 7.0));
    CAudioFilterMagnusGen* type3 = make("t3", "3");
    std::vector<double> one = design(*type3, 1000.0, 1.0);
    // The feedback must match exactly because the gain does not enter it, while the numerator gets
    // a rounding allowance. The table above has b0 = 0.1444591396 for type 3 at gain 2, so gain 1
    // gives about 0.0722295698 and gain 3 about 0.2166887094.
    std::vector<double> three = design(*type3, 1000.0, 3.0);
    for (size_t i = 0; i < 3; ++i)
        EXPECT_NEAR(three[i], 3.0 * one[i], 1e-15);
    for (size_t i = 3; i < 5; ++i)
        EXPECT_EQ(three[i], one[i]);
}

// Sweeps frequency geometrically from 20 Hz up to half of each rate: 18 steps at 44100 and 48000
// Hz, 20 at 96000 Hz. With four gains and three widths that makes 672 designs per type. ASSERT
// stops at the first combination that yields no section, and the message names it.
TEST(CAudioFilterMagnusGen, EveryTypeGivesAFiniteSectionOverTheUsualRanges)
{
    const double rates[] = {44100.0, 48000.0, 96000.0};
    const double gains[] = {0.1, 0.5, 2.0, 10.0};
    const double widths[] = {0.1, 1.0, 4.0};
    for (int type = 0; type < 6; ++type) {
        Tree tree;
        std::string text = std::to_string(type);
        auto* gen = tree.make<CAudioFilterMagnusGen>(nullptr, "audio:fltgen-magnus", "magnus", {{"type", text.c_str()}});
        for (double fs : rates)
            for (double f = 20.0; f <= fs / 2.0; f *= 1.5)
                for (double g : gains)
                    for (double bw : widths) {
                        CAudioFilterDesign design;
                        Values{{"freq", f}, {"gain", g}, {"bw", bw}}.design(*gen, design, fs);
                        ASSERT_EQ(design.sections.count(), 1)
                            << "type " << type << " fs " << fs << " f " << f << " g " << g << " bw " << bw;
                        // 1 at 0 Hz for the peaking types, 0 for the band-passes.
                        double dc = std::abs(filtertest::response(design, Shape::Biquad, 0.0, fs));
                        // A NaN coefficient makes the response NaN, which fails this comparison
                        // too. The tolerance is wider than elsewhere because at 20 Hz and 96000 Hz
                        // the denominator at 0 Hz is only about ω² ≈ 1.7e-6, which magnifies
                        // rounding errors of 1e-16 to roughly 1e-10.
                        EXPECT_NEAR(dc, type <= 2 ? 1.0 : 0.0, 1e-9)
                            << "type " << type << " fs " << fs << " f " << f << " g " << g << " bw " << bw;
                    }
    }
}

TEST(CAudioFilterMagnusGen, FormBHasTheGainAtItsCentreAndOneAtZero)
{
    Tree tree;
    auto* gen = tree.make<CAudioFilterMagnusGen>(nullptr, "audio:fltgen-magnus", "magnus", {{"type", "1"}});
    CAudioFilterDesign design;
    Values{{"freq", 1000.0}, {"gain", 2.0}, {"bw", 1.0}}.design(*gen, design, 48000.0);
    ASSERT_EQ(design.sections.count(), 1);
    // The gain is a linear amplitude factor, not decibels: 2.0 must appear as 20·log10(2) ≈ 6.02
    // dB at 1000 Hz.
    EXPECT_NEAR(filtertest::decibels(filtertest::response(design, Shape::Biquad, 1000.0, 48000.0)),
                20.0 * std::log10(2.0), kMilliDecibel);
    EXPECT_NEAR(filtertest::decibels(filtertest::response(design, Shape::Biquad, 0.0, 48000.0)), 0.0, kMilliDecibel);
}

TEST(CAudioFilterMagnusGen, BadTypesAndValues)
{
    Tree tree;
    std::vector<std::string> lines;
    // The Magnus types run from 0 to 5, so 6 is the first invalid one.
    EXPECT_EQ(tree.tryMake<CAudioFilterMagnusGen>(nullptr, "audio:fltgen-magnus", "bad", {{"type", "6"}}, &lines), nullptr);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "Invalid filter type '6' specified.");
    // Searching backwards from position 0 can only match at the start of the string, so this is a
    // prefix test; whatever follows the opening bracket is left unchecked.
    EXPECT_EQ(lines[1].rfind("Sources/Audio/FilterDesign/CAudioFilterMagnusGen( ", 0), 0u) << lines[1];

    struct Case
    {
        const char* what;
        double f;
        double g;
        double bw;
    };
    const Case cases[] = {
        {"2·f above the rate", 24001.0, 2.0, 1.0}, {"0 Hz", 0.0, 2.0, 1.0},        {"negative f", -1.0, 2.0, 1.0},
        {"zero bandwidth", 1000.0, 2.0, 0.0},      {"negative gain", 1000.0, -2.0, 1.0},
        {"NaN frequency", std::nan(""), 2.0, 1.0}, {"NaN gain", 1000.0, std::nan(""), 1.0},
    };
    auto* gen = tree.make<CAudioFilterMagnusGen>(nullptr, "audio:fltgen-magnus", "magnus", {{"type", "0"}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CAudioFilterDesign design;
        Values{{"freq", c.f}, {"gain", c.g}, {"bw", c.bw}}.design(*gen, design, 48000.0);
        EXPECT_EQ(design.sections.count(), 0);
    }
    // Half the rate itself is designed, by every form, with finite coefficients.
    for (int type = 0; type < 6; ++type) {
        // Unlike the RBJ octave form, which is refused at 24000 Hz, each of these six types must
        // cope with the upper limit itself; the table above shows that 24001 Hz is already too
        // high.
        SCOPED_TRACE(type);
        std::string text = std::to_string(type);
        std::string name = "half" + text;
        auto* half = tree.make<CAudioFilterMagnusGen>(nullptr, "audio:fltgen-magnus", name.c_str(), {{"type", text.c_str()}});
        CAudioFilterDesign design;
        Values{{"freq", 24000.0}, {"gain", 2.0}, {"bw", 1.0}}.design(*half, design, 48000.0);
        ASSERT_EQ(design.sections.count(), 1);
        for (double v : coefficients(*design.sections[0]))
            EXPECT_TRUE(std::isfinite(v));
    }
}

} // namespace
