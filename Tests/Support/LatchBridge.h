#pragma once

// A bridge whose call takes its time, as an editor's bridge that sends a message does: the
// thread that notifies it holds the base's lock until the test opens the latch; and another
// thread's notify that runs one.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

#include "Core/Bridges/CBridge.h"
#include "Core/Bridges/CBridgeBase.h"

namespace pwtest {

/// Each call stays inside until open() (or five seconds pass, so that a thread that waits
/// for the base's lock meanwhile shows up as a failure instead of hanging the test).
class LatchBridge : public brv::CBridge
{
public:
    ~LatchBridge() override
    {
        open();
        attach(nullptr, int64_t{0});
    }

    void onNotify(const brv::CBridgeNotice*) override
    {
        inside = true;
        const auto until = std::chrono::steady_clock::now() + kMostHeld;
        while (!opened.load() && std::chrono::steady_clock::now() < until)
            std::this_thread::yield();
    }

    /// Waits (five seconds at most) until a call is inside; whether one is.
    bool waitInside() const
    {
        const auto until = std::chrono::steady_clock::now() + kMostHeld;
        while (!inside.load() && std::chrono::steady_clock::now() < until)
            std::this_thread::yield();
        return inside.load();
    }

    /// Lets the call inside, and every later one, return.
    void open() { opened = true; }

private:
    static constexpr std::chrono::seconds kMostHeld{5};
    std::atomic<bool> inside{false};
    std::atomic<bool> opened{false};
};

/// Another thread's notify of a key of its own at a base, whose bridge is a LatchBridge: the
/// base's lock is held from construction (once isBusy()) until release().
class BusyBase
{
public:
    explicit BusyBase(brv::CBridgeBase* base) : base(base)
    {
        slow.attach(base, &key);
        notifier = std::thread([this] {
            brv::CBridgeNotice notice{nullptr, brv::CBridgeBase::pointerKey(&key)};
            this->base->notify(&notice);
        });
    }
    ~BusyBase() { release(); }

    /// Waits (five seconds at most) until the notify is inside; whether it is.
    bool isBusy() const { return slow.waitInside(); }
    /// Lets the notify finish and joins its thread.
    void release()
    {
        slow.open();
        if (notifier.joinable())
            notifier.join();
    }

private:
    brv::CBridgeBase* base;
    const int key = 0;   // its address is the key
    LatchBridge slow;
    std::thread notifier;
};

} // namespace pwtest
