#pragma once

// For the document tests of buttons that repeat the editor's standard button ("ui:button")
// whole, as a template's children are made by type: such a button keeps every value and child
// of the standard one.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Core/Objects/CAttrMap.h"
#include "Core/Objects/CObject.h"
#include "Support/TestSupport.h"

namespace pwtest {

/// Every attribute of standard but those named in own has the same text on button, and every
/// child of standard has a twin of its name and type in button with the same attributes
/// (besides its full name and its title); a difference is a test failure naming it.
inline void expectStandardButtonTwin(brv::CObject* button, brv::CObject* standard, const std::vector<std::string>& own)
{
    ASSERT_NE(button, nullptr);
    ASSERT_NE(standard, nullptr);
    auto text = [](brv::CObject* object, const std::string& name) {
        return str(object->getAttrString(brv::CString(name.c_str())));
    };
    for (brv::CAttrMap::Node* node : standard->attributes) {
        const std::string name = str(node->key);
        if (std::find(own.begin(), own.end(), name) != own.end())
            continue;
        EXPECT_EQ(text(button, name), text(standard, name)) << name;
    }
    for (brv::CObject* child : standard->children) {
        const std::string name = text(child, "name");
        brv::CObject* twin = button->findObject(brv::CString(("." + name).c_str()));
        ASSERT_NE(twin, nullptr) << name;
        EXPECT_EQ(str(twin->typeTag), str(child->typeTag)) << name;
        for (brv::CAttrMap::Node* node : child->attributes) {
            const std::string attribute = str(node->key);
            if (attribute == "full-name" || attribute == "title")
                continue;
            EXPECT_EQ(text(twin, attribute), text(child, attribute)) << name << " " << attribute;
        }
    }
}

} // namespace pwtest
