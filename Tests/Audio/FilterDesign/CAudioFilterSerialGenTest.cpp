/*
 * Checks the generator that runs other generators in a row: each item names one by path, scales
 * the caller's values for it and lets it append to the shared design. Items are created under a
 * chain that already exists, so initChilds has to run on the chain again after them; that run
 * takes the items in and refuses a chain that leads back to itself. Designs are compared with the
 * same generators run alone on values scaled by hand.
 */
#include "Audio/FilterDesign/CAudioFilterSerialGen.h"

#include <gtest/gtest.h>

#include "Audio/FilterDesign/FilterDesignTestSupport.h"

using namespace brv;
using filtertest::Tree;
using filtertest::Values;

namespace {

// A chain built as the document builds it: the chain, its items, then its initChilds.
CAudioFilterSerialGen* makeChain(Tree& tree, CObject* parent, const char* name,
                                 std::initializer_list<std::pair<const char*, const char*>> items,
                                 std::vector<std::string>* lines)
{
    // make already takes the chain through initChilds while it has no items, which is why the call
    // below repeats it once they exist.
    auto* chain = tree.make<CAudioFilterSerialGen>(parent, "audio:fltgen-serial", name, {});
    for (const auto& [fltgen, adjust] : items)
        tree.make<CAudioFilterSerialGenItem>(chain, "audio:fltgen-serial-item", "item",
                                             {{"fltgen", fltgen}, {"adjust", adjust}});
    *lines = pwtest::takeLines(chain->initChilds());
    // The chain is returned even when initChilds fails, so the caller has to look at *lines. The
    // assignment replaces what an earlier call left there.
    return chain;
}

TEST(CAudioFilterSerialGen, ItemFactorsParseByPositionAndBadPiecesCountAsOne)
{
    struct Case
    {
        const char* adjust;
        std::vector<double> factors;
    };
    // A piece that is no plain number becomes 1 and keeps its place, so in "0.5,x,2" the 2 still
    // belongs to the third value. An empty piece is dropped and later ones move up: in "2,,3," the
    // 3 belongs to the second value. Exponents, doubled signs, a second point and a leading plus
    // all make a piece bad. " 1" gives 1 whether it is read or refused.
    const Case cases[] = {
        {"", {}},
        {"2", {2.0}},
        {"0.5,x,2", {0.5, 1.0, 2.0}},
        {"2,,3,", {2.0, 3.0}},
        {"1.55380476", {1.55380476}},
        {"-.5", {-0.5}},
        {" 1", {1.0}},
        {"1e3,--1,1.2.3,+4", {1.0, 1.0, 1.0, 1.0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.adjust);
        Tree tree;
        tree.make<CAudioFilterBypassGen>(nullptr, "audio:fltgen-bypass", "gen", {});
        auto* chain = tree.make<CAudioFilterSerialGen>(nullptr, "audio:fltgen-serial", "chain", {});
        // Each ^ climbs one level from the item: the first reaches the chain, the second the root,
        // and gen is looked up there.
        auto* item = tree.make<CAudioFilterSerialGenItem>(chain, "audio:fltgen-serial-item", "item",
                                                          {{"fltgen", "^^gen"}, {"adjust", c.adjust}});
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(filtertest::listOf(item->adjust), c.factors);
        EXPECT_NE(item->generator, nullptr);
    }
}

TEST(CAudioFilterSerialGen, EachItemScalesTheValuesAsPassedAndDesignsInOrder)
{
    Tree tree;
    tree.make<CAudioFilterLPHP1Gen>(nullptr, "audio:fltgen-lphp1", "lp1", {});
    tree.make<CAudioFilterFIRLPGen>(nullptr, "audio:fltgen-firlp", "fir", {});
    std::vector<std::string> lines;
    // "freq" sits at position 1: the first item doubles only "length", the second halves freq.
    CAudioFilterSerialGen* chain = makeChain(tree, nullptr, "chain",
                                             {{"^^lp1", "1,0.5"}, {"^^fir", "2"}, {"^^fir", ""}, {"^^lp1", "1,2"}},
                                             &lines);
    ASSERT_TRUE(lines.empty()) << lines.front();
    // Values are numbered in the order listed, and factor i multiplies value i. The first item's
    // "1,0.5" turns {0.001, 1000} into {0.001, 500}; the second item's "2" gives {0.002, 1000},
    // since a value without a factor passes unchanged.
    Values values{{"length", 0.001}, {"freq", 1000.0}};
    CAudioFilterDesign design;
    values.design(*chain, design, 44100.0);

    // The oracles: each generator alone with the scaled values.
    auto* lp1 = dynamic_cast<CAudioFilterLPHP1Gen*>(tree.root->findChild(CString("lp1")));
    auto* fir = dynamic_cast<CAudioFilterFIRLPGen*>(tree.root->findChild(CString("fir")));
    // All four designs go into one object, so its sections and its summed delay line up with the
    // chain's.
    CAudioFilterDesign expected;
    Values{{"length", 0.001}, {"freq", 500.0}}.design(*lp1, expected, 44100.0);
    Values{{"length", 0.002}, {"freq", 1000.0}}.design(*fir, expected, 44100.0);
    Values{{"length", 0.001}, {"freq", 1000.0}}.design(*fir, expected, 44100.0);
    // The fourth item doubles the 1000 Hz passed in. Had the first item's 500 Hz carried over, it
    // would see 1000 Hz instead.
    Values{{"length", 0.001}, {"freq", 2000.0}}.design(*lp1, expected, 44100.0);

    ASSERT_EQ(design.sections.count(), 4);
    // Latency adds up along the chain. The first-order items contribute none, so the total comes
    // from the two FIR items alone.
    EXPECT_EQ(design.delay, expected.delay);
    EXPECT_EQ(design.delay, 486 + 243);   // X = 486.2 and 243.1 at 44.1 kHz
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        // Exact equality is fair here: the factors 0.5, 1 and 2 scale a double without rounding,
        // so 0.001 · 2 is the same number as the literal 0.002.
        EXPECT_EQ(filtertest::listOf(design.sections[i]->forward), filtertest::listOf(expected.sections[i]->forward));
        EXPECT_EQ(filtertest::listOf(design.sections[i]->feedback), filtertest::listOf(expected.sections[i]->feedback));
    }
    // The caller's values are not touched.
    EXPECT_EQ(values.values, (std::vector<double>{0.001, 1000.0}));
}

TEST(CAudioFilterSerialGen, EmptyChainAndBypassAppendNothing)
{
    Tree tree;
    tree.make<CAudioFilterBypassGen>(nullptr, "audio:fltgen-bypass", "bypass", {});
    std::vector<std::string> lines;
    CAudioFilterSerialGen* empty = makeChain(tree, nullptr, "empty", {}, &lines);
    CAudioFilterSerialGen* bypassed = makeChain(tree, nullptr, "bypassed", {{"^^bypass", ""}}, &lines);
    auto* bypass = dynamic_cast<CAudioFilterGen*>(tree.root->findChild(CString("bypass")));
    // The casts give the braced list one element type; without them it could not be deduced from
    // three different pointers.
    for (CAudioFilterGen* generator : {static_cast<CAudioFilterGen*>(empty), static_cast<CAudioFilterGen*>(bypassed), bypass}) {
        CAudioFilterDesign design;
        // Starting from 7 rather than 0 tells a delay that was left alone from one that was reset.
        design.delay = 7;
        Values{{"freq", 1000.0}}.design(*generator, design, 48000.0);
        EXPECT_EQ(design.delay, 7);
        EXPECT_EQ(design.sections.count(), 0);
    }
}

TEST(CAudioFilterSerialGen, AChainThatReachesItselfFailsNamingIt)
{
    struct Case
    {
        const char* what;
        bool nested;
    };
    const Case cases[] = {{"an item names its own chain", false}, {"through a chain inside it", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Tree tree;
        tree.make<CAudioFilterLPHP1Gen>(nullptr, "audio:fltgen-lphp1", "lp1", {});
        auto* outer = tree.make<CAudioFilterSerialGen>(nullptr, "audio:fltgen-serial", "outer", {});
        std::vector<std::string> lines;
        if (c.nested) {
            // inner (inside outer) names outer; outer names inner: outer → inner → outer.
            CAudioFilterSerialGen* inner = makeChain(tree, outer, "inner", {{"^^", ""}, {"^^^lp1", ""}}, &lines);
            // The inner chain sets up without complaint because outer has no item yet, so nothing
            // leads back to inner at this point.
            EXPECT_TRUE(lines.empty());
            EXPECT_EQ(inner->items.count(), 2);
            // This item closes the loop. It shows only when outer's own initChilds runs below.
            tree.make<CAudioFilterSerialGenItem>(outer, "audio:fltgen-serial-item", "item", {{"fltgen", "^inner"}});
        } else {
            // A valid item comes first, so the count of 0 checked below proves that the refusal
            // drops the whole list and not just the offending item.
            tree.make<CAudioFilterSerialGenItem>(outer, "audio:fltgen-serial-item", "item", {{"fltgen", "^^lp1"}});
            tree.make<CAudioFilterSerialGenItem>(outer, "audio:fltgen-serial-item", "item", {{"fltgen", "^"}});
        }
        lines = pwtest::takeLines(outer->initChilds());
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines[0], "Serial filter generator 'outer' reaches itself through its items.");
        EXPECT_EQ(lines[1].rfind("Sources/Audio/FilterDesign/CAudioFilterSerialGen( ", 0), 0u) << lines[1];
        // The refused chain keeps no items, so nothing can design through the cycle.
        EXPECT_EQ(outer->items.count(), 0);
        // Designing with the refused chain must return with nothing appended, where following the
        // loop would recurse without end.
        CAudioFilterDesign design;
        Values{{"freq", 1000.0}}.design(*outer, design, 48000.0);
        EXPECT_EQ(design.sections.count(), 0);
    }
}

TEST(CAudioFilterSerialGen, ItemsFailLikeArrayItemsWithTheChainLocation)
{
    Tree tree;
    auto* chain = tree.make<CAudioFilterSerialGen>(nullptr, "audio:fltgen-serial", "chain", {});
    std::vector<std::string> lines;
    // The item has no fltgen attribute at all, and the failure reads the same as for an empty one.
    EXPECT_EQ(tree.tryMake<CAudioFilterSerialGenItem>(chain, "audio:fltgen-serial-item", "item", {{"adjust", "2"}}, &lines),
              nullptr);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], "Object name attribute 'fltgen' cannot be empty.");
    // The chain's location may stand anywhere below the message, so every line is searched for it.
    bool namesChain = false;
    for (const std::string& line : lines)
        namesChain |= line.rfind("Sources/Audio/FilterDesign/CAudioFilterSerialGen( ", 0) == 0;
    EXPECT_TRUE(namesChain) << lines.back();
}

TEST(CAudioFilterSerialGen, TwoItemsOfOneGeneratorAppendItsSectionsAndLatencyTwice)
{
    Tree tree;
    tree.make<CAudioFilterFIRLPGen>(nullptr, "audio:fltgen-firlp", "fir", {});
    std::vector<std::string> lines;
    CAudioFilterSerialGen* chain = makeChain(tree, nullptr, "chain", {{"^^fir", ""}, {"^^fir", ""}}, &lines);
    CAudioFilterDesign design;
    Values{{"length", 0.005736961451247165}, {"freq", 10788.0}}.design(*chain, design, 44100.0);
    ASSERT_EQ(design.sections.count(), 2);
    // 129 is the middle of the 259 taps, (259 - 1) / 2, and it counts once for each item.
    EXPECT_EQ(design.delay, 2 * 129);
    EXPECT_EQ(design.sections[0]->forward.count(), 259);
    // The second item adds a full copy of the section; naming the same generator twice does not
    // merge the two.
    EXPECT_EQ(filtertest::listOf(design.sections[0]->forward), filtertest::listOf(design.sections[1]->forward));
}

} // namespace
