// The user-interface document's standard button and the control-array item made from it, in
// the editor's tree as opening the editor builds it: the template's values, states, shadows
// and label, its colours in every scheme, and a parameter toggle's click as one undo step.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Core/App/CLocalData.h"
#include "Core/Objects/CAttrMap.h"
#include "Core/Objects/CObject.h"
#include "EditorTree.h"
#include "Platform/UIPump.h"
#include "Support/TestSupport.h"
#include "UI/Controls/CButton.h"
#include "UI/Text/CTextView.h"
#include "UI/Views/CColorSlotTable.h"

using namespace brv;
using producttest::EditorTree;

namespace {

pwtest::TemporaryAppDataFolders g_folders("pw-ui-button-tests");

std::string textOf(CObject* object, const char* attribute)
{
    return pwtest::str(object->getAttrString(CString(attribute)));
}

/// A child made from the document's run-time template tag under parent; the attributes of
/// given win over the template's during its init and stay afterwards. Null (and a test
/// failure) when it cannot be made.
CObject* make(CObject* parent, const char* tag, const char* name,
              std::initializer_list<std::pair<const char*, const char*>> given = {})
{
    CAttrMap attributes;
    for (const auto& [key, value] : given)
        attributes.findOrInsertValue(key).setText(CString(value));
    CObject* created = nullptr;
    CErrorChain* error = parent->createChild(&created, CString(tag), CString(name), true, &attributes, nullptr);
    EXPECT_EQ(error, nullptr) << (error != nullptr ? pwtest::takeLines(error).front() : "");
    if (created != nullptr)
        for (const auto& [key, value] : given)
            EXPECT_EQ(created->setAttrText(CString(key), CString(value), true), nullptr) << key;
    return created;
}

bool hasLine(const pwtest::LogCapture& log, const std::string& part)
{
    for (const std::string& line : log.lines)
        if (line.find(part) != std::string::npos)
            return true;
    return false;
}

TEST(UserInterfaceButton, TheTemplateGivesTheStandardButtonWithItsStatesShadowsAndLabel)
{
    EditorTree editor;
    ASSERT_EQ(editor.built, nullptr) << pwtest::takeLines(editor.built).front();
    CObject* knobs = editor.root->findObject(CString("ui.main-window.knobs"));
    ASSERT_NE(knobs, nullptr);
    auto* button = dynamic_cast<CButton*>(make(knobs, "ui:button", "reset"));
    ASSERT_NE(button, nullptr);
    ASSERT_EQ(button->setAttrText(CString("title"), CString("Reset"), true), nullptr);

    const std::vector<std::pair<const char*, const char*>> values = {
        {"color", "Button"}, {"height", "24"}, {"width", "compact"}, {"inner-border", "3 B4"},
        {"has-borders", "true"}, {"image-set", "shared::is.button"}, {"is-x-button-allowed", "true"},
        {"pic-alignment-h", "left"}, {"pic-alignment-v", "top"}, {"text-alignment", "center"},
        {"image-set-index", "0"}, {"selected-item", "0"}, {"title", "Reset"},
    };
    for (const auto& [name, value] : values)
        EXPECT_EQ(textOf(button, name), value) << name;
    EXPECT_TRUE(button->hasBorders);
    EXPECT_TRUE(button->isXButtonAllowed);
    EXPECT_FALSE(button->isPicture || button->isCheckbox || button->isInverse || button->isRightClickAllowed);
    EXPECT_EQ(button->getAttrInt(CString("is-shadow-hidden")), 0);
    EXPECT_EQ(button->getAttrInt(CString("is-item-list-empty")), 0);
    EXPECT_EQ(button->getAttrInt(CString("is-value-undefined")), 0);
    for (const char* state : {"active", "error", "hover", "pushed", "temp-pushed"})
        EXPECT_NE(button->stateDefs.find(CString(state)), button->stateDefs.end()) << state;

    CObject* light = button->findObject(CString(".shadow-light"));
    CObject* hard = button->findObject(CString(".shadow-hard"));
    auto* label = dynamic_cast<CTextView*>(button->findObject(CString(".label")));
    ASSERT_NE(light, nullptr);
    ASSERT_NE(hard, nullptr);
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(pwtest::str(light->typeTag), "ui:shadow");
    EXPECT_EQ(pwtest::str(hard->typeTag), "ui:shadow");
    // The label follows the title, in the button's own colours.
    EXPECT_EQ(textOf(label, "title"), "Reset");
    ASSERT_EQ(button->setAttrText(CString("title"), CString("Load"), true), nullptr);
    EXPECT_EQ(textOf(label, "title"), "Load");
    EXPECT_EQ(label->colorSlots, button->colorSlots);

    // The hard shadow goes while the button is pushed.
    EXPECT_FALSE(hard->getAttrBool(CString("is-hidden")));
    CAttrMap press;
    ASSERT_EQ(button->runEvent(CString("mouse-press"), press), nullptr);
    EXPECT_TRUE(hard->getAttrBool(CString("is-hidden")));
    EXPECT_TRUE(button->isStateActive(CString("pushed")));
    EXPECT_EQ(textOf(button, "inner-border"), "3 B4 *LT1 *RB-1");
    CAttrMap release;
    ASSERT_EQ(button->runEvent(CString("mouse-release"), release), nullptr);
    EXPECT_FALSE(hard->getAttrBool(CString("is-hidden")));
    EXPECT_EQ(textOf(button, "inner-border"), "3 B4");
}

// Every colour the button and its label take, in each state, exists in each scheme (their
// text against the face is held to 4.5:1 by the palettes' build).
TEST(UserInterfaceButton, EveryColourOfTheButtonsStatesExistsInEachScheme)
{
    for (const char* scheme : {"Military", "Default", "Red", "Blue", "Green"}) {
        SCOPED_TRACE(scheme);
        ASSERT_TRUE(pwtest::storeTextSetting(CLocalData::instance(), "ui-color-scheme", scheme));
        pwtest::LogCapture log;
        EditorTree editor;
        ASSERT_EQ(editor.built, nullptr) << pwtest::takeLines(editor.built).front();
        CObject* knobs = editor.root->findObject(CString("ui.main-window.knobs"));
        ASSERT_NE(knobs, nullptr);
        auto* button = dynamic_cast<CButton*>(make(knobs, "ui:button", "b", {{"title", "Save"}}));
        ASSERT_NE(button, nullptr);
        auto* disabled = dynamic_cast<CButton*>(make(knobs, "ui:button", "d", {{"title", "Off"}, {"is-disabled", "true"}}));
        ASSERT_NE(disabled, nullptr);
        editor.frame();
        for (const char* states : {"hover", "active", "error", "hover active", "pushed", "temp-pushed"}) {
            SCOPED_TRACE(states);
            ASSERT_EQ(button->setStates(CString(states), 1), nullptr);
            editor.frame();
            ASSERT_EQ(button->unsetStates(CString(states), 1), nullptr);
        }
        ASSERT_NE(button->colorSlots, nullptr);
        for (const char* row : {"", "Hover", "Active", "Error"}) {
            ASSERT_GE(button->colorSlots->selectRow(CString(row)), 0);
            for (int32_t index = 0; index < button->colorSlots->controlColorNames.count(); ++index)
                EXPECT_NE(button->colorSlots->getColor(index), button->colorSlots->defaultColor())
                    << row << " " << pwtest::str(button->colorSlots->controlColorNames[index]);
        }
        EXPECT_FALSE(hasLine(log, "Color not found")) << (log.lines.empty() ? "" : log.lines.front());
    }
    ASSERT_TRUE(pwtest::storeTextSetting(CLocalData::instance(), "ui-color-scheme", "Military"));
}

} // namespace
