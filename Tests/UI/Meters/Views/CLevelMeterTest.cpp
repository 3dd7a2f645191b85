// The level meter views: the base view's combined texts, export and failures, and the lamp
// meter's layout, bars, peaks, lane thickness, density, framebuffer and missing objects, in
// a laid-out tree of the view tests with packets as the audio side makes them.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "Audio/Viz/CAudioVizDataMeter.h"
#include "Core/Objects/CAttrMap.h"
#include "MeterViewsTestSupport.h"
#include "Other/Graphics/CColor.h"
#include "Other/Graphics/CLinearBitmap.h"
#include "Other/Graphics/CPalette.h"
#include "Support/TestSupport.h"
#include "UI/Meters/CLevelMeter.h"
#include "UI/Meters/CLevelMeterBase.h"
#include "UI/Meters/CLevelMeterListener.h"
#include "UI/Meters/CRuler.h"
#include "UI/Params/CValueList.h"
#include "UI/Views/CViewArea.h"

using namespace brv;
using meterviewstest::MeterCanvas;

namespace {

// Green is by far the strongest channel of this colour. The framebuffer test relies on that to
// tell a lit lamp from a dim one and from other colours.
constexpr uint32_t kZone = 0x20C040;
constexpr uint32_t kPeak = 0xE0E0E0;
constexpr uint32_t kPeakRed = 0xFF2020;
constexpr uint32_t kThreshold = 0x2040FF;

using Attrs = std::vector<std::pair<std::string, std::string>>;

// A canvas whose palette holds the meter colours.
class MeterRig
{
public:
    MeterRig(double width, double height) : canvas(width, height)
    {
        palette = viewtest::makePalette({{"Panel", controlstest::kPanel},
                                         {"LevelMeterZoneGradient", kZone},
                                         {"LevelMeterPeak", kPeak},
                                         {"LevelMeterPeakRed", kPeakRed},
                                         {"LevelMeterThreshold", kThreshold}});
        // The palette has to be installed under its name before the root's palette attribute can
        // select it on the next line.
        viewtest::installPalette(canvas.tree.shared.root, "Meters", palette);
        // The attribute is set on the root, above the meter, which is made later as its child.
        EXPECT_EQ(canvas.tree.root->setAttrText(CString("palette"), CString("Meters"), true), nullptr);
    }

    // A meter of type under the root with attrs set before its init (as a document sets
    // them), and, unless withListener is false, a listener child of stream "test.meter"
    // before its children are initialised. The failure lines go to failure (else none is
    // expected).
    CLevelMeterBase* makeMeter(const char* type, const Attrs& attrs, std::vector<std::string>* failure = nullptr,
                               bool withListener = true)
    {
        // Runs the life cycle step by step: add, attributes, init, content, listener, children. A
        // step after init is skipped once an error line exists, so the first line a test sees
        // belongs to the step that failed first.
        CObject* created = nullptr;
        std::vector<std::string> lines =
            pwtest::takeLines(canvas.tree.root->addChild(&created, CString(type), CString("meter"), false));
        if (created != nullptr) {
            // The attributes are set in list order, so a name that occurs twice ends with its
            // later value.
            for (const auto& [name, value] : attrs)
                append(lines, created->setAttrText(CString(name.c_str()), CString(value.c_str()), false));
            append(lines, created->init());
            if (lines.empty())
                append(lines, created->initContent());
            // The listener must be there before initChilds, because a base meter without one fails
            // with an error of its own.
            if (lines.empty() && withListener) {
                CAttrMap initial;
                initial.findOrInsertValue("viz-name").setText(CString("test.meter"));
                append(lines, created->createChild(&listener, CString("ui:level-meter-listener"),
                                                   CString("level-meter-listener"), false, nullptr, &initial));
            }
            if (lines.empty())
                append(lines, created->initChilds());
        }
        if (failure != nullptr)
            *failure = lines;
        else
            EXPECT_TRUE(lines.empty()) << testing::PrintToString(lines);
        // Gives null when nothing was created or the object is of another type, which is why
        // callers assert the result first.
        return dynamic_cast<CLevelMeterBase*>(created);
    }

