#include <gtest/gtest.h>

#include "Core/Events/CTimer.h"
#include "Core/Objects/CObject.h"
#include "ProductApplication.h"
#include "Support/TestSupport.h"
#include "UI/Behaviour/CStyle.h"
#include "UI/Windows/CWindowClass.h"

using namespace brv;

namespace {

// The editor's tree as opening the editor builds it, for what the style and the view
// templates of the user-interface document give.
TEST(UserInterfaceStyle, TheDocumentHoldsTheStyleAndTheTemplatesOfViewCommands)
{
    CApplication& application = producttest::productApplication();
    delete CTimerClass::init(CString("Brelvin Punchwright "));
    delete CWindowClass::init(CString("Brelvin Punchwright "));
    CObject* root = nullptr;
    ASSERT_EQ(application.initRootObject(&root, CString::emptyString), nullptr);
    ASSERT_EQ(root->setAttrInt(CString("ParentWindow"), 0x2a00001, true), nullptr);
    CErrorChain* error = root->loadDocument(CString("UserInterface.xml"), false);
    ASSERT_EQ(error, nullptr) << pwtest::takeLines(error).front();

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
    ASSERT_NE(ui, nullptr);
    CObject* command = nullptr;
    ASSERT_EQ(ui->createChild(&command, CString("ui:view-command"), CString("command"), true, nullptr, nullptr),
              nullptr);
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
    destroyObject(root);
}

} // namespace
