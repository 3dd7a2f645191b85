// The text view and the pointer: hover, the release that selects and delivers an item, the
// second click that closes a popup list or times the edit box, double clicks, auto clicks.
// Lines are 12 high, paragraphs 6 apart; the rule (its image missing here) has no height.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Support/TestSupport.h"
#include "UI/Text/TextViewPartsTree.h"

using namespace brv;
using namespace partstest;

namespace {

/// A point inside paragraph i of the list below: line tops 0, 18, 36 (the rule), 42, 60, 78;
/// 7 lies below them all. The rule's line has no height: its row is the spacing around it,
/// 33 to 39, and its point lies there.
std::string at(int32_t paragraph, double x = 3.0)
{
    const double tops[] = {0, 18, 30, 42, 60, 78, 0, 120};
    return "x=" + std::to_string(x) + ";y=" + std::to_string(tops[paragraph] + 5);
}

// Each test gets a fresh tree in which nothing is selected. A test calls list() first, since
// target and probe are null until then, and drives the view through release() or parts.run().
// Results are read from two records: received(), which release() empties, and the probe's handler
// list, which keeps growing through the whole test.
class TextViewMouse : public ::testing::Test
{
protected:
    /// A hoverable, selectable list of "zero", "[N/A]one", the rule, "three" and "007"
    /// under a recorder that receives its results.
    CPartsTextView* list(const std::string& extra = "")
    {
        // The target names the receiver by path in its "redirect" attribute, so a result is
        // expected at "receiver", while the selected index is written to the target itself.
        // Starting "index" at -1 lets a written paragraph number show.
        target = parts.add("test:recorder", "target", parts.tree.tree.ui, "redirect=ui.receiver;index=-1");
        parts.add("test:recorder", "receiver", parts.tree.tree.ui);
        CPartsTextView* view = parts.make(
            "title=zero;paragraph-spacing=6;is-paragraph-hoverable=true;is-paragraph-selectable=true;"
            "result-target=ui.target;result-target-index-attr=index;result-target-redirect-attr=redirect;" +
            extra);
        // On a failed make the null view goes back to the caller, whose ASSERT_NE ends the test;
        // probe then stays null as well.
        if (view != nullptr) {
            // The title "zero" is already paragraph 0, so these four become 1 to 4, the numbers
            // at() expects. Adding or reordering a paragraph here shifts the points of all that
            // follow.
            view->wrapper->addParagraph(CString("[N/A]one"));
            view->wrapper->addParagraph(CString(CTextWrapper::kHorizontalRuleText));
            view->wrapper->addParagraph(CString("[B]three"));
            view->wrapper->addParagraph(CString("007"));
            probe = parts.tree.tree.probe("listener");
            // Two different handlers tell the notices apart: "ping" stands for a changed
            // selection, "ping-attrs" for a double click.
            probe->listenObject(view->fullName, CString("selected-paragraph-changed"), CString("ping"));
            probe->listenObject(view->fullName, CString("paragraph-dbl-clicked"), CString("ping-attrs"));
        }
        return view;
    }
    std::vector<std::string> release(CTextView* view, int32_t paragraph, const char* event = "mouse-release")
    {
        // Emptying the record first means that a later receivedOf() count covers this release
        // alone.
        received().clear();
        return parts.run(view, event, at(paragraph));
    }
    PartsTree parts;
    CObject* target = nullptr;
    eventtest::CProbe* probe = nullptr;
};

TEST_F(TextViewMouse, AReleaseOverNothingARuleOrADisabledItemDoesNothing)
{
    CPartsTextView* view = list();
    ASSERT_NE(view, nullptr);
    // The view's "mouse-release" command asks the window stand-in "can-rename".
    parts.add("ui:view-command", "command", view,
              "on-event=mouse-release;run-event=can-rename;run-event-target=ui.window-stand-in");
    for (int32_t paragraph : {1, 2, 7}) {
        EXPECT_TRUE(release(view, paragraph).empty());
        EXPECT_EQ(view->wrapper->selectedParagraph, -1) << paragraph;
    }
    EXPECT_TRUE(received().empty()) << "no command, no result";
    // The probe is not emptied between rounds, so this covers all three releases.
    EXPECT_TRUE(probe->handlersCalled().empty());
    // The control case: the same command does run over a plain item, so the silence above comes
    // from the paragraphs hit and not from a command that was never connected.
    EXPECT_TRUE(release(view, 0).empty());
    EXPECT_EQ(receivedOf("can-rename").size(), 1u);
}

TEST_F(TextViewMouse, ANewSelectionIsAnnouncedWrittenAndDeliveredAsText)
{
    CPartsTextView* view = list();
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(release(view, 4).empty());
    EXPECT_EQ(view->wrapper->selectedParagraph, 4);
    EXPECT_EQ(probe->handlersCalled(), std::vector<std::string>{"ping"});
    EXPECT_EQ(target->getAttrInt(CString("index")), 4);
    std::vector<Received> results = receivedOf("popup-result");
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].object, "receiver");
    // This list has no dynamic list behind it, hence -1; an item from the top level of a dynamic
    // list reports 0.
    EXPECT_EQ(results[0].attributes.at("list-id"), "-1");
    EXPECT_EQ(results[0].attributes.at("index"), "4");
    EXPECT_EQ(results[0].attributes.at("text"), "007") << "the item's text, not a number";

    // Without a source entry the paragraph's text with its mark-up; a read-only target is
    // not written, but the result still goes out.
    target->readOnly = true;
    // The selection does move to 3 here, yet "index" still reads 4 from the release before, which
    // shows that the write was skipped.
    EXPECT_TRUE(release(view, 3).empty());
    target->readOnly = false;
    EXPECT_EQ(target->getAttrInt(CString("index")), 4);
    results = receivedOf("popup-result");
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].attributes.at("text"), "[B]three");

    // The selected one again: nothing announced, nothing delivered.
    EXPECT_TRUE(release(view, 3).empty());
    EXPECT_TRUE(receivedOf("popup-result").empty());
    // Two notices in total, for the changes to 4 and then to 3; the repeated release added none.
    EXPECT_EQ(probe->handlersCalled().size(), 2u);
}

