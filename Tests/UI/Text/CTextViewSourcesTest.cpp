// The text view's paragraphs from its text source: a value list or a dynamic list named by
// "text-source", refilled at each change of the source.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Support/TestSupport.h"
#include "UI/Text/TextViewPartsTree.h"

using namespace brv;
using namespace partstest;

namespace {

// Checks which paragraphs a text view's wrapper holds when the view names a list object as its
// text source. The tests put a list under the tree's ui node, make a view whose "text-source" is
// the path ui.<name>, and compare the wrapper's paragraph texts. A change goes through the list:
// its fields are set first, then updateValues() or notifyUpdated() announces them, and the view
// must show the result without a call on the view itself.
std::vector<std::string> texts(CTextView* view)
{
    std::vector<std::string> out;
    for (int32_t i = 0; i < view->wrapper->paragraphCount(); ++i)
        out.push_back(pwtest::str(view->wrapper->getParagraph(i)->text));
    return out;
}

class TextViewSources : public ::testing::Test
{
protected:
    // The name is the last part of the path in "text-source", so a second list in the same test
    // needs its own, as ui.empty beside ui.items. The entries are set before updateValues(), which
    // is what passes them on.
    CTestItems* items(const std::vector<std::string>& entries, const char* name = "items")
    {
        auto* list = dynamic_cast<CTestItems*>(parts.add("test:items", name, parts.tree.tree.ui));
        list->items = entries;
        EXPECT_EQ(list->updateValues(), nullptr);
        return list;
    }
    PartsTree parts;
};

TEST_F(TextViewSources, AValueListGivesOneParagraphPerItemOrTheSingleOneAsked)
{
    items({"Alpha|one", "Beta", "a|b|c"});
    struct Case { const char* single; std::vector<std::string> shown; };
    // The index counts from 0, so 1 picks Beta, while -1 asks for the whole list. The item a|b|c
    // has two separators and loses only c, which tells a cut at the last one from a cut at the
    // first.
    const Case cases[] = {
        {"-1", {"Alpha", "Beta", "a|b"}},   // cut before the last separator
        {"1", {"Beta"}},
        {"5", {""}},                        // past the items: one empty paragraph
        {"", {"Alpha"}},                    // absent reads as 0
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.single);
        // The views of earlier cases stay in the tree, so the counter names them v0 to v3; all
        // four read the same list.
        const std::string name = "v" + std::to_string(n++);
        CTextView* view = parts.make(std::string("text-source=ui.items;separator-char=|;text-source-single-value=") +
                                         c.single,
                                     name.c_str());
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(texts(view), c.shown);
        EXPECT_FALSE(view->isShowingNoItemsTitle);
    }
}

TEST_F(TextViewSources, AnEmptySourceShowsTheNoItemsTitleDisabledUntilItemsCome)
{
    CTestItems* list = items({});
    CTextView* view = parts.make("text-source=ui.items;allow-no-paragraphs=true;no-items-title=<no items>");
    ASSERT_NE(view, nullptr);
    // The title stands in the wrapper as an ordinary paragraph, so texts() returns it like an
    // item; only isShowingNoItemsTitle tells the two apart.
    EXPECT_EQ(texts(view), std::vector<std::string>{"<no items>"});
    EXPECT_EQ(view->getAttrInt(CString("is-disabled")), 1);
    EXPECT_TRUE(view->isShowingNoItemsTitle);

    // The list's change refills the view at once.
    list->items = {"007", "{*/ui.x y}"};
    ASSERT_EQ(list->updateValues(), nullptr);
    // Both entries come back character for character: 007 keeps its zeros and the braced text is
    // not replaced by anything.
    EXPECT_EQ(texts(view), (std::vector<std::string>{"007", "{*/ui.x y}"}));
    EXPECT_EQ(view->getAttrInt(CString("is-disabled")), 0);
    EXPECT_FALSE(view->isShowingNoItemsTitle);

    // Without "allow-no-paragraphs" the wrapper keeps one empty paragraph: no title.
    items({}, "empty");
    CTextView* plain = parts.make("text-source=ui.empty;no-items-title=<no items>", "plain");
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(texts(plain), std::vector<std::string>{""});
    EXPECT_EQ(plain->getAttrInt(CString("is-disabled")), 0);
}

