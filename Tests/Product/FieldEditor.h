#pragma once

// The editor's tree as opening the editor builds it, with a text view "field" of the
// document's template in the knobs' frame: the field types, edits and opens the document's
// popup windows for the tests of those windows.

#include <gtest/gtest.h>

#include <initializer_list>
#include <utility>

#include "Core/Objects/CAttrMap.h"
#include "Core/Objects/CObject.h"
#include "EditorTree.h"
#include "Support/TestSupport.h"
#include "UI/Text/CTextView.h"
#include "UI/Windows/CWindowRenderer.h"

namespace producttest {

/// The editor with the field; extra attributes go to the field besides its placement.
struct FieldEditor
{
    explicit FieldEditor(std::initializer_list<std::pair<const char*, const char*>> extra)
    {
        EXPECT_EQ(editor.built, nullptr) << pwtest::takeLines(editor.built).front();
        CObject* knobs = editor.root->findObject(CString("ui.main-window.knobs"));
        CAttrMap attributes;
        for (const auto& [name, value] : {std::pair<const char*, const char*>{"placement", "top"}, {"width", "200"},
                                          {"height", "compact"}})
            attributes.findOrInsertValue(name).setText(CString(value));
        for (const auto& [name, value] : extra)
            attributes.findOrInsertValue(name).setText(CString(value));
        CObject* created = nullptr;
        CErrorChain* made = knobs->createChild(&created, CString("ui:textview"), CString("field"), true, &attributes,
                                               nullptr);
        EXPECT_EQ(made, nullptr) << pwtest::takeLines(made).front();
        field = dynamic_cast<CTextView*>(created);
        editor.frame();
    }
    /// Runs event on object with the text attributes given; a failure is a test failure.
    void run(CObject* object, const char* event, std::initializer_list<std::pair<const char*, const char*>> texts)
    {
        CAttrMap attributes;
        for (const auto& [name, value] : texts)
            attributes.findOrInsertValue(name).setText(CString(value));
        CErrorChain* error = object->runEvent(CString(event), attributes);
        EXPECT_EQ(error, nullptr) << pwtest::takeLines(error).front();
    }
    /// Opens the popup window that the "popup-toggle" attributes texts name from the field,
    /// and draws a frame of it; its renderer, null when none opened.
    CWindowRenderer* open(std::initializer_list<std::pair<const char*, const char*>> texts)
    {
        run(field, "popup-toggle", texts);
        editor.frame();
        if (field->popupName.isEmpty())
            return nullptr;
        auto* renderer = dynamic_cast<CWindowRenderer*>(field->findObject(field->popupName));
        if (renderer != nullptr) {
            CErrorChain* error = renderer->update();
            EXPECT_EQ(error, nullptr) << (error != nullptr ? pwtest::takeLines(error).front() : "");
            (void)windowSystemPump();
        }
        return renderer;
    }

    EditorTree editor;
    CTextView* field = nullptr;
};

} // namespace producttest
