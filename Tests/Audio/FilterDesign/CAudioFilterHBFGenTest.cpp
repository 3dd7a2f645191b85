#include "Audio/FilterDesign/CAudioFilterHBFGen.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <string>
#include <vector>

#include "Audio/FilterDesign/FilterDesignTestSupport.h"

using namespace brv;
using filtertest::Shape;
using filtertest::Tree;
using filtertest::Values;

namespace {

TEST(CAudioFilterHBFGen, ListsParseOrFailWithTheirMessages)
{
    struct Case
    {
        const char* what;
        const char* a;      // null: attribute absent
        const char* b;
        const char* message;    // null: init succeeds
        std::vector<double> coeffsA;
        std::vector<double> coeffsB;
    };
    const Case cases[] = {
        {"an empty item is dropped", "0.1,,0.2", "0.3,0.4", nullptr, {0.1, 0.2}, {0.3, 0.4}},
        {"blanks, exponents, inner minus give 0", " 0.1,1e-3,0.5-", "-0.25,0,7", nullptr, {0.0, 0.0, 0.0}, {-0.25, 0.0, 7.0}},
        {"a decimal comma cannot be, it separates", "0,5", "1,2", nullptr, {0.0, 5.0}, {1.0, 2.0}},
        {"no a", nullptr, nullptr, "Not enough 'a' coefficients defined.", {}, {}},
        {"empty a", ",", "0.5", "Not enough 'a' coefficients defined.", {}, {}},
        {"no b", "0.5", nullptr, "Not enough 'b' coefficients defined.", {0.5}, {}},
        {"counts differ", "0.1,0.2,0.3", "0.1,0.2", "Coefficient count should match in 'a' and 'b' coefficient lists.",
         {0.1, 0.2, 0.3}, {0.1, 0.2}},
        {"nine each", "1,2,3,4,5,6,7,8,9", "1,2,3,4,5,6,7,8,9",
         "Too many coefficients (9) in the 'a' and 'b' coefficient lists; at most 8 each.",
         {1, 2, 3, 4, 5, 6, 7, 8, 9}, {1, 2, 3, 4, 5, 6, 7, 8, 9}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Tree tree;
        std::vector<std::pair<const char*, const char*>> attrs;
        std::vector<std::string> lines;
        CAudioFilterHBFGen* gen = nullptr;
        if (c.a != nullptr && c.b != nullptr)
            gen = tree.tryMake<CAudioFilterHBFGen>(nullptr, "audio:fltgen-hbf", "hbf", {{"a", c.a}, {"b", c.b}}, &lines);
        else if (c.a != nullptr)
            gen = tree.tryMake<CAudioFilterHBFGen>(nullptr, "audio:fltgen-hbf", "hbf", {{"a", c.a}}, &lines);
        else
            gen = tree.tryMake<CAudioFilterHBFGen>(nullptr, "audio:fltgen-hbf", "hbf", {}, &lines);
        auto* made = dynamic_cast<CAudioFilterHBFGen*>(tree.root->findChild(CString("hbf")));
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(filtertest::listOf(made->coeffsA), c.coeffsA);
        EXPECT_EQ(filtertest::listOf(made->coeffsB), c.coeffsB);
        if (c.message == nullptr) {
            EXPECT_NE(gen, nullptr);
            continue;
        }
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(lines[0], c.message);
        EXPECT_EQ(lines[1].rfind("Sources/Audio/FilterDesign/CAudioFilterHBFGen( ", 0), 0u) << lines[1];
        // A generator whose init failed designs nothing.
        CAudioFilterDesign design;
        Values{}.design(*made, design, 48000.0);
        EXPECT_EQ(design.sections.count(), 0);
    }
}

TEST(CAudioFilterHBFGen, EveryListLengthTakesItsKernelPairAndKeepsTheHalfBandShape)
{
    const QWELTKernelDesc* inits[8] = {&kQWELT_flthbf2i,  &kQWELT_flthbf4i,  &kQWELT_flthbf6i,  &kQWELT_flthbf8i,
                                       &kQWELT_flthbf10i, &kQWELT_flthbf12i, &kQWELT_flthbf14i, &kQWELT_flthbf16i};
    const QWELTKernelDesc* runs[8] = {&kQWELT_flthbf2,  &kQWELT_flthbf4,  &kQWELT_flthbf6,  &kQWELT_flthbf8,
                                      &kQWELT_flthbf10, &kQWELT_flthbf12, &kQWELT_flthbf14, &kQWELT_flthbf16};
    QWELTContext context;
    for (int count = 1; count <= 8; ++count) {
        SCOPED_TRACE(count);
        // Arbitrary coefficients in (0, 1): the half-band properties hold for any.
        std::string a;
        std::string b;
        for (int i = 0; i < count; ++i) {
            a += (i ? "," : "") + std::to_string(0.05 + 0.11 * i);
            b += (i ? "," : "") + std::to_string(0.1 + 0.105 * i);
        }
        Tree tree;
        auto* gen = tree.make<CAudioFilterHBFGen>(nullptr, "audio:fltgen-hbf", "hbf", {{"a", a.c_str()}, {"b", b.c_str()}});
        ASSERT_NE(gen, nullptr);
        CAudioFilterDesign design;
        Values{{"freq", 1000.0}}.design(*gen, design, 96000.0, &context);
        Values{}.design(*gen, design, 44100.0, &context);
        ASSERT_EQ(design.sections.count(), 2);
        EXPECT_EQ(design.delay, 0);
        const CAudioFilterSection& section = *design.sections[0];
        EXPECT_EQ(filtertest::listOf(section.forward), filtertest::listOf(gen->coeffsA));
        EXPECT_EQ(filtertest::listOf(section.feedback), filtertest::listOf(gen->coeffsB));
        EXPECT_EQ(filtertest::listOf(design.sections[1]->forward), filtertest::listOf(section.forward));
        ASSERT_NE(section.kernels, nullptr);
        EXPECT_EQ(section.kernels, design.sections[1]->kernels);
        EXPECT_EQ(section.kernels, &CQWELTFilterWorkspace::of(&context)->kinds.find(count)->value);
        EXPECT_EQ(section.kernels->init, inits[count - 1]);
        EXPECT_EQ(section.kernels->update, inits[count - 1]);
        EXPECT_EQ(section.kernels->process, runs[count - 1]);
        EXPECT_EQ(section.kernels->stateSize, 80 * count + 80);
        EXPECT_NEAR(std::abs(filtertest::response(section, Shape::HalfBand, 0.0, 4.0)), 1.0, 1e-12);
        EXPECT_NEAR(filtertest::decibels(filtertest::response(section, Shape::HalfBand, 1.0, 4.0)), -3.0103, 1e-4);
        EXPECT_NEAR(std::abs(filtertest::response(section, Shape::HalfBand, 2.0, 4.0)), 0.0, 1e-12);
        std::vector<double> ran = filtertest::kernelImpulse(context, section, 48000.0, 96);
        std::vector<double> oracle = filtertest::equationImpulse(section, Shape::HalfBand, 96);
        for (size_t n = 0; n < ran.size(); ++n)
            ASSERT_NEAR(ran[n], oracle[n], 1e-13) << "frame " << n;
    }
}

// The delay the generator declares is the one its kernels give: the derivative of the phase
// of the kernel's own impulse response, at the low, middle and high frequencies of the pass
// band, for every list length. A generator whose init failed declares none.
TEST(CAudioFilterHBFGen, DeclaresTheGroupDelayItsKernelsGive)
{
    QWELTContext context;
    constexpr double kRate = 96000.0;
    constexpr int32_t kFrames = 8192;   // the slowest set here rings for a few hundred frames
    for (int count = 1; count <= 8; ++count) {
        SCOPED_TRACE(count);
        std::string a;
        std::string b;
        for (int i = 0; i < count; ++i) {
            a += (i ? "," : "") + std::to_string(0.05 + 0.11 * i);
            b += (i ? "," : "") + std::to_string(0.1 + 0.105 * i);
        }
        Tree tree;
        auto* gen = tree.make<CAudioFilterHBFGen>(nullptr, "audio:fltgen-hbf", "hbf", {{"a", a.c_str()}, {"b", b.c_str()}});
        ASSERT_NE(gen, nullptr);
        CAudioFilterDesign design;
        Values{}.design(*gen, design, kRate, &context);
        ASSERT_EQ(design.sections.count(), 1);
        const std::vector<double> impulse = filtertest::kernelImpulse(context, *design.sections[0], kRate, kFrames);
        auto phase = [&](double f) {
            std::complex<double> sum = 0.0;
            for (int32_t n = 0; n < kFrames; ++n)
                sum += impulse[static_cast<size_t>(n)] * std::polar(1.0, -2.0 * M_PI * f / kRate * n);
            return std::arg(sum);
        };
        for (double f : {100.0, 1000.0, 10000.0}) {
            SCOPED_TRACE(f);
            constexpr double kStep = 1.0;   // Hz
            const double measured = -(phase(f + kStep) - phase(f - kStep)) / (2.0 * M_PI * 2.0 * kStep / kRate);
            EXPECT_NEAR(gen->groupDelay(kRate, f), measured, 1e-4);
            EXPECT_GT(gen->groupDelay(kRate, f), 0.5);
        }
    }
    Tree tree;
    std::vector<std::string> lines;
    tree.tryMake<CAudioFilterHBFGen>(nullptr, "audio:fltgen-hbf", "hbf", {{"a", "0.1,0.2"}, {"b", "0.3"}}, &lines);
    auto* failed = dynamic_cast<CAudioFilterHBFGen*>(tree.root->findChild(CString("hbf")));
    ASSERT_NE(failed, nullptr);
    EXPECT_EQ(failed->groupDelay(kRate, 1000.0), 0.0);
}

} // namespace
