// The ruler's scale: value-to-coordinate mapping, label values and texts, and the bounded
// label format, on scales filled by hand as the ruler's update fills them.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "Core/Base/CDebugLog.h"
#include "MeterTestSupport.h"
#include "Support/TestSupport.h"
#include "UI/Meters/CRulerScale.h"
#include "UI/Params/CValueList.h"

using namespace brv;

namespace {

// A label copied out as text and pixel position, so a test can write its expected list as brace
// pairs.
struct Label
{
    std::string text;
    double position;
};

// Copies the records in the order computeLabels stored them, not sorted by position. The expected
// lists below rely on that order: the ends and zero come first, then the major steps, then the
// minor ones.
std::vector<Label> labelsOf(const CRulerScale& scale)
{
    std::vector<Label> out;
    for (const CRulerLabel* label : scale.labelRecords)
        out.push_back({pwtest::str(label->text), label->position});
    return out;
}

std::vector<std::string> textsOf(const CRulerScale& scale)
{
    std::vector<std::string> out;
    for (const CRulerLabel* label : scale.labelRecords)
        out.push_back(pwtest::str(label->text));
    return out;
}

// Looks the kind up with find, so a kind that has no entry reads as an empty list and the scale
// stays as it was. In the cases below kind 2 holds the ends and zero, kind 1 the major steps and
// kind 0 the minor steps.
std::vector<double> ticksOf(const CRulerScale& scale, int32_t kind)
{
    std::vector<double> out;
    auto* entry = scale.ticks.find(kind);
    if (entry != scale.ticks.end())
        for (double p : entry->value)
            out.push_back(p);
    return out;
}

void expectLabels(const CRulerScale& scale, const std::vector<Label>& expected)
{
    std::vector<Label> actual = labelsOf(scale);
    // The size check must come before the loop, which indexes both lists. A failed ASSERT leaves
    // only this helper; the calling test goes on.
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(actual[i].text, expected[i].text) << i;
        // Expected positions are written to three decimals, which is why the tolerance is 1e-3 and
        // not an exact match.
        EXPECT_NEAR(actual[i].position, expected[i].position, 1e-3) << i << " " << expected[i].text;
    }
}

void expectTicks(const CRulerScale& scale, int32_t kind, const std::vector<double>& expected)
{
    std::vector<double> actual = ticksOf(scale, kind);
    ASSERT_EQ(actual.size(), expected.size()) << "kind " << kind;
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_NEAR(actual[i], expected[i], 1e-3) << "kind " << kind << " #" << i;
}

// Sets the format text and the parsed formatter together, so the two agree as computeLabels reads
// them.
void setFormat(CRulerScale& scale, const char* format)
{
    scale.labelFormat = CString(format);
    EXPECT_TRUE(scale.labelFormatter.parse(scale.labelFormat));
}

// Takes pairs as minor, then major. Their order in the list matters: the tests list them from fine
// to coarse, and the last pair is the one left when the finer ones do not fit.
void addSteppings(CRulerScale& scale, const std::vector<std::pair<double, double>>& pairs)
{
    for (const auto& [minor, major] : pairs) {
        CRulerStepping* stepping = new CRulerStepping();
        stepping->minor = minor;
        stepping->major = major;
        scale.steppings.append(stepping);
    }
}

// Takes the position of the maximum before that of the minimum. A vertical ruler passes 0 and its
// bottom pixel, since its maximum is at the top; a horizontal one passes its right end and 0. A
// label of 13 pixels gets a spacing of 15.6.
void setRange(CRulerScale& scale, double min, double max, double maxPos, double minPos, double labelSize)
{
    scale.min = min;
    scale.max = max;
    scale.maxPos = maxPos;
    scale.minPos = minPos;
    scale.labelSize = labelSize;
    scale.labelSpacing = 1.2 * labelSize;
}

} // namespace

