/*
 * Keeps a lock-free list of per-class instance counters and reads it to report the classes whose
 * count is not zero. Counters are only ever added at the head, so readers can walk the list while
 * others join.
 */
#include "Core/Base/CLiveCount.h"

#include <cstdio>
#include <cstring>
#include <type_traits>

namespace brv {

// Counts are function-local statics: with nothing to destroy they register no exit-time
// destructor and are still valid while the last static objects go.
static_assert(std::is_trivially_destructible_v<CLiveCount>);

std::atomic<CLiveCount*> CLiveCount::first{nullptr};

CLiveCount::CLiveCount(const char* className) : className(className)
{
    CLiveCount* head = first.load(std::memory_order_relaxed);
    // A failed exchange reloads head, so next must be set again on each try. The release order
    // publishes className and next to readers that load first with acquire.
    do
        next = head;
    while (!first.compare_exchange_weak(head, this, std::memory_order_release, std::memory_order_relaxed));
}

int32_t CLiveCount::reportLiveObjects(void (*line)(const char* text, void* context), void* context)
{
    int32_t classes = 0;
    for (CLiveCount* count = first.load(std::memory_order_acquire); count != nullptr; count = count->next) {
        const int32_t live = count->live.load(std::memory_order_relaxed);
        if (live == 0)
            continue;
        ++classes;
        // The text lives only for this pass, so the callback must copy what it keeps.
        char text[160];
        std::snprintf(text, sizeof text, "%s: %d live", count->className, static_cast<int>(live));
        line(text, context);
    }
    return classes;
}

int32_t CLiveCount::liveCount(const char* className)
{
    for (CLiveCount* count = first.load(std::memory_order_acquire); count != nullptr; count = count->next)
        if (std::strcmp(count->className, className) == 0)
            return count->live.load(std::memory_order_relaxed);
    return 0;
}

} // namespace brv
