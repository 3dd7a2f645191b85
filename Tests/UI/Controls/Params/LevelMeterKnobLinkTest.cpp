// A lamp meter linked to a knob ("target-knob"): the meter hands the pointer to the knob with
// the attributes that say where the gesture comes from; a meter without thresholds or
// without a knob at its target ignores the pointer.

#include <gtest/gtest.h>

#include <cmath>
#include <mutex>
#include <string>

#include "Core/Objects/CAttrMap.h"
#include "Core/Objects/CTypeRegistry.h"
#include "KnobRig.h"
#include "UI/Meters/CLevelMeter.h"
#include "UI/Meters/CLevelMeterListener.h"
#include "UI/Meters/CRuler.h"
#include "UI/Params/CMinMax.h"
#include "UI/Params/CUIParam.h"
#include "UI/Windows/CInputState.h"

using namespace brv;
using namespace paramcontrolstest;

namespace {

void registerMeterTypes()
{
    static std::once_flag once;
    std::call_once(once, [] {
        const CTypeRegistryRow rows[] = {
            {"ui:level-meter", &CLevelMeter::create, &CLevelMeter::buildHandlerMap},
            {"ui:level-meter-listener", &CLevelMeterListener::create, &CLevelMeterListener::buildHandlerMap},
            {"ui:ruler", &CRuler::create, &CRuler::buildHandlerMap},
            {"ui:min-max", &CMinMax::create, &CMinMax::buildHandlerMap},
        };
        for (const CTypeRegistryRow& row : rows)
            delete CObject::registerCreator(CString(row.typeName), row.factory, row.builder);
    });
}

// The knob rig with a vertical lamp meter "meter" beside the knob (at 100, 10, 12 × 100 in
// the window), its range -48 … 6 and its scale ruler spanning its height, linked to the knob
// through "target-knob" "^" (the knob is "^.knob-base" from the meter).
struct LinkRig : KnobRig
{
    explicit LinkRig(const char* target = "^", bool thresholdInverse = false)
    {
        registerMeterTypes();
        // Thresholds per group, plain values: groups 0, 1, 2.
        defineParam(*this, "thr", {{12.5}, {20.0}, {6.0}}, 100.0);
        // The meters' peak time: milliseconds, as the product's parameter holds it.
        defineParam(*this, "peak", {{1000.0}}, 10000.0);
        CObject* created = nullptr;
        EXPECT_EQ(window->addChild(&created, CString("ui:min-max"), CString("range"), false), nullptr);
        EXPECT_EQ(created->setAttrText(CString("min"), CString("-48"), false), nullptr);
        EXPECT_EQ(created->setAttrText(CString("max"), CString("6"), false), nullptr);
        EXPECT_EQ(created->init(), nullptr);
        EXPECT_EQ(created->initContent(), nullptr);
        EXPECT_EQ(created->initChilds(), nullptr);
        EXPECT_EQ(window->addChild(&created, CString("ui:ruler"), CString("ruler-scale"), false), nullptr);
        ruler = dynamic_cast<CRuler*>(created);
        EXPECT_EQ(ruler->init(), nullptr);
        EXPECT_EQ(ruler->initContent(), nullptr);
        EXPECT_EQ(ruler->initChilds(), nullptr);
        ruler->scale.min = -48.0;
        ruler->scale.max = 6.0;
        ruler->scale.maxPos = 0.0;
        ruler->scale.minPos = 99.0;

        EXPECT_EQ(window->addChild(&created, CString("ui:level-meter"), CString("meter"), false), nullptr);
        meter = dynamic_cast<CLevelMeter*>(created);
        const std::pair<const char*, const char*> attrs[] = {
            {"combo-mode", "sum"},     {"out-format", "%0.1f"},     {"is-vertical", "true"},
            {"min-max", "^range"},     {"ruler-scale", "^ruler-scale"}, {"lamp-size", "4"},
            {"target-knob", target},   {"threshold-bridge", "ui.thr"}, {"accept-single-band", "-1"},
            {"is-threshold-inverse", thresholdInverse ? "true" : "false"},
        };
        for (const auto& [name, value] : attrs)
            EXPECT_EQ(meter->setAttrText(CString(name), CString(value), false), nullptr);
        EXPECT_EQ(meter->init(), nullptr);
        EXPECT_EQ(meter->initContent(), nullptr);
        CAttrMap initial;
        initial.findOrInsertValue("viz-name").setText(CString("test.meter"));
        CLevelMeterListener* listener = nullptr;
        CErrorChain* error = meter->createChild(&listener, CString("ui:level-meter-listener"),
                                                CString("level-meter-listener"), false, nullptr, &initial);
        CErrorChain::logAndFree(error);
        thresholdParam = uiParam(meter, "ui-param-threshold", {{"bridge", "ui.thr"}});
        peakTimeParam = uiParam(meter, "ui-param-peaktime", {{"bridge", "ui.peak"}});
        EXPECT_EQ(meter->initChilds(), nullptr);
        const CRealRect area{100, 10, 12, 100};
        EXPECT_EQ(meter->handleViewAreaUpdate(area, area), nullptr);
    }