    // A lamp meter with a range from min to max, a ruler "ruler-scale" along it and attrs.
    CLevelMeter* makeLampMeter(double min, double max, const Attrs& attrs)
    {
        // The range exists before the meter that names it, so its limits are available when the
        // meter is initialised.
        canvas.add(nullptr, "ui:min-max", "range",
                   "min=" + std::to_string(min) + ";max=" + std::to_string(max));
        Attrs all = {{"combo-mode", "sum"}, {"out-format", "%0.1f"}, {"min-max", "^range"},
                     {"ruler-scale", "^ruler-scale"}, {"lamp-size", "4"}, {"is-update-ruler-scale", "true"},
                     {"color", "LevelMeter"}, {"is-peak-shown", "true"}, {"accept-single-band", "-1"}};
        // Appending puts the caller's attributes after the defaults, so they override them. One
        // test uses this to point min-max or ruler-scale at an object that does not exist.
        all.insert(all.end(), attrs.begin(), attrs.end());
        auto* meter = dynamic_cast<CLevelMeter*>(makeMeter("ui:level-meter", all));
        // The ruler comes last because it names the meter as its ruled view. The meter's own
        // reference to it was therefore set while the ruler did not exist yet, and has to be
        // resolved later.
        canvas.add(nullptr, "ui:ruler", "ruler-scale", "placement=right;ruled-view=^meter;min-max=^range;ruler-size=20");
        return meter;
    }

    void deliver(int32_t channel, double value, double peak, double time = 1.0)
    {
        // A failed ASSERT leaves just this function, so the test goes on without the packet.
        ASSERT_NE(listener, nullptr);
        CAudioVizDataMeter* packet = CAudioVizDataMeter::create();
        packet->channel = channel;
        packet->band = 0;
        packet->group = 0;
        packet->time = time;
        packet->value1 = value;
        packet->value2 = peak;
        // The stream name has to equal the listener's viz-name set in makeMeter.
        listener->onVizData(CString("test.meter"), *packet);
        packet->release();
    }

    // Returns the palette's own colour object, so a test can compare a draw item's colour by
    // pointer.
    const CColor* colour(const char* name) { return palette->findColor(CString(name), 0.0); }

    MeterCanvas canvas;
    CPalette* palette = nullptr;
    // Set by makeMeter, and null until then or when it was asked for no listener.
    CLevelMeterListener* listener = nullptr;

private:
    // Takes the lines out of one error chain and adds them behind those collected so far, which
    // keeps them in order of occurrence.
    static void append(std::vector<std::string>& lines, CErrorChain* error)
    {
        for (const std::string& line : pwtest::takeLines(error))
            lines.push_back(line);
    }
};

// Turns decibels into the linear value a packet carries: -20 gives 0.1 and 0 gives 1.
double fromDecibels(double db)
{
    return std::pow(10.0, db / 20.0);
}

// The draw items of the frame.
std::vector<CLevelMeterDrawItem> itemsOf(CLevelMeter& meter)
{
    std::vector<CLevelMeterDrawItem> out;
    // The frame is bounded by drawItemCount and not by the length of the array, so entries beyond
    // it are not read. The items are copied, which lets a test keep them across the next frame.
    for (int32_t i = 0; i < meter.drawItemCount; ++i)
        out.push_back(*meter.drawItems[i]);
    return out;
}

// The items of lane runs (clipped blits of a strip image).
std::vector<CLevelMeterDrawItem> runsOf(CLevelMeter& meter)
{
    std::vector<CLevelMeterDrawItem> out;
    for (const CLevelMeterDrawItem& item : itemsOf(meter))
        if (item.isSlotClipped && item.image != nullptr)
            out.push_back(item);
    return out;
}

} // namespace

// ---------------------------------------------------------------------------------------
// The base view

TEST(CLevelMeterBaseTest, CombinesTheCompleteSlotsIntoItsTextsAndExportsEachSlot)
{
    struct Case
    {
        const char* raw;
        const char* format;
        std::vector<double> values;
        const char* sum;
    };
    // In this mode the sum is the root of the mean square, not an addition: two channels at 0.5
    // give 0.5, which is -6.02 dB. Raw data skips the step to decibels and prints 0.5 itself.
    const Case cases[] = {
        {"false", "%0.1f", {0.5, 0.5}, "-6.0"},
        {"true", "%0.1f", {0.5, 0.5}, "0.5"},
        {"true", "%0.4f", {3.0, 4.0}, "3.5355"},   // the root of the mean square, sqrt(12.5)
        {"true", "%0.2f", {-2.0, 2.0}, "0.00"},    // signed squares cancel
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.format) + " raw " + c.raw);
        MeterRig rig(300, 200);
        CObject* list = rig.canvas.add(nullptr, "ui:value-list-manual", "list", "");
        CLevelMeterBase* meter = rig.makeMeter("ui:level-meter-base", {{"combo-mode", "sum"},
                                                                       {"out-format", c.format},
                                                                       {"is-raw-data", c.raw},
                                                                       {"accept-single-band", "-1"},
                                                                       {"out-value-list", "^list"}});
        ASSERT_NE(meter, nullptr);
        // Each value goes to its own channel with an equal peak, so both combined texts must come
        // out the same.
        for (size_t i = 0; i < c.values.size(); ++i)
            rig.deliver(static_cast<int32_t>(i), c.values[i], c.values[i]);
        EXPECT_EQ(pwtest::str(meter->getAttrString(CString("sum-value"))), c.sum);
        EXPECT_EQ(pwtest::str(meter->getAttrString(CString("sum-peak"))), c.sum);
        EXPECT_EQ(meter->activeChannelCount, static_cast<int32_t>(c.values.size()));
        auto* values = dynamic_cast<CValueList*>(list);
        // The export writes one text for each channel, not one for the combined level.
        ASSERT_EQ(values->texts.count(), static_cast<int>(c.values.size()));
    }
}

