/*
 * Checks how the global settings object turns attribute texts into the fields that the UI reads:
 * precisions become multipliers, switches become booleans and the oversampling level an integer.
 * The fixture creates the object under "ui"; its tests store a text and then read the public
 * field, so the conversion is seen to happen at the store. A last test builds its own tree,
 * because there the attribute is a link to another object that must exist before the settings do.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "BehaviourTestSupport.h"
#include "Core/Support/EventTestTypes.h"
#include "Core/Support/TreeTestSupport.h"
#include "Support/RootTree.h"
#include "Support/TestSupport.h"
#include "UI/Behaviour/CGlobalSettings.h"

using namespace brv;

namespace {

// The settings object under "ui", writable while the shared root exists.
class CGlobalSettingsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        behaviourtest::registerBehaviourTypes();
        CObject* created = nullptr;
        ASSERT_EQ(tree.ui->createChild(&created, CString("ui:global-settings"), CString("global-settings"), false,
                                       nullptr, nullptr),
                  nullptr);
        // A null here means that the tag created an object of another type.
        settings = dynamic_cast<CGlobalSettings*>(created);
        ASSERT_NE(settings, nullptr);
    }

    // Expects no error even for texts that do not convert: a bad value shows in the field, not as
    // a failure of the store.
    void set(const char* name, const char* text)
    {
        ASSERT_EQ(settings->setAttrText(CString(name), CString(text), true), nullptr) << name << "=" << text;
    }

    // Members are destroyed in reverse order: the tree goes first, then the scope, then the root
    // that the scope refers to. The settings pointer is not owned by the fixture.
    pwtest::RootTree shared;
    treetest::SharedRootScope sharedScope{shared.root};
    eventtest::EventTree tree;
    CGlobalSettings* settings = nullptr;
};

TEST_F(CGlobalSettingsTest, PrecisionsBecomeMultipliersAndTextsThatAreNoNumberCountAsZero)
{
    struct Row
    {
        const char* name;
        const char* text;
        double expected;
        double tolerance;   // 0: to the last few bits
    };
    // The largest double below 0.025. At precision 1 the wheel's multiplier is 0.2 times this
    // base, about 0.005.
    const double wheelBase = std::nextafter(0.025, 0.0);
    // The rows follow first * base^x: drag 0.05 * 0.02^x, wheel 0.2 * 0.025^x, shift 2/3 * 0.15^x.
    // For drag at 0.8, 0.02^0.8 is about 0.04373, and 0.05 times that is 0.0021867. A text that is
    // no number gives x = 0 and so the first factor.
    const Row rows[] = {
        {"drag-precision", "0", 0.05, 0},
        {"drag-precision", "0.8", 0.0021867, 5e-8},
        {"drag-precision", "1", 0.001, 1e-15},
        {"drag-precision", "2", 0.05 * 0.0004, 1e-17},   // not clamped
        {"drag-precision", "x", 0.05, 0},
        {"mouse-wheel-precision", "0", 0.2, 0},
        {"mouse-wheel-precision", "0.5", 0.0316228, 5e-8},
        {"mouse-wheel-precision", "1", 0.2 * wheelBase, 1e-15},
        {"mouse-wheel-precision", "x", 0.2, 0},
        {"shift-key-precision", "0", 0.6666666666666666, 0},
        {"shift-key-precision", "0.5", 0.2581989, 5e-8},
        {"shift-key-precision", "1", 0.1, 1e-15},
        {"shift-key-precision", "x", 0.6666666666666666, 0},
        // Decimal commas are read as the attribute values read them.
        {"drag-precision", "0,8", 0.0021867, 5e-8},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.name) + " " + row.text);
        // A different value first, so that each row's store is seen.
        set(row.name, "0.3");
        set(row.name, row.text);
        const std::string name(row.name);
        // Names other than the first two fall through to the shift key's field, so a row for a new
        // setting needs a branch of its own here.
        const double got = name == "drag-precision"          ? settings->dragPrecision
                           : name == "mouse-wheel-precision" ? settings->mouseWheelPrecision
                                                             : settings->shiftKeyPrecision;
        if (row.tolerance == 0)
            EXPECT_DOUBLE_EQ(got, row.expected);
        else
            EXPECT_NEAR(got, row.expected, row.tolerance);
    }
}

TEST_F(CGlobalSettingsTest, APrecisionWhoseMultiplierIsNoFiniteNumberAboveZeroTakesTheZeroValue)
{
    // The shared settings are files any of the maker's plug-ins (or a hand) may write: a
    // value far out of range must not stop drags (0) or make them jump (infinity).
    const char* texts[] = {"1000", "-1000", "1000000", "-1000000"};
    // With x = 1000 the power underflows to 0, with x = -1000 it overflows to infinity; both have
    // to give the value of x = 0. The store of 0.5 before it moves each field away from that
    // value, so a store that did nothing would be noticed.
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        set("drag-precision", "0.5");
        set("mouse-wheel-precision", "0.5");
        set("shift-key-precision", "0.5");
        set("drag-precision", text);
        set("mouse-wheel-precision", text);
        set("shift-key-precision", text);
        EXPECT_DOUBLE_EQ(settings->dragPrecision, 0.05);
        EXPECT_DOUBLE_EQ(settings->mouseWheelPrecision, 0.2);
        EXPECT_DOUBLE_EQ(settings->shiftKeyPrecision, 0.6666666666666666);
    }
    // Just inside the range a large x still gives its own, tiny but usable, value.
    set("drag-precision", "100");
    // 0.05 * 0.02^100 is about 6e-172, which a double still holds.
    EXPECT_GT(settings->dragPrecision, 0.0);
    EXPECT_LT(settings->dragPrecision, 1e-160);
}

TEST_F(CGlobalSettingsTest, SwitchesAndTheLevelTakeTheirValuesAndFallBackWhenTheyDoNotConvert)
{
    // The fields before any attribute is stored. The drag multiplier is then 0.0, not the 0.05
    // that a stored "0" gives, as the conversion runs on a store.
    EXPECT_FALSE(settings->isBuiltinRefresh);
    EXPECT_FALSE(settings->isRadialKnobMode);
    EXPECT_TRUE(settings->isShowKnobLabels);
    EXPECT_TRUE(settings->isShowVirtualKeyboard);
    EXPECT_FALSE(settings->isTabletMode);
    EXPECT_EQ(settings->oversamplingLevel, 0);
    EXPECT_EQ(settings->dragPrecision, 0.0);

    struct Row
    {
        const char* name;
        // A pointer to member, so that one loop can check each switch through its own field.
        bool CGlobalSettings::*field;
    };
    const Row rows[] = {
        {"builtin-refresh", &CGlobalSettings::isBuiltinRefresh},
        {"radial-knob-mode", &CGlobalSettings::isRadialKnobMode},
        {"show-knob-labels", &CGlobalSettings::isShowKnobLabels},
        {"show-virtual-keyboard", &CGlobalSettings::isShowVirtualKeyboard},
        {"tablet-mode", &CGlobalSettings::isTabletMode},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        set(row.name, "true");
        EXPECT_TRUE(settings->*row.field);
        set(row.name, "false");
        EXPECT_FALSE(settings->*row.field);
        set(row.name, "true");
        set(row.name, "maybe");
        // The "true" stored before it makes the fall to off visible. The two switches that start
        // as on also go off here, so a bad text does not bring back the starting value.
        EXPECT_FALSE(settings->*row.field) << "a value that is no boolean is off";
    }

    set("oversampling-level", "3");
    EXPECT_EQ(settings->oversamplingLevel, 3);
    set("oversampling-level", "two");
    EXPECT_EQ(settings->oversamplingLevel, 0);
}

TEST(CGlobalSettingsLinks, TheDocumentsLinksToTheSharedSettingsConvertEveryChange)
{
    // The fixture is not used, as its SetUp would create the settings before the link's source
    // exists.
    behaviourtest::registerBehaviourTypes();
    pwtest::RootTree shared;
    treetest::SharedRootScope sharedScope{shared.root};
    eventtest::EventTree tree;
    // "ui.global-data.drag-precision" as the shared-attribute objects hold it.
    CObject* data = tree.add("core:object", "global-data");
    // The item and its attribute share one name, so the name appears twice in the link below: once
    // in the path and once as the attribute.
    CObject* item = tree.add("core:object", "drag-precision", data);
    ASSERT_EQ(item->setAttrText(CString("drag-precision"), CString("0.8"), true), nullptr);

    CAttrMap initial;
    // Passed to createChild as an initial attribute, so the link is in place when the object is
    // set up and the first value, 0.8, is already converted.
    initial.findOrInsertValue("drag-precision").setText(CString("{*/ui.global-data.drag-precision drag-precision}"));
    CObject* created = nullptr;
    ASSERT_EQ(tree.ui->createChild(&created, CString("ui:global-settings"), CString("global-settings"), false, nullptr,
                                   &initial),
              nullptr);
    auto* settings = dynamic_cast<CGlobalSettings*>(created);
    ASSERT_NE(settings, nullptr);
    EXPECT_NEAR(settings->dragPrecision, 0.0021867, 5e-8);

    // Only the source is written; the settings' field has to follow through the link and the same
    // conversion, from 0.0021867 to 0.05 * 0.02 = 0.001.
    ASSERT_EQ(item->setAttrText(CString("drag-precision"), CString("1"), true), nullptr);
    EXPECT_NEAR(settings->dragPrecision, 0.001, 1e-15);
}

} // namespace
