/*
 * Builds small view trees in memory and checks how the view class routes names to operations,
 * orders its start-up, caches draw answers and handles pointer and wheel input. Two test types do
 * the observing: one counts the calls that reach its overrides, the other writes a line into a
 * call order shared with the event probes. Tests register the types before building a tree,
 * because children are created by type name. Results are read back from public counters, the input
 * state, the headless window's record of the pointer, or the lines of a returned error chain.
 */
#include <gtest/gtest.h>

#include <mutex>
#include <utility>
#include <set>
#include <string>
#include <vector>

#include "Core/Objects/CAttrMap.h"
#include "Platform/WindowSystem.h"
#include "Support/TestSupport.h"
#include "UI/Windows/CHIDInfoUpdateHandler.h"
#include "ViewTestTypes.h"

using namespace brv;
using viewtest::CRecordingView;
using viewtest::ViewTree;

namespace {

/// Type "test:probing-view": overrides a set, a plain and a drawing operation without
/// registering any name of its own. "fail-wheel" makes its wheel fail.
class CProbingView : public CView
{
public:
    // The counters are updated before the failure is decided, so a refused wheel is counted too.
    // The attribute is looked up on each call, which lets a test turn failure on after the view is
    // built.
    CErrorChain* onMouseWheel(CAttrMap& attributes) override
    {
        ++wheels;
        // The delta comes out of the event's attribute map, so a test sending delta -1 and reading
        // -1 here proves that the map travelled through the dispatch unchanged.
        delta = CWindowRenderer::eventInt(attributes, "delta");
        if (getAttrBool(CString("fail-wheel")))
            return BRV_ERROR(fullName, "wheel refused");
        return nullptr;
    }
    CErrorChain* onMouseExit() override
    {
        ++exits;
        return nullptr;
    }
    // Records the frame before answering, so the length of the list tells how often the view was
    // really asked; an answer served from a cache leaves no trace. Even frames are drawn and odd
    // ones are not, which makes a stale answer visible: 4 gives true, 5 gives false.
    bool checkDrawInFrame(uint32_t frame) override
    {
        asked.push_back(frame);
        return frame % 2 == 0;
    }

    int wheels = 0;
    int exits = 0;
    int32_t delta = 0;
    std::vector<uint32_t> asked;

