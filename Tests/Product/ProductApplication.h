#pragma once

// The product's start-up as far as the object framework goes: every type of the product's
// table, the embedded files and the shared root built from the embedded shared document,
// once per test program (the shared root can only be built once per process).

#include <gtest/gtest.h>

#include <mutex>

#include "Core/App/CApplication.h"
#include "Core/Events/CTimer.h"
#include "Core/Objects/CObject.h"
#include "Core/Streams/CEmbeddedFiles.h"
#include "Core/Base/CErrorChain.h"
#include "Product/TypeRegistryTable.h"
#include "Support/TestSupport.h"
#include "UI/Windows/CWindowClass.h"

namespace producttest {

inline brv::CApplication& productApplication()
{
    static brv::CApplication application;
    static std::once_flag once;
    std::call_once(once, [] {
        brv::CErrorChain* error = application.init({punchwright::kTypeRegistry, &brv::registerEmbeddedFileTable});
        EXPECT_EQ(error, nullptr) << "the product's start-up failed";
        delete error;
    });
    return application;
}

/// The editor's tree as opening the editor builds it, in a host window 0x2a00001: a new
/// root object (the caller destroys it with destroyObject) with the user-interface document
/// loaded; null, with a test failure, when that fails.
inline brv::CObject* openEditorTree()
{
    brv::CApplication& application = productApplication();
    // The window classes library start-up registers.
    delete brv::CTimerClass::init(brv::CString("Brelvin Punchwright "));
    delete brv::CWindowClass::init(brv::CString("Brelvin Punchwright "));
    brv::CObject* root = nullptr;
    brv::CErrorChain* error = application.initRootObject(&root, brv::CString::emptyString);
    if (error == nullptr)
        error = root->setAttrInt(brv::CString("ParentWindow"), 0x2a00001, true);
    if (error == nullptr)
        error = root->loadDocument(brv::CString("UserInterface.xml"), false);
    if (error != nullptr) {
        ADD_FAILURE() << pwtest::takeLines(error).front();
        if (root != nullptr)
            brv::destroyObject(root);
        return nullptr;
    }
    return root;
}

} // namespace producttest
