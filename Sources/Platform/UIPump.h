#pragma once

#include <atomic>
#include <cstdint>

namespace brv {

// The user-interface thread pump: the platform's stand-in for the hidden windows, window
// classes, window timers and posted messages that the framework was designed against.
//
// Message targets play the hidden windows. A target is created from a registered target
// class (a name and a procedure, the window class) by a thread, which owns it: the target's
// posted messages and timer messages are served only on that thread, and only while that
// thread runs pumpRun. The plug-in starts no thread; the host's editor thread runs the pump
// from its idle calls, and tests run it themselves with a CPumpManualClock.
//
// Messages keep the window-message shape: a number and two parameters. Each target has one
// user-data slot (the window's user data), in which its owner keeps the object the procedure
// serves. Errors are errno values: EEXIST (class exists), ENOENT (no such class), EBADF (no
// such target or timer: never created, or destroyed), EAGAIN (the owner's queue is full),
// EINVAL (a bad argument), ENOMEM.
//
// Threads: any thread may post, create and destroy targets, set and kill timers and
// register classes. Everything is guarded by one process-wide lock, which is a leaf: it is
// never held while a procedure runs and no other lock is taken under it, so a procedure may
// call every operation here, and a caller may hold its own locks while posting.

/// A message target; never reused within a process. kNoPumpTarget is none.
using PumpTarget = uint64_t;
constexpr PumpTarget kNoPumpTarget = 0;

/// A target class's procedure: runs on the target's owning thread, from pumpRun, with the
/// lock released. Its result is not used by the pump (window procedures return one).
using PumpProc = intptr_t (*)(PumpTarget target, uint32_t message, uintptr_t wParam, intptr_t lParam);

/// The message of a due timer (the value of WM_TIMER): wParam is the timer's event id.
constexpr uint32_t kPumpTimerMessage = 0x0113;
/// Posted messages one thread's queue holds at most (the default per-queue limit of the
/// window system the framework was designed against); a post beyond it fails with EAGAIN.
constexpr int32_t kPumpPostLimit = 10000;
/// Timer periods are whole milliseconds from 1 to this (the window timers' maximum); a
/// shorter period counts as 1 ms, a longer one as the maximum.
constexpr uint32_t kPumpMaxPeriodMs = 0x7FFFFFFF;

/// Registers the target class name (UTF-8, not empty) with its procedure. 0, EEXIST when a
/// class of that name exists (it stays as it was), EINVAL for an empty name or no procedure.
int pumpRegisterClass(const char* name, PumpProc proc);
/// Forgets the class name; 0 or ENOENT. Targets made from it keep their procedure.
int pumpUnregisterClass(const char* name);

/// A new target of className, owned by the calling thread, its user data null; or
/// kNoPumpTarget with *error (may be null) set to ENOENT (no such class) or ENOMEM.
PumpTarget pumpCreateTarget(const char* className, int* error);
/// Destroys target with its timers; messages posted to it are never served. 0 or EBADF.
/// Also from inside target's own procedure.
int pumpDestroyTarget(PumpTarget target);
/// The target's user-data slot; 0 or EBADF.
int pumpSetTargetData(PumpTarget target, void* data);
/// The user data of target; null for no such target.
void* pumpTargetData(PumpTarget target);
/// The owning thread of target (as currentThreadId gives it); 0 for no such target.
uint32_t pumpTargetThread(PumpTarget target);
/// What a procedure does with a message it does not handle: nothing, result 0.
intptr_t pumpDefaultProc(PumpTarget target, uint32_t message, uintptr_t wParam, intptr_t lParam);

/// Queues a message to target, for its owner's next pumpRun, and returns at once. 0,
/// EBADF (no such target), EAGAIN (the owner's queue holds kPumpPostLimit messages), ENOMEM.
int pumpPost(PumpTarget target, uint32_t message, uintptr_t wParam, intptr_t lParam);
/// The messages now queued for the calling thread's targets.
int32_t pumpPendingCount();

/// Starts a repeating timer of target: from now on, each pumpRun of the owner at or after
/// each due time (now + periodMs, then every periodMs) sends target one kPumpTimerMessage
/// with wParam eventId. A run that comes late delivers one message, not one per period
/// missed, and the next due time follows from the run. A timer of the same target and
/// eventId is replaced. Returns the timer's id (never 0), or 0 with *error (may be null)
/// set to EBADF or ENOMEM.
uint32_t pumpSetTimer(PumpTarget target, uint32_t eventId, uint32_t periodMs, int* error);
/// Stops the timer timerId of target; 0 or EBADF. No message of it is sent afterwards.
int pumpKillTimer(PumpTarget target, uint32_t timerId);
/// The period in ms of the timer timerId of target; 0 when there is none.
uint32_t pumpTimerPeriod(PumpTarget target, uint32_t timerId);

/// Serves the calling thread's targets once: first every message that was queued for them
/// when the run began, in posting order, then one timer message for each of their timers
/// that is due at the clock's time read when the run began (pumpPassNow), in due-time
/// order. Messages
/// posted meanwhile wait for the next run, so a procedure that posts again cannot keep a
/// run going. Returns the number of procedure calls made.
int32_t pumpRun();

/// The pump's clock in ms: tickCount(), or the time of the CPumpManualClock that lives.
uint32_t pumpNow();

/// One idle pass of an editor on the calling thread: its window events, its pump run and
/// the frames of all its windows. While the outermost pass of the thread lives, pumpPassNow
/// answers pumpNow as read when that pass began, so that the pass's timers and every
/// window's frame share one reading of the clock. Nested passes share the outer one's.
/// Stack only.
class CPumpPass
{
public:
    CPumpPass();
    ~CPumpPass();

private:
    CPumpPass(const CPumpPass&) = delete;
    CPumpPass& operator=(const CPumpPass&) = delete;
    static void* operator new(decltype(sizeof(0))) = delete;
};

/// The calling thread's pass time while a CPumpPass lives on it; pumpNow() otherwise.
uint32_t pumpPassNow();

/// A clock that tests control: while one lives, pumpNow returns its time instead of the
/// system's. At most one at a time; stack only. Any thread may read or advance it.
class CPumpManualClock
{
public:
    explicit CPumpManualClock(uint32_t startMs);
    ~CPumpManualClock();

    uint32_t now() const { return timeMs.load(); }
    void set(uint32_t ms) { timeMs.store(ms); }
    void advance(uint32_t ms) { timeMs.fetch_add(ms); }

private:
    std::atomic<uint32_t> timeMs;

    CPumpManualClock(const CPumpManualClock&) = delete;
    CPumpManualClock& operator=(const CPumpManualClock&) = delete;
    static void* operator new(decltype(sizeof(0))) = delete;
};

} // namespace brv
