#include <atomic>
#include <mutex>

#include <X11/Xlib.h>
// The display's error procedures (XESetWireToError) and extension records are Xlib's
// interface for extension libraries, which is what the hooks are.
#include <X11/Xlibint.h>
#undef min
#undef max

#include "Platform/X11ErrorTrap.h"

namespace brv {

// Xlib's procedure that turns an error from the wire into the event handed to the handler;
// False drops the error.
using WireToError = Bool (*)(Display*, XErrorEvent*, xError*);

struct CX11ErrorTrapHandler
{
    static Bool onError(Display* display, XErrorEvent* error, xError* wire);
    static int onClose(Display* display, XExtCodes* codes);
};

namespace {

// Error codes are one byte; 0 is Success, never an error, and Xlib keeps no procedure for it.
constexpr int kFirstErrorCode = 1;
constexpr int kErrorCodes = 256;

// A display with hooks: its innermost trap, and the procedures the hooks found there, which
// hear every error no trap holds.
struct CTrappedDisplay
{
    std::atomic<Display*> display{nullptr};     // null: a free record
    std::atomic<CX11ErrorTrap*> innermost{nullptr};
    WireToError found[kErrorCodes] = {};
};

// Records for far more displays than are trapped at once: the editors' one, and a few in the
// tests. A trap of a display beyond them drops nothing.
constexpr int kMaxDisplays = 32;
CTrappedDisplay g_displays[kMaxDisplays];
// Taken while a record is taken or freed: displays of other threads may come and go meanwhile.
std::mutex g_recordLock;

// Set while a procedure the hooks found hears an error: one that hands the error back to the
// procedure it found in turn, ours, gets the answer Xlib's own gives.
thread_local bool t_handingOn = false;

// The traps living on this thread, of any display.
thread_local int t_living = 0;

std::atomic<uint64_t> g_roundTrips{0};
std::atomic<uint64_t> g_droppedErrors{0};

CTrappedDisplay* recordOf(Display* display)
{
    for (CTrappedDisplay& record : g_displays)
        if (record.display.load(std::memory_order_acquire) == display)
            return &record;
    return nullptr;
}

// Puts the hook on each error code of display whose procedure is another one: the display's
// first trap finds Xlib's own there, a later one what an extension may have put since.
void hookErrors(CTrappedDisplay& record, Display* display)
{
    for (int code = kFirstErrorCode; code < kErrorCodes; ++code)
        if (display->error_vec == nullptr || display->error_vec[code] != &CX11ErrorTrapHandler::onError)
            record.found[code] = XESetWireToError(display, code, &CX11ErrorTrapHandler::onError);
}

// The display's record, taken on its first trap; null when every record is taken.
CTrappedDisplay* hookedRecord(Display* display)
{
    if (CTrappedDisplay* record = recordOf(display))
        return record;
    std::lock_guard<std::mutex> hold(g_recordLock);
    for (CTrappedDisplay& record : g_displays) {
        if (record.display.load(std::memory_order_relaxed) != nullptr)
            continue;
        // Told when the display closes, to free the record: Xlib's extension records are the
        // display's only hook for that.
        XExtCodes* codes = XAddExtension(display);
        if (codes == nullptr)
            return nullptr;
        XESetCloseDisplay(display, codes->extension, &CX11ErrorTrapHandler::onClose);
        record.innermost.store(nullptr, std::memory_order_relaxed);
        for (WireToError& found : record.found)
            found = nullptr;
        record.display.store(display, std::memory_order_release);
        return &record;
    }
    return nullptr;
}

} // namespace

Bool CX11ErrorTrapHandler::onError(Display* display, XErrorEvent* error, xError* wire)
{
    CTrappedDisplay* record = recordOf(display);
    if (record == nullptr)
        return True;
    // The innermost trap whose requests hold the failed one: later traps begin at later
    // serial numbers.
    for (CX11ErrorTrap* trap = record->innermost.load(std::memory_order_acquire); trap != nullptr; trap = trap->outer)
        if (error->serial >= trap->start) {
            if (trap->firstError == 0)
                trap->firstError = error->error_code;
            g_droppedErrors.fetch_add(1, std::memory_order_relaxed);
            return False;
        }
    const WireToError found = record->found[wire->errorCode];
    if (found == nullptr || t_handingOn)
        return True;
    t_handingOn = true;
    const Bool reported = found(display, error, wire);
    t_handingOn = false;
    return reported;
}

int CX11ErrorTrapHandler::onClose(Display* display, XExtCodes*)
{
    std::lock_guard<std::mutex> hold(g_recordLock);
    if (CTrappedDisplay* record = recordOf(display)) {
        record->innermost.store(nullptr, std::memory_order_relaxed);
        record->display.store(nullptr, std::memory_order_release);
    }
    return 0;
}

CX11ErrorTrap::CX11ErrorTrap(void* display) : display(display)
{
    Display* x = static_cast<Display*>(display);
    start = NextRequest(x);
    ++t_living;
    CTrappedDisplay* record = hookedRecord(x);
    if (record == nullptr)
        return;
    hooks = record;
    outer = record->innermost.load(std::memory_order_relaxed);
    // The outermost trap checks the hooks, so that none is missing while any trap lives.
    if (outer == nullptr)
        hookErrors(*record, x);
    record->innermost.store(this, std::memory_order_release);
}

void CX11ErrorTrap::waitForAnswers()
{
    // Xlib reads the server's answers in order and hands each error to the hook as it reads
    // it: once the answer to the last request is in, so are the errors before it.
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
    --t_living;
    if (hooks != nullptr)
        static_cast<CTrappedDisplay*>(hooks)->innermost.store(outer, std::memory_order_release);
    // The requests of this trap were the outer trap's too.
    if (outer != nullptr && outer->firstError == 0)
        outer->firstError = firstError;
}

uint64_t CX11ErrorTrap::roundTrips()
{
    return g_roundTrips.load(std::memory_order_relaxed);
}

uint64_t CX11ErrorTrap::droppedErrors()
{
    return g_droppedErrors.load(std::memory_order_relaxed);
}

int CX11ErrorTrap::livingOnThisThread()
{
    return t_living;
}

} // namespace brv