TEST(CLevelMeterBaseTest, WithNoCompleteSlotReadsMinusInfinityAndExportsNothing)
{
    MeterRig rig(300, 200);
    CObject* list = rig.canvas.add(nullptr, "ui:value-list-manual", "list", "");
    CLevelMeterBase* meter = rig.makeMeter("ui:level-meter-base", {{"combo-mode", "rms"},
                                                                   {"out-format", "%0.1f"},
                                                                   {"accept-single-band", "-1"},
                                                                   {"out-value-list", "^list"}});
    ASSERT_NE(meter, nullptr);
    rig.deliver(0, 0.5, 0.5);
    auto* values = dynamic_cast<CValueList*>(list);
    // One exported row must be there first, or the empty list at the end would prove nothing.
    ASSERT_EQ(values->texts.count(), 1);
    rig.listener->clearValues();
    // Clearing the values is followed by marking each channel inactive, so that no slot counts as
    // complete any more.
    for (auto* cell : rig.listener->channelActivity)
        for (auto* entry : cell->value)
            entry->value.active = false;
    // No packet follows the clearing, so the update is called directly.
    ASSERT_EQ(meter->updateValues(), nullptr);
    EXPECT_EQ(pwtest::str(meter->getAttrString(CString("sum-value"))), "-inf");
    EXPECT_EQ(pwtest::str(meter->getAttrString(CString("sum-peak"))), "-inf");
    EXPECT_EQ(meter->activeChannelCount, 0);
    // The export has to remove the earlier row; leaving it would show a level that no channel has
    // any more.
    EXPECT_EQ(values->texts.count(), 0);
    EXPECT_EQ(values->values.count(), 0);
}

TEST(CLevelMeterBaseTest, LevelTextsAreBoundedAndANaNReadsMinusInfinity)
{
    MeterRig rig(300, 200);
    CLevelMeterBase* meter =
        rig.makeMeter("ui:level-meter-base", {{"combo-mode", "sum"}, {"out-format", "%0.1f"}});
    ASSERT_NE(meter, nullptr);
    // A NaN compares false with everything, so a plain lower limit would let it through to the
    // format. It has to end up as minus infinity all the same.
    EXPECT_EQ(pwtest::str(meter->levelText(std::numeric_limits<double>::quiet_NaN())), "-inf");
    EXPECT_EQ(pwtest::str(meter->levelText(-300.5)), "-inf");
    EXPECT_EQ(pwtest::str(meter->levelText(-12.34)), "-12.3");
    // Written out with one decimal, 1e300 would take more than 300 characters; the text must stay
    // short whatever the value.
    EXPECT_EQ(pwtest::str(meter->levelText(1e300)).size() < 80, true);
}

