#include <X11/Xlib.h>

#include <atomic>

#include "Platform/X11ErrorTrap.h"

namespace brv {

using ErrorHandler = int (*)(Display*, XErrorEvent*);

struct CX11ErrorTrapHandler
{
    static int onError(Display* display, XErrorEvent* error);
};

namespace {

// The innermost trap living, on the thread that uses the trapped displays.
CX11ErrorTrap* g_innermost = nullptr;
std::atomic<uint64_t> g_roundTrips{0};

} // namespace

int CX11ErrorTrapHandler::onError(Display* display, XErrorEvent* error)
{
    // The innermost trap whose requests hold the failed one: later traps begin at later
    // serial numbers.
    for (CX11ErrorTrap* trap = g_innermost; trap != nullptr; trap = trap->outer)
        if (trap->display == display && error->serial >= trap->start) {
            if (trap->firstError == 0)
                trap->firstError = error->error_code;
            return 0;
        }
    auto handedOn = g_innermost != nullptr ? reinterpret_cast<ErrorHandler>(g_innermost->handedOn) : nullptr;
    return handedOn != nullptr ? handedOn(display, error) : 0;
}

CX11ErrorTrap::CX11ErrorTrap(void* display) : display(display)
{
    start = NextRequest(static_cast<Display*>(display));
    outer = g_innermost;
    const ErrorHandler before = XSetErrorHandler(&CX11ErrorTrapHandler::onError);
    previous = reinterpret_cast<void*>(before);
    // Inside another trap the handler found is the traps' own: other displays' errors go on
    // to the one the outer trap hands them to, never back into it.
    handedOn = before == &CX11ErrorTrapHandler::onError && outer != nullptr ? outer->handedOn : previous;
    g_innermost = this;
}

void CX11ErrorTrap::waitForAnswers()
{
    // Xlib reads the server's answers in order and hands each error to the handler as it
    // reads it: once the answer to the last request is in, so are the errors before it.
    Display* x = static_cast<Display*>(display);
    const unsigned long last = NextRequest(x) - 1;
    if (last < start || LastKnownRequestProcessed(x) >= last)
        return;
    XSync(x, False);
    g_roundTrips.fetch_add(1, std::memory_order_relaxed);
}

int CX11ErrorTrap::sync()
{
    waitForAnswers();
    return firstError;
}

CX11ErrorTrap::~CX11ErrorTrap()
{
    waitForAnswers();
    XSetErrorHandler(reinterpret_cast<ErrorHandler>(previous));
    g_innermost = outer;
    // The requests of this trap were the outer trap's too.
    if (outer != nullptr && outer->display == display && outer->firstError == 0)
        outer->firstError = firstError;
}

uint64_t CX11ErrorTrap::roundTrips()
{
    return g_roundTrips.load(std::memory_order_relaxed);
}

} // namespace brv
