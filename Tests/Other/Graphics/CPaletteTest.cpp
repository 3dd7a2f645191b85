/*
 * Checks palette reading, colour lookup and the contents of the five built-in schemes. Tests
 * either load a scheme with readEmbeddedPalette or build a small stored palette with paletteOf and
 * read it from memory. Two lookups are used side by side: CPalette::findColor picks gradient steps
 * and falls back to the default colour with a log line, while the local helper colour answers null
 * for a name that isn't stored. Ramps read from memory are borrowed, so the bytes must outlive the
 * colours that use them.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Other/Graphics/CColor.h"
#include "Other/Graphics/CPalette.h"
#include "Other/Graphics/GraphicTestSupport.h"

using namespace gfxtest;
using brv::CColor;
using brv::CPalette;

namespace {

const char* const kSchemes[] = {"Military", "Default", "Red", "Blue", "Green"};

// Returns nothing because ASSERT needs a void function. The reader is gone when this returns, yet
// the palette's ramps still point into the embedded bytes, which therefore have to stay in place.
void readEmbeddedPalette(CPalette& palette, const std::string& scheme)
{
    brv::CEmbeddedFile data = embedded("../../../Gfx/Palettes/" + scheme + ".pal");
    brv::CMemoryReader reader(data.data, data.size);
    ASSERT_EQ(palette.read(reader), nullptr) << scheme;
}

// An exact lookup in the stored names, gradient steps included as "Alarm|16". Unlike findColor it
// neither logs nor falls back, so a missing name shows as null and can't pass for the default
// colour.
const CColor* colour(const CPalette& palette, const char* name)
{
    auto* entry = palette.colors.find(brv::CString(name));
    return entry != palette.colors.end() ? entry->value : nullptr;
}

// WCAG 2 contrast between shade a of x and shade b of y.
double contrast(const CColor& x, int a, const CColor& y, int b)
{
    // Relative luminance: each channel is scaled to 0..1, made linear and weighted. The weights
    // add up to 1, so white gives 1 and black 0.
    auto luminance = [](const CColor& c, int s) {
        const uint8_t rgb[3] = {c.red(s), c.green(s), c.blue(s)};
        const double weights[3] = {0.2126, 0.7152, 0.0722};
        double sum = 0;
        for (int k = 0; k < 3; ++k) {
            double v = rgb[k] / 255.0;
            sum += weights[k] * (v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4));
        }
        return sum;
    };
    double lx = luminance(x, a), ly = luminance(y, b);
    // Ordering the two by fmax and fmin makes the result independent of which colour is text and
    // which is panel. It runs from 1 for equal luminances to 1.05 / 0.05 = 21 for black and white.
    return (std::fmax(lx, ly) + 0.05) / (std::fmin(lx, ly) + 0.05);
}

// A stored palette of the given colour names (opacity 0.5, ramp byte = name's first letter).
Bytes paletteOf(std::vector<std::string> names, uint32_t version = 1)
{
    Bytes b;
    putU32(b, version);
    putU32(b, static_cast<uint32_t>(names.size()));
    for (const std::string& name : names) {
        putString(b, name);
        putF64(b, 0.5);
        b.insert(b.end(), CColor::kRampBytes, static_cast<uint8_t>(name.empty() ? 0 : name[0]));
    }
    // One gradient follows the colours: "G" with 3 steps. Its step colours "G|0" to "G|2" are
    // stored only if the caller names them.
    putU32(b, 1);
    putString(b, "G");
    putU32(b, 3);
    return b;
}

} // namespace

TEST(CPalette, GradientPositionsPickTheirStepAndMissingStepsAnswerTheDefault)
{
    CPalette palette;
    readEmbeddedPalette(palette, "Military");
    struct Case { double position; const char* name; };
    // 31 × 0.5 = 15.5 rounds away from zero to 16.
    const Case cases[] = {{0.5, "Alarm|16"}, {0.0, "Alarm|0"}, {1.0, "Alarm|31"}, {0.49, "Alarm|15"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.position);
        EXPECT_EQ(palette.findColor(brv::CString("Alarm"), c.position), colour(palette, c.name));
        // colour answers null for a name that isn't stored, so the comparison above counts only if
        // the step exists.
        EXPECT_NE(colour(palette, c.name), nullptr);
    }
    ASSERT_EQ(palette.gradients.size(), 10);
    EXPECT_EQ(palette.gradients.find(brv::CString("Alarm"))->value, 32u);
    EXPECT_EQ(palette.gradients.find(brv::CString("LevelMeterZoneGradient"))->value, 64u);
    // A gradient is just a step count; its colours are ordinary entries, "name|0" up to
    // "name|count - 1", and every one of them has to be there.
    for (auto* gradient : palette.gradients)
        for (uint32_t k = 0; k < gradient->value; ++k) {
            std::string name = pwtest::str(gradient->key) + "|" + std::to_string(k);
            EXPECT_NE(colour(palette, name.c_str()), nullptr) << name;
        }

    struct Missing { const char* name; double position; const char* logged; };
    // Positions are not clamped: 31 × 1.2 = 37.2 asks for step 37, which isn't stored. NaN and
    // 1e300 give no usable step, so the plain name is looked up, and "Alarm" without a step is no
    // colour. Names are case-sensitive, so "alarm" is not the gradient.
    const Missing missing[] = {{"Alarm", 1.2, "Color not found: 'Alarm|37'"},
                               {"NoSuchColour", 0.0, "Color not found: 'NoSuchColour'"},
                               {"alarm", 0.5, "Color not found: 'alarm'"},
                               {"Alarm", NAN, "Color not found: 'Alarm'"},
                               {"Alarm", 1e300, "Color not found: 'Alarm'"}};
    for (const Missing& m : missing) {
        SCOPED_TRACE(m.logged);
        // Made anew for each case, so that a message from an earlier one can't satisfy the check.
        pwtest::LogCapture log;
        const CColor* found = palette.findColor(brv::CString(m.name), m.position);
        EXPECT_EQ(found, palette.defaultColor);
        EXPECT_TRUE(log.has(m.logged));
    }
    const CColor& fallback = *palette.defaultColor;
    const CColor& named = *colour(palette, "Default");
    EXPECT_EQ(fallback.opacity, named.opacity);
    // This compares the pointers, not the bytes behind them: equal addresses prove that no copy
    // was made.
    EXPECT_EQ(fallback.ramp(), named.ramp()) << "the default borrows the same embedded ramp";
}

TEST(CPalette, EmbeddedPalettesAreReadInPlaceAndWrittenBackByteForByte)
{
    for (const char* scheme : kSchemes) {
        SCOPED_TRACE(scheme);
        CPalette palette;
        readEmbeddedPalette(palette, scheme);
        for (auto* entry : palette.colors) {
            // Borrowed ramps set planes and leave ownPlanes null. ASSERT stops at the first colour
            // that was copied.
            ASSERT_NE(entry->value->planes, nullptr);
            ASSERT_EQ(entry->value->ownPlanes, nullptr);
        }
        brv::CEmbeddedFile data = embedded(std::string("../../../Gfx/Palettes/") + scheme + ".pal");
        // Equality of the whole file also demands that colours and gradients are written in their
        // stored order.
        EXPECT_EQ(written(palette), Bytes(data.data, data.data + data.size));
    }
}

TEST(CPalette, TextAtShade255ReachesContrast45AgainstItsPanelInEveryScheme)
{
    // Every colour "XText..." is drawn on "X..." (same state suffix), whose face is shade 128.
    for (const char* scheme : kSchemes) {
        SCOPED_TRACE(scheme);
        CPalette palette;
        readEmbeddedPalette(palette, scheme);
        int pairs = 0;
        for (auto* entry : palette.colors) {
            std::string name = pwtest::str(entry->key);
            size_t at = name.find("Text");
            // Skips colours that aren't text, and "DisabledText", which is left out by its exact
            // name.
            if (at == std::string::npos || name == "DisabledText")
                continue;
            // Cuts the four letters of "Text" out and keeps what follows: "ButtonText_Hover"
            // becomes "Button_Hover".
            std::string panel = name.substr(0, at) + name.substr(at + 4);
            const CColor* face = colour(palette, panel.c_str());
            ASSERT_NE(face, nullptr) << panel;
            EXPECT_GE(contrast(*entry->value, 255, *face, 128), 4.5) << name << " on " << panel;
            ++pairs;
        }
        // Without a lower bound the loop would also pass if no name matched.
        EXPECT_GE(pairs, 100);
        EXPECT_NE(colour(palette, "ButtonText_Hover"), nullptr);
        EXPECT_NE(colour(palette, "Panel"), nullptr);
    }
}

TEST(CPalette, VersionsDuplicatesAndAMissingDefault)
{
    {
        CPalette palette;
        // An unknown version is not an error: read answers null but leaves the palette empty,
        // without even a default. findColor then has nothing to fall back on and answers null.
        Bytes b = paletteOf({"Default", "X"}, 2);
        brv::CMemoryReader reader(b.data(), static_cast<int32_t>(b.size()));
        ASSERT_EQ(palette.read(reader), nullptr);
        EXPECT_EQ(palette.colors.size(), 0);
        EXPECT_EQ(palette.defaultColor, nullptr);
        EXPECT_EQ(palette.findColor(brv::CString("X"), 0), nullptr);
    }
    {
        CPalette palette;
        Bytes b = paletteOf({"Default", "Xa", "Xa"});
        // The sum follows paletteOf: version and count, then per colour a 4-byte length, the name,
        // the 8-byte opacity and 768 ramp bytes. It comes to 1591 and has to change with that
        // layout or with the names.
        b[4 + 4 + 4 + 7 + 8 + 768 + 4 + 2 + 8 + 768 + 4 + 2 + 8] = 'Z';     // the second Xa's first ramp byte
        brv::CMemoryReader reader(b.data(), static_cast<int32_t>(b.size()));
        ASSERT_EQ(palette.read(reader), nullptr);
        // Three colours are stored, but the repeated name takes one entry.
        ASSERT_EQ(palette.colors.size(), 2);
        EXPECT_EQ(colour(palette, "Xa")->red(0), 'Z') << "the second colour of a name wins";
        pwtest::LogCapture log;
        // (3 - 1) × 0.5 = 1 asks for step 1 of "G", and paletteOf was given no such colour.
        EXPECT_EQ(palette.findColor(brv::CString("G"), 0.5), palette.defaultColor) << "G|1 is not stored";
        EXPECT_TRUE(log.has("Color not found: 'G|1'"));
    }
    {
        // No "Default": the fallback is opaque and zeroed, and drawable.
        CPalette palette;
        Bytes b = paletteOf({"Y"});
        brv::CMemoryReader reader(b.data(), static_cast<int32_t>(b.size()));
        // Set up before read, since the missing default is reported while reading and not at the
        // first lookup.
        pwtest::LogCapture log;
        ASSERT_EQ(palette.read(reader), nullptr);
        ASSERT_NE(palette.defaultColor, nullptr);
        // The stored "Y" has opacity 0.5, so a value of 1.0 can't have been borrowed from it.
        EXPECT_EQ(palette.defaultColor->opacity, 1.0);
        ASSERT_NE(palette.defaultColor->ramp(), nullptr);
        for (int k = 0; k < CColor::kRampBytes; ++k)
            ASSERT_EQ(palette.defaultColor->ramp()[k], 0);
        EXPECT_TRUE(log.has("Color not found: 'Default'"));
    }
}

TEST(CColor, ReadFromMemoryBorrowsAndWritesTheSame776Bytes)
{
    Bytes stored;
    putF64(stored, 0.25);
    for (int k = 0; k < CColor::kRampBytes; ++k)
        stored.push_back(static_cast<uint8_t>(k * 7));
    for (bool forceCopy : {false, true}) {
        SCOPED_TRACE(forceCopy);
        brv::CMemoryReader reader(stored.data(), static_cast<int32_t>(stored.size()));
        CColor colour;
        ASSERT_EQ(colour.read(reader, forceCopy), nullptr);
        // Exactly one of the two pointers is set: planes when the ramp stays in the reader's
        // memory, ownPlanes when a copy is forced. In the first case stored must outlive the
        // colour, which is why it is declared outside the loop.
        EXPECT_EQ(colour.planes != nullptr, !forceCopy);
        EXPECT_EQ(colour.ownPlanes != nullptr, forceCopy);
        EXPECT_EQ(colour.opacity, 0.25);
        EXPECT_EQ(written(colour), stored);
    }
}

// A view in a colour state draws its colours with "_" and the state appended: the typical
// states make "Hover", "Active" and, both set, "ActiveHover" ("Panel_Hover",
// "PanelText_ActiveHover"); a pushed view keeps its colours. Every colour family of every
// built scheme (a base whose text colour is defined too; "Disabled" is read as it stands,
// whatever the state) has them, so that no state of any view draws the default colour.
TEST(CPalette, EveryFamilyOfEverySchemeHasTheColoursOfTheTypicalStates)
{
    const char* const states[] = {"_Hover", "_Active", "_ActiveHover"};
    for (const char* scheme : kSchemes) {
        SCOPED_TRACE(scheme);
        CPalette palette;
        readEmbeddedPalette(palette, scheme);
        std::vector<std::string> families;
        for (auto* entry : palette.colors) {
            const std::string name(entry->key.text8());
            // States and gradient steps are ruled out by "_" and "|". Text colours drop out
            // through the last condition, as "ButtonText" would need a "ButtonTextText".
            if (name.find('_') == std::string::npos && name.find('|') == std::string::npos && name != "Disabled" &&
                colour(palette, (name + "Text").c_str()) != nullptr)
                families.push_back(name);
        }
        // Keeps the loops below from passing on an empty list.
        EXPECT_GE(families.size(), 20u) << "the families of the scheme";
        for (const std::string& family : families)
            for (const char* state : states)
                for (const std::string& name : {family + state, family + "Text" + state})
                    EXPECT_NE(colour(palette, name.c_str()), nullptr) << name;
    }
}

TEST(CPalette, EverySchemeDefinesTheColourNamesTheViewsUse)
{
    // Base colours, their text slots and states as views compose them (base + slot + "_" +
    // state), and the single colours the controls name.
    const char* const names[] = {
        "Default", "Panel", "PanelText", "Panel_Hover", "PanelText_Hover", "Button", "ButtonText_Hover",
        "Button_Active", "Button_Pushed", "Button_ActiveHover", "Action", "ActionText_Hover", "Indicator",
        "IndicatorText", "Group", "Reserve", "Knob", "Caption", "Error", "LevelMeter", "ScrollerBar",
        "CSSliderBar", "CSSliderBarPit", "RealisticPanel", "PalIcon", "PalIconRed", "PalIconMilitary",
        "PalIconMilitaryOuter", "Disabled", "DisabledText", "Hilite", "ShadowLight", "Border", "Edge", "Inner",
        "Outer", "Tick", "Threshold", "Peak", "PeakRed", "LevelMeterPeak", "LevelMeterPeakRed",
        "LevelMeterThreshold", "CSSelectLine", "CSPointNum", "Bypass", "OfflineRender"};
    // Looked up among the gradients, because the colours hold only their steps, such as "Alarm|0",
    // and not the bare name.
    const char* const gradients[] = {"Alarm", "Alarm_Active", "Bypass_Active", "OfflineRender_Active",
                                     "LevelMeterZoneGradient", "ZoneGradient", "PanelGradient",
                                     "RealisticPanelGradient"};
    for (const char* scheme : kSchemes) {
        SCOPED_TRACE(scheme);
        CPalette palette;
        readEmbeddedPalette(palette, scheme);
        for (const char* name : names)
            EXPECT_NE(colour(palette, name), nullptr) << name;
        for (const char* name : gradients)
            EXPECT_NE(palette.gradients.find(brv::CString(name)), palette.gradients.end()) << name;
    }
}

// The lamps' zone gradient in every scheme: its lower half (positions below 0.5) is the safe
// colour, its upper half starts at the yellow of the scheme's meters and ends at its red; a
// lamp shows its colour at shade 255.
TEST(CPalette, TheLevelMeterZoneGradientIsSafeBelowHalfYellowFromHalfAndRedAtItsEnd)
{
    for (const char* scheme : kSchemes) {
        SCOPED_TRACE(scheme);
        CPalette palette;
        readEmbeddedPalette(palette, scheme);
        const brv::CString name("LevelMeterZoneGradient");
        const CColor* start = palette.findColor(name, 0.0);
        // With 64 steps, as in Military, 63 × 0.49 = 30.87 picks step 31, the last of the lower
        // half, and 63 × 0.5 = 31.5 rounds to 32, the first of the upper half. The two positions
        // thus stand on either side of the colour change.
        const CColor* belowHalf = palette.findColor(name, 0.49);
        const CColor* half = palette.findColor(name, 0.5);
        const CColor* end = palette.findColor(name, 1.0);
        ASSERT_NE(start, nullptr);
        ASSERT_NE(belowHalf, nullptr);
        ASSERT_NE(half, nullptr);
        ASSERT_NE(end, nullptr);
        auto rgb = [](const CColor* c) { return std::vector<int>{c->red(255), c->green(255), c->blue(255)}; };
        EXPECT_EQ(rgb(belowHalf), rgb(start)) << "safe up to half";
        // Yellow: red and green both strong, blue weak; red: red well above green.
        EXPECT_GT(half->red(255), 150);
        EXPECT_GT(half->green(255), 150);
        // The bounds are relative, so schemes may differ in their exact hues: with green at 200,
        // blue has to stay below 100.
        EXPECT_LT(half->blue(255), half->green(255) / 2);
        EXPECT_GT(end->red(255), 150);
        EXPECT_LT(end->green(255), end->red(255) / 2);
        EXPECT_GT(start->green(255), start->red(255)) << "the safe colour is green";
    }
}
