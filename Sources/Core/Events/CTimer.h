#pragma once

#include <cstdint>

#include "Core/Objects/CObject.h"
#include "Platform/UIPump.h"

namespace brv {

class CDispatchScratch;

/// Type "core:timer": sends the event "tick" (empty attribute set) to its listeners at a
/// fixed period, set by its attribute "fps" or "interval". The editor's windows, renderers,
/// meters and controls create timers as children and listen to their "tick".
///
/// Each timer owns a hidden message target of the timer class (CTimerClass) and runs a pump
/// timer on it, so its ticks come from the pump of the thread that ran CTimer::init (the
/// host's editor thread), and the listeners run there. The period is rounded to whole
/// milliseconds.
///
/// Life: created by the factory, CTimer::init creates the target, the handlers of "fps" and
/// "interval" (queued while the document is built, run at once later) start or restart the
/// timer; CTimer::uninit, which destroyObject runs first, stops it and destroys the target,
/// so no tick arrives after the object goes. One thread: the one that ran init.
class CTimer : public CObject
{
public:
    CTimer() = default;
    /// Frees the ticks' kept storage (or leaves it to a tick under way).
    ~CTimer() override;

    /// CObject::init, then the hidden target; fails with "Timer window creation error %1."
    /// (the pump's errno) when the timer class is not registered.
    [[nodiscard]] CErrorChain* init() override;
    /// Runs the queued "fps"/"interval" handlers (CObject::initContent); a timer without a
    /// period afterwards does not run.
    [[nodiscard]] CErrorChain* initContent() override;
    /// Stops the timer and destroys the target, then CObject::uninit.
    void uninit() override;

    /// Handler of "fps" (frames per second, read as a real; one that does not convert reads
    /// 0). fps <= 0.0001 counts as 30. 60, 40 and 30 give 10, 15 and 20 ms (deliberately
    /// faster than 1/fps); any other rate gives 1/fps s.
    [[nodiscard]] virtual CErrorChain* attrFps(CAttrValue& value);
    /// Handler of "interval" (seconds, a real); <= 0.0001 or not a number counts as 1/30 s.
    [[nodiscard]] virtual CErrorChain* attrInterval(CAttrValue& value);

    /// Starts the timer with period seconds: a period within 2^-52 of the current one
    /// changes nothing; otherwise a running timer stops, and a positive period starts a
    /// repeating pump timer of round(period * 1000) ms (halves up, at most 2^31 - 1). Fails
    /// with "Timer creation error %1." (the pump's errno); period keeps the new value.
    [[nodiscard]] CErrorChain* initTimer(double seconds);

    /// The factory and the handler-map builder of "core:timer" ("fps", "interval", and
    /// CObject's "release-child-bridged").
    static CObject* create(CTypeHandlers* handlers);
    static void buildHandlerMap(CTypeHandlers* handlers);
    static CErrorChain* onAttrFps(CObject* object, CAttrValue& value);
    static CErrorChain* onAttrInterval(CObject* object, CAttrValue& value);

    /// The pump procedure of the timer class: under a floating-point guard, a timer message
    /// for the timer in the target's user data sends "tick" from it; a listener's error is
    /// logged and dropped. Every other message goes to the default procedure. Result 0.
    static intptr_t windowProc(PumpTarget target, uint32_t message, uintptr_t wParam, intptr_t lParam);

    uint32_t timerId = 0;                   // the pump's timer id while running
    PumpTarget window = kNoPumpTarget;      // owned; created by init
    double period = 0.0;                    // seconds; 0: no timer
    bool running = false;                   // a pump timer is active
    CDispatchScratch* tickDispatch = nullptr;   // owned: the ticks' kept storage (CDispatchScratch::send)
};

/// The process-wide timer class: registered once by library start-up under the prefix
/// followed by "Timer" ("Brelvin Punchwright vst Timer"); unregistered at process exit when
/// this library registered it (a class that already existed is used and left alone).
class CTimerClass
{
public:
    /// Registers the class; an existing class of that name counts as success. Fails with
    /// "Unable to register timer window class '%1': error %2." (%2 the pump's errno).
    [[nodiscard]] static CErrorChain* init(const CString& prefix);
    /// Unregisters the class when init registered it, and forgets its name.
    static void uninit();
    /// The class name init gave; empty before.
    static const CString& className();

private:
    CTimerClass() = delete;
};

} // namespace brv
