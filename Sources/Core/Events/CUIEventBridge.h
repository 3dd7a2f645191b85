#pragma once

#include <cstdint>

#include "Core/Objects/CAttrMap.h"
#include "Core/Objects/CObjectEventBridge.h"
#include "Core/Base/COrderedMap.h"
#include "Core/Base/CSmallArray.h"
#include "Core/Base/CString.h"
#include "Platform/CCriticalSection.h"
#include "Platform/UIPump.h"

namespace brv {

class CObjectEventBridgeHandler;

/// The event queue of one thread anchor (CStdEventBridge): it keeps a copy of each event's
/// attribute set under a number, posts message kMessageRunEvent with that number to a hidden
/// message target of the pump owned by the thread that created the bridge, and, when that
/// thread's pump serves the message, takes the copy back and has its owner replay it there.
///
/// Ownership: created and owned by its CStdEventBridge (the owner, borrowed here); owns its
/// target and every queued copy. Deleting it destroys the target, so messages still pending
/// are never served, and frees the copies unreplayed.
///
/// Threads: postEvent from any thread; deliverEvent only on the creating thread, from the
/// pump (windowProc). The lock guards the counter and the queue; it is taken after the
/// dispatcher's event lock and before the pump's lock, and never held while calling out of
/// the bridge, so a replayed handler may post through this bridge again.
class CUIEventBridge : public CObjectEventBridge
{
public:
    /// The message that runs a queued event: wParam 0, lParam the queue number (signed
    /// 32-bit, widened with its sign).
    static constexpr uint32_t kMessageRunEvent = 0x1400;

    /// Keeps owner, numbers from 0, and creates on the calling thread a target of the bridge
    /// class with this bridge in its user data. Without a registered bridge class the bridge
    /// has no target (no error now; every postEvent fails).
    explicit CUIEventBridge(CObjectEventBridgeHandler* owner);
    /// Destroys the target, frees every queued copy without running it.
    ~CUIEventBridge() override;

    /// Stores a copy of attributes under the next number, then posts kMessageRunEvent with it
    /// (CSystem::sendEvent). A failed post drops the copy and returns its error with this
    /// bridge's location line.
    [[nodiscard]] CErrorChain* postEvent(const CAttrMap& attributes) override;
    /// Takes the copy queued under number out (none: nothing happens, null) and has the
    /// owner's runPostedEvent replay it, outside the lock. The handler may destroy the owner
    /// and with it this bridge: nothing of the bridge is touched after the call.
    [[nodiscard]] CErrorChain* deliverEvent(int32_t number);

    /// The pump procedure of the bridge class: under a floating-point guard, serves
    /// kMessageRunEvent for the bridge in the target's user data (deliverEvent; an error is
    /// logged and freed); every other message goes to the default procedure. Result 0.
    static intptr_t windowProc(PumpTarget target, uint32_t message, uintptr_t wParam, intptr_t lParam);

    /// Registers the bridge class under className with windowProc and remembers the name for
    /// the bridges made from then on. 0, or the pump's error (EEXIST: a class of that name
    /// exists already and is used; it is not unregistered by unregisterWindowClass). Library
    /// start-up, through CWindowClass::init.
    static int registerWindowClass(const CString& className);
    /// Unregisters the class when registerWindowClass registered it; forgets the name.
    static void unregisterWindowClass();

    /// The bridge's target; kNoPumpTarget when it could not be created.
    PumpTarget window() const { return target; }
    /// Copies queued and not yet delivered. Any thread.
    int32_t queuedCount();

private:
    /// A queued copy under its number, and the count of posts before it (the queue is in
    /// post order: its first entry is the oldest).
    struct CQueued
    {
        int32_t number;
        uint64_t serial;
        CAttrMap* copy;     // owned
    };
    /// A deliverEvent under way: its bridge's destructor clears alive, so the delivery knows
    /// not to touch the bridge after the replay.
    struct CDelivery
    {
        bool alive;
        CDelivery* outer;
    };

    /// A copy to fill with like for the next post: a kept one (one that held a set of like's
    /// names when there is one), else a new one; null without memory.
    CAttrMap* takeCopy(const CAttrMap& like);
    /// Keeps copy for the next posts (its entries and texts keep their room), or deletes it
    /// when enough are kept.
    void keepCopy(CAttrMap* copy);

    CObjectEventBridgeHandler* owner;   // borrowed: the owner owns this bridge
    PumpTarget target = kNoPumpTarget;  // owned
    CCriticalSection lock;              // guards nextNumber, postCount, queue, spareCopies, deliveries
    int32_t nextNumber = 0;
    uint64_t postCount = 0;
    // The events of every frame (a meter's answers, the parameter interface's notices) cross
    // through here: their copies and the queue's room are kept, so that a steady stream of
    // posts asks the allocator for nothing.
    CSmallArray<CQueued, 8> queue;
    CSmallArray<CAttrMap*, 8> spareCopies;  // owned
    CDelivery* deliveries = nullptr;        // innermost first

    CUIEventBridge(const CUIEventBridge&) = delete;
    CUIEventBridge& operator=(const CUIEventBridge&) = delete;
};

} // namespace brv