TEST(CLevelMeterBaseTest, InitFailsOnABadComboModeAFormatWithoutOneConversionOrNoListener)
{
    struct Case
    {
        Attrs attrs;
        bool withListener;
        const char* message;
    };
    // The mode must match exactly, in case and without a leading blank. The format messages quote
    // the text as given, and a format with an integer or string conversion is refused as a whole.
    const Case cases[] = {
        {{{"combo-mode", "Sum"}}, true, "Invalid combo mode."},
        {{{"combo-mode", " sum"}}, true, "Invalid combo mode."},
        {{{"combo-mode", "sum"}}, false, "At least one listener object is required."},
        {{{"combo-mode", "sum"}, {"out-format", "%d dB"}}, true,
         "Invalid out-format '%d dB': it must hold one floating-point conversion."},
        {{{"combo-mode", "sum"}, {"out-format", "%s"}}, true,
         "Invalid out-format '%s': it must hold one floating-point conversion."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        MeterRig rig(300, 200);
        std::vector<std::string> lines;
        rig.makeMeter("ui:level-meter-base", c.attrs, &lines, c.withListener);
        ASSERT_FALSE(lines.empty());
        // Only the first line is compared, since lines of context may follow it.
        EXPECT_EQ(lines[0], c.message);
    }
}

// ---------------------------------------------------------------------------------------
// The lamp meter

TEST(CLevelMeterTest, TakesItsRangeFromTheMinMaxObject)
{
    MeterRig rig(300, 100);
    CLevelMeter* meter = rig.makeLampMeter(-48, 6, {{"is-vertical", "true"}, {"is-inverted", "true"}});
    ASSERT_NE(meter, nullptr);
    EXPECT_TRUE(meter->hasRange);
    // Zero lies 48/54 of the range above the minimum, which leaves 6/54 or about 0.111 from the
    // maximum.
    EXPECT_DOUBLE_EQ(meter->zeroPos, 1.0 - 48.0 / 54.0);
    EXPECT_TRUE(meter->isScaleForward);

    CObject* range = rig.canvas.tree.root->findObject(CString(".range"));
    ASSERT_NE(range, nullptr);
    // Moving the maximum down to the minimum leaves a range of no extent, by which nothing may be
    // divided.
    ASSERT_EQ(range->setAttrText(CString("max"), CString("-48"), true), nullptr);
    meter->updateRange();
    EXPECT_FALSE(meter->hasRange);
    // Without a range the span and the zero position take fixed negative values. They are marks
    // for "none" and not measurements, so code must ask hasRange before it uses them.
    EXPECT_EQ(meter->rangeSpan, -1.0);
    EXPECT_EQ(meter->zeroPos, -1e-4);
}

TEST(CLevelMeterTest, LaysLampsOutAlongTheMeterAndFixesTheRulerSpan)
{
    struct Case
    {
        double length;
        const char* flat;
        int32_t lamps;
        int32_t partial;
        double maxPos;
        double minPos;
    };
    // With lamps of 4 pixels, 102 pixels hold 25 whole lamps and a cut one of 2 pixels, 26 in all.
    // The scale then starts at pixel 2 and ends at 101. A length of 100 divides evenly, so the
    // scale takes all of it from 0 to 99.
    const Case cases[] = {
        {100, "false", 25, 0, 0, 99},
        {102, "false", 26, 2, 2, 101},   // the cut lamp lies outside the scale
        {101, "false", 26, 1, 1, 100},
        {101, "true", 101, 0, 0, 100},   // one lamp per pixel
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        // The canvas height is the length under test, since the meter fills the full height.
        MeterRig rig(300, c.length);
        CLevelMeter* meter =
            rig.makeLampMeter(-48, 6, {{"is-vertical", "true"}, {"placement", "left"}, {"width", "12"},
                                       {"height", "full"}, {"is-flat", c.flat}});
        ASSERT_NE(meter, nullptr);
        // A packet before the layout gives the meter a channel, and so a lane to lay out.
        rig.deliver(0, 0.5, 0.5);
        rig.canvas.tree.layout();
        ASSERT_EQ(meter->rebuildLamps(), nullptr);
        EXPECT_EQ(meter->lampCount, c.lamps);
        EXPECT_EQ(meter->partialLampSize, c.partial);
        auto* ruler = dynamic_cast<CRuler*>(rig.canvas.tree.root->findObject(CString(".ruler-scale")));
        ASSERT_NE(ruler, nullptr);
        // The meter hands the ruler its span and marks it as fixed, so both use the same pixels
        // for a level. Labels would drift from the lamps by the cut part otherwise.
        EXPECT_TRUE(ruler->isRangeFixed);
        EXPECT_EQ(ruler->scale.maxPos, c.maxPos);
        EXPECT_EQ(ruler->scale.minPos, c.minPos);
    }
}

TEST(CLevelMeterTest, ALampSizeBelowOnePixelFailsAndKeepsTheLayout)
{
    MeterRig rig(300, 100);
    CLevelMeter* meter = rig.makeLampMeter(-48, 6, {{"is-vertical", "true"}, {"placement", "left"},
                                                    {"width", "12"}, {"height", "full"}});
    ASSERT_NE(meter, nullptr);
    rig.deliver(0, 0.5, 0.5);
    rig.canvas.tree.layout();
    ASSERT_EQ(meter->rebuildLamps(), nullptr);
    // Taken after a rebuild that succeeded, so the comparison below has a valid layout behind it.
    const int32_t lamps = meter->lampCount;
    ASSERT_EQ(meter->setAttrText(CString("lamp-size"), CString("0"), true), nullptr);
    std::vector<std::string> lines = pwtest::takeLines(meter->rebuildLamps());
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "Invalid lamp height.");
    // The size has to be checked before anything is replaced: the lamp count and the image height
    // of 4 both outlast the failed rebuild.
    EXPECT_EQ(meter->lampCount, lamps);
    EXPECT_EQ(meter->lampImageHeight, 4);
}

