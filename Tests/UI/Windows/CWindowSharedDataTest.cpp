/*
 * Drives a window tree built by EditorTree and checks how the shared window record handles modal
 * blocking, closing, hover, hints, focus, popup opening and hit testing. The test views log the
 * events they get in the list behind received(), which is shared, so a test clears it right before
 * the step it measures and then compares the whole list, proving order and absence of events at
 * once. Calls under test hand back an error chain: nullptr means success, and pwtest::takeLines
 * turns a failure into text. Closing and opening run through two helper objects reached from the
 * record, whose queues are inspected directly. Steps within a test build on the state left by
 * earlier ones, so they cannot be reordered freely.
 */
#include "UI/Windows/CWindowSharedData.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Platform/Input.h"
#include "Support/TestSupport.h"
#include "Platform/UIPump.h"
#include "UI/Windows/CKeyboardHook.h"
#include "UI/Windows/CUIClock.h"
#include "UI/Windows/CWindowOpener.h"
#include "UI/Windows/CWindowCloser.h"
#include "WindowTestTypes.h"

namespace brv {
namespace {

using windowtest::CTestView;
using windowtest::EditorTree;
using windowtest::received;

// The lines of a failure, joined; empty for success.
std::string failure(CErrorChain* chain)
{
    // Comparing this text with "" lets a failed assertion print the error lines themselves, where
    // comparing the chain with nullptr would print only a pointer.
    std::string text;
    for (const std::string& line : pwtest::takeLines(chain))
        text += line + "\n";
    return text;
}

int32_t blockedOf(CObject* root)
{
    // Read from the window's root view, the object editor.window() returns, and not from its
    // renderer.
    return root->getAttrInt(CString("is-blocked"));
}

TEST(CWindowSharedData, AFreshRecordShowsHintsHasNoWindowsAndFollowsIsShowHints)
{
    EditorTree editor;
    CWindowSharedData& shared = *editor.shared;
    EXPECT_EQ(shared.showHints, 1);
    EXPECT_EQ(shared.captureButton, 63);
    EXPECT_EQ(shared.windows.count(), 0);
    EXPECT_EQ(shared.popupCounter, 0);
    EXPECT_EQ(shared.inputState.isCursorVisible, 1);
    EXPECT_EQ(shared.inputState.isButtonL, 0);
    // The leading dot makes the path relative to the record, so the closer has to be a child of it
    // before any close request is made.
    EXPECT_EQ(shared.findObject(CString(".window-closer")) != nullptr, true);
    for (const CLinearBitmap& scratch : shared.scratchBitmaps) {
        EXPECT_EQ(scratch.width, 0);
        EXPECT_EQ(scratch.height, 0);
    }

    struct Case
    {
        const char* value;
        uint8_t showHints;
    };
    // Unrecognised text such as "maybe" turns hints off and is not an error. The cases run on one
    // record in this order, so "true" and "1" each follow a value that left 0, and a setter that
    // did nothing would be caught.
    const Case cases[] = {{"false", 0}, {"true", 1}, {"maybe", 0}, {"1", 1}, {"", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        ASSERT_EQ(shared.setAttrText(CString("is-show-hints"), CString(c.value), true), nullptr);
        EXPECT_EQ(shared.showHints, c.showHints);
    }
}

TEST(CWindowSharedData, OnlyTheLaterModalWindowBlocksAndAPopupInsideItStaysFree)
{
    EditorTree editor;
    CObject* main = editor.window("main", 11);
    CTestView* knob = editor.view("knob", main);
    ASSERT_EQ(knob->setAttrText(CString("hint"), CString("Turn me"), true), nullptr);
    // Hover and hint are set while main is still free, so that their clearing by the modal windows
    // below can be observed.
    ASSERT_EQ(editor.shared->updateHover(knob), nullptr);
    ASSERT_EQ(editor.shared->setHintView(knob, nullptr), nullptr);
    // The hint lands in main's own title because main names no status object.
    EXPECT_EQ(pwtest::str(main->getAttrString(CString("title"))), "Turn me");

    CObject* first = editor.window("first", 12, true);
    CObject* second = editor.window("second", 13, true);
    // Parented to the modal window second, which is what exempts it from blocking; main and first
    // are outside second and get blocked.
    CObject* popup = editor.window("popup", 14, false, second);
    EXPECT_EQ(blockedOf(main), 1);
    EXPECT_EQ(blockedOf(first), 1) << "an earlier modal window is blocked by the later one";
    EXPECT_EQ(blockedOf(second), 0);
    EXPECT_EQ(blockedOf(popup), 0) << "a popup inside the modal window stays free";
    EXPECT_EQ(editor.shared->hoverChain.count(), 0) << "hover cleared";
    EXPECT_TRUE(editor.shared->hintView.isEmpty()) << "hint cleared";

    // The modal windows go: everything is free again.
    ASSERT_EQ(editor.shared->removeWindow(editor.rendererOf(popup)), nullptr);
    // Windows leave from the innermost outwards: the popup, then its parent second, then first.
    // Four were registered and three go, so one remains, and main is free only because no modal
    // window is left.
    ASSERT_EQ(editor.shared->removeWindow(editor.rendererOf(second)), nullptr);
    ASSERT_EQ(editor.shared->removeWindow(editor.rendererOf(first)), nullptr);
    EXPECT_EQ(blockedOf(main), 0);
    EXPECT_EQ(editor.shared->windows.count(), 1);
}

TEST(CWindowSharedData, RemovingTheMainWindowOnlyForgetsIt)
{
    EditorTree editor;
    CObject* main = editor.window("main", 11);
    editor.shared->setMainWindow(editor.rendererOf(main));
    EXPECT_EQ(editor.shared->getMainWindow(), editor.rendererOf(main));
    // The renderer itself survives this call, which is why it can be passed again below to stand
    // for a window that is not registered.
    ASSERT_EQ(editor.shared->removeWindow(editor.rendererOf(main)), nullptr);
    EXPECT_EQ(editor.shared->getMainWindow(), nullptr);
    // Checks the stored reference besides the getter: it has to be emptied, because the renderer
    // still exists and its name would still resolve.
    EXPECT_TRUE(editor.shared->mainWindow.isEmpty());
    // A window that is not registered leaves the list as it is.
    ASSERT_EQ(editor.shared->removeWindow(editor.rendererOf(main)), nullptr);
    EXPECT_EQ(editor.shared->windows.count(), 0);
}

TEST(CWindowSharedData, ClosingAskesNestedModalWindowsFirstNewestFirstThenTheOthers)
{
    EditorTree editor;
    CObject* main = editor.window("main", 11);
    CObject* popup = editor.window("popup", 12, false, main);
    CObject* dialog = editor.window("dialog", 13, true, main);
    CObject* message = editor.window("message", 14, true, main);
    // Not nested in main, so it must not appear among the windows asked.
    editor.window("other", 15);
    received().clear();

    // Order traced: message (14) and dialog (13) are modal, so they come first, newest before
    // oldest; popup (12) is not modal and follows; main's own root view is asked last. Only after
    // these four have agreed does the renderer get perform-close-window.
    ASSERT_EQ(editor.shared->closeWindow(editor.rendererOf(main)), nullptr);
    const std::vector<std::string> expected = {
        "ui.main.message:pre-close-window", "ui.main.dialog:pre-close-window", "ui.main.popup:pre-close-window",
        "ui.main:pre-close-window", "ui.main.window-renderer:perform-close-window"};
    EXPECT_EQ(received(), expected);
    (void)popup;
    (void)dialog;
    (void)message;
    CWindowCloser* closer = editor.shared->windowCloser.find();
    ASSERT_NE(closer, nullptr);
    // The views answer while they are being asked, so the whole request is finished and removed
    // before closeWindow returns.
    EXPECT_EQ(closer->requests.size(), 0) << "done within the call";
}

TEST(CWindowCloser, QueueIdsGrowAlsoAfterACancel)
{
    EditorTree editor;
    CObject* main = editor.window("main", 11);
    CWindowCloser* closer = editor.shared->windowCloser.find();
    ASSERT_NE(closer, nullptr);
    // This request is only queued. It takes id 1 and asks nobody, so the closeWindow call below
    // gets id 2.
    EXPECT_EQ(closer->addRequest(CString("ui.main.window-renderer")), 1);
    ASSERT_EQ(main->setAttrText(CString("close-answer"), CString("deny"), true), nullptr);
    ASSERT_EQ(editor.shared->closeWindow(editor.rendererOf(main)), nullptr);   // id 2, denied
    EXPECT_EQ(closer->findRequest(2), nullptr) << "a denial from the only view cancels";
    // Id 2 is free again after the cancel but must not be handed out twice: answers name their
    // request by id alone, so a late answer to the old request would otherwise match a new one.
    EXPECT_EQ(closer->addRequest(CString("ui.main.window-renderer")), 3);
}

TEST(CWindowCloser, ADenialWaitsForTheViewsBeforeIt)
{
    EditorTree editor;
    CObject* main = editor.window("main", 11);
    CObject* popup = editor.window("popup", 12, false, main);
    CWindowCloser* closer = editor.shared->windowCloser.find();
    ASSERT_NE(closer, nullptr);

    // Queue order: popup first, then main. The popup does not answer yet; main denies.
    struct Case
    {
        const char* what;
        const char* laterAnswer;
        bool requestRemains;
    };
    // Both cases start alike, with main's denial already given and the popup's answer open. They
    // differ in what the popup, which stands earlier in the queue, says afterwards: its own denial
    // removes the request, while its confirmation leaves the request in place.
    const Case cases[] = {
        {"the first then denies: removed", "deny-close-window", false},
        {"the first then confirms: stays open, nothing closes", "confirm-close-window", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(popup->setAttrText(CString("close-answer"), CString("later"), true), nullptr);
        ASSERT_EQ(main->setAttrText(CString("close-answer"), CString("deny"), true), nullptr);
        // Read before the call to learn which id the coming request will get; closeWindow itself
        // returns only an error chain.
        const int32_t id = closer->nextQueueId;
        received().clear();
        ASSERT_EQ(editor.shared->closeWindow(editor.rendererOf(main)), nullptr);
        ASSERT_NE(closer->findRequest(id), nullptr) << "waits for the popup's answer";
        // Plays the delayed answer by hand. It carries the request id and the closer's path, the
        // latter telling the view where to send it.
        ASSERT_EQ(static_cast<CTestView*>(popup)->answer(c.laterAnswer, id, closer->fullName), nullptr);
        EXPECT_EQ(closer->findRequest(id) != nullptr, c.requestRemains);
        // Whichever way the popup answers, main has denied, so the renderer must not be told to
        // close.
        for (const std::string& line : received())
            EXPECT_EQ(line.find("perform-close-window"), std::string::npos) << line;
    }
}

TEST(CWindowCloser, AFailingQuestionCancelsSilentlyAndAsksNoFurther)
{
    EditorTree editor;
    CObject* main = editor.window("main", 11);
    CObject* popup = editor.window("popup", 12, false, main);
    // The popup is nested in main and therefore asked before it, so its failure comes while main
    // is still waiting to be asked.
    ASSERT_EQ(popup->setAttrText(CString("close-answer"), CString("fail"), true), nullptr);
    CWindowCloser* closer = editor.shared->windowCloser.find();
    const int32_t id = closer->nextQueueId;
    pwtest::LogCapture log;
    received().clear();
    // The handler's failure is swallowed: closeWindow still reports success, the request is gone
    // and the log stays empty. The single event proves that main was not asked after the failure.
    ASSERT_EQ(editor.shared->closeWindow(editor.rendererOf(main)), nullptr);
    EXPECT_EQ(received(), std::vector<std::string>{"ui.main.popup:pre-close-window"});
    EXPECT_EQ(closer->findRequest(id), nullptr);
    EXPECT_TRUE(log.lines.empty()) << "silent";
}

TEST(CWindowCloser, AnswersForUnknownQueuesOrViewsChangeNothing)
{
    EditorTree editor;
    CObject* main = editor.window("main", 11);
    // Keeps the request open after closeWindow returns, so that there is something for the wrong
    // answers to disturb.
    ASSERT_EQ(main->setAttrText(CString("close-answer"), CString("later"), true), nullptr);
    CWindowCloser* closer = editor.shared->windowCloser.find();
    const int32_t id = closer->nextQueueId;
    ASSERT_EQ(editor.shared->closeWindow(editor.rendererOf(main)), nullptr);
    CTestView* stranger = editor.view("stranger", editor.tree.ui);
    // Two mismatches are tried: the right id from a view that was not asked, then an id that
    // belongs to no request, since numbering in a new tree starts at 1.
    ASSERT_EQ(stranger->answer("confirm-close-window", id, closer->fullName), nullptr);
    ASSERT_EQ(stranger->answer("deny-close-window", 0, closer->fullName), nullptr);
    ASSERT_NE(closer->findRequest(id), nullptr) << "still waits for main";
    received().clear();
    // The proper answer still completes the close, which shows that neither wrong answer was
    // counted as main's.
    ASSERT_EQ(static_cast<CTestView*>(main)->answer("confirm-close-window", id, closer->fullName), nullptr);
    EXPECT_EQ(received(), std::vector<std::string>{"ui.main.window-renderer:perform-close-window"});
}

// --- hover, hints, focus

TEST(CWindowSharedData, HoverOntoAChildEntersItAndTopExitsItsAncestors)
{
    EditorTree editor;
    CObject* main = editor.window("main", 11);
    CTestView* panel = editor.view("panel", main);
    CTestView* knob = editor.view("knob", panel);
    CTestView* off = editor.view("off", panel);
    // A disabled view gets no mouse-enter, yet it still joins the hover chain: the step that
    // leaves the window sends it mouse-exit.
    ASSERT_EQ(off->setAttrText(CString("is-disabled"), CString("true"), true), nullptr);

    struct Step
    {
        const char* what;
        CObject* view;
        std::vector<std::string> events;
    };
    // Each step starts from the hover state the previous one left. Views new to the chain get
    // mouse-enter, starting at the hovered view and going up; views that drop out get mouse-exit
    // in the same direction. Ancestors of the hovered view get mouse-top-exit at each move, even
    // if they had it before. Going from knob back to panel therefore sends panel no second
    // mouse-enter, as it never left the chain.
    const Step steps[] = {
        {"onto the panel", panel, {"ui.main.panel:mouse-enter", "ui.main:mouse-enter", "ui.main:mouse-top-exit"}},
        {"onto its child", knob, {"ui.main.panel.knob:mouse-enter", "ui.main.panel:mouse-top-exit", "ui.main:mouse-top-exit"}},
        {"back to the parent", panel, {"ui.main.panel.knob:mouse-exit", "ui.main:mouse-top-exit"}},
        {"a disabled view gets no enter", off, {"ui.main.panel:mouse-top-exit", "ui.main:mouse-top-exit"}},
        {"leaving the window", nullptr, {"ui.main.panel.off:mouse-exit", "ui.main.panel:mouse-exit", "ui.main:mouse-exit"}},
        {"none again changes nothing", nullptr, {}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        received().clear();
        ASSERT_EQ(editor.shared->updateHover(step.view), nullptr);
        EXPECT_EQ(received(), step.events);
    }
}

TEST(CWindowSharedData, TwoHoverRequestsDuringOneUpdateRunOnlyTheLastAfterIt)
{
    EditorTree editor;
    CObject* main = editor.window("main", 11);
    CTestView* a = editor.view("a", main);
    CTestView* b = editor.view("b", main);
    CTestView* c = editor.view("c", main);
    (void)c;
    // While the update for a runs, the handler of a's enter asks for b, then for c.
    ASSERT_EQ(a->setAttrText(CString("hover-on-enter"), CString("ui.main.b;ui.main.c"), true), nullptr);
    (void)b;
    received().clear();
    ASSERT_EQ(editor.shared->updateHover(a), nullptr);
    // The running update for a is completed first, including main's events, and only then does the
    // pending request run. There is room for one such request, so c replaces b. In the second half
    // main gets neither exit nor enter, because it is an ancestor of both a and c.
    const std::vector<std::string> expected = {"ui.main.a:mouse-enter", "ui.main:mouse-enter", "ui.main:mouse-top-exit",
                                               "ui.main.a:mouse-exit", "ui.main.c:mouse-enter", "ui.main:mouse-top-exit"};
    EXPECT_EQ(received(), expected) << "b never ran";
    // Element 0 of the chain is the hovered view itself.
    EXPECT_EQ(pwtest::str(editor.shared->hoverChain[0]), "ui.main.c");
}

TEST(CWindowSharedData, AFailingHandlerReleasesTheBusyFlags)
{
    EditorTree editor;
    CObject* main = editor.window("main", 11);
    CTestView* knob = editor.view("knob", main);
    CTestView* text = editor.view("text", main);
    ASSERT_EQ(knob->setAttrText(CString("fail-on"), CString("mouse-enter"), true), nullptr);
    ASSERT_EQ(knob->setAttrText(CString("is-focusable"), CString("true"), true), nullptr);
    ASSERT_EQ(text->setAttrText(CString("is-focusable"), CString("true"), true), nullptr);

    // The handler's error goes back to the caller of updateHover, and the busy flag has to be 0
    // again on this path too. If it stayed set, later calls would look like requests made from
    // inside a running update and would be put off.
    std::vector<std::string> lines = pwtest::takeLines(editor.shared->updateHover(knob));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "handler failed");
    EXPECT_EQ(editor.shared->hoverBusy, 0);
    received().clear();
    ASSERT_EQ(editor.shared->updateHover(text), nullptr);
    EXPECT_FALSE(received().empty()) << "hover still works";

    ASSERT_EQ(knob->setAttrText(CString("fail-on"), CString("focus"), true), nullptr);
    // Focus has a busy flag of its own, so the same failure is provoked again with the focus
    // event.
    lines = pwtest::takeLines(editor.shared->setFocusView(editor.rendererOf(main), knob, 0));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(editor.shared->focusBusy, 0);
    ASSERT_EQ(editor.shared->setFocusView(editor.rendererOf(main), text, 1), nullptr);
    EXPECT_EQ(pwtest::str(editor.shared->focusView), "ui.main.text") << "focus still moves";
    ASSERT_EQ(editor.shared->setFocusView(nullptr, nullptr, 0), nullptr);
}

TEST(CWindowSharedData, HintsGoToTheStatusObjectOfTheWindow)
{
    EditorTree editor;
    CObject* main = editor.window("main", 11);
    CTestView* panel = editor.view("panel", main);
    CTestView* knob = editor.view("knob", panel);
    CTestView* status = editor.view("status", main);
    ASSERT_EQ(panel->setAttrText(CString("hint"), CString("Panel hint"), true), nullptr);

    // An empty "window-status-path": the root view's own "title".
    ASSERT_EQ(editor.shared->setHintView(knob, nullptr), nullptr);
    // The knob has no hint of its own, so the search moves up to its parent panel.
    EXPECT_EQ(pwtest::str(main->getAttrString(CString("title"))), "Panel hint") << "the parent's hint";
    EXPECT_EQ(pwtest::str(editor.shared->hintWindow), "ui.main.window-renderer");

    ASSERT_EQ(main->setAttrText(CString("window-status-path"), CString("status"), true), nullptr);
    // Without a view there is nothing to derive the window from, so the renderer is passed
    // explicitly; the empty text now goes to the status view instead of main's title.
    ASSERT_EQ(editor.shared->setHintView(nullptr, editor.rendererOf(main)), nullptr);
    EXPECT_EQ(pwtest::str(status->getAttrString(CString("title"))), "");

    ASSERT_EQ(editor.shared->setAttrText(CString("is-show-hints"), CString("false"), true), nullptr);
    // With hints off the call still succeeds, but the view is not remembered.
    ASSERT_EQ(editor.shared->setHintView(panel, nullptr), nullptr);
    EXPECT_TRUE(editor.shared->hintView.isEmpty()) << "hints off: nothing";

    ASSERT_EQ(editor.shared->setAttrText(CString("is-show-hints"), CString("true"), true), nullptr);
    ASSERT_EQ(main->setAttrText(CString("window-status-path"), CString("missing"), true), nullptr);
    // A status path that leads nowhere is an error for the caller; the hint does not fall back to
    // the window's title.
    std::vector<std::string> lines = pwtest::takeLines(editor.shared->setHintView(panel, nullptr));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "Unable to find window status object.");
}

TEST(CWindowSharedData, FocusMovesWithBlurFocusAndTheKeyboardHook)
{
    EditorTree editor;
    CObject* main = editor.window("main", 11);
    CObject* popup = editor.window("popup", 12);
    CTestView* edit = editor.view("edit", main);
    CTestView* plain = editor.view("plain", popup);
    ASSERT_EQ(edit->setAttrText(CString("is-focusable"), CString("true"), true), nullptr);
    // The numbers are the window ids given to editor.window above. This state is set through a
    // free function and not held by the tree, so both marks are taken back at the end of the test.
    inputSetOwnWindow(11, true);
    inputSetOwnWindow(12, true);

    received().clear();
    ASSERT_EQ(editor.shared->setFocusView(editor.rendererOf(main), edit, 1), nullptr);
    // The last argument of setFocusView reaches the view as is-tab.
    EXPECT_EQ(received(), std::vector<std::string>{"ui.main.edit:focus is-tab=1"});
    EXPECT_EQ(CKeyboardHook::target(), 11u);
    EXPECT_TRUE(CKeyboardHook::isAttached());

    // The same view again changes nothing, not even the window.
    received().clear();
    ASSERT_EQ(editor.shared->setFocusView(editor.rendererOf(popup), edit, 0), nullptr);
    EXPECT_TRUE(received().empty());
    // The popup's renderer was passed, but an unchanged view ends the call before the window is
    // recorded, so main's stays.
    EXPECT_EQ(pwtest::str(editor.shared->focusWindow), "ui.main.window-renderer");

    // A press on a view that takes no focus: the old one blurs, the focus is cleared and
    // the pressed window recorded.
    ASSERT_EQ(editor.shared->setFocusView(editor.rendererOf(popup), plain, 0), nullptr);
    // The plain view was never made focusable, so it gets no focus event. With no focus view left,
    // the keyboard hook is detached as well, although a focus window is still recorded.
    EXPECT_EQ(received(), std::vector<std::string>{"ui.main.edit:blur"});
    EXPECT_TRUE(editor.shared->focusView.isEmpty());
    EXPECT_EQ(pwtest::str(editor.shared->focusWindow), "ui.popup.window-renderer");
    EXPECT_FALSE(CKeyboardHook::isAttached());
    inputSetOwnWindow(11, false);
    inputSetOwnWindow(12, false);
}

// --- opener

TEST(CWindowOpener, ARequestWithNothingToWaitForCreatesThePopupAtOnce)
{
    EditorTree editor;
    CObject* main = editor.window("main", 11);
    CTestView* button = editor.view("button", main);
    CAttrMap attributes;
    attributes.findOrInsertValue("is-popup-window").setText(CString("true"));
    // The path is composed in advance: the button's full name, the popup name menu1 passed below,
    // then window-renderer.
    attributes.findOrInsertValue("window").setText(CString("ui.main.button.menu1.window-renderer"));
    received().clear();
    // The next-to-last argument names the object to wait for, and an empty one means creation
    // inside this call. The last one chooses where an error goes: false returns it to the caller,
    // true shows it in the view.
    ASSERT_EQ(failure(editor.shared->requestOpen(button->fullName, CString("test:popup"), CString("menu1"), attributes,
                                                 CString(), false)),
              "");
    ASSERT_NE(button->findObject(CString(".menu1")), nullptr);
    // The window holding the button hears of the change before the button learns that its popup
    // exists.
    const std::vector<std::string> expected = {"ui.main.window-renderer:popup-changed", "ui.main.button:popup-created"};
    EXPECT_EQ(received(), expected);
    CWindowOpener* opener = editor.shared->windowOpener.find();
    EXPECT_EQ(opener->updateTimer, nullptr) << "no timer was started";
    EXPECT_EQ(opener->pendingRequests.count(), 0);
}

TEST(CWindowOpener, AWaitingRequestIsServedAtTheFirstTickAfterItsObjectWentAndDroppedAfterItsTimeout)
{
    // Time moves only through advance(), so the ticks and the timeout below are exact and need no
    // sleeping.
    CPumpManualClock clock(1000);
    EditorTree editor;
    CObject* main = editor.window("main", 11);
    CTestView* button = editor.view("button", main);
    CTestView* old = editor.view("old", button);
    CWindowOpener* opener = editor.shared->windowOpener.find();
    CUIClock::update();
    CAttrMap attributes;
    // The new popup must wait until old is gone, so the request is queued and the call still
    // succeeds.
    ASSERT_EQ(failure(editor.shared->requestOpen(button->fullName, CString("test:popup"), CString("menu2"), attributes,
                                                 old->fullName, false)),
              "");
    EXPECT_EQ(opener->pendingRequests.count(), 1);
    ASSERT_NE(opener->updateTimer, nullptr) << "the timer runs while the request waits";
    // 15 ticks a second means one about every 67 ms, so each advance of 70 ms below makes one tick
    // due.
    EXPECT_EQ(opener->updateTimer->getAttrInt(CString("fps")), 15);

    clock.advance(70);
    pumpRun();
    EXPECT_EQ(button->findObject(CString(".menu2")), nullptr) << "the old popup is still there";
    // The request knows the object by its full name only; once destroyed, that name no longer
    // resolves, and the next tick creates the popup.
    destroyObject(old);
    clock.advance(70);
    pumpRun();
    EXPECT_NE(button->findObject(CString(".menu2")), nullptr) << "created at the first tick after";
    EXPECT_EQ(opener->pendingRequests.count(), 0);
    // With the queue empty again the timer is released, so an idle opener costs no ticks.
    EXPECT_EQ(opener->updateTimer, nullptr);

    // A request whose object never goes is dropped once it has waited more than 5 s.
    CTestView* stays = editor.view("stays", button);
    CUIClock::update();   // a frame: the request is stamped with the clock of the last frame
    ASSERT_EQ(editor.shared->requestOpen(button->fullName, CString("test:popup"), CString("menu3"), attributes,
                                         stays->fullName, false),
              nullptr);
    clock.advance(5000);
    // The waiting time is measured on CUIClock, which moves on only when updated, so it is brought
    // up to date before the pump runs the tick. Here the request has waited 5000 ms and stays;
    // after 70 more it has waited 5070 ms, is over the limit and goes.
    CUIClock::update();
    pumpRun();
    EXPECT_EQ(opener->pendingRequests.count(), 1) << "exactly 5 s is not more than 5 s";
    clock.advance(70);
    CUIClock::update();
    pumpRun();
    EXPECT_EQ(opener->pendingRequests.count(), 0);
    // Dropping is not a late creation: no popup appears under the button.
    EXPECT_EQ(button->findObject(CString(".menu3")), nullptr);
}

TEST(CWindowOpener, AFailedCreationIsReportedOnceAndDropped)
{
    EditorTree editor;
    CObject* main = editor.window("main", 11);
    CTestView* button = editor.view("button", main);
    CWindowOpener* opener = editor.shared->windowOpener.find();
    CAttrMap attributes;
    // With the last argument false the error is returned, and the request must not stay queued, or
    // each later tick would try and report it again.
    std::vector<std::string> lines = pwtest::takeLines(editor.shared->requestOpen(
        button->fullName, CString("no-such-template"), CString("menu"), attributes, CString(), false));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "Run-time template 'no-such-template' does not exist.");
    EXPECT_EQ(opener->pendingRequests.count(), 0) << "dropped once reported";

    // The same failure with the last argument true: the call reports success, and the message is
    // put in the button's error popup exactly once.
    ASSERT_EQ(editor.shared->requestOpen(button->fullName, CString("no-such-template"), CString("menu"), attributes,
                                         CString(), true),
              nullptr);
    ASSERT_EQ(button->errorPopups.size(), 1u) << "shown in the view's error popup";
    EXPECT_EQ(button->errorPopups[0], "Run-time template 'no-such-template' does not exist.");
    EXPECT_EQ(opener->pendingRequests.count(), 0);
}

// --- the view under a point

void place(CObject* renderer, double x, double y, double width, double height, double border, int32_t z)
{
    // ASSERT_EQ in a helper returns from the helper only, so after a failure here the calling test
    // goes on with a partly placed window.
    ASSERT_EQ(renderer->setAttrReal(CString("x"), x, true), nullptr);
    ASSERT_EQ(renderer->setAttrReal(CString("y"), y, true), nullptr);
    ASSERT_EQ(renderer->setAttrReal(CString("width"), width, true), nullptr);
    ASSERT_EQ(renderer->setAttrReal(CString("height"), height, true), nullptr);
    ASSERT_EQ(renderer->setAttrReal(CString("border"), border, true), nullptr);
    ASSERT_EQ(renderer->setAttrInt(CString("z"), z, true), nullptr);
}

TEST(CWindowSharedData, FindViewAtTakesTheTopmostUnblockedWindowInsideItsBorder)
{
    EditorTree editor;
    EXPECT_EQ(editor.shared->findViewAt(10, 10, false), nullptr) << "no window";
    CObject* main = editor.window("main", 11);
    CObject* low = editor.window("low", 12);
    CObject* high = editor.window("high", 13);
    place(editor.rendererOf(main), 100, 100, 200, 100, 2.0, 0);   // x 100..300, y 100..200
    // Low and high cover the same area, x 250..350 and y 150..250, and differ only in z. They
    // overlap main's lower right corner, x 250..300 and y 150..200.
    place(editor.rendererOf(low), 250, 150, 100, 100, 0.0, 1);
    place(editor.rendererOf(high), 250, 150, 100, 100, 0.0, 2);

    struct Case
    {
        const char* what;
        double x;
        double y;
        CObject* found;
    };
    // Right and bottom edges are exclusive: main starts at 100 and is 200 wide, so x 300 is
    // already outside. On the left, the border of 2 plus one further unit is left out, so the
    // first hit is at 100 + 2 + 1 = 103, and 102.5 misses. The point 260,160 lies in all three
    // windows, and z 2 decides for high.
    const Case cases[] = {
        {"inside main", 150, 150, main},
        {"on main's right edge: outside", 300, 120, nullptr},
        {"on main's bottom edge: outside", 120, 200, nullptr},
        {"less than one unit inside the border", 102.5, 150, nullptr},
        {"one unit inside the border", 103, 150, main},
        {"the highest of overlapping windows", 260, 160, high},
        {"outside every window", 10, 10, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(editor.shared->findViewAt(c.x, c.y, false), c.found);
    }

    // A blocked window holds nothing; a window sharing a top-level with the candidate and
    // registered later wins; a failing position refresh is logged and the origin kept.
    ASSERT_EQ(editor.rendererOf(high)->setAttrInt(CString("is-blocked"), 1, true), nullptr);
    // The blocked window is skipped and does not swallow the point, so the next one down, low with
    // z 1, is found.
    EXPECT_EQ(editor.shared->findViewAt(260, 160, false), low);
    // 11 is main's window id, so low now shares main's top-level. With z -1 it would lose to
    // main's 0 if z alone decided; it still wins because it was registered later.
    ASSERT_EQ(editor.rendererOf(low)->setAttrInt(CString("top"), 11, true), nullptr);
    ASSERT_EQ(editor.rendererOf(low)->setAttrInt(CString("z"), -1, true), nullptr);
    EXPECT_EQ(editor.shared->findViewAt(260, 160, false), low);
    pwtest::LogCapture log;
    ASSERT_EQ(editor.rendererOf(main)->setAttrText(CString("position-fails"), CString("true"), true), nullptr);
    // The point is inside main only by its old origin of 100,100, so finding main shows that the
    // failed refresh left the position alone and did not end the search.
    EXPECT_EQ(editor.shared->findViewAt(150, 150, false), main);
    EXPECT_TRUE(log.has("no position"));
}

} // namespace
} // namespace brv