    // The factory passes on the handler maps it is given and adds nothing, so the names this type
    // answers come entirely from the builder it is registered with.
    static CObject* create(CTypeHandlers* handlers) { return withTypeHandlers(new CProbingView(), handlers); }
};

/// Type "test:ready-window": stands for a window renderer; its "content-ready" notes itself
/// in the event tests' call order together with whether its root's child "a" was laid out.
class CReadyWindow : public CObject
{
public:
    static CObject* create(CTypeHandlers* handlers) { return withTypeHandlers(new CReadyWindow(), handlers); }
    // The base map is built first and the single event is added on top. This function is the
    // builder in the type's registry row.
    static void buildHandlerMap(CTypeHandlers* handlers)
    {
        CObject::buildHandlerMap(handlers);
        handlers->eventHandlers.setEventHandler(CString("content-ready"), [](CObject* object) -> CErrorChain* {
            // The lookup starts at the parent because the window object is a sibling of "a", both
            // being children of the root view.
            auto* a = dynamic_cast<CRecordingView*>(object->parent->findObject(CString(".a")));
            // Width 40 is the value the test sets on "a". A missing view, an empty list of totals
            // or another last width all count as not laid out, so the handler reports the early
            // case instead of crashing.
            const bool laidOut = a != nullptr && !a->totals.empty() && a->totals.back().width == 40;
            eventtest::callOrder().push_back(laidOut ? "window:content-ready after layout"
                                                     : "window:content-ready before layout");
            return nullptr;
        });
    }
};

// Call this before creating anything by type name. It may be called by each test in the process:
// the rows below are registered on the first call and skipped afterwards.
void registerTypes()
{
    viewtest::registerViewTypes();
    static std::once_flag once;
    std::call_once(once, [] {
        // The probing view is paired with the plain view's builder. That pairing is what lets the
        // tests show that an override is reached through an entry the base class registered.
        const CTypeRegistryRow rows[] = {
            {"test:probing-view", &CProbingView::create, &CView::buildHandlerMap},
            {"test:ready-window", &CReadyWindow::create, &CReadyWindow::buildHandlerMap},
        };
        // A returned error chain belongs to the caller, so it is deleted here; a refused row does
        // not stop the rows after it.
        for (const CTypeRegistryRow& row : rows)
            if (CErrorChain* error = CObject::registerCreator(CString(row.typeName), row.factory, row.builder))
                delete error;
    });
}

// Tells which map a name is looked up in and which member of its entry must be set: attributes
// live in one map, both event kinds in the other, where the selector separates handlers with and
// without an attribute map.
enum Kind
{
    kAttribute,
    kPlain,
    kWithAttrs,
};

struct Entry
{
    const char* name;
    Kind kind;
};

// Every view's map, in the builders' order: placement, states and input events, the view's own.
const Entry kViewMap[] = {
    {"release-child-bridged", kWithAttrs},
    {"alignment-h", kAttribute}, {"alignment-v", kAttribute}, {"compact-width", kAttribute},
    {"compact-height", kAttribute}, {"draw-opacity", kAttribute}, {"hint", kAttribute},
    {"inline-alignment-h", kAttribute}, {"inline-alignment-v", kAttribute},
    {"inner-border", kAttribute}, {"is-disabled", kAttribute}, {"is-hidden", kAttribute},
    {"is-inline-vertical", kAttribute}, {"is-new-inline-row", kAttribute},
    {"is-visible", kAttribute}, {"max-width", kAttribute}, {"max-height", kAttribute},
    {"min-ratio-x", kAttribute}, {"min-ratio-y", kAttribute}, {"min-width", kAttribute},
    {"min-height", kAttribute}, {"offset-x", kAttribute}, {"offset-y", kAttribute},
    {"opacity", kAttribute}, {"outer-border", kAttribute}, {"placement", kAttribute},
    {"ratio-x", kAttribute}, {"ratio-y", kAttribute}, {"scroller-width", kAttribute},
    {"scroller-height", kAttribute}, {"spread", kAttribute}, {"width", kAttribute},
    {"height", kAttribute},
    {"set-state", kWithAttrs}, {"timer", kPlain}, {"unset-state", kWithAttrs}, {"run-command", kWithAttrs},
    {"is-click-through", kAttribute}, {"blur", kPlain}, {"focus", kWithAttrs},
    {"key-press", kWithAttrs}, {"key-release", kWithAttrs}, {"mouse-cancel", kPlain},
    {"mouse-cancel-r", kPlain}, {"mouse-enter", kPlain}, {"mouse-exit", kPlain},
    {"mouse-top-exit", kPlain}, {"mouse-move", kWithAttrs}, {"mouse-press", kWithAttrs},
    {"mouse-press-r", kWithAttrs}, {"mouse-release", kWithAttrs},
    {"mouse-release-r", kWithAttrs}, {"mouse-wheel", kWithAttrs},
    {"mouse-xbutton-press", kWithAttrs}, {"mouse-xbutton-release", kWithAttrs},
    {"brush-set", kAttribute}, {"color", kAttribute}, {"image-set", kAttribute},
    {"image-set-range", kAttribute}, {"is-gradient-animated", kAttribute},
    {"palette", kAttribute}, {"close-window", kPlain}, {"dynamic-palette-updated", kPlain},
    {"gradient-timer", kPlain}, {"pre-close-window", kWithAttrs}, {"popup-closed", kPlain},
    {"popup-created", kWithAttrs}, {"popup-result", kWithAttrs},
    {"popup-toggle", kWithAttrs}, {"request-view-area-updates", kPlain},
};

// Checks the table against three objects in both directions: each listed name must be found with
// the right kind of handler, and the map sizes must leave no room for a name outside the table.
TEST(CViewClass, EveryViewTypeBuiltWithTheViewsBuilderAnswersTheSeventyNames)
{
    // Ties the table to the number in the test's name, so adding or removing a handler means
    // changing the table and this count together.
    static_assert(sizeof(kViewMap) / sizeof(kViewMap[0]) == 70);
    registerTypes();
    ViewTree tree;
    // "ui:view" has the view's factory; the two test types others, with the same builder.
    CRecordingView* recording = tree.view("recording", tree.root, "placement=left;width=10;height=10");
    CObject* plain = nullptr;
    CObject* probing = nullptr;
    ASSERT_EQ(tree.root->createChild(&plain, CString("ui:view"), CString("plain"), false, nullptr, nullptr), nullptr);
    ASSERT_EQ(tree.root->createChild(&probing, CString("test:probing-view"), CString("probing"), false, nullptr,
                                     nullptr),
              nullptr);
    // The cast gives the braced list a single element type, since a recording view pointer and
    // object pointers would not deduce to one.
    for (CObject* view : {static_cast<CObject*>(recording), plain, probing}) {
        SCOPED_TRACE(pwtest::str(view->fullName));
        int present = 0;
        for (const Entry& e : kViewMap) {
            SCOPED_TRACE(e.name);
            CHandlerMap& map = e.kind == kAttribute ? *view->attrHandlers : *view->eventHandlers;
            CHandlerMap::Node* node = map.find(CString(e.name));
            // Stops at a missing name, because the checks below read through the node.
            ASSERT_NE(node, nullptr) << "missing";
            ++present;
            if (e.kind == kAttribute)
                EXPECT_NE(node->value.attrHandler, nullptr);
            else if (e.kind == kPlain)
                EXPECT_TRUE(node->value.selector == CHandlerEntry::kSelectPlain && node->value.eventHandler != nullptr);
            else
                EXPECT_TRUE(node->value.selector == CHandlerEntry::kSelectWithAttrs &&
                            node->value.handlerWithAttrs != nullptr);
        }
        // Finding the names alone would let an extra one pass unnoticed. With 70 found, the two
        // map sizes must add up to 70 as well, so a 71st handler in either map fails here.
        EXPECT_EQ(view->attrHandlers->size() + view->eventHandlers->size(), present) << "names beyond the 70";
    }
}

// Sends events by name and watches the derived class's counters, first with success and then with
// a forced failure whose chain shows which layers added a line on the way up.
TEST(CViewClass, AnOverrideIsReachedThroughTheBaseEntryAndItsFailureNamesTheDeclaringFile)
{
    registerTypes();
    ViewTree tree;
    CObject* created = nullptr;
    ASSERT_EQ(tree.root->createChild(&created, CString("test:probing-view"), CString("probing"), false, nullptr,
                                     nullptr),
              nullptr);
    auto* view = dynamic_cast<CProbingView*>(created);
    ASSERT_NE(view, nullptr);
    CAttrMap wheel;
    wheel.findOrInsertValue("delta").setInt(-1);
    ASSERT_EQ(view->runEvent(CString("mouse-wheel"), wheel), nullptr);
    ASSERT_EQ(view->runEvent(CString("mouse-exit")), nullptr);
    EXPECT_EQ(view->wheels, 1);
    EXPECT_EQ(view->delta, -1);
    EXPECT_EQ(view->exits, 1);

    // The attribute is set after the two successful events, so the same view and the same wheel
    // map now take the failing branch.
    ASSERT_EQ(view->setAttrText(CString("fail-wheel"), CString("true"), true), nullptr);
    const std::vector<std::string> lines = pwtest::takeLines(view->runEvent(CString("mouse-wheel"), wheel));
    // The exact count matters because the checks below index into the list. The message comes
    // first and the outermost layer last.
    ASSERT_EQ(lines.size(), 4u) << testing::PrintToString(lines);
    EXPECT_EQ(lines[0], "wheel refused");
    // The entry adds the file that declares the operation, without a name; the event
    // dispatch then names the view.
    EXPECT_NE(lines[2].find("Sources/UI/Views/CViewBaseCtlEvents("), std::string::npos) << lines[2];
    // A line that carries an object's name has it after "//", so the absence of that mark shows
    // that this entry added the file alone.
    EXPECT_EQ(lines[2].find("//"), std::string::npos) << lines[2];
    EXPECT_NE(lines[3].find("// " + pwtest::str(view->fullName)), std::string::npos) << lines[3];

    // "popup-closed" on a plain view succeeds and changes nothing.
    const CString before = view->popupName;
    EXPECT_EQ(view->runEvent(CString("popup-closed")), nullptr);
    EXPECT_EQ(view->popupName, before);
    EXPECT_FALSE(view->isPopupOpen);
}

// Builds a root and a nested view by hand, one start-up step at a time, and compares the resulting
// order of events. The convenience builder would hide the moment between the end of the child's
// set-up and the end of the root's.
TEST(CViewClass, ARootsLayoutAndContentReadyFollowEveryViewReady)
{
    registerTypes();
    ViewTree tree;
    // The call order is shared between tests and is emptied after the tree is built, so neither
    // earlier tests nor the tree's own construction leave lines in it.
    eventtest::clearCallOrder();
    CObject* created = nullptr;
    ASSERT_EQ(tree.tree.ui->addChild(&created, CString("test:layout-view"), CString("win2"), false), nullptr);
    auto* root = dynamic_cast<CRecordingView*>(created);
    ASSERT_NE(root, nullptr);
    const char* const rootAttributes[][2] = {
        {"is-root-view", "true"}, {"width", "100"}, {"height", "50"}, {"window", ".ready"}};
    // The attributes go in before init, which works from them. The window is given as the relative
    // name ".ready", and the child of that name is added next, before the root's content is
    // initialised.
    for (const auto& pair : rootAttributes)
        ASSERT_EQ(root->setAttrText(CString(pair[0]), CString(pair[1]), false), nullptr);
    ASSERT_EQ(root->addChild(&created, CString("test:ready-window"), CString("ready"), false), nullptr);
    ASSERT_EQ(root->init(), nullptr);
    ASSERT_EQ(root->initContent(), nullptr);
    // Listeners for every view's "view-ready", each a probe named after its view.
    auto listen = [&](CObject* view, const char* probe) {
        tree.tree.probe(probe)->listenObject(view->fullName, CString("view-ready"), CString("ping"));
    };
    listen(root, "root-ready");
    // "a" and "inner" are not created yet, so their full names are put together from the root's.
    // Listening has to start now: their ready events fire while they are being built, and a later
    // listener would miss them.
    const std::string aName = pwtest::str(root->fullName) + ".a";
    tree.tree.probe("a-ready")->listenObject(CString(aName.c_str()), CString("view-ready"), CString("ping"));
    tree.tree.probe("inner-ready")->listenObject(CString((aName + ".inner").c_str()), CString("view-ready"),
                                                 CString("ping"));
    // As the document reader builds them: a child's own children before its initChilds.
    ASSERT_EQ(root->addChild(&created, CString("test:layout-view"), CString("a"), false), nullptr);
    auto* a = dynamic_cast<CRecordingView*>(created);
    ASSERT_NE(a, nullptr);
    for (const auto& pair : {std::pair<const char*, const char*>{"placement", "left"}, {"width", "40"}, {"height", "20"}})
        ASSERT_EQ(a->setAttrText(CString(pair.first), CString(pair.second), false), nullptr);
    ASSERT_EQ(a->init(), nullptr);
    ASSERT_EQ(a->initContent(), nullptr);
    ASSERT_NE(tree.view("inner", a, "placement=left;width=10;height=10"), nullptr);
    // Finishes "a" while its root is still unfinished. Its ready event is due now, but its layout
    // has to wait for the root.
    ASSERT_EQ(a->initChilds(), nullptr);
    EXPECT_TRUE(a->totals.empty() || a->totals.back().width != 40) << "laid out before its root's initChilds";
    ASSERT_EQ(root->initChilds(), nullptr);

    std::vector<std::string> order;
    // Cuts a probe's path down to its last part. The window's own lines hold no dot: rfind then
    // gives npos, adding one wraps to zero, and the whole text is kept.
    for (const std::string& call : eventtest::callOrder())
        order.push_back(call.substr(call.rfind('.') + 1));
    // Children report before their parents. The window's line falls between "a" and the root, so
    // the root's initChilds lays out the tree, tells the window, and announces itself last.
    EXPECT_EQ(order, (std::vector<std::string>{"inner-ready:ping", "a-ready:ping", "window:content-ready after layout",
                                               "root-ready:ping"}));
}

// A view whose init fails is still left in the tree, half set up. The test checks the message,
// then a child beneath such a view, and finally that both can be destroyed.
TEST(CViewClass, WithoutTheWindowSharedDataInitFailsClearlyAndTheTreeStillGoes)
{
    registerTypes();
    // The shared root is declared before the tree is made and outlives its deletion. It is a bare
    // one, without the window shared data that a root view looks for.
    pwtest::RootTree shared;
    treetest::SharedRootScope sharedScope{shared.root};
    // Held by a plain pointer because destroying the tree is itself a step of the test and must
    // happen while the shared root is still in scope.
    auto* tree = new eventtest::EventTree();
    CAttrMap rootAttributes;
    rootAttributes.findOrInsertValue("is-root-view").setText(CString("true"));
    rootAttributes.findOrInsertValue("width").setText(CString("100"));
    CObject* root = nullptr;
    // Capturing starts before the view is created, so that the log line written during the failing
    // init is caught.
    pwtest::LogCapture log;
    const std::vector<std::string> lines = pwtest::takeLines(
        tree->ui->createChild(&root, CString("ui:view"), CString("win"), false, nullptr, &rootAttributes));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "Unable to find the window shared data 'ui.window-shared-data'.");
    EXPECT_TRUE(log.has("NULL pointer usage detected!"));
    ASSERT_NE(root, nullptr) << "the failed view stays in the tree";