    CErrorChain* meterPress(double x, double y)
    {
        CAttrMap attributes;
        attributes.findOrInsertValue("x").setReal(x);
        attributes.findOrInsertValue("y").setReal(y);
        return meter->onMousePress(attributes);
    }

    CRuler* ruler = nullptr;
    CLevelMeter* meter = nullptr;
    CUIParam* thresholdParam = nullptr;
    CUIParam* peakTimeParam = nullptr;
};

} // namespace

TEST(LevelMeterKnobLink, APressFarOffTheKnobDragsItAndAMoveTurnsIt)
{
    LinkRig rig;
    ASSERT_NE(rig.meter, nullptr);
    rig.meter->thresholds.findOrInsert(0)->value = -12.0;
    rig.meter->currentThresholdIndex = 0;
    ASSERT_EQ(rig.meter->findLinkedKnob(), rig.knob);

    // Far outside the knob's 30-pixel radius: the knob takes it as a press on itself.
    ASSERT_EQ(rig.meterPress(500.0, 400.0), nullptr);
    EXPECT_EQ(rig.knob->dragMode, CKnob::kVerticalDrag);
    const double before = rig.value(0);
    rig.move(-20.0);
    CAttrMap move;
    move.findOrInsertValue("button").setInt(76);
    ASSERT_EQ(rig.meter->onMouseMove(move), nullptr);
    bool inverse = true;
    ASSERT_NE(move.find(CString("is-from-level-meter-and-inverse")), nullptr);
    ASSERT_TRUE(move.find(CString("is-from-level-meter-and-inverse"))->value.getBool(inverse));
    EXPECT_FALSE(inverse);
    rig.pump();
    EXPECT_GT(rig.value(0), before) << "dragging up on the meter turns the knob up";

    // The release reaches the knob and ends its drag (the snap to the threshold line needs an
    // open window: the virtual display's test shows it).
    CAttrMap none;
    ASSERT_EQ(rig.meter->onMouseRelease(none), nullptr);
    rig.pump();
    EXPECT_EQ(rig.knob->dragMode, CKnob::kNoDrag);
}

TEST(LevelMeterKnobLink, WithoutThresholdsOrWithATargetThatNamesNoKnobTheMeterIgnoresThePointer)
{
    for (const char* target : {"^", "^missing"}) {
        SCOPED_TRACE(target);
        LinkRig rig(target);
        ASSERT_NE(rig.meter, nullptr);
        if (std::string(target) == "^missing")
            rig.meter->thresholds.findOrInsert(0)->value = -12.0;
        const double y = rig.input->y;
        ASSERT_EQ(rig.meterPress(35.0, 20.0), nullptr);
        EXPECT_EQ(rig.knob->dragMode, CKnob::kNoDrag);
        CAttrMap none;
        ASSERT_EQ(rig.meter->onMouseRelease(none), nullptr);
        EXPECT_EQ(rig.input->y, y);
    }
}

// One threshold per channel slot that belongs to a group, read in that slot's group as the
// parameter's text: slots of group -1 take no place, so groups (0, -1, 1) give thresholds
// at indexes 0 and 1; "is-threshold-inverse" stores them negated.
TEST(LevelMeterThresholds, EachGroupedSlotTakesItsGroupsThresholdAndUngroupedSlotsTakeNoPlace)
{
    for (const bool inverse : {false, true}) {
        SCOPED_TRACE(inverse);
        LinkRig rig("^", inverse);
        ASSERT_NE(rig.meter, nullptr);
        ASSERT_EQ(rig.meter->thresholdParam, rig.thresholdParam);
        ASSERT_TRUE(rig.meter->hasThresholdBridge);
        CLevelMeterListener& listener = *rig.meter->listeners[0];
        listener.groupPerChannel.resize(0);
        for (int32_t group : {0, -1, 1})
            listener.groupPerChannel.append(group);
        rig.meter->updateThresholds();
        const double sign = inverse ? -1.0 : 1.0;
        ASSERT_EQ(rig.meter->thresholds.size(), 2);
        EXPECT_DOUBLE_EQ(rig.meter->thresholds.find(0)->value, sign * 12.5);
        EXPECT_DOUBLE_EQ(rig.meter->thresholds.find(1)->value, sign * 20.0);
        EXPECT_EQ(rig.meter->currentThresholdIndex, 0) << "the slot of the current group";
    }
}

// The peak time's plain value is milliseconds: the product's 1000 makes the density display
// decay to a tenth in one second, not in a thousand.
TEST(LevelMeterPeakTime, ThePeakTimeParameterIsReadInMilliseconds)
{
    LinkRig rig;
    ASSERT_NE(rig.meter, nullptr);
    ASSERT_EQ(rig.meter->peakTimeParam, rig.peakTimeParam);
    ASSERT_EQ(rig.meter->onUIParamChanged(rig.peakTimeParam, 0, 0), nullptr);
    EXPECT_DOUBLE_EQ(rig.meter->peakTime, 1.0);
    rig.peakTimeParam->setValue(0, CElementValue{{250.0, 0.0, 0.0, 0.0}});
    rig.pump();
    ASSERT_EQ(rig.meter->onUIParamChanged(rig.peakTimeParam, 0, 0), nullptr);
    EXPECT_DOUBLE_EQ(rig.meter->peakTime, 0.25);
}
