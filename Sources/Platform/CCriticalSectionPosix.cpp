/*
 * Builds a recursive pthread mutex inside the object's own bytes, so enter, tryEnter and leave all
 * work on that storage between constructor and destructor.
 */
#include "Platform/CCriticalSection.h"

#include <pthread.h>

namespace brv {

namespace {

pthread_mutex_t* nativeMutex(unsigned char* storage)
{
    return reinterpret_cast<pthread_mutex_t*>(storage);
}

} // namespace

CCriticalSection::CCriticalSection(int spinCount)
    : spinCount(spinCount)
{
    // A larger mutex would be initialised past the end of storage, over spinCount.
    static_assert(sizeof(pthread_mutex_t) <= kStorageBytes, "mutex storage too small");
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    // Without this type, an owner entering again could block on itself.
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(nativeMutex(storage), &attr);
    pthread_mutexattr_destroy(&attr);
}

CCriticalSection::~CCriticalSection()
{
    pthread_mutex_destroy(nativeMutex(storage));
}

void CCriticalSection::enter()
{
    // Sections are short: a few thousand attempts usually win the lock without a sleep.
    for (int i = 0; i < spinCount; ++i) {
        // Succeeds at once for the owning thread, adding a level; with spinCount 0 the loop is
        // skipped.
        if (pthread_mutex_trylock(nativeMutex(storage)) == 0)
            return;
        __builtin_ia32_pause();
    }
    pthread_mutex_lock(nativeMutex(storage));
}

bool CCriticalSection::tryEnter()
{
    return pthread_mutex_trylock(nativeMutex(storage)) == 0;
}

void CCriticalSection::leave()
{
    // After two enters, the first leave still keeps other threads out.
    pthread_mutex_unlock(nativeMutex(storage));
}

} // namespace brv
