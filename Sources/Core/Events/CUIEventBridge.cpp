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
    CLockScope scope(lock);
    for (CDelivery* delivery = deliveries; delivery != nullptr; delivery = delivery->outer)
        delivery->alive = false;
    for (const CQueued& entry : queue)
        delete entry.copy;
    queue.destroy();
    for (CAttrMap* copy : spareCopies)
        delete copy;
    spareCopies.destroy();
}

namespace {

// The most copies kept for the next posts: what a busy frame has queued at once.
constexpr int32_t kMaxSpareCopies = 64;
// Numbers come round again after this many posts.
constexpr uint64_t kNumberCycle = uint64_t{1} << 32;

} // namespace

CAttrMap* CUIEventBridge::takeCopy(const CAttrMap& like)
{
    if (spareCopies.isEmpty())
        return new CAttrMap();
    // The oldest first: the copies come back in the order of their replays, so a frame that
    // posts the same sets in the same order again finds each one in the copy it filled
    // before, with its entries and their room. A frame whose posts vary in number would
    // rotate the sets through other copies, whose entries would all be made anew: the oldest
    // copy that holds like's first name (the same kind of event; a replay may have added
    // names) is taken before it. The walk is long only where the oldest copy would have cost
    // new entries anyway.
    int32_t taken = 0;
    const CAttrMap::Iterator first = like.begin();
    if (first != like.end()) {
        for (int32_t i = 0; i < spareCopies.count(); ++i) {
            if (spareCopies[i]->find((*first)->key) != spareCopies[i]->end()) {
                taken = i;
                break;
            }
        }
    }
    CAttrMap* copy = spareCopies[taken];
    spareCopies.removeAt(taken);
    return copy;
}

void CUIEventBridge::keepCopy(CAttrMap* copy)
{
    if (spareCopies.count() >= kMaxSpareCopies || spareCopies.append(copy) == nullptr)
        delete copy;
}

CErrorChain* CUIEventBridge::postEvent(const CAttrMap& attributes)
{
    int32_t number = 0;
    {
        CLockScope scope(lock);
        number = nextNumber;
        CAttrMap* copy = takeCopy(attributes);
        if (copy == nullptr || !copy->copyKeepingEntries(attributes)) {
            delete copy;
            return BRV_ERROR(CString::emptyString, "@brvstr_CUIEventBridge_postEvent_NoMemory Out of memory.");
        }
        // The numbers wrap after 2^32 events; an entry still queued under a reused number
        // is replaced. Only an entry that many posts old can bear it.
        if (!queue.isEmpty() && postCount - queue[0].serial >= kNumberCycle) {
            for (int32_t i = 0; i < queue.count(); ++i) {
                if (queue[i].number == number) {
                    delete queue[i].copy;
                    queue.removeAt(i);
                    break;
                }
            }
        }
        if (queue.append(CQueued{number, postCount, copy}) == nullptr) {
            delete copy;
            return BRV_ERROR(CString::emptyString, "@brvstr_CUIEventBridge_postEvent_NoMemory Out of memory.");
        }
        ++postCount;
        nextNumber = static_cast<int32_t>(static_cast<uint32_t>(number) + 1u);
    }
    if (CErrorChain* error = CSystem::sendEvent(target, kMessageRunEvent, number)) {
        // No message will ever ask for this copy: kept, it would only grow the queue.
        {
            CLockScope scope(lock);
            for (int32_t i = queue.count() - 1; i >= 0; --i) {
                if (queue[i].number == number) {
                    keepCopy(queue[i].copy);
                    queue.removeAt(i);
                    break;
                }
            }
        }
        return BRV_PASS(error, CString::emptyString);
    }
    return nullptr;
}

CErrorChain* CUIEventBridge::deliverEvent(int32_t number)
{
    CAttrMap* attributes = nullptr;
    CDelivery delivery{true, nullptr};
    {
        CLockScope scope(lock);
        // The pump serves the posts in order: the one asked for is nearly always the first.
        for (int32_t i = 0; i < queue.count(); ++i) {
            if (queue[i].number == number) {
                attributes = queue[i].copy;
                queue.removeAt(i);
                break;
            }
        }
        if (attributes == nullptr)
            return nullptr;
        delivery.outer = deliveries;
        deliveries = &delivery;
    }
    // The replay may destroy the owner, and this bridge with it, which then clears alive:
    // the bridge is touched afterwards only while it lives.
    CErrorChain* error = owner->runPostedEvent(*attributes);
    if (delivery.alive) {
        CLockScope scope(lock);
        deliveries = delivery.outer;
        keepCopy(attributes);
    } else {
        delete attributes;
    }
    if (error != nullptr)
        return BRV_PASS(error, CString::emptyString);
    return nullptr;
}

int32_t CUIEventBridge::queuedCount()
{
    CLockScope scope(lock);
    return queue.count();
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
