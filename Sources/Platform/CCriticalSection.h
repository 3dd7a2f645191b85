#pragma once

namespace brv {

/// A recursive lock that spins a while before it blocks, for the short sections that guard
/// the framework's shared records. The owning thread may enter again; each enter needs a leave.
/// Any thread may use it. Never taken on the audio thread where the UI may hold it long.
class CCriticalSection
{
public:
    /// spinCount: attempts to take the lock without sleeping before enter() blocks.
    explicit CCriticalSection(int spinCount = kDefaultSpinCount);
    ~CCriticalSection();

    /// Takes the lock, spinning spinCount times before it sleeps.
    void enter();
    /// Takes the lock only when that needs no wait; true when it is now held.
    bool tryEnter();
    /// Releases one level of ownership; called only by the owning thread.
    void leave();

    /// The framework's spin count for every lock it creates.
    static constexpr int kDefaultSpinCount = 4000;

private:
    // Storage for the system's mutex, so that this header shows no OS type.
    static constexpr int kStorageBytes = 48;
    alignas(8) unsigned char storage[kStorageBytes];
    int spinCount;

    CCriticalSection(const CCriticalSection&) = delete;
    CCriticalSection& operator=(const CCriticalSection&) = delete;
};

/// Holds a CCriticalSection for the life of a scope.
class CLockScope
{
public:
    explicit CLockScope(CCriticalSection& lock) : lock(lock) { lock.enter(); }
    ~CLockScope() { lock.leave(); }

private:
    CCriticalSection& lock;

    CLockScope(const CLockScope&) = delete;
    CLockScope& operator=(const CLockScope&) = delete;
    static void* operator new(decltype(sizeof(0))) = delete;
};

} // namespace brv
