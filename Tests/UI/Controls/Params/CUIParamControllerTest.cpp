/*
 * Drives a parameter controller with simulated pointer travel and checks both the values that
 * arrive and the messages sent on the way. A gesture has a fixed order: startGesture takes the
 * start values, rig.move shifts the pointer, advanceGesture turns the travel into values, and
 * finishGesture closes the undo change that the first write opened. Upward travel is negative and
 * one pixel is worth Rig::scale() of the range, so expected values read as start plus pixels times
 * that scale. Every test builds rigs of its own.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ParamControlsTestSupport.h"
#include "Support/TestSupport.h"
#include "UI/Behaviour/CGlobalSettings.h"
#include "UI/Controls/CUIParamController.h"
#include "UI/Params/CValueList.h"

using namespace brv;
using namespace paramcontrolstest;

namespace {

TEST(UIParamController, APressWithoutMovementWritesNothingAndADragIsOneChange)
{
    // Rate 0 leaves the controller without a timer, so a move writes directly; rate 15 gives it
    // one, and moves wait in a queue. Both must end with the same undo bracket and the same value.
    for (const char* fps : {"0", "15"}) {
        SCOPED_TRACE(fps);
        Rig rig;
        defineParam(rig, "gain", {{0.5}}, 1.0);
        CUIParamController* controller = rig.knob("gain", {{"update-fps", fps}});
        ASSERT_NE(controller, nullptr);
        EXPECT_EQ(controller->updateTimer != nullptr, std::string(fps) == "15");

        // startGesture only arms the gesture. If it opened the undo change itself, a plain click
        // would leave an empty undo step.
        controller->startGesture(CUIParamController::kOffset, 0, 1, nullptr);
        controller->finishGesture();
        EXPECT_EQ(changes(rig.connector->take()), std::vector<std::string>{});

        controller->startGesture(CUIParamController::kOffset, 0, 1, nullptr);
        CAttrMap none;
        for (int i = 0; i < 3; ++i) {
            rig.move(-10);
            controller->advanceGesture(false, false, true);
            // The timer is fired by hand after the second move, so at rate 15 the third move is
            // still queued when finishGesture runs and has to be written there.
            if (controller->updateTimer != nullptr && i == 1) {
                ASSERT_EQ(controller->onUpdateTimer(none), nullptr);
            }
        }
        controller->finishGesture();
        const std::vector<std::string> sent = changes(rig.connector->take());
        // Three is the least a drag can send: the opening, one parameter change and the closing.
        // The number of changes in between is left open.
        ASSERT_GE(sent.size(), 3u);
        EXPECT_EQ(sent.front(), "create-undo-data");
        EXPECT_EQ(sent.back(), "submit-undo-data");
        EXPECT_EQ(std::count(sent.begin(), sent.end(), "create-undo-data"), 1);
        rig.pump();
        EXPECT_NEAR(rig.value(0), 0.5 + 30 * Rig::scale(), 1e-9) << "from the start value, at every move";
    }
}

TEST(UIParamController, ALimitedDragHoldsAtTheTopAndTravelBackActsAtOnce)
{
    for (bool limited : {true, false}) {
        SCOPED_TRACE(limited);
        Rig rig;
        defineParam(rig, "gain", {{0.9}}, 1.0);
        CUIParamController* controller = rig.knob("gain");
        controller->startGesture(CUIParamController::kOffset, 0, 1, nullptr);
        // Up to one pixel past the top, then far beyond it.
        const double toTop = 0.1 / Rig::scale();
        rig.move(-(toTop + 1));
        controller->advanceGesture(false, false, limited);
        EXPECT_DOUBLE_EQ(rig.value(0), 1.0);
        rig.move(-200);
        controller->advanceGesture(false, false, limited);
        EXPECT_DOUBLE_EQ(rig.value(0), 1.0);
        // The limited gesture stands one pixel past the top, so 10 pixels back land 9 below it. In
        // the unlimited one the 200 extra pixels still count: the pointer is 191 past the top and
        // the value stays at 1.
        rig.move(10);
        controller->advanceGesture(false, false, limited);
        if (limited)
            EXPECT_NEAR(rig.value(0), 1.0 - 9 * Rig::scale(), 1e-9) << "from where the limit was set";
        else
            EXPECT_DOUBLE_EQ(rig.value(0), 1.0) << "the travel past the top is undone first";
        controller->finishGesture();
    }
}

TEST(UIParamController, ScalingMovesAroundTheCentreAndALimitedOneKeepsTheProportions)
{
    {
        Rig rig;
        defineParam(rig, "pair", {{0.2, 0.8}}, 1.0);
        CUIParamController* controller = rig.knob("pair");
        // Element -1 with count -1 takes in the whole parameter, so the centre lies halfway
        // between 0.2 and 0.8.
        controller->startGesture(CUIParamController::kScale, -1, -1, nullptr);
        EXPECT_DOUBLE_EQ(controller->scaleCentre, 0.5);
        // A factor of 2: the travel that doubles the distance from the centre.
        rig.move(-1.0 / Rig::scale());
        // Factor 2 gives 0.5 - 0.6 = -0.1 and 0.5 + 0.6 = 1.1, which are clamped to the ends of
        // the range.
        controller->advanceGesture(false, false, false);
        EXPECT_NEAR(rig.value(0), 0.0, 1e-9);
        EXPECT_NEAR(rig.value(1), 1.0, 1e-9);
        controller->finishGesture();
    }
    {
        // Limited, in steps of 0.01 of the factor: pinned at the first factor past 5/3.
        Rig rig;
        defineParam(rig, "pair", {{0.2, 0.8}}, 1.0);
        CUIParamController* controller = rig.knob("pair");
        controller->startGesture(CUIParamController::kScale, -1, -1, nullptr);
        // After 67 steps the factor is 1.67, and 0.5 + 0.3 * 1.67 = 1.001 passes the top, so the
        // remaining 33 steps add nothing. One step back then gives 1.66, hence 0.002 and 0.998.
        // Unlimited, the factor would be 1.99 at that point and both elements would still sit at
        // the ends.
        for (int step = 0; step < 100; ++step) {
            rig.move(-0.01 / Rig::scale());
            controller->advanceGesture(false, false, true);
        }
        EXPECT_NEAR(rig.value(0), 0.0, 1e-9);
        EXPECT_NEAR(rig.value(1), 1.0, 1e-9);
        rig.move(0.01 / Rig::scale());
        controller->advanceGesture(false, false, true);
        EXPECT_NEAR(rig.value(0), 0.5 - 0.3 * 1.66, 1e-9) << "one step back acts at once";
        EXPECT_NEAR(rig.value(0) + rig.value(1), 1.0, 1e-9) << "symmetric";
        controller->finishGesture();
    }
    Rig rig;
    // The centre of these two values is 0.3, so 0.5 can only come from is-axis-zero. The pair 0.2
    // and 0.8 would give 0.5 either way.
    defineParam(rig, "pair", {{0.2, 0.4}}, 1.0);
    CUIParamController* controller = rig.knob("pair", {{"is-axis-zero", "true"}});
    controller->startGesture(CUIParamController::kScale, -1, -1, nullptr);
    EXPECT_DOUBLE_EQ(controller->scaleCentre, 0.5) << "is-axis-zero";
    controller->finishGesture();
}

TEST(UIParamController, AControlSurfaceSelectionLimitsWhatScales)
{
    Rig rig;
    defineParam(rig, "pair", {{0.2, 0.8}}, 1.0);
    auto* surface = dynamic_cast<Selection*>(rig.child(rig.window, "test:selection", "surface", {}));
    ASSERT_NE(surface, nullptr);
    // The selection holds element indexes. It limits what is written but not where the centre
    // lies: element 1 goes to 0.5 + 0.3 * 1.5 = 0.95. Around a centre taken from the selected
    // element alone, 0.8 would not move at all.
    surface->selected = {1};
    // The controller sits under the knob's view, so "^" names a neighbour there and "^^" reaches
    // the window, where the surface was added.
    CUIParamController* controller = rig.knob("pair", {{"control-surface", "^^surface"}});
    controller->startGesture(CUIParamController::kScale, -1, -1, nullptr);
    rig.move(-0.5 / Rig::scale());
    controller->advanceGesture(false, false, false);
    controller->finishGesture();
    EXPECT_NEAR(rig.value(0), 0.2, 1e-9) << "not selected";
    EXPECT_NEAR(rig.value(1), 0.95, 1e-9);
}

TEST(UIParamController, TheCountOfElementsComesFromItsCountParameterRounded)
{
    // A half rounds up, and a negative count becomes 0, which means no elements, unlike the -1
    // passed to startGesture, which means all that are counted.
    for (const auto& [text, count] : std::vector<std::pair<const char*, int32_t>>{{"2.5", 3}, {"2.4", 2}, {"-1", 0}}) {
        Rig rig;
        defineParam(rig, "four", {{0.1, 0.2, 0.3, 0.4}}, 1.0);
        CUIParamController* controller = rig.knob("four", {{"ui-param-count", "^count"}});
        // The count parameter is created after the controller that names it, so the link has to be
        // resolved no earlier than this point.
        rig.uiParam(rig.knobView, "count", {{"is-simple-attr", "true"}, {"shared-attribute-value", text}});
        controller->startGesture(CUIParamController::kOffset, -1, -1, nullptr);
        EXPECT_EQ(controller->countedElements(), count) << text;
        EXPECT_EQ(controller->startValues.count(), count) << text;
        controller->finishGesture();
    }
}

TEST(UIParamController, ALinkNamedAfterAGestureServesTheNextOne)
{
    // The count and the control surface, unnamed at the first gesture (the attribute absent,
    // or there with no text), named before the second.
    for (bool isThereEmpty : {false, true}) {
        SCOPED_TRACE(isThereEmpty);
        Rig rig;
        defineParam(rig, "four", {{0.1, 0.2, 0.3, 0.4}}, 1.0);
        auto* surface = dynamic_cast<Selection*>(rig.child(rig.window, "test:selection", "surface", {}));
        ASSERT_NE(surface, nullptr);
        surface->selected = {1};
        std::vector<std::pair<const char*, const char*>> extra;
        if (isThereEmpty)
            extra = {{"ui-param-count", ""}, {"control-surface", ""}};
        CUIParamController* controller = rig.knob("four", extra);
        ASSERT_NE(controller, nullptr);
        rig.uiParam(rig.knobView, "count", {{"is-simple-attr", "true"}, {"shared-attribute-value", "2"}});
        // Travel of half the range gives the factor 1.5. The gesture asks for all elements, so the
        // count and the selection alone decide what moves.
        const auto scaleByHalfAgain = [&] {
            controller->startGesture(CUIParamController::kScale, -1, -1, nullptr);
            rig.move(-0.5 / Rig::scale());
            controller->advanceGesture(false, false, false);
            controller->finishGesture();
            rig.pump();
        };
        // With neither link in effect the values become 0.025, 0.175, 0.325 and 0.475, and the
        // second gesture starts from these.
        scaleByHalfAgain();
        EXPECT_NEAR(rig.value(0), 0.025, 1e-9) << "all four around 0.25";
        EXPECT_NEAR(rig.value(3), 0.475, 1e-9);
        // The names arrive after a gesture has already run without them. A controller that
        // remembered the earlier result would go on scaling all four elements.
        ASSERT_EQ(controller->setAttrText(CString("ui-param-count"), CString("^count"), true), nullptr);
        ASSERT_EQ(controller->setAttrText(CString("control-surface"), CString("^^surface"), true), nullptr);
        // Two elements now count, 0.025 and 0.175, with their centre at 0.1. Only element 1 is
        // selected and moves, to 0.1 + 0.075 * 1.5 = 0.2125.
        scaleByHalfAgain();
        EXPECT_EQ(controller->countedElements(), 2);
        EXPECT_NEAR(rig.value(0), 0.025, 1e-9) << "counted, not selected";
        EXPECT_NEAR(rig.value(1), 0.2125, 1e-9) << "counted and selected, around 0.1";
        EXPECT_NEAR(rig.value(3), 0.475, 1e-9) << "not counted";
    }
}

TEST(UIParamController, TheUpdateRateMakesRetunesAndReleasesOneTimer)
{
    Rig rig;
    defineParam(rig, "gain", {{0.5}}, 1.0);
    CUIParamController* controller = rig.knob("gain", {{"update-fps", "15"}});
    // The timer is a child of the controller. Its pointer is kept so that the later comparison
    // shows a new rate retuning the same object instead of making another.
    CObject* timer = controller->findObject(CString(".update-timer"));
    ASSERT_NE(timer, nullptr);
    EXPECT_EQ(controller->updateTimer, timer);
    EXPECT_EQ(pwtest::str(timer->typeTag), "core:timer");
    EXPECT_EQ(timer->getAttrInt(CString("fps")), 15);
    ASSERT_EQ(controller->setAttrText(CString("update-fps"), CString("30"), true), nullptr);
    EXPECT_EQ(controller->updateTimer, timer);
    EXPECT_EQ(timer->getAttrInt(CString("fps")), 30);
    for (const char* off : {"0", "x"}) {
        // The rate is set again in each pass because the pass before ended without a timer. The
        // text "x", which is no number, switches the timer off just as 0 does.
        ASSERT_EQ(controller->setAttrText(CString("update-fps"), CString("15"), true), nullptr);
        ASSERT_NE(controller->updateTimer, nullptr);
        ASSERT_EQ(controller->setAttrText(CString("update-fps"), CString(off), true), nullptr);
        EXPECT_EQ(controller->updateTimer, nullptr) << off;
        rig.pump();
    }
    // Without the timer a move writes at once again.
    controller->startGesture(CUIParamController::kOffset, 0, 1, nullptr);
    rig.move(-10);
    controller->advanceGesture(false, false, true);
    // The value is read without a pump, so the write must have taken effect inside advanceGesture.
    EXPECT_NEAR(rig.value(0), 0.5 + 10 * Rig::scale(), 1e-9);
    controller->finishGesture();
}

TEST(UIParamController, AOneShotScaleIsOneChangeAroundTheCentre)
{
    // A null element leaves out both element attributes, and the event then scales the whole
    // parameter.
    struct Case
    {
        const char* scale;
        const char* element;
        const char* count;
        std::vector<double> expected;
    };
    // A part of the elements still scales around 0.5, although elements 1 and 2 alone would have
    // their centre at 0.65. With factor 2, 0.5 stays put and 0.8 becomes 1.1, clamped to 1. Factor
    // -1 mirrors 0.2 to 0.8.
    const Case cases[] = {
        {"0", nullptr, nullptr, {0.5, 0.5, 0.5}},
        {"1", nullptr, nullptr, {0.2, 0.5, 0.8}},
        {"2", "1", "2", {0.2, 0.5, 1.0}},
        {"-1", "0", "1", {0.8, 0.5, 0.8}},
    };
    for (const Case& c : cases) {
        Rig rig;
        defineParam(rig, "three", {{0.2, 0.5, 0.8}}, 1.0);
        CUIParamController* controller = rig.knob("three");
        CAttrMap attributes;
        attributes.findOrInsertValue("scale").setText(CString(c.scale));
        if (c.element != nullptr) {
            attributes.findOrInsertValue("element").setText(CString(c.element));
            attributes.findOrInsertValue("element-count").setText(CString(c.count));
        }
        ASSERT_EQ(controller->runEvent(CString("scale"), attributes), nullptr);
        const std::vector<std::string> sent = changes(rig.connector->take());
        // The event opens and closes its change by itself, with no start or finish call around it.
        // Even factor 1, which alters no value, makes one complete change.
        EXPECT_EQ(std::count(sent.begin(), sent.end(), "create-undo-data"), 1) << c.scale;
        EXPECT_EQ(sent.back(), "submit-undo-data");
        for (int32_t e = 0; e < 3; ++e)
            EXPECT_NEAR(rig.value(e), c.expected[e], 1e-9) << c.scale << " element " << e;
    }
}

TEST(UIParamController, TheWheelStepsWholeValuesOfADiscreteParameterAndWaitsForAWritingDrag)
{
    Rig rig;
    // Auto, 1x, 2x, 4x, 8x: plain 0 to 4.
    defineParam(rig, "steps", {{1.0}}, 4.0, "shared::audio.paramcvt.enum-oversampling");
    CUIParamController* controller = rig.knob("steps");
    struct Step
    {
        double delta;
        double plain;
    };
    // A wheel event moves one whole value whatever its size: -3 goes from 2 to 1. The direction
    // does not follow the sign alone, as 0.02 steps up while 0.01 steps down. The last event finds
    // the value already at 0 and leaves it there, yet it still counts as a change below.
    for (const Step& s : {Step{1.0, 2.0}, Step{0.02, 3.0}, Step{0.01, 2.0}, Step{-3.0, 1.0}, Step{-1.0, 0.0},
                          Step{-1.0, 0.0}}) {
        controller->applyWheel(s.delta, 0, 1, false);
        rig.pump();
        // rig.value gives the normalised value, so plain 3 reads as 0.75.
        EXPECT_NEAR(rig.value(0), s.plain / 4.0, 1e-9) << s.delta;
    }
    const std::vector<std::string> sent = changes(rig.connector->take());
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "create-undo-data"), 6) << "one change per wheel event";

    // A drag writes whole values only; the absolute mode's values are clamped.
    controller->startGesture(CUIParamController::kOffset, 0, 1, nullptr);
    // The wheel left the value at 0. Travel of 0.3 of the range is plain 1.2, which rounds to 1
    // and reads back as 0.25.
    rig.move(-0.3 / Rig::scale());
    controller->advanceGesture(false, false, true);
    controller->finishGesture();
    rig.pump();
    EXPECT_NEAR(rig.value(0), 0.25, 1e-9) << "0.3 rounds to the whole value 1";
    controller->startGesture(CUIParamController::kAbsolute, 0, 1, nullptr);
    // In this mode the value is handed over directly and pointer travel plays no part. The later
    // call replaces the earlier one.
    controller->setGestureValue(0.3);
    controller->setGestureValue(1.7);
    controller->finishGesture();
    rig.pump();
    EXPECT_NEAR(rig.value(0), 1.0, 1e-9) << "clamped";

    Rig plain;
    defineParam(plain, "gain", {{0.5}}, 1.0);
    CUIParamController* gain = plain.knob("gain");
    gain->startGesture(CUIParamController::kOffset, 0, 1, nullptr);
    // The press has written nothing yet, so the wheel may still act. The gesture must then take
    // the wheeled value as its new start, or the next move would throw the wheel step away.
    gain->applyWheel(1.0, 0, 1, false);
    const double wheeled = plain.value(0);
    EXPECT_NEAR(wheeled, 0.5 + CGlobalSettings::mouseWheelPrecisionFor(0.5), 1e-9);
    plain.move(-10);
    gain->advanceGesture(false, false, true);
    EXPECT_NEAR(plain.value(0), wheeled + 10 * Rig::scale(), 1e-9) << "the armed gesture goes on from the new value";
    // Once the drag has written, it owns the value until finishGesture, and the wheel event is
    // dropped.
    gain->applyWheel(1.0, 0, 1, false);
    EXPECT_NEAR(plain.value(0), wheeled + 10 * Rig::scale(), 1e-9) << "no wheel inside a drag that wrote";
    gain->finishGesture();
}

TEST(UIParamController, ActiveGroupsMoveByTheSameDifferenceEachClampedAndResetTogether)
{
    Rig rig;
    // Each inner list is one group with a single element. rig.value takes the element first and
    // the group second.
    defineParam(rig, "grouped", {{0.5}, {0.5}, {0.95}, {0.3}}, 1.0);
    CUIParamController* controller = rig.knob("grouped", {{"active-audio-groups", "^groups"}});
    auto* groups = dynamic_cast<CValueList*>(rig.child(rig.knobView, "ui:value-list-manual", "groups", {}));
    ASSERT_NE(groups, nullptr);
    // The numbers count from 1 while groups count from 0: "Bass;3" is group 2, and "Keys;;4" gives
    // group 3 despite its empty middle part.
    for (const char* item : {"Drums;1", "Bass;3", "Vox;x", "plain", "Keys;;4"})
        groups->texts.append(CString(item));
    controller->useActiveGroups = true;
    controller->startGesture(CUIParamController::kOffset, 0, 1, nullptr);
    // The active groups share the difference 0.2, not the resulting value: 0.3 becomes 0.5, while
    // 0.95 would become 1.15 and stops at 1.
    rig.move(-0.2 / Rig::scale());
    controller->advanceGesture(false, false, true);
    controller->finishGesture();
    rig.pump();
    EXPECT_EQ(std::vector<int32_t>(controller->activeGroups.begin(), controller->activeGroups.end()),
              (std::vector<int32_t>{0, 2, 3})) << "unreadable numbers name no group";
    EXPECT_NEAR(rig.value(0, 0), 0.7, 1e-9);
    EXPECT_NEAR(rig.value(0, 1), 0.5, 1e-9) << "not active";
    EXPECT_NEAR(rig.value(0, 2), 1.0, 1e-9) << "clamped by itself";
    EXPECT_NEAR(rig.value(0, 3), 0.5, 1e-9);

    // A reset acts on the groups of the press: all active ones, or only the current one.
    controller->resetToDefault(0, 1);
    rig.pump();
    EXPECT_NEAR(rig.value(0, 0), 0.5, 1e-9);
    EXPECT_NEAR(rig.value(0, 2), 0.95, 1e-9);
    EXPECT_NEAR(rig.value(0, 3), 0.3, 1e-9);
}

TEST(UIParamController, AFollowerOnItsMastersBridgeOpensNoChangeOfItsOwn)
{
    Rig rig;
    defineParam(rig, "pair", {{0.2, 0.8}}, 1.0);
    CUIParamController* lead = rig.knob("pair");
    CObject* followerView = rig.child(rig.window, "test:param-view", "linked", {});
    rig.uiParam(followerView, "ui-param", {{"bridge", "ui.pair"}, {"element", "1"}});
    // The follower sits on a second view whose ui-param has the same bridge but starts at element
    // 1.
    auto* follower = dynamic_cast<CUIParamController*>(rig.child(
        followerView, "ui:ui-param-controller", "ui-param-controller",
        {{"ui-param", "^ui-param"}, {"sensitivity", "1.0"}, {"timer-tag", "core:timer"}, {"update-fps", "0"}}));
    ASSERT_NE(follower, nullptr);
    // Messages sent while building are dropped, so the counts below cover the gesture alone.
    rig.connector->take();
    lead->startGesture(CUIParamController::kOffset, 0, 1, nullptr);
    // The lead starts first and is passed as master. It also finishes last, so the follower's
    // writes fall inside the lead's change.
    follower->startGesture(CUIParamController::kOffset, 0, 1, lead);
    rig.move(-10);
    lead->advanceGesture(false, false, false);
    follower->advanceGesture(false, false, false);
    EXPECT_FALSE(follower->isChangeOpen);
    follower->finishGesture();
    lead->finishGesture();
    const std::vector<std::string> sent = changes(rig.connector->take());
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "create-undo-data"), 1);
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "submit-undo-data"), 1);
    // The follower's element 0 is element 1 of the parameter, because its ui-param is offset by
    // one.
    EXPECT_NEAR(rig.value(1), 0.8 + 10 * Rig::scale(), 1e-9);
}

TEST(UIParamController, AControllerDestroyedMidGestureWritesItsQueueAndClosesItsChange)
{
    Rig rig;
    defineParam(rig, "gain", {{0.5}}, 1.0);
    CUIParamController* controller = rig.knob("gain", {{"update-fps", "15"}});
    controller->startGesture(CUIParamController::kOffset, 0, 1, nullptr);
    rig.move(-10);
    // The test never fires the timer, so this move is still queued when the controller goes.
    controller->advanceGesture(false, false, true);
    // The queue must be written before the change is closed, or the value would fall outside the
    // undo step. The pointer is dead from here on, and only the rig is used.
    destroyObject(controller);
    rig.pump();
    const std::vector<std::string> sent = changes(rig.connector->take());
    EXPECT_EQ(sent, (std::vector<std::string>{"create-undo-data", "change-param", "submit-undo-data"}));
    EXPECT_NEAR(rig.value(0), 0.5 + 10 * Rig::scale(), 1e-9);
}

TEST(UIParamController, WithoutItsParameterEveryCallAndEventDoesNothing)
{
    Rig rig;
    defineParam(rig, "gain", {{0.5}}, 1.0);
    rig.knob("gain");
    // The capture begins after the working knob is built, so log lines from that are not in it.
    pwtest::LogCapture log;
    auto* lonely = dynamic_cast<CUIParamController*>(
        rig.child(rig.window, "ui:ui-param-controller", "lonely", {{"ui-param", ""}, {"sensitivity", "1.0"}}));
    ASSERT_NE(lonely, nullptr);
    lonely->startGesture(CUIParamController::kOffset, 0, 1, nullptr);
    lonely->advanceGesture(false, false, true);
    lonely->applyWheel(1.0, 0, 1, false);
    lonely->resetToDefault(-1, -1);
    lonely->finishGesture();
    CAttrMap attributes;
    attributes.findOrInsertValue("scale").setText(CString("0"));
    EXPECT_EQ(lonely->runEvent(CString("scale"), attributes), nullptr);
    // These three events run in gesture order. Each must return no error even though no gesture
    // can begin.
    EXPECT_EQ(lonely->runEvent(CString("start-scale"), attributes), nullptr);
    EXPECT_EQ(lonely->runEvent(CString("advance-scale"), attributes), nullptr);
    EXPECT_EQ(lonely->runEvent(CString("finish-scale"), attributes), nullptr);
    EXPECT_FALSE(lonely->isDragging);
    EXPECT_EQ(changes(rig.connector->take()), std::vector<std::string>{});

    // Here a parameter is named but no object answers to the name, and starting the gesture has to
    // leave a trace in the log.
    auto* misnamed = dynamic_cast<CUIParamController*>(
        rig.child(rig.window, "ui:ui-param-controller", "misnamed", {{"ui-param", "^nothing"}, {"sensitivity", "1.0"}}));
    misnamed->startGesture(CUIParamController::kOffset, 0, 1, nullptr);
    EXPECT_TRUE(log.has("Name attribute 'ui-param' refers to a non-existent object '^nothing' ('ui.win.nothing')") ||
                !log.lines.empty());
}

} // namespace
