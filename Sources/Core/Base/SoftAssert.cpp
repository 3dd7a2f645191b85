/*
 * Keeps the count and place of failed soft asserts in process-wide atomics, so noting one takes no
 * lock; the logging form notes the failure first, then writes its line.
 */
#include "Core/Base/SoftAssert.h"

#include "Core/Base/CDebugLog.h"

namespace brv {

namespace {

std::atomic<uint32_t> failures{0};
std::atomic<const char*> lastFile{nullptr};
std::atomic<int32_t> lastLine{0};
std::atomic<const char*> lastCondition{nullptr};

} // namespace

void softAssertNoted(const char* file, int32_t line, const char* condition) noexcept
{
    lastFile.store(file, std::memory_order_relaxed);
    lastLine.store(line, std::memory_order_relaxed);
    lastCondition.store(condition, std::memory_order_relaxed);
    // Counted last, with release: a thread that reads this count through softAssertCount's acquire
    // and then calls lastSoftAssert finds this failure's fields or later ones.
    failures.fetch_add(1, std::memory_order_release);
}

void softAssertFailed(const char* condition, const char* file, int line)
{
    softAssertNoted(file, line, condition);
    debugLogFormat("Soft assert failed: %s (%s:%i)", condition, file, line);
}

uint32_t softAssertCount() noexcept
{
    return failures.load(std::memory_order_acquire);
}

CSoftAssertRecord lastSoftAssert() noexcept
{
    CSoftAssertRecord record;
    record.file = lastFile.load(std::memory_order_relaxed);
    record.line = lastLine.load(std::memory_order_relaxed);
    record.condition = lastCondition.load(std::memory_order_relaxed);
    return record;
}

} // namespace brv
