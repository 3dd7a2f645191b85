/*
 * Turns the attribute "url" into an escaped address, starts xdg-open on it and keeps the child's
 * record until the child has ended. The event entry calls onOpenUrl, which checks the address with
 * browserAddress, finds the program, starts it and hands the child to one reaper shared by the
 * whole process. The reaper keeps the children in a map and runs a timer on a hidden pump target,
 * which it creates with the first child and destroys when the map is empty. The map and the target
 * are shared state, so add, reap and unreapedChildren take the same lock.
 */
#include "UI/Controls/CURLOpener.h"

#include "Core/Base/COrderedMap.h"
#include "Core/Base/StaticInit.h"
#include "Core/Events/CPumpClassRecord.h"
#include "Core/Objects/CHandlerMap.h"
#include "Platform/CCriticalSection.h"
#include "Platform/ChildProcess.h"

namespace brv {
namespace {

// How often the pump looks for openers that have ended. xdg-open ends as soon as it has
// handed the page on, or, where it starts the browser itself, with the browser.
constexpr uint32_t kReapPeriodMs = 250;
constexpr uint32_t kReapTimerId = 1;
constexpr int kReaperSpinCount = 4000;
constexpr const char* kOpenerProgram = "xdg-open";

// The started openers that were not reaped yet, and the hidden target whose timer reaps
// them: created on the thread that starts the first one, destroyed once none is left.
// At unload the target goes; openers still running (a browser the user reads in) are left
// alone, not killed.
struct CURLOpenerReaper
{
    CCriticalSection lock{kReaperSpinCount};
    CIntMap<ChildProcess> children;   // by process id
    CPumpClassRecord targetClass;
    PumpTarget target = kNoPumpTarget;

