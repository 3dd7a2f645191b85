#include "UI/Text/CTextView.h"

// gtest first: Xlib defines None, which gtest uses as a name.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <X11/extensions/XTest.h>
#include <poll.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "X11EditorTest.h"

using namespace brv;

// Editable text views of an editor hosted on a real X server, typed into through XTest as a
// user types: a dead key composes, Backspace and Ctrl+A edit, and Ctrl+C, Ctrl+V carry text
// between two fields and to and from a second X client over the CLIPBOARD selection. Runs
// only on a display named for it (PW_TEST_X11_DISPLAY, scripts/run-x11-tests.sh).

namespace {

constexpr int kWaitMs = 3000;

class X11TextField : public renderertest::X11EditorTest
{
protected:
    void SetUp() override
    {
        X11EditorTest::SetUp();
        if (host == nullptr)
            return;
        other = XOpenDisplay(pwtest::useX11TestDisplay());
        ASSERT_NE(other, nullptr);
        otherWindow = XCreateSimpleWindow(other, DefaultRootWindow(other), 0, 0, 1, 1, 0, 0, 0);
        XFlush(other);
    }
    void TearDown() override
    {
        if (other != nullptr) {
            XDestroyWindow(other, otherWindow);
            XCloseDisplay(other);
        }
        X11EditorTest::TearDown();
    }

    /// The editor's events served until done() holds (kWaitMs at most), then a little more.
    void serveUntil(const std::function<bool()>& done)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
        while (!done() && std::chrono::steady_clock::now() < deadline)
            serveOnce();
        for (int i = 0; i < 10; ++i)
            serveOnce();
    }
    void serveOnce()
    {
        XSync(host, False);
        windowSystemPump();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    KeyCode code(KeySym symbol) { return XKeysymToKeycode(host, symbol); }
    void tap(KeyCode key, KeySym held = NoSymbol)
    {
        if (held != NoSymbol)
            XTestFakeKeyEvent(host, code(held), True, CurrentTime);
        XTestFakeKeyEvent(host, key, True, CurrentTime);
        XTestFakeKeyEvent(host, key, False, CurrentTime);
        if (held != NoSymbol)
            XTestFakeKeyEvent(host, code(held), False, CurrentTime);
    }
    void giveKeyFocus(CWindowRenderer* renderer, CView* view)
    {
        CAttrMap focus;
        focus.findOrInsertValue("key-focus-view").setText(view->fullName);
        ASSERT_EQ(renderer->runEvent(CString("change-key-focus"), focus), nullptr);
    }
    static std::u16string text(CTextView* view)
    {
        const CString joined = view->wrapper->joinedText();
        std::u16string out;
        for (int32_t i = 0; i < joined.length(); ++i)
            out.push_back(static_cast<char16_t>(joined.unitAt(i)));
        return out;
    }

    Display* other = nullptr;    // another program on the display
    Window otherWindow = 0;
};

/// The second client's request for the CLIPBOARD as UTF8_STRING, run on its own thread while
/// the editor serves it; the bytes, or "(none)".
std::string requestUtf8(Display* display, Window window)
{
    const Atom clipboard = XInternAtom(display, "CLIPBOARD", False);
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    const Atom property = XInternAtom(display, "TEST_PASTE", False);
    XConvertSelection(display, clipboard, utf8, property, window, CurrentTime);
    XFlush(display);
    pollfd connection{ConnectionNumber(display), POLLIN, 0};
    XEvent event;
    for (int waited = 0; waited < kWaitMs; waited += 20) {
        if (XCheckTypedWindowEvent(display, window, SelectionNotify, &event)) {
            if (event.xselection.property == None)
                return "(none)";
            Atom type = None;
            int format = 0;
            unsigned long items = 0;
            unsigned long after = 0;
            unsigned char* data = nullptr;
            XGetWindowProperty(display, window, property, 0, 1 << 20, True, AnyPropertyType, &type, &format, &items,
                               &after, &data);
            std::string bytes(reinterpret_cast<const char*>(data), items);
            XFree(data);
            return type == utf8 ? bytes : "(none)";
        }
        poll(&connection, 1, 20);
    }
    return "(none)";
}

} // namespace

