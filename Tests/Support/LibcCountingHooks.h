#pragma once

// Counts every allocation, release and lock of the C library that a program makes while
// pwtest::libcCounting is on, by defining malloc, calloc, realloc, aligned_alloc,
// posix_memalign, free and pthread_mutex_lock over the C library's own. Include it in
// exactly one source file of a program. The address, thread, memory and hardware-assisted
// address sanitizers bring their own malloc and lock interceptors, which a program may not replace:
// under any of them PW_COUNTS_LIBC is 0, nothing is defined and the counts stay 0.
// Further source files of the same program define PW_LIBC_HOOKS_ELSEWHERE before including
// it: they get the counters without a second definition of the functions.

#include <pthread.h>

#include <atomic>
#include <cstddef>
#include <thread>

#ifndef PW_COUNTS_LIBC
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer) || \
    __has_feature(hwaddress_sanitizer)
#define PW_COUNTS_LIBC 0
#endif
#endif
#endif
#ifndef PW_COUNTS_LIBC
// GCC names the address sanitizer (also its hardware-assisted form) and the thread sanitizer.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define PW_COUNTS_LIBC 0
#else
#define PW_COUNTS_LIBC 1
#endif
#endif

namespace pwtest {

inline std::atomic<bool> libcCounting{false};
inline std::atomic<int> libcAllocations{0};
inline std::atomic<int> libcLocks{0};
/// Blocks handed back through free (null included): a release the C library's heap may have
/// to take its lock for, or give pages back to the system.
inline std::atomic<int> libcFrees{0};
/// When not 0, only the calls of the thread with this pthread_self() are counted: a test
/// counts its audio thread while other threads allocate and lock as they please.
inline std::atomic<pthread_t> libcCountedThread{0};

inline bool countsThisThread()
{
    if (!libcCounting.load(std::memory_order_relaxed))
        return false;
    const pthread_t only = libcCountedThread.load(std::memory_order_relaxed);
    return only == 0 || pthread_equal(only, pthread_self()) != 0;
}

inline void noteLibcAllocation()
{
    if (countsThisThread())
        libcAllocations.fetch_add(1, std::memory_order_relaxed);
}

inline void noteLibcFree()
{
    if (countsThisThread())
        libcFrees.fetch_add(1, std::memory_order_relaxed);
}

/// Counts from zero, from now on, the calls of thread alone (an audio thread among others).
inline void startCountingThread(pthread_t thread)
{
    libcAllocations = 0;
    libcLocks = 0;
    libcFrees = 0;
    libcCountedThread = thread;
    libcCounting = true;
}

/// Ends counting; the counts stay for reading.
inline void stopCountingThread()
{
    libcCounting = false;
    libcCountedThread = 0;
}

/// What a counted thread did from its warm-up on.
struct CountedThreadRun
{
    int allocations = -1;
    int waits = -1;
};

/// Runs block(k) for k from 0 to blocks - 1 on a thread of its own, an audio thread among the
/// test's others, and counts that thread's allocations and lock waits from block warmUp on.
template <class Block>
CountedThreadRun runCountedThread(int blocks, int warmUp, Block&& block)
{
    CountedThreadRun run;
    std::thread thread([&] {
        for (int k = 0; k < blocks; ++k) {
            if (k == warmUp)
                startCountingThread(pthread_self());
            block(k);
        }
        stopCountingThread();
        run.allocations = libcAllocations.load();
        run.waits = libcLocks.load();
    });
    thread.join();
    return run;
}

} // namespace pwtest

#if PW_COUNTS_LIBC && !defined(PW_LIBC_HOOKS_ELSEWHERE)
extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
void __libc_free(void*);
// The C library's own lock, under the name it keeps for old programs.
int realMutexLock(pthread_mutex_t*);
__asm__(".symver realMutexLock, __pthread_mutex_lock@GLIBC_2.2.5");

void* malloc(size_t n)
{
    pwtest::noteLibcAllocation();
    return __libc_malloc(n);
}
void* calloc(size_t count, size_t n)
{
    pwtest::noteLibcAllocation();
    return __libc_calloc(count, n);
}
void* realloc(void* block, size_t n)
{
    pwtest::noteLibcAllocation();
    return __libc_realloc(block, n);
}
void* aligned_alloc(size_t alignment, size_t n)
{
    pwtest::noteLibcAllocation();
    return __libc_memalign(alignment, n);
}
int posix_memalign(void** out, size_t alignment, size_t n)
{
    pwtest::noteLibcAllocation();
    *out = __libc_memalign(alignment, n);
    return *out != nullptr ? 0 : 12;   // ENOMEM
}
void free(void* block)
{
    pwtest::noteLibcFree();
    __libc_free(block);
}
int pthread_mutex_lock(pthread_mutex_t* mutex)
{
    if (pwtest::countsThisThread())
        pwtest::libcLocks.fetch_add(1, std::memory_order_relaxed);
    return realMutexLock(mutex);
}
}
#endif
