#include "Other/Interface/CParamInterfaceClientConnector.h"

#include <climits>
#include <cstring>

#include "Core/Base/CDataBuffer.h"
#include "Core/Base/CErrorChain.h"
#include "Core/Base/CString.h"
#include "Core/Objects/CAttrMap.h"
#include "Core/Objects/CDispatchScratch.h"
#include "Core/Objects/CNotifyServer.h"
#include "Other/Interface/CParamInterfaceReceiver.h"
#include "Platform/Thread.h"

namespace brv {

CParamInterfaceClientConnector::~CParamInterfaceClientConnector()
{
    freeBlock(pending.bytes);
    freeBlock(taken.bytes);
    CDispatchScratch::release(proxyDispatch);
}

CErrorChain* CParamInterfaceClientConnector::init()
{
    if (CErrorChain* error = CObject::init())
        return BRV_PASS(error, fullName);
    listenObject(fullName, CString(kProxyEvent), CString(kProcessHandler));
    return nullptr;
}

namespace {

// A block in a run: its byte count in a 16-byte head, then its bytes, padded to 16 bytes,
// so that every block's bytes start as aligned as a block of their own would.
constexpr int32_t kBlockHead = 16;

int64_t blockStride(int32_t count)
{
    return kBlockHead + ((int64_t{count} + 15) & ~int64_t{15});
}

} // namespace

bool CParamInterfaceClientConnector::appendBlock(CBlockRun& run, const uint8_t* data, int32_t count)
{
    const int64_t need = int64_t{run.used} + blockStride(count);
    if (need > INT32_MAX)
        return false;
    if (need > run.room) {
        // Doubling: a run that grows block by block moves its bytes a few times only.
        int64_t room = run.room > 0 ? int64_t{run.room} * 2 : 256;
        room = room < need ? need : (room > INT32_MAX ? INT32_MAX : room);
        auto* grown = static_cast<uint8_t*>(reallocateBlock(run.bytes, static_cast<size_t>(room)));
        if (grown == nullptr)
            return false;
        run.bytes = grown;
        run.room = static_cast<int32_t>(room);
    }
    std::memcpy(run.bytes + run.used, &count, 4);
    if (count > 0)
        std::memcpy(run.bytes + run.used + kBlockHead, data, static_cast<size_t>(count));
    run.used = static_cast<int32_t>(need);
    ++run.blocks;
    return true;
}

bool CParamInterfaceClientConnector::takeQueue()
{
    CLockScope scope(queueLock);
    if (pending.blocks == 0)
        return false;
    const CBlockRun handed = taken;
    taken = pending;
    pending = handed;
    pending.used = 0;
    pending.blocks = 0;
    return true;
}

void CParamInterfaceClientConnector::queueBaseData(const uint8_t* bytes, int32_t count)
{
    bool queued = false;
    {
        CLockScope scope(queueLock);
        queued = appendBlock(pending, bytes, count);
    }
    if (!queued) {
        CErrorChain::logAndFree(BRV_ERROR(fullName,
                                          "@brvstr_CParamInterfaceClientConnector_queueBaseData_NoMemory "
                                          "Out of memory: a message to the editor was dropped."));
        return;
    }
    // The editor's own request runs the queue when the base side returns: an event for the
    // block would find it handled.
    if (editorRequests.load(std::memory_order_relaxed) > 0 && isOnEditorThread())
        return;
    postProxyEvent();
}

void CParamInterfaceClientConnector::postProxyEvent()
{
    if (notifyServer == nullptr)
        return;
    const CString event(kProxyEvent);
    CErrorChain* error = nullptr;
    CDispatchScratch* kept = nullptr;
    if (proxyLock.tryEnter()) {
        if (!proxyInUse) {
            if (proxyDispatch == nullptr)
                proxyDispatch = new CDispatchScratch();
            kept = proxyDispatch;
        }
        if (kept != nullptr) {
            proxyInUse = true;
            error = notifyServer->dispatchKept(*kept, fullName, event, true);
            proxyInUse = false;
        }
        proxyLock.leave();
    }
    if (kept == nullptr) {
        CAttrMap attributes;
        error = notifyServer->dispatch(fullName, event, attributes, true);
    }
    if (error != nullptr)
        CErrorChain::logAndFree(BRV_PASS(error, fullName));
}

void CParamInterfaceClientConnector::endEditorRequest()
{
    // What a failing run left, or a nested run could not take, waits for an event.
    if (editorRequests.fetch_sub(1, std::memory_order_relaxed) == 1 && pendingCount() > 0)
        postProxyEvent();
}

CErrorChain* CParamInterfaceClientConnector::onProcessBaseData()
{
    CLockScope scope(connectorLock);
    if (processing)
        return nullptr;
    processing = true;
    CErrorChain* failure = nullptr;
    // One batch: what was queued when the run began. What its handlers cause to be queued
    // (the echo of a write they make) waits for its own event, so a handler that answers
    // every echo with another write cannot hold the editor's thread in this run.
    if (takeQueue()) {
        if (clientObject == nullptr) {
            failure = BRV_ERROR(fullName, "@brvstr_CParamInterfaceClientConnector_onProcessBaseData_NoClientObject "
                                          "No client object defined.");
        } else {
            for (int32_t at = 0; at < taken.used && failure == nullptr;) {
                int32_t count = 0;
                std::memcpy(&count, taken.bytes + at, 4);
                failure = clientObject->runMessage(taken.bytes + at + kBlockHead, count, 0, fullName);
                at += static_cast<int32_t>(blockStride(count));
            }
        }
        // Handled or not, the batch is done with; its room serves the next.
        taken.used = 0;
        taken.blocks = 0;
    }
    processing = false;
    return failure;
}

bool CParamInterfaceClientConnector::isOnEditorThread()
{
    uint32_t thread = 0;
    CObjectEventBridge* bridge = nullptr;
    return findEventBridge(this, thread, bridge) != nullptr && thread == currentThreadId();
}

int32_t CParamInterfaceClientConnector::registerClientObject(CParamInterfaceReceiver* client)
{
    CLockScope scope(connectorLock);
    clientObject = client;
    return clientId;
}

void CParamInterfaceClientConnector::unregisterClientObject(CParamInterfaceReceiver* client)
{
    CLockScope scope(connectorLock);
    if (clientObject == client)
        clientObject = nullptr;
}

int32_t CParamInterfaceClientConnector::pendingCount()
{
    CLockScope scope(queueLock);
    return pending.blocks;
}

bool CParamInterfaceClientConnector::copyPendingBlock(int32_t index, CDataBuffer& copy)
{
    copy.release();
    CLockScope scope(queueLock);
    int32_t at = 0;
    for (int32_t i = 0; i < pending.blocks; ++i) {
        int32_t count = 0;
        std::memcpy(&count, pending.bytes + at, 4);
        if (i == index) {
            uint8_t* to = copy.allocate(count);
            if (to == nullptr)
                return false;
            if (count > 0)
                std::memcpy(to, pending.bytes + at + kBlockHead, static_cast<size_t>(count));
            return true;
        }
        at += static_cast<int32_t>(blockStride(count));
    }
    return false;
}

namespace {

CErrorChain* processBaseDataThunk(CObject* object)
{
    if (CErrorChain* error = static_cast<CParamInterfaceClientConnector*>(object)->onProcessBaseData())
        return BRV_PASS(error, CString::emptyString);
    return nullptr;
}

} // namespace

void CParamInterfaceClientConnector::buildHandlerMap(CTypeHandlers* handlers)
{
    CObject::buildHandlerMap(handlers);
    handlers->eventHandlers.setEventHandler(CString(kProcessHandler), &processBaseDataThunk);
}

} // namespace brv
