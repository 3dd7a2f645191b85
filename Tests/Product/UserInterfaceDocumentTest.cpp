#include <gtest/gtest.h>

#include "Audio/Viz/VizTestSupport.h"
#include "Core/Events/CTimer.h"
#include "Core/Objects/CObject.h"
#include "Platform/WindowSystem.h"
#include "ProductApplication.h"
#include "Support/TestSupport.h"
#include "UI/Views/CGlobalSettings.h"
#include "UI/Views/CView.h"
#include "UI/Windows/CWindowClass.h"
#include "UI/Windows/CWindowCloser.h"
#include "UI/Windows/CWindowOpener.h"
#include "UI/Windows/CWindowRenderer.h"
#include "UI/Windows/CWindowSharedData.h"

using namespace brv;

namespace {

// The editor's tree as opening the editor builds it: a root of its own, on this thread,
// with the user-interface document.
TEST(UserInterfaceDocument, BuildsTheEditorsSharedObjectsAndTheMainWindow)
{
    CApplication& application = producttest::productApplication();
    // The window classes library start-up registers.
    delete CTimerClass::init(CString("Brelvin Punchwright "));
    delete CWindowClass::init(CString("Brelvin Punchwright "));
    // The instance the editor talks to, found as opening the editor names it.
    viztest::Instance instance;
    CObject* root = nullptr;
    ASSERT_EQ(application.initRootObject(&root, CString::emptyString), nullptr);
    CAttrValue instanceRoot;
    instanceRoot.setPointer(instance.root);
    ASSERT_EQ(root->assignAttribute(CString("BaseConnectorRootPtr"), instanceRoot, true), nullptr);
    // As the editor's open sets it: the host's window (any id stands for one here).
    constexpr int32_t kHostWindow = 0x2a00001;
    ASSERT_EQ(root->setAttrInt(CString("ParentWindow"), kHostWindow, true), nullptr);
    CErrorChain* error = root->loadDocument(CString("UserInterface.xml"), false);
    ASSERT_EQ(error, nullptr) << pwtest::takeLines(error).front();

    auto* settings = dynamic_cast<CGlobalSettings*>(root->findObject(CString("ui.global-settings")));
    ASSERT_NE(settings, nullptr);
    EXPECT_FALSE(settings->builtinRefresh);
    auto* shared = dynamic_cast<CWindowSharedData*>(root->findObject(CString("ui.window-shared-data")));
    ASSERT_NE(shared, nullptr);
    EXPECT_NE(shared->windowCloser.find(), nullptr);
    EXPECT_NE(shared->windowOpener.find(), nullptr);

    auto* mainWindow = dynamic_cast<CView*>(root->findObject(CString("ui.main-window")));
    ASSERT_NE(mainWindow, nullptr);
    EXPECT_EQ(mainWindow->parentPlacement, nullptr);
    EXPECT_NE(mainWindow->sectorMap, nullptr);
    auto* renderer = dynamic_cast<CWindowRenderer*>(root->findObject(CString("ui.main-window.window-renderer")));
    ASSERT_NE(renderer, nullptr);
    EXPECT_EQ(mainWindow->getAttrString(CString("window")), renderer->fullName);
    EXPECT_EQ(renderer->isMainWindow, 1);
    EXPECT_EQ(renderer->isPluginVst, 1);
    EXPECT_NE(renderer->renderTimer, nullptr);
    EXPECT_EQ(renderer->autoClickTimer, nullptr);
    EXPECT_EQ(shared->getMainWindow(), renderer);
    // The main window opened in the host's window at the editor rectangle's size.
    ASSERT_NE(renderer->window, kNoPlatformWindow);
    EXPECT_EQ(renderer->isChildWindow, 1);
    int32_t x = 0, y = 0, width = 0, height = 0;
    ASSERT_TRUE(windowBounds(renderer->window, x, y, width, height));
    EXPECT_EQ(width, 540);
    EXPECT_EQ(height, 338);

    // The renderer's "is-blocked" follows its root view's.
    ASSERT_EQ(mainWindow->setAttrText(CString("is-blocked"), CString("true"), true), nullptr);
    EXPECT_TRUE(renderer->getAttrBool(CString("is-blocked")));
    destroyObject(root);
}

} // namespace
