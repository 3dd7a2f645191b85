#pragma once

// The virtual display the X11 tests run on: scripts/run-x11-tests.sh names it in
// PW_TEST_X11_DISPLAY, and without it the tests skip. The code under test finds it through
// DISPLAY.

#include <X11/Xlib.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace pwtest {

/// The test display's name, with DISPLAY set to it; null when no test display is named.
inline const char* useX11TestDisplay()
{
    const char* name = std::getenv("PW_TEST_X11_DISPLAY");
    if (name != nullptr)
        setenv("DISPLAY", name, 1);
    return name;
}

/// A mapped 640 × 480 top-level window at (10, 10) standing for the host's, synced.
inline Window mapX11HostWindow(Display* host)
{
    const Window window = XCreateSimpleWindow(host, DefaultRootWindow(host), 10, 10, 640, 480, 0, 0, 0);
    XMapWindow(host, window);
    XSync(host, False);
    return window;
}

/// Key codes of the display that have no symbol, mapped by a test to the symbols it needs
/// (a dead key the server's keymap lacks) and given back to no symbol by restore().
class X11SpareKeys
{
public:
    /// A key code that had no symbol, now giving symbol (synced); 0 when none is free.
    KeyCode map(KeySym symbol)
    {
        int low = 0, high = 0;
        XDisplayKeycodes(display, &low, &high);
        int perCode = 0;
        KeySym* table = XGetKeyboardMapping(display, static_cast<KeyCode>(low), high - low + 1, &perCode);
        KeyCode spare = 0;
        for (int code = high; code >= low && spare == 0 && table != nullptr; --code) {
            bool empty = true;
            for (int i = 0; i < perCode; ++i)
                empty = empty && table[(code - low) * perCode + i] == NoSymbol;
            const bool taken = std::find(mapped.begin(), mapped.end(), code) != mapped.end();
            if (empty && !taken)
                spare = static_cast<KeyCode>(code);
        }
        if (table != nullptr)
            XFree(table);
        if (spare == 0)
            return 0;
        XChangeKeyboardMapping(display, spare, 1, &symbol, 1);
        XSync(display, False);
        mapped.push_back(spare);
        return spare;
    }
    /// Every code map() gave back to no symbol (synced).
    void restore()
    {
        for (const KeyCode code : mapped) {
            KeySym nothing = NoSymbol;
            XChangeKeyboardMapping(display, code, 1, &nothing, 1);
        }
        mapped.clear();
        if (display != nullptr)
            XSync(display, False);
    }

    Display* display = nullptr;     // the test's own connection, set before map()

private:
    std::vector<KeyCode> mapped;
};

/// Answers request as the owner of a selection on display does: with bytes in the
/// UTF8_STRING form when it asks for that form and text is given, else with a refusal.
inline void answerSelectionRequest(Display* display, const XSelectionRequestEvent& request,
                                   const std::string* text)
{
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    XEvent reply{};
    reply.xselection.type = SelectionNotify;
    reply.xselection.requestor = request.requestor;
    reply.xselection.selection = request.selection;
    reply.xselection.target = request.target;
    reply.xselection.time = request.time;
    reply.xselection.property = 0;   // None: refused
    if (text != nullptr && request.target == utf8) {
        XChangeProperty(display, request.requestor, request.property, utf8, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(text->data()), static_cast<int>(text->size()));
        reply.xselection.property = request.property;
    }
    XSendEvent(display, request.requestor, False, NoEventMask, &reply);
    XFlush(display);
}

} // namespace pwtest
