// The in-place edit box of a read-only text view and the tab groups: what the box is given,
// how its text comes back, and how Tab moves along a group.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Core/App/Application.h"
#include "Other/Graphics/GraphicTestSupport.h"
#include "Support/TestSupport.h"
#include "UI/Text/TextViewPartsTree.h"

using namespace brv;
using namespace partstest;

namespace {

std::string attr(CObject* object, const char* name)
{
    // Numbers come back in their text form too, so a pixel value is compared as "48.0000".
    return pwtest::str(object->getAttrString(CString(name)));
}

/// A view of four paragraphs 24 apart ("one", "two", "{*/ui.x y}", an empty one) whose edit
/// box is a plain view.
CPartsTextView* editable(PartsTree& parts, const std::string& extra = "", const char* name = "t")
{
    // The title becomes paragraph 0, and extra goes last in the attribute string. An extra of
    // several settings has to separate them with ";" itself.
    CPartsTextView* view =
        parts.make("title=one;paragraph-spacing=12;is-paragraph-selectable=true;editbox-popup-tag=ui:view;editbox-placement=match;"
                   "tab-group=knobs;accept-chars=-.0123456789;max-paragraph-length=12;" + extra,
                   name);
    if (view != nullptr) {
        // Added after creation through the wrapper, so they get the indices 1, 2 and 3. The tests
        // use 2 for text that looks like a reference and 3 for the empty paragraph.
        view->wrapper->addParagraph(CString("two"));
        view->wrapper->addParagraph(CString("{*/ui.x y}"));
        view->wrapper->addParagraph(CString());
    }
    return view;
}

TEST(TextViewEditBox, TheBoxCoversTheParagraphWithTheViewsSettings)
{
    PartsTree parts;
    CPartsTextView* view = editable(parts, "z-index=3");
    ASSERT_NE(view, nullptr);
    // Starting an edit only marks it as pending. The second argument says whether to ask the
    // rename target first; false goes straight ahead.
    ASSERT_EQ(view->startParagraphEdit(2, false), nullptr);
    EXPECT_TRUE(view->editBoxPending);
    // The box does not exist until this layout, so its name must not be read earlier.
    parts.layout();
    EXPECT_FALSE(view->editBoxPending) << "made by the next area update";
    ASSERT_FALSE(view->editBoxName.isEmpty());
    CObject* box = view->findObject(view->editBoxName);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->parent, view);
    EXPECT_EQ(view->editingParagraph, 2);

    // The paragraph's text as it stands: neither a reference nor a number.
    EXPECT_EQ(attr(box, "title"), "{*/ui.x y}");
    // On the paragraph's line (its band starts 12 higher, at 36), as wide as the text may run
    // and as high as the line.
    EXPECT_EQ(attr(box, "outer-border"), "L0.0000 T48.0000");
    // The box takes the view's whole width of 128, not the width of the paragraph's text.
    EXPECT_EQ(attr(box, "width"), "128.0000");
    EXPECT_EQ(attr(box, "height"), "12.0000");
    EXPECT_EQ(attr(box, "accept-chars"), "-.0123456789");
    EXPECT_EQ(attr(box, "virtual-keyboard-tag"), "ui:virtual-keyboard");
    EXPECT_EQ(box->getAttrInt(CString("max-paragraph-length")), 12);
    // The view's own z-index of 3 is raised by 10000.
    EXPECT_EQ(box->getAttrInt(CString("z-index")), 10003);
    EXPECT_EQ(attr(box, "tab-group"), "knobs");
    // This link back to the edited view is also what lets Tab inside the box work from the view's
    // place in the group.
    EXPECT_EQ(attr(box, "temp-editbox-owner"), pwtest::str(view->fullName));
    EXPECT_EQ(attr(box, "placement-match"), pwtest::str(view->fullName));
    EXPECT_EQ(attr(box, "text-alignment"), "left");
    // No "editbox-inner-border" was given to this view, so the box gets none.
    EXPECT_TRUE(box->getAttrString(CString("inner-border")).isEmpty());

    // The readout takes the key focus, as by Tab.
    const std::vector<Received> focus = receivedOf("change-key-focus");
    // The box is a plain view here, so the test checks the event that asks for the focus and not a
    // focus change.
    ASSERT_EQ(focus.size(), 1u);
    EXPECT_EQ(focus[0].attributes.at("key-focus-view"), pwtest::str(view->editBoxName) + ".readout");
    EXPECT_EQ(focus[0].attributes.at("is-tab"), "1");

