/*
 * Carries blocks from the base object to the editors' client connectors and gives each client its
 * id. attachClient enters a client in the map, sendToClient queues to it, and detachClient removes
 * it before telling the base object. The map's lock guards all three, while the counted link has
 * its own lock and can outlive the connector.
 */
#include "Other/Interface/CParamInterfaceBaseConnectorUni.h"

#include "Core/Base/CDataBuffer.h"
#include "Core/Base/CErrorChain.h"
#include "Core/Base/CString.h"
#include "Other/Interface/CParamInterfaceClientConnectorUni.h"

namespace brv {

void CParamInterfaceBaseConnectorUni::CLink::release()
{
    // fetch_sub returns the count before the subtraction, so 1 means that this call dropped the
    // last reference.
    if (references.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete this;
}

CParamInterfaceBaseConnectorUni::CParamInterfaceBaseConnectorUni() : link(new CLink())
{
    if (link != nullptr)   // out of memory: create refuses this connector
        link->connector = this;
}

CParamInterfaceBaseConnectorUni::~CParamInterfaceBaseConnectorUni()
{
    if (link == nullptr)
        return;
    {
        // A client's request holds the link's lock throughout, so none is under way after.
        CLockScope scope(link->lock);
        link->connector = nullptr;
    }
    {
        CLockScope scope(clientMapLock);
        clients.clear();
    }
    // The scope on link->lock has to be closed by now: the lock is a member of the link, which
    // this call may delete.
    link->release();
}

CObject* CParamInterfaceBaseConnectorUni::create(CTypeHandlers* handlers)
{
    auto* made = new CParamInterfaceBaseConnectorUni();
    if (made != nullptr && made->link == nullptr) {
        delete made;
        made = nullptr;
    }
    return withTypeHandlers(made, handlers);
}

void CParamInterfaceBaseConnectorUni::sendToClient(int32_t clientId, const uint8_t* bytes, int32_t count)
{
    // Held while queueing, so detachClient cannot remove a client, and return, while its pointer
    // is in use here.
    CLockScope scope(clientMapLock);
    if (clientId != -1) {
        auto* node = clients.find(clientId);
        if (node != clients.end())
            node->value->queueBaseData(bytes, count);
        return;
    }
    for (auto* node : clients)
        node->value->queueBaseData(bytes, count);
}

CErrorChain* CParamInterfaceBaseConnectorUni::attachClient(CParamInterfaceClientConnectorUni* client,
                                                           int32_t* clientId)
{
    CLockScope scope(clientMapLock);
    // The last id given is 0x7FFF, or 32767, to the 32768th client; the next call is refused, even
    // if earlier clients have left.
    if (lastClientId >= kMaxClientId)
        return BRV_ERROR(fullName,
                         "@brvstr_CParamInterfaceBaseConnectorUni_attachClient_NoClientId No client id is left "
                         "(%1 clients have attached).",
                         CString::fromInt(kMaxClientId + 1, 0, 10));
    auto* node = clients.findOrInsert(lastClientId + 1);
    if (node == nullptr)
        return BRV_ERROR(fullName, "@brvstr_CParamInterfaceBaseConnectorUni_attachClient_NoMemory Out of memory.");
    // Raised only after the insert succeeded, so running out of memory uses up no id. The first
    // client takes it from -1 to 0.
    ++lastClientId;
    node->value = client;
    *clientId = lastClientId;
    return nullptr;
}

void CParamInterfaceBaseConnectorUni::detachClient(int32_t clientId)
{
    {
        CLockScope scope(clientMapLock);
        auto* node = clients.find(clientId);
        if (node != clients.end())
            clients.erase(node);
    }
    // Outside the client map's lock: the base takes its undo lock, under which it sends to
    // clients (and so takes the client map's lock) itself.
    clientDetached(clientId);
}

int32_t CParamInterfaceBaseConnectorUni::clientCount()
{
    CLockScope scope(clientMapLock);
    return clients.size();
}

} // namespace brv
