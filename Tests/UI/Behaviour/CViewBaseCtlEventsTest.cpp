/*
 * Exercises the input side of a view: the flags read from its attributes, the "hover" state that
 * follows the pointer, the commands run by pointer events, the redraw requests, and the inherited
 * disabled state. The tests build small recording views in a ViewTree and send them events by
 * name. Commands are "ui:view-command" children that pass an event on to a probe at "ui.probe",
 * whose recorded calls show what ran and with which attributes.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "BehaviourTestSupport.h"
#include "Core/Objects/CAttrMap.h"
#include "Support/TestSupport.h"
#include "UI/Views/CLayoutValueTable.h"

using namespace brv;
using behaviourtest::child;
using viewtest::CRecordingView;
using viewtest::ViewTree;

TEST(CViewBaseCtlEvents, TheInputFlagsComeFromTheAttributesAndOnlyClickThroughFollowsLater)
{
    behaviourtest::registerBehaviourTypes();
    struct Case
    {
        const char* extra;
        bool clickThrough;
        bool focusable;
        bool intercepting;
        bool allowChilds;
    };
    // The flags follow the attribute text, and "maybe" counts as false: the last case asks for
    // click-through that way and expects it to be off, while its other flag is on.
    const Case cases[] = {
        {"", false, false, false, false},   // the constructor's click-through does not survive init
        {"is-click-through=true", true, false, false, false},
        {"is-focusable=true;is-intercepting=true", false, true, true, false},
        {"is-intercepting-allow-childs=true;is-click-through=maybe", false, false, false, true},
    };
    ViewTree tree;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.extra);
        const std::string extra = std::string("width=10;height=10;") + c.extra;
        CRecordingView* view = tree.view("v", tree.root, extra.c_str());
        // The qualified name selects the member of this base class, even if a derived class
        // declares one with the same name.
        EXPECT_EQ(view->CViewBaseCtlEvents::isClickThrough, c.clickThrough);
        EXPECT_EQ(view->CViewBaseCtlEvents::isFocusable, c.focusable);
        EXPECT_EQ(view->CViewBaseCtlEvents::isIntercepting, c.intercepting);
        EXPECT_EQ(view->CViewBaseCtlEvents::isInterceptingAllowChilds, c.allowChilds);
        // Sets the opposite of the present value, so that a change is visible in every case. The
        // first case goes from false to true, the second from true to false.
        ASSERT_EQ(view->setAttrText(CString("is-click-through"), CString(c.clickThrough ? "false" : "true"), true),
                  nullptr);
        EXPECT_EQ(view->CViewBaseCtlEvents::isClickThrough, !c.clickThrough);
        ASSERT_EQ(view->setAttrText(CString("is-intercepting"), CString(c.intercepting ? "false" : "true"), true),
                  nullptr);
        // The same opposite value is written here, but the flag keeps what init read: the
        // attribute is accepted without an error and has no effect on the flag.
        EXPECT_EQ(view->CViewBaseCtlEvents::isIntercepting, c.intercepting) << "read by init only";
    }
}

TEST(CViewBaseCtlEvents, EnteringShowsHoverAfterItsCommandsAndNotWhenTheyFail)
{
    behaviourtest::registerBehaviourTypes();
    ViewTree tree;
    behaviourtest::UiClock clock;
    CRecordingView* plain = tree.view("plain", tree.root, "width=10;height=10");
    ASSERT_EQ(plain->runEvent(CString("mouse-enter")), nullptr);
    EXPECT_TRUE(plain->isStateActive(CString("hover"))) << "no command bound";
    ASSERT_EQ(plain->runEvent(CString("mouse-exit")), nullptr);
    EXPECT_FALSE(plain->isStateActive(CString("hover")));

    // The exit's command runs while the view still shows "hover".
    eventtest::CProbe* probe = tree.tree.probe("probe");
    bool hoverWhileExiting = false;
    // The probe's action looks at the view in the middle of the exit event. That is the one moment
    // at which the order can be seen, since "hover" is gone once runEvent has returned.
    probe->action = [&](eventtest::CProbe*, CAttrMap*) -> CErrorChain* {
        hoverWhileExiting = plain->isStateActive(CString("hover"));
        return nullptr;
    };
    child(plain, "ui:view-command", "c", "on-event=mouse-exit;run-event=ping;run-event-target=ui.probe");
    // The enter event has to come first, as it puts the view into "hover". Without it the action
    // would find the state inactive whatever the order was.
    ASSERT_EQ(plain->runEvent(CString("mouse-enter")), nullptr);
    ASSERT_EQ(plain->runEvent(CString("mouse-exit")), nullptr);
    EXPECT_TRUE(hoverWhileExiting);

    CRecordingView* failing = tree.view("failing", tree.root, "width=10;height=10");
    // The probe answers "fail" with an error. As the commands run before the state is set, that
    // error ends the enter event and the view does not show "hover".
    child(failing, "ui:view-command", "c", "on-event=mouse-enter;run-event=fail;run-event-target=ui.probe");
    const std::vector<std::string> lines = pwtest::takeLines(failing->runEvent(CString("mouse-enter")));
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], "probe failed");
    bool fromHandler = false;
    // One line of the chain must name the source file of the handler, which shows that the error
    // passed through it instead of being replaced on the way.
    for (const std::string& line : lines)
        fromHandler = fromHandler || line.find("Sources/UI/Views/CViewBaseCtlEvents(") != std::string::npos;
    EXPECT_TRUE(fromHandler) << testing::PrintToString(lines);
    EXPECT_FALSE(failing->isStateActive(CString("hover")));
}

TEST(CViewBaseCtlEvents, EachPointerHandlerRunsTheCommandsOfItsOwnEvent)
{
    behaviourtest::registerBehaviourTypes();
    ViewTree tree;
    behaviourtest::UiClock clock;
    CRecordingView* view = tree.view("v", tree.root, "width=10;height=10");
    eventtest::CProbe* probe = tree.tree.probe("probe");
    struct Case
    {
        const char* event;
        bool runs;
        bool forwards;
    };
    // Nine of the seventeen events run their command. Five of those, the move and the two presses
    // and releases, also forward the event's attributes; cancel, enter and exit run without them.
    // The remaining eight have a command bound like the others, but these handlers do not run it.
    const Case cases[] = {
        {"mouse-cancel", true, false},   {"mouse-cancel-r", true, false}, {"mouse-enter", true, false},
        {"mouse-exit", true, false},     {"mouse-move", true, true},      {"mouse-press", true, true},
        {"mouse-press-r", true, true},   {"mouse-release", true, true},   {"mouse-release-r", true, true},
        {"mouse-top-exit", false, false}, {"mouse-wheel", false, false},  {"mouse-xbutton-press", false, false},
        {"mouse-xbutton-release", false, false}, {"focus", false, false}, {"blur", false, false},
        {"key-press", false, false},     {"key-release", false, false},
    };
    // All commands are bound before the first event is sent. A handler that ran the command of a
    // foreign event would then raise the call count by more than the expected one, or raise it
    // where none is expected.
    for (const Case& c : cases) {
        const std::string extra = std::string("on-event=") + c.event +
                                  ";run-event=ping-attrs;run-event-target=ui.probe;run-event-forward-params=is-double-click";
        child(view, "ui:view-command", "c", extra.c_str());
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.event);
        const size_t before = probe->callCount();
        CAttrMap event;
        event.findOrInsertValue("is-double-click").setInt(1);
        ASSERT_EQ(view->runEvent(CString(c.event), event), nullptr);
        // Fatal on purpose: calls().back() below needs at least one recorded call, and it must be
        // the one made by this event.
        ASSERT_EQ(probe->callCount(), before + (c.runs ? 1u : 0u));
        if (c.runs) {
            EXPECT_EQ(probe->calls().back().attributes.count("is-double-click"), c.forwards ? 1u : 0u);
        }
    }
}

TEST(CViewBaseCtlEvents, RedrawRequestsKeepTheirRectanglesAndListTheAreaOnce)
{
    behaviourtest::registerBehaviourTypes();
    ViewTree tree;
    CRecordingView* view = tree.view("v", tree.root, "placement=left;width=50;height=40");
    // Layout comes before the area is used, since the rectangle checks below rely on its position.
    tree.layout();
    CViewArea* area = view->area;
    ASSERT_NE(area, nullptr);
    // Counts how often the area stands in the list of updated areas, not just whether it does, so
    // a double entry is noticed. A list that does not exist counts as zero.
    auto listed = [&] {
        const CLayoutAreaList* list = area->valueTable->list(CLayoutValueTable::kUpdated);
        int count = 0;
        if (list != nullptr)
            for (CViewArea* entry : *list)
                count += entry == area ? 1 : 0;
        return count;
    };
    // As after a frame: the renderer redrew the view and cleared its requests.
    view->dirtyRects.resize(0);
    view->isWholeDirty = false;

    // A rectangle must have a real extent on both sides: the first has no width, the second a
    // height of 0.000001, and neither is kept.
    view->invalidateRect(CRealRect{0, 0, 0, 5});
    view->invalidateRect(CRealRect{0, 0, 5, 0.000001});
    EXPECT_EQ(view->dirtyRects.count(), 0) << "too small";
    view->invalidateRect(CRealRect{1, 2, 3, 4});
    view->invalidateRect(CRealRect{5, 6, 7, 8});
    ASSERT_EQ(view->dirtyRects.count(), 2);
    // A request is given relative to the view and stored relative to the origin of the area's
    // totalRect: x 5 becomes totalRect.x + 5. Width and height stay as they were.
    EXPECT_DOUBLE_EQ(view->dirtyRects[1].x, area->totalRect.x + 5);
    EXPECT_DOUBLE_EQ(view->dirtyRects[1].y, area->totalRect.y + 6);
    EXPECT_DOUBLE_EQ(view->dirtyRects[1].width, 7);
    EXPECT_FALSE(view->isWholeDirty);
    // Two accepted rectangles have led to a single entry, and the whole-view request further down
    // does not add another.
    EXPECT_EQ(listed(), 1);
    view->invalidate();
    view->invalidateRect(CRealRect{9, 9, 1, 1});
    EXPECT_EQ(view->dirtyRects.count(), 2) << "wholly dirty with rectangles: ignored";
    EXPECT_EQ(listed(), 1);
}

TEST(CViewBaseCtlEvents, DisabledIsInheritedAndDroppingTheFocusNeedsAWindow)
{
    behaviourtest::registerBehaviourTypes();
    ViewTree tree;
    CRecordingView* top = tree.view("top", tree.root, "width=10;height=10");
    CRecordingView* middle = tree.view("middle", top, "width=10;height=10");
    CRecordingView* low = tree.view("low", middle, "width=10;height=10");
    EXPECT_FALSE(low->isDisabled());
    ASSERT_EQ(top->setDisabled(true), nullptr);
    // The views are nested three deep and just the outermost is disabled, so the answer has to
    // come from beyond the direct parent.
    EXPECT_TRUE(low->isDisabled());

    // The last argument builds the tree without a window. Dropping the focus then has nothing to
    // act on and still returns no error.
    ViewTree windowless(300, 200, "", false);
    CRecordingView* alone = windowless.view("v", windowless.root, "width=10;height=10");
    EXPECT_EQ(alone->dropFocus(), nullptr);
    EXPECT_EQ(low->dropFocus(), nullptr);
}
