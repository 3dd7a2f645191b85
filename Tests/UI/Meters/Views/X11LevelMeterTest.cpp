#include "UI/Meters/CLevelMeter.h"

#include "X11MeterViewTest.h"

#include <chrono>
#include <cmath>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "Core/Objects/CAttrMap.h"
#include "Core/Objects/CTypeRegistry.h"
#include "Platform/WindowSystem.h"
#include "Support/TestSupport.h"
#include "UI/Controls/CKnob.h"
#include "UI/Meters/CLevelMeterListener.h"
#include "UI/Meters/CRuler.h"
#include "UI/Params/CMinMax.h"
#include "UI/Windows/CWindowRenderer.h"
#include "UI/Windows/RendererTestTypes.h"

using namespace brv;

// A lamp meter linked to a knob in an editor window on a real X server, clicked by a user
// through XTest: the release puts the pointer on the meter's threshold line. Runs only on a
// display named for it (PW_TEST_X11_DISPLAY, scripts/run-x11-tests.sh); otherwise skipped.

namespace {

class X11LevelMeter : public meterviewstest::X11MeterViewTest
{
protected:
    void registerTypes() override
    {
        static std::once_flag once;
        std::call_once(once, [] {
            const CTypeRegistryRow rows[] = {
                {"ui:level-meter", &CLevelMeter::create, &CLevelMeter::buildHandlerMap},
                {"ui:level-meter-listener", &CLevelMeterListener::create, &CLevelMeterListener::buildHandlerMap},
                {"ui:knob", &CKnob::create, &CKnob::buildHandlerMap},
                {"ui:ruler", &CRuler::create, &CRuler::buildHandlerMap},
                {"ui:min-max", &CMinMax::create, &CMinMax::buildHandlerMap},
            };
            for (const CTypeRegistryRow& row : rows)
                delete CObject::registerCreator(CString(row.typeName), row.factory, row.builder);
        });
    }

    // An object of tag under parent with attributes, brought to its content step; the caller
    // adds children and runs initChilds.
    static CObject* begin(CObject* parent, const char* tag, const char* name,
                          const std::vector<std::pair<const char*, std::string>>& attrs)
    {
        CObject* created = nullptr;
        EXPECT_EQ(parent->addChild(&created, CString(tag), CString(name), false), nullptr);
        if (created == nullptr)
            return nullptr;
        for (const auto& [key, value] : attrs)
            EXPECT_EQ(created->setAttrText(CString(key), CString(value.c_str()), false), nullptr);
        EXPECT_EQ(created->init(), nullptr);
        EXPECT_EQ(created->initContent(), nullptr);
        return created;
    }
};

} // namespace

TEST_F(X11LevelMeter, ALinkedMetersReleasePutsThePointerOnItsThresholdLine)
{
    ASSERT_TRUE(pwtest::hasXTest(host));
    tree = std::make_unique<renderertest::RendererTree>();
    ASSERT_EQ(tree->editor.tree.root->setAttrInt(CString("ParentWindow"), static_cast<int32_t>(hostWindow), true),
              nullptr);
    renderertest::WindowShape shape;
    shape.width = 300;
    shape.height = 260;
    CWindowRenderer* renderer = tree->open(shape);
    ASSERT_NE(renderer, nullptr);
    CView* content = tree->view("content", renderer->parent, CRealRect{0, 0, 300, 260}, 0x112233, "", "ui:view");
    ASSERT_NE(content, nullptr);

    // The knob: its pointer handlers only; the meter's release reaches it before the snap.
    CObject* knob = begin(content, "ui:knob", "knob-base", {{"width", "70"}, {"height", "74"}});
    ASSERT_NE(knob, nullptr);
    CObject* range = begin(content, "ui:min-max", "range", {{"min", "-48"}, {"max", "6"}});
    ASSERT_NE(range, nullptr);
    EXPECT_EQ(range->initChilds(), nullptr);
    auto* ruler = dynamic_cast<CRuler*>(begin(content, "ui:ruler", "ruler-scale", {}));
    ASSERT_NE(ruler, nullptr);
    EXPECT_EQ(ruler->initChilds(), nullptr);

    // A vertical meter at 150, 40, 20 × 160 of the window.
    auto* meter = dynamic_cast<CLevelMeter*>(begin(
        content, "ui:level-meter", "meter",
        {{"combo-mode", "sum"}, {"out-format", "%0.1f"}, {"is-vertical", "true"}, {"min-max", "^range"},
         {"ruler-scale", "^ruler-scale"}, {"lamp-size", "4"}, {"target-knob", "^"}, {"is-intercepting", "true"},
         {"placement", "window-overlay"}, {"width", "20"}, {"height", "160"}, {"outer-border", "L150 T40"}}));
    ASSERT_NE(meter, nullptr);
    CAttrMap initial;
    initial.findOrInsertValue("viz-name").setText(CString("test.meter"));
    CLevelMeterListener* listener = nullptr;
    CErrorChain::logAndFree(meter->createChild(&listener, CString("ui:level-meter-listener"),
                                               CString("level-meter-listener"), false, nullptr, &initial));
    ASSERT_EQ(meter->initChilds(), nullptr);
    ASSERT_EQ(meter->performLayout(), nullptr);
    ASSERT_EQ(renderer->update(), nullptr);
    ASSERT_NEAR(meter->area->totalRect.y, 40.0, 1e-9);
    // The ruler's scale spans the meter: -48 dB at its bottom pixel, 6 dB at its top.
    ruler->scale.min = -48.0;
    ruler->scale.max = 6.0;
    ruler->scale.maxPos = 0.0;
    ruler->scale.minPos = 159.0;
    meter->thresholds.findOrInsert(0)->value = -12.0;
    meter->currentThresholdIndex = 0;
    ASSERT_EQ(meter->findLinkedKnob(), knob);
    pump();

    int32_t left = 0, top = 0, width = 0, height = 0;
    ASSERT_TRUE(windowBounds(renderer->window, left, top, width, height));
    XTestFakeMotionEvent(host, DefaultScreen(host), left + 160, top + 180, CurrentTime);
    pump();
    XTestFakeButtonEvent(host, 1, True, CurrentTime);
    pump();
    XTestFakeButtonEvent(host, 1, False, CurrentTime);
    pump();
    int x = 0, y = 0;
    pointer(x, y);
    const double distance = rulerValueToPosition(ruler->scale, -12.0, false, false);
    EXPECT_EQ(y, top + 40 + static_cast<int>(std::lround(distance)));
    EXPECT_EQ(x, left + 160) << "the pointer keeps its place across the meter";
}
