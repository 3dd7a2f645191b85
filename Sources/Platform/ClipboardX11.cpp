#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>

#include <cstdlib>

#include "Platform/ClipboardBackends.h"
#include "Platform/Clock.h"
#include "Platform/Utf8Utf16.h"
#include "Platform/X11ErrorTrap.h"

namespace brv {
namespace {

// The X11 clipboard: the CLIPBOARD selection, owned through a hidden window of ours on the
// display that the window system opened. Memory comes from the run-time heap: this layer
// sits below the framework allocator.
struct CX11Clipboard
{
    Display* display = nullptr;
    Window window = 0;
    Atom clipboard = None;
    Atom utf8String = None;
    Atom targets = None;
    Atom transfer = None;       // the property of our window that pasted text arrives in
    char* owned = nullptr;      // the UTF-8 text we put on the selection
    size_t ownedBytes = 0;
    bool owning = false;
};

CX11Clipboard g_x11;

void dropOwnedText()
{
    std::free(g_x11.owned);
    g_x11.owned = nullptr;
    g_x11.ownedBytes = 0;
    g_x11.owning = false;
}

/// Hands bytes[0..count) of UTF-8 to sink as UTF-16; false when no memory was had.
bool deliverUtf8(const char* bytes, size_t count, ClipboardTextSink sink, void* context)
{
    size_t units = utf8ToUtf16(bytes, count, nullptr);
    char16_t* text = static_cast<char16_t*>(std::malloc(sizeof(char16_t) * (units > 0 ? units : 1)));
    if (text == nullptr)
        return false;
    utf8ToUtf16(bytes, count, text);
    sink(context, text, static_cast<int32_t>(units));
    std::free(text);
    return true;
}

/// Waits for the answer to our conversion request, at most kClipboardWaitMs. Other events
/// stay queued for the window system's event loop.
bool waitForSelectionNotify(XEvent* event)
{
    uint32_t start = tickCount();
    for (;;) {
        while (XCheckTypedWindowEvent(g_x11.display, g_x11.window, SelectionNotify, event)) {
            if (event->xselection.selection == g_x11.clipboard)
                return true;
        }
        uint32_t elapsed = tickCount() - start;
        if (elapsed >= kClipboardWaitMs)
            return false;
        pollfd connection{ConnectionNumber(g_x11.display), POLLIN, 0};
        poll(&connection, 1, static_cast<int>(kClipboardWaitMs - elapsed));
    }
}

/// The most text one ChangeProperty request can carry on this display.
size_t maxTransferBytes()
{
    long units = XExtendedMaxRequestSize(g_x11.display);
    if (units == 0)
        units = XMaxRequestSize(g_x11.display);
    // The request's own fields take 24 bytes, 28 in the big-request form.
    long bytes = units * 4 - 32;
    return bytes > 0 ? static_cast<size_t>(bytes) : 0;
}

void answerRequest(const XSelectionRequestEvent& request)
{
    XEvent reply{};
    reply.xselection.type = SelectionNotify;
    reply.xselection.display = request.display;
    reply.xselection.requestor = request.requestor;
    reply.xselection.selection = request.selection;
    reply.xselection.target = request.target;
    reply.xselection.time = request.time;
    reply.xselection.property = None;   // refused, unless filled below
    // Requestors from before the property field was required name none: use the target.
    Atom property = request.property != None ? request.property : request.target;

    CX11ErrorTrap trap(g_x11.display);
    if (request.selection == g_x11.clipboard && g_x11.owning) {
        if (request.target == g_x11.targets) {
            Atom offered[2] = {g_x11.targets, g_x11.utf8String};
            XChangeProperty(g_x11.display, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<unsigned char*>(offered), 2);
            reply.xselection.property = property;
        } else if (request.target == g_x11.utf8String && g_x11.ownedBytes <= maxTransferBytes()) {
            static const char kEmpty[1] = {0};
            XChangeProperty(g_x11.display, request.requestor, property, g_x11.utf8String, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(g_x11.owned != nullptr ? g_x11.owned : kEmpty),
                            static_cast<int>(g_x11.ownedBytes));
            reply.xselection.property = property;
        }
    }
    XSendEvent(g_x11.display, request.requestor, False, NoEventMask, &reply);
}

} // namespace

bool x11ClipboardActive()
{
    return g_x11.display != nullptr;
}

void x11ClipboardSetDisplay(void* display)
{
    Display* next = static_cast<Display*>(display);
    if (next == g_x11.display)
        return;
    if (g_x11.display != nullptr && g_x11.window != 0) {
        // The server hands the selection back when its owner window goes.
        XDestroyWindow(g_x11.display, g_x11.window);
        XFlush(g_x11.display);
    }
    dropOwnedText();
    g_x11.window = 0;
    g_x11.display = next;
    if (next == nullptr)
        return;

    XSetWindowAttributes attributes{};
    g_x11.window = XCreateWindow(next, DefaultRootWindow(next), -10, -10, 1, 1, 0, CopyFromParent, InputOnly,
                                 CopyFromParent, 0, &attributes);
    g_x11.clipboard = XInternAtom(next, "CLIPBOARD", False);
    g_x11.utf8String = XInternAtom(next, "UTF8_STRING", False);
    g_x11.targets = XInternAtom(next, "TARGETS", False);
    g_x11.transfer = XInternAtom(next, "BRV_CLIPBOARD_TRANSFER", False);
    XFlush(next);
}

bool x11ClipboardWrite(const char16_t* units, int32_t count)
{
    size_t bytes = utf16ToUtf8(units, static_cast<size_t>(count), nullptr);
    if (bytes > static_cast<size_t>(kClipboardMaxBytes))
        return false;
    char* text = static_cast<char*>(std::malloc(bytes > 0 ? bytes : 1));
    if (text == nullptr)
        return false;
    utf16ToUtf8(units, static_cast<size_t>(count), text);

    // Owned with CurrentTime: the editor has no event time of the user's action at hand.
    XSetSelectionOwner(g_x11.display, g_x11.clipboard, g_x11.window, CurrentTime);
    if (XGetSelectionOwner(g_x11.display, g_x11.clipboard) != g_x11.window) {
        std::free(text);
        return false;
    }
    dropOwnedText();
    g_x11.owned = text;
    g_x11.ownedBytes = bytes;
    g_x11.owning = true;
    return true;
}

bool x11ClipboardRead(ClipboardTextSink sink, void* context)
{
    Window owner = XGetSelectionOwner(g_x11.display, g_x11.clipboard);
    if (owner == None)
        return false;
    if (owner == g_x11.window)
        return g_x11.owning && deliverUtf8(g_x11.owned != nullptr ? g_x11.owned : "", g_x11.ownedBytes, sink, context);

    XEvent stale;
    while (XCheckTypedWindowEvent(g_x11.display, g_x11.window, SelectionNotify, &stale)) {
    }
    XDeleteProperty(g_x11.display, g_x11.window, g_x11.transfer);
    XConvertSelection(g_x11.display, g_x11.clipboard, g_x11.utf8String, g_x11.transfer, g_x11.window, CurrentTime);
    XFlush(g_x11.display);

    XEvent event;
    if (!waitForSelectionNotify(&event) || event.xselection.property == None)
        return false;

    Atom type = None;
    int format = 0;
    unsigned long items = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    int status = XGetWindowProperty(g_x11.display, g_x11.window, g_x11.transfer, 0, kClipboardMaxBytes / 4, True,
                                    AnyPropertyType, &type, &format, &items, &after, &data);
    // An INCR answer (text too large for one request), another form or a text past the
    // limit counts as no text.
    bool text = status == Success && type == g_x11.utf8String && format == 8 && after == 0;
    const char* bytes = data != nullptr ? reinterpret_cast<const char*>(data) : "";
    bool delivered = text && deliverUtf8(bytes, items, sink, context);
    if (data != nullptr)
        XFree(data);
    XDeleteProperty(g_x11.display, g_x11.window, g_x11.transfer);
    XFlush(g_x11.display);
    return delivered;
}

bool x11ClipboardHandleEvent(void* event)
{
    if (g_x11.display == nullptr || event == nullptr)
        return false;
    XEvent* e = static_cast<XEvent*>(event);
    if (e->type == SelectionClear && e->xselectionclear.window == g_x11.window) {
        if (e->xselectionclear.selection == g_x11.clipboard)
            dropOwnedText();
        return true;
    }
    if (e->type == SelectionRequest && e->xselectionrequest.owner == g_x11.window) {
        answerRequest(e->xselectionrequest);
        return true;
    }
    return false;
}

} // namespace brv
