#include <X11/Xlib.h>

#include "Platform/X11ErrorTrap.h"

namespace brv {
namespace {

using ErrorHandler = int (*)(Display*, XErrorEvent*);

Display* g_trappedDisplay = nullptr;
ErrorHandler g_previousHandler = nullptr;
int g_firstError = 0;

int trapError(Display* display, XErrorEvent* error)
{
    if (display != g_trappedDisplay && g_previousHandler != nullptr)
        return g_previousHandler(display, error);
    if (g_firstError == 0)
        g_firstError = error->error_code;
    return 0;
}

} // namespace

CX11ErrorTrap::CX11ErrorTrap(void* display) : display(display)
{
    Display* x = static_cast<Display*>(display);
    XSync(x, False);
    outerDisplay = g_trappedDisplay;
    outerHandler = reinterpret_cast<void*>(g_previousHandler);
    outerError = g_firstError;
    ErrorHandler before = XSetErrorHandler(&trapError);
    previous = reinterpret_cast<void*>(before);
    // Inside another trap the handler found is the trap's own: other displays' errors go on
    // to the one that trap found, never back into this handler.
    g_previousHandler = before == &trapError ? g_previousHandler : before;
    g_trappedDisplay = x;
    g_firstError = 0;
}

int CX11ErrorTrap::sync()
{
    XSync(static_cast<Display*>(display), False);
    return g_firstError;
}

CX11ErrorTrap::~CX11ErrorTrap()
{
    XSync(static_cast<Display*>(display), False);
    XSetErrorHandler(reinterpret_cast<ErrorHandler>(previous));
    // The requests of this trap were the outer trap's too.
    const int inner = g_firstError;
    g_previousHandler = reinterpret_cast<ErrorHandler>(outerHandler);
    g_trappedDisplay = static_cast<Display*>(outerDisplay);
    g_firstError = outerError != 0 ? outerError : inner;
}

} // namespace brv
