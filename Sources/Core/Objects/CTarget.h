#pragma once

#include <cstdint>

#include "Core/Base/CCheckedObject.h"
#include "Core/Objects/CObject.h"
#include "Core/Base/COrderedMap.h"
#include "Core/Base/CString.h"

namespace brv {

/// The class-independent part of a typed object reference (CTarget<T*>): how the reference
/// is bound, how it works out its path, how it notices a new target and what it logs.
///
/// A reference names its target by a path: the text of its owner object's attribute
/// attrName (read afresh at every use, so a changed attribute needs no new binding) or,
/// when attrName is empty, fixedName. The path is resolved from the owner object at every
/// lookup; the stored target serves only to notice a change. A holder that looks its path
/// up at every frame may set keepsFound: a lookup then gives the object the last one found,
/// without walking the path, as long as no name of any tree has changed since
/// (CObject::namesGeneration) and an attribute's path still reads as it did; any change
/// sends the next lookup along the path again.
///
/// Ownership: the reference belongs to its holder (as a member or in a list the holder
/// owns) and owns its strings and map; it owns none of the objects it points to, which may
/// be destroyed at any time between two lookups.
///
/// Threads: user-interface thread only, no lock. Forwarded events reach the owner through
/// the object model's delivery, on the owner's anchor thread.
///
/// Order of calls: init (from the holder's own initialisation, again later to rebind),
/// optionally forwardEvent right after it, then find or getChecked as often as needed.
class CTargetBase : public CCheckedObject
{
public:
    /// Unbound: empty names, no owner, no notify object, no target, flags clear.
    CTargetBase() = default;
    /// The owner stops listening for the forwarded events; then every field is emptied.
    /// Sends nothing to the notify object or the target.
    ~CTargetBase() override;

    /// Binds, or binds again: owner (never null) resolves the path and serves forwarded
    /// events; fixed is the path used when attribute is empty; changeEvent (may be empty)
    /// is run by notify (null: the owner) now and at every change of target. Clears
    /// logIfMissing and forgets the target. The forwarded events move: the owner stops
    /// listening where it listened for them and, for a non-empty path, listens at the new
    /// target's full name. A holder that binds again passes the same owner (a new owner
    /// would take over; the old one's registrations are removed through it).
    void init(CObject* owner, const CString& fixed, const CString& changeEventName, CObject* notify,
              const CString& attribute);
    /// From now on the target's event eventName runs the owner's handler handlerName (with
    /// the event's attributes): when bound with a non-empty path, the owner listens for the
    /// event at the target's full name as the path gives it now (noted in targetFullName),
    /// whether or not an object bears that name yet. Forwarding "view-area-update" also asks
    /// each newly found target for view-area updates. Call right after init.
    void forwardEvent(const CString& eventName, const CString& handlerName);

    /// The path as it stands now: the owner's attribute attrName, else fixedName (also
    /// while unbound).
    CString currentPath() const;
    /// currentPath as the owner's attribute or fixedName holds it, valid until either
    /// changes: a lookup copies nothing.
    const CString& currentPathText() const;

    // --- data. Holders set logIfMissing right after init where a missing target should be
    // reported; the rest is kept by the operations.

