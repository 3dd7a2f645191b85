#include "UI/Views/CView.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "Core/App/Application.h"
#include "Core/Objects/CAttrMap.h"
#include "Core/Objects/CDocumentStrings.h"
#include "Core/Objects/CTemplateRecord.h"
#include "Core/Support/TreeTestSupport.h"
#include "Platform/WindowSystem.h"
#include "RendererTestTypes.h"
#include "Support/TestSupport.h"
#include "UI/Windows/CWindowOpener.h"
#include "UI/Windows/CWindowSharedData.h"

namespace brv {
namespace {

using renderertest::RendererTree;
using renderertest::WindowShape;

/// What the test objects below received, in order: "<last name part>:<event>".
std::vector<std::string>& calls()
{
    // Shared by the test objects of the whole process. An Editor empties it once its tree is up,
    // so exact comparisons start from nothing.
    static std::vector<std::string> list;
    return list;
}

// For "ui.main.popup-1" this gives "popup-1". A name without a dot comes back whole, because npos
// + 1 wraps round to 0.
std::string lastPart(const CString& fullName)
{
    const std::string name = pwtest::str(fullName);
    return name.substr(name.rfind('.') + 1);
}

/// Type "test:popup-object": stands for a popup window. Its "window" names itself (as a
/// popup's names its renderer); "close-window" is recorded and leaves it open.
class CPopupObject : public CObject
{
public:
    CErrorChain* init() override
    {
        if (CErrorChain* error = CObject::init())
            return error;
        return setAttrText(CString("window"), fullName, false);
    }
    static CObject* create(CTypeHandlers* handlers) { return withTypeHandlers(new CPopupObject(), handlers); }
    static void buildHandlerMap(CTypeHandlers* handlers)
    {
        CObject::buildHandlerMap(handlers);
        handlers->eventHandlers.setEventHandler(CString("close-window"), [](CObject* object) -> CErrorChain* {
            // Since the object stays until destroyObject is called, a test can look at the state
            // between the request to close and the popup's going.
            calls().push_back(lastPart(object->fullName) + ":close-window");
            return nullptr;
        });
    }
};

/// Type "test:closer": stands for the window closer; records the answers with their
/// "queue-id" and "window".
class CCloserObject : public CObject
{
public:
    static CObject* create(CTypeHandlers* handlers) { return withTypeHandlers(new CCloserObject(), handlers); }
    static void buildHandlerMap(CTypeHandlers* handlers)
    {
        CObject::buildHandlerMap(handlers);
        handlers->eventHandlers.setEventHandlerWithAttrs(CString("confirm-close-window"), &answer<0>);
        handlers->eventHandlers.setEventHandlerWithAttrs(CString("deny-close-window"), &answer<1>);
    }

private:
    // One body serves both events, with the word chosen by the template argument: answer<1> with
    // queue-id 7 and a window ending in ".v" writes "deny 7 v". A request without a queue-id is
    // written as 0.
    template <int Deny>
    static CErrorChain* answer(CObject*, CAttrMap& attributes)
    {
        calls().push_back(std::string(Deny ? "deny " : "confirm ") +
                          std::to_string(CWindowRenderer::eventInt(attributes, "queue-id")) + " " +
                          lastPart(attributes.findOrInsertValue("window").getText()));
        return nullptr;
    }
};

/// Type "test:result-view": a view that notes every "popup-result" it gets, then handles it.
class CResultView : public CView
{
public:
    CErrorChain* onPopupResult(CAttrMap& attributes) override
    {
        // Noted before the base class forwards or drops the result, so a chain is listed in order
        // of arrival and a dropped result still counts for the view that got it.
        calls().push_back(lastPart(fullName) + ":popup-result");
        return CView::onPopupResult(attributes);
    }
    static CObject* create(CTypeHandlers* handlers) { return withTypeHandlers(new CResultView(), handlers); }
};

void registerTypes()
{
    renderertest::registerRendererTypes();
    static std::once_flag once;
    // The type registry is shared by the process while an Editor is built in each test, so the
    // rows are added once.
    std::call_once(once, [] {
        // The result view uses CView's own builder: the handler it installs reaches the override
        // above through the virtual call.
        const CTypeRegistryRow rows[] = {
            {"test:popup-object", &CPopupObject::create, &CPopupObject::buildHandlerMap},
            {"test:closer", &CCloserObject::create, &CCloserObject::buildHandlerMap},
            {"test:result-view", &CResultView::create, &CView::buildHandlerMap},
        };
        for (const CTypeRegistryRow& row : rows)
            if (CErrorChain* error = CObject::registerCreator(CString(row.typeName), row.factory, row.builder))
                delete error;
    });
}

/// A main window (256 × 128) in the editor's tree, whose shared root also holds the
/// run-time template "test:closing-popup" (a test:popup-object).
struct Editor
{
    // The order matters: types are registered before anything is created from them, the template
    // stands in the shared root before the window opens, and the call list is emptied last, so
    // nothing from the set-up is left in it.
    Editor()
    {
        registerTypes();
        CObject* shared = tree.editor.sharedRoot.object;
        // Static, so the pointer given to the template record stays valid after this constructor
        // has returned.
        static const uint8_t kNoBody[9] = {0};
        CDocumentStrings* strings = new CDocumentStrings();
        CObject* popupTemplate = treetest::attachChild(shared, new CObject(), "test:closing-popup");
        popupTemplate->templateRecord =
            new CTemplateRecord(CString("test:popup-object"), kNoBody, sizeof(kNoBody), true, strings);
        shared->templates.findOrInsert(CString("test:closing-popup"))->value = popupTemplate;
        // Gives up this function's reference, and not before the template record has been built
        // with the strings.
        strings->release();
        main = tree.open(WindowShape());
        root = dynamic_cast<CView*>(main->parent);
        calls().clear();
    }