TEST_F(TextViewMouse, TheSelectedItemClickedAgainClosesAPopupList)
{
    CPartsTextView* view = list("is-selected-paragraph-click-cancels=true");
    ASSERT_NE(view, nullptr);
    // The pointer has to be over the item before the clicks: a second click counts only on a
    // hovered paragraph, as the next test shows from the other side.
    EXPECT_TRUE(parts.run(view, "mouse-move", at(3)).empty());
    EXPECT_EQ(view->wrapper->hoveredParagraph, 3);
    EXPECT_TRUE(release(view, 3).empty());
    EXPECT_TRUE(receivedOf("close-window").empty()) << "the first click selects";
    EXPECT_TRUE(release(view, 3).empty());
    const std::vector<Received> closed = receivedOf("close-window");
    ASSERT_EQ(closed.size(), 1u);
    EXPECT_EQ(closed[0].object, "window-stand-in");
}

TEST_F(TextViewMouse, WithoutHoverASecondClickCountsForNothing)
{
    CPartsTextView* view = list("is-selected-paragraph-click-cancels=true;is-editbox-on-click=true");
    ASSERT_NE(view, nullptr);
    // Hovering is switched off after the list is built, so everything else matches the tests where
    // the second click works. Both second-click options are on, and neither may act.
    EXPECT_EQ(view->setAttrText(CString("is-paragraph-hoverable"), CString("false"), true), nullptr);
    EXPECT_TRUE(release(view, 3).empty());
    EXPECT_TRUE(release(view, 3).empty());
    EXPECT_TRUE(receivedOf("close-window").empty());
    EXPECT_EQ(view->editBoxTimer, nullptr);
}