TEST(CLevelMeterTest, LightsTheLampsUpToTheLevelWithPartlyLitEnds)
{
    struct Case
    {
        double db;          // -1000: silence (the floor, -400 dB)
        double lit;         // the summed opacity-weighted length expected at full opacity
        double endOpacity;  // opacity of the partly lit lamp, or -1 for none
    };
    // A dim lamp has an opacity of 0.1 and a full one 1. A lamp lit to 0.6 lies between them at
    // 0.1 + 0.9 × 0.6 = 0.64, which is what the minimum gives. At the maximum all 25 lamps of 4
    // pixels are full, making 100.
    const Case cases[] = {
        {6.0, 100.0, -1.0},     // the maximum: lamps 0 to 24 fully
        {-48.0, 0.0, 0.64},     // the minimum: lamp 0 at level 0.6
        {-1000.0, 0.0, -1.0},   // far below: every lamp dim
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.db);
        MeterRig rig(300, 100);
        CLevelMeter* meter = rig.makeLampMeter(-48, 6, {{"is-vertical", "true"}, {"placement", "left"},
                                                        {"width", "12"}, {"height", "full"}});
        ASSERT_NE(meter, nullptr);
        // Silence is sent as a true 0 and not as a very small number, so the meter has to cope
        // with the logarithm of 0 itself.
        const double x = c.db < -999.0 ? 0.0 : fromDecibels(c.db);
        rig.deliver(0, x, x);
        rig.canvas.tree.layout();
        ASSERT_TRUE(meter->prepareDraw());
        double fullLength = 0.0;
        bool sawEnd = false;
        for (const CLevelMeterDrawItem& item : runsOf(*meter)) {
            // Runs of lamps beyond the ends lie outside the view, where nothing shows.
            if (item.y + item.height <= 0.0 || item.y >= 100.0)
                continue;
            // Lamps of equal opacity are drawn as one run, so heights are added up instead of
            // items counted.
            if (std::fabs(item.opacity - 1.0) < 1e-9)
                fullLength += item.height;
            if (c.endOpacity > 0 && std::fabs(item.opacity - c.endOpacity) < 1e-6)
                sawEnd = true;
            if (c.db < -999.0) {
                EXPECT_NEAR(item.opacity, 0.1, 1e-9);
            }
        }
        EXPECT_EQ(fullLength, c.lit);
        EXPECT_EQ(sawEnd, c.endOpacity > 0);
    }
}

TEST(CLevelMeterTest, APeakAtTheRedZoneTakesThePeakRedColour)
{
    struct Case
    {
        double peakDb;
        uint32_t colour;
    };
    // The red zone includes its own limit: a peak at exactly 0 dB is red. At -0.5 dB the peak lies
    // in the yellow zone but keeps the ordinary peak colour.
    const Case cases[] = {{0.0, kPeakRed}, {-0.5, kPeak}, {3.0, kPeakRed}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.peakDb);
        MeterRig rig(300, 100);
        CLevelMeter* meter =
            rig.makeLampMeter(-48, 6, {{"is-vertical", "true"}, {"placement", "left"}, {"width", "12"},
                                       {"height", "full"}, {"zone-red", "0"}, {"zone-yellow", "-12"}});
        ASSERT_NE(meter, nullptr);
        // The level stays at -20 dB, far below both zones, so the colour can only come from the
        // peak.
        rig.deliver(0, fromDecibels(-20.0), fromDecibels(c.peakDb));
        rig.canvas.tree.layout();
        ASSERT_TRUE(meter->prepareDraw());
        int peaks = 0;
        for (const CLevelMeterDrawItem& item : itemsOf(*meter)) {
            // Clipped items belong to the lanes; what is left in this frame is the peak mark.
            if (item.isSlotClipped)
                continue;
            ++peaks;
            EXPECT_EQ(item.color, rig.colour(c.colour == kPeakRed ? "LevelMeterPeakRed" : "LevelMeterPeak"));
        }
        // Without this count the loop would pass on a frame that draws no peak at all.
        EXPECT_EQ(peaks, 1);
    }
}

