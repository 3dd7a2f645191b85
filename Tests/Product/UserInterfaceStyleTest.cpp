#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Core/Events/CTimer.h"
#include "Core/Objects/CObject.h"
#include "EditorTree.h"
#include "ProductApplication.h"
#include "Support/TestSupport.h"
#include "UI/Behaviour/CGlobalSettings.h"
#include "UI/Behaviour/CStyle.h"
#include "UI/Views/CView.h"
#include "UI/Views/CViewArea.h"
#include "UI/Windows/CWindowClass.h"

using namespace brv;

namespace {

// The editor's tree as opening the editor builds it, for what the style and the view
// templates of the user-interface document give.
TEST(UserInterfaceStyle, TheDocumentHoldsTheStyleAndTheTemplatesOfViewCommands)
{
    producttest::EditorTree editor;
    ASSERT_EQ(editor.built, nullptr) << pwtest::takeLines(editor.built).front();
    CObject* root = editor.root;

    // The style, applied while the document was built, and the global light it carries.
    auto* style = dynamic_cast<CStyle*>(root->findObject(CString("ui.style")));
    ASSERT_NE(style, nullptr);
    EXPECT_FALSE(style->getAttrString(CString("button-image-set")).isEmpty());
    EXPECT_FALSE(style->getAttrString(CString("panel-color")).isEmpty());
    EXPECT_DOUBLE_EQ(style->getAttrReal(CString("global-light-intensity")), 0.35);

    // A view command made from the document's template acts on its view unless told
    // otherwise; a run event's parameter holder is a plain object whose "popup-tag" opens
    // nothing until the document names a window.
    CObject* ui = root->findObject(CString("ui"));
    CObject* view = root->findObject(CString("ui.main-window.knobs"));
    ASSERT_NE(ui, nullptr);
    ASSERT_NE(view, nullptr);
    CObject* command = nullptr;
    CErrorChain* made = view->createChild(&command, CString("ui:view-command"), CString("command"), true, nullptr, nullptr);
    ASSERT_EQ(made, nullptr) << pwtest::takeLines(made).front();
    for (const char* name : {"run-event-target", "state-target", "toggle-attr-target"})
        EXPECT_EQ(pwtest::str(command->getAttrString(CString(name))), ".") << name;
    EXPECT_FALSE(command->getAttrBool(CString("is-run-event-bridged")));
    for (const char* name : {"on-event", "run-event", "set-state", "set-attr-target", "reset-shared-attr"})
        EXPECT_TRUE(command->getAttrString(CString(name)).isEmpty()) << name;
    CObject* params = nullptr;
    ASSERT_EQ(ui->createChild(&params, CString("ui:run-event-params"), CString("params"), true, nullptr, nullptr),
              nullptr);
    EXPECT_EQ(pwtest::str(params->typeTag), "core:object");
    EXPECT_TRUE(params->getAttrString(CString("popup-tag")).isEmpty());
}

// The maker's shared settings at their defaults reach the settings and the style through
// the document's links.
TEST(UserInterfaceStyle, TheSharedDefaultsReachTheSettingsAndTheStyle)
{
    producttest::EditorTree editor;
    ASSERT_EQ(editor.built, nullptr) << pwtest::takeLines(editor.built).front();
    CObject* root = editor.root;

    auto* settings = dynamic_cast<CGlobalSettings*>(root->findObject(CString("ui.global-settings")));
    ASSERT_NE(settings, nullptr);
    EXPECT_NEAR(settings->dragPrecision, 0.0021867, 5e-8);
    EXPECT_NEAR(settings->mouseWheelPrecision, 0.0316228, 5e-8);
    EXPECT_NEAR(settings->shiftKeyPrecision, 0.2581989, 5e-8);
    EXPECT_TRUE(settings->isShowKnobLabels);
    EXPECT_TRUE(settings->isShowVirtualKeyboard);
    EXPECT_FALSE(settings->isTabletMode);
    EXPECT_FALSE(settings->isRadialKnobMode);

    auto* style = dynamic_cast<CStyle*>(root->findObject(CString("ui.style")));
    ASSERT_NE(style, nullptr);
    std::vector<std::string> outputs;
    for (const char* name : {"button-image-set", "is-global-light-hidden", "is-shadow-hidden", "title-frame-spread",
                             "overlay-gradient-opacity", "scroller-shadow-opacity", "overlay-texture-opacity",
                             "panel-color", "panel-gradient-color"})
        outputs.push_back(pwtest::str(style->getAttrString(CString(name))));
    EXPECT_EQ(outputs, (std::vector<std::string>{"shared::is.button", "0", "0", "0", "0.6600", "0.3300", "1.0000",
                                                 "Panel", "PanelGradient"}));
}

} // namespace

namespace {

// The title strip reaches a pixel beyond its box on each side while panels are flat, and
// not otherwise, as the style's preference changes.
TEST(UserInterfaceStyle, TheTitleStripSpreadsWithFlatPanels)
{
    producttest::EditorTree editor;
    ASSERT_EQ(editor.built, nullptr) << pwtest::takeLines(editor.built).front();
    auto* style = dynamic_cast<CStyle*>(editor.root->findObject(CString("ui.style")));
    auto* strip = dynamic_cast<CView*>(editor.root->findObject(CString("ui.main-window.title-strip")));
    ASSERT_NE(style, nullptr);
    ASSERT_TRUE(strip != nullptr && strip->area != nullptr);
    for (const auto& [flat, spread] : {std::pair{"true", 1.0f}, std::pair{"false", 0.0f}, std::pair{"true", 1.0f}}) {
        SCOPED_TRACE(std::string("flat panels ") + flat);
        ASSERT_EQ(style->setAttrText(CString("ui-flat-panels"), CString(flat), true), nullptr);
        EXPECT_FLOAT_EQ(strip->area->spreadLeft, spread);
        EXPECT_FLOAT_EQ(strip->area->spreadTop, spread);
        EXPECT_FLOAT_EQ(strip->area->spreadRight, spread);
        EXPECT_FLOAT_EQ(strip->area->spreadBottom, spread);
    }
}

} // namespace