TEST_F(TextViewMouse, ASecondClickTimesTheEditBoxAndADoubleClickStopsIt)
{
    CPartsTextView* view = list("is-editbox-on-click=true;editbox-popup-tag=ui:view;editbox-placement=match");
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(parts.run(view, "mouse-move", at(0)).empty());
    EXPECT_TRUE(release(view, 0).empty());
    EXPECT_EQ(view->editBoxTimer, nullptr);
    EXPECT_TRUE(release(view, 0).empty());
    ASSERT_NE(view->editBoxTimer, nullptr);
    EXPECT_EQ(pwtest::str(view->editBoxTimer->fullName), pwtest::str(view->fullName) + ".editbox-timer");
    EXPECT_DOUBLE_EQ(view->editBoxTimer->getAttrReal(CString("interval")), 0.5);
    // Another release replaces it: one runs at most.
    CObject* first = view->editBoxTimer;
    // The old timer's pointer is kept only to compare addresses; it must not be dereferenced after
    // this release.
    EXPECT_TRUE(release(view, 0).empty());
    ASSERT_NE(view->editBoxTimer, nullptr);
    EXPECT_NE(view->editBoxTimer, first);

    // The double click's press: "paragraph-dbl-clicked", and its release times nothing.
    EXPECT_TRUE(parts.run(view, "mouse-press", at(0) + ";is-double-click=1").empty());
    EXPECT_EQ(probe->handlersCalled().back(), "ping-attrs");
    // The press leaves a mark that this release uses up, so ignoreNextRelease is false afterwards
    // and the next release starts a timer again.
    EXPECT_TRUE(release(view, 0).empty());
    EXPECT_EQ(view->editBoxTimer, nullptr);
    EXPECT_FALSE(view->ignoreNextRelease);

    // The tick: the box over the selected paragraph.
    EXPECT_TRUE(release(view, 0).empty());
    ASSERT_NE(view->editBoxTimer, nullptr);
    // The timer's event is run by hand, so the test does not wait out the half second. The box's
    // name and paragraph are read only after the layout pass below.
    EXPECT_TRUE(parts.run(view, "editbox-timer").empty());
    EXPECT_EQ(view->editBoxTimer, nullptr);
    parts.layout();
    EXPECT_FALSE(view->editBoxName.isEmpty());
    EXPECT_EQ(view->editingParagraph, 0);
}

TEST_F(TextViewMouse, ClicksOfAReadOnlyViewAskForTheEditBoxOverTheFirstParagraph)
{
    CPartsTextView* single = list("is-editbox-on-singleclick=true");
    ASSERT_NE(single, nullptr);
    // Both the selection and the press are on paragraph 3, so an editParagraph of 0 can come from
    // neither of them.
    single->wrapper->selectParagraph(3);
    EXPECT_TRUE(parts.run(single, "mouse-press", at(3)).empty());
    EXPECT_TRUE(single->editBoxPending);
    EXPECT_EQ(single->editParagraph, 0);

    CPartsTextView* twice = parts.make("title=a;is-editbox-on-dblclick=true", "twice");
    ASSERT_NE(twice, nullptr);
    EXPECT_TRUE(parts.run(twice, "mouse-press", at(0)).empty());
    EXPECT_FALSE(twice->editBoxPending);
    // The point is at y 83, far below the single line, which ends at 12. The plain press before it
    // left nothing pending, so the double click alone makes the request.
    EXPECT_TRUE(parts.run(twice, "mouse-press", at(5) + ";is-double-click=1").empty());
    EXPECT_TRUE(twice->editBoxPending) << "a one-line text is hit anywhere";
}

TEST_F(TextViewMouse, TheRightButtonSelectsOnlyWhenAsked)
{
    CPartsTextView* view = list();
    ASSERT_NE(view, nullptr);
    // The event and the point are the same in both halves; only the attribute set between them
    // differs.
    EXPECT_TRUE(release(view, 3, "mouse-release-r").empty());
    EXPECT_EQ(view->wrapper->selectedParagraph, -1);
    EXPECT_EQ(view->setAttrText(CString("is-right-click-selects"), CString("true"), true), nullptr);
    EXPECT_TRUE(release(view, 3, "mouse-release-r").empty());
    EXPECT_EQ(view->wrapper->selectedParagraph, 3);
}