TEST_F(TextViewSources, ADynamicListMarksUnavailableItemsAndItsActiveOne)
{
    auto* list = dynamic_cast<CTestDynList*>(parts.add("test:dynlist", "presets", parts.tree.tree.ui));
    // Item 2 is marked twice, by its [N/A] prefix and by its index in flagged. The prefix must be
    // gone from the shown text, and the item is disabled just like item 1, which has the flag
    // alone.
    list->top = {"one", "two", "[N/A]three", "four|x"};
    list->flagged = {1, 2};
    list->selected = 3;
    CTextView* view = parts.make("text-source=ui.presets;separator-char=|;active-paragraph-prefix=> ");
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->dynListNode, 0);
    // Item 3 is active, yet its text is plain "four": the active prefix is not part of the
    // paragraph's stored text.
    EXPECT_EQ(texts(view), (std::vector<std::string>{"one", "two", "three", "four"}));
    EXPECT_FALSE(view->wrapper->getParagraph(0)->isDisabled);
    EXPECT_TRUE(view->wrapper->getParagraph(1)->isDisabled);
    EXPECT_TRUE(view->wrapper->getParagraph(2)->isDisabled) << "one mark, not two";
    EXPECT_EQ(view->wrapper->activeParagraph, 3);
    EXPECT_EQ(view->sourceItems.count(), 4);

    // Going from four items to one shows that the surplus paragraphs are dropped and that no
    // disabled mark is left over from the earlier list.
    list->top = {"five"};
    list->flagged = {};
    ASSERT_EQ(list->notifyUpdated(), nullptr);
    EXPECT_EQ(texts(view), std::vector<std::string>{"five"});
    EXPECT_FALSE(view->wrapper->getParagraph(0)->isDisabled);
}

TEST_F(TextViewSources, ATitleWinsOverTheSourceAndMaxItemCountLimitsTheHeight)
{
    items({"a", "b"});
    CTextView* titled = parts.make("title=mine;text-source=ui.items");
    ASSERT_NE(titled, nullptr);
    EXPECT_EQ(texts(titled), std::vector<std::string>{"mine"});
    EXPECT_EQ(titled->valueListSource.find(), nullptr) << "never bound";

    // Three items of ascent 9 and descent 3, 10 apart.
    CTextView* limited = parts.make("text-source=ui.items;max-item-count=3;paragraph-spacing=10", "limited");
    ASSERT_NE(limited, nullptr);
    // 3 × (9 + 3) + 2 × 10 = 56: the spacing counts between items, not after the last. The limit
    // comes from the count of 3, although the list holds only two items.
    EXPECT_DOUBLE_EQ(limited->getAttrReal(CString("max-text-height")), 56.0);
}

} // namespace

// With "is-active-item-only" a one-line view shows what a dynamic list has in use: its
// active item alone, cut at the separator, following the list; nothing while none is active.
TEST_F(TextViewSources, ADynamicListsActiveItemAloneWhenAskedFollowingTheList)
{
    auto* list = dynamic_cast<CTestDynList*>(parts.add("test:dynlist", "presets", parts.tree.tree.ui));
    list->top = {"one", "two|x", "three"};
    list->selected = 1;
    CTextView* view = parts.make("text-source=ui.presets;separator-char=|;is-active-item-only=true");
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(texts(view), std::vector<std::string>{"two"});
    EXPECT_EQ(view->wrapper->activeParagraph, -1) << "no active mark on the only line";

    list->selected = 2;
    ASSERT_EQ(list->notifyUpdated(), nullptr);
    EXPECT_EQ(texts(view), std::vector<std::string>{"three"});
    // One index before the first item and one past the last of three. Both must give a single
    // empty paragraph, not the text of the item that was active before.
    for (int32_t none : {-1, 3}) {
        SCOPED_TRACE(none);
        list->selected = none;
        ASSERT_EQ(list->notifyUpdated(), nullptr);
        EXPECT_EQ(texts(view), std::vector<std::string>{""});
    }
}
