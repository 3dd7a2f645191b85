// The user-interface document's text-view windows in the editor's tree as opening the editor
// builds it: the on-screen keyboard typing into a field, the in-place edit box, a popup list
// of the quick routing presets and the release notes.

#include <gtest/gtest.h>

#include <string>

#include "Core/Objects/CObject.h"
#include "FieldEditor.h"
#include "Support/TestSupport.h"
#include "UI/Text/CTextView.h"

using namespace brv;

namespace {

// Reads the text back from the layout wrapper rather than from the "title" attribute, so it sees
// typed edits. The paragraph must exist: the pointer from getParagraph is used unchecked.
std::string text(CTextView* view, int32_t paragraph = 0)
{
    return pwtest::str(view->wrapper->getParagraph(paragraph)->text);
}

using Editor = producttest::FieldEditor;

TEST(UserInterfaceTextPopups, TheKeyboardOpensUnderTheFieldAndItsKeysTypeIntoIt)
{
    Editor e({{"is-read-only", "false"}, {"is-focusable", "true"}, {"is-virtual-keyboard-allowed", "true"}});
    ASSERT_NE(e.field, nullptr);
    CWindowRenderer* window = e.editor.renderer();
    ASSERT_NE(window, nullptr);
    // Focus is given through the window's renderer by the field's full name, and no popup is asked
    // for here: the keyboard has to open as a result of the focus change.
    e.run(window, "change-key-focus", {{"key-focus-view", pwtest::str(e.field->fullName).c_str()}});
    EXPECT_TRUE(e.field->hasFocus);
    e.editor.frame();
    ASSERT_FALSE(e.field->popupName.isEmpty()) << "the keyboard opened";
    EXPECT_EQ(window->getAttrString(CString("last-virtual-keyboard")), e.field->popupName);
    CObject* renderer = e.field->findObject(e.field->popupName);
    ASSERT_NE(renderer, nullptr);
    CObject* keyboard = renderer->parent;
    EXPECT_EQ(pwtest::str(keyboard->getAttrString(CString("window-alignment"))), "bottom-local-center");
    CObject* caps = keyboard->findObject(CString(".keys.row4.caps"));
    ASSERT_NE(caps, nullptr);
    CObject* capsParam = caps->findObject(CString(".press.params.caps-button"));
    ASSERT_NE(capsParam, nullptr);
    // The path starts at the renderer, and "^" steps up to its parent, the keyboard's root view,
    // so it names the same caps key that was found from keyboard above.
    EXPECT_EQ(pwtest::str(capsParam->getAttrString(CString("value"))), pwtest::str(renderer->fullName) + ".^.keys.row4.caps");

    // An ASSERT inside a lambda leaves only the lambda: a missing key is reported by name, but the
    // test goes on with the next key.
    auto release = [&](const char* key) {
        CObject* k = keyboard->findObject(CString(key));
        ASSERT_NE(k, nullptr) << key;
        e.run(k, "mouse-release", {{"x", "3"}, {"y", "3"}});
    };
    // The text grows as q, q7, then with caps on q7Q, back to q7, and last q7W. The final W also
    // shows that caps stays on after a letter and a backspace.
    release(".keys.row2.q");
    release(".keys.row1.k7");
    release(".keys.row4.caps");
    EXPECT_TRUE(caps->getAttrBool(CString("is-active")));
    release(".keys.row2.q");
    release(".keys.row1.bkspace");
    release(".keys.row2.w");
    EXPECT_EQ(text(e.field), "q7W");
}

TEST(UserInterfaceTextPopups, TheEditBoxEditsAParagraphAndReportsItsTextAsTyped)
{
    Editor e({{"title", "x"}, {"is-editbox-on-dblclick", "true"}});
    ASSERT_NE(e.field, nullptr);
    // Set as literal text so that the leading zeros survive; read as a number, "007" would come
    // back as 7.
    ASSERT_EQ(e.field->setAttrLiteralText(CString("title"), CString("007"), true), nullptr);
    ASSERT_EQ(e.field->startParagraphEdit(0, false), nullptr);
    e.editor.frame();
    ASSERT_FALSE(e.field->editBoxName.isEmpty());
    // The edit box's name is a path that resolves from the field, so its readout is reached by
    // extending that path.
    const std::string readoutName = pwtest::str(e.field->editBoxName) + ".readout";
    auto* readout = dynamic_cast<CTextView*>(e.field->findObject(CString(readoutName.c_str())));
    ASSERT_NE(readout, nullptr);
    EXPECT_EQ(text(readout), "007") << "not the number 7";
    EXPECT_FALSE(readout->wrapper->isReadOnly);
    EXPECT_TRUE(readout->hasFocus);
    EXPECT_EQ(e.field->editingParagraph, 0);
    // Typed over, then Enter: the text comes back to the view, the box goes.
    e.run(readout, "key-press", {{"keycode", "50"}});
    e.run(readout, "key-press", {{"keycode", "32518"}, {"is-special-key", "1"}});
    // Key code 50 is the character "2". It replaces all of "007" because the box opens with its
    // text selected; a plain insertion would have left the old digits beside it.
    EXPECT_EQ(text(e.field), "2") << "what was typed over the selected text";
    EXPECT_TRUE(e.field->editBoxName.isEmpty());
}

TEST(UserInterfaceTextPopups, APopupListShowsTheQuickRoutingPresets)
{
    Editor e({{"title", "routing"}});
    ASSERT_NE(e.field, nullptr);
    e.run(e.field, "popup-toggle",
          {{"popup-tag", "ui:window-app-popup-list"}, {"popup-text-source", "ui.quick-routing-presets"},
           {"popup-dynamic-list-parent-id", "-1"}, {"popup-inner-border", "LR6"},
           {"popup-result-target-redirect-attr", "original-opener"}, {"popup-text-alignment", "left"}});
    e.editor.frame();
    ASSERT_FALSE(e.field->popupName.isEmpty());
    // popupName names the popup's renderer; the views hang from the renderer's parent, the root
    // view.
    CObject* popup = e.field->findObject(e.field->popupName)->parent;
    auto* list = dynamic_cast<CTextView*>(popup->findObject(CString(".list")));
    ASSERT_NE(list, nullptr);
    EXPECT_NE(list->dynListSource.find(), nullptr);
    // A lower bound, so the number of presets can change without breaking the test.
    EXPECT_GE(list->wrapper->paragraphCount(), 1);
    EXPECT_TRUE(list->wrapper->isSelectable);
    EXPECT_EQ(pwtest::str(list->getAttrString(CString("result-target-redirect-attr"))), "original-opener");
}

TEST(UserInterfaceTextPopups, TheReleaseNotesWindowListsTheVersions)
{
    Editor e({{"title", "notes"}});
    ASSERT_NE(e.field, nullptr);
    // Only the tag is passed, so the title checked below is the window's own and not the field's
    // "notes".
    e.run(e.field, "popup-toggle", {{"popup-tag", "ui:win-whatsnew"}});
    e.editor.frame();
    ASSERT_FALSE(e.field->popupName.isEmpty());
    CObject* renderer = e.field->findObject(e.field->popupName);
    ASSERT_NE(renderer, nullptr);
    EXPECT_EQ(pwtest::str(renderer->getAttrString(CString("title"))), "Punchwright version change history");
    auto* list = dynamic_cast<CTextView*>(renderer->parent->findObject(CString(".list")));
    ASSERT_NE(list, nullptr);
    EXPECT_GE(list->wrapper->paragraphCount(), 2);
    EXPECT_TRUE(list->isTextWrapped);
    EXPECT_FALSE(list->isShowingNoItemsTitle);
}

} // namespace