    // A second box closes the first; an empty paragraph gives a blank title.
    const CString first(view->editBoxName);
    ASSERT_EQ(view->startParagraphEdit(3, false), nullptr);
    parts.layout();
    EXPECT_NE(view->editBoxName, first);
    CObject* second = view->findObject(view->editBoxName);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(attr(second, "title"), " ");
    EXPECT_EQ(view->editingParagraph, 3);
}

TEST(TextViewEditBox, AFullBoxAndAScaledBorder)
{
    // Made before the tree, so both views below are created and laid out at scale 2.
    gfxtest::UiScale scale(2.0);
    PartsTree parts;
    CPartsTextView* full = editable(parts, "is-editbox-full=true;virtual-keyboard-tag=;editbox-inner-border=LR2", "full");
    ASSERT_NE(full, nullptr);
    ASSERT_EQ(full->startParagraphEdit(0, false), nullptr);
    parts.layout();
    CObject* box = full->findObject(full->editBoxName);
    ASSERT_NE(box, nullptr);
    // A full box is sized relative to its view and has no offset to a paragraph's line, hence the
    // percentage and the empty outer border.
    EXPECT_EQ(attr(box, "width"), "100%");
    EXPECT_TRUE(box->getAttrString(CString("outer-border")).isEmpty());
    EXPECT_TRUE(box->getAttrString(CString("inner-border")).isEmpty()) << "a full box has none";
    // An empty "virtual-keyboard-tag" on the view falls back to the same default as a missing one.
    EXPECT_EQ(attr(box, "virtual-keyboard-tag"), "ui:virtual-keyboard");

    CPartsTextView* scaled = editable(parts, "", "scaled");
    ASSERT_NE(scaled, nullptr);
    ASSERT_EQ(scaled->startParagraphEdit(2, false), nullptr);
    parts.layout();
    CObject* scaledBox = scaled->findObject(scaled->editBoxName);
    ASSERT_NE(scaledBox, nullptr);
    // Paragraph 2's line lies at 24 + 24 + 24 + 24 pixels at scale 2: 48 in document units.
    EXPECT_EQ(attr(scaledBox, "outer-border"), "L0.0000 T48.0000");
}

TEST(TextViewEditBox, AskingTheRenameTargetOpensNoBoxByItself)
{
    PartsTree parts;
    CPartsTextView* view =
        editable(parts, "editbox-can-rename-event=can-rename;editbox-can-rename-target=ui.window-stand-in");
    ASSERT_NE(view, nullptr);
    // With asking switched on, the call ends once the event is sent. The edit waits for the target
    // to call back, so nothing is pending yet.
    ASSERT_EQ(view->startParagraphEdit(0, true), nullptr);
    EXPECT_FALSE(view->editBoxPending);
    EXPECT_EQ(receivedOf("can-rename").size(), 1u);
    // The target agrees by calling back without asking.
    ASSERT_EQ(view->startParagraphEdit(0, false), nullptr);
    EXPECT_TRUE(view->editBoxPending);
    // A target that is not there: nothing, no failure.
    ASSERT_EQ(view->setAttrText(CString("editbox-can-rename-target"), CString("ui.nowhere"), true), nullptr);
    // The agreed edit above left this set, and without the reset the last check would see that old
    // state.
    view->editBoxPending = false;
    ASSERT_EQ(view->startParagraphEdit(0, true), nullptr);
    EXPECT_FALSE(view->editBoxPending);
}