    // Views under it fail in their placement part, before any reference is bound.
    CAttrMap childAttributes;
    childAttributes.findOrInsertValue("placement").setText(CString("left"));
    CObject* child = nullptr;
    EXPECT_FALSE(pwtest::takeLines(root->createChild(&child, CString("ui:view"), CString("child"), false, nullptr,
                                                     &childAttributes))
                     .empty());
    ASSERT_NE(child, nullptr);
    auto* view = dynamic_cast<CView*>(root);
    // The failed init left the root reference unset, which is the state the deletion below has to
    // cope with.
    EXPECT_EQ(view->rootView, nullptr);
    // Destroying the tree detaches both views: nothing they never got is touched.
    delete tree;
}

// Walks one view through a sequence of frames. The steps depend on each other, since each starts
// from the answer cached by the one before, so their order cannot be changed freely.
TEST(CViewClass, TheDrawTestIsAskedOncePerLaterFrame)
{
    registerTypes();
    ViewTree tree;
    CObject* created = nullptr;
    ASSERT_EQ(tree.root->createChild(&created, CString("test:probing-view"), CString("probing"), false, nullptr,
                                     nullptr),
              nullptr);
    auto* view = dynamic_cast<CProbingView*>(created);
    ASSERT_NE(view, nullptr);
    struct Step
    {
        uint32_t frame;
        bool invalidateFirst;
        bool drawn;
        // The running total of questions after the step, not the number asked during it.
        size_t asked;
    };
    // Frame 3 is the telling row: asked afresh, an odd frame would give false, but the true cached
    // for frame 4 comes back and the total stays at 1. Frame 5 is then asked twice, the second
    // time because of the invalidation.
    const Step steps[] = {
        {4, false, true, 1}, {4, false, true, 1},   // the same frame: the cached answer
        {3, false, true, 1},                         // an earlier frame: the cached answer
        {5, false, false, 2}, {5, true, false, 3},   // invalidating the view asks again
        {6, false, true, 4},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.frame);
        if (s.invalidateFirst)
            view->invalidate();
        EXPECT_EQ(view->isDrawnInFrame(s.frame), s.drawn);
        EXPECT_EQ(view->asked.size(), s.asked);
    }
    // A plain view draws in every frame.
    for (uint32_t frame : {1u, 2u, 1000u})
        EXPECT_TRUE(tree.root->isDrawnInFrame(frame));
}

