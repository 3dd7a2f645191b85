/*
 * Checks how a colour name and a position resolve to a gradient entry, a fixed colour or the
 * palette's default colour. The tests build a fresh Palette, fill it through add and then ask
 * findRootColor. Results are compared as pointers, so a lookup has to return the very object held
 * by the colour or the palette, not an equal one. Links are names resolved from the tree root,
 * which is why the fixture turns its palette into a root before colours are added.
 */
#include "Other/Graphics/CDynamicPalette.h"

#include <gtest/gtest.h>

#include <cmath>
#include <mutex>
#include <string>

#include "Core/Objects/CTypeRegistry.h"
#include "Other/Graphics/CDynamicColor.h"
#include "Support/TestSupport.h"

using namespace brv;

namespace {

// Makes the type name that add passes to addChild known. Every fixture calls it, and call_once
// limits the registration to one run per process.
void registerTypes()
{
    static std::once_flag once;
    std::call_once(once, [] {
        if (CErrorChain* error = CObject::registerCreator(CString("test:dynamic-color"), &CDynamicColor::create,
                                                          &CObject::buildHandlerMap))
            delete error;
    });
}

/// A dynamic palette as a tree root, its colours its children: "link" paths start at it.
class Palette
{
public:
    Palette()
    {
        registerTypes();
        palette->makeRoot();
    }
    ~Palette() { destroyObject(palette); }

    /// Colour name with steps gradient entries (entry i of opacity 0.01 × (i + 1)), entered
    /// in the first map or, with derived, the second; link: another colour's name.
    CDynamicColor* add(const char* name, int steps, bool derived = false, const char* link = "")
    {
        // addChild hands the new object back through created and reports failure as a non-null
        // chain.
        CObject* created = nullptr;
        EXPECT_EQ(palette->addChild(&created, CString("test:dynamic-color"), CString(name), false), nullptr);
        auto* color = static_cast<CDynamicColor*>(created);
        EXPECT_EQ(color->setAttrText(CString("link"), CString(link), false), nullptr);
        EXPECT_EQ(color->init(), nullptr);
        for (int i = 0; i < steps; ++i)
            EXPECT_TRUE(color->appendGradientColor(0.01 * (i + 1), nullptr));
        EXPECT_TRUE(palette->setColor(CString(name), color, derived));
        return color;
    }

    CDynamicPalette* palette = new CDynamicPalette();
};

TEST(CDynamicPalette, GradientEntriesRoundHalfAwayFromZero)
{
    Palette p;
    // 32 entries make 31 the last index, so 0.49 × 31 = 15.19 gives entry 15 and 1.0 gives entry
    // 31.
    CDynamicColor* alarm = p.add("Alarm", 32);
    struct Case
    {
        double position;
        int entry;
    };
    // 0.5 × 31 = 15.5 rounds away from zero; outside 0 … 31 (and NaN) gives entry 0.
    const Case cases[] = {{0.0, 0}, {0.5, 16}, {1.0, 31}, {0.49, 15}, {1.5, 0}, {-0.5, 0}, {NAN, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.position);
        EXPECT_EQ(findRootColor(p.palette, CString("Alarm"), c.position), alarm->gradient[c.entry]);
    }
}

TEST(CDynamicPalette, LinksAreFollowedAndDerivedColoursMayBeFixed)
{
    Palette p;
    CDynamicColor* base = p.add("Base", 3);
    // Middle and Alias own a gradient entry each, so a lookup that stopped before Base would
    // return a different pointer.
    p.add("Middle", 1, false, "Base");
    p.add("Alias", 1, false, "Middle");
    // Fixed has gradient entries too; its fixed colour must win over them at whatever position is
    // asked.
    CDynamicColor* fixed = p.add("Fixed", 2, true);
    ASSERT_TRUE(fixed->setFixedColor(0.5, nullptr));
    CDynamicColor* plain = p.add("Plain", 2, true);
    p.add("ToFixed", 1, true, "Fixed");

    EXPECT_EQ(findRootColor(p.palette, CString("Alias"), 1.0), base->gradient[2]) << "two links to Base's gradient";
    EXPECT_EQ(findRootColor(p.palette, CString("Fixed"), 1.0), fixed->fixedColor);
    EXPECT_EQ(findRootColor(p.palette, CString("Plain"), 1.0), plain->gradient[1]);
    EXPECT_EQ(findRootColor(p.palette, CString("ToFixed"), 0.0), fixed->fixedColor);
}

TEST(CDynamicPalette, MissingNamesAndEmptyGradientsGiveTheDefaultColourWithOneLine)
{
    Palette p;
    p.add("Empty", 0);
    // Started after the colours are added, so lines holds what the two lookups write.
    pwtest::LogCapture log;
    EXPECT_EQ(findRootColor(p.palette, CString("Nowhere"), 0.0), &p.palette->defaultColor);
    EXPECT_EQ(findRootColor(p.palette, CString("Empty"), 0.5), &p.palette->defaultColor);
    EXPECT_EQ(log.lines, (std::vector<std::string>{"Color not found: 'Nowhere'", "Empty gradient: 'Empty'"}))
        << "a root palette has no full name to add";
}

TEST(CDynamicPalette, ACycleOfLinksEndsInsteadOfHanging)
{
    Palette p;
    // B does not exist yet when A is linked to it, so a link must be accepted before its target is
    // there.
    CDynamicColor* a = p.add("A", 1, false, "B");
    CDynamicColor* b = p.add("B", 1, false, "A");
    // An even number of steps from A ends on A.
    EXPECT_EQ(CDynamicPalette::kMaxLinkSteps % 2, 0);
    // With an odd step limit the walk A, B, A, B would stop on the other colour and both
    // expectations would fail.
    EXPECT_EQ(findRootColor(p.palette, CString("A"), 0.0), a->gradient[0]);
    EXPECT_EQ(findRootColor(p.palette, CString("B"), 0.0), b->gradient[0]);
}

TEST(CDynamicPalette, AColourThatLeavesThePaletteLeavesItsMaps)
{
    Palette p;
    CDynamicColor* gone = p.add("Gone", 1);
    // The same object now sits in both maps under two names, and its destruction has to clear both
    // entries.
    ASSERT_TRUE(p.palette->setColor(CString("AlsoGone"), gone, true));
    destroyObject(gone);
    pwtest::LogCapture log;
    EXPECT_EQ(findRootColor(p.palette, CString("Gone"), 0.0), &p.palette->defaultColor);
    EXPECT_EQ(findRootColor(p.palette, CString("AlsoGone"), 0.0), &p.palette->defaultColor);
    EXPECT_EQ(log.lines.size(), 2u);
}

} // namespace
