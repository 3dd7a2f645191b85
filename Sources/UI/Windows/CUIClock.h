#pragma once

namespace brv {

/// The editor's clock: one process-wide real, seconds since the first frame update of the
/// process, advanced only by frame updates (the pump's millisecond clock, so tests drive
/// it with a CPumpManualClock; within an idle pass, as the pass read it, CPumpPass).
/// Animations, auto-click and focus-grace deadlines and the
/// popup opener's waits are measured in it. User-interface thread.
class CUIClock
{
public:
    /// The clock as the last frame update set it; 0 before the first.
    static double now();
    /// A frame update: the first one fixes the start, every one sets the clock. The pump's
    /// 32-bit tick is summed step by step into 64 bits, so the clock does not wrap.
    static void update();

    /// Forgets the start: the next frame update is the first again (tests).
    static void restart();

private:
    CUIClock() = delete;
};

} // namespace brv
