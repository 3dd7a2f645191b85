// The ruler view: its attributes, its update beside a ruled view in a laid-out tree, its
// label views and its channel hint.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "Core/App/Application.h"
#include "Core/Objects/CAttrMap.h"
#include "MeterViewsTestSupport.h"
#include "Support/TestSupport.h"
#include "UI/Meters/CRuler.h"
#include "UI/Params/CValueList.h"
#include "UI/Views/CViewArea.h"

using namespace brv;
using meterviewstest::MeterCanvas;

namespace {

// Drives a ruler inside a small laid-out canvas tree and checks what it derives from its
// attributes, its range object and the view it rules. Attribute text is parsed into stepping
// pairs, a label size and a label format; layout passes then turn the range into pixel positions,
// label records and label views. Calls that can fail return an error chain, which the tests either
// compare with null or turn into text lines. Since the ruler depends on other objects found by
// name, those objects are added to the canvas before it.
std::vector<std::pair<double, double>> steppingsOf(const CRuler& ruler)
{
    std::vector<std::pair<double, double>> out;
    for (const CRulerStepping* stepping : ruler.scale.steppings)
        out.emplace_back(stepping->minor, stepping->major);
    return out;
}

class CRulerTest : public ::testing::Test
{
protected:
    // The cast gives null both when the canvas returns no object and when it returns one of
    // another type, so callers assert on the result before using it.
    CRuler* makeRuler(const std::string& extra, std::vector<std::string>* failure = nullptr)
    {
        return dynamic_cast<CRuler*>(canvas.add(nullptr, "ui:ruler", "ruler", extra, failure));
    }

    MeterCanvas canvas;
};

} // namespace

TEST_F(CRulerTest, ReadsRulerSteppingPairsAndRejectsPiecesWithoutTwoParts)
{
    struct Case
    {
        const char* text;
        std::vector<std::pair<double, double>> pairs;
        bool fails;
    };
    // Empty pieces between slashes are dropped, so "1//3" still has two parts; a comma counts as a
    // decimal point, and text that is no number reads as 0. A bad piece ends the parse but keeps
    // the pairs before it: "1/3 2 3/6" fails on "2", leaving 1/3 and never reaching 3/6.
    const Case cases[] = {
        {"1/3 3/6 6/12", {{1, 3}, {3, 6}, {6, 12}}, false},
        {"0.1/0.2 0.25/0.5", {{0.1, 0.2}, {0.25, 0.5}}, false},
        {"  1/3  ", {{1, 3}}, false},
        {"1//3", {{1, 3}}, false},
        {"1,5/3", {{1.5, 3}}, false},
        {"-1/-2", {{-1, -2}}, false},
        {"a/3", {{0, 3}}, false},
        {"", {}, false},
        {"1/3 2 3/6", {{1, 3}}, true},
        {"1/2/3", {}, true},
        {"123456789012345678999/1", {{123456789012345678000.0, 1}}, false},
    };
    // One ruler serves all cases, so each text must replace the pairs of the case before. The
    // empty text shows this: it has to clear the pair left by "a/3".
    CRuler* ruler = makeRuler("");
    ASSERT_NE(ruler, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<std::string> lines =
            pwtest::takeLines(ruler->setAttrText(CString("ruler-stepping"), CString(c.text), true));
        if (c.fails) {
            ASSERT_FALSE(lines.empty());
            EXPECT_EQ(lines[0], "Invalid ruler-stepping format.");
        } else {
            EXPECT_TRUE(lines.empty());
        }
        std::vector<std::pair<double, double>> pairs = steppingsOf(*ruler);
        // A fatal check, because the loop below indexes both lists with the same counter.
        ASSERT_EQ(pairs.size(), c.pairs.size());
        for (size_t i = 0; i < pairs.size(); ++i) {
            // Compared within a few units in the last place. Doubles near 1.2e20 lie 16384 apart,
            // so the last digits of the long number in the table cannot matter.
            EXPECT_DOUBLE_EQ(pairs[i].first, c.pairs[i].first);
            EXPECT_DOUBLE_EQ(pairs[i].second, c.pairs[i].second);
        }
    }
}

