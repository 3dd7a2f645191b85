#pragma once

#include <atomic>
#include <cstdint>

// Guards for programmer errors, after the house style: a soft assert never takes the host
// down, it logs and returns a harmless value.
//
// BRV_DEBUG_GUARDS is 1 in debug builds (CMake's Debug configuration, which `make check`
// uses) and 0 otherwise. The soft assert is active in every build, since its harmless
// return is what keeps a release build standing; its cost is one test. The thread assert
// and the live-object counts (CLiveCount.h) exist in debug builds only and cost nothing in
// a release build.

#ifndef BRV_DEBUG_GUARDS
#define BRV_DEBUG_GUARDS 0
#endif

namespace brv {

/// Logs one line naming the failed condition and where it is, through the diagnostic log
/// (debugLog). Called once per assert site. Any thread; not for the audio thread's steady
/// state, where a failed assert is a bug to fix, not a path.
void softAssertFailed(const char* condition, const char* file, int line);

} // namespace brv

/// When condition is false: logs (once per site, per process) and returns result from the
/// enclosing function. result is what a caller can live with (0, null, false, nothing).
/// condition has no side effects.
#define BRV_SOFT_ASSERT_RETURN(condition, ...)                                       \
    do {                                                                             \
        if (!(condition)) [[unlikely]] {                                             \
            static std::atomic<bool> brvSoftAssertLogged{false};                     \
            if (!brvSoftAssertLogged.exchange(true, std::memory_order_relaxed))      \
                ::brv::softAssertFailed(#condition, __FILE__, __LINE__);             \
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
