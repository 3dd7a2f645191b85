#pragma once

// An instance made by the VST adapter with the product's editor document built for it, as
// opening the editor builds it: for the tests of the editor's parameters and of the
// document's windows.

#include <gtest/gtest.h>

#include <vector>

#include "Audio/VST/CAudioWrapperVST.h"
#include "Core/App/Application.h"
#include "Core/Events/CTimer.h"
#include "Other/Interface/CParamInterfaceClient.h"
#include "Platform/WindowSystem.h"
#include "Product/ProductApplication.h"
#include "Support/TestSupport.h"
#include "UI/Params/CParamBridge.h"
#include "UI/Windows/CWindowClass.h"
#include "UIParamTestSupport.h"

namespace producteditortest {

using namespace brv;
using namespace brv::vst;

inline intptr_t host(AEffect*, int32_t opcode, int32_t, intptr_t, void*, float)
{
    return opcode == audioMasterVersion ? 2400 : 0;
}

/// An instance made by the adapter and the product's editor document built for it, as
/// opening the editor builds it, in the host's window parentWindow (headless, any number
/// serves).
class ProductEditor
{
public:
    explicit ProductEditor(PlatformWindow parentWindow = 0x2a00001)
    {
        g_application = &producttest::productApplication();
        uiparamtest::registerTypes();
        static const bool classes = [] {
            delete CTimerClass::init(CString("Brelvin Punchwright "));
            delete CWindowClass::init(CString("Brelvin Punchwright "));
            return true;
        }();
        (void)classes;
        AEffect* record = CAudioWrapperVST::createInstance(&host);
        if (record == nullptr)
            return;
        adapter = static_cast<CAudioWrapperVST*>(AudioEffect::fromRecord(record));
        EXPECT_EQ(g_application->initRootObject(&root, CString::emptyString), nullptr);
        CAttrValue instanceRoot;
        instanceRoot.setPointer(adapter->rootObject);
        EXPECT_EQ(root->assignAttribute(CString("BaseConnectorRootPtr"), instanceRoot, true), nullptr);
        EXPECT_EQ(root->setAttrInt(CString("ParentWindow"), static_cast<int32_t>(parentWindow), true), nullptr);
        CErrorChain* error = root->loadDocument(CString("UserInterface.xml"), false);
        EXPECT_EQ(error, nullptr) << (error != nullptr ? pwtest::takeLines(error)[0] : "");
        ui = root->findObject(CString("ui"));
        client = dynamic_cast<CAudioInterfaceClient*>(root->findObject(CString("ui.interface-client")));
        clienttest::ClientEditor::pump();
    }
    ~ProductEditor()
    {
        if (root != nullptr)
            destroyObject(root);
        if (adapter != nullptr)
            adapter->getAeffect()->dispatcher(adapter->getAeffect(), effClose, 0, 0, nullptr, 0.0f);
    }

    std::vector<CParamBridge*> bridges() const
    {
        std::vector<CParamBridge*> found;
        if (ui != nullptr)
            for (CObject* child : ui->children)
                if (auto* bridge = dynamic_cast<CParamBridge*>(child))
                    found.push_back(bridge);
        return found;
    }

    CAudioWrapperVST* adapter = nullptr;
    CObject* root = nullptr;
    CObject* ui = nullptr;
    CAudioInterfaceClient* client = nullptr;
};

} // namespace producteditortest
