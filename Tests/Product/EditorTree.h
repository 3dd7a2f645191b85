#pragma once

// The editor's tree as opening the editor builds it, for the tests of the user-interface
// document: a root of its own on this thread, the instance it talks to, the host's window.

#include <cstdint>

#include "Audio/Viz/VizTestSupport.h"
#include "Core/Events/CTimer.h"
#include "Core/Objects/CAttrValue.h"
#include "Core/Objects/CObject.h"
#include "Platform/UIPump.h"
#include "Platform/WindowSystem.h"
#include "ProductApplication.h"
#include "Support/TestSupport.h"
#include "UI/Windows/CWindowClass.h"
#include "UI/Windows/CWindowRenderer.h"

namespace producttest {

using namespace brv;

/// The editor's tree as opening the editor builds it: a root of its own, on this thread,
/// with the user-interface document, in a host's window (any id stands for one here).
class EditorTree
{
public:
    /// parentWindow: the host's window the main window opens in (any id on the headless
    /// window system).
    explicit EditorTree(int32_t parentWindow = kHostWindow)
    {
        CApplication& application = producttest::productApplication();
        // The window classes library start-up registers.
        delete CTimerClass::init(CString("Brelvin Punchwright "));
        delete CWindowClass::init(CString("Brelvin Punchwright "));
        built = application.initRootObject(&root, CString::emptyString);
        // The instance the editor talks to, found as opening the editor names it.
        CAttrValue instanceRoot;
        instanceRoot.setPointer(instance.root);
        if (built == nullptr)
            built = root->assignAttribute(CString("BaseConnectorRootPtr"), instanceRoot, true);
        if (built == nullptr)
            built = root->setAttrInt(CString("ParentWindow"), parentWindow, true);
        if (built == nullptr)
            built = root->loadDocument(CString("UserInterface.xml"), false);
    }
    ~EditorTree()
    {
        delete built;
        if (root != nullptr)
            destroyObject(root);
    }

    /// The object at path below the root as T; null when there is none or it is no T.
    template <class T>
    T* find(const char* path)
    {
        return root != nullptr ? dynamic_cast<T*>(root->findObject(CString(path))) : nullptr;
    }
    CWindowRenderer* renderer() { return find<CWindowRenderer>("ui.main-window.window-renderer"); }
    /// A frame of the main window: layout, drawing, paint.
    void frame()
    {
        CErrorChain* error = renderer()->update();
        EXPECT_EQ(error, nullptr) << (error != nullptr ? pwtest::takeLines(error).front() : "");
        (void)windowSystemPump();
    }

    static constexpr int32_t kHostWindow = 0x2a00001;
    viztest::Instance instance;
    CObject* root = nullptr;
    CErrorChain* built = nullptr;
};

} // namespace producttest