TEST(CLevelMeterTest, TwoLanesShareTheThicknessByStripImageIndex)
{
    struct Case
    {
        const char* vertical;
        double thickness;
        std::vector<int32_t> index;
    };
    // An even thickness gives both lanes the same image, index 1 on a horizontal meter and 0 on a
    // vertical one. An odd pixel changes the index of lane 0 alone: 1, 1 becomes 0, 1 and 0, 0
    // becomes 1, 0.
    const Case cases[] = {
        {"false", 10, {1, 1}},
        {"false", 11, {0, 1}},
        {"true", 10, {0, 0}},
        {"true", 11, {1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.vertical) + " " + std::to_string(c.thickness));
        MeterRig rig(300, 100);
        CLevelMeter* meter = rig.makeLampMeter(-48, 6, {{"is-vertical", c.vertical}});
        ASSERT_NE(meter, nullptr);
        rig.deliver(0, 0.5, 0.5);
        rig.deliver(1, 0.5, 0.5);
        // The thickness is passed in directly, so this case needs no layout pass.
        meter->computeLaneThickness(c.thickness, false);
        ASSERT_EQ(meter->stripImageIndex.count(), 2);
        EXPECT_EQ(meter->stripImageIndex[0], c.index[0]);
        EXPECT_EQ(meter->stripImageIndex[1], c.index[1]);
    }
}

TEST(CLevelMeterTest, ADensityTraceInsideOneLampSplitsItsWeightBetweenTwoLamps)
{
    struct Case
    {
        bool flat;
        std::vector<double> expected;   // lamps 1 to 4
    };
    const Case cases[] = {
        {false, {0.0, 3.5, 1.5, 0.0}},  // 2.3 lamp units: 0.7 w to lamp 2, 0.3 w to lamp 3
        {true, {0.0, 0.0, 3.5, 0.0}},   // flat: only 0.7 w, on lamp 3
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flat);
        MeterRig rig(300, 100);
        CLevelMeter* meter = rig.makeLampMeter(-48, 6, {{"is-vertical", "true"}, {"placement", "left"},
                                                        {"width", "12"}, {"height", "full"},
                                                        {"is-density-mode", "true"}});
        ASSERT_NE(meter, nullptr);
        rig.deliver(0, 0.5, 0.5);
        rig.canvas.tree.layout();
        ASSERT_EQ(meter->rebuildLamps(), nullptr);
        auto* ruler = dynamic_cast<CRuler*>(rig.canvas.tree.root->findObject(CString(".ruler-scale")));
        ASSERT_NE(ruler, nullptr);
        // The level whose position is 2.3 lamp units: P(v) / 4 - 0.4 = 2.3.
        const bool invert = !meter->isScaleForward;
        // Reads the position at 0 and at 1 dB to get the line P(v) = p0 + (p1 - p0) × v. Solving
        // it for the target 2.3 × 4 + 1.6 = 10.8 gives the level. This holds only because the
        // scale is linear.
        const double p0 = rulerValueToPosition(ruler->scale, 0.0, invert, false);
        const double p1 = rulerValueToPosition(ruler->scale, 1.0, invert, false);
        const double level = (10.8 - p0) / (p1 - p0);
        // Switched after the rebuild, so the lamps keep their 4 pixels and only the way a trace is
        // spread differs.
        meter->isFlat = c.flat;
        meter->onChannelValueChanged(0, -1, 0.0);
        // Two notices record level and time, the third adds the trace with w = 10 × 0.5.
        meter->accumulateDensity(0, level, true);
        // The lane time is moved on after a notice, because accumulateDensity works with the time
        // that has passed between notices. Here 0.5 seconds pass between the last two, which gives
        // the weight of 5.
        meter->updateLaneTime(0, 1.0);
        meter->accumulateDensity(0, level, true);
        meter->updateLaneTime(0, 1.5);
        // The row already exists after two notices but must still be all zero.
        ASSERT_EQ(meter->densityRows.count(), 1);
        for (double a : *meter->densityRows[0])
            EXPECT_EQ(a, 0.0);
        meter->accumulateDensity(0, level, true);
        const CLevelMeter::CDensityRow& row = *meter->densityRows[0];
        // Split between two lamps, the weight 5 gives 0.7 × 5 = 3.5 and 0.3 × 5 = 1.5. Lamps 1 and
        // 4 are checked as well, so that a trace spread too far is noticed.
        for (int32_t l = 1; l <= 4; ++l)
            EXPECT_NEAR(row[l], c.expected[l - 1], 1e-9) << "lamp " << l;
        // An incomplete notice only decays the row: a tenth in the peak time.
        meter->updateLaneTime(0, 2.5);
        meter->accumulateDensity(0, -400.0, false);
        // The lane time went from 1.5 to 2.5, and the lamp that held 3.5 falls to a tenth. That
        // lamp is number 3 when flat and number 2 otherwise.
        EXPECT_NEAR(row[c.flat ? 3 : 2], 0.35, 1e-9);
    }
}

