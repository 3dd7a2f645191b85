#pragma once

#include <cstdint>

#include "Core/Base/CAllocator.h"
#include "Core/Base/COrderedMap.h"
#include "Core/Base/CSmallArray.h"
#include "Core/Base/CString.h"
#include "Core/Base/CErrorChain.h"
#include "Platform/CCriticalSection.h"

namespace brv {

class CAudioVizData;
class COutputStream;

/// A packet published into an export slot, with the instances that have read it.
struct CAudioVizSlotPacket : CPooled
{
    double time = 0.0;                     // the owner's audio time at publication, seconds
    CAudioVizData* packet = nullptr;       // owned
    CSmallArray<int32_t, 4> delivered;     // instance numbers that have read it
    int32_t consumers = 0;                 // subscriptions to its name when it was published
    CAudioVizSlotPacket* newer = nullptr;
    CAudioVizSlotPacket* older = nullptr;
};

/// The published packets of one name in one slot, oldest to newest.
struct CAudioVizSlotPacketList
{
    CAudioVizSlotPacket* oldest = nullptr;
    CAudioVizSlotPacket* newest = nullptr;
};

/// One of the 48 export slots.
struct CAudioVizSlot
{
    /// Guards free, owner and packetLists.
    CCriticalSection packetLock{CCriticalSection::kDefaultSpinCount};
    uint8_t free = 1;
    int32_t owner = -1;                    // instance number of the owner, -1 when free
    /// Guards pendingDeltas.
    CCriticalSection deltaLock{CCriticalSection::kDefaultSpinCount};
    /// Subscriptions added (+) and removed (-) since the owner last looked; owned, or null.
    CStringMap<int32_t>* pendingDeltas = nullptr;
    /// Net subscriptions per name; kept by the owner only (its audio thread), no lock. Owned.
    CStringMap<int32_t>* listeners = nullptr;
    /// Published packets per name; owned, or null.
    CStringMap<CAudioVizSlotPacketList>* packetLists = nullptr;
};

/// The process-wide store of 48 visualisation export slots that the plug-in instances of one
/// process share: an instance claims a slot, publishes copies of its sources' packets into
/// it and a name for it; any instance subscribes to names in a slot and reads the copies.
/// The rules of when to do what belong to the collector (CAudioVizCollector); this class only
/// stores and hands over.
///
/// Made by the first collector that exports (attach), freed when the library unloads. Slot
/// indices run from 0 to 47; an index outside that range means no slot: claims return null,
/// other operations do nothing.
///
/// Locks: the manager lock (re-entrant) guards names, owners and the names version; each
/// slot's packet lock and delta lock guard its fields as noted. No operation holds two slots'
/// locks at once.
class CAudioVizSlotManager : public CPooled
{
public:
    static constexpr int32_t kSlotCount = 48;
    /// Published packets older than this (seconds of the owner's audio time) expire.
    static constexpr double kExpirySeconds = 0.75;

    /// The process's manager, made on first use, and a new instance number (1, 2, ...; never
    /// reused) in *instanceNumber. Null only when memory was refused.
    static CAudioVizSlotManager* attach(int32_t* instanceNumber);
    /// Frees the process's manager (library unload; tests). No collector may use it any more.
    static void freeProcessManager();

    static bool isSlotIndex(int32_t index) { return index >= 0 && index < kSlotCount; }
    /// The slot of index, or null outside 0 to 47.
    CAudioVizSlot* slot(int32_t index) { return isSlotIndex(index) ? &slots[index] : nullptr; }

    /// Makes instance the owner of slot index when it is free; null when it is owned.
    CAudioVizSlot* claimSlot(int32_t index, int32_t instance);
    /// Frees slot and deletes its published packets; its subscriptions stay.
    void releaseSlot(CAudioVizSlot* slot);
    /// Appends packet (ownership passes) as the newest of name's list.
    void pushSlotPacket(CAudioVizSlot* slot, const CString& name, CAudioVizData* packet, double time,
                        int32_t consumers);
    /// Deletes, per name, the oldest packets published before now - kExpirySeconds.
    void expireSlotPackets(CAudioVizSlot* slot, double now);
    /// Deletes every published packet of slot.
    void clearSlotPackets(CAudioVizSlot* slot);
    /// Counts a subscription to name in slot index in (+1) or out (-1); a sum of 0 leaves no
    /// entry.
    void addSlotDelta(int32_t index, const CString& name);
    void removeSlotDelta(int32_t index, const CString& name);
    /// Sets the name of slot index and its owner; true when the text changed.
    bool setSlotName(int32_t index, const CString& text, int32_t owner);
    /// Makes the names instance owns exactly those of names (slot index to text); true when
    /// anything changed.
    bool setInstanceSlotNames(const CIntMap<CString>& names, int32_t instance);
    /// The "export-slot-names" body: the count of named slots, then {u32 index, string name}
    /// in ascending index.
    [[nodiscard]] CErrorChain* writeSlotNames(COutputStream& output);
    /// The names version (raised by every change of a name), read under the manager lock.
    int32_t getNamesVersion();

    // --- fields, in this order

    CCriticalSection lock{CCriticalSection::kDefaultSpinCount};
    int32_t namesVersion = 0;
    CString names[kSlotCount];
    int32_t nameOwners[kSlotCount];
    CAudioVizSlot slots[kSlotCount];
    int32_t instanceCount = 0;    // guarded by the process-wide creation lock

    CAudioVizSlotManager();
    ~CAudioVizSlotManager();

private:
    void addDelta(int32_t index, const CString& name, int32_t delta);
    /// Deletes every list of slot's packet lists. Under its packet lock.
    static void deletePacketLists(CAudioVizSlot& slot);

    CAudioVizSlotManager(const CAudioVizSlotManager&) = delete;
    CAudioVizSlotManager& operator=(const CAudioVizSlotManager&) = delete;
};

} // namespace brv
