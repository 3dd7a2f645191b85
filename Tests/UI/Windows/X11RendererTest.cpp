#include "UI/Windows/CWindowRenderer.h"

// gtest first: Xlib defines None, which gtest uses as a name.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <X11/extensions/XTest.h>

#include <chrono>
#include <mutex>
#include <set>
#include <thread>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "Other/Graphics/CSectorMap.h"
#include "Platform/WindowSystem.h"
#include "RendererTestTypes.h"
#include "Support/TestSupport.h"
#include "Support/X11TestConnection.h"
#include "X11EditorTest.h"
#include "UI/Behaviour/CViewCommand.h"
#include "UI/Behaviour/CViewState.h"
#include "UI/Windows/CWindowSharedData.h"

using namespace brv;
using renderertest::eventNames;
using renderertest::viewEvents;

// The renderer on a real X server: a second connection plays the host with its editor
// frame. Runs only on a display named for it (PW_TEST_X11_DISPLAY,
// scripts/run-x11-tests.sh); otherwise skipped.

namespace {

/// The editor on the test display, hosted in a window of a second connection that plays the host.
using X11Renderer = renderertest::X11EditorTest;

TEST_F(X11Renderer, TheEditorAppearsInTheHostWindowAndShowsItsTiles)
{
    CWindowRenderer* renderer = openEditor();
    ASSERT_NE(renderer, nullptr);
    tree->view("panel", renderer->parent, CRealRect{100, 50, 300, 200}, 0x3366CC);
    ASSERT_EQ(renderer->update(), nullptr);
    windowSystemPump();
    XSync(host, False);

    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    ASSERT_TRUE(XQueryTree(host, renderer->window, &root, &parent, &children, &count));
    if (children != nullptr)
        XFree(children);
    EXPECT_EQ(parent, hostWindow);
    XWindowAttributes attributes;
    ASSERT_TRUE(XGetWindowAttributes(host, renderer->window, &attributes));
    EXPECT_EQ(attributes.x, 0);
    EXPECT_EQ(attributes.y, 0);
    EXPECT_EQ(attributes.width, 540);
    EXPECT_EQ(attributes.height, 338);

    XImage* image = XGetImage(host, renderer->window, 0, 0, 540, 338, AllPlanes, ZPixmap);
    ASSERT_NE(image, nullptr);
    int mismatches = 0;
    for (int y = 0; y < 338; y += 7)
        for (int x = 0; x < 540; x += 7) {
            CSector* tile = renderer->sectorMap->sector(x / 128, y / 128);
            const uint8_t* p = tile->bitmap.pixels + (y % 128) * tile->bitmap.stride + (x % 128) * 4;
            const unsigned long expected = (static_cast<unsigned long>(p[2]) << 16) | (p[1] << 8) | p[0];
            if ((XGetPixel(image, x, y) & 0xFFFFFF) != expected)
                ++mismatches;
        }
    EXPECT_EQ(mismatches, 0) << "the window shows its tiles";
    EXPECT_EQ(XGetPixel(image, 200, 100) & 0xFFFFFF, 0x3366CCu);
    XDestroyImage(image);
}

TEST_F(X11Renderer, AParentWindowThatIsNoWindowFailsTheOpenCleanly)
{
    tree = std::make_unique<renderertest::RendererTree>();
    ASSERT_EQ(tree->editor.tree.root->setAttrInt(CString("ParentWindow"), 0x1FFFFFF0, true), nullptr);
    CView* root = tree->view("w", tree->editor.tree.ui, CRealRect{0, 0, 10, 10}, 0, "is-root-view=true");
    CObject* created = nullptr;
    ASSERT_EQ(root->addChild(&created, CString("ui:window-renderer"), CString("window-renderer"), false), nullptr);
    auto* renderer = static_cast<CWindowRenderer*>(created);
    ASSERT_EQ(renderer->setAttrText(CString("is-main-window"), CString("true"), false), nullptr);
    ASSERT_EQ(renderer->init(), nullptr);
    std::vector<std::string> lines = pwtest::takeLines(renderer->createWindow(10, 10));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "Unable to create window (error 22).");
    EXPECT_EQ(renderer->window, kNoPlatformWindow);
}

