#pragma once

// The parameter-interface tests' instance: the product's start-up and one instance tree made
// from the product's "plugin" template, with its interface base and base connector.

#include <gtest/gtest.h>


#include "Audio/Params/CAudioParamCollector.h"
#include "Audio/Viz/CAudioVizCollector.h"
#include "Core/App/CApplication.h"
#include "Core/Objects/CObject.h"
#include "Other/Interface/CAudioInterfaceBase.h"
#include "Other/Interface/CParamInterfaceBaseConnectorUni.h"
#include "Product/ProductApplication.h"
#include "Support/TestSupport.h"

namespace interfacetest {

/// One instance's tree as the host wrapper builds it: a root holding the "plugin" object.
class Instance
{
public:
    Instance()
    {
        brv::CApplication& application = producttest::productApplication();
        EXPECT_EQ(application.initRootObject(&root, brv::CString::emptyString), nullptr);
        brv::CErrorChain* error = root->createChild(&plugin, brv::CString("plugin"), brv::CString("plugin"), true,
                                                    nullptr, nullptr);
        EXPECT_EQ(error, nullptr) << (error != nullptr ? pwtest::takeLines(error).front() : "");
        EXPECT_EQ(root->findObjectChecked(&base, brv::CString("plugin.interface-base")), nullptr);
        EXPECT_EQ(root->findObjectChecked(&connector, brv::CString("plugin.interface-base-connector")), nullptr);
        EXPECT_EQ(root->findObjectChecked(&viz, brv::CString("plugin.viz-collector")), nullptr);
        EXPECT_EQ(root->findObjectChecked(&params, brv::CString("plugin.param-collector")), nullptr);
    }
    ~Instance()
    {
        if (root != nullptr)
            brv::destroyObject(root);
    }

    brv::CObject* root = nullptr;
    brv::CObject* plugin = nullptr;
    brv::CAudioInterfaceBase* base = nullptr;
    brv::CParamInterfaceBaseConnectorUni* connector = nullptr;
    brv::CAudioVizCollector* viz = nullptr;
    brv::CAudioParamCollector* params = nullptr;

private:
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;
};

} // namespace interfacetest
