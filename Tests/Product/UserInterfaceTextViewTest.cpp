#include <gtest/gtest.h>

#include <cmath>

#include "Core/App/Application.h"
#include "Core/Objects/CObject.h"
#include "EditorTree.h"
#include "Support/TestSupport.h"
#include "UI/Text/CTextView.h"
#include "UI/Views/CColorSlotTable.h"

using namespace brv;

namespace {

// A text view made from the user-interface document's template, in the editor's tree as
// opening the editor builds it: it lays its text out in the built base font.
TEST(UserInterfaceTextView, TheTemplateGivesTheBaseFontAndTheDocumentsLayout)
{
    producttest::EditorTree editor;
    ASSERT_EQ(editor.built, nullptr) << pwtest::takeLines(editor.built).front();
    CObject* root = editor.root;

    CObject* knobs = root->findObject(CString("ui.main-window.knobs"));
    ASSERT_NE(knobs, nullptr);
    CObject* created = nullptr;
    CErrorChain* made = knobs->createChild(&created, CString("ui:textview"), CString("label"), true, nullptr, nullptr);
    ASSERT_EQ(made, nullptr) << pwtest::takeLines(made).front();
    auto* view = dynamic_cast<CTextView*>(created);
    ASSERT_NE(view, nullptr);
    ASSERT_NE(view->wrapper, nullptr);
    CTextWrapper& wrapper = *view->wrapper;
    // base.fnt (14, 3, 3) at the scale the fonts were loaded at.
    EXPECT_EQ(wrapper.fontAscent, std::round(14 * g_uiScale));
    EXPECT_EQ(wrapper.fontDescent, std::round(3 * g_uiScale));
    EXPECT_EQ(wrapper.alignment, CTextWrapper::kAlignLeft);
    EXPECT_EQ(wrapper.alignmentV, 1);
    EXPECT_TRUE(wrapper.isReadOnly);
    EXPECT_EQ(wrapper.selectedParagraph, -1);
    EXPECT_DOUBLE_EQ(wrapper.paragraphSpacing, 10 * g_uiScale);
    EXPECT_DOUBLE_EQ(view->disabledParagraphOpacity, 0.33);
    // Its text colours are the scheme's: none falls back to the default colour.
    ASSERT_NE(view->colorSlots, nullptr);
    for (int32_t slot = CTextView::kTextColor; slot < CTextView::kTextColor + 3; ++slot) {
        EXPECT_EQ(pwtest::str(view->colorSlots->controlColorNames[slot]), "Text") << slot;
        EXPECT_NE(view->colorSlots->getColor(slot), view->colorSlots->defaultColor()) << slot;
    }

    ASSERT_EQ(view->setAttrText(CString("title"), CString("Integration[BR]Time"), true), nullptr);
    CTextParagraph* paragraph = wrapper.getParagraph(0);
    ASSERT_EQ(paragraph->lines.size(), 2u);
    EXPECT_EQ(paragraph->lines[1]->firstChar, 15);
    EXPECT_EQ(paragraph->lines[1]->top, wrapper.fontAscent + wrapper.fontDescent);
    EXPECT_GT(paragraph->lines[0]->width, 0.0);
}

} // namespace
