// Generators of the shared document serve every instance at once: designing changes nothing
// of them, so threads with their own contexts get the same sections.

#include <gtest/gtest.h>

#include <thread>

#include "Audio/FilterDesign/FilterDesignTestSupport.h"

using namespace brv;
using filtertest::Tree;
using filtertest::Values;

namespace {

// Holds plain copies of the coefficients, so results can be compared after the design and the
// context that produced them are gone.
struct Designed
{
    std::vector<std::vector<double>> forward;
    std::vector<std::vector<double>> feedback;
    int32_t delay = 0;
    // Starts true and is only ever and-ed, so a single section whose kernels are not found in the
    // context's workspace leaves it false.
    bool kernelsInOwnContext = true;
};

Designed designMany(const std::vector<CAudioFilterGen*>& generators, int rounds)
{
    // Local to the call, so each thread designs with its own context and shares just the
    // generators.
    QWELTContext context;
    Designed result;
    for (int r = 0; r < rounds; ++r) {
        CAudioFilterDesign design;
        // The frequency moves every round, 900 to 1099 Hz over 200 rounds, yet each call ends on
        // the same values, which makes the last rounds comparable.
        Values values{{"freq", 900.0 + r}, {"gain", 1.5}, {"bw", 0.8}, {"length", 0.003}, {"power", 1.0}};
        for (CAudioFilterGen* generator : generators)
            values.design(*generator, design, 48000.0, &context);
        if (r + 1 < rounds)
            continue;
        CQWELTFilterWorkspace* workspace = CQWELTFilterWorkspace::of(&context);
        for (const CAudioFilterSection* section : design.sections) {
            result.forward.push_back(filtertest::listOf(section->forward));
            result.feedback.push_back(filtertest::listOf(section->feedback));
            if (section->kernels != nullptr) {
                bool found = false;
                // Kernels are matched by address: the section must point at a value stored in this
                // context's list.
                for (auto* node : workspace->kinds)
                    found |= &node->value == section->kernels;
                result.kernelsInOwnContext &= found;
            }
        }
        result.delay = design.delay;
    }
    return result;
}

TEST(CAudioFilterGen, TwoThreadsDesigningWithOneGeneratorGetEqualSections)
{
    Tree tree;
    std::vector<CAudioFilterGen*> generators = {
        tree.make<CAudioFilterRBJGen>(nullptr, "audio:fltgen-rbj", "rbj", {{"type", "7"}}),
        tree.make<CAudioFilterMagnusGen>(nullptr, "audio:fltgen-magnus", "magnus", {{"type", "1"}}),
        tree.make<CAudioFilterLPHP1Gen>(nullptr, "audio:fltgen-lphp1", "hp", {{"type", "2"}}),
        tree.make<CAudioFilterHBFGen>(nullptr, "audio:fltgen-hbf", "hbf", {{"a", "0.1,0.6"}, {"b", "0.3,0.9"}}),
        tree.make<CAudioFilterFIRLPGen>(nullptr, "audio:fltgen-firlp", "fir", {}),
    };
    Designed first;
    Designed second;
    // Each thread writes its own result, and the joins come before those results are read.
    std::thread a([&] { first = designMany(generators, 200); });
    std::thread b([&] { second = designMany(generators, 200); });
    a.join();
    b.join();
    // Run alone after both joins, this serves as the single-threaded reference.
    Designed last = designMany(generators, 200);
    EXPECT_EQ(first.forward, last.forward);
    EXPECT_EQ(second.forward, last.forward);
    EXPECT_EQ(first.feedback, last.feedback);
    EXPECT_EQ(second.feedback, last.feedback);
    EXPECT_EQ(first.delay, last.delay);
    // Keeps the comparisons above from passing on empty lists.
    EXPECT_EQ(last.forward.size(), 5u);
    EXPECT_TRUE(first.kernelsInOwnContext && second.kernelsInOwnContext);
}

} // namespace