TEST_F(X11TextField, TypedKeysEditAndTheClipboardCarriesTextBetweenFieldsAndClients)
{
    const KeyCode dead = deadAcuteKey();
    ASSERT_NE(dead, 0) << "no key code for a dead key";

    XTestFakeMotionEvent(host, DefaultScreen(host), 0, 0, CurrentTime);
    CWindowRenderer* renderer = openEditor();
    ASSERT_NE(renderer, nullptr);
    auto* one = dynamic_cast<CTextView*>(tree->view("one", renderer->parent, CRealRect{10, 10, 200, 20}, 0,
                                                    "is-focusable=true;is-read-only=false", "ui:textview"));
    auto* two = dynamic_cast<CTextView*>(tree->view("two", renderer->parent, CRealRect{10, 40, 200, 20}, 0,
                                                    "is-focusable=true;is-read-only=false", "ui:textview"));
    ASSERT_NE(one, nullptr);
    ASSERT_NE(two, nullptr);
    ASSERT_EQ(renderer->update(), nullptr);
    XSetInputFocus(host, hostWindow, RevertToParent, CurrentTime);
    for (int i = 0; i < 30; ++i)
        serveOnce();
    giveKeyFocus(renderer, one);
    ASSERT_TRUE(one->hasFocus);

    // A dead key composes with the vowel after it; Backspace takes the last character back.
    for (KeyCode key : {dead, code(XK_e), code(XK_x), code(XK_y)})
        tap(key);
    serveUntil([&] { return text(one).size() == 3; });
    EXPECT_EQ(text(one), u"\u00E9xy");
    tap(code(XK_BackSpace));
    serveUntil([&] { return text(one).size() == 2; });
    EXPECT_EQ(text(one), u"\u00E9x");

    // Ctrl+A, Ctrl+C in the first field; Ctrl+V in the second.
    tap(code(XK_a), XK_Control_L);
    tap(code(XK_c), XK_Control_L);
    serveUntil([&] { return false; });
    giveKeyFocus(renderer, two);
    ASSERT_TRUE(two->hasFocus);
    EXPECT_FALSE(one->hasFocus);
    // The change of view hands the system focus to the host and back: the field keeps the
    // key focus once those events are served.
    for (int i = 0; i < 30; ++i)
        serveOnce();
    ASSERT_TRUE(two->hasFocus);
    tap(code(XK_v), XK_Control_L);
    serveUntil([&] { return text(two) == u"\u00E9x"; });
    EXPECT_EQ(text(two), u"\u00E9x");

    // Another client reads what the editor copied, as UTF-8.
    std::string read;
    {
        std::atomic<bool> answered{false};
        std::thread reader([&] {
            read = requestUtf8(other, otherWindow);
            answered.store(true);
        });
        serveUntil([&] { return answered.load(); });
        reader.join();
    }
    EXPECT_EQ(read, "\xC3\xA9x");

    // And the editor pastes what the other client copied.
    const std::string copied = "from the other client \xE2\x9C\x93";
    XSetSelectionOwner(other, XInternAtom(other, "CLIPBOARD", False), otherWindow, CurrentTime);
    XFlush(other);
    std::atomic<bool> stop{false};
    std::thread owner([&] {
        pollfd connection{ConnectionNumber(other), POLLIN, 0};
        while (!stop.load()) {
            while (XPending(other) > 0) {
                XEvent event;
                XNextEvent(other, &event);
                if (event.type == SelectionRequest)
                    pwtest::answerSelectionRequest(other, event.xselectionrequest, &copied);
            }
            poll(&connection, 1, 20);
        }
    });
    tap(code(XK_a), XK_Control_L);
    tap(code(XK_v), XK_Control_L);
    serveUntil([&] { return text(two) == u"from the other client \u2713"; });
    stop.store(true);
    owner.join();
    EXPECT_EQ(text(two), u"from the other client \u2713");
}
