#pragma once

// Sets an attribute of the shared "project" object for one test and restores it after, so
// a test can build an instance with a feature the product turns off. The product's start-up
// (the shared tree) must have run: the caller sets g_application first.

#include <gtest/gtest.h>

#include "Core/Base/CString.h"
#include "Core/Objects/CObject.h"
#include "Core/Objects/CSharedRoot.h"
#include "Support/TestSupport.h"

namespace pwtest {

class ProjectAttribute
{
public:
    /// text null removes the attribute for the test.
    ProjectAttribute(const char* name, const char* text) : name(name)
    {
        project = brv::sharedRootObject()->findObject(brv::CString("project"));
        EXPECT_NE(project, nullptr);
        if (project == nullptr)
            return;
        hadIt = project->attributes.find(this->name) != nullptr;
        old = project->getAttrString(this->name);
        set(text);
    }
    ~ProjectAttribute()
    {
        if (project != nullptr)
            set(hadIt ? pwtest::str(old).c_str() : nullptr);
    }

private:
    void set(const char* text)
    {
        // The shared tree is read-only once built; a test lifts that for its own change.
        const bool wasReadOnly = project->readOnly;
        project->readOnly = false;
        if (text != nullptr) {
            EXPECT_EQ(project->setAttrText(name, brv::CString(text), true), nullptr);
        } else if (auto* node = project->attributes.find(name)) {
            project->attributes.erase(node);
        }
        project->readOnly = wasReadOnly;
    }

    brv::CString name;
    brv::CString old;
    bool hadIt = false;
    brv::CObject* project = nullptr;

    ProjectAttribute(const ProjectAttribute&) = delete;
    ProjectAttribute& operator=(const ProjectAttribute&) = delete;
};

} // namespace pwtest