// The pointer as a user drives it, through XTest on the test display: each step is synced
// with the server, then the editor's connection is pumped until the views have heard of it.
struct PointerUser
{
    Display* host;
    std::vector<std::string> pumpFor(size_t events)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        do {
            XSync(host, False);
            windowSystemPump();
            if (viewEvents().size() >= events)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        } while (std::chrono::steady_clock::now() < deadline);
        return eventNames();
    }
    void moveTo(int x, int y) { XTestFakeMotionEvent(host, DefaultScreen(host), x, y, CurrentTime); }
    void click(unsigned button)
    {
        XTestFakeButtonEvent(host, button, True, CurrentTime);
        XTestFakeButtonEvent(host, button, False, CurrentTime);
    }
};

TEST_F(X11Renderer, PointerInputFromTheServerReachesTheViews)
{
    ASSERT_TRUE(pwtest::hasXTest(host));
    CWindowRenderer* renderer = openEditor();
    ASSERT_NE(renderer, nullptr);
    tree->view("a", renderer->parent, CRealRect{10, 10, 100, 100}, 0x112233, "is-intercepting=true");
    tree->view("b", renderer->parent, CRealRect{200, 10, 100, 100}, 0x445566);
    ASSERT_EQ(renderer->update(), nullptr);
    PointerUser user{host};
    user.pumpFor(1000);     // the first paints; nothing a view hears of

    int32_t left = 0, top = 0, width = 0, height = 0;
    ASSERT_TRUE(windowBounds(renderer->window, left, top, width, height));
    using Names = std::vector<std::string>;

    // Two clicks within the double-click time and distance: the second press is a double click.
    user.moveTo(left + 40, top + 40);
    user.pumpFor(1);
    viewEvents().clear();
    user.click(1);
    user.click(1);
    ASSERT_EQ(user.pumpFor(4), (Names{"a:mouse-press", "a:mouse-release", "a:mouse-press", "a:mouse-release"}));
    EXPECT_EQ(viewEvents()[0].ints.at("is-double-click"), 0);
    EXPECT_EQ(viewEvents()[2].ints.at("is-double-click"), 1);
    EXPECT_EQ(viewEvents()[2].x, 30.0) << "in the view's own coordinates";

    // Wheel buttons turn the wheel; the extra buttons 8 and 9 are the views' x-buttons.
    struct Case
    {
        unsigned button;
        Names names;
        const char* attribute;
        int32_t value;
    };
    const Case cases[] = {
        {4, {"a:mouse-wheel"}, "delta", 1},
        {5, {"a:mouse-wheel"}, "delta", -1},
        {8, {"a:mouse-xbutton-press", "a:mouse-xbutton-release"}, "xbutton", 2},
        {9, {"a:mouse-xbutton-press", "a:mouse-xbutton-release"}, "xbutton", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        // Far enough apart in time that no press pairs with the one before.
        std::this_thread::sleep_for(std::chrono::milliseconds(550));
        viewEvents().clear();
        user.click(c.button);
        ASSERT_EQ(user.pumpFor(c.names.size()), c.names);
        EXPECT_EQ(viewEvents()[0].ints.at(c.attribute), c.value);
    }

    // A held button captures the pointer (the view intercepts it): moves keep arriving at the
    // pressed view while the pointer is over the other view and outside the editor, until the
    // release; then they go to the view under the pointer again.
    std::this_thread::sleep_for(std::chrono::milliseconds(550));
    viewEvents().clear();
    XTestFakeButtonEvent(host, 1, True, CurrentTime);
    ASSERT_EQ(user.pumpFor(1), (Names{"a:mouse-press"}));
    user.moveTo(left + 250, top + 40);
    user.pumpFor(2);
    user.moveTo(left + width + 60, top + height + 40);
    ASSERT_EQ(user.pumpFor(3), (Names{"a:mouse-press", "a:mouse-move", "a:mouse-move"}));
    EXPECT_EQ(viewEvents()[2].x, width + 60 - 10.0) << "outside the window, in the view's coordinates";
    XTestFakeButtonEvent(host, 1, False, CurrentTime);
    ASSERT_EQ(user.pumpFor(4), (Names{"a:mouse-press", "a:mouse-move", "a:mouse-move", "a:mouse-release"}));
    user.moveTo(left + 250, top + 40);
    EXPECT_EQ(user.pumpFor(5).back(), "b:mouse-move");
}

// Keys as a user types them on the server, through the editor's key input (its input
// context, with Xlib's own input method where no other is set) and the key focus, to the
// focused view: a dead key gives the view nothing and the key after it the character they
// compose; the named and editing keys keep their codes. The test display's keymap has no
// dead key, so one is mapped for the test on a spare key code and restored afterwards.
TEST_F(X11Renderer, KeysFromTheServerReachTheFocusedViewComposedByTheInputMethod)
{
    const KeyCode dead = deadAcuteKey();
    ASSERT_NE(dead, 0) << "no key code for a dead key";

    // The pointer stays off the editor: nothing but keys reaches it.
    XTestFakeMotionEvent(host, DefaultScreen(host), 0, 0, CurrentTime);
    CWindowRenderer* renderer = openEditor();
    ASSERT_NE(renderer, nullptr);
    CView* view = tree->view("a", renderer->parent, CRealRect{10, 10, 100, 100}, 0x112233, "is-focusable=true");
    ASSERT_EQ(renderer->update(), nullptr);
    PointerUser user{host};
    user.pumpFor(1000);
    // The host's frame holds the X focus, as when the user works in the host's window; the
    // key focus takes it from there for the editor.
    XSetInputFocus(host, hostWindow, RevertToParent, CurrentTime);
    auto serveOnce = [&] {
        XSync(host, False);
        windowSystemPump();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    };
    // The focus events of that change (the editor may have had the focus by the pointer)
    // are served before the view takes the key focus, which a late one would take away.
    for (int i = 0; i < 30; ++i)
        serveOnce();
    CAttrMap focus;
    focus.findOrInsertValue("key-focus-view").setText(view->fullName);
    ASSERT_EQ(renderer->runEvent(CString("change-key-focus"), focus), nullptr);
    viewEvents().clear();

    auto code = [&](KeySym symbol) { return XKeysymToKeycode(host, symbol); };
    auto press = [&](KeyCode key, bool down) { XTestFakeKeyEvent(host, key, down ? True : False, CurrentTime); };
    // The views' events of keys other than the modifiers, which come as named keys of their own.
    auto typedKeys = [] {
        std::vector<std::pair<std::string, int32_t>> keys;
        for (const renderertest::ViewEvent& e : viewEvents()) {
            const int32_t keycode = e.ints.count("keycode") != 0 ? e.ints.at("keycode") : -1;
            if (keycode < 0x7F11 || keycode > 0x7F13)
                keys.emplace_back(e.event, keycode);
        }
        return keys;
    };
    using Keys = std::vector<std::pair<std::string, int32_t>>;
    struct Case
    {
        const char* what;
        std::vector<KeyCode> keys;      // each pressed and released in turn
        KeySym held;                    // a modifier held around them, or NoSymbol
        Keys expected;
    };
    const Case cases[] = {
        {"a dead key then a vowel: the composed letter", {dead, code(XK_e)}, NoSymbol,
         {{"key-press", 0xE9}, {"key-release", 0xE9}}},
        {"a dead key then a space: the method's spacing form", {dead, code(XK_space)}, NoSymbol,
         {{"key-press", '\''}, {"key-release", '\''}}},
        // Xlib's input method ends a sequence that does not compose with nothing.
        {"a dead key then a key that does not combine", {dead, code(XK_x)}, NoSymbol, {}},
        {"after a composition a key gives its own text", {code(XK_x)}, NoSymbol,
         {{"key-press", 'x'}, {"key-release", 'x'}}},
        {"Delete is named", {code(XK_Delete)}, NoSymbol, {{"key-press", 0x7F03}, {"key-release", 0x7F03}}},
        {"Backspace is named", {code(XK_BackSpace)}, NoSymbol, {{"key-press", 0x7F04}, {"key-release", 0x7F04}}},
        {"Ctrl+A selects all", {code(XK_a)}, XK_Control_L, {{"key-press", 32532}, {"key-release", 32532}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        viewEvents().clear();
        if (c.held != NoSymbol)
            press(code(c.held), true);
        for (const KeyCode key : c.keys) {
            press(key, true);
            press(key, false);
        }
        if (c.held != NoSymbol)
            press(code(c.held), false);
        // Served until the expected keys arrived (3 s at most), then a little longer: what
        // should not come has had its time too.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        while (typedKeys().size() < c.expected.size() && std::chrono::steady_clock::now() < deadline)
            serveOnce();
        for (int i = 0; i < 30; ++i)
            serveOnce();
        for (const renderertest::ViewEvent& e : viewEvents())
            EXPECT_EQ(e.view.substr(e.view.rfind('.') + 1), "a");
        EXPECT_EQ(typedKeys(), c.expected);
    }
}

// A pointer the program warps (SetCursorPos's place) may give one motion at the new point,
// several or none: the renderer drops the first move at the warped point, once; moves
// elsewhere and later moves to that point arrive.
TEST_F(X11Renderer, TheFirstMotionAtAWarpedPointIsDroppedOnce)
{
    ASSERT_TRUE(pwtest::hasXTest(host));
    CWindowRenderer* renderer = openEditor();
    ASSERT_NE(renderer, nullptr);
    tree->view("a", renderer->parent, CRealRect{10, 10, 200, 200}, 0x112233);
    ASSERT_EQ(renderer->update(), nullptr);
    PointerUser user{host};
    user.pumpFor(1000);
    int32_t left = 0, top = 0, width = 0, height = 0;
    ASSERT_TRUE(windowBounds(renderer->window, left, top, width, height));
    user.moveTo(left + 20, top + 20);
    ASSERT_EQ(user.pumpFor(1), std::vector<std::string>{"a:mouse-move"});

    CInputState& input = tree->editor.shared->inputState;
    input.skipNextMove = 1;
    input.skipX = left + 60;
    input.skipY = top + 60;
    viewEvents().clear();
    windowWarpPointer(left + 60, top + 60);
    user.moveTo(left + 70, top + 60);
    ASSERT_EQ(user.pumpFor(1), std::vector<std::string>{"a:mouse-move"});
    EXPECT_EQ(viewEvents()[0].x, 60.0) << "the warp's own motion was dropped";
    EXPECT_EQ(input.skipNextMove, 0);
    user.moveTo(left + 60, top + 60);
    ASSERT_EQ(user.pumpFor(2), (std::vector<std::string>{"a:mouse-move", "a:mouse-move"}));
    EXPECT_EQ(viewEvents()[1].x, 50.0) << "a later move to the warped point arrives";
}

// A view's hover as a user makes it: the pointer entering the view through XTest sets its
// state "hover", whose colour state ("hot": red) cross-fades in over the frames that follow;
// a press runs the view's "mouse-press" command; leaving fades the view back.
TEST_F(X11Renderer, HoverCrossFadesOverTheFramesAndAPressRunsItsCommand)
{
    ASSERT_TRUE(pwtest::hasXTest(host));
    static std::once_flag once;
    std::call_once(once, [] {
        // The drawn view with the views' own pointer handlers, which run commands and show hover.
        const CTypeRegistryRow rows[] = {
            {"test:hover-view", &renderertest::CDrawnView::create, &CView::buildHandlerMap},
            {"ui:view-command", &CViewCommand::create, &CObject::buildHandlerMap},
            {"ui:view-state", &CViewState::create, &CObject::buildHandlerMap},
        };
        for (const CTypeRegistryRow& row : rows)
            delete CObject::registerCreator(CString(row.typeName), row.factory, row.builder);
    });
    CWindowRenderer* renderer = openEditor();
    ASSERT_NE(renderer, nullptr);
    CView* lamp = tree->view("lamp", renderer->parent, CRealRect{40, 40, 100, 100}, 0xFFFFFF,
                              "morph-duration=0.15", "test:hover-view");
    ASSERT_NE(lamp, nullptr);
    auto add = [&](const char* tag, std::initializer_list<std::pair<const char*, const char*>> pairs) {
        CAttrMap attributes;
        for (const auto& [name, value] : pairs)
            attributes.findOrInsertValue(name).setText(CString(value));
        CObject* created = nullptr;
        ASSERT_EQ(lamp->createChild(&created, CString(tag), CString("c"), false, nullptr, &attributes), nullptr);
    };
    add("ui:view-state", {{"state-name", "hover"}, {"state-attrs", "color-state"}, {"color-state", "hot"},
                          {"morph-duration", "0.15"}});
    add("ui:view-command", {{"on-event", "mouse-press"}, {"set-state", "pushed"}, {"state-target", "."}});
    ASSERT_EQ(renderer->update(), nullptr);
    PointerUser user{host};
    user.pumpFor(1000);     // the first paints

    int32_t left = 0, top = 0, width = 0, height = 0;
    ASSERT_TRUE(windowBounds(renderer->window, left, top, width, height));
    // Frames go on while the test waits, as the render timer keeps them going: the UI clock
    // that a state change starts from is the last frame's.
    auto waitFor = [&](auto condition) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        while (!condition() && std::chrono::steady_clock::now() < deadline) {
            EXPECT_EQ(renderer->update(), nullptr);
            XSync(host, False);
            windowSystemPump();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return condition();
    };
    auto shown = [&] {
        XSync(host, False);
        windowSystemPump();
        XSync(host, False);
        XImage* image = XGetImage(host, renderer->window, 90, 90, 1, 1, AllPlanes, ZPixmap);
        if (image == nullptr)
            return 0ul;
        const unsigned long pixel = XGetPixel(image, 0, 0) & 0xFFFFFF;
        XDestroyImage(image);
        return pixel;
    };
    // Frames every few milliseconds until the cross-fade rests: the colours shown on the way.
    auto fade = [&] {
        std::set<unsigned long> colours;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        do {
            std::this_thread::sleep_for(std::chrono::milliseconds(8));
            EXPECT_EQ(renderer->update(), nullptr);
            colours.insert(shown());
        } while ((lamp->visualMorphRunning || lamp->timerSource.length() > 0) &&
                 std::chrono::steady_clock::now() < deadline);
        return colours;
    };
    // Drawn over the window's black, the two looks weigh 1 - p and p: any colour but the two
    // ends is a frame of the fade.
    auto blended = [](const std::set<unsigned long>& colours) {
        std::string seen;
        for (unsigned long c : colours)
            seen += std::to_string(c) + " ";
        for (unsigned long c : colours)
            if (c != 0xFFFFFFu && c != 0xFF0000u)
                return testing::AssertionSuccess() << seen;
        return testing::AssertionFailure() << seen;
    };
    EXPECT_EQ(shown(), 0xFFFFFFu);

    user.moveTo(left + 90, top + 90);
    ASSERT_TRUE(waitFor([&] { return lamp->isStateActive(CString("hover")); }));
    std::set<unsigned long> colours = fade();
    EXPECT_TRUE(blended(colours)) << colours.size() << " colours";
    EXPECT_EQ(shown(), 0xFF0000u) << "the hover colour once the fade rests";

    user.click(1);
    EXPECT_TRUE(waitFor([&] { return lamp->isStateActive(CString("pushed")); })) << "the press ran its command";

    user.moveTo(left + 400, top + 250);
    ASSERT_TRUE(waitFor([&] { return !lamp->isStateActive(CString("hover")); }));
    colours = fade();
    EXPECT_TRUE(blended(colours)) << colours.size() << " colours";
    EXPECT_EQ(shown(), 0xFFFFFFu) << "back to the view's own colour";
}

} // namespace