TEST(CLevelMeterTest, LitLampsReachTheFramebufferInTheZoneColour)
{
    MeterRig rig(300, 100);
    CLevelMeter* meter = rig.makeLampMeter(-48, 6, {{"is-vertical", "true"}, {"placement", "left"},
                                                    {"width", "12"}, {"height", "full"}});
    ASSERT_NE(meter, nullptr);
    // Half way because (-21 + 48) / 54 is 0.5, so the lower 50 pixels are lit and the upper ones
    // dim.
    rig.deliver(0, fromDecibels(-21.0), fromDecibels(-21.0));   // half way up
    rig.canvas.tree.layout();
    // The draw items are built here and only painted by draw, so this call has to come first.
    ASSERT_TRUE(meter->prepareDraw());
    rig.canvas.begin(*meter);
    meter->draw();
    // The middle of the 12 pixel width, clear of the lamp's darker outer columns.
    const int32_t x = static_cast<int32_t>(meter->area->totalRect.x) + 6;
    // Rows 90 and 10 lie 40 pixels from the boundary at 50, so a lit end lamp or a peak mark near
    // it is not sampled.
    const uint32_t lit = rig.canvas.pixel(x, 90);
    const uint32_t dim = rig.canvas.pixel(x, 10);
    // The lamp's shading is the zone colour's ramp: its green channel dominates when lit.
    const int litGreen = (lit >> 8) & 0xFF;
    const int dimGreen = (dim >> 8) & 0xFF;
    EXPECT_GT(litGreen, 100);
    // A dim lamp shows a tenth of its opacity; a third leaves room for the background and the
    // lamp's shading.
    EXPECT_LT(dimGreen, litGreen / 3);
    EXPECT_GT(litGreen, static_cast<int>(lit >> 16 & 0xFF));
}

TEST(CLevelMeterTest, WithoutItsRulerOrRangeItPaintsNothingAndFailsNothing)
{
    for (const char* missing : {"ruler-scale", "min-max"}) {
        SCOPED_TRACE(missing);
        MeterRig rig(300, 100);
        // The last attribute overrides the default of the same name, which leaves exactly one of
        // the two objects unresolved in each pass.
        CLevelMeter* meter = rig.makeLampMeter(-48, 6, {{"is-vertical", "true"}, {"placement", "left"},
                                                        {"width", "12"}, {"height", "full"},
                                                        {missing, "^nothing"}});
        ASSERT_NE(meter, nullptr);
        rig.deliver(0, 0.5, 0.5);
        rig.canvas.tree.layout();
        EXPECT_FALSE(meter->prepareDraw());
        EXPECT_EQ(meter->drawItemCount, 0);
        // Nothing is asserted after these two calls: a packet and a density notice simply have to
        // return without a ruler or range to work with.
        rig.deliver(0, 0.7, 0.7);
        meter->accumulateDensity(0, -3.0, true);
    }
}

TEST(CLevelMeterTest, AFailedRebuildNeverDrawsLanesItHasNoStripFor)
{
    MeterRig rig(300, 100);
    CLevelMeter* meter = rig.makeLampMeter(-48, 6, {{"is-vertical", "true"}, {"placement", "left"},
                                                    {"width", "12"}, {"height", "full"}});
    ASSERT_NE(meter, nullptr);
    rig.deliver(0, 0.5, 0.5);
    rig.canvas.tree.layout();
    // The first frame is good and leaves one strip, the state the failed rebuild must fall back
    // on.
    ASSERT_TRUE(meter->prepareDraw());
    ASSERT_EQ(meter->stripImageIndex.count(), 1);
    // Three more channels arrive while the lamp size is broken: the rebuild fails.
    ASSERT_EQ(meter->setAttrText(CString("lamp-size"), CString("0"), true), nullptr);
    for (int32_t channel = 1; channel < 4; ++channel)
        rig.deliver(channel, 0.5, 0.5);
    // The new channels are only noted when they arrive; the rebuild itself waits for prepareDraw,
    // where it then fails on the lamp size.
    ASSERT_TRUE(meter->countsChanged);
    // The frame is still drawn, from the last good layout. Four channels now face one strip index,
    // so looping over the channels would read past the end.
    EXPECT_TRUE(meter->prepareDraw());
    EXPECT_EQ(meter->stripImageIndex.count(), 1);
    for (const CLevelMeterDrawItem& item : itemsOf(*meter))
        EXPECT_LT(item.x, 12.0);
}

