// The text view's popups: the sub-list popup of a dynamic-list item, the on-screen keyboard
// of a focused field, and the keyboard's keys typed into the view.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Other/Graphics/GraphicTestSupport.h"
#include "Support/TestSupport.h"
#include "UI/Text/TextViewPartsTree.h"

using namespace brv;
using namespace partstest;

namespace {

/// A list of "a", "b" (which opens a list of its own) and "c" shown by a view whose lines
/// are 8 units higher than the font's, spaced by `spacing` units.
struct SubListTree
{
    explicit SubListTree(const std::string& spacing = "0")
    {
        list = dynamic_cast<CTestDynList*>(parts.add("test:dynlist", "banks", parts.tree.tree.ui));
        list->top = {"a", "b", "c"};
        list->subLists[2] = {"b1", "b2"};
        view = parts.make("text-source=ui.banks;is-paragraph-selectable=true;paragraph-spacing=" + spacing +
                          ";line-height-modifier=8");
    }
    PartsTree parts;
    CTestDynList* list = nullptr;
    CPartsTextView* view = nullptr;
};

TEST(TextViewPopups, AnItemWithASubListOpensItBesideTheItem)
{
    gfxtest::UiScale scale(2.0);
    SubListTree t;
    ASSERT_NE(t.view, nullptr);
    // At scale 2 the lines are 24 + 16 high: item 1's top is 40 pixels, 20 in units.
    EXPECT_EQ(t.view->wrapper->getParagraph(1)->top, 40.0);
    t.view->wrapper->selectParagraph(1);
    received().clear();
    bool opened = false;
    ASSERT_EQ(t.view->openItemPopup(1, opened), nullptr);
    EXPECT_TRUE(opened);
    const std::vector<Received> toggles = receivedOf("popup-toggle");
    ASSERT_EQ(toggles.size(), 2u) << "the open one closes first";
    EXPECT_TRUE(toggles[0].attributes.empty());
    const std::map<std::string, std::string>& a = toggles[1].attributes;
    EXPECT_EQ(a.at("popup-tag"), "ui:window-app-popup-list");
    EXPECT_EQ(a.at("shift-y"), "20.0000");
    EXPECT_EQ(a.at("shift-x"), "-5");
    EXPECT_EQ(a.at("popup-dynamic-list-parent-id"), "0");
    EXPECT_EQ(a.at("popup-dynamic-list-parent-item"), "1");
    EXPECT_EQ(a.at("original-opener"), "{original-opener}") << "resolved by the popup";
    EXPECT_EQ(a.at("popup-result-target-redirect-attr"), "original-opener");
    EXPECT_EQ(a.at("window-alignment"), "right");
    EXPECT_EQ(a.at("popup-inner-border"), "LR6");
    EXPECT_EQ(a.at("is-popup-window"), "0");
    EXPECT_EQ(a.at("is-same-width"), "0");
    EXPECT_EQ(a.at("popup-text-alignment"), "left");
}

// Where the items are spaced, the sub-list opens level with its item's row, which starts
// halfway across the spacing above the item's lines (where its band and the pointer's row
// start), not at the top of the paragraph, above all of that spacing.
TEST(TextViewPopups, ASubListOpensLevelWithItsItemsRowWhereItemsAreSpaced)
{
    gfxtest::UiScale scale(2.0);
    struct Case
    {
        const char* spacing; // units
        double linesTop;     // item 1's lines, pixels
        const char* shift;   // units
    };
    // At scale 2 the lines are 40 pixels high: item 1's lines start at 40 and twice the
    // spacing; its row at 40 and half of that, rounded to a pixel.
    const Case cases[] = {{"6", 52.0, "23.0000"}, {"5", 50.0, "22.5000"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.spacing);
        SubListTree t(c.spacing);
        ASSERT_NE(t.view, nullptr);
        EXPECT_EQ(t.view->wrapper->getParagraph(1)->top, 40.0) << "the paragraph, above the spacing";
        ASSERT_FALSE(t.view->wrapper->getParagraph(1)->lines.empty());
        EXPECT_EQ(t.view->wrapper->getParagraph(1)->lines.front()->top, c.linesTop);
        t.view->wrapper->selectParagraph(1);
        received().clear();
        bool opened = false;
        ASSERT_EQ(t.view->openItemPopup(1, opened), nullptr);
        EXPECT_TRUE(opened);
        const std::vector<Received> toggles = receivedOf("popup-toggle");
        ASSERT_EQ(toggles.size(), 2u);
        EXPECT_EQ(toggles[1].attributes.at("shift-y"), c.shift);
    }
}

TEST(TextViewPopups, AnItemWithoutASubListOnlyClosesTheOpenPopup)
{
    SubListTree t;
    ASSERT_NE(t.view, nullptr);
    t.view->wrapper->selectParagraph(2);
    received().clear();
    bool opened = true;
    ASSERT_EQ(t.view->openItemPopup(2, opened), nullptr);
    EXPECT_FALSE(opened);
    const std::vector<Received> toggles = receivedOf("popup-toggle");
    ASSERT_EQ(toggles.size(), 1u);
    EXPECT_TRUE(toggles[0].attributes.empty());

    // A view without a dynamic list toggles nothing.
    CPartsTextView* plain = t.parts.make("title=x", "plain");
    received().clear();
    ASSERT_EQ(plain->openItemPopup(0, opened), nullptr);
    EXPECT_FALSE(opened);
    EXPECT_TRUE(receivedOf("popup-toggle").empty());
}

TEST(TextViewKeyboard, OpeningOneClosesTheWindowsLastKeyboard)
{
    PartsTree parts;
    CPartsTextView* first = parts.make("title=1", "first");
    CPartsTextView* second = parts.make("title=2", "second");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // A stand-in for the keyboard popup, whose "close-window" is recorded.
    parts.add("test:recorder", "popup-1", parts.tree.tree.ui);

    first->virtualKeyboardPending = true;
    ASSERT_EQ(first->openVirtualKeyboard(), nullptr);
    EXPECT_FALSE(first->virtualKeyboardPending);
    std::vector<Received> toggles = receivedOf("popup-toggle");
    ASSERT_EQ(toggles.size(), 1u);
    EXPECT_EQ(toggles[0].attributes.at("popup-tag"), "ui:virtual-keyboard");
    EXPECT_EQ(toggles[0].attributes.at("is-popup-toggle-always-create"), "1");
    EXPECT_EQ(toggles[0].attributes.at("window-alignment"), "bottom-local-center");
    EXPECT_EQ(pwtest::str(parts.window->getAttrString(CString("last-virtual-keyboard"))), "ui.popup-1");
    EXPECT_TRUE(receivedOf("close-window").empty());

    received().clear();
    second->virtualKeyboardPending = true;
    parts.tree.root->area->isForcedNotice = true;
    second->area->isForcedNotice = true;
    second->area->isRectDirty = true;
    ASSERT_EQ(second->handleViewAreaUpdate(second->area->totalRect, second->area->clipRect), nullptr);
    const std::vector<Received> closed = receivedOf("close-window");
    ASSERT_EQ(closed.size(), 1u);
    EXPECT_EQ(closed[0].object, "popup-1");
    EXPECT_EQ(receivedOf("popup-toggle").size(), 1u);
    EXPECT_FALSE(second->virtualKeyboardPending);
}

TEST(TextViewKeyboard, WithoutAKeyboardTagNoneOpensAndTheWindowForgetsItsLast)
{
    PartsTree parts;
    CPartsTextView* view = parts.make("title=1;virtual-keyboard-tag=");
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(parts.window->setAttrText(CString("last-virtual-keyboard"), CString("ui.gone"), true), nullptr);
    ASSERT_EQ(view->openVirtualKeyboard(), nullptr);
    const std::vector<Received> toggles = receivedOf("popup-toggle");
    ASSERT_EQ(toggles.size(), 1u);
    EXPECT_EQ(toggles[0].attributes.count("popup-tag") != 0 ? toggles[0].attributes.at("popup-tag") : "", "");
    EXPECT_TRUE(parts.window->getAttrString(CString("last-virtual-keyboard")).isEmpty());
}

TEST(TextViewKeyboard, KeysTypeIntoTheViewAndCapsToggles)
{
    PartsTree parts;
    CPartsTextView* view = parts.make("title=x");
    ASSERT_NE(view, nullptr);
    CObject* caps = parts.add("test:recorder", "caps", parts.tree.tree.ui);
    auto press = [&](const std::string& key, const char* capsPath = "ui.caps") {
        received().clear();
        EXPECT_TRUE(parts.run(view, "virtual-keyboard-press", "key=" + key + ";caps-button=" + capsPath).empty());
        const std::vector<Received> keys = receivedOf("key-press");
        if (keys.empty())
            return std::string("none");
        const auto& a = keys[0].attributes;
        return a.at("keycode") + (a.at("is-special-key") == "1" ? " special" : "") +
               (a.at("is-ctrl") == "0" && a.at("is-shift") == "0" ? "" : " modified");
    };
    struct Case { const char* key; std::string sent; };
    for (const Case& c : {Case{"q", "113"}, Case{"Q", "113"}, Case{"1", "49"}, Case{"OK", "32518 special"},
                          Case{"Cancel", "32513 special"}, Case{"Bkspace", "32516 special"},
                          Case{"Tab", "32517 special"}, Case{"", "none"}}) {
        EXPECT_EQ(press(c.key), c.sent) << c.key;
    }
    // "CAPS" toggles the caps key and types nothing.
    EXPECT_EQ(press("CAPS"), "none");
    EXPECT_TRUE(caps->getAttrBool(CString("is-active")));
    EXPECT_EQ(press("Q"), "81");
    EXPECT_EQ(press("q"), "113");
    EXPECT_EQ(press("CAPS"), "none");
    EXPECT_FALSE(caps->getAttrBool(CString("is-active")));
    // Without its caps key "CAPS" types nothing either.
    EXPECT_EQ(press("CAPS", "ui.nowhere"), "none");
}

} // namespace