TEST_F(TextViewMouse, HoverChangesPostponeTheAutoClickAndAutoClickSelectsSilently)
{
    CPartsTextView* view = list();
    ASSERT_NE(view, nullptr);
    // The new paragraph 5 has lines at 78 and 90, so y 83 and y 95 hit different lines of one
    // paragraph. Three moves therefore make two hover changes, to 0 and to 5, and two resets.
    view->wrapper->addParagraph(CString("long[BR]two lines"));
    received().clear();
    EXPECT_TRUE(parts.run(view, "mouse-move", at(0)).empty());
    EXPECT_TRUE(parts.run(view, "mouse-move", "x=3;y=83").empty());
    EXPECT_TRUE(parts.run(view, "mouse-move", "x=3;y=95").empty());    // the same paragraph
    EXPECT_EQ(receivedOf("reset-auto-click").size(), 2u);
    EXPECT_TRUE(parts.run(view, "mouse-exit").empty());
    EXPECT_EQ(view->wrapper->hoveredParagraph, -1);

    received().clear();
    // The same point under a plain release would announce the selection and deliver a result; here
    // only selectedParagraph changes.
    EXPECT_TRUE(parts.run(view, "auto-click", at(3)).empty());
    EXPECT_EQ(view->wrapper->selectedParagraph, 3);
    EXPECT_TRUE(probe->handlersCalled().empty()) << "silently";
    EXPECT_TRUE(receivedOf("popup-result").empty());
}

TEST(TextViewMouseLists, ADynamicListItemWithASubListOpensItInsteadOfDelivering)
{
    PartsTree parts;
    auto* dyn = dynamic_cast<CTestDynList*>(parts.add("test:dynlist", "banks", parts.tree.tree.ui));
    // The list is filled before the view that shows it is made. Item "b", at index 1, is the one
    // with a sub-list. The "index" of 99 is there to collide with the view's own attribute.
    dyn->top = {"a", "b", "c"};
    dyn->subLists[2] = {"b1"};
    dyn->itemAttributes = {{"preset-id", "12"}, {"index", "99"}};
    parts.add("test:recorder", "target", parts.tree.tree.ui, "redirect=ui.receiver");
    parts.add("test:recorder", "receiver", parts.tree.tree.ui);
    CPartsTextView* view = parts.make(
        "text-source=ui.banks;paragraph-spacing=6;is-paragraph-hoverable=true;is-paragraph-selectable=true;"
        "result-target=ui.target;result-target-redirect-attr=redirect;is-selected-paragraph-click-cancels=true");
    ASSERT_NE(view, nullptr);
    received().clear();
    EXPECT_TRUE(parts.run(view, "mouse-release", at(1)).empty());
    EXPECT_TRUE(receivedOf("popup-result").empty());
    // The first toggle closes whatever popup is open and the second opens the sub-list.
    ASSERT_EQ(receivedOf("popup-toggle").size(), 2u);
    // Selected again: its sub-list keeps the window open.
    EXPECT_TRUE(parts.run(view, "mouse-move", at(1)).empty());
    EXPECT_TRUE(parts.run(view, "mouse-release", at(1)).empty());
    // The record was last emptied before the first click, so this covers both clicks, although
    // closing on a second click is switched on.
    EXPECT_TRUE(receivedOf("close-window").empty());

    // A leaf: the list's attributes, then ours over them.
    received().clear();
    // Without a rule in this list, the line of "c" starts at 36, and at(2) gives 35. That still
    // hits "c", because its row begins at 33, halfway across the spacing.
    EXPECT_TRUE(parts.run(view, "mouse-release", at(2)).empty());
    const std::vector<Received> results = receivedOf("popup-result");
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].attributes.at("preset-id"), "12");
    // The paragraph's own 2 replaces the list's 99, while "preset-id", which the view does not
    // set, passes through unchanged.
    EXPECT_EQ(results[0].attributes.at("index"), "2");
    EXPECT_EQ(results[0].attributes.at("list-id"), "0");
    EXPECT_EQ(results[0].attributes.at("text"), "c");
}

} // namespace
