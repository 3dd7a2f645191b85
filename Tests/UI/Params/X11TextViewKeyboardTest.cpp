// The on-screen keyboard of the product's editor on a real X server: a focused field opens it
// as a window of its own above the host's, and keys the server sends still reach the field
// while it is open. Runs only on a display named for it (scripts/run-x11-tests.sh).

#include "ProductEditor.h"

// gtest first: Xlib defines None, which gtest uses as a name.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <X11/extensions/XTest.h>

#include <chrono>
#include <string>
#include <thread>

#include "Core/Objects/CAttrMap.h"
#include "Platform/UIPump.h"
#include "Support/X11TestConnection.h"
#include "UI/Text/CTextView.h"
#include "UI/Windows/CWindowRenderer.h"

using namespace brv;
using producteditortest::ProductEditor;

namespace {

TEST(X11TextViewKeyboard, TheKeyboardOpensAboveTheHostAndRealKeysStillReachTheField)
{
    Display* host = nullptr;
    pwtest::openX11TestDisplay(host, pwtest::X11Needs::xtest);
    if (host == nullptr)
        return;
    const Window hostWindow = pwtest::mapX11HostWindow(host);
    ASSERT_EQ(windowSystemConnect(), 0);
    {
        ProductEditor editor(static_cast<PlatformWindow>(hostWindow));
        auto* renderer = dynamic_cast<CWindowRenderer*>(editor.root->findObject(CString("ui.main-window.window-renderer")));
        ASSERT_NE(renderer, nullptr);
        CObject* knobs = editor.root->findObject(CString("ui.main-window.knobs"));
        ASSERT_NE(knobs, nullptr);
        CAttrMap attributes;
        for (const auto& [name, value] : {std::pair<const char*, const char*>{"placement", "top"}, {"width", "200"},
                                          {"height", "compact"}, {"is-read-only", "false"}, {"is-focusable", "true"},
                                          {"is-virtual-keyboard-allowed", "true"}})
            attributes.findOrInsertValue(name).setText(CString(value));
        CObject* created = nullptr;
        ASSERT_EQ(knobs->createChild(&created, CString("ui:textview"), CString("field"), true, &attributes, nullptr),
                  nullptr);
        auto* field = dynamic_cast<CTextView*>(created);
        ASSERT_NE(field, nullptr);
        auto serveOnce = [&] {
            XSync(host, False);
            windowSystemPump();
            EXPECT_EQ(renderer->update(), nullptr);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        };
        for (int i = 0; i < 30; ++i)
            serveOnce();
        ASSERT_NE(renderer->window, kNoPlatformWindow);
        // The host's frame holds the X focus, as when the user works in the host's window.
        XSetInputFocus(host, hostWindow, RevertToParent, CurrentTime);
        for (int i = 0; i < 30; ++i)
            serveOnce();

        CAttrMap focus;
        focus.findOrInsertValue("key-focus-view").setText(field->fullName);
        ASSERT_EQ(renderer->runEvent(CString("change-key-focus"), focus), nullptr);
        for (int i = 0; i < 10; ++i)
            serveOnce();
        ASSERT_TRUE(field->hasFocus);
        ASSERT_FALSE(field->popupName.isEmpty()) << "the keyboard opened";
        auto* keyboard = dynamic_cast<CWindowRenderer*>(field->findObject(field->popupName));
        ASSERT_NE(keyboard, nullptr);
        ASSERT_NE(keyboard->window, kNoPlatformWindow);
        // A top-level window of its own, transient for the host's window.
        Window transientFor = 0;
        ASSERT_TRUE(XGetTransientForHint(host, static_cast<Window>(keyboard->window), &transientFor));
        EXPECT_EQ(transientFor, hostWindow);

        auto text = [&] { return pwtest::str(field->wrapper->getParagraph(0)->text); };
        auto type = [&](KeySym symbol) {
            const KeyCode code = XKeysymToKeycode(host, symbol);
            XTestFakeKeyEvent(host, code, True, CurrentTime);
            XTestFakeKeyEvent(host, code, False, CurrentTime);
        };
        auto serveUntil = [&](const std::string& wanted) {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
            while (text() != wanted && std::chrono::steady_clock::now() < deadline)
                serveOnce();
        };
        type(XK_a);
        type(XK_b);
        serveUntil("ab");
        EXPECT_EQ(text(), "ab");
        // The keyboard's own key, then a real one again.
        CObject* q = keyboard->parent->findObject(CString(".keys.row2.q"));
        ASSERT_NE(q, nullptr);
        CAttrMap release;
        release.findOrInsertValue("x").setInt(3);
        release.findOrInsertValue("y").setInt(3);
        ASSERT_EQ(q->runEvent(CString("mouse-release"), release), nullptr);
        type(XK_c);
        serveUntil("abqc");
        EXPECT_EQ(text(), "abqc");
        EXPECT_TRUE(field->hasFocus);
        EXPECT_FALSE(field->popupName.isEmpty()) << "the keyboard stays open";
    }
    windowSystemDisconnect();
    XDestroyWindow(host, hostWindow);
    XCloseDisplay(host);
}

} // namespace
