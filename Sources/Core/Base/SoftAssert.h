#pragma once

#include <atomic>
#include <cstdint>

// Guards for programmer errors, after the house style: a soft assert never takes the host
// down; it notes the failure and returns a harmless value.
//
// BRV_DEBUG_GUARDS is 1 in debug builds (CMake's Debug configuration, which `make check`
// uses) and 0 otherwise. The soft asserts are active in every build, since their harmless
// return is what keeps a release build standing; their cost is one test. The thread assert
// and the live-object counts (CLiveCount.h) exist in debug builds only.
//
// Two forms: BRV_SOFT_ASSERT_RETURN also writes one log line per site, for code off the
// audio thread; BRV_RT_SOFT_ASSERT_RETURN only counts, for code that runs on the audio
// thread, where nothing may log, lock or allocate. Both count and keep the last place, so
// the owner of audio-thread code can report it later from another thread.

#ifndef BRV_DEBUG_GUARDS
#define BRV_DEBUG_GUARDS 0
#endif

namespace brv {

/// Where the last failed soft assert stood: source file, line and the condition's text, all
/// static strings. Empty (null texts, line 0) until one fails.
struct CSoftAssertRecord
{
    const char* file = nullptr;
    int32_t line = 0;
    const char* condition = nullptr;
};

/// Counts a failed soft assert and keeps its place. Takes no lock, allocates nothing and
/// writes no log line: safe on the audio thread.
void softAssertNoted(const char* file, int32_t line, const char* condition) noexcept;

/// Notes the failure as softAssertNoted does and writes one line naming the condition and
/// its place through the diagnostic log. Any thread but the audio thread.
void softAssertFailed(const char* condition, const char* file, int line);

/// The number of soft asserts failed in this process so far (any thread, either form).
uint32_t softAssertCount() noexcept;

/// The place of the most recent failure (a torn read across threads can mix two of them).
CSoftAssertRecord lastSoftAssert() noexcept;

} // namespace brv

/// When condition is false: logs (once per site, per process) and returns result from the
/// enclosing function. result is what a caller can live with (0, null, false, nothing).
/// condition has no side effects. Not for the audio thread: use BRV_RT_SOFT_ASSERT_RETURN.
#define BRV_SOFT_ASSERT_RETURN(condition, ...)                                       \
    do {                                                                             \
        if (!(condition)) [[unlikely]] {                                             \
            static std::atomic<bool> brvSoftAssertLogged{false};                     \
            if (!brvSoftAssertLogged.exchange(true, std::memory_order_relaxed))      \
                ::brv::softAssertFailed(#condition, __FILE__, __LINE__);             \
            else                                                                     \
                ::brv::softAssertNoted(__FILE__, __LINE__, #condition);              \
            return __VA_ARGS__;                                                      \
        }                                                                            \
    } while (0)

/// The audio thread's soft assert: when condition is false, counts it and returns result,
/// without logging. condition has no side effects.
#define BRV_RT_SOFT_ASSERT_RETURN(condition, ...)                                    \
    do {                                                                             \
        if (!(condition)) [[unlikely]] {                                             \
            ::brv::softAssertNoted(__FILE__, __LINE__, #condition);                  \
            return __VA_ARGS__;                                                      \
        }                                                                            \
    } while (0)

/// Debug builds: logs once per site when the calling thread is not thread (a
/// currentThreadId value), and goes on. Release builds: nothing, not even the argument.
#if BRV_DEBUG_GUARDS
#define BRV_ASSERT_THREAD(thread)                                                    \
    do {                                                                             \
        if ((thread) != ::brv::currentThreadId()) [[unlikely]] {                     \
            static std::atomic<bool> brvThreadAssertLogged{false};                   \
            if (!brvThreadAssertLogged.exchange(true, std::memory_order_relaxed))    \
                ::brv::softAssertFailed("on the documented thread", __FILE__, __LINE__); \
        }                                                                            \
    } while (0)
#include "Platform/Thread.h"
#else
#define BRV_ASSERT_THREAD(thread) ((void)0)
#endif
