#pragma once

// X errors as a host such as Ardour with GTK 2 meets them, for the tests of the editor's
// error traps on the virtual display: requests that fail on a window that is gone, and the
// host's GUI thread swapping the process's error handler in and out as GTK's error traps do
// (gdk_error_trap_push installs GTK's handler process-wide, gdk_error_trap_pop syncs and puts
// back the one it found), with handlers that count what they hear by connection. GTK's
// handler ends the host at an error it did not make; so does the host's.

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <atomic>
#include <thread>

namespace pwtest {

/// Asks for a property of window, as the editor asks for a window's process id: a request
/// with a reply, which fails on a window that is gone.
inline void getX11Property(Display* display, Window window)
{
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    XGetWindowProperty(display, window, XA_WM_NAME, 0, 1, False, AnyPropertyType, &type, &format, &items, &after,
                       &data);
    if (data != nullptr)
        XFree(data);
}

/// A window of display that is gone: made and destroyed on it, synced.
inline Window goneX11Window(Display* display)
{
    const Window gone = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 10, 10, 0, 0, 0);
    XDestroyWindow(display, gone);
    XSync(display, False);
    return gone;
}

/// What the host's handlers heard, by connection: GTK's errors inside its traps (by GTK's
/// handler) and outside them (by the host's), and the errors of every other connection,
/// whichever handler heard them. One per process.
struct X11HeardErrors
{
    std::atomic<Display*> gtk{nullptr};
    std::atomic<int> gtkByGtk{0};
    std::atomic<int> gtkByHost{0};
    std::atomic<int> others{0};
};

inline X11HeardErrors& heardX11Errors()
{
    static X11HeardErrors heard;
    return heard;
}

/// The host's own handler, counting.
inline int countingHostErrorHandler(Display* display, XErrorEvent*)
{
    X11HeardErrors& heard = heardX11Errors();
    ++(display == heard.gtk.load() ? heard.gtkByHost : heard.others);
    return 0;
}

/// GTK's trap handler, counting.
inline int countingGtkTrapHandler(Display* display, XErrorEvent*)
{
    X11HeardErrors& heard = heardX11Errors();
    ++(display == heard.gtk.load() ? heard.gtkByGtk : heard.others);
    return 0;
}

/// The host's GUI thread from construction to join(): GTK's error traps one after another on
/// a connection of its own, each around a request that fails every other time, and after
/// every 16th trap a failing request outside any trap, which the host's handler must hear.
/// Starts nothing when the connection cannot be opened (display null).
class GtkErrorTrapThread
{
public:
    /// name: the display's name.
    explicit GtkErrorTrapThread(const char* name)
    {
        display = XOpenDisplay(name);
        if (display == nullptr)
            return;
        gone = goneX11Window(display);
        heardX11Errors().gtk = display;
        thread = std::thread([this] { run(); });
    }
    ~GtkErrorTrapThread()
    {
        join();
        if (display != nullptr)
            XCloseDisplay(display);
    }
    void join()
    {
        stop = true;
        if (thread.joinable())
            thread.join();
    }

    Display* display = nullptr;
    std::atomic<int> traps{0};          // traps pushed and popped
    std::atomic<int> trapped{0};        // failing requests inside them
    std::atomic<int> untrapped{0};      // failing requests outside them

private:
    void run()
    {
        for (int i = 0; !stop.load(); ++i) {
            const XErrorHandler old = XSetErrorHandler(&countingGtkTrapHandler);    // push
            if (i % 2 == 0) {
                getX11Property(display, gone);
                ++trapped;
            }
            XSync(display, False);                                                  // pop
            XSetErrorHandler(old);
            ++traps;
            if (i % 16 == 0) {
                getX11Property(display, gone);
                ++untrapped;
            }
        }
    }

    Window gone = 0;
    std::atomic<bool> stop{false};
    std::thread thread;

    GtkErrorTrapThread(const GtkErrorTrapThread&) = delete;
    GtkErrorTrapThread& operator=(const GtkErrorTrapThread&) = delete;
};

} // namespace pwtest