TEST(CRulerScaleTest, MapsValuesOnLinearLogarithmicPoweredAndWaveformScales)
{
    struct Case
    {
        const char* name;
        double min, max, maxPos, minPos;
        bool isLog, isWaveform;
        double power, value;
        bool invert;
        double absolute, relative;
    };
    const double eps = 0.0;
    (void)eps;
    // Positions run linearly between the ends: 0 dB on -48..6 lies 6/54 of 539 pixels below the
    // top, about 59.9. A waveform has its minimum at the centre, so value 0 gives 100 of 200. A
    // power applies to the value's fraction: 0.5 squared is 25 of 100 pixels and 2 squared is 400.
    // Below the minimum a powered scale stops at 0, while power 1 runs on to -50.
    const Case cases[] = {
        {"dB top", -48, 6, 0, 539, false, false, 1, 6, false, 0, 0},
        {"dB bottom", -48, 6, 0, 539, false, false, 1, -48, false, 539, 539},
        {"dB zero", -48, 6, 0, 539, false, false, 1, 0, false, 539.0 * 6 / 54, 539.0 * 6 / 54},
        {"dB inverted", -48, 6, 0, 539, false, false, 1, 6, true, 539, 539},
        {"dB inverted min", -48, 6, 0, 539, false, false, 1, -48, true, 0, 0},
        {"horizontal", 0, 1, 299, 0, false, false, 1, 0.25, false, 74.75, 74.75},
        {"offset", 0, 1, 399, 100, false, false, 1, 0.25, false, 174.75, 74.75},
        {"waveform max", 0, 1, 0, 200, false, true, 1, 1, false, 0, 0},
        {"waveform min", 0, 1, 0, 200, false, true, 1, 0, false, 100, 100},
        {"log min", 20, 20000, 999, 0, true, false, 1, 20, false, 0, 0},
        {"log max", 20, 20000, 999, 0, true, false, 1, 20000, false, 999, 999},
        {"log mean", 20, 20000, 999, 0, true, false, 1, std::sqrt(20.0 * 20000.0), false, 499.5, 499.5},
        {"log from 0", 0, 1, 999, 0, true, false, 1, 0.5, false, 0, 0},
        {"power half", 0, 1, 100, 0, false, false, 2, 0.5, false, 25, 25},
        {"power below", 0, 1, 100, 0, false, false, 2, -0.5, false, 0, 0},
        {"power above", 0, 1, 100, 0, false, false, 2, 2, false, 400, 400},
        {"no power below", 0, 1, 100, 0, false, false, 1, -0.5, false, -50, -50},
        {"log 0 powered", 1, 10, 100, 0, true, false, 2, 0, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new scale for each case keeps the log, waveform and power settings of one row out of
        // the next.
        CRulerScale scale;
        scale.min = c.min;
        scale.max = c.max;
        scale.maxPos = c.maxPos;
        scale.minPos = c.minPos;
        scale.isLog = c.isLog;
        scale.isWaveform = c.isWaveform;
        scale.scalePower = c.power;
        // The last argument chooses between a position in the view and one counted from the
        // scale's start. The row "offset" tells them apart: 0.25 of the 299 pixels from 100 to 399
        // is 74.75, and adding the start gives 174.75.
        EXPECT_NEAR(rulerValueToPosition(scale, c.value, c.invert, true), c.absolute, 1e-9);
        EXPECT_NEAR(rulerValueToPosition(scale, c.value, c.invert, false), c.relative, 1e-9);
    }
    CRulerScale logScale;
    logScale.min = 1;
    logScale.max = 10;
    logScale.maxPos = 100;
    logScale.isLog = true;
    // Without a power nothing holds the logarithm of 0 back, so the position is infinite, unlike
    // the row "log 0 powered", which gives 0.
    EXPECT_TRUE(std::isinf(rulerValueToPosition(logScale, 0.0, false, true)));
}

TEST(CRulerScaleTest, ChoosesTheDecibelSteppingByTheSpaceALabelNeeds)
{
    CRulerScale scale;
    // One dB covers 199 / 54 = 3.69 pixels and a label needs 15.6. Steps of 1 and 3 dB give 3.7
    // and 11.1 pixels, which is too tight; 6 dB gives 22.1, so the pair 6 and 12 is taken.
    setRange(scale, -48, 6, 0, 199, 13);
    addSteppings(scale, {{1, 3}, {3, 6}, {6, 12}});
    setFormat(scale, "%.0f");
    scale.computeLabels(true);
    // A value labelled once is not labelled again: the 12 dB walk skips 0 and -48, which are
    // already there, and the 6 dB walk adds just the values between the major ones. For -12 the
    // position is 18/54 of 199, or 66.333.
    expectLabels(scale, {{"6", 0},
                         {"-48", 199},
                         {"0", 22.111},
                         {"-12", 66.333},
                         {"-24", 110.556},
                         {"-36", 154.778},
                         {"-6", 44.222},
                         {"-18", 88.444},
                         {"-30", 132.667},
                         {"-42", 176.889}});
    expectTicks(scale, 2, {0, 199, 22.111});
    expectTicks(scale, 1, {66.333, 110.556, 154.778});
    expectTicks(scale, 0, {44.222, 88.444, 132.667, 176.889});
    // The stepping choice is undone.
    EXPECT_EQ(scale.stepMinor, 0.0);
    EXPECT_EQ(scale.stepMajor, 0.0);

    // With both steps back at 0 the same scale chooses again for its new length. Now 3 dB covers
    // 22.2 pixels and fits, while 1 dB covers 7.4 and does not, so the pair 3 and 6 is taken.
    setRange(scale, -48, 6, 0, 399, 13);
    scale.computeLabels(true);
    std::vector<Label> labels = labelsOf(scale);
    // Three ends and zero, seven major labels from -6 to -42 and nine minor ones from 3 to -45.
    // The exact count also shows that the second call replaced the first call's labels.
    ASSERT_EQ(labels.size(), 3u + 7u + 9u);
    EXPECT_EQ(labels[3].text, "-6");
    // Neighbouring major labels are 6 dB apart, and 6 × 399 / 54 is 44.333 pixels.
    EXPECT_NEAR(labels[4].position - labels[3].position, 44.333, 1e-3);
    EXPECT_EQ(labels[10].text, "3");
    EXPECT_EQ(labels[11].text, "-3");
}

TEST(CRulerScaleTest, PlacesLabelsOnFractionLogarithmicAndWaveformScales)
{
    {
        SCOPED_TRACE("0..1 with the last stepping");
        CRulerScale scale;
        setRange(scale, 0, 1, 99, 0, 22);
        // Steps of 0.1 cover 9.9 pixels, too few for a label of 22. A quarter covers 24.75, which
        // is still under the 26.4 spacing, yet the last pair is used.
        addSteppings(scale, {{0.1, 0.2}, {0.25, 0.5}});
        setFormat(scale, "%.2f");
        scale.computeLabels(false);
        expectLabels(scale, {{"1.00", 99}, {"0.00", 0}, {"0.50", 49.5}, {"0.75", 74.25}, {"0.25", 24.75}});
    }
    {
        SCOPED_TRACE("log 20..20k");
        CRulerScale scale;
        setRange(scale, 20, 20000, 599, 0, 30);
        scale.isLog = true;
        // Both steps are set by hand and no stepping list is given, so nothing is chosen by space
        // here.
        scale.stepMinor = 1;
        scale.stepMajor = 1;
        setFormat(scale, "%.0f");
        scale.computeLabels(false);
        std::vector<Label> labels = labelsOf(scale);
        // Thousands are shortened with a k on this logarithmic scale. The tightest neighbours,
        // such as 10k and 7k, stand about 30.9 pixels apart, just over the label size of 30.
        EXPECT_EQ(textsOf(scale), (std::vector<std::string>{"20k", "20", "10k", "7k", "4k", "2k", "1k", "700", "400",
                                                             "200", "100", "70", "40"}));
        ASSERT_EQ(labels.size(), 13u);
        // Three decades share 599 pixels, 199.667 for each. 10k lies log10(2) of a decade below
        // the top, so 599 - 60.106 = 538.894, and 1k and 100 follow one decade lower each.
        EXPECT_NEAR(labels[2].position, 538.894, 1e-3);
        EXPECT_NEAR(labels[6].position, 339.228, 1e-3);
        EXPECT_NEAR(labels[10].position, 139.561, 1e-3);
        std::vector<double> all = ticksOf(scale, 0);
        // Minor ticks above 20k stay in the list with positions past the end, though no label is
        // made for them.
        EXPECT_GT(*std::max_element(all.begin(), all.end()), 599.0);
    }
    {
        SCOPED_TRACE("waveform");
        CRulerScale scale;
        setRange(scale, 0, 1, 0, 200, 10);
        scale.isWaveform = true;
        scale.stepMinor = 0.25;
        scale.stepMajor = 0.5;
        setFormat(scale, "%.2f");
        scale.computeLabels(true);
        // A waveform is mirrored about its centre at 100: value v stands at 100 - 100v and at 100
        // + 100v, so 0.5 gives 50 and 150. The same text on both halves is therefore wanted and is
        // not merged. The upper half's step labels come first, then the lower half's.
        expectLabels(scale, {{"1.00", 0},
                             {"1.00", 200},
                             {"0.00", 100},
                             {"0.50", 50},
                             {"0.75", 25},
                             {"0.25", 75},
                             {"0.50", 150},
                             {"0.75", 175},
                             {"0.25", 125}});
        expectTicks(scale, 2, {0, 200, 100});
        expectTicks(scale, 1, {50, 150});
        // Unlike the labels, the ticks are stored in mirrored pairs: 25 with 175, then 75 with
        // 125.
        expectTicks(scale, 0, {25, 175, 75, 125});
    }
}

TEST(CRulerScaleTest, MergesLabelsThatPrintAlikeAndDropsTicksBeyondAVerticalMinimum)
{
    CRulerScale scale;
    setRange(scale, 0, 2, 0, 200, 10);
    scale.stepMajor = 1;
    // The minor values 1.6, 1.2, 0.8 and 0.4 print as 2, 1, 1 and 0 without decimals. Those texts
    // are already taken, so no minor label is left.
    scale.stepMinor = 0.4;
    setFormat(scale, "%.0f");
    scale.computeLabels(true);
    EXPECT_EQ(textsOf(scale), (std::vector<std::string>{"2", "0", "1"}));

    // One decimal makes the same four values print differently, and they all get their label. The
    // only change is the format.
    setFormat(scale, "%.1f");
    scale.computeLabels(true);
    EXPECT_EQ(textsOf(scale), (std::vector<std::string>{"2.0", "0.0", "1.0", "1.6", "1.2", "0.8", "0.4"}));

    // -60 and -54 lie beyond -50: dropped on a vertical ruler, kept on a horizontal one.
    CRulerScale vertical;
    // One dB is 5 pixels here. The walk steps past the minimum to -60 and -54, which would stand
    // at 330 and 300, beyond the last pixel at 280.
    setRange(vertical, -50, 6, 0, 280, 10);
    vertical.stepMajor = 12;
    vertical.stepMinor = 6;
    setFormat(vertical, "%.0f");
    vertical.computeLabels(true);
    for (double p : ticksOf(vertical, 0))
        EXPECT_LE(p, 280.0);
    for (double p : ticksOf(vertical, 1))
        EXPECT_LE(p, 280.0);
    CRulerScale horizontal;
    setRange(horizontal, -50, 6, 280, 0, 10);
    horizontal.stepMajor = 12;
    horizontal.stepMinor = 6;
    setFormat(horizontal, "%.0f");
    horizontal.computeLabels(false);
    // Horizontally the positions grow from the minimum, so -60 lands at (-60 + 50) × 5 = -50 and
    // -54 at -20. Both are the last entries because the walk runs downwards.
    EXPECT_NEAR(ticksOf(horizontal, 1).back(), -50.0, 1e-9);
    EXPECT_NEAR(ticksOf(horizontal, 0).back(), -20.0, 1e-9);
}

TEST(CRulerScaleTest, LineCountTitlesAndDegenerateRanges)
{
    {
        SCOPED_TRACE("line count 5");
        CRulerScale scale;
        setRange(scale, 0, 1, 0, 200, 10);
        // Five lines divide 200 pixels into steps of 50. The visible part ends at 120, so the
        // lines at 150 and 200 are left out, and so is the half step at 125.
        scale.lineCount = 5;
        scale.visibleStart = 0;
        scale.visibleEnd = 120;
        scale.computeLabels(true);
        // No format was parsed for this scale, and the texts then read as a question mark. They
        // are not merged although they are all alike.
        expectLabels(scale, {{"?", 100}, {"?", 50}, {"?", 0}, {"?", 75}, {"?", 25}});
        expectTicks(scale, 1, {100, 50, 0});
        expectTicks(scale, 0, {75, 25});
        // Nine lines stand 25 pixels apart, of which 0, 25, 50, 75 and 100 fall into the visible
        // part.
        scale.lineCount = 9;
        scale.computeLabels(true);
        EXPECT_EQ(scale.labelRecords.count(), 5);
    }
    {
        SCOPED_TRACE("empty span, empty range, equal ends");
        CRulerScale scale;
        // Both ends share pixel 50, so a single label, that of the maximum, is left and no minor
        // tick is made.
        setRange(scale, 0, 1, 50, 50, 10);
        setFormat(scale, "%.1f");
        scale.computeLabels(true);
        expectLabels(scale, {{"1.0", 50}});
        EXPECT_TRUE(ticksOf(scale, 0).empty());
        // A range of 0 to 0 yields no label at all, and the label of the call before is gone too.
        setRange(scale, 0, 0, 0, 100, 10);
        scale.computeLabels(true);
        EXPECT_EQ(scale.labelRecords.count(), 0);
        // Equal ends away from zero still give two labels, even with usable steps set.
        setRange(scale, 5, 5, 0, 100, 10);
        scale.stepMajor = 1;
        scale.stepMinor = 0.5;
        scale.computeLabels(true);
        EXPECT_EQ(scale.labelRecords.count(), 2);
    }
}

TEST(CRulerScaleTest, StepsThatNeverReachTheMinimumAddNoTicksAndPassesAreBounded)
{
    struct Case
    {
        const char* name;
        double major, minor;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // With a step of zero, below zero, NaN or infinity, a walk down from the maximum would not
    // arrive at the minimum, so such a step must be refused before the walk starts.
    const Case cases[] = {
        {"zero major", 0.0, 1.0}, {"negative", -1.0, -3.0}, {"nan", nan, nan}, {"inf", inf, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CRulerScale scale;
        setRange(scale, -48, 6, 0, 199, 13);
        scale.stepMajor = c.major;
        scale.stepMinor = c.minor;
        setFormat(scale, "%.0f");
        scale.computeLabels(true);
        // The labels of both ends and of zero do not depend on the steps. The check is a lower
        // bound because the first and last rows still have a usable minor step, which may add
        // labels.
        EXPECT_GE(scale.labelRecords.count(), 3);
        EXPECT_TRUE(ticksOf(scale, 1).empty());
    }

    // A step far too fine for its range: the pass stops at the bound and says so.
    pwtest::LogCapture log;
    CRulerScale fine;
    // Steps of 0.001 over a range of a million would mean a thousand million candidates.
    setRange(fine, 0, 1e6, 0, 1000, 10);
    fine.stepMajor = 1e-3;
    fine.stepMinor = 1e-3;
    setFormat(fine, "%.0f");
    fine.computeLabels(true);
    bool logged = false;
    for (const std::string& line : log.lines)
        logged = logged || line.find("10000 candidates") != std::string::npos;
    EXPECT_TRUE(logged);
}

TEST(CRulerScaleTest, FormatsLabelTextsAndTitles)
{
    CLevelFormat zero;
    ASSERT_TRUE(zero.parse(CString("%.0f")));
    CLevelFormat one;
    ASSERT_TRUE(one.parse(CString("%.1f")));
    // Rounding -0.3 to no decimals would print a negative zero; the sign is dropped. With one
    // decimal the value keeps it.
    EXPECT_EQ(pwtest::str(formatRulerLabel(-0.3, false, zero, nullptr, 0, 1)), "0");
    EXPECT_EQ(pwtest::str(formatRulerLabel(-0.3, false, one, nullptr, 0, 1)), "-0.3");
    EXPECT_EQ(pwtest::str(formatRulerLabel(2000, true, zero, nullptr, 0, 1)), "2k");
    EXPECT_EQ(pwtest::str(formatRulerLabel(2000, false, zero, nullptr, 0, 1)), "2000");
    // The k depends on the value before rounding: 999.9 is below 1000, so it is not shortened
    // although it prints as 1000.
    EXPECT_EQ(pwtest::str(formatRulerLabel(999.9, true, zero, nullptr, 0, 1)), "1000");
    EXPECT_EQ(pwtest::str(formatRulerLabel(std::nan(""), false, zero, nullptr, 0, 1)), "-inf");

    metertest::MeterEditor meters;
    auto* list = static_cast<CValueList*>(meters.makeList(meters.editor.ui, "titles", {"A", "B", "C"}));
    ASSERT_NE(list, nullptr);
    // With a title list the format is not used. The value's place in 0..1 picks the nearest item:
    // 0.25 × 2 = 0.5 rounds up to B and 0.75 × 2 = 1.5 to C. Values outside the range take the
    // first or last title.
    const std::pair<double, const char*> cases[] = {{1, "C"}, {0, "A"}, {0.5, "B"}, {0.75, "C"}, {0.25, "B"},
                                                    {-3, "A"}, {7, "C"}};
    for (const auto& [value, text] : cases)
        EXPECT_EQ(pwtest::str(formatRulerLabel(value, false, zero, list, 0, 1)), text) << value;
}

TEST(CRulerScaleTest, ReadsPlainDecimalsWithPointOrCommaAndCapsTheirDigits)
{
    struct Case
    {
        const char* text;
        bool ok;
        double value;
    };
    // A lone minus is accepted and reads as 0, but a plus sign, an exponent, a second point or a
    // trailing unit is refused. The number of 22 digits keeps its magnitude.
    const Case cases[] = {
        {"1,5", true, 1.5},   {"-12", true, -12}, {".5", true, 0.5},  {"5.", true, 5},
        {"-", true, 0},       {"1k", false, 0},   {"+1", false, 0},   {"1e3", false, 0},
        {"1.2.3", false, 0},  {"--1", false, 0},  {"-12.5 dB", false, 0},
        {"1234567890123456789012", true, 1.23456789012345678e21},
    };
    for (const Case& c : cases) {
        // Starts at -1 so that the refused rows, which expect 0, prove that the result is written
        // on failure as well.
        double value = -1.0;
        EXPECT_EQ(parsePlainDecimal(CString(c.text), &value), c.ok) << c.text;
        EXPECT_DOUBLE_EQ(value, c.value) << c.text;
    }
}

TEST(CRulerScaleTest, TheBoundedFormatWritesAPointAndRefusesOtherForms)
{
    struct Case
    {
        const char* format;
        double value;
        const char* text;   // null: the format is refused
    };
    // A half that a double holds exactly rounds to the even digit: 2.5 gives 2 and 1.25 gives 1.2.
    // Refused are formats with no conversion or two, integer and string conversions, a width taken
    // from an argument, and a width or precision of 99.
    const Case cases[] = {
        {"%0.1f", -6.0206, "-6.0"}, {"%.2f", 0.5, "0.50"},       {"%.0f", 2.5, "2"},     {"%5.1f", 1.25, "  1.2"},
        {"%-6.1f|", 1.0, "1.0   |"}, {"%+.1f", 1.0, "+1.0"},     {"%06.1f", -1.5, "-001.5"},
        {"%.3e", 12345.678, "1.235e+04"}, {"%g", 0.0001, "0.0001"}, {"%G", 1e-10, "1E-10"},
        {"%.1f dB %%", 3.0, "3.0 dB %"}, {"%f", 1e300, nullptr},  {"%d", 1, nullptr},    {"%s", 1, nullptr},
        {"%.1f %.1f", 1, nullptr},   {"no conversion", 1, nullptr}, {"%", 1, nullptr},  {"%*f", 1, nullptr},
        {"%.99f", 1, nullptr},       {"%99f", 1, nullptr},
    };
    for (const Case& c : cases) {
        CLevelFormat format;
        const bool ok = format.parse(CString(c.format));
        // The row "%f" is the one exception to the null rule: its format parses, but 1e300 has no
        // fixed text to compare. The format is compared as a std::string because comparing the
        // pointers would not compare the characters.
        if (c.text == nullptr && std::string(c.format) != "%f") {
            EXPECT_FALSE(ok) << c.format;
            continue;
        }
        ASSERT_TRUE(ok) << c.format;
        if (c.text != nullptr)
            EXPECT_EQ(pwtest::str(format.format(c.value)), c.text) << c.format;
        else
            EXPECT_LT(format.format(c.value).length(), 128) << c.format;   // exponent form, bounded
    }
}