    CView* view(const char* name, CRealRect rect, const char* extra = "", const char* tag = "ui:view")
    {
        return tree.view(name, root, rect, 0, extra, tag);
    }

    // Builds a fresh attribute map for each call, so whatever handling does to the event cannot
    // leak into the next toggle. Values all go in as text, numbers too. Returns null on success.
    CErrorChain* toggle(CView* v, const std::map<std::string, std::string>& attributes)
    {
        CAttrMap event;
        for (const auto& [name, value] : attributes)
            event.findOrInsertValue(name.c_str()).setText(CString(value.c_str()));
        return v->runEvent(CString("popup-toggle"), event);
    }

    RendererTree tree;
    CWindowRenderer* main = nullptr;
    CView* root = nullptr;
};

TEST(CViewPopups, AToggleOpensClosesAndOpensAgainAfterThePopupClosedItself)
{
    Editor editor;
    CView* v = editor.view("v", CRealRect{10, 10, 50, 20});
    ASSERT_NE(v, nullptr);
    const std::map<std::string, std::string> toggle = {{"popup-tag", "test:closing-popup"}};
    CWindowSharedData* shared = editor.tree.editor.shared;
    // The count is kept in the shared data, so the test compares how far it has moved, not its
    // value.
    const int32_t counter = shared->popupCounter;

    ASSERT_EQ(editor.toggle(v, toggle), nullptr);
    CObject* first = v->findObject(CString(".popup-1"));
    ASSERT_NE(first, nullptr) << "the first popup of the instance is popup-1";
    EXPECT_EQ(v->popupName, first->fullName);
    EXPECT_FALSE(v->isPopupOpen) << "a window that is no popup window";

    // The view still has a popup name and the object is still there, so this toggle asks it to
    // close, forgets the name and creates nothing. No number is used up, which is why the next
    // popup is popup-2.
    ASSERT_EQ(editor.toggle(v, toggle), nullptr);
    EXPECT_EQ(calls(), std::vector<std::string>{"popup-1:close-window"});
    EXPECT_TRUE(v->popupName.isEmpty()) << "the second toggle closed it";
    EXPECT_EQ(v->findObject(CString(".popup-2")), nullptr);

    ASSERT_EQ(editor.toggle(v, toggle), nullptr);
    CObject* second = v->findObject(CString(".popup-2"));
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(v->popupName, second->fullName);

    // The popup goes by itself: the next toggle finds it gone and opens a new one.
    destroyObject(second);
    // popupName still holds the name of popup-2, but no such object is found, so the toggle opens
    // popup-3 instead of sending a close request. The call list therefore keeps its single entry.
    ASSERT_EQ(editor.toggle(v, toggle), nullptr);
    CObject* third = v->findObject(CString(".popup-3"));
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(v->popupName, third->fullName);
    EXPECT_EQ(calls(), std::vector<std::string>{"popup-1:close-window"});
    // Four toggles, three popups: the one that closed did not count.
    EXPECT_EQ(shared->popupCounter, counter + 3);

    // No tag opens nothing, and closes nothing that is not open.
    destroyObject(third);
    // The name of the destroyed popup-3 is still stored; a toggle without a tag drops it and takes
    // no new number.
    ASSERT_EQ(editor.toggle(v, {}), nullptr);
    EXPECT_TRUE(v->popupName.isEmpty());
    EXPECT_EQ(shared->popupCounter, counter + 3);
}

// A queued popup (a message) closes any other popup of its view and opens once that one has
// gone; queued popups that come while one stands never close it: each opens, in the order
// asked, once the one before it has closed.
TEST(CViewPopups, AQueuedPopupWaitsItsTurnBehindTheViewsMessagesAndReplacesAnyOtherPopup)
{
    Editor editor;
    CView* v = editor.view("v", CRealRect{10, 10, 50, 20});
    ASSERT_NE(v, nullptr);
    CWindowSharedData* shared = editor.tree.editor.shared;
    auto* opener = dynamic_cast<CWindowOpener*>(shared->findObject(CString(".window-opener")));
    ASSERT_NE(opener, nullptr);
    const std::map<std::string, std::string> plain = {{"popup-tag", "test:closing-popup"}};
    const std::map<std::string, std::string> queued = {{"popup-tag", "test:closing-popup"}, {"is-popup-queued", "1"}};
    const int32_t counter = shared->popupCounter;
    // Finds the k-th popup opened since the test began: with the counter at 0, popup(2) looks for
    // ".popup-2" below the view. Returns null while it has not been opened.
    const auto popup = [&](int32_t k) {
        CString name(".popup-");
        name.append(CString::fromInt(counter + k, 1, 10));
        return v->findObject(name);
    };
    // A popup closes as its window does: the opener hears of it, then the tree goes.
    const auto close = [&](CObject* gone) {
        ASSERT_NE(gone, nullptr);
        // The name must be read before the object is destroyed. The timer runs last, so the queue
        // sees the popup gone and may open the next.
        ASSERT_EQ(opener->windowClosed(gone->fullName), nullptr);
        destroyObject(gone);
        ASSERT_EQ(opener->onUpdateTimer(), nullptr);
    };

    ASSERT_EQ(editor.toggle(v, plain), nullptr);
    ASSERT_NE(popup(1), nullptr);
    // The popup standing here was not queued, so the queued one asks it to close, but has to wait
    // until it has really left the tree.
    ASSERT_EQ(editor.toggle(v, queued), nullptr);
    EXPECT_EQ(calls(), std::vector<std::string>{"popup-" + std::to_string(counter + 1) + ":close-window"});
    EXPECT_EQ(popup(2), nullptr) << "opened before the popup it replaces had gone";
    EXPECT_TRUE(shared->hasQueuedPopup(v->fullName));
    // No windowClosed this time: that the object is gone is enough for the timer to open the
    // waiting popup.
    destroyObject(popup(1));
    ASSERT_EQ(opener->onUpdateTimer(), nullptr);
    ASSERT_NE(popup(2), nullptr);
    EXPECT_EQ(v->popupName, popup(2)->fullName);
    // This mark tells a message from an ordinary popup; the queued toggles that follow leave it
    // standing.
    EXPECT_TRUE(v->isPopupQueued);

    // Two more come while it stands: it stays, and they wait in turn.
    ASSERT_EQ(editor.toggle(v, queued), nullptr);
    ASSERT_EQ(editor.toggle(v, queued), nullptr);
    EXPECT_EQ(calls().size(), 1u) << "a message was closed by the next";
    EXPECT_EQ(popup(3), nullptr);
    EXPECT_EQ(popup(4), nullptr);
    // A timer run while popup 2 still stands must open nothing; the queue moves on when a popup
    // has gone, not with time.
    ASSERT_EQ(opener->onUpdateTimer(), nullptr);
    EXPECT_EQ(popup(3), nullptr) << "opened over the message before it";
    close(popup(2));
    ASSERT_NE(popup(3), nullptr);
    EXPECT_EQ(popup(4), nullptr);
    close(popup(3));
    ASSERT_NE(popup(4), nullptr);
    // Nothing waits behind popup 4, yet the view still counts as having a queued popup while that
    // one stands. The answer turns false after it has closed.
    EXPECT_TRUE(shared->hasQueuedPopup(v->fullName));
    close(popup(4));
    EXPECT_FALSE(shared->hasQueuedPopup(v->fullName));
    EXPECT_EQ(calls().size(), 1u);
}

TEST(CViewPopups, APopupIsPlacedBelowItsViewOrAboveInTheLowerHalfAndTakesItsWidth)
{
    struct Case
    {
        const char* what;
        CRealRect rect;
        std::map<std::string, std::string> event;
        double scale;
        double x;                   // relative to the window's origin
        double y;
        double constrainY;          // relative to the window's origin; NaN: none
        double width;               // NaN: "compact"
    };
    // NaN stands for "not expected". It compares unequal even to itself, so the checks below ask
    // std::isnan.
    const double none = std::nan("");
    const std::map<std::string, std::string> tag = {{"popup-tag", "test:closing-popup"}};
    // Takes its map by value and adds the tag every case needs, leaving the shared one unchanged.
    auto with = [&](std::map<std::string, std::string> more) {
        more.insert(tag.begin(), tag.end());
        return more;
    };
    // The window is 128 high, so its middle is 64. A view at 49 with height 30 has its centre
    // exactly there and counts as upper half. At 80 the centre is 95: x is 10 + 2 * 2 = 14, y is
    // 80 + 30 + 3 * 2 = 116, and a constrain-y of 68, above the view's top, is added. Same width
    // gives 200 / 2 + 10 = 110. Manual coordinates ignore the view's rectangle and set no
    // constrain-y, even in the lower half.
    const Case cases[] = {
        {"upper half", {10, 20, 200, 30}, tag, 1.0, 10, 50, none, none},
        {"centre exactly in the middle", {10, 49, 200, 30}, tag, 1.0, 10, 79, none, none},
        {"lower half, shifted", {10, 80, 200, 30}, with({{"shift-x", "2"}, {"shift-y", "3"}}), 2.0, 14, 116, 68, none},
        {"same width", {10, 20, 200, 30}, with({{"is-same-width", "true"}, {"width-modif", "10"}}), 2.0, 10, 50, none,
         110},
        {"manual", {10, 80, 200, 30}, with({{"is-manual-coords", "1"}, {"shift-x", "5"}, {"shift-y", "6"}}), 1.0, 5,
         6, none, none},
    };
    Editor editor;
    const double ax = editor.main->getAttrReal(CString("actual-x"));
    const double ay = editor.main->getAttrReal(CString("actual-y"));
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CView* v = editor.view(("v" + std::to_string(n++)).c_str(), c.rect);
        ASSERT_NE(v, nullptr);
        std::map<std::string, std::string> event = c.event;
        // One attribute that must be carried over to the popup and one that must not.
        event["custom"] = "7";
        event["tag"] = "dropped";
        const double scale = g_uiScale;
        // The scale is a global, changed for this one toggle and put back before the ASSERT below,
        // which may leave the test and would otherwise pass it on to later tests.
        g_uiScale = c.scale;
        const std::vector<std::string> lines = pwtest::takeLines(editor.toggle(v, event));
        g_uiScale = scale;
        ASSERT_TRUE(lines.empty()) << testing::PrintToString(lines);
        CObject* popup = v->findObject(v->popupName);
        ASSERT_NE(popup, nullptr);
        EXPECT_DOUBLE_EQ(popup->getAttrReal(CString("window-x")), ax + c.x);
        EXPECT_DOUBLE_EQ(popup->getAttrReal(CString("window-y")), ay + c.y);
        // Looked up as a node, so that a missing attribute is told apart from one that holds 0.
        CAttrMap::Node* constrain = popup->attributes.find(CString("constrain-y"));
        if (std::isnan(c.constrainY))
            EXPECT_EQ(constrain, nullptr);
        else if (constrain == nullptr)
            ADD_FAILURE() << "no constrain-y";
        else
            EXPECT_DOUBLE_EQ(popup->getAttrReal(CString("constrain-y")), ay + c.constrainY);
        if (std::isnan(c.width))
            EXPECT_EQ(pwtest::str(popup->getAttrString(CString("popup-width"))), "compact");
        else
            EXPECT_DOUBLE_EQ(popup->getAttrReal(CString("popup-width")), c.width);
        EXPECT_EQ(pwtest::str(popup->getAttrString(CString("opener"))), pwtest::str(v->fullName));
        EXPECT_EQ(popup->getAttrInt(CString("custom")), 7) << "other attributes go to the popup";
        for (const char* steering : {"tag", "shift-x", "shift-y", "is-same-width", "width-modif", "is-manual-coords"})
            EXPECT_EQ(popup->attributes.find(CString(steering)), nullptr) << steering;
    }
}

TEST(CViewPopups, AResultFromItselfOrDownAChainPastSixteenViewsIsDropped)
{
    Editor editor;
    // The instance's popup, which a result that reaches the end of its chain closes.
    CObject* popup = nullptr;
    ASSERT_EQ(editor.root->createChild(&popup, CString("test:popup-object"), CString("current"), false, nullptr,
                                       nullptr),
              nullptr);
    // The end of a chain closes the popup named here, which shows up as "current:close-window" in
    // the call list.
    editor.tree.editor.shared->popupWindow = popup->fullName;

    struct Case
    {
        const char* what;
        int views;              // a chain v0 -> v1 -> ...; the last forwards to "last-target"
        const char* lastTarget; // "" none (the popup closes), "." itself, "v0" back to the start
        bool sourceIsSelf;      // the result arrives at v0 with v0's own name as "source"
        int handled;            // views that got the result
        bool loopLine;
        bool closes;
    };
    // A view that finds itself as the source drops the result, so "to itself" counts two arrivals:
    // the first, and the one it sent to itself. Sixteen views pass and the last, without a target,
    // closes the popup. With twenty the seventeenth arrival is dropped. In a circle of two the
    // source is the other view each time, so it is the length that ends it, again at 17.
    const Case cases[] = {
        {"from itself", 1, "", true, 1, true, false},
        {"to itself", 1, ".", false, 2, true, false},
        {"a chain of sixteen", 16, "", false, 16, false, true},
        {"a chain of twenty", 20, "", false, 17, true, false},
        {"a circle of two", 2, "v0", false, 17, true, false},
    };
    int tree = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new parent for each case, so the names v0, v1 and so on can be used again.
        CView* holder = editor.view(("chain" + std::to_string(tree++)).c_str(), CRealRect{0, 0, 10, 10});
        ASSERT_NE(holder, nullptr);
        std::vector<CView*> chain;
        for (int i = 0; i < c.views; ++i)
            chain.push_back(editor.tree.view(("v" + std::to_string(i)).c_str(), holder, CRealRect{0, 0, 1, 1}, 0, "",
                                             "test:result-view"));
        // Links every view but the last, whose target comes from the case.
        for (int i = 0; i + 1 < c.views; ++i)
            ASSERT_EQ(chain[i]->setAttrText(CString("popup-result-target"), chain[i + 1]->fullName, false), nullptr);
        // "v0" is turned into that view's full name; "." and the empty target go in as they are.
        const std::string last = std::string(c.lastTarget) == "v0" ? pwtest::str(chain[0]->fullName) : c.lastTarget;
        ASSERT_EQ(chain.back()->setAttrText(CString("popup-result-target"), CString(last.c_str()), false), nullptr);
        calls().clear();
        CAttrMap result;
        result.findOrInsertValue("value").setInt(3);
        if (c.sourceIsSelf)
            result.findOrInsertValue("source").setText(chain[0]->fullName);
        // Opened after the chain is built, so it holds the lines of this one result.
        pwtest::LogCapture log;
        // Success is expected even where the result is dropped: a loop is reported in the log, not
        // as an error to the caller.
        ASSERT_EQ(chain[0]->runEvent(CString("popup-result"), result), nullptr);
        int handled = 0;
        bool closes = false;
        for (const std::string& call : calls()) {
            handled += call.find(":popup-result") != std::string::npos ? 1 : 0;
            closes = closes || call == "current:close-window";
        }
        EXPECT_EQ(handled, c.handled);
        EXPECT_EQ(closes, c.closes);
        int loopLines = 0;
        // rfind from position 0 matches at the start of the line or not at all.
        for (const std::string& line : log.lines)
            loopLines += line.rfind("Infinite loop caused by popup-result-target // ", 0) == 0 ? 1 : 0;
        // One line for the whole chain: the views passed on the way must not report the loop
        // again.
        EXPECT_EQ(loopLines, c.loopLine ? 1 : 0) << testing::PrintToString(log.lines);
    }
}

