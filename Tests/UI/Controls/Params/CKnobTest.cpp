/*
 * Exercises a knob from its geometry up to the parameter changes it sends. Each test builds its
 * own KnobRig, feeds it presses, drags, wheel notches or parameter updates, and compares the
 * knob's state, the parameter's values and the messages taken from the connector. The rig's queue
 * is pumped where a result has to arrive first, and taking the messages empties the connector, so
 * a later check sees only what came after. The last tests cover linked knobs, the ring of labels
 * and the overlay for active groups.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Core/App/Application.h"
#include "Core/Base/CStringList.h"
#include "Core/Support/TreeTestSupport.h"
#include "KnobRig.h"
#include "ParamControlsTestSupport.h"
#include "Support/TestSupport.h"
#include "UI/Behaviour/CGlobalSettings.h"
#include "UI/Controls/CKnob.h"
#include "UI/Controls/CKnobLabels.h"
#include "UI/Controls/CUIParamController.h"
#include "UI/Params/CValueList.h"
#include "UI/Text/CTextView.h"
#include "UI/Views/CViewArea.h"

using namespace brv;
using namespace paramcontrolstest;

namespace {

constexpr double kPi = 3.141592653589793;

TEST(CKnob, FramesFollowTheValueOverTheRange)
{
    KnobRig rig;
    rig.knob->rangeFirst = 0;
    rig.knob->rangeLast = 84;
    // The frame is the nearest one to value × 84: 0.497 × 84 = 41.7 gives 42. Values outside 0 to
    // 1 are held at the first or last frame.
    const std::pair<double, int32_t> cases[] = {{0.0, 0}, {1.0, 84}, {0.5, 42}, {0.497, 42}, {1.3, 84}, {-0.2, 0}};
    for (const auto& [value, frame] : cases)
        EXPECT_EQ(rig.knob->frameOf(value), frame) << value;
}

TEST(CKnob, TheGeometryOfTheDocumentsKnob)
{
    KnobRig rig;
    EXPECT_DOUBLE_EQ(rig.knob->centerPxX, 35.0);
    EXPECT_NEAR(rig.knob->centerPxY, 33.3, 1e-9);
    EXPECT_NEAR(rig.knob->innerRadiusPx, 18.9, 1e-9);
    EXPECT_NEAR(rig.knob->outerRadiusPx, 30.8, 1e-9);
    // The top of the knob, straight below (dead zone, past its middle), just before it.
    EXPECT_NEAR(rig.knob->radialPosition(35, 5), (0.25 + 1 - 0.89) / 0.71, 1e-12);
    // Turns count clockwise from the left, so the top is 0.25 and straight below is 0.75. The arc
    // starts at 0.89 and runs 0.71 of a turn, ending at 1.60, that is 0.60. The gap from 0.60 to
    // 0.89 has its middle at 0.745, and 0.75 is past it, so it snaps to the start.
    EXPECT_DOUBLE_EQ(rig.knob->radialPosition(35, 60), 0.0);
    // Converts a turn of 0.74 to an angle measured from the right-hand side. It lies just before
    // the gap's middle at 0.745, so the position snaps to the end, 1.0.
    const double a = (0.74 - 0.5) * 2 * kPi;
    EXPECT_DOUBLE_EQ(rig.knob->radialPosition(35 + 25 * std::cos(a), 33.3 + 25 * std::sin(a)), 1.0);
}

TEST(CKnob, UpdatesReachTheKnobOfTheirElementAndANegativeElementDisablesIt)
{
    KnobRig rig;
    ASSERT_EQ(rig.knob->uiParam, rig.knobParam);
    EXPECT_FALSE(rig.knob->isDisabled());
    ASSERT_EQ(rig.knob->setAttrInt(CString("element"), 3, true), nullptr);
    EXPECT_NEAR(rig.knob->shownValue, 0.1, 1e-9) << "the new element's value";
    // The last two arguments are the first changed element and the count, so 2, 2 covers elements
    // 2 and 3 and includes the knob's current one.
    ASSERT_EQ(rig.knob->onUIParamChanged(rig.knobParam, 2, 2), nullptr);
    ASSERT_EQ(rig.knob->setAttrInt(CString("element"), 4, true), nullptr);
    EXPECT_NEAR(rig.knob->shownValue, 0.9, 1e-9);
    // The shown value is overwritten by hand so that a refresh, or its absence, can be told apart
    // from the old value.
    rig.knob->shownValue = 0.0;
    ASSERT_EQ(rig.knob->onUIParamChanged(rig.knobParam, 2, 2), nullptr);
    EXPECT_DOUBLE_EQ(rig.knob->shownValue, 0.0) << "[2, 4) does not hold 4";
    ASSERT_EQ(rig.knob->onUIParamChanged(rig.knobParam, 0, 0), nullptr);
    EXPECT_NEAR(rig.knob->shownValue, 0.9, 1e-9) << "count 0: the whole parameter";

    ASSERT_EQ(rig.knob->setAttrInt(CString("element"), -1, true), nullptr);
    EXPECT_TRUE(rig.knob->isDisabled());
    rig.knob->shownValue = 0.0;
    // Even an update of the whole parameter must not touch a knob without an element.
    ASSERT_EQ(rig.knob->onUIParamChanged(rig.knobParam, 0, 0), nullptr);
    EXPECT_DOUBLE_EQ(rig.knob->shownValue, 0.0);
    ASSERT_EQ(rig.press(35, 20), nullptr);
    EXPECT_EQ(rig.knob->dragMode, CKnob::kNoDrag) << "a disabled knob takes no press";
}

TEST(CKnob, APressStartsADragByZoneAndTheRadialModeSetsTheValueAtOnce)
{
    struct Case
    {
        double x;
        double y;
        bool radial;
        int32_t mode;
        double value;   // after the release; -1: unchanged
    };
    // The same angle as in the geometry test, just before the middle of the dead zone, where a
    // radial press yields the full value.
    const double a = (0.74 - 0.5) * 2 * kPi;
    // The zone follows from the distance to the centre at (35, 33.3), with radii 18.9 and 30.8.
    // (35, 20) is 13.3 away, inside the inner circle, and drags vertically even in radial mode.
    // (35, 5) is 28.3 away, on the ring, and is radial only in that mode. (35, 70) is 36.7 away
    // and starts nothing.
    const Case cases[] = {
        {35, 20, false, CKnob::kVerticalDrag, -1},
        {35, 20, true, CKnob::kVerticalDrag, -1},
        {35, 5, false, CKnob::kVerticalDrag, -1},
        {35, 5, true, CKnob::kRadialDrag, (0.25 + 1 - 0.89) / 0.71},
        {35, 60, true, CKnob::kRadialDrag, 0.0},
        {35 + 25 * std::cos(a), 33.3 + 25 * std::sin(a), true, CKnob::kRadialDrag, 1.0},
        {35, 70, true, CKnob::kNoDrag, -1},
    };
    for (const Case& c : cases) {
        // A fresh rig per case keeps the value set by one press from becoming the starting point
        // of the next.
        KnobRig rig(0.3);
        rig.settings->isRadialKnobMode = c.radial;
        ASSERT_EQ(rig.press(c.x, c.y), nullptr);
        EXPECT_EQ(rig.knob->dragMode, c.mode) << c.x << "," << c.y << " radial " << c.radial;
        // The release also runs where no drag was started and must succeed there too.
        ASSERT_EQ(rig.release(), nullptr);
        EXPECT_NEAR(rig.value(0), c.value < 0 ? 0.3 : c.value, 1e-9) << c.x << "," << c.y;
        EXPECT_EQ(rig.knob->dragMode, CKnob::kNoDrag);
    }
}

TEST(CKnob, ADoubleClickResetsAndALeftDragIsLimitedUnlessCtrlOrTheRightButton)
{
    {
        KnobRig rig(0.3);
        ASSERT_EQ(rig.press(35, 20), nullptr);
        // Upward travel is negative and raises the value, by Rig::scale() per unit.
        ASSERT_EQ(rig.drag(-10), nullptr);
        ASSERT_EQ(rig.release(), nullptr);
        EXPECT_NEAR(rig.value(0), 0.3 + 10 * Rig::scale(), 1e-9);
        EXPECT_NEAR(rig.knob->shownValue, rig.value(0), 1e-12) << "the release refreshes the knob";
        ASSERT_EQ(rig.press(35, 20, {{"is-double-click", 1}}), nullptr);
        ASSERT_EQ(rig.release(), nullptr);
        EXPECT_NEAR(rig.value(0), 0.3, 1e-9) << "reset to the default";
        // This point is 38.7 from the centre, beyond the outer radius of 30.8; the double click
        // there must still return without an error.
        ASSERT_EQ(rig.press(35, 72, {{"is-double-click", 1}}), nullptr);
    }
    struct Case
    {
        const char* what;
        bool ctrl;
        bool right;
        bool limited;
    };
    // The three cases differ in what happens to travel beyond the end of the range: a plain left
    // drag discards it, while Ctrl or the right button keeps counting it.
    for (const Case& c : {Case{"left", false, false, true}, Case{"ctrl", true, false, false},
                          Case{"right", false, true, false}}) {
        KnobRig rig(0.9);
        ASSERT_EQ(rig.press(35, 20, {{"is-ctrl", c.ctrl ? 1 : 0}}, c.right), nullptr);
        const std::vector<std::pair<const char*, int>> flags = {{"is-ctrl", c.ctrl ? 1 : 0}};
        const int button = c.right ? 82 : 76;
        // From 0.9 this reaches 1.0 and goes one unit too far. The next 100 units are dropped when
        // limited, so of the 10 units back one cancels the excess and nine lower the value.
        // Unlimited, 101 - 10 = 91 units of excess remain and the value stays at 1.0.
        ASSERT_EQ(rig.drag(-(0.1 / Rig::scale() + 1), flags, button), nullptr);
        ASSERT_EQ(rig.drag(-100, flags, button), nullptr);
        ASSERT_EQ(rig.drag(10, flags, button), nullptr);
        // The value is checked while the button is still held, so it shows the drag itself and not
        // an effect of the release.
        rig.pump();
        if (c.limited)
            EXPECT_NEAR(rig.value(0), 1.0 - 9 * Rig::scale(), 1e-9) << c.what;
        else
            EXPECT_DOUBLE_EQ(rig.value(0), 1.0) << c.what;
        ASSERT_EQ(rig.release(), nullptr);
    }
}

TEST(CKnob, TheWheelStepsItsElementAndAsksNothingOfADisabledKnob)
{
    KnobRig rig(0.3);
    CAttrMap notch;
    notch.findOrInsertValue("delta").setReal(1.0);
    ASSERT_EQ(rig.knob->onMouseWheel(notch), nullptr);
    rig.pump();
    EXPECT_NEAR(rig.value(0), 0.3 + CGlobalSettings::mouseWheelPrecisionFor(0.5), 1e-9);
    const std::vector<std::string> sent = changes(rig.connector->take());
    // One notch is a complete change with an undo step of its own, opened before the value is sent
    // and submitted after it.
    EXPECT_EQ(sent, (std::vector<std::string>{"create-undo-data", "change-param", "submit-undo-data"}));
    ASSERT_EQ(rig.knob->setAttrInt(CString("element"), -1, true), nullptr);
    ASSERT_EQ(rig.knob->onMouseWheel(notch), nullptr);
    // The earlier take() emptied the connector, so an empty list proves that the disabled knob
    // sent nothing.
    EXPECT_EQ(changes(rig.connector->take()), std::vector<std::string>{});
}

TEST(CKnob, LinkedKnobsFollowWithCtrlAndNamesLeadingBackAreIgnored)
{
    // The trailing spaces produce empty names in the list. They resolve to the knob itself, which
    // must not be linked to itself, or it would take the same travel twice.
    KnobRig rig(0.3, true, "linked-knob=.other  ");
    // The link names this view, not a knob; the linked knob is the one placed inside it.
    CObject* otherBox = rig.child(rig.window, "ui:view", "other", {});
    CKnob* other = rig.make("knob-base", otherBox, "element=1");
    rig.pump();
    // Drops the messages caused by building the second knob, so that the count at the end covers
    // only the drag.
    rig.connector->take();
    ASSERT_EQ(rig.press(35, 20, {{"is-ctrl", 1}}), nullptr);
    ASSERT_EQ(rig.knob->linkedKnobs.count(), 1) << "the empty names lead back to the knob itself";
    EXPECT_EQ(other->dragMode, CKnob::kVerticalDrag);
    ASSERT_EQ(rig.drag(-10, {{"is-ctrl", 1}}), nullptr);
    ASSERT_EQ(rig.release(), nullptr);
    EXPECT_EQ(other->dragMode, CKnob::kNoDrag);
    EXPECT_NEAR(rig.value(0), 0.3 + 10 * Rig::scale(), 1e-9);
    EXPECT_NEAR(rig.value(1), 0.25 + 10 * Rig::scale(), 1e-9) << "the linked knob followed the travel";
    const std::vector<std::string> sent = changes(rig.connector->take());
    // Both knobs belong to the same parameter, so moving them together must be one undo step and
    // not one per knob.
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "create-undo-data"), 1) << "one bridge: one change";
}

TEST(CKnob, LabelsRingTheKnobAtTheirAnglesAndFollowTheList)
{
    const double saved = g_uiScale;
    // The rig lives in the inner block so that it is destroyed before the global scale is put
    // back.
    g_uiScale = 1.5;
    {
        KnobRig rig;
        CObject* created = nullptr;
        ASSERT_EQ(rig.knob->addChild(&created, CString("ui:knob-labels"), CString("knob-labels"), false), nullptr);
        auto* labels = dynamic_cast<CKnobLabels*>(created);
        ASSERT_NE(labels, nullptr);
        ASSERT_EQ(labels->setAttrText(CString("knob-labels-label-tag"), CString("ui:textview"), false), nullptr);
        auto* scale = dynamic_cast<CValueList*>(rig.child(labels, "ui:value-list-manual", "scale", {}));
        ASSERT_NE(scale, nullptr);
        for (const char* text : {"-6", "-4", "-2", "0", "2", "4", "6"}) {
            scale->values.append(CString(text));
            scale->texts.append(CString(text));
        }
        // The start-up steps are called by hand, in this order, once the list is filled; the
        // labels are built from the seven entries it holds by then.
        ASSERT_EQ(labels->init(), nullptr);
        ASSERT_EQ(labels->initContent(), nullptr);
        ASSERT_EQ(labels->initChilds(), nullptr);
        // Lengths on the ring are in scaled pixels: 24 is 16 × 1.5, while the label's own width
        // attribute below stays at 16 document units. The radius of 57 is likewise 38 × 1.5.
        EXPECT_DOUBLE_EQ(labels->labelRadius, 57.0);
        EXPECT_DOUBLE_EQ(labels->labelWidth, 24.0);
        ASSERT_EQ(labels->labels.count(), 7);
        EXPECT_EQ(pwtest::str(labels->labels[3]->getAttrString(CString("title"))), "0");
        EXPECT_DOUBLE_EQ(labels->labels[0]->getAttrReal(CString("width")), 16.0) << "attribute sizes stay";

        // The list changes: every label is made again.
        CTextView* first = labels->labels[0];
        // Only the values are replaced and the seven texts stay, yet a single label results: the
        // values decide how many there are.
        scale->values.clear();
        scale->values.append(CString("mid"));
        ASSERT_EQ(labels->onScaleValuesChange(), nullptr);
        ASSERT_EQ(labels->labels.count(), 1);
        // The old pointer serves only as an address to compare with; the label it referred to is
        // not read again.
        EXPECT_NE(labels->labels[0], first);

        // Steps that share a text (modes beyond the stored ones) name it once, at the first of
        // them; the others keep their places on the ring unlabelled.
        scale->values.clear();
        for (const char* text : {"Mellow", "Sharp", "Reserve", "Reserve", "Reserve"})
            scale->values.append(CString(text));
        ASSERT_EQ(labels->onScaleValuesChange(), nullptr);
        ASSERT_EQ(labels->labels.count(), 5) << "one place per step";
        ASSERT_NE(labels->labels[2], nullptr);
        EXPECT_EQ(pwtest::str(labels->labels[2]->getAttrString(CString("title"))), "Reserve");
        // Unlabelled steps are null entries in the list, so code that walks the labels has to test
        // each one. Keeping them leaves the index equal to the step number.
        EXPECT_EQ(labels->labels[3], nullptr);
        EXPECT_EQ(labels->labels[4], nullptr);
        EXPECT_EQ(pwtest::str(labels->labels[1]->getAttrString(CString("title"))), "Sharp");
        rig.pump();
    }
    g_uiScale = saved;
}

TEST(CKnob, TheOverlayListsTheActiveGroupsByTheirNumbersAndNeedsAnOverlay)
{
    KnobRig rig;
    // Three groups with one element each, so the value found later tells which group was read.
    defineParam(rig, "grouped", {{0.2}, {0.4}, {0.6}}, 1.0);
    auto* groups =
        dynamic_cast<CValueList*>(rig.child(rig.knob, "ui:value-list-manual", "active-audio-groups", {}));
    ASSERT_NE(groups, nullptr);
    // An entry needs exactly a name and a number. "Vox;1;2" has three parts and "Keys" only one,
    // so both are left out. Numbers count from 1: "Drums;1" reads group 0 with 0.2, and "Bass;;3"
    // reads group 2 with 0.6.
    for (const char* item : {"Drums;1", "Bass;;3", "Vox;1;2", "Keys"})
        groups->texts.append(CString(item));
    // The attribute holds a path, and the leading dot makes it lead to the list just added below
    // the knob, which happens to share the attribute's name.
    ASSERT_EQ(rig.knob->setAttrText(CString("active-audio-groups"), CString(".active-audio-groups"), true), nullptr);
    // Points the existing parameter at the grouped values; the pump that follows lets the new
    // binding take effect before the groups are collected.
    ASSERT_EQ(rig.knobParam->setAttrText(CString("bridge"), CString("ui.grouped"), true), nullptr);
    rig.pump();
    CStringList names;
    CStringList values;
    ASSERT_EQ(rig.knob->collectGroupValues(names, values), nullptr);
    ASSERT_EQ(names.count(), 2);
    EXPECT_EQ(pwtest::str(names[0]), "Drums");
    EXPECT_EQ(pwtest::str(names[1]), "Bass") << "two semicolons in a row are one separator";
    ASSERT_EQ(values.count(), 2);
    EXPECT_NE(pwtest::str(values[0]).find("0.2"), std::string::npos) << pwtest::str(values[0]) << ": group 0";
    EXPECT_NE(pwtest::str(values[1]).find("0.6"), std::string::npos) << pwtest::str(values[1]) << ": group 2";

    // Without an overlay ALT changes only the current group.
    ASSERT_EQ(rig.press(35, 20, {{"is-alt", 1}}), nullptr);
    EXPECT_FALSE(rig.knob->isMultiChangeShown);
    // The flag on the controller has to stay off as well, otherwise the drag would change all
    // active groups without the overlay showing them.
    EXPECT_FALSE(rig.knob->controller->useActiveGroups);
    ASSERT_EQ(rig.release(), nullptr);
}

} // namespace