TEST(CLevelMeterTest, AMeterWithoutThresholdsOrTargetIgnoresTheMouse)
{
    MeterRig rig(300, 100);
    CLevelMeter* meter = rig.makeLampMeter(-48, 6, {{"is-vertical", "true"}, {"target-knob", "^knob"}});
    // The attribute names a knob that is not in the tree, and no threshold is set yet, so both
    // things a press needs are absent.
    ASSERT_NE(meter, nullptr);
    EXPECT_EQ(meter->findLinkedKnob(), nullptr);
    CAttrMap attributes;
    EXPECT_EQ(meter->onMousePress(attributes), nullptr);
    // A press that is passed over must not mark the attributes, which the caller goes on using.
    EXPECT_EQ(attributes.find(CString("is-from-level-meter")), nullptr);
    // Adding a threshold leaves the unresolved knob as the only reason for doing nothing.
    meter->thresholds.findOrInsert(0)->value = -10.0;
    // The target names no knob: still nothing.
    EXPECT_EQ(meter->findLinkedKnob(), nullptr);
    EXPECT_EQ(meter->onMousePress(attributes), nullptr);
    EXPECT_EQ(attributes.find(CString("is-from-level-meter")), nullptr);
}

// A lamp of a vertical meter, 12 × 4 pixels, drawn in a grey whose shades are their own
// values: its rows fall from shade 255 to 192 in 64 steps (255, 224, 192 over three rows),
// and its rim, the last row and both outer columns, keeps 160 to part lamps and lanes.
TEST(CLevelMeterTest, ALampIsShadedFromItsFirstRowDownOverARim)
{
    MeterRig rig(300, 100);
    CLevelMeter* meter = rig.makeLampMeter(-48, 6, {{"is-vertical", "true"}, {"placement", "left"},
                                                    {"width", "12"}, {"height", "full"}});
    ASSERT_NE(meter, nullptr);
    rig.deliver(0, 0.5, 0.5);
    rig.canvas.tree.layout();
    ASSERT_EQ(meter->rebuildLamps(), nullptr);
    ASSERT_EQ(meter->lampImageWidth, 12);
    ASSERT_EQ(meter->lampImageHeight, 4);
    std::vector<uint8_t> ramp(CColor::kRampBytes);
    // The ramp holds three runs of 256 bytes, one for each channel. Storing each shade's own
    // number makes a pixel's value equal to its shade, so the image can be read back directly.
    for (int c = 0; c < 3; ++c)
        for (int s = 0; s < 256; ++s)
            ramp[static_cast<size_t>(c * 256 + s)] = static_cast<uint8_t>(s);
    CColor grey;
    ASSERT_TRUE(grey.setOwned(1.0, ramp.data()));
    CLinearBitmap bitmap;
    ASSERT_EQ(bitmap.resize(12, 4), nullptr);
    // The bitmap is cleared before drawing, so that the values read below come from the lamp and
    // not from earlier memory. It has 12 × 4 pixels of four bytes.
    std::fill(bitmap.pixels, bitmap.pixels + 12 * 4 * 4, uint8_t{0});
    // Full opacity keeps the shades as they are instead of mixing them with the cleared ground.
    bitmap.drawImageLayer(*meter->lampImages[0], 0, 0, CPixelRect{0, 0, 12, 4}, grey, 1.0, true);
    // Reads the first byte of a pixel, which is enough because the three colour channels are alike
    // in grey.
    auto shade = [&](int x, int y) { return static_cast<int>(bitmap.pixels[(y * 12 + x) * 4]); };
    const int rows[4] = {255, 224, 192, 160};
    for (int y = 0; y < 4; ++y) {
        EXPECT_EQ(shade(0, y), 160) << "row " << y;
        EXPECT_EQ(shade(11, y), 160) << "row " << y;
        // Columns 0 and 11 are the rim checked above, so the row shades apply to columns 1 to 10
        // only.
        for (int x = 1; x < 11; ++x)
            EXPECT_EQ(shade(x, y), rows[y]) << x << ", " << y;
    }
}
