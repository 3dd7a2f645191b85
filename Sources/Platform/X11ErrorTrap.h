#pragma once

namespace brv {

/// Xlib's default error handler ends the process, which here is the host's. Requests that
/// aim at a window which may be gone by now (another program's, the host's, one of ours
/// being destroyed) run while one of these lives: errors of its display are dropped, and
/// errors of any other display (the host's own, on another thread) go on to the handler
/// that was there before. The display's earlier requests are flushed first, so their
/// errors still reach that handler. Traps nest: an inner one hands the errors of other
/// displays to the handler the outermost found, and the outer one traps again when the
/// inner one ends. Stack only, on the thread that uses the display.
class CX11ErrorTrap
{
public:
    /// display: a Display*, borrowed.
    explicit CX11ErrorTrap(void* display);
    ~CX11ErrorTrap();

    /// Waits for the display to answer every request so far and returns the error code of
    /// the first request of this trap that failed, 0 when none did.
    int sync();

private:
    void* display;
    void* previous = nullptr;
    // The state of the trap this one nests in, put back when this one ends.
    void* outerDisplay = nullptr;
    void* outerHandler = nullptr;
    int outerError = 0;

    CX11ErrorTrap(const CX11ErrorTrap&) = delete;
    CX11ErrorTrap& operator=(const CX11ErrorTrap&) = delete;
    static void* operator new(decltype(sizeof(0))) = delete;
};

} // namespace brv