TEST(CViewPopups, ACloseRequestIsAnsweredToTheCloserWithItsQueueId)
{
    Editor editor;
    CView* v = editor.view("v", CRealRect{0, 0, 10, 10});
    CObject* closer = nullptr;
    ASSERT_EQ(editor.root->createChild(&closer, CString("test:closer"), CString("closer"), false, nullptr, nullptr),
              nullptr);
    CAttrMap request;
    request.findOrInsertValue("window-closer").setText(closer->fullName);
    // Sent without a "queue-id", which the closer reads as 0.
    ASSERT_EQ(v->runEvent(CString("pre-close-window"), request), nullptr);
    request.findOrInsertValue("queue-id").setInt(7);
    ASSERT_EQ(v->runEvent(CString("pre-close-window"), request), nullptr);
    // The refusal is given by a direct call with the same request, so it must reach the same
    // closer with the same queue-id 7.
    ASSERT_EQ(v->answerCloseRequest(request, false), nullptr);
    EXPECT_EQ(calls(), (std::vector<std::string>{"confirm 0 v", "confirm 7 v", "deny 7 v"}));

    CAttrMap lost;
    // With a closer that does not exist the answer fails, and the error is returned: first the
    // message, then the place in CObject where the lookup failed, then the place in CView that
    // passed it on. Further lines are allowed.
    lost.findOrInsertValue("window-closer").setText(CString("ui.nowhere"));
    const std::vector<std::string> lines = pwtest::takeLines(v->runEvent(CString("pre-close-window"), lost));
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], "Unable to find object 'ui.nowhere' ('ui.nowhere')");
    EXPECT_NE(lines[1].find("Sources/Core/Objects/CObject("), std::string::npos) << lines[1];
    EXPECT_NE(lines[2].find("Sources/UI/Views/CView("), std::string::npos) << lines[2];
}

