#pragma once

#include <cstdint>

namespace brv {

/// Where the last failed soft assert stood: source file, line and the condition's text, all
/// static strings. Empty (null texts, line 0) until one fails.
struct CSoftAssertRecord
{
    const char* file = nullptr;
    int32_t line = 0;
    const char* condition = nullptr;
};

/// Notes a failed soft assert: counts it and keeps its place for whoever reports it later.
/// Safe on the audio thread: it takes no lock, allocates nothing and writes no log line, so a
/// programmer error found while processing costs the host nothing but the harmless value the
/// caller returns. Reporting the count off the audio thread belongs to the caller's owner.
void softAssertFailed(const char* file, int32_t line, const char* condition) noexcept;

/// The number of soft asserts failed in this process so far (any thread).
uint32_t softAssertCount() noexcept;

/// The place of the most recent failure (a torn read across threads can mix two of them).
CSoftAssertRecord lastSoftAssert() noexcept;

} // namespace brv

/// A programmer error: when condition is false, note it and return value from the calling
/// function instead of going on with bad state. The condition must have no side effects.
#define BRV_SOFT_ASSERT_RETURN(condition, ...)                                      \
    do {                                                                            \
        if (!(condition)) [[unlikely]] {                                            \
            ::brv::softAssertFailed(__FILE__, __LINE__, #condition);                \
            return __VA_ARGS__;                                                     \
        }                                                                           \
    } while (0)
