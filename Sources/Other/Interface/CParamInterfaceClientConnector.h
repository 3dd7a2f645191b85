#pragma once

#include <cstdint>

#include "Core/Base/CSmallArray.h"
#include "Core/Objects/CObject.h"
#include "Platform/CCriticalSection.h"

namespace brv {

class CDataBuffer;
class CDispatchScratch;
class CParamInterfaceReceiver;
struct CTypeHandlers;

/// An editor's end of the parameter interface's transport: it sends the client object's
/// requests to the base side (sendToBase, in a derived class) and queues the base side's
/// answers and notices until the editor's thread hands them to the client object.
///
/// Delivery. queueBaseData appends a block to the pending queue, from whatever thread the
/// base side sends on, and posts the event "process-base-data-proxy" to the editor's thread
/// anchor (the editor's root "ui", a CStdEventBridge); the handler "process-base-data" then
/// runs the client object's handler of every pending block in arrival order. The event is
/// always posted, never run inside the send: a sender holds the base side's locks (and a
/// writer a parameter's), and an editor's handler must never run under them. An answer to a
/// request is still handled before the request returns: sendToBase runs the queue itself,
/// on the editor's thread, once the base side's locks are left. Each run takes every block
/// queued so far, so the posted events of a batch that was already handled do nothing.
///
/// Owned by its parent in the editor's tree; owns its pending blocks; the client object is
/// borrowed. Threads: queueBaseData from any thread but the audio thread; everything else on
/// the editor's thread. Locks: connectorLock, then the client object's objectLock, then the
/// client's requests (the base side's locks); queueLock is a leaf held only to append or take
/// the queue.
class CParamInterfaceClientConnector : public CObject
{
public:
    /// The event that carries a pending queue to the editor's thread, and its handler.
    static constexpr const char* kProxyEvent = "process-base-data-proxy";
    static constexpr const char* kProcessHandler = "process-base-data";

    CParamInterfaceClientConnector() = default;
    /// Deletes the pending blocks unhandled.
    ~CParamInterfaceClientConnector() override;

    /// CObject::init, then listens to its own kProxyEvent with kProcessHandler.
    [[nodiscard]] CErrorChain* init() override;

    /// Hands block (the caller keeps it) to the base side, which runs its handler before
    /// this returns; then, on the editor's thread, runs what the base side queued meanwhile.
    /// True when the base side handled it without error; a failure is not logged.
    virtual bool sendToBase(CDataBuffer& block) = 0;

    /// The handler "process-base-data": takes the pending queue and runs the client object's
    /// handler of each block in arrival order, repeating while more arrives. The first failure
    /// (no client object: "No client object defined."; an unreadable command name, an unknown
    /// command, a failing handler) gets this connector's location line, ends the run (the
    /// blocks taken with it are deleted) and is returned. A run nested in a handler of an
    /// outer run does nothing: the outer one takes what arrives.
    [[nodiscard]] virtual CErrorChain* onProcessBaseData();

    /// Appends a block that takes block's data over, then posts kProxyEvent; a failing post
    /// is logged and the block waits for the next run. block is left empty (size 0), holding
    /// the room of a block handled earlier when one was kept: a sender that keeps its block
    /// fills that room again (CDataBuffer::reuse).
    void queueBaseData(CDataBuffer& block);

    /// Registers the client object (borrowed) under connectorLock and returns the client id.
    int32_t registerClientObject(CParamInterfaceReceiver* client);
    /// Clears the registration of client under connectorLock (another object's stays).
    void unregisterClientObject(CParamInterfaceReceiver* client);
    /// Blocks waiting, read under queueLock.
    int32_t pendingCount();

    /// The builder of the connector types: "release-child-bridged" and "process-base-data".
    static void buildHandlerMap(CTypeHandlers* handlers);

    int32_t clientId = -1;          // given when the connector attaches
    CCriticalSection connectorLock{CCriticalSection::kDefaultSpinCount};
    CParamInterfaceReceiver* clientObject = nullptr;   // not owned
    CCriticalSection queueLock{CCriticalSection::kDefaultSpinCount};
    CSmallArray<CDataBuffer*, 4>* pendingQueue = nullptr;   // owned, with its blocks; null when empty
    bool processing = false;        // a run is under way (connectorLock)
    // What the steady stream of answers (a meter's at every frame) reuses instead of asking
    // the allocator: a drained queue and the emptied holders of handled blocks (queueLock),
    // and the proxy event's dispatch storage (proxyLock; a thread that finds it taken posts
    // as a plain dispatch instead of waiting).
    CSmallArray<CDataBuffer*, 4>* spareQueue = nullptr;     // owned, empty
    CSmallArray<CDataBuffer*, 8> spareBlocks;               // owned, empty holders
    CCriticalSection proxyLock{CCriticalSection::kDefaultSpinCount};
    CDispatchScratch* proxyDispatch = nullptr;              // owned
    bool proxyInUse = false;                                // (proxyLock)

protected:
    /// Runs the pending queue now when the calling thread is this connector's thread
    /// anchor; the failure of that run is logged.
    void processOnEditorThread();

private:
    using CQueue = CSmallArray<CDataBuffer*, 4>;
    static void deleteQueue(CQueue* queue);
    CQueue* takeQueue();
    /// Frees the blocks of a handled queue and keeps the queue and the blocks' holders for
    /// the next answers (within bounds; the rest is deleted).
    void recycleQueue(CQueue* queue);
    /// Posts kProxyEvent.
    void postProxyEvent();

    CParamInterfaceClientConnector(const CParamInterfaceClientConnector&) = delete;
    CParamInterfaceClientConnector& operator=(const CParamInterfaceClientConnector&) = delete;
};

} // namespace brv
