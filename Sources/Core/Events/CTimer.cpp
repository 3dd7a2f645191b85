#include "Core/Events/CTimer.h"

#include <cerrno>
#include <cmath>

#include "Core/Objects/CAttrValue.h"
#include "Core/Objects/CDispatchScratch.h"
#include "Core/Base/CErrorChain.h"
#include "Core/Base/CFpuGuard.h"
#include "Core/Events/CPumpClassRecord.h"
#include "Core/Base/StaticInit.h"

namespace brv {
namespace {

// Two periods (or rates) closer than this are the same: 2^-52, the spacing of doubles at 1.
constexpr double kSamePeriod = 2.220446049250313e-16;
// Rates and periods at or below this count as not given.
constexpr double kNoValue = 0.0001;
// The timer event id of every timer: each timer has its own target.
constexpr uint32_t kTimerEventId = 0;

// The process's timer class.
CPumpClassRecord g_timerClass BRV_STATIC_ORDER(kStaticTimerClass);

bool same(double a, double b)
{
    return std::fabs(a - b) <= kSamePeriod;
}

} // namespace

// ---------------------------------------------------------------------------------------
// The timer class

CErrorChain* CTimerClass::init(const CString& prefix)
{
    CString name(prefix);
    name.append("Timer");
    int error = g_timerClass.registerClass(name, &CTimer::windowProc);
    if (error != 0 && error != EEXIST)
        return BRV_ERROR(CString::emptyString,
                         "@brvstr_CTimerClass_init_ClassRegError Unable to register timer window class '%1': error %2.",
                         name.narrowed(), CString::fromInt(error, 0, 10));
    return nullptr;
}

void CTimerClass::uninit()
{
    g_timerClass.unregisterClass();
}

const CString& CTimerClass::className()
{
    return g_timerClass.className;
}

// ---------------------------------------------------------------------------------------
// The timer

CTimer::~CTimer()
{
    CDispatchScratch::release(tickDispatch);
}

CObject* CTimer::create(CTypeHandlers* handlers)
{
    return withTypeHandlers(new CTimer(), handlers);
}

void CTimer::buildHandlerMap(CTypeHandlers* handlers)
{
    CObject::buildHandlerMap(handlers);
    handlers->attrHandlers.setAttrHandler(CString("fps"), &CTimer::onAttrFps);
    handlers->attrHandlers.setAttrHandler(CString("interval"), &CTimer::onAttrInterval);
}

CErrorChain* CTimer::onAttrFps(CObject* object, CAttrValue& value)
{
    if (CErrorChain* error = static_cast<CTimer*>(object)->attrFps(value))
        return BRV_PASS(error, CString::emptyString);
    return nullptr;
}

CErrorChain* CTimer::onAttrInterval(CObject* object, CAttrValue& value)
{
    if (CErrorChain* error = static_cast<CTimer*>(object)->attrInterval(value))
        return BRV_PASS(error, CString::emptyString);
    return nullptr;
}

CErrorChain* CTimer::init()
{
    if (CErrorChain* error = CObject::init())
        return BRV_PASS(error, fullName);

    int error = ENOENT;
    if (!g_timerClass.className.isEmpty())
        window = pumpCreateTarget(g_timerClass.className.text8(), &error);
    if (window == kNoPumpTarget)
        return BRV_ERROR(fullName, "@brvstr_CTimer_init_CreateWindow Timer window creation error %1.",
                         CString::fromInt(error, 0, 10));
    pumpSetTargetData(window, this);
    period = 0.0;
    return nullptr;
}

CErrorChain* CTimer::initContent()
{
    if (CErrorChain* error = CObject::initContent())
        return BRV_PASS(error, fullName);
    if (same(period, 0.0) && running) {
        pumpKillTimer(window, timerId);
        running = false;
    }
    return nullptr;
}

void CTimer::uninit()
{
    if (running) {
        pumpKillTimer(window, timerId);
        running = false;
    }
    if (window != kNoPumpTarget) {
        pumpDestroyTarget(window);
        window = kNoPumpTarget;
    }
    CObject::uninit();
}

CErrorChain* CTimer::initTimer(double seconds)
{
    if (same(seconds, period))
        return nullptr;
    period = seconds;
    if (running) {
        pumpKillTimer(window, timerId);
        running = false;
    }
    if (!(seconds > 0.0))
        return nullptr;

    // Whole milliseconds, halves up; the pump's longest period caps what would not fit.
    const double ms = std::floor(seconds * 1000.0 + 0.5);
    const uint32_t periodMs = ms >= static_cast<double>(kPumpMaxPeriodMs) ? kPumpMaxPeriodMs
                                                                            : static_cast<uint32_t>(ms);
    int error = 0;
    timerId = pumpSetTimer(window, kTimerEventId, periodMs, &error);
    if (timerId == 0)
        return BRV_ERROR(fullName, "@brvstr_CTimer_initTimer_createTimer Timer creation error %1.",
                         CString::fromInt(error, 0, 10));
    running = true;
    return nullptr;
}

CErrorChain* CTimer::attrFps(CAttrValue& value)
{
    double fps = 0.0;
    value.getReal(fps);
    if (fps <= kNoValue)
        fps = 30.0;

    // The common rates tick faster than their nominal rate, as they always have.
    double seconds = 1.0 / fps;
    if (same(fps, 60.0))
        seconds = 0.01;
    else if (same(fps, 40.0))
        seconds = 0.015;
    else if (same(fps, 30.0))
        seconds = 0.02;

    if (CErrorChain* error = initTimer(seconds))
        return BRV_PASS(error, fullName);
    return nullptr;
}

CErrorChain* CTimer::attrInterval(CAttrValue& value)
{
    double seconds = 0.0;
    value.getReal(seconds);
    if (seconds <= kNoValue)
        seconds = 1.0 / 30.0;
    if (CErrorChain* error = initTimer(seconds))
        return BRV_PASS(error, fullName);
    return nullptr;
}

intptr_t CTimer::windowProc(PumpTarget target, uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    CFpuGuard guard;
    CTimer* timer = static_cast<CTimer*>(pumpTargetData(target));
    if (timer == nullptr || message != kPumpTimerMessage)
        return pumpDefaultProc(target, message, wParam, lParam);
    // Through the timer's kept storage: an editor's timers tick at every frame, and a steady
    // tick asks the allocator for nothing. A listener may destroy the timer; the storage
    // keeps its name for the error line.
    const auto passOn = [](CErrorChain* error, const CString& name) { return BRV_PASS(error, name); };
    CErrorChain::logAndFree(CDispatchScratch::send(timer, CString("tick"), timer->tickDispatch, passOn));
    return 0;
}

} // namespace brv