TEST(CViewPopups, AnErrorIsShownInTheViewsErrorPopupOrLogged)
{
    Editor editor;
    CView* tagged = editor.view("tagged", CRealRect{0, 0, 10, 10}, "win-error-message-tag=test:closing-popup");
    CView* plain = editor.view("plain", CRealRect{0, 20, 10, 10});
    // Without an error there is nothing to show: the result is false and no popup is made.
    EXPECT_FALSE(tagged->showErrorPopup(nullptr, CString("Oops"), true));
    EXPECT_TRUE(tagged->popupName.isEmpty());

    {
        pwtest::LogCapture log;
        // This view has no "win-error-message-tag", so the report goes to the log. The error still
        // counts as dealt with, hence true.
        EXPECT_TRUE(plain->showErrorPopup(BRV_ERROR(plain->fullName, "boom"), CString("Oops"), true));
        EXPECT_TRUE(log.has("boom")) << "no error window yet: the report is logged";
    }

    CErrorChain* error = BRV_ERROR(tagged->fullName, "boom");
    // Adds a second place to the chain, so there is more than the message to leave out when the
    // popup shows just "boom".
    error = BRV_PASS(error, tagged->fullName);
    EXPECT_TRUE(tagged->showErrorPopup(error, CString("Oops"), false));
    CObject* popup = tagged->findObject(tagged->popupName);
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(pwtest::str(popup->getAttrString(CString("title-message"))), "boom\r\n")
        << "without a log file only the message";
    EXPECT_EQ(pwtest::str(popup->getAttrString(CString("title"))), "Oops");
    EXPECT_EQ(popup->getAttrInt(CString("is-copy-to-clipboard-hidden")), 1);
    EXPECT_EQ(popup->getAttrInt(CString("is-popup-toggle-always-create")), 1);
    // The owner is the window's root view, not the view in which the error arose.
    EXPECT_EQ(pwtest::str(popup->getAttrString(CString("owner-window"))), pwtest::str(editor.root->fullName));
}

