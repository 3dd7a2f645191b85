#pragma once

#include <atomic>
#include <cstdint>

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
/// Delivery. queueBaseData appends a copy of a block's bytes to the pending queue, from
/// whatever thread the base side sends on, and posts the event "process-base-data-proxy" to
/// the editor's thread anchor (the editor's root "ui", a CStdEventBridge); the handler "process-base-data" then
/// runs the client object's handler of every pending block in arrival order. The event is
/// always posted, never run inside the send: a sender holds the base side's locks (and a
/// writer a parameter's), and an editor's handler must never run under them. An answer to a
/// request is still handled before the request returns: sendToBase runs the queue itself,
/// on the editor's thread, once the base side's locks are left. Each run takes every block
/// queued so far, so the posted events of a batch that was already handled do nothing. A
/// block queued on the editor's thread while such a request is under way is not posted: the
/// request's own run handles it, and what that run leaves waiting is posted when it ends.
/// The queue's bytes and the taken batch's are kept from batch to batch: a steady stream of
/// notices (a value echoed at every step of a drag) takes nothing from the allocator for
/// them once the first batches have grown them.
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
    /// handler of each block in arrival order. Blocks queued while it runs are left for
    /// their own event (posted when they are queued, or when the editor's request that
    /// queued them ends), so one run is bounded by what waited when it began. The first failure
    /// (no client object: "No client object defined."; an unreadable command name, an unknown
    /// command, a failing handler) gets this connector's location line, ends the run (the
    /// blocks taken with it are deleted) and is returned. A run nested in a handler of an
    /// outer run does nothing: what arrives waits for its event.
    [[nodiscard]] virtual CErrorChain* onProcessBaseData();

    /// Appends a copy of the count bytes at bytes as one block (the caller keeps them), then
    /// posts kProxyEvent; a failing post is logged and the block waits for the next run. When
    /// no memory is left for the copy, the block is dropped and that is logged.
    void queueBaseData(const uint8_t* bytes, int32_t count);

    /// Registers the client object (borrowed) under connectorLock and returns the client id.
    int32_t registerClientObject(CParamInterfaceReceiver* client);
    /// Clears the registration of client under connectorLock (another object's stays).
    void unregisterClientObject(CParamInterfaceReceiver* client);
    /// Blocks waiting, read under queueLock.
    int32_t pendingCount();
    /// A copy of the bytes of the index-th block waiting (in arrival order) in copy, read under
    /// queueLock; false, and copy empty, when there is no such block.
    bool copyPendingBlock(int32_t index, CDataBuffer& copy);

    /// The builder of the connector types: "release-child-bridged" and "process-base-data".
    static void buildHandlerMap(CTypeHandlers* handlers);

    int32_t clientId = -1;          // given when the connector attaches
    CCriticalSection connectorLock{CCriticalSection::kDefaultSpinCount};
    CParamInterfaceReceiver* clientObject = nullptr;   // not owned
    CCriticalSection queueLock{CCriticalSection::kDefaultSpinCount};
    bool processing = false;        // a run is under way (connectorLock)
    // The proxy event's dispatch storage, which a steady stream of answers (a meter's at
    // every frame) reuses instead of asking the allocator (proxyLock; a thread that finds it
    // taken posts as a plain dispatch instead of waiting).
    CCriticalSection proxyLock{CCriticalSection::kDefaultSpinCount};
    CDispatchScratch* proxyDispatch = nullptr;              // owned
    bool proxyInUse = false;                                // (proxyLock)

protected:
    /// Whether the calling thread is this connector's thread anchor's.
    bool isOnEditorThread();
    /// For a request sent on the editor's thread, which runs the queue itself before it
    /// returns: begin before the base side is called, end after the run (it posts the event
    /// for what is still waiting then).
    void beginEditorRequest() { editorRequests.fetch_add(1, std::memory_order_relaxed); }
    void endEditorRequest();

private:
    /// Blocks in arrival order, each its byte count, then its bytes (16-byte aligned), in one
    /// block of the allocator that is kept when emptied.
    struct CBlockRun
    {
        uint8_t* bytes = nullptr;   // owned
        int32_t room = 0;
        int32_t used = 0;
        int32_t blocks = 0;
    };
    /// Appends count bytes at data to run as one block; false when no memory is left.
    static bool appendBlock(CBlockRun& run, const uint8_t* data, int32_t count);
    /// Moves the pending blocks into taken (which is empty), under queueLock; false when none
    /// is waiting.
    bool takeQueue();

    CBlockRun pending;              // under queueLock
    CBlockRun taken;                // the batch a run handles (connectorLock)
    std::atomic<int32_t> editorRequests{0};   // requests of the editor's thread under way (written by it)

    /// Posts kProxyEvent; a failing post is logged.
    void postProxyEvent();

    CParamInterfaceClientConnector(const CParamInterfaceClientConnector&) = delete;
    CParamInterfaceClientConnector& operator=(const CParamInterfaceClientConnector&) = delete;
};

} // namespace brv
