#pragma once

// Helpers of the process definition tests: the definition types registered once per
// process, a module definition type of the tests' own, and a builder that makes a subtree
// in the order the document builder does (attributes, init, children, initChilds), so that
// initChilds sees the children as it does in a document.

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "Audio/Graph/CAudioProcessBypassStateDef.h"
#include "Audio/Graph/CAudioProcessDef.h"
#include "Audio/Graph/CAudioProcessDefBase.h"
#include "Audio/Graph/CAudioProcessLinkDef.h"
#include "Audio/ParamFilters/CAudioParamFilterPWDef.h"
#include "Audio/Params/CAudioParamAllocDef.h"
#include "Audio/Params/CAudioParamRemapDef.h"
#include "Audio/Params/CAudioParamScopeDef.h"
#include "Audio/Support/ParamTestSupport.h"
#include "Audio/Support/ParamValuesTestSupport.h"
#include "Core/Objects/CObject.h"
#include "Core/Objects/CTypeRegistry.h"
#include "Support/RootTree.h"
#include "Support/TestSupport.h"

namespace graphtest {

/// A module definition of the tests' own ("audio:modTest"): the base's settings and
/// bindings, and no process yet.
class CTestProcessDef : public brv::CAudioProcessDefBase
{
public:
    static brv::CObject* create(brv::CTypeHandlers* handlers)
    {
        return withTypeHandlers(new CTestProcessDef(), handlers);
    }
    brv::CAudioProcessBase* newProcess() override { return nullptr; }

private:
    CTestProcessDef() = default;
};

/// Registers the definition types and the parameter children a definition collects (once
/// per process).
inline void registerGraphTypes()
{
    static std::once_flag once;
    std::call_once(once, [] {
        valuestest::registerValueTypes();
        const brv::CTypeRegistryRow rows[] = {
            {"audio:modTest", &CTestProcessDef::create, &brv::CObject::buildHandlerMap},
            {"audio:param-alloc", &brv::CAudioParamAllocDef::create, &brv::CObject::buildHandlerMap},
            {"audio:param-filter-pw", &brv::CAudioParamFilterPWDef::create, &brv::CObject::buildHandlerMap},
            {"audio:param-remap", &brv::CAudioParamRemapDef::create, &brv::CObject::buildHandlerMap},
            {"audio:param-scope", &brv::CAudioParamScopeDef::create, &brv::CObject::buildHandlerMap},
            {"audio:process-bypass-state", &brv::CAudioProcessBypassStateDef::create, &brv::CObject::buildHandlerMap},
            {"audio:process-def", &brv::CAudioProcessDef::create, &brv::CObject::buildHandlerMap},
            {"audio:process-link", &brv::CAudioProcessLinkDef::create, &brv::CObject::buildHandlerMap},
        };
        for (const brv::CTypeRegistryRow& row : rows)
            delete brv::CObject::registerCreator(brv::CString(row.typeName), row.factory, row.builder);
    });
}

using AttrList = std::vector<std::pair<std::string, std::string>>;

/// One node of a subtree to build: its tag, name, attributes and children.
struct Node
{
    std::string tag;
    std::string name;
    AttrList attributes;
    std::vector<Node> children;
};

/// Builds node under parent as the document builder does; *built receives the object (also
/// after a failure, when it was created). Returns the first failure, owned by the caller.
inline brv::CErrorChain* build(brv::CObject* parent, const Node& node, brv::CObject** built)
{
    registerGraphTypes();
    brv::CObject* child = nullptr;
    *built = nullptr;
    if (brv::CErrorChain* error =
            parent->addChild(&child, brv::CString(node.tag.c_str()), brv::CString(node.name.c_str()), false))
        return error;
    *built = child;
    for (const auto& [name, value] : node.attributes)
        if (brv::CErrorChain* error =
                child->setAttrText(brv::CString(name.c_str()), brv::CString(value.c_str()), false))
            return error;
    if (brv::CErrorChain* error = child->init())
        return error;
    if (brv::CErrorChain* error = child->initContent())
        return error;
    for (const Node& grandchild : node.children) {
        brv::CObject* made = nullptr;
        if (brv::CErrorChain* error = build(child, grandchild, &made))
            return error;
    }
    return child->initChilds();
}

/// build, failing the test on a failure; the object as a T (null when it is none).
template <class T>
T* make(brv::CObject* parent, const Node& node)
{
    brv::CObject* built = nullptr;
    brv::CErrorChain* error = build(parent, node, &built);
    std::vector<std::string> lines = pwtest::takeLines(error);
    EXPECT_TRUE(lines.empty()) << node.tag << " " << node.name << ": " << (lines.empty() ? "" : lines.front());
    return dynamic_cast<T*>(built);
}

/// build, expecting a failure: its lines.
inline std::vector<std::string> failureOf(brv::CObject* parent, const Node& node)
{
    brv::CObject* built = nullptr;
    return pwtest::takeLines(build(parent, node, &built));
}

/// A plain root to build definitions under, destroyed with the scope.
class Tree : public pwtest::RootTree
{
public:
    Tree() { registerGraphTypes(); }
};

} // namespace graphtest