/// A drag's notice of the program moving the pointer.
class WarpListener : public CHIDInfoUpdateHandler
{
public:
    void onPointerWarped() override { ++notices; }
    int notices = 0;
};

// Moves the pointer from code and checks the window, the shared input state and the listener
// together. Refused moves must leave all three as the previous case left them.
TEST(CViewClass, MovingThePointerRoundsTellsTheListenersAndArmsTheDrop)
{
    registerTypes();
    ViewTree tree;
    // A reference into the state shared by the window's views, so changes made through the root
    // are visible here without reading it again.
    CInputState& input = tree.windowShared->inputState;
    WarpListener listener;
    ASSERT_NE(input.inputListeners.append(&listener), nullptr);
    struct Case
    {
        double x;
        double y;
        bool skip;
        bool moves;
        int32_t warpX;
        int32_t warpY;
        uint8_t skipAfter;
    };
    // The window gets whole pixels: 10.5 becomes 11 and 20.4 becomes 20, while the input state
    // keeps the fractions. A negative coordinate on either axis refuses the move, and the last row
    // shows that asking for a skip then does not arm one.
    const Case cases[] = {
        {10.5, 20.4, true, true, 11, 20, 1},
        {-1.0, 5.0, false, false, 11, 20, 1},    // off the screen: nothing, the drop stays armed
        {5.0, -0.5, false, false, 11, 20, 1},
        {3.0, 4.0, false, true, 3, 4, 0},        // a move without skip cancels the drop
        {-2.5, 7.5, true, false, 3, 4, 0},
    };
    // Counts the accepted moves, so a refused case expects the listener's total to stay where it
    // was.
    int notices = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        tree.root->setScreenCursorPos(c.x, c.y, c.skip);
        // Reads the last warp the headless window recorded. The first case is an accepted move, so
        // there is a record to compare with in the refused cases too.
        int32_t warpX = 0, warpY = 0;
        ASSERT_TRUE(headlessLastWarp(warpX, warpY));
        EXPECT_EQ(warpX, c.warpX);
        EXPECT_EQ(warpY, c.warpY);
        if (c.moves) {
            ++notices;
            EXPECT_EQ(input.skipX, c.warpX) << "the armed point is the whole pixel the window reports";
            EXPECT_EQ(input.skipY, c.warpY);
            EXPECT_EQ(input.x, c.x);
            EXPECT_EQ(input.lastY, c.y);
        }
        EXPECT_EQ(listener.notices, notices);
        EXPECT_EQ(input.skipNextMove, c.skipAfter);
    }
    // The list holds a pointer to a local object that is destroyed before the tree, so it is
    // emptied while that object still exists.
    input.inputListeners.resize(0);

    // The pointer hides and shows once per change of state.
    tree.root->showCursor(false);
    // Hiding twice and showing once must leave the pointer visible. With a platform that counts
    // hide and show calls, passing both hides on would keep it hidden.
    tree.root->showCursor(false);
    EXPECT_FALSE(headlessPointerShown());
    EXPECT_EQ(input.isCursorVisible, 0);
    tree.root->showCursor(true);
    EXPECT_TRUE(headlessPointerShown());
    EXPECT_EQ(input.isCursorVisible, 1);
}