    CString attrName;                       // owner's attribute holding the path; empty: fixedName
    CString changeEvent;                    // run by notifyObject at init and on a new target
    CObject* notifyObject = nullptr;        // not owned
    bool logIfMissing = false;              // each lookup that finds nothing logs; init clears it
    bool keepsFound = false;                // the found target is kept (see above)
    uint64_t keptGeneration = 0;            // the names' generation of the kept target; 0: none
    CString targetFullName;                 // full name the path gave at the last init/forwardEvent
    CObject* targetObject = nullptr;        // what the last lookup returned (also a T); not owned
    int32_t targetObjectId = -1;            // targetObject's objectId when it was found
    CStringMap<CString> forwardedEvents;    // target's event name -> owner's handler name
    bool requestViewAreaUpdates = false;    // "view-area-update" is forwarded
    CString fixedName;                      // the path when attrName is empty
    CObject* ownerObject = nullptr;         // not owned; null until the first init
    /// Where the owner listens now for each forwarded event: event name -> source full
    /// name. Registrations are removed exactly where they were made, also when the path
    /// changed between two bindings or forwardEvent noted a newer full name.
    CStringMap<CString> listenedAt;

protected:
    /// Keeps found (an object that is also a T, or null) as the target; when it is another
    /// object than before, runs onTargetChanged and answers true.
    bool noteLookup(CObject* found);
    /// The lines of a lookup that found nothing: unbound, only the fixed name; bound, the
    /// path and the owner's full name.
    void logNotFound(const CString& path) const;
    /// The lines of getChecked meeting a null target.
    void logNullUse() const;

private:
    /// A new target (or none): changeEvent on notifyObject, and view-area updates asked of
    /// the target when requested. Failures are logged and freed.
    void onTargetChanged();
    /// The owner listens for eventName at targetFullName with handlerName, leaving the full
    /// name where it listened for the event before.
    void listen(const CString& eventName, const CString& handlerName);
    /// The owner stops listening for every forwarded event; listenedAt empties.
    void stopListening();

    CTargetBase(const CTargetBase&) = delete;
    CTargetBase& operator=(const CTargetBase&) = delete;
};

template <class P>
class CTarget;

/// A typed reference to another object of a document tree, named by a path and resolved
/// and class-checked at every use (see CTargetBase). T need not derive from CObject: an
/// interface that an object carries beside CObject is found by a run-time cross-cast; for
/// T = CObject no check is made. An object of another class at the path counts as nothing.
template <class T>
class CTarget<T*> : public CTargetBase
{
public:
    CTarget() = default;

    /// Looks the path up from the owner and returns the object there as a T, or null. A
    /// result other than the last one (a new object, none, or a new object that took the
    /// old one's storage) runs the change event first. With logIfMissing, a null result is
    /// reported in the diagnostic log. Unbound: null, without a lookup.
    T* find()
    {
        // No name changed since the kept target was found: the walk would find it again.
        const uint64_t generation = CObject::namesGeneration();
        if (keptGeneration == generation && keptTarget != nullptr &&
            (attrName.isEmpty() || currentPathText() == keptPath))
            return keptTarget;
        keptGeneration = 0;
        if (ownerObject == nullptr) {
            if (logIfMissing)
                logNotFound(fixedName);
            return nullptr;
        }
        CObject* found = ownerObject->findObject(currentPathText());
        T* typed = found != nullptr ? castTo(found) : nullptr;
        const bool changed = noteLookup(typed != nullptr ? found : nullptr);

        // A handler run by the change event may have looked the target up again (and may
        // have changed the path).
        T* result = targetObject == found ? typed : (targetObject != nullptr ? castTo(targetObject) : nullptr);
        // Kept only from a quiet lookup: no handler ran that could have bound the
        // reference anew.
        if (keepsFound && !changed && typed != nullptr) {
            keptTarget = typed;
            keptGeneration = generation;
            if (!attrName.isEmpty())
                keptPath = currentPathText();
        }
        if (!logIfMissing || result != nullptr)
            return result;
        logNotFound(currentPath());
        return nullptr;
    }

    /// find(), for holders that count on a target: a null result is also reported in the
    /// diagnostic log ("NULL pointer usage detected!"). The caller still gets the null.
    T* getChecked()
    {
        T* result = find();
        if (result == nullptr)
            logNullUse();
        return result;
    }

private:
    static T* castTo(CObject* object) { return dynamic_cast<T*>(object); }

    T* keptTarget = nullptr;    // valid while keptGeneration is the names' generation
    CString keptPath;           // an attribute's path text keptTarget was found by

    CTarget(const CTarget&) = delete;
    CTarget& operator=(const CTarget&) = delete;
};

} // namespace brv
