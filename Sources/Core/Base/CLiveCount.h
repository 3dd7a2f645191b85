#pragma once

#include <atomic>
#include <cstdint>

#include "Core/Base/SoftAssert.h"

namespace brv {

/// The number of live instances of one framework class, in debug builds: a class lists
/// itself with BRV_COUNT_LIVE(ClassName) at the end of its body, and the library checks at
/// unload that every count came back to zero (reportLiveObjects). Release builds have no
/// counts and the macro adds nothing.
///
/// Counts have nothing to destroy, so they stay readable as long as the code that holds them
/// is loaded, in one list that only grows; any thread counts, without a lock.
class CLiveCount
{
public:
    explicit CLiveCount(const char* className);

    const char* const className;
    std::atomic<int32_t> live{0};

    /// Calls line once for each class with live instances, with a text "ClassName: N live";
    /// returns the number of such classes.
    static int32_t reportLiveObjects(void (*line)(const char* text, void* context), void* context);
    /// The live instances of className now (0 for a class never counted).
    static int32_t liveCount(const char* className);

private:
    CLiveCount* next = nullptr;
    static std::atomic<CLiveCount*> first;

    CLiveCount(const CLiveCount&) = delete;
    CLiveCount& operator=(const CLiveCount&) = delete;
};

/// The member that BRV_COUNT_LIVE adds: counts one instance of Tag's class from its
/// construction (copies included) to its destruction.
template <typename Tag>
class CLiveCounted
{
public:
    CLiveCounted() { counter().live.fetch_add(1, std::memory_order_relaxed); }
    CLiveCounted(const CLiveCounted&) : CLiveCounted() {}
    CLiveCounted& operator=(const CLiveCounted&) { return *this; }
    ~CLiveCounted() { counter().live.fetch_sub(1, std::memory_order_relaxed); }

private:
    static CLiveCount& counter()
    {
        // A plain static whose destructor does nothing (checked in CLiveCount.cpp): instances
        // of static lifetime destroyed after it still count down, and the library's check
        // after its last static object reads it, until the library is unmapped.
        static CLiveCount count(Tag::className());
        return count;
    }
};

} // namespace brv

#if BRV_DEBUG_GUARDS
#define BRV_COUNT_LIVE(Class)                                                   \
    struct CLiveTag                                                             \
    {                                                                           \
        static const char* className() { return #Class; }                      \
    };                                                                          \
    [[no_unique_address]] ::brv::CLiveCounted<CLiveTag> liveCount
#else
#define BRV_COUNT_LIVE(Class) static_assert(true)
#endif