// Gives two views the same scroller strip and bar, so that the is-scrollable attribute is the one
// difference between the view that passes the wheel on and the one that does not.
TEST(CViewClass, TheWheelGoesToTheVerticalScrollerBarOfAScrollableViewOnly)
{
    registerTypes();
    ViewTree tree;
    CRecordingView* scrolled = tree.view("scrolled", tree.root, "placement=left;width=50;height=50;is-scrollable=true");
    CRecordingView* plain = tree.view("plain", tree.root, "placement=left;width=50;height=50");
    ASSERT_NE(scrolled, nullptr);
    ASSERT_NE(plain, nullptr);
    for (CView* holder : {static_cast<CView*>(scrolled), static_cast<CView*>(plain)}) {
        CRecordingView* strip = tree.view("scroller-v", holder, "placement=scroller-v;width=6;height=full");
        ASSERT_NE(strip, nullptr);
        CObject* bar = nullptr;
        ASSERT_EQ(strip->createChild(&bar, CString("test:probing-view"), CString("bar"), false, nullptr, nullptr),
                  nullptr);
    }
    // The references are bound by initChilds, which ran before the bars existed: they are
    // looked up at each use.
    auto barOf = [](CView* holder) {
        return dynamic_cast<CProbingView*>(holder->findObject(CString(".scroller-v.bar")));
    };
    CAttrMap wheel;
    wheel.findOrInsertValue("delta").setInt(1);
    EXPECT_EQ(scrolled->forwardWheelToScroller(wheel), nullptr);
    // A view that is not scrollable reports success, not an error; the zero count of its bar is
    // what shows that nothing was passed on.
    EXPECT_EQ(plain->forwardWheelToScroller(wheel), nullptr);
    EXPECT_EQ(barOf(scrolled)->wheels, 1);
    EXPECT_EQ(barOf(scrolled)->delta, 1);
    EXPECT_EQ(barOf(plain)->wheels, 0);

    ASSERT_EQ(barOf(scrolled)->setAttrText(CString("fail-wheel"), CString("true"), true), nullptr);
    const std::vector<std::string> lines = pwtest::takeLines(scrolled->forwardWheelToScroller(wheel));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "wheel refused");
    // The bar's failure travels back to the caller, and the last line added to the chain names the
    // file of the view that forwarded it.
    EXPECT_NE(lines.back().find("Sources/UI/Views/CView("), std::string::npos) << lines.back();
}

// The point starts at (5, 5), a plausible position, so the test can tell that a failed lookup
// overwrites it with (-1, -1) and does not merely leave it alone. The window handle is zero in
// this state.
TEST(CViewClass, WithoutAnOpenWindowThePointerIsNowhere)
{
    registerTypes();
    ViewTree tree;
    CRecordingView* view = tree.view("v", tree.root, "placement=left;width=50;height=50");
    CPointD point{5.0, 5.0};
    EXPECT_FALSE(view->getLocalMousePosition(point, false));
    EXPECT_EQ(point.x, -1.0);
    EXPECT_EQ(point.y, -1.0);
    EXPECT_EQ(view->getWindow(), 0u);
}

} // namespace
