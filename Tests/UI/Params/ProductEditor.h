#pragma once

// An instance made by the VST adapter with the product's editor document built for it, as
// opening the editor builds it: for the tests of the editor's parameters and of the
// document's windows.

#include <gtest/gtest.h>

#include <vector>

#include "Audio/VST/CAudioWrapperVST.h"
#include "Core/App/Application.h"
#include "Core/Events/CTimer.h"
#include "Core/Objects/CAttrValue.h"
#include "Other/Graphics/CBrushSetObject.h"
#include "Other/Graphics/CFontObject.h"
#include "Other/Graphics/CImageSetObject.h"
#include "Other/Interface/CParamInterfaceClient.h"
#include "Platform/WindowSystem.h"
#include "Product/ProductApplication.h"
#include "Support/TestSupport.h"
#include "UI/Params/CParamBridge.h"
#include "UI/Params/CUIParam.h"
#include "UI/Windows/CWindowClass.h"
#include "UI/Windows/CWindowRenderer.h"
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
    explicit ProductEditor(PlatformWindow parentWindow = 0x2a00001, HostCallback hostCallback = &host)
    {
        g_application = &producttest::productApplication();
        uiparamtest::registerTypes();
        static const bool classes = [] {
            delete CTimerClass::init(CString("Brelvin Punchwright "));
            delete CWindowClass::init(CString("Brelvin Punchwright "));
            return true;
        }();
        (void)classes;
        AEffect* record = CAudioWrapperVST::createInstance(hostCallback);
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

    /// A ui-param on bridge (its path) under an owner of its own below "ui", as a control
    /// holds one; null and a test failure when it cannot be made.
    CUIParam* makeUIParam(const char* bridge)
    {
        CObject* owner = nullptr;
        EXPECT_EQ(ui->createChild(&owner, CString("test:ui-param-owner"), CString("owner"), false, nullptr, nullptr),
                  nullptr);
        if (owner == nullptr)
            return nullptr;
        CAttrMap attributes;
        attributes.findOrInsertValue("bridge").setText(CString(bridge));
        CObject* made = nullptr;
        EXPECT_EQ(owner->createChild(&made, CString("ui:ui-param"), CString("p"), true, &attributes, nullptr), nullptr);
        return dynamic_cast<CUIParam*>(made);
    }

    /// The instance resumed as a host resumes it (48 kHz, blocks of 256): the channel counts
    /// of its buses reach the editor.
    void resume()
    {
        AEffect* record = adapter->getAeffect();
        record->dispatcher(record, effSetSampleRate, 0, 0, nullptr, 48000.0f);
        record->dispatcher(record, effSetBlockSize, 0, 256, nullptr, 0.0f);
        record->dispatcher(record, effMainsChanged, 0, 1, nullptr, 0.0f);
    }

    CAudioWrapperVST* adapter = nullptr;
    CObject* root = nullptr;
    CObject* ui = nullptr;
    CAudioInterfaceClient* client = nullptr;
};

/// Every window renderer at or below object, in tree order, shown or not.
inline void collectWindowRenderers(CObject* object, std::vector<CWindowRenderer*>& found)
{
    if (object == nullptr)
        return;
    if (auto* renderer = dynamic_cast<CWindowRenderer*>(object))
        found.push_back(renderer);
    for (CObject* child : object->children)
        collectWindowRenderers(child, found);
}

/// A frame of every window of editor's, as a host's idle calls draw them; a window's error is
/// a failure of the test.
inline void updateWindows(ProductEditor& editor)
{
    std::vector<CWindowRenderer*> found;
    collectWindowRenderers(editor.root->findObject(CString("ui")), found);
    for (CWindowRenderer* renderer : found)
        if (CErrorChain* error = renderer->update())
            ADD_FAILURE() << pwtest::takeLines(error).front();
}

/// Reads the fonts, image sets and brush sets under object again at the present scale.
inline void reloadGraphics(CObject* object)
{
    if (auto* fonts = dynamic_cast<CFontObject*>(object)) {
        CErrorChain* error = fonts->initChilds();
        EXPECT_EQ(error, nullptr) << (error != nullptr ? pwtest::takeLines(error)[0] : "");
    } else if (dynamic_cast<CImageSetObject*>(object) != nullptr || dynamic_cast<CBrushSetObject*>(object) != nullptr) {
        CAttrValue file;
        file.setText(object->getAttrString(CString("file")));
        auto* images = dynamic_cast<CImageSetObject*>(object);
        CErrorChain* error = images != nullptr ? images->attrFile(file)
                                               : static_cast<CBrushSetObject*>(object)->attrFile(file);
        EXPECT_EQ(error, nullptr) << (error != nullptr ? pwtest::takeLines(error)[0] : "");
    }
    for (CObject* child : object->children)
        reloadGraphics(child);
}

/// The product reads its shared graphic resources once, at the scale start-up finds. A test
/// that lays editors out at several scales in one process sets each scale here, which reads
/// them again at it; otherwise every editor after the first would measure its text with the
/// first scale's glyphs. Only while no editor is open: editors keep pointers to them.
inline void useUiScale(double scale)
{
    g_application = &producttest::productApplication();
    g_uiScale = scale;
    if (CObject* shared = sharedRootObject())
        reloadGraphics(shared);
}

} // namespace producteditortest
