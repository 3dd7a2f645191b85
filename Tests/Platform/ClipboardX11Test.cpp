#include "Platform/Clipboard.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>

#include "Platform/Utf8Utf16.h"

// Xlib last: its macros (None, Bool, Status ...) would break the test framework's headers.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>

#include "Support/X11TestDisplay.h"

using namespace brv;

// The X11 backend against a real X server, with a second connection playing another
// program. The tests take the display's CLIPBOARD selection, so they run only on a display
// named for them, never on the desktop's own: start a server (Xvfb :57) and run them one at
// a time with PW_TEST_X11_DISPLAY=:57 (ctest -j1 -R X11Clipboard). Otherwise they are
// skipped; the headless tests need no display.

namespace {

// Bounds every wait for the server, so that a broken exchange fails instead of hanging.
constexpr int kServerWaitMs = 10000;

std::u16string readClipboard(bool* hasText)
{
    std::u16string units;
    *hasText = clipboardReadText(
        [](void* context, const char16_t* text, int32_t count) {
            static_cast<std::u16string*>(context)->assign(text, static_cast<size_t>(count));
        },
        &units);
    return units;
}

std::string utf8(const std::u16string& units)
{
    std::string out(utf16ToUtf8(units.data(), units.size(), nullptr), '\0');
    utf16ToUtf8(units.data(), units.size(), out.data());
    return out;
}

// Runs fn(event) for every event of display on its own thread until stopped; the display
// is used by no other thread meanwhile.
class EventLoop
{
public:
    template <class Fn>
    EventLoop(Display* display, Fn fn)
        : thread([this, display, fn] {
              pollfd connection{ConnectionNumber(display), POLLIN, 0};
              while (!stop.load()) {
                  while (XPending(display) > 0) {
                      XEvent event;
                      XNextEvent(display, &event);
                      fn(&event);
                  }
                  poll(&connection, 1, 20);
              }
          })
    {
    }
    ~EventLoop()
    {
        stop.store(true);
        thread.join();
    }

private:
    std::atomic<bool> stop{false};
    std::thread thread;
};

bool waitForEvent(Display* display, Window window, int type, XEvent* event)
{
    pollfd connection{ConnectionNumber(display), POLLIN, 0};
    for (int waited = 0; waited < kServerWaitMs; waited += 20) {
        if (XCheckTypedWindowEvent(display, window, type, event))
            return true;
        poll(&connection, 1, 20);
    }
    return false;
}

// Asks for the CLIPBOARD in form target as another program does; the property's bytes.
bool requestAs(Display* display, Window window, Atom target, Atom* type, std::string* bytes)
{
    Atom clipboard = XInternAtom(display, "CLIPBOARD", False);
    Atom property = XInternAtom(display, "TEST_PASTE", False);
    XConvertSelection(display, clipboard, target, property, window, CurrentTime);
    XFlush(display);
    XEvent event;
    if (!waitForEvent(display, window, SelectionNotify, &event) || event.xselection.property == None)
        return false;
    int format = 0;
    unsigned long items = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    XGetWindowProperty(display, window, property, 0, 1 << 20, True, AnyPropertyType, type, &format, &items, &after,
                       &data);
    size_t size = format == 32 ? items * sizeof(long) : items * static_cast<size_t>(format / 8);
    bytes->assign(reinterpret_cast<const char*>(data), size);
    XFree(data);
    return true;
}

class X11Clipboard : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const char* name = std::getenv("PW_TEST_X11_DISPLAY");
        if (name == nullptr || (editor = XOpenDisplay(name)) == nullptr)
            GTEST_SKIP() << "no X display named by PW_TEST_X11_DISPLAY";
        other = XOpenDisplay(name);
        ASSERT_NE(other, nullptr);
        otherWindow = XCreateSimpleWindow(other, DefaultRootWindow(other), 0, 0, 1, 1, 0, 0, 0);
        XFlush(other);
        setClipboardDisplay(editor);
    }
    void TearDown() override
    {
        setClipboardDisplay(nullptr);
        if (other != nullptr) {
            XDestroyWindow(other, otherWindow);
            XCloseDisplay(other);
        }
        if (editor != nullptr)
            XCloseDisplay(editor);
    }

    Display* editor = nullptr;
    Display* other = nullptr;
    Window otherWindow = 0;
};

} // namespace

