#include "Core/CNotifyServer.h"

#include "Core/COrderedMap.h"
#include "Core/StaticInit.h"

namespace brv {
namespace {

// The servers of the process by identifier. Its lock also guards the identifier counter,
// so that identifiers and registry entries are handed out together.
struct CServerRegistry
{
    CCriticalSection lock;
    CIntMap<CNotifyServer*> servers;
    int32_t lastIdentifier = 0;
};

CServerRegistry g_notifyServers BRV_STATIC_ORDER(kStaticNotifyServers);

} // namespace

CNotifyServer::CNotifyServer()
{
    CLockScope scope(g_notifyServers.lock);
    identifier = ++g_notifyServers.lastIdentifier;
    g_notifyServers.servers.findOrInsert(identifier)->value = this;
}

CNotifyServer::~CNotifyServer()
{
    CLockScope scope(g_notifyServers.lock);
    CIntMap<CNotifyServer*>::Node* node = g_notifyServers.servers.find(identifier);
    if (node != g_notifyServers.servers.end() && node->value == this)
        g_notifyServers.servers.erase(node);
}

int32_t CNotifyServer::takeObjectId()
{
    CLockScope scope(idLock);
    return objectIdCounter++;
}

int32_t CNotifyServer::registeredServerCount()
{
    CLockScope scope(g_notifyServers.lock);
    return g_notifyServers.servers.size();
}

} // namespace brv