TEST(TextViewEditBox, TheBoxesTextComesBackTrimmedAndAsTyped)
{
    PartsTree parts;
    CPartsTextView* view = editable(parts, "editbox-empty-value=  unnamed ");
    ASSERT_NE(view, nullptr);
    // finish starts its edits with -1 and not with an index; the paragraph that then changes is
    // the one selected here.
    view->wrapper->selectParagraph(0);
    std::vector<std::string> sent;
    eventtest::CProbe* probe = parts.tree.tree.probe("listener");
    // The two events run different handlers, so the probe's list also shows their order:
    // "text-changed" first, then "paragraph-text-changed".
    probe->listenObject(view->fullName, CString("text-changed"), CString("ping"));
    probe->listenObject(view->fullName, CString("paragraph-text-changed"), CString("ping-attrs"));
    // pressed: the box closes as a press on the view takes the focus from it, and that
    // press's release times no other box; otherwise (a key closed it) the next one may.
    auto finish = [&](const std::string& extra, bool pressed) {
        ASSERT_EQ(view->startParagraphEdit(-1, false), nullptr);
        // The layout makes the pending box, which must exist before its text can come back.
        parts.layout();
        ASSERT_FALSE(view->editBoxName.isEmpty());
        // Set before the text comes back, because the handler decides from the pressed view
        // whether a release is still to follow.
        parts.tree.windowShared->pressedView = pressed ? view->fullName : CString();
        CAttrMap attributes;
        // Set as literal text so that "007" is not read as the number 7 on the way in.
        attributes.findOrInsertValue("text").setLiteralText(CString(extra.c_str()));
        attributes.findOrInsertValue("is-cancelled").setInt(0);
        ASSERT_EQ(view->onEditBoxTextChanged(attributes), nullptr);
        EXPECT_TRUE(view->editBoxName.isEmpty());
        EXPECT_EQ(view->editingParagraph, -1);
        EXPECT_EQ(view->ignoreNextRelease, pressed);
        // No real release arrives in this test, so the flag is cleared by hand; it would otherwise
        // carry over into the next round.
        view->ignoreNextRelease = false;
        parts.tree.windowShared->pressedView = CString();
    };
    // Both the leading and the trailing blanks go, while the zeros stay.
    finish("  007 ", true);
    EXPECT_EQ(pwtest::str(view->wrapper->getParagraph(0)->text), "007");
    EXPECT_EQ(probe->handlersCalled(), (std::vector<std::string>{"ping", "ping-attrs"}));
    // Only blanks apart: nothing changes, nothing is sent.
    finish("007  ", false);
    // The probe's list keeps growing over the whole test, so a count still at 2 means this round
    // sent nothing.
    EXPECT_EQ(probe->handlersCalled().size(), 2u);
    // Left empty: the trimmed "editbox-empty-value".
    finish(" ", false);
    // A single blank trims to nothing, and the replacement "  unnamed " is trimmed as well before
    // it is stored.
    EXPECT_EQ(pwtest::str(view->wrapper->getParagraph(0)->text), "unnamed");

    // Cancelled: closed, the text stays.
    ASSERT_EQ(view->startParagraphEdit(-1, false), nullptr);
    parts.layout();
    // Sent as the event this time, so the handler's registration is covered as well as the handler
    // itself.
    EXPECT_TRUE(parts.run(view, "editbox-text-changed", "text=other;is-cancelled=1").empty());
    EXPECT_TRUE(view->editBoxName.isEmpty());
    EXPECT_EQ(pwtest::str(view->wrapper->getParagraph(0)->text), "unnamed");
}

TEST(TextViewEditBox, ClickEditingAlwaysEditsTheFirstParagraph)
{
    PartsTree parts;
    CPartsTextView* view = editable(parts, "is-editbox-on-singleclick=true");
    ASSERT_NE(view, nullptr);
    view->wrapper->selectParagraph(2);
    CAttrMap attributes;
    attributes.findOrInsertValue("text").setLiteralText(CString("new"));
    // No box is open, so no paragraph is being edited. With click editing the text then goes to
    // paragraph 0, although 2 is selected. A missing "is-cancelled" counts as not cancelled.
    ASSERT_EQ(view->onEditBoxTextChanged(attributes), nullptr);
    EXPECT_EQ(pwtest::str(view->wrapper->getParagraph(0)->text), "new");
    EXPECT_EQ(pwtest::str(view->wrapper->getParagraph(2)->text), "{*/ui.x y}");
}

TEST(TextViewEditBox, TheTimerTickEditsTheSelectedParagraph)
{
    PartsTree parts;
    CPartsTextView* view = editable(parts);
    ASSERT_NE(view, nullptr);
    view->wrapper->selectParagraph(2);
    // The timer stands for the delayed opening after a click; like a direct start, it needs the
    // layout that follows before the paragraph is being edited.
    EXPECT_TRUE(parts.run(view, "editbox-timer").empty());
    parts.layout();
    EXPECT_EQ(view->editingParagraph, 2);
}

// --- tab groups

class TabGroup : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Creation order is the order in the group, and the Tab tests rely on the indices: a is 0
        // and d is 3.
        for (const char* name : {"a", "b", "c", "d"})
            members.push_back(parts.make("title=x;tab-group=knobs.main", name));
    }
    std::vector<std::string> memberNames()
    {
        // The group's name becomes part of an object name, where a dot would separate path parts,
        // so "knobs.main" is written "knobs--main".
        auto* list = dynamic_cast<CValueList*>(parts.tree.root->findObject(CString(".tab-group-value-list-knobs--main")));
        std::vector<std::string> names;
        // A missing list gives no names, which fails the comparison instead of crashing the test.
        if (list != nullptr)
            for (int32_t i = 0; i < list->texts.count(); ++i)
                names.push_back(pwtest::str(list->texts[i]).substr(7));   // after "ui.win."
        return names;
    }
    std::string focusAfterTab(CTextView* from, bool backwards)
    {
        // Cleared first, so that only this move's event can be found. An empty result means the
        // focus was not sent anywhere.
        received().clear();
        EXPECT_EQ(from->moveTabFocus(backwards), nullptr);
        const std::vector<Received> focus = receivedOf("change-key-focus");
        return focus.empty() ? "" : focus.back().attributes.at("key-focus-view").substr(7);
    }
    PartsTree parts;
    std::vector<CPartsTextView*> members;
};

