#pragma once

#include <cstdint>

#include "Core/Bridges/CBridgeNotice.h"
#include "Core/Base/CCheckedObject.h"
#include "Core/Base/COrderedMap.h"
#include "Platform/CCriticalSection.h"

namespace brv {

class CBridge;

/// The owner of values that bridges elsewhere follow, across object trees, plug-in
/// instances and threads, without either side keeping the other alive. Bridges (CBridge)
/// attach to a base under a key that names which of the base's values they follow; when
/// the value of a key changes, the base's owner calls notify, and every bridge filed under
/// that key hears of it.
///
/// Either side may go first. A base is live in the bridge registry (CBridgeRegistry) from
/// the moment the CBridgeBase constructor enters it there, before any derived part is
/// constructed, to the start of its destruction; a dying base cuts its bridges loose, and a
/// bridge whose base is gone touches nothing of it.
///
/// Locks, always taken in this order: a bridge's lock, then the registry bucket's lock of
/// the base, then the base's lock. notify holds the base's lock while the bridges run;
/// tryNotify takes it only when it is free now, and so never waits on it.
///
/// Any thread may construct, notify or attach. A base is destroyed only when no thread
/// notifies through it any more; its derived class is gone by the time this destructor
/// cuts the bridges loose, so a derived getKey must not rely on the derived part while
/// bridges may still attach (the stores that derive from it live until unload).
class CBridgeBase : public CCheckedObject
{
public:
    /// An empty base, entered into its registry bucket (an address already there stays once).
    CBridgeBase();
    /// Leaves the registry, then sets the base of every bridge still filed here to null.
    ~CBridgeBase() override;

    /// The client key under which a bridge that brings key is filed. The base class returns
    /// key unchanged; a base whose bridges bring another kind of key (the address of an
    /// item name, see pointerKey) turns it into its own. Called by CBridge::attach while it
    /// holds the bridge's and the bucket's locks but not this base's lock.
    virtual int64_t getKey(int64_t key);

    /// Calls CBridge::onNotify with notice (borrowed; the same for every bridge) on every
    /// bridge filed under notice->key, or under key 0 when notice is null, in ascending
    /// order of the bridges' addresses; nothing when no bridge is filed there. The calls run
    /// on the calling thread, inside this base's lock: attaching or detaching on this base
    /// from another thread waits until they have returned. A bridge that an earlier call
    /// detached is not called; one attached meanwhile first hears the next notice. A call
    /// that must reach objects of another thread posts an event to them. A call must not
    /// attach, detach, create or destroy bridges or bases, not even those of its own thread:
    /// each takes a bucket lock inside this base's lock, against the lock order, and another
    /// thread may hold that bucket lock while it waits for this base's lock.
    void notify(const CBridgeNotice* notice);
    /// As notify, but only when this base's lock is free now (or already held by the calling
    /// thread): true when the bridges were called, false, calling none, when another thread
    /// holds the lock (attaching, detaching or notifying). For a caller that may not wait,
    /// the audio thread; it keeps what it could not tell for a later try.
    [[nodiscard]] bool tryNotify(const CBridgeNotice* notice);

    /// Removes bridge from the entry of key, and the entry when it becomes empty; a bridge
    /// not filed there changes nothing. Takes this base's lock. Called by CBridge only,
    /// while it holds this base's bucket lock and has found this base live.
    void detach(CBridge* bridge, int64_t key);

    /// The number of bridges filed under key, and of keys that have bridges; read under
    /// this base's lock.
    int32_t bridgeCount(int64_t key);
    int32_t keyCount();

    /// The key that carries an address, for bases whose getKey expects one (an application
    /// data store takes the address of an item name).
    static int64_t pointerKey(const void* address)
    {
        return static_cast<int64_t>(reinterpret_cast<intptr_t>(address));
    }

private:
    friend class CBridge;

    /// The bridges filed under one key, by address; each at most once. Its count is the
    /// set's size; an entry exists only while it holds a bridge.
    struct CClientEntry
    {
        COrderedMap<CBridge*, uint8_t> bridges;
    };

    /// Files bridge under key (a bridge already there stays once). Takes this base's lock.
    /// Called by CBridge::attach under the bridge's and the bucket's locks. False, nothing
    /// filed, when out of memory.
    bool file(CBridge* bridge, int64_t key);
    /// notify's calls, under this base's lock.
    void callBridges(const CBridgeNotice* notice);

    CCriticalSection lock;                      // guards clients; held while bridges are called
    COrderedMap<int64_t, CClientEntry> clients; // keys compare as signed 64-bit numbers

    CBridgeBase(const CBridgeBase&) = delete;
    CBridgeBase& operator=(const CBridgeBase&) = delete;
};

} // namespace brv
