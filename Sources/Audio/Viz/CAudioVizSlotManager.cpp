/*
 * Keeps the process's one slot manager and carries out its slot, packet, subscription and name
 * operations. Packets pushed into a claimed slot are chained per name from oldest to newest, and
 * leave through expiry, clearing or release of the slot. Subscription changes gather as sums in a
 * separate map under their own lock, so subscribers do not contend with packet traffic. Names and
 * their owners are a third, independent group under the manager lock, where a version number tells
 * readers that something changed.
 */
#include "Audio/Viz/CAudioVizSlotManager.h"

#include "Audio/Viz/CAudioVizData.h"
#include "Core/Base/StaticInit.h"
#include "Core/Streams/COutputStream.h"

namespace brv {

namespace {

// The process's manager and the lock under which it is made and numbers are handed out.
// Freed when the library unloads, after every instance is gone.
class CManagerHolder
{
public:
    CManagerHolder() = default;
    ~CManagerHolder() { free(); }

    // Resetting the pointer lets a later attach make a new manager and turns a repeated call, such
    // as the destructor's, into a delete of null.
    void free()
    {
        CLockScope hold(lock);
        delete manager;
        manager = nullptr;
    }

    CCriticalSection lock{CCriticalSection::kDefaultSpinCount};
    CAudioVizSlotManager* manager = nullptr;

private:
    CManagerHolder(const CManagerHolder&) = delete;
    CManagerHolder& operator=(const CManagerHolder&) = delete;
};

CManagerHolder g_slotManager BRV_STATIC_ORDER(kStaticVizCollector);

void deleteList(CAudioVizSlotPacketList& list)
{
    for (CAudioVizSlotPacket* record = list.oldest; record != nullptr;) {
        // Read before the delete, because the link is part of the record.
        CAudioVizSlotPacket* newer = record->newer;
        CAudioVizData::releasePacket(record->packet);
        delete record;
        record = newer;
    }
    list.oldest = nullptr;
    list.newest = nullptr;
}

} // namespace

// -1 means no owner; instance numbers start at 1, so it matches no instance.
CAudioVizSlotManager::CAudioVizSlotManager()
{
    for (int32_t& owner : nameOwners)
        owner = -1;
}

// Takes no slot lock, so no other thread may still be using the manager.
CAudioVizSlotManager::~CAudioVizSlotManager()
{
    for (CAudioVizSlot& s : slots) {
        deletePacketLists(s);
        delete s.pendingDeltas;
        delete s.listeners;
    }
}

CAudioVizSlotManager* CAudioVizSlotManager::attach(int32_t* instanceNumber)
{
    CLockScope hold(g_slotManager.lock);
    if (g_slotManager.manager == nullptr)
        g_slotManager.manager = new CAudioVizSlotManager();
    CAudioVizSlotManager* manager = g_slotManager.manager;
    if (manager != nullptr)
        *instanceNumber = ++manager->instanceCount;
    return manager;
}

void CAudioVizSlotManager::freeProcessManager()
{
    g_slotManager.free();
}

CAudioVizSlot* CAudioVizSlotManager::claimSlot(int32_t index, int32_t instance)
{
    CAudioVizSlot* s = slot(index);
    if (s == nullptr)
        return nullptr;
    CLockScope hold(s->packetLock);
    // Tested and set under one hold of the lock, so of two instances claiming together only one
    // gets the slot.
    if (s->free != 1)
        return nullptr;
    s->free = 0;
    s->owner = instance;
    return s;
}

void CAudioVizSlotManager::releaseSlot(CAudioVizSlot* s)
{
    if (s == nullptr)
        return;
    CLockScope hold(s->packetLock);
    s->free = 1;
    s->owner = -1;
    deletePacketLists(*s);
}

// The map holds bare pointers to records, so each list is emptied before the map goes. The next
// push makes a new map.
void CAudioVizSlotManager::deletePacketLists(CAudioVizSlot& s)
{
    if (s.packetLists == nullptr)
        return;
    for (auto* node : *s.packetLists)
        deleteList(node->value);
    delete s.packetLists;
    s.packetLists = nullptr;
}

void CAudioVizSlotManager::clearSlotPackets(CAudioVizSlot* s)
{
    if (s == nullptr)
        return;
    CLockScope hold(s->packetLock);
    deletePacketLists(*s);
}

// The packet is owned here from the call on, so each path that cannot store it releases it
// instead.
void CAudioVizSlotManager::pushSlotPacket(CAudioVizSlot* s, const CString& name, CAudioVizData* packet, double time,
                                          int32_t consumers)
{
    if (s == nullptr || packet == nullptr) {
        CAudioVizData::releasePacket(packet);
        return;
    }
    CLockScope hold(s->packetLock);
    if (s->packetLists == nullptr)
        s->packetLists = new CStringMap<CAudioVizSlotPacketList>();
    auto* node = s->packetLists != nullptr ? s->packetLists->findOrInsert(name) : nullptr;
    auto* record = node != nullptr ? new CAudioVizSlotPacket() : nullptr;
    if (record == nullptr) {
        packet->release();
        return;
    }
    record->time = time;
    record->packet = packet;
    record->consumers = consumers;
    CAudioVizSlotPacketList& list = node->value;
    record->older = list.newest;
    if (list.newest != nullptr)
        list.newest->newer = record;
    else
        list.oldest = record;
    list.newest = record;
}

void CAudioVizSlotManager::expireSlotPackets(CAudioVizSlot* s, double now)
{
    if (s == nullptr)
        return;
    const double limit = now - kExpirySeconds;
    CLockScope hold(s->packetLock);
    if (s->packetLists == nullptr)
        return;
    for (auto* node : *s->packetLists) {
        CAudioVizSlotPacketList& list = node->value;
        while (list.oldest != nullptr && list.oldest->time < limit) {
            CAudioVizSlotPacket* record = list.oldest;
            list.oldest = record->newer;
            if (list.oldest != nullptr)
                list.oldest->older = nullptr;
            else
                list.newest = nullptr;
            CAudioVizData::releasePacket(record->packet);
            delete record;
        }
    }
}

// Changes to one name collapse into a sum: +1, +1, -1 leaves 1, while +1, -1 erases the entry. A
// removal that comes first is stored as -1, so sums may be negative.
void CAudioVizSlotManager::addDelta(int32_t index, const CString& name, int32_t delta)
{
    CAudioVizSlot* s = slot(index);
    if (s == nullptr)
        return;
    CLockScope hold(s->deltaLock);
    if (s->pendingDeltas == nullptr)
        s->pendingDeltas = new CStringMap<int32_t>();
    if (s->pendingDeltas == nullptr)
        return;
    auto* node = s->pendingDeltas->find(name);
    if (node == s->pendingDeltas->end()) {
        auto* added = s->pendingDeltas->findOrInsert(name, delta);
        (void)added;
        return;
    }
    node->value += delta;
    if (node->value == 0)
        s->pendingDeltas->erase(node);
}

void CAudioVizSlotManager::addSlotDelta(int32_t index, const CString& name)
{
    addDelta(index, name, 1);
}

void CAudioVizSlotManager::removeSlotDelta(int32_t index, const CString& name)
{
    addDelta(index, name, -1);
}

bool CAudioVizSlotManager::setSlotName(int32_t index, const CString& text, int32_t owner)
{
    if (!isSlotIndex(index))
        return false;
    CLockScope hold(lock);
    // Ownership moves even when the text is the same, but the version then stays as it was.
    nameOwners[index] = owner;
    if (names[index] == text)
        return false;
    names[index] = text;
    ++namesVersion;
    return true;
}

// Clears the instance's names absent from given, then takes over those listed, even from another
// owner. If instance 2 owns slots 3 and 5 and gives 5 (unchanged) and 7, slot 3 is cleared, 5
// skipped and 7 set: two changes, yet the version rises once. A change of owner alone also counts.
bool CAudioVizSlotManager::setInstanceSlotNames(const CIntMap<CString>& given, int32_t instance)
{
    CLockScope hold(lock);
    int32_t changes = 0;
    for (int32_t i = 0; i < kSlotCount; ++i) {
        if (nameOwners[i] == instance && given.find(i) == given.end()) {
            nameOwners[i] = -1;
            names[i] = CString::emptyString;
            ++changes;
        }
    }
    for (auto* node : given) {
        const int32_t i = node->key;
        if (!isSlotIndex(i))
            continue;
        if (nameOwners[i] == instance && names[i] == node->value)
            continue;
        nameOwners[i] = instance;
        names[i] = node->value;
        ++changes;
    }
    if (changes == 0)
        return false;
    ++namesVersion;
    return true;
}

// One hold of the lock spans the counting and the writing, so the count written first matches the
// entries that follow.
CErrorChain* CAudioVizSlotManager::writeSlotNames(COutputStream& output)
{
    const CString& none = CString::emptyString;
    CLockScope hold(lock);
    uint32_t count = 0;
    for (const CString& name : names)
        if (!name.isEmpty())
            ++count;
    if (CErrorChain* e = output.writeUInt32(count))
        return BRV_PASS(e, none);
    for (int32_t i = 0; i < kSlotCount; ++i) {
        if (names[i].isEmpty())
            continue;
        if (CErrorChain* e = output.writeUInt32(static_cast<uint32_t>(i)))
            return BRV_PASS(e, none);
        if (CErrorChain* e = output.writeString(names[i]))
            return BRV_PASS(e, none);
    }
    return nullptr;
}

int32_t CAudioVizSlotManager::getNamesVersion()
{
    CLockScope hold(lock);
    return namesVersion;
}

} // namespace brv
