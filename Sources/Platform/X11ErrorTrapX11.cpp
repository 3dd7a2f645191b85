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
    g_trappedDisplay = x;
    g_firstError = 0;
    ErrorHandler before = XSetErrorHandler(&trapError);
    previous = reinterpret_cast<void*>(before);
    g_previousHandler = before;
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
    g_previousHandler = nullptr;
    g_trappedDisplay = nullptr;
}

} // namespace brv
