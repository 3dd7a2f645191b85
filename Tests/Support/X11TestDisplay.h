#pragma once

// The virtual display the X11 tests run on: scripts/run-x11-tests.sh names it in
// PW_TEST_X11_DISPLAY, and without it the tests skip. The code under test finds it through
// DISPLAY.

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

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

/// A virtual display of the test's own, for a screen the shared one is not (another depth or
/// default visual class): an Xvfb started with -displayfd, stopped (by its process id) when
/// this goes.
class PrivateX11Display
{
public:
    PrivateX11Display() = default;
    ~PrivateX11Display() { stop(); }

    /// Starts the server with screen 0 as screen ("640x480x16") and, for visualClass 0 to 5, that
    /// default visual class (-cc). False with why set when it cannot be had (no Xvfb, or it did
    /// not come up within 5 s).
    bool start(const std::string& screen, int visualClass, std::string& why)
    {
        int fds[2] = {-1, -1};
        if (pipe(fds) != 0) {
            why = std::string("pipe: ") + std::strerror(errno);
            return false;
        }
        const std::string fd = std::to_string(fds[1]);
        const std::string cc = std::to_string(visualClass);
        std::vector<std::string> args{"Xvfb", "-displayfd", fd, "-nolisten", "tcp", "-noreset", "-screen", "0", screen};
        if (visualClass >= 0 && visualClass <= 5) {
            args.push_back("-cc");
            args.push_back(cc);
        }
        std::vector<char*> argv;
        for (std::string& arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        const int spawned = posix_spawnp(&pid, "Xvfb", &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        if (spawned != 0) {
            pid = -1;
            close(fds[0]);
            why = std::string("Xvfb cannot be started: ") + std::strerror(spawned);
            return false;
        }
        // The server writes its display number once it accepts connections.
        std::string number;
        pollfd ready{fds[0], POLLIN, 0};
        while (number.find('\n') == std::string::npos && poll(&ready, 1, 5000) > 0) {
            char buffer[32];
            const ssize_t got = read(fds[0], buffer, sizeof(buffer));
            if (got <= 0)
                break;
            number.append(buffer, static_cast<size_t>(got));
        }
        close(fds[0]);
        if (number.find('\n') == std::string::npos) {
            stop();
            why = "Xvfb -screen 0 " + screen + " did not come up";
            return false;
        }
        name = ":" + number.substr(0, number.find('\n'));
        return true;
    }

    void stop()
    {
        if (pid <= 0)
            return;
        kill(pid, SIGTERM);
        int status = 0;
        waitpid(pid, &status, 0);
        pid = -1;
    }

    std::string name;       // ":N" once started

private:
    pid_t pid = -1;

    PrivateX11Display(const PrivateX11Display&) = delete;
    PrivateX11Display& operator=(const PrivateX11Display&) = delete;
};

/// The colours window shows (its top left width × height, row by row, as 0xRRGGBB), whatever
/// its visual: TrueColor pixels scaled from their masks to 8 bits a channel, colour-mapped
/// and grey ones looked up in the window's colormap. Empty when they cannot be read.
inline std::vector<uint32_t> coloursOf(Display* display, Window window, int width, int height)
{
    std::vector<uint32_t> out;
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, window, &attributes))
        return out;
    XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height),
                              AllPlanes, ZPixmap);
    if (image == nullptr)
        return out;
    const Visual* visual = attributes.visual;
    std::vector<XColor> cells;
    if (visual->c_class != TrueColor) {
        cells.resize(static_cast<size_t>(visual->map_entries));
        for (size_t i = 0; i < cells.size(); ++i)
            cells[i].pixel = i;
        XQueryColors(display, attributes.colormap, cells.data(), static_cast<int>(cells.size()));
    }
    const auto channel = [](unsigned long pixel, unsigned long mask) {
        const unsigned long top = mask >> std::countr_zero(mask);
        return static_cast<uint32_t>(((pixel & mask) >> std::countr_zero(mask)) * 255 * 2 / top + 1) / 2;
    };
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const unsigned long pixel = XGetPixel(image, x, y);
            if (visual->c_class == TrueColor) {
                out.push_back(channel(pixel, visual->red_mask) << 16 | channel(pixel, visual->green_mask) << 8 |
                              channel(pixel, visual->blue_mask));
            } else {
                const XColor& c = cells[std::min<size_t>(pixel, cells.size() - 1)];
                out.push_back(uint32_t{c.red} >> 8 << 16 | uint32_t{c.green} >> 8 << 8 | uint32_t{c.blue} >> 8);
            }
        }
    XDestroyImage(image);
    return out;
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
