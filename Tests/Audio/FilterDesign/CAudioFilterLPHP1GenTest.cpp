/*
 * Checks the first-order generator by the sections it appends: which type numbers it accepts, its
 * gain at the cut-off and at 0 Hz, the kernel set behind each type and the frequencies that yield
 * no section. A test makes a generator in a Tree, designs with named Values into a
 * CAudioFilterDesign and compares the coefficients, the response or the kernels' output with a
 * worked figure or the difference equation. Designs append, so a test that designs twice into one
 * object reads its sections by position.
 */
#include "Audio/FilterDesign/CAudioFilterLPHP1Gen.h"

#include <gtest/gtest.h>

#include <cmath>

#include "Audio/FilterDesign/FilterDesignTestSupport.h"

using namespace brv;
using filtertest::Shape;
using filtertest::Tree;
using filtertest::Values;

namespace {

constexpr double kMilliDecibel = 0.001;

// The type text doubles as the object's name, and the null parent puts the generator under the
// tree's root, which destroys it with the tree.
CAudioFilterLPHP1Gen* makeType(Tree& tree, const char* type)
{
    return tree.make<CAudioFilterLPHP1Gen>(nullptr, "audio:fltgen-lphp1", type, {{"type", type}});
}

TEST(CAudioFilterLPHP1Gen, TypesFailOutsideZeroToTwoWithTheAttributeText)
{
    struct Case
    {
        const char* text;
        const char* message;    // null: init succeeds
        int32_t type;
    };
    const Case cases[] = {
        {"3", "Invalid filter type '3' specified.", 3},
        {"-1", "Invalid filter type '-1' specified.", -1},
        {"low", nullptr, 0},
        {"2", nullptr, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Tree tree;
        std::vector<std::string> lines;
        auto* gen = tree.tryMake<CAudioFilterLPHP1Gen>(nullptr, "audio:fltgen-lphp1", "gen", {{"type", c.text}}, &lines);
        // tryMake returns null after a failed set-up, so the object is looked up by name instead.
        // It stays in the tree and keeps the number it parsed, even a rejected 3 or -1.
        auto* made = dynamic_cast<CAudioFilterLPHP1Gen*>(tree.root->findChild(CString("gen")));
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(made->filterType, c.type);
        if (c.message == nullptr) {
            EXPECT_NE(gen, nullptr);
            continue;
        }
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(lines[0], c.message);
        // rfind with position 0 matches only at the start of the line, so what follows the opening
        // bracket is left open.
        EXPECT_EQ(lines[1].rfind("Sources/Audio/FilterDesign/CAudioFilterLPHP1Gen( ", 0), 0u) << lines[1];
    }
}

TEST(CAudioFilterLPHP1Gen, MagnitudesAtTheCutOffAndAtZero)
{
    struct Case
    {
        const char* type;
        double f;
        double dB;      // at f; NAN: gain 0 expected
    };
    const Case cases[] = {
        {"0", 1000.0, -3.0103}, {"1", 1000.0, -3.628}, {"2", 1000.0, -3.000},
        {"0", 0.0, 0.0},        {"1", 0.0, NAN},       {"2", 0.0, NAN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " at " << c.f << " Hz");
        Tree tree;
        CAudioFilterDesign design;
        Values{{"freq", 1000.0}}.design(*makeType(tree, c.type), design, 44100.0);
        ASSERT_EQ(design.sections.count(), 1);
        std::complex<double> h = filtertest::response(design, Shape::FirstOrder, c.f, 44100.0);
        // A gain of 0 is minus infinity in decibels, which no tolerance can be measured against,
        // so the linear magnitude is checked.
        if (std::isnan(c.dB)) {
            EXPECT_NEAR(std::abs(h), 0.0, 1e-15);
        } else {
            EXPECT_NEAR(filtertest::decibels(h), c.dB, kMilliDecibel);
        }
    }
    Tree tree;
    CAudioFilterDesign design;
    Values{{"freq", 1000.0}}.design(*makeType(tree, "0"), design, 44100.0);
    Values{{"freq", 1000.0}}.design(*makeType(tree, "2"), design, 44100.0);
    // With u = 1 - cos(2π · 1000 / 44100) = 0.0101325, sqrt(u² + 2u) - u gives 0.132583. That is
    // the k at which the one-pole low-pass k / (1 - (1 - k)·z⁻¹) is at half power at 1000 Hz, the
    // -3.0103 dB above.
    EXPECT_NEAR(design.sections[0]->forward[0], 0.132583, 5e-7);     // k
    // C lifts type 1's level to type 2's at the cut-off: 20 · log10(1.07498) = 0.628 dB, from
    // -3.628 to -3.000.
    EXPECT_NEAR(design.sections[1]->forward[1] / design.sections[1]->feedback[0], 1.07498, 5e-6);   // C
}

TEST(CAudioFilterLPHP1Gen, SectionsRunOnTheirKernelSetsWithTheKernelsReading)
{
    struct Case
    {
        const char* type;
        int32_t key;
        const QWELTKernelDesc* process;
    };
    const Case cases[] = {{"0", 9, &kQWELT_fltlp1}, {"1", 10, &kQWELT_flthp1}, {"2", 16, &kQWELT_flthp1g}};
    // One context serves all three types, so their kernel sets gather in one workspace and can be
    // counted after the loop.
    QWELTContext context;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        Tree tree;
        CAudioFilterLPHP1Gen* gen = makeType(tree, c.type);
        CAudioFilterDesign design;
        Values{{"freq", 2500.0}}.design(*gen, design, 48000.0, &context);
        // A second frequency must reuse the first design's kernel set: the set depends on the
        // type, not on the coefficients.
        Values{{"freq", 300.0}}.design(*gen, design, 48000.0, &context);
        ASSERT_EQ(design.sections.count(), 2);
        EXPECT_EQ(design.delay, 0);
        const QWELTFilterKernels* kernels = design.sections[0]->kernels;
        ASSERT_NE(kernels, nullptr);
        EXPECT_EQ(kernels, design.sections[1]->kernels);
        EXPECT_EQ(kernels, &CQWELTFilterWorkspace::of(&context)->kinds.find(c.key)->value);
        EXPECT_EQ(kernels->init, &kQWELT_fltlphp1i);
        EXPECT_EQ(kernels->update, &kQWELT_fltlphp1u);
        EXPECT_EQ(kernels->process, c.process);
        EXPECT_EQ(kernels->stateSize, 104);
        std::vector<double> ran = filtertest::kernelImpulse(context, *design.sections[0], 48000.0, 64);
        std::vector<double> oracle = filtertest::equationImpulse(*design.sections[0], Shape::FirstOrder, 64);
        for (size_t n = 0; n < ran.size(); ++n)
            ASSERT_NEAR(ran[n], oracle[n], 1e-14) << "frame " << n;
    }
    // Six sections were designed, yet only three sets exist, one for each type.
    EXPECT_EQ(CQWELTFilterWorkspace::of(&context)->kinds.size(), 3);
}

TEST(CAudioFilterLPHP1Gen, MissingOrUnusableFrequenciesAppendNothing)
{
    struct Case
    {
        const char* what;
        const char* type;
        double f;
        bool appended;
    };
    // At 0 Hz the low-pass k is 0, which puts the pole at z = 1, and the high-pass gain is 0,
    // which no finite scale can lift to -3 dB. 30000 Hz lies above the 22050 Hz half rate and
    // still gives one section with finite coefficients.
    const Case cases[] = {
        {"0 Hz low-pass: pole on the unit circle", "0", 0.0, false},
        {"0 Hz scaled high-pass: infinite scale", "2", 0.0, false},
        {"negative frequency", "1", -10.0, false},
        {"NaN", "0", std::nan(""), false},
        {"infinite", "0", INFINITY, false},
        {"above half the rate, as computed", "0", 30000.0, true},
        {"above half the rate, scaled", "2", 30000.0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Tree tree;
        CAudioFilterDesign design;
        Values{{"freq", c.f}}.design(*makeType(tree, c.type), design, 44100.0);
        ASSERT_EQ(design.sections.count(), c.appended ? 1 : 0);
        if (c.appended) {
            for (double v : filtertest::listOf(design.sections[0]->forward))
                EXPECT_TRUE(std::isfinite(v));
            EXPECT_TRUE(std::isfinite(design.sections[0]->feedback[0]));
        }
    }
    Tree tree;
    CAudioFilterLPHP1Gen* gen = makeType(tree, "0");
    CAudioFilterDesign design;
    Values{{"frequency", 1000.0}}.design(*gen, design, 44100.0);
    Values values{{"freq", 1000.0}};
    // The name map still sends "freq" to index 0, but the count says there are no values, so the
    // index must be checked against the count before the array is read.
    gen->generate(design, 44100.0, values.values.data(), 0, &values.names, nullptr, nullptr);
    EXPECT_EQ(design.sections.count(), 0);
}

} // namespace