TEST_F(X11Clipboard, CopiedTextReachesAnotherProgramAsUtf8AndPastesBack)
{
    const std::u16string text = u"h\u00E9llo \u20AC \U0001D11E";
    ASSERT_TRUE(clipboardWriteText(text.data(), static_cast<int32_t>(text.size())));
    bool hasText = false;
    EXPECT_EQ(readClipboard(&hasText), text);
    EXPECT_TRUE(hasText);

    Atom utf8String = XInternAtom(other, "UTF8_STRING", False);
    Atom targets = XInternAtom(other, "TARGETS", False);
    std::string bytes;
    std::string offered;
    Atom type = None;
    Atom targetsType = None;
    bool gotText = false;
    bool gotTargets = false;
    {
        EventLoop loop(editor, [](XEvent* event) { clipboardHandleX11Event(event); });
        gotText = requestAs(other, otherWindow, utf8String, &type, &bytes);
        gotTargets = requestAs(other, otherWindow, targets, &targetsType, &offered);
    }
    ASSERT_TRUE(gotText);
    EXPECT_EQ(type, utf8String);
    EXPECT_EQ(bytes, utf8(text));
    ASSERT_TRUE(gotTargets);
    EXPECT_EQ(targetsType, XA_ATOM);
    ASSERT_EQ(offered.size() % sizeof(long), 0u);
    bool offersUtf8 = false;
    for (size_t i = 0; i < offered.size(); i += sizeof(long))
        offersUtf8 = offersUtf8 || *reinterpret_cast<const long*>(offered.data() + i) == static_cast<long>(utf8String);
    EXPECT_TRUE(offersUtf8);

    // A form it does not offer is refused.
    std::string none;
    bool gotOther = false;
    {
        EventLoop loop(editor, [](XEvent* event) { clipboardHandleX11Event(event); });
        gotOther = requestAs(other, otherWindow, XInternAtom(other, "image/png", False), &type, &none);
    }
    EXPECT_FALSE(gotOther);
}

TEST_F(X11Clipboard, PastesWhatAnotherProgramCopied)
{
    const std::string copied = "from another program \xE2\x9C\x93 \xFF";  // the last byte is ill-formed
    Atom clipboard = XInternAtom(other, "CLIPBOARD", False);
    XSetSelectionOwner(other, clipboard, otherWindow, CurrentTime);
    ASSERT_EQ(XGetSelectionOwner(other, clipboard), otherWindow);

    bool hasText = false;
    std::u16string pasted;
    {
        EventLoop loop(other, [&](XEvent* event) {
            if (event->type == SelectionRequest)
                pwtest::answerSelectionRequest(other, event->xselectionrequest, &copied);
        });
        pasted = readClipboard(&hasText);
    }
    EXPECT_TRUE(hasText);
    EXPECT_EQ(pasted, u"from another program \u2713 \uFFFD");
}

TEST_F(X11Clipboard, AnOwnerThatRefusesTheTextGivesNoText)
{
    Atom clipboard = XInternAtom(other, "CLIPBOARD", False);
    XSetSelectionOwner(other, clipboard, otherWindow, CurrentTime);
    bool hasText = true;
    {
        EventLoop loop(other, [&](XEvent* event) {
            if (event->type == SelectionRequest)
                pwtest::answerSelectionRequest(other, event->xselectionrequest, nullptr);
        });
        readClipboard(&hasText);
    }
    EXPECT_FALSE(hasText);
}

TEST_F(X11Clipboard, LosingTheSelectionIsTheClipboardsEventAndItsTextIsNotPastedAgain)
{
    const std::u16string text = u"mine";
    ASSERT_TRUE(clipboardWriteText(text.data(), 4));
    Atom clipboard = XInternAtom(other, "CLIPBOARD", False);
    XSetSelectionOwner(other, clipboard, otherWindow, CurrentTime);
    XFlush(other);

    XEvent event;
    pollfd connection{ConnectionNumber(editor), POLLIN, 0};
    bool cleared = false;
    for (int waited = 0; !cleared && waited < kServerWaitMs; waited += 20) {
        cleared = XCheckTypedEvent(editor, SelectionClear, &event);
        if (!cleared)
            poll(&connection, 1, 20);
    }
    ASSERT_TRUE(cleared);
    EXPECT_TRUE(clipboardHandleX11Event(&event));

    // The other program gives the selection up: nothing is on the clipboard now.
    XSetSelectionOwner(other, clipboard, None, CurrentTime);
    XSync(other, False);
    bool hasText = true;
    readClipboard(&hasText);
    EXPECT_FALSE(hasText);

    XEvent unrelated{};
    unrelated.type = KeyPress;
    EXPECT_FALSE(clipboardHandleX11Event(&unrelated)) << "not the clipboard's";
}
