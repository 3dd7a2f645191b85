#pragma once

#include <cstdint>

namespace brv {

struct CX11ErrorTrapHandler;

/// Xlib's default error handler ends the process, which here is the host's. Requests that
/// aim at a window which may be gone by now (another program's, the host's, one of ours
/// being destroyed) run while one of these lives: errors of its requests are dropped on its
/// display, before Xlib looks for the process's handler. The handler XSetErrorHandler sets
/// is one for the whole process, and a host's threads swap it as they please (GTK's error
/// traps, on the host's GUI thread): a trap never touches it. Instead the display's first
/// trap hooks the display's own error procedures (XESetWireToError, one per error code),
/// kept until the display closes. Every error a trap did not make goes on as it would without
/// the hook, to whatever handler the host has in place when it comes: errors of other
/// displays, and errors of the display's requests made outside a trap, also before it began
/// (told apart by their serial numbers, so that the trap waits for no answer to begin).
/// Traps nest: an error goes to the innermost trap that made its request, and the outer one
/// holds the requests of the inner one too. Its end waits for the server only when a
/// request of the trap is still unanswered: a trap that made no request, or whose last
/// request had a reply, costs no round trip. Stack only, on the thread that uses the
/// display; traps of other displays may live on other threads meanwhile.
class CX11ErrorTrap
{
public:
    /// display: a Display*, borrowed; open for the trap's life.
    explicit CX11ErrorTrap(void* display);
    ~CX11ErrorTrap();

    /// Waits for the display to answer every request of this trap so far (without a round
    /// trip when the last one was answered already) and returns the error code of the first
    /// request of this trap, or of a trap nested in it, that failed; 0 when none did.
    int sync();

    /// The round trips traps have waited for since the process started: for the tests and
    /// benchmarks that hold how many requests the serving of events costs. Any thread.
    static uint64_t roundTrips();

    /// The errors traps have dropped since the process started: for the tests that hold
    /// that an ordinary editor close makes no error at all. Any thread.
    static uint64_t droppedErrors();

    /// The traps living on the calling thread: for the tests that hold that the editor's
    /// procedures run under none, so that an error of their requests is seen, not dropped.
    static int livingOnThisThread();

private:
    friend struct CX11ErrorTrapHandler;

    void* display;
    void* hooks = nullptr;              // the display's record of traps and hooks
    CX11ErrorTrap* outer = nullptr;     // the trap of the display this one nests in, if any
    unsigned long start = 0;            // the serial number of the trap's first request
    int firstError = 0;

    // Waits for the server when a request of the trap is unanswered yet.
    void waitForAnswers();

    CX11ErrorTrap(const CX11ErrorTrap&) = delete;
    CX11ErrorTrap& operator=(const CX11ErrorTrap&) = delete;
    static void* operator new(decltype(sizeof(0))) = delete;
};

} // namespace brv
