#pragma once

#include <cstdint>

namespace brv {

struct CX11ErrorTrapHandler;

/// Xlib's default error handler ends the process, which here is the host's. Requests that
/// aim at a window which may be gone by now (another program's, the host's, one of ours
/// being destroyed) run while one of these lives: errors of its requests are dropped, and
/// errors of any other display (the host's own, on another thread) go on to the handler
/// that was there before, as do errors of the display's requests made before the trap
/// (told apart by their serial numbers, so that the trap waits for no answer to begin).
/// Traps nest: an error goes to the innermost trap that made its request, and errors of
/// other displays go to the handler the outermost found; the outer one traps again when
/// the inner one ends. Its end waits for the server only when a request of the trap is
/// still unanswered: a trap that made no request, or whose last request had a reply,
/// costs no round trip. Stack only, on the thread that uses the display.
class CX11ErrorTrap
{
public:
    /// display: a Display*, borrowed.
    explicit CX11ErrorTrap(void* display);
    ~CX11ErrorTrap();

    /// Waits for the display to answer every request of this trap so far (without a round
    /// trip when the last one was answered already) and returns the error code of the first
    /// request of this trap, or of a trap nested in it, that failed; 0 when none did.
    int sync();

    /// The round trips traps have waited for since the process started: for the tests and
    /// benchmarks that hold how many requests the serving of events costs. Any thread.
    static uint64_t roundTrips();

private:
    friend struct CX11ErrorTrapHandler;

    void* display;
    void* previous = nullptr;           // the handler found, put back at the end
    void* handedOn = nullptr;           // the handler that hears errors of other displays
    CX11ErrorTrap* outer = nullptr;     // the trap this one nests in, if any
    unsigned long start = 0;            // the serial number of the trap's first request
    int firstError = 0;

    // Waits for the server when a request of the trap is unanswered yet.
    void waitForAnswers();

    CX11ErrorTrap(const CX11ErrorTrap&) = delete;
    CX11ErrorTrap& operator=(const CX11ErrorTrap&) = delete;
    static void* operator new(decltype(sizeof(0))) = delete;
};

} // namespace brv
