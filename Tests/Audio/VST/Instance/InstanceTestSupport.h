#pragma once

// An instance's object tree as the host wrapper starts it, for the tests of the exported
// parameters and the host chunk: the product's start-up, then a root of its own holding the
// "plugin" object made from the template that "shared::audio" names.

#include <gtest/gtest.h>

#include "Audio/Params/CAudioParamCollector.h"
#include "Core/App/CApplication.h"
#include "Core/Objects/CObject.h"
#include "Core/Objects/CSharedRoot.h"
#include "Product/ProductApplication.h"
#include "Support/TestSupport.h"

namespace instancetest {

class Instance
{
public:
    Instance() = default;
    ~Instance()
    {
        if (root != nullptr)
            brv::destroyObject(root);
    }

    /// Builds the tree; call under ASSERT_NO_FATAL_FAILURE.
    void build()
    {
        brv::CApplication& application = producttest::productApplication();
        ASSERT_EQ(application.initRootObject(&root, brv::CString::emptyString), nullptr);
        brv::CObject* audio = brv::sharedRootObject()->findObject(brv::CString("shared::audio"));
        ASSERT_NE(audio, nullptr);
        brv::CErrorChain* error = root->createChild(&plugin, audio->getAttrString(brv::CString("plugin-tag")),
                                                    brv::CString("plugin"), true, nullptr, nullptr);
        ASSERT_EQ(error, nullptr) << pwtest::takeLines(error).front();
        error = root->findObjectChecked(&collector, brv::CString("plugin.param-collector"));
        ASSERT_EQ(error, nullptr) << pwtest::takeLines(error).front();
    }

    brv::CObject* root = nullptr;
    brv::CObject* plugin = nullptr;
    brv::CAudioParamCollector* collector = nullptr;

private:
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;
};

} // namespace instancetest
