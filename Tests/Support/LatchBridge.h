#pragma once

// A bridge whose call takes its time, as an editor's bridge that sends a message does: the
// thread that notifies it holds the base's lock until the test opens the latch.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

#include "Core/Bridges/CBridge.h"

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

} // namespace pwtest