TEST_F(CRulerTest, ScalesTheLabelSizeAndRefusesALabelFormatWithoutOneFloatingConversion)
{
    const double saved = g_uiScale;
    // The scale is global and has to be in force while the ruler reads its attributes. It is put
    // back before the first assertion, since a failed one would leave the test early and pass 1.5
    // on to later tests.
    g_uiScale = 1.5;
    CRuler* ruler = makeRuler("label-size=13");
    g_uiScale = saved;
    ASSERT_NE(ruler, nullptr);
    // 13 * 1.5 = 19.5, which is rounded to a whole 20.
    EXPECT_EQ(ruler->scale.labelSize, 20.0);
    EXPECT_EQ(ruler->scale.labelSpacing, 24.0);

    // Each format breaks the rule in its own way: an integer conversion, a string conversion, two
    // floating-point conversions, and none at all.
    for (const char* format : {"%d", "%s", "%.1f %.1f", "dB"}) {
        std::vector<std::string> lines =
            pwtest::takeLines(ruler->setAttrText(CString("label-format"), CString(format), true));
        ASSERT_FALSE(lines.empty()) << format;
        EXPECT_EQ(lines[0], std::string("Invalid label-format '") + format +
                                "': it must hold one floating-point conversion.");
    }
    EXPECT_EQ(pwtest::takeLines(ruler->setAttrText(CString("label-format"), CString("%.0f"), true)).size(), 0u);
    EXPECT_EQ(pwtest::str(ruler->scale.labelFormat), "%.0f");
}

TEST_F(CRulerTest, RoundsPixelsToTenthsFirstAndNeverConvertsANonFiniteCoordinate)
{
    bool ok = false;
    // Rounding takes two steps: 2.46 becomes 2.5 and then 3, where a single step would give 2.
    // 2.44 becomes 2.4 and then 2. Halves go away from zero, so -2.46 ends at -3.
    EXPECT_EQ(CRuler::roundPixel(2.46, &ok), 3);
    EXPECT_TRUE(ok);
    EXPECT_EQ(CRuler::roundPixel(2.44, &ok), 2);
    EXPECT_EQ(CRuler::roundPixel(-2.46, &ok), -3);
    // Converting these to an integer would be undefined behaviour in C++. 1e300 is finite but far
    // outside the integer range, so a test for NaN and infinity alone would not be enough.
    for (double bad : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                       -std::numeric_limits<double>::infinity(), 1e300}) {
        EXPECT_EQ(CRuler::roundPixel(bad, &ok), 0);
        EXPECT_FALSE(ok);
    }
}

TEST_F(CRulerTest, FollowsItsRuledViewAndReusesItsLabelViews)
{
    canvas.add(nullptr, "ui:view", "ruled", "placement=full;width=full;height=full");
    CObject* range = canvas.add(nullptr, "ui:min-max", "range", "min=-48;max=6");
    ASSERT_NE(range, nullptr);
    CRuler* ruler = makeRuler("placement=left;ruled-view=^ruled;min-max=^range;label-tag=test:label;"
                              "is-show-labels=true;is-show-hairlines=true;label-size=13;ruler-size=30;"
                              "ruler-stepping=1/3 3/6 6/12;label-format=%.0f");
    ASSERT_NE(ruler, nullptr);
    // The ruled view's first rectangles come in the first pass and queue the ruler again.
    canvas.tree.layout();
    canvas.tree.layout();
    EXPECT_TRUE(ruler->isVertical);
    // The vertical ruler puts its maximum at the top: 6 sits at pixel 0 and -48 at pixel 199, the
    // last of 200.
    EXPECT_EQ(ruler->scale.maxPos, 0.0);
    EXPECT_EQ(ruler->scale.minPos, 199.0);
    EXPECT_EQ(ruler->scale.min, -48.0);
    const int32_t labelCount = ruler->scale.labelRecords.count();
    ASSERT_GT(labelCount, 3);
    ASSERT_EQ(ruler->labels.count(), labelCount);
    EXPECT_EQ(pwtest::str(ruler->labels[0]->getAttrString(CString("title"))), "6");
    // Kept to prove later that shrinking and widening the range neither adds nor removes child
    // views.
    const int32_t children = ruler->children.count();

    // A narrower range needs fewer labels: the surplus views turn transparent, none goes.
    ASSERT_EQ(range->setAttrText(CString("min"), CString("0"), true), nullptr);
    ruler->queueLayout();
    canvas.tree.layout();
    // The records follow the new range of 6 units instead of 54, while the list of views keeps its
    // length; only the opacity tells a surplus view from one in use.
    EXPECT_LT(ruler->scale.labelRecords.count(), labelCount);
    EXPECT_EQ(ruler->labels.count(), labelCount);
    EXPECT_EQ(ruler->labels[labelCount - 1]->opacity, 0.0);
    ASSERT_EQ(range->setAttrText(CString("min"), CString("-48"), true), nullptr);
    ruler->queueLayout();
    canvas.tree.layout();
    EXPECT_EQ(ruler->children.count(), children);
    EXPECT_EQ(ruler->labels[labelCount - 1]->opacity, 1.0);

    // A range fixed from outside stays.
    ruler->isRangeFixed = true;
    // Values that the layout would not work out itself: it gave 0 and 199 above, so a minPos still
    // at 90 shows that the pass left the fixed range alone.
    ruler->scale.maxPos = 10;
    ruler->scale.minPos = 90;
    ruler->queueLayout();
    canvas.tree.layout();
    EXPECT_EQ(ruler->scale.minPos, 90.0);
    EXPECT_FALSE(ruler->hairlines.isEmpty());
}