TEST(CViewPopups, ThePointerIsFoundAndMovedRelativeToTheView)
{
    Editor editor;
    CView* v = editor.view("v", CRealRect{10, 10, 50, 50});
    ASSERT_NE(editor.main->isWindowOpen, 0);
    const double ox = editor.main->windowOriginX;
    const double oy = editor.main->windowOriginY;
    CInputState& input = editor.tree.editor.shared->inputState;
    struct Case
    {
        double x;
        double y;
        bool inside;
    };
    // The view covers 10 to 60 both ways, and the edges have a small tolerance: 60.005 is inside,
    // 9.985 is outside.
    const Case cases[] = {
        {25.0, 30.0, true}, {60.005, 30.0, true},   // 0.005 past the right edge counts
        {9.985, 30.0, false},                        // 0.015 left of the left edge does not
        {25.0, 60.0, true}, {25.0, 61.0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        input.x = ox + c.x;
        input.y = oy + c.y;
        CPointD point;
        EXPECT_EQ(v->getLocalMousePosition(point, false), c.inside);
        // The point is filled in for positions outside the view too, so -0.015 is expected for x =
        // 9.985.
        EXPECT_NEAR(point.x, c.x - 10.0, 1e-9);
        EXPECT_NEAR(point.y, c.y - 10.0, 1e-9);
    }
    EXPECT_EQ(v->getWindow(), editor.main->window);

    // Relative to the view at (10, 10), this is 15.4 and 16.6 in the window; the warp goes to
    // whole pixels, rounded to 15 and 17.
    v->setCursorPosition(5.4, 6.6, true);
    int32_t warpX = 0, warpY = 0;
    ASSERT_TRUE(headlessLastWarp(warpX, warpY));
    EXPECT_EQ(warpX, static_cast<int32_t>(editor.main->getAttrReal(CString("actual-x")) + 15));
    EXPECT_EQ(warpY, static_cast<int32_t>(editor.main->getAttrReal(CString("actual-y")) + 17));
    // Set by the last argument; it marks the move that the warp itself will cause.
    EXPECT_EQ(input.skipNextMove, 1);
}

TEST(CViewPopups, TheOneMoveAWarpCausesIsDroppedAndLaterMovesArrive)
{
    Editor editor;
    // This view type records the mouse events it gets, which are read back through
    // renderertest::eventNames.
    CView* v = editor.view("v", CRealRect{10, 10, 50, 50}, "", "test:drawn-view");
    ASSERT_NE(v, nullptr);
    const int32_t ox = static_cast<int32_t>(editor.main->windowOriginX);
    const int32_t oy = static_cast<int32_t>(editor.main->windowOriginY);
    // Takes window coordinates and adds the window's origin, as the event carries screen
    // positions.
    auto move = [&](int32_t x, int32_t y) {
        return renderertest::runWith(editor.main, "mouse-move", {{"x", ox + x}, {"y", oy + y}});
    };
    struct Case
    {
        bool skip;
        std::vector<std::string> events;    // of the move at the warped point, then the next one
    };
    // With the skip the first move, at the warped point, is swallowed and only the one to (31, 30)
    // arrives; without it both do.
    const Case cases[] = {
        {true, {"v:mouse-move"}},
        {false, {"v:mouse-move", "v:mouse-move"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.skip);
        renderertest::viewEvents().clear();
        // 30.4 and 29.6 both round to 30, so the first move below lands exactly on the warped
        // point.
        v->setScreenCursorPos(ox + 30.4, oy + 29.6, c.skip);
        ASSERT_EQ(move(30, 30), nullptr);
        ASSERT_EQ(move(31, 30), nullptr);
        EXPECT_EQ(renderertest::eventNames(), c.events);
        // The mark is used up by the first move. Were it still set, the next genuine move would be
        // lost as well.
        EXPECT_EQ(editor.tree.editor.shared->inputState.skipNextMove, 0);
    }
}

} // namespace
} // namespace brv
