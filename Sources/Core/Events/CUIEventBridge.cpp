#include "Core/Events/CUIEventBridge.h"

#include <cerrno>

#include "Core/Base/CErrorChain.h"
#include "Core/Base/CFpuGuard.h"
#include "Core/Objects/CObjectEventBridgeHandler.h"
#include "Core/Events/CPumpClassRecord.h"
#include "Core/Events/CSystem.h"
#include "Core/Base/StaticInit.h"

namespace brv {
namespace {

// The bridge class of the process.
CPumpClassRecord g_bridgeClass BRV_STATIC_ORDER(kStaticEditorWindowClass);

} // namespace

CUIEventBridge::CUIEventBridge(CObjectEventBridgeHandler* owner) : owner(owner)
{
    if (g_bridgeClass.className.isEmpty())
        return;
    target = pumpCreateTarget(g_bridgeClass.className.text8(), nullptr);
    if (target != kNoPumpTarget)
        pumpSetTargetData(target, this);
}

CUIEventBridge::~CUIEventBridge()
{
    if (target != kNoPumpTarget)
        pumpDestroyTarget(target);
    for (CIntMap<CAttrMap*>::Node* entry : queue)
        delete entry->value;
    queue.clear();
}

CErrorChain* CUIEventBridge::postEvent(const CAttrMap& attributes)
{
    int32_t number = 0;
    {
        CLockScope scope(lock);
        number = nextNumber;
        CAttrMap*& copy = queue.findOrInsert(number)->value;
        if (copy == nullptr)
            copy = new CAttrMap();
        copy->copyFrom(attributes);
        // The numbers wrap after 2^32 events; an entry still queued under a reused number
        // is replaced, as above.
        nextNumber = static_cast<int32_t>(static_cast<uint32_t>(number) + 1u);
    }
    if (CErrorChain* error = CSystem::sendEvent(target, kMessageRunEvent, number)) {
        // No message will ever ask for this copy: kept, it would only grow the queue.
        CAttrMap* unposted = nullptr;
        {
            CLockScope scope(lock);
            CIntMap<CAttrMap*>::Node* entry = queue.find(number);
            if (entry != queue.end()) {
                unposted = entry->value;
                queue.erase(entry);
            }
        }
        delete unposted;
        return BRV_PASS(error, CString::emptyString);
    }
    return nullptr;
}

CErrorChain* CUIEventBridge::deliverEvent(int32_t number)
{
    CAttrMap* attributes = nullptr;
    {
        CLockScope scope(lock);
        CIntMap<CAttrMap*>::Node* entry = queue.find(number);
        if (entry == queue.end())
            return nullptr;
        attributes = entry->value;
        queue.erase(entry);
    }
    // The replay may destroy the owner, and this bridge with it: only locals from here on.
    CErrorChain* error = owner->runPostedEvent(*attributes);
    delete attributes;
    if (error != nullptr)
        return BRV_PASS(error, CString::emptyString);
    return nullptr;
}

int32_t CUIEventBridge::queuedCount()
{
    CLockScope scope(lock);
    return queue.size();
}

intptr_t CUIEventBridge::windowProc(PumpTarget target, uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    CFpuGuard guard;
    CUIEventBridge* bridge = static_cast<CUIEventBridge*>(pumpTargetData(target));
    if (bridge == nullptr || message != kMessageRunEvent)
        return pumpDefaultProc(target, message, wParam, lParam);
    CErrorChain::logAndFree(bridge->deliverEvent(static_cast<int32_t>(lParam)));
    return 0;
}

int CUIEventBridge::registerWindowClass(const CString& className)
{
    return g_bridgeClass.registerClass(className, &CUIEventBridge::windowProc);
}

void CUIEventBridge::unregisterWindowClass()
{
    g_bridgeClass.unregisterClass();
}

} // namespace brv
