#include "Other/Interface/CParamInterfaceClientConnector.h"

#include "Core/Base/CDataBuffer.h"
#include "Core/Base/CErrorChain.h"
#include "Core/Base/CString.h"
#include "Core/Objects/CAttrMap.h"
#include "Core/Objects/CDispatchScratch.h"
#include "Core/Objects/CNotifyServer.h"
#include "Other/Interface/CParamInterfaceReceiver.h"
#include "Platform/Thread.h"

namespace brv {

namespace {

// The most holders of handled blocks kept for the next answers: what a busy frame queues.
constexpr int32_t kMaxSpareBlocks = 64;
// The largest room a handled block keeps: a meter's answer fits many times over.
constexpr size_t kMaxKeptBlockBytes = 4096;

} // namespace

CParamInterfaceClientConnector::~CParamInterfaceClientConnector()
{
    deleteQueue(pendingQueue);
    pendingQueue = nullptr;
    deleteQueue(spareQueue);
    spareQueue = nullptr;
    for (CDataBuffer* block : spareBlocks)
        delete block;
    spareBlocks.resize(0);
    CDispatchScratch::release(proxyDispatch);
}

CErrorChain* CParamInterfaceClientConnector::init()
{
    if (CErrorChain* error = CObject::init())
        return BRV_PASS(error, fullName);
    listenObject(fullName, CString(kProxyEvent), CString(kProcessHandler));
    return nullptr;
}

void CParamInterfaceClientConnector::deleteQueue(CQueue* queue)
{
    if (queue == nullptr)
        return;
    for (CDataBuffer* block : *queue)
        delete block;
    queue->destroy();
    delete queue;
}

CParamInterfaceClientConnector::CQueue* CParamInterfaceClientConnector::takeQueue()
{
    CLockScope scope(queueLock);
    CQueue* taken = pendingQueue;
    pendingQueue = nullptr;
    return taken;
}

void CParamInterfaceClientConnector::recycleQueue(CQueue* queue)
{
    if (queue == nullptr)
        return;
    // A handled block keeps its room (within bounds) for the next answer's sender.
    for (CDataBuffer* block : *queue) {
        if (!block->isInline() && block->data() != nullptr && usableBlockSize(block->data()) <= kMaxKeptBlockBytes)
            block->resize(0);
        else
            block->release();
    }
    {
        CLockScope scope(queueLock);
        int32_t kept = 0;
        for (CDataBuffer*& block : *queue) {
            if (spareBlocks.count() >= kMaxSpareBlocks || spareBlocks.append(block) == nullptr)
                break;
            block = nullptr;
            ++kept;
        }
        if (kept < queue->count()) {
            for (int32_t i = kept; i < queue->count(); ++i)
                delete (*queue)[i];
        }
        queue->resize(0);
        if (spareQueue == nullptr) {
            spareQueue = queue;
            return;
        }
    }
    queue->destroy();
    delete queue;
}

void CParamInterfaceClientConnector::queueBaseData(CDataBuffer& block)
{
    {
        CLockScope scope(queueLock);
        if (pendingQueue == nullptr) {
            pendingQueue = spareQueue != nullptr ? spareQueue : new CQueue();
            spareQueue = nullptr;
        }
        CDataBuffer* entry = nullptr;
        if (spareBlocks.count() > 0) {
            entry = spareBlocks[spareBlocks.count() - 1];
            spareBlocks.resize(spareBlocks.count() - 1);
        } else {
            entry = new CDataBuffer();
        }
        if (pendingQueue == nullptr || entry == nullptr || pendingQueue->append(entry) == nullptr) {
            delete entry;
            CErrorChain::logAndFree(BRV_ERROR(fullName,
                                              "@brvstr_CParamInterfaceClientConnector_queueBaseData_NoMemory "
                                              "Out of memory: a message to the editor was dropped."));
            return;
        }
        entry->swapWith(block);
    }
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

CErrorChain* CParamInterfaceClientConnector::onProcessBaseData()
{
    CLockScope scope(connectorLock);
    if (processing)
        return nullptr;
    processing = true;
    CErrorChain* failure = nullptr;
    while (failure == nullptr) {
        CQueue* queue = takeQueue();
        if (queue == nullptr)
            break;
        if (clientObject == nullptr) {
            failure = BRV_ERROR(fullName, "@brvstr_CParamInterfaceClientConnector_onProcessBaseData_NoClientObject "
                                          "No client object defined.");
        } else {
            for (CDataBuffer* block : *queue) {
                failure = clientObject->runMessage(block->data(), block->size(), 0, fullName);
                if (failure != nullptr)
                    break;
            }
        }
        recycleQueue(queue);
    }
    processing = false;
    return failure;
}

void CParamInterfaceClientConnector::processOnEditorThread()
{
    uint32_t thread = 0;
    CObjectEventBridge* bridge = nullptr;
    if (findEventBridge(this, thread, bridge) == nullptr || thread != currentThreadId())
        return;
    CErrorChain::logAndFree(onProcessBaseData());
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
    return pendingQueue != nullptr ? pendingQueue->count() : 0;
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
