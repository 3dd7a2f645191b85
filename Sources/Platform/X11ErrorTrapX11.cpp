#include <X11/Xlib.h>

#include "Platform/X11ErrorTrap.h"

namespace brv {
namespace {

using ErrorHandler = int (*)(Display*, XErrorEvent*);

Display* g_trappedDisplay = nullptr;
ErrorHandler g_previousHandler = nullptr;

int trapError(Display* display, XErrorEvent* error)
{
    if (display != g_trappedDisplay && g_previousHandler != nullptr)
        return g_previousHandler(display, error);
    return 0;
}

} // namespace

CX11ErrorTrap::CX11ErrorTrap(void* display) : display(display)
{
    Display* x = static_cast<Display*>(display);
    XSync(x, False);
    g_trappedDisplay = x;
    ErrorHandler before = XSetErrorHandler(&trapError);
    previous = reinterpret_cast<void*>(before);
    g_previousHandler = before;
}

CX11ErrorTrap::~CX11ErrorTrap()
{
    XSync(static_cast<Display*>(display), False);
    XSetErrorHandler(reinterpret_cast<ErrorHandler>(previous));
    g_previousHandler = nullptr;
    g_trappedDisplay = nullptr;
}

} // namespace brv
