#pragma once

#include <atomic>
#include <cstdint>

#include "Core/Base/CAllocator.h"
#include "Core/Base/COrderedMap.h"
#include "Other/Interface/CParamInterfaceBaseConnector.h"

namespace brv {

class CParamInterfaceClientConnectorUni;
struct CTypeHandlers;

/// Type "other:param-interface-base-connector-uni": the base connector for editors in the
/// same process. Each editor's client connector attaches under a client id of its own, 0
/// for the first, then 1, 2 ... never given twice (also after a client left), so that the
/// ids an editor makes (client id × 65536 + a running count) never meet another editor's.
/// A client id travels in the upper 16 bits of those ids: at most kMaxClientId + 1 clients
/// attach over the connector's life; later ones are refused.
///
/// sendToClient queues a copy of a block with one client, or for -1 with every client in
/// ascending id order; the sender keeps its block. It only queues: no client handler runs
/// inside it, so a sender's locks never wrap an editor's handlers.
///
/// Its clients reach it through a shared link (CLink) that they hold a reference to. The
/// destructor cuts the link, so a client connector that outlives this connector (an editor
/// still open while its instance goes) finds no base: its sends return false.
///
/// Owned by its parent in the instance's tree; the client connectors are not owned.
/// Locks: the link's lock (held by a client through a whole request), connectorLock, the
/// base object's lock, ... then clientMapLock (sendToClient, attach, detach), then a client
/// connector's queue lock. Threads: any but the audio thread.
class CParamInterfaceBaseConnectorUni : public CParamInterfaceBaseConnector
{
public:
    /// The largest client id: ids above it would not fit the upper 16 bits of an editor's ids.
    static constexpr int32_t kMaxClientId = 0x7FFF;

    /// What a client connector holds of its base connector: a lock and the connector's
    /// address, null once the connector is gone. Counted: the base connector holds one
    /// reference and each attached client one; the last release deletes it.
    struct CLink : public CPooled
    {
        CCriticalSection lock{CCriticalSection::kDefaultSpinCount};
        CParamInterfaceBaseConnectorUni* connector = nullptr;   // null once cut
        std::atomic<int32_t> references{1};

        void retain() { references.fetch_add(1, std::memory_order_relaxed); }
        /// Drops one reference; the last deletes the link.
        void release();
    };

    CParamInterfaceBaseConnectorUni();
    /// Cuts the link (waiting for a request in progress), forgets every client, then frees
    /// the client map and its reference to the link.
    ~CParamInterfaceBaseConnectorUni() override;

    using CParamInterfaceBaseConnector::sendToClient;
    void sendToClient(int32_t clientId, const uint8_t* bytes, int32_t count) override;

    /// Enters client (borrowed) under the next client id, written to *clientId, under
    /// clientMapLock. Fails with "No client id is left ..." once kMaxClientId was given.
    [[nodiscard]] CErrorChain* attachClient(CParamInterfaceClientConnectorUni* client, int32_t* clientId);
    /// Removes clientId from the client map (an absent id changes nothing).
    void detachClient(int32_t clientId);
    /// The number of attached clients, read under clientMapLock.
    int32_t clientCount();

    /// The type's factory; its handler map is the plain one (CObject::buildHandlerMap).
    static CObject* create(CTypeHandlers* handlers);

    CLink* link;                                       // owned together with the clients
    CCriticalSection clientMapLock{CCriticalSection::kDefaultSpinCount};
    int32_t lastClientId = -1;
    CIntMap<CParamInterfaceClientConnectorUni*> clients;   // id -> client, not owned

private:
    CParamInterfaceBaseConnectorUni(const CParamInterfaceBaseConnectorUni&) = delete;
    CParamInterfaceBaseConnectorUni& operator=(const CParamInterfaceBaseConnectorUni&) = delete;
};

} // namespace brv
