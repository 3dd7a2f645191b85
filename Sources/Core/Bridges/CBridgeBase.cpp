#include "Core/Bridges/CBridgeBase.h"

#include "Core/Bridges/CBridge.h"
#include "Core/Bridges/CBridgeRegistry.h"
#include "Core/Base/CSmallArray.h"

namespace brv {

CBridgeBase::CBridgeBase()
{
    CBridgeRegistry::CBucket& bucket = CBridgeRegistry::instance().bucketOf(this);
    CLockScope scope(bucket.lock);
    bucket.bases.findOrInsert(this);
}

CBridgeBase::~CBridgeBase()
{
    // Lock order: bucket, then base (the order in which bridges take them; no bridge lock
    // is taken here). The bucket lock is held until every bridge is cut loose: a bridge
    // that wants to leave, move or die while this runs waits for the bucket lock and then
    // finds this base gone. Were the bucket lock given up earlier, such a bridge could
    // finish (and be freed, or be filed at another base) before this loop reached it.
    CBridgeRegistry::CBucket& bucket = CBridgeRegistry::instance().bucketOf(this);
    bucket.lock.enter();
    COrderedMap<const CBridgeBase*, uint8_t>::Node* entry = bucket.bases.find(this);
    if (entry != bucket.bases.end())
        bucket.bases.erase(entry);

    lock.enter();
    for (COrderedMap<int64_t, CClientEntry>::Node* client : clients) {
        for (COrderedMap<CBridge*, uint8_t>::Node* filed : client->value.bridges)
            filed->key->base.store(nullptr);
    }
    lock.leave();
    bucket.lock.leave();

    clients.clear();
}

int64_t CBridgeBase::getKey(int64_t key)
{
    return key;
}

void CBridgeBase::notify(const CBridgeNotice* notice)
{
    CLockScope scope(lock);
    callBridges(notice);
}

bool CBridgeBase::tryNotify(const CBridgeNotice* notice)
{
    if (!lock.tryEnter())
        return false;
    callBridges(notice);
    lock.leave();
    return true;
}

void CBridgeBase::callBridges(const CBridgeNotice* notice)
{
    const int64_t key = notice != nullptr ? notice->key : 0;
    COrderedMap<int64_t, CClientEntry>::Node* client = clients.find(key);
    if (client == clients.end())
        return;

    // Should a call detach bridges of this key all the same (the lock is re-entrant on this
    // thread), the walk must not stand on a freed node: it goes over a copy and asks the
    // entry again before each call.
    CSmallArray<CBridge*, 16> called;
    called.reserve(client->value.bridges.size());
    for (COrderedMap<CBridge*, uint8_t>::Node* filed : client->value.bridges)
        called.append(filed->key);

    for (CBridge* bridge : called) {
        client = clients.find(key);
        if (client == clients.end())
            return;
        if (client->value.bridges.find(bridge) == client->value.bridges.end())
            continue;
        bridge->onNotify(notice);
    }
}

void CBridgeBase::detach(CBridge* bridge, int64_t key)
{
    CLockScope scope(lock);
    COrderedMap<int64_t, CClientEntry>::Node* client = clients.find(key);
    if (client == clients.end())
        return;
    COrderedMap<CBridge*, uint8_t>::Node* filed = client->value.bridges.find(bridge);
    if (filed == client->value.bridges.end())
        return;
    client->value.bridges.erase(filed);
    if (client->value.bridges.isEmpty())
        clients.erase(client);
}

bool CBridgeBase::file(CBridge* bridge, int64_t key)
{
    CLockScope scope(lock);
    COrderedMap<int64_t, CClientEntry>::Node* client = clients.findOrInsert(key);
    if (client == nullptr)
        return false;
    if (client->value.bridges.findOrInsert(bridge) == nullptr) {
        // An entry exists only while it holds a bridge.
        if (client->value.bridges.isEmpty())
            clients.erase(client);
        return false;
    }
    return true;
}

int32_t CBridgeBase::bridgeCount(int64_t key)
{
    CLockScope scope(lock);
    COrderedMap<int64_t, CClientEntry>::Node* client = clients.find(key);
    return client == clients.end() ? 0 : client->value.bridges.size();
}

int32_t CBridgeBase::keyCount()
{
    CLockScope scope(lock);
    return clients.size();
}

} // namespace brv
