#pragma once

#include <atomic>
#include <cstdint>

#include "Core/Bridges/CBridgeBase.h"
#include "Core/Bridges/CBridgeNotice.h"
#include "Core/Base/CCheckedObject.h"
#include "Platform/CCriticalSection.h"

namespace brv {

/// The side of a bridge that hears a value of a base (CBridgeBase) change. A bridge is
/// built into the object it acts for (see COwnedBridge) and attached to a base under a key;
/// from then on the base calls onNotify whenever the value of that key changes.
///
/// States: unattached (no base), filed (in the entry of its key at a live base) or
/// stranded (pointing to a base that is gone or was never live, filed nowhere). attach
/// moves between them; a base's destruction turns each of its filed bridges into an
/// unattached one.
///
/// Its owner detaches it (attach with a null base) in its own tear-down, before its
/// destruction begins: onNotify may run on another thread until the bridge has left its
/// base, and a bridge half destroyed cannot take the call. Any thread may attach; the
/// bridge's lock serialises attach and destruction.
class CBridge : public CCheckedObject
{
public:
    /// Unattached: no base, key 0.
    CBridge() = default;
    /// Leaves its base when that base still lives.
    ~CBridge() override;

    /// The change of a value this bridge follows (notice borrowed, null when the base's
    /// owner passed none), on the notifying thread and inside the base's lock. Each
    /// concrete bridge supplies it.
    virtual void onNotify(const CBridgeNotice* notice) = 0;

    /// Moves the bridge to base, filed under base->getKey(key); a null base only detaches.
    /// A base that is not live is kept as the bridge's base but files nothing, and the
    /// bridge's key stays as it was. False when the base is live but the bridge could not
    /// be filed there for want of memory: the bridge is then unattached.
    bool attach(CBridgeBase* base, int64_t key);
    /// The same with a key that carries an address (CBridgeBase::pointerKey), for a base
    /// whose getKey expects one, such as the item name of an application-data store.
    template <class P>
    bool attach(CBridgeBase* base, const P* key)
    {
        return attach(base, CBridgeBase::pointerKey(key));
    }

    /// The base last attached to; null when never attached, after a null attach, or after
    /// that base died.
    CBridgeBase* attachedBase() const { return base.load(); }
    /// The key under which the bridge is (or was last) filed; read under the bridge's lock.
    int64_t filedKey();

private:
    friend class CBridgeBase;

    // Lock order: this lock, then the registry bucket's lock of a base, then that base's
    // lock. base is written under this lock, and cleared by a dying base under its bucket
    // lock (see ~CBridgeBase): the bridge acts on it only while it holds that bucket lock
    // and has found the base live.
    CCriticalSection lock;
    std::atomic<CBridgeBase*> base{nullptr};    // not owned
    int64_t key = 0;                            // guarded by lock

    CBridge(const CBridge&) = delete;
    CBridge& operator=(const CBridge&) = delete;
};

} // namespace brv