TEST_F(CRulerTest, AFailedLabelCreationLeavesNoEmptyLabelEntries)
{
    canvas.add(nullptr, "ui:view", "ruled", "placement=full;width=full;height=full");
    canvas.add(nullptr, "ui:min-max", "range", "min=0;max=1");
    CRuler* ruler = makeRuler("placement=left;ruled-view=^ruled;min-max=^range;label-tag=test:missing;"
                              "is-show-labels=true;label-size=13;ruler-size=30;step-minor=0.25;step-major=0.5;"
                              "label-format=%.2f");
    ASSERT_NE(ruler, nullptr);
    ASSERT_NE(ruler->area, nullptr);
    // Called directly instead of through a layout pass, so that the returned error chain can be
    // read here.
    std::vector<std::string> lines = pwtest::takeLines(ruler->update(ruler->area->totalRect, ruler->area->clipRect));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "Run-time template 'test:missing' does not exist.");
    // Labels and their texts are parallel lists, so a failed creation must leave neither of them
    // longer.
    EXPECT_EQ(ruler->labels.count(), 0);
    EXPECT_EQ(ruler->labelTexts.count(), 0);
    // A second pass meets no empty entry either.
    lines = pwtest::takeLines(ruler->update(ruler->area->totalRect, ruler->area->clipRect));
    EXPECT_FALSE(lines.empty());
    EXPECT_EQ(ruler->labels.count(), 0);
}

TEST_F(CRulerTest, WritesTheChannelNamesIntoItsHint)
{
    CObject* list = canvas.add(nullptr, "ui:value-list-manual", "names", "");
    auto* names = dynamic_cast<CValueList*>(list);
    ASSERT_NE(names, nullptr);
    CRuler* ruler = makeRuler("is-export-channels-to-hint=true;audio-routing-labels=^names;"
                              "hint=Channels in the selected channel group: %s");
    ASSERT_NE(ruler, nullptr);
    // With no names in the list, the placeholder is filled with "N/A".
    EXPECT_EQ(pwtest::str(ruler->getAttrString(CString("hint"))), "Channels in the selected channel group: N/A");
    names->texts.append(CString("L"));
    names->texts.append(CString("R"));
    names->values.append(CString("L"));
    names->values.append(CString("R"));
    // Appending straight to the lists tells nobody; this event is what makes the ruler write its
    // hint again.
    ASSERT_EQ(list->sendEvent(CString("values-changed")), nullptr);
    EXPECT_EQ(pwtest::str(ruler->getAttrString(CString("hint"))), "Channels in the selected channel group: L, R");

    ruler->hintFormat = CString("%s | %s");
    names->texts[0] = CString("%s");
    // The format and the name were changed in place, without an event, so the update is called by
    // hand. Both placeholders are filled, and a "%s" that comes from a name stays as plain text
    // instead of being expanded again.
    ASSERT_EQ(ruler->onUpdateHint(), nullptr);
    EXPECT_EQ(pwtest::str(ruler->getAttrString(CString("hint"))), "%s, R | %s, R");
}