    void add(const ChildProcess& child);
    void reap();
    ~CURLOpenerReaper();
};

CURLOpenerReaper g_reaper BRV_STATIC_ORDER(kStaticURLOpenerReaper);

// Handles the one timer that add sets; every other message goes on to the pump's default
// procedure.
intptr_t reaperProc(PumpTarget target, uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    if (message == kPumpTimerMessage && wParam == kReapTimerId) {
        g_reaper.reap();
        return 0;
    }
    return pumpDefaultProc(target, message, wParam, lParam);
}

void CURLOpenerReaper::add(const ChildProcess& child)
{
    CLockScope scope(lock);
    CIntMap<ChildProcess>::Node* node = children.findOrInsert(child.pid);
    if (node == nullptr) {
        // No room to remember it: it is reaped by the next opener's pass or by the host.
        return;
    }
    node->value = child;
    // A target that already exists has its timer running, and its next tick covers the new child
    // too.
    if (target != kNoPumpTarget)
        return;
    if (targetClass.className.isEmpty()) {
        const int error = targetClass.registerClass(CString("Brelvin Punchwright vst URL opener"), &reaperProc);
        // EEXIST means the class name is already registered, which is good enough to create a
        // target from. After another error the child stays in the map without a timer.
        if (error != 0 && error != EEXIST)
            return;
    }
    target = pumpCreateTarget(targetClass.className.text8(), nullptr);
    // A target without its timer would never reap and would stop later calls from making a working
    // one, so it is given up and the next add tries again.
    if (target != kNoPumpTarget && pumpSetTimer(target, kReapTimerId, kReapPeriodMs, nullptr) == 0) {
        pumpDestroyTarget(target);
        target = kNoPumpTarget;
    }
}

void CURLOpenerReaper::reap()
{
    CLockScope scope(lock);
    for (CIntMap<ChildProcess>::Iterator it = children.begin(); it != children.end();) {
        CIntMap<ChildProcess>::Node* node = *it;
        // The iterator moves on before the node may be erased, since it must not step from a node
        // that is gone.
        ++it;
        int32_t exitCode = 0;
        if (childTryReap(node->value, &exitCode))
            children.erase(node);
    }
    // With no child left the timer has nothing to do, so it goes with its target. The next add
    // creates both anew; the class stays registered.
    if (children.isEmpty() && target != kNoPumpTarget) {
        pumpDestroyTarget(target);
        target = kNoPumpTarget;
    }
}

CURLOpenerReaper::~CURLOpenerReaper()
{
    // One last pass collects the children that have ended by now. It drops the target itself when
    // none remains, hence the second test below.
    reap();
    if (target != kNoPumpTarget)
        pumpDestroyTarget(target);
}

bool startsWithNoCase(const CString& text, const char* prefix)
{
    int32_t i = 0;
    for (; prefix[i] != '\0'; ++i) {
        if (i >= text.length())
            return false;
        uint32_t unit = text.unitAt(i);
        if (unit >= 'A' && unit <= 'Z')
            unit += 'a' - 'A';
        if (unit != static_cast<unsigned char>(prefix[i]))
            return false;
    }
    return true;
}

} // namespace

CObject* CURLOpener::create(CTypeHandlers* handlers)
{
    return withTypeHandlers(new CURLOpener(), handlers);
}

void CURLOpener::buildHandlerMap(CTypeHandlers* handlers)
{
    CObject::buildHandlerMap(handlers);
    handlers->eventHandlers.setEventHandler(CString("open-url"), &CURLOpener::onOpenUrlEvent);
}

CErrorChain* CURLOpener::onOpenUrlEvent(CObject* object)
{
    if (CErrorChain* error = static_cast<CURLOpener*>(object)->onOpenUrl())
        return BRV_PASS(error, CString::emptyString);
    return nullptr;
}

bool CURLOpener::browserAddress(const CString& url, CString& out)
{
    out.assign("");
    if (!startsWithNoCase(url, "http://") && !startsWithNoCase(url, "https://"))
        return false;
    CString bytes;
    url.toUtf8(bytes);
    static const char kHex[] = "0123456789ABCDEF";
    for (int32_t i = 0; i < bytes.length(); ++i) {
        const uint32_t byte = bytes.unitAt(i);
        if (byte == ' ') {
            out.append("%20");
        } else if (byte >= 0x80) {
            // Each byte beyond ASCII is written as its two hex digits, high half first: "é" is C3
            // A9 in UTF-8 and becomes "%C3%A9". A '%' already in the address is copied as it is,
            // so existing escapes are not encoded twice.
            const char escaped[4] = {'%', kHex[byte >> 4], kHex[byte & 15], '\0'};
            out.append(escaped);
        } else {
            out.appendUnit(byte);
        }
    }
    return true;
}

int32_t CURLOpener::unreapedChildren()
{
    CLockScope scope(g_reaper.lock);
    return g_reaper.children.size();
}

CErrorChain* CURLOpener::onOpenUrl()
{
    const CString& url = getAttrString(CString("url"));
    CString address;
    if (!browserAddress(url, address)) {
        CErrorChain::logAndFree(BRV_ERROR(fullName,
                                          "@brvstr_CURLOpener_onOpenUrl_NotWebAddress '%1' is not a web address "
                                          "(http:// or https://); it is not opened.",
                                          url));
        return nullptr;
    }
    char program[kChildPathCapacity];
    if (!childFindProgram(kOpenerProgram, program, sizeof program)) {
        CErrorChain::logAndFree(BRV_ERROR(fullName,
                                          "@brvstr_CURLOpener_onOpenUrl_NoOpener No '%1' was found to open the web "
                                          "page '%2'.",
                                          CString(kOpenerProgram), address));
        return nullptr;
    }
    // The list follows the exec convention: the program's name first, then its arguments, then a
    // null that ends it. address must outlive the start call, because the list only points at its
    // text.
    const char* const argv[] = {kOpenerProgram, address.text8(), nullptr};
    ChildProcess child;
    if (const int error = childStartSilent(program, argv, child)) {
        CErrorChain::logAndFree(BRV_ERROR(fullName,
                                          "@brvstr_CURLOpener_onOpenUrl_StartError Unable to start '%1' for the web "
                                          "page '%2' (error %3).",
                                          CString(kOpenerProgram), address, CString::fromInt(error, 0, 10)));
        return nullptr;
    }
    g_reaper.add(child);
    return nullptr;
}

} // namespace brv