TEST_F(TabGroup, MembersJoinInOrderAndLeaveOneByOne)
{
    EXPECT_EQ(memberNames(), (std::vector<std::string>{"a", "b", "c", "d"}));
    auto* list = dynamic_cast<CValueList*>(parts.tree.root->findObject(CString(".tab-group-value-list-knobs--main")));
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->parent, parts.tree.root);
    // The list keeps values and texts in step, one of each per member.
    EXPECT_EQ(list->values.count(), 4);
    eventtest::CProbe* probe = parts.tree.tree.probe("listener");
    // The probe starts listening after the four have joined, so the single call it records comes
    // from the removal.
    probe->listenObject(list->fullName, CString("values-changed"), CString("ping"));
    // Destroying the view is enough to take it out of the group; nothing else is called.
    destroyObject(members[1]);
    EXPECT_EQ(memberNames(), (std::vector<std::string>{"a", "c", "d"}));
    EXPECT_EQ(list->values.count(), 3);
    EXPECT_EQ(probe->handlersCalled(), std::vector<std::string>{"ping"});
}

TEST_F(TabGroup, TabWrapsPastHiddenAndDisabledMembers)
{
    // d is last and a is first, so each of the first two moves has to wrap round.
    EXPECT_EQ(focusAfterTab(members[3], false), "a");
    EXPECT_EQ(focusAfterTab(members[0], true), "d");
    EXPECT_EQ(focusAfterTab(members[0], false), "b");
    ASSERT_EQ(members[1]->setAttrText(CString("is-hidden"), CString("true"), true), nullptr);
    ASSERT_EQ(members[2]->setAttrInt(CString("is-disabled"), 1, true), nullptr);
    parts.layout();
    // From a the search passes hidden b and disabled c to reach d; backwards from d it passes them
    // again and ends at a.
    EXPECT_EQ(focusAfterTab(members[0], false), "d");
    EXPECT_EQ(focusAfterTab(members[3], true), "a");
    // Nobody else usable: the focus stays.
    ASSERT_EQ(members[3]->setAttrInt(CString("is-disabled"), 1, true), nullptr);
    // Now a is the only usable member, and it is not sent the focus it already has.
    EXPECT_EQ(focusAfterTab(members[0], false), "");
}

TEST_F(TabGroup, InsideAnEditBoxTabSkipsTheReadoutAndTheEditedView)
{
    // A readout of an edit box over "b": it joined the group after the others.
    CPartsTextView* readout = parts.make(std::string("title=x;tab-group=knobs.main;temp-editbox-owner=") +
                                             pwtest::str(members[1]->fullName),
                                         "readout");
    ASSERT_NE(readout, nullptr);
    // The search starts at the owner b and not at the readout's own place behind d. Counted from
    // that place, forward would give a and backward would give d.
    EXPECT_EQ(focusAfterTab(readout, false), "c");
    EXPECT_EQ(focusAfterTab(readout, true), "a");
}

TEST(TabGroupAlone, AGroupOfOneAndAMemberThatEditsOnClick)
{
    PartsTree parts;
    CPartsTextView* alone = parts.make("title=x;tab-group=solo");
    ASSERT_NE(alone, nullptr);
    // With no other member to go to, the move succeeds without an event.
    ASSERT_EQ(alone->moveTabFocus(false), nullptr);
    EXPECT_TRUE(receivedOf("change-key-focus").empty());
    CPartsTextView* editing =
        parts.make("title=x;tab-group=solo;is-editbox-on-dblclick=true;editbox-popup-tag=ui:view;editbox-placement=match", "editing");
    ASSERT_NE(editing, nullptr);
    // The next member edits on a double click, so Tab opens its edit box at paragraph 0. The box
    // is only pending here, as no layout follows.
    ASSERT_EQ(alone->moveTabFocus(false), nullptr);
    EXPECT_TRUE(receivedOf("change-key-focus").empty()) << "an edit box instead of the focus";
    EXPECT_TRUE(editing->editBoxPending);
    EXPECT_EQ(editing->editParagraph, 0);
}

} // namespace
