#include "Platform/UIPump.h"

#include <algorithm>
#include <cerrno>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "Platform/CCriticalSection.h"
#include "Platform/Clock.h"
#include "Platform/Thread.h"

namespace brv {
namespace {

struct Target
{
    PumpProc proc;
    uint32_t ownerThread;
    void* data;
};

struct Message
{
    uint64_t sequence;      // posting order, process-wide
    PumpTarget target;
    uint32_t message;
    uintptr_t wParam;
    intptr_t lParam;
};

// A thread's posted messages, oldest first, in a ring whose room is kept: an editor posts
// at every frame, and a queue that took a block at every few posts and gave it back at the
// next pops would make the host's idle calls allocate. The room only grows (the post limit
// bounds it).
class MessageRing
{
public:
    bool empty() const { return count == 0; }
    size_t size() const { return count; }
    const Message& front() const { return room[head]; }
    void pop_front()
    {
        head = (head + 1) % room.size();
        --count;
    }
    void push_back(const Message& message)
    {
        if (count == room.size()) {
            // Grown in order, the oldest at the start.
            std::vector<Message> grown;
            grown.reserve(room.empty() ? 16 : room.size() * 2);
            for (size_t i = 0; i < count; ++i)
                grown.push_back(room[(head + i) % room.size()]);
            grown.resize(grown.capacity());
            room.swap(grown);
            head = 0;
        }
        room[(head + count) % room.size()] = message;
        ++count;
    }
    /// Removes every message for target, keeping the others' order.
    void removeTarget(PumpTarget target)
    {
        size_t kept = 0;
        for (size_t i = 0; i < count; ++i) {
            const Message& message = room[(head + i) % room.size()];
            if (message.target != target)
                room[(head + kept++) % room.size()] = message;
        }
        count = kept;
    }

private:
    std::vector<Message> room;
    size_t head = 0;
    size_t count = 0;
};

struct Timer
{
    PumpTarget target;
    uint32_t eventId;
    uint32_t periodMs;
    uint32_t dueMs;
};

// Everything the pump knows, under one leaf lock. The records live on the run-time heap:
// the pump sits below the framework allocator's users and must work before and after them.
struct PumpState
{
    CCriticalSection lock;
    std::map<std::string, PumpProc> classes;
    std::unordered_map<PumpTarget, Target> targets;
    std::unordered_map<uint32_t, MessageRing> queues;           // by owning thread
    std::map<uint32_t, Timer> timers;                            // by timer id
    PumpTarget lastTarget = 0;
    uint32_t lastTimer = 0;
    uint64_t lastSequence = 0;
    // While earliestKnown, no timer of any thread is due before earliestFromMs +
    // untilEarliestMs: a run before then passes the timers by without visiting them. It
    // holds for runs up to kEarliestReachMs after earliestFromMs (the clock may wrap or be
    // set back; a run outside that reach visits the timers). A timer set earlier moves it;
    // a killed one leaves it early, which costs one visit that finds it again.
    bool earliestKnown = false;
    uint32_t earliestFromMs = 0;
    uint32_t untilEarliestMs = 0;
};

// A quarter of the clock's range: within it, the unsigned distance from earliestFromMs
// orders the due times as isDue does.
constexpr uint32_t kEarliestReachMs = 0x40000000u;

// The unsigned distance from the time the earliest due time was worked out to now; at
// least kEarliestReachMs when it does not count.
uint32_t sinceEarliestFrom(const PumpState& s, uint32_t nowMs)
{
    return s.earliestKnown ? nowMs - s.earliestFromMs : kEarliestReachMs;
}

// Built ahead of every ordered process-wide object of the library (the framework allocator,
// the first of them, has priority 1010) and so torn down after all of them: their teardown
// may still destroy targets. An object, not a block that is never freed: a host that loads and
// unloads the library again and again must get its memory back.
PumpState g_state __attribute__((init_priority(1005)));

PumpState& state()
{
    return g_state;
}

std::atomic<CPumpManualClock*> g_manualClock{nullptr};

// Whether a due time has come at now; ticks wrap at 2^32, so the difference decides.
bool isDue(uint32_t dueMs, uint32_t nowMs)
{
    return static_cast<int32_t>(nowMs - dueMs) >= 0;
}

uint32_t clampPeriod(uint32_t periodMs)
{
    if (periodMs < 1)
        return 1;
    return periodMs > kPumpMaxPeriodMs ? kPumpMaxPeriodMs : periodMs;
}

void setError(int* error, int value)
{
    if (error != nullptr)
        *error = value;
}

} // namespace

int pumpRegisterClass(const char* name, PumpProc proc)
{
    if (name == nullptr || *name == 0 || proc == nullptr)
        return EINVAL;
    PumpState& s = state();
    CLockScope scope(s.lock);
    try {
        if (!s.classes.emplace(std::string(name), proc).second)
            return EEXIST;
    } catch (const std::bad_alloc&) {
        return ENOMEM;
    }
    return 0;
}

int pumpUnregisterClass(const char* name)
{
    if (name == nullptr)
        return ENOENT;
    PumpState& s = state();
    CLockScope scope(s.lock);
    try {
        return s.classes.erase(std::string(name)) == 1 ? 0 : ENOENT;
    } catch (const std::bad_alloc&) {
        return ENOMEM;
    }
}

PumpTarget pumpCreateTarget(const char* className, int* error)
{
    if (className == nullptr) {
        setError(error, ENOENT);
        return kNoPumpTarget;
    }
    PumpState& s = state();
    CLockScope scope(s.lock);
    try {
        auto found = s.classes.find(std::string(className));
        if (found == s.classes.end()) {
            setError(error, ENOENT);
            return kNoPumpTarget;
        }
        PumpTarget target = ++s.lastTarget;
        s.targets.emplace(target, Target{found->second, currentThreadId(), nullptr});
        setError(error, 0);
        return target;
    } catch (const std::bad_alloc&) {
        setError(error, ENOMEM);
        return kNoPumpTarget;
    }
}

int pumpDestroyTarget(PumpTarget target)
{
    PumpState& s = state();
    CLockScope scope(s.lock);
    auto found = s.targets.find(target);
    if (found == s.targets.end())
        return EBADF;
    const uint32_t owner = found->second.ownerThread;
    s.targets.erase(found);

    for (auto it = s.timers.begin(); it != s.timers.end();) {
        if (it->second.target == target)
            it = s.timers.erase(it);
        else
            ++it;
    }
    auto queue = s.queues.find(owner);
    if (queue != s.queues.end()) {
        queue->second.removeTarget(target);
    }
    return 0;
}

int pumpSetTargetData(PumpTarget target, void* data)
{
    PumpState& s = state();
    CLockScope scope(s.lock);
    auto found = s.targets.find(target);
    if (found == s.targets.end())
        return EBADF;
    found->second.data = data;
    return 0;
}

void* pumpTargetData(PumpTarget target)
{
    PumpState& s = state();
    CLockScope scope(s.lock);
    auto found = s.targets.find(target);
    return found != s.targets.end() ? found->second.data : nullptr;
}

uint32_t pumpTargetThread(PumpTarget target)
{
    PumpState& s = state();
    CLockScope scope(s.lock);
    auto found = s.targets.find(target);
    return found != s.targets.end() ? found->second.ownerThread : 0;
}

intptr_t pumpDefaultProc(PumpTarget /*target*/, uint32_t /*message*/, uintptr_t /*wParam*/, intptr_t /*lParam*/)
{
    return 0;
}

int pumpPost(PumpTarget target, uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    PumpState& s = state();
    CLockScope scope(s.lock);
    auto found = s.targets.find(target);
    if (found == s.targets.end())
        return EBADF;
    try {
        MessageRing& queue = s.queues[found->second.ownerThread];
        if (static_cast<int32_t>(queue.size()) >= kPumpPostLimit)
            return EAGAIN;
        queue.push_back(Message{++s.lastSequence, target, message, wParam, lParam});
    } catch (const std::bad_alloc&) {
        return ENOMEM;
    }
    return 0;
}

int32_t pumpPendingCount()
{
    PumpState& s = state();
    CLockScope scope(s.lock);
    auto queue = s.queues.find(currentThreadId());
    return queue != s.queues.end() ? static_cast<int32_t>(queue->second.size()) : 0;
}

uint32_t pumpSetTimer(PumpTarget target, uint32_t eventId, uint32_t periodMs, int* error)
{
    const uint32_t now = pumpNow();
    PumpState& s = state();
    CLockScope scope(s.lock);
    if (s.targets.find(target) == s.targets.end()) {
        setError(error, EBADF);
        return 0;
    }
    for (auto it = s.timers.begin(); it != s.timers.end(); ++it) {
        if (it->second.target == target && it->second.eventId == eventId) {
            s.timers.erase(it);
            break;
        }
    }
    const uint32_t period = clampPeriod(periodMs);
    try {
        uint32_t id = ++s.lastTimer;
        while (id == 0 || s.timers.find(id) != s.timers.end())
            id = ++s.lastTimer;
        s.timers.emplace(id, Timer{target, eventId, period, now + period});
        const uint32_t since = sinceEarliestFrom(s, now);
        if (since >= kEarliestReachMs)
            s.earliestKnown = false;
        else if (since + period < s.untilEarliestMs)
            s.untilEarliestMs = since + period;
        setError(error, 0);
        return id;
    } catch (const std::bad_alloc&) {
        setError(error, ENOMEM);
        return 0;
    }
}

int pumpKillTimer(PumpTarget target, uint32_t timerId)
{
    PumpState& s = state();
    CLockScope scope(s.lock);
    auto found = s.timers.find(timerId);
    if (found == s.timers.end() || found->second.target != target)
        return EBADF;
    s.timers.erase(found);
    return 0;
}

uint32_t pumpTimerPeriod(PumpTarget target, uint32_t timerId)
{
    PumpState& s = state();
    CLockScope scope(s.lock);
    auto found = s.timers.find(timerId);
    if (found == s.timers.end() || found->second.target != target)
        return 0;
    return found->second.periodMs;
}

int32_t pumpRun()
{
    const uint32_t thread = currentThreadId();
    const uint32_t now = pumpPassNow();
    PumpState& s = state();
    int32_t calls = 0;

    // Messages: each is taken out under the lock and served after releasing it; a
    // procedure may destroy targets, whose messages then vanish from the queue.
    uint64_t lastQueued = 0;
    {
        CLockScope scope(s.lock);
        lastQueued = s.lastSequence;
    }
    for (;;) {
        Message message;
        PumpProc proc = nullptr;
        {
            CLockScope scope(s.lock);
            auto queue = s.queues.find(thread);
            if (queue == s.queues.end() || queue->second.empty() || queue->second.front().sequence > lastQueued)
                break;
            message = queue->second.front();
            queue->second.pop_front();
            auto target = s.targets.find(message.target);
            if (target == s.targets.end())
                continue;
            proc = target->second.proc;
        }
        proc(message.target, message.message, message.wParam, message.lParam);
        ++calls;
    }

    // Timers due now, in due-time order; each is checked again before it is served,
    // since an earlier procedure may have killed, replaced or destroyed it.
    // (ms until due from now's past, id). The first kInlineDue go on the stack: an editor
    // runs the pump at every idle call of its host, which should take nothing from the heap.
    using DueTimer = std::pair<uint32_t, uint32_t>;
    constexpr size_t kInlineDue = 32;
    DueTimer inlineDue[kInlineDue];
    size_t inlineCount = 0;
    std::vector<DueTimer> moreDue;
    {
        CLockScope scope(s.lock);
        const uint32_t since = sinceEarliestFrom(s, now);
        if (since < kEarliestReachMs && since < s.untilEarliestMs)
            return calls;
        // The time to the earliest due time of all timers, when none is due.
        int32_t untilEarliest = INT32_MAX;
        try {
            for (const auto& [id, timer] : s.timers) {
                // The due time first: most timers are not due, and their owner is not looked up.
                if (!isDue(timer.dueMs, now)) {
                    untilEarliest = std::min(untilEarliest, static_cast<int32_t>(timer.dueMs - now));
                    continue;
                }
                untilEarliest = 0;
                auto target = s.targets.find(timer.target);
                if (target == s.targets.end() || target->second.ownerThread != thread)
                    continue;
                if (inlineCount < kInlineDue && moreDue.empty()) {
                    inlineDue[inlineCount++] = DueTimer(now - timer.dueMs, id);
                    continue;
                }
                if (moreDue.empty())
                    moreDue.assign(inlineDue, inlineDue + inlineCount);
                moreDue.emplace_back(now - timer.dueMs, id);
            }
        } catch (const std::bad_alloc&) {
            // The timers not collected stay due for the next run.
            untilEarliest = 0;
        }
        // A due timer (of any thread) keeps every run visiting the timers until it is served.
        s.earliestKnown = untilEarliest > 0;
        s.earliestFromMs = now;
        s.untilEarliestMs = static_cast<uint32_t>(untilEarliest);
    }
    DueTimer* first = moreDue.empty() ? inlineDue : moreDue.data();
    DueTimer* last = moreDue.empty() ? inlineDue + inlineCount : moreDue.data() + moreDue.size();
    // The most overdue first; among equals the older timer.
    std::sort(first, last, [](const DueTimer& a, const DueTimer& b) {
        return a.first != b.first ? a.first > b.first : a.second < b.second;
    });
    for (const DueTimer* entry = first; entry != last; ++entry) {
        const uint32_t id = entry->second;
        PumpTarget target = kNoPumpTarget;
        uint32_t eventId = 0;
        PumpProc proc = nullptr;
        {
            CLockScope scope(s.lock);
            auto timer = s.timers.find(id);
            if (timer == s.timers.end() || !isDue(timer->second.dueMs, now))
                continue;
            auto owner = s.targets.find(timer->second.target);
            if (owner == s.targets.end())
                continue;
            Timer& t = timer->second;
            t.dueMs += t.periodMs;
            if (isDue(t.dueMs, now))
                t.dueMs = now + t.periodMs;   // a late run delivers once; the phase restarts
            target = t.target;
            eventId = t.eventId;
            proc = owner->second.proc;
        }
        proc(target, kPumpTimerMessage, eventId, 0);
        ++calls;
    }
    return calls;
}

uint32_t pumpNow()
{
    CPumpManualClock* manual = g_manualClock.load();
    return manual != nullptr ? manual->now() : tickCount();
}

namespace {

// The calling thread's passes: how deep, and the clock as the outermost read it.
struct PassState
{
    int32_t depth = 0;
    uint32_t nowMs = 0;
};
thread_local PassState t_pass;

} // namespace

CPumpPass::CPumpPass()
{
    PassState& pass = t_pass;
    if (pass.depth++ == 0)
        pass.nowMs = pumpNow();
}

CPumpPass::~CPumpPass()
{
    --t_pass.depth;
}

uint32_t pumpPassNow()
{
    const PassState& pass = t_pass;
    return pass.depth > 0 ? pass.nowMs : pumpNow();
}

CPumpManualClock::CPumpManualClock(uint32_t startMs) : timeMs(startMs)
{
    g_manualClock.store(this);
}

CPumpManualClock::~CPumpManualClock()
{
    CPumpManualClock* expected = this;
    g_manualClock.compare_exchange_strong(expected, nullptr);
}

} // namespace brv
