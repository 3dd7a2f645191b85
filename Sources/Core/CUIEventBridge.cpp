#include "Core/CUIEventBridge.h"

#include <cerrno>

#include "Core/CErrorChain.h"
#include "Core/CFpuGuard.h"
#include "Core/CObjectEventBridgeHandler.h"
#include "Core/CSystem.h"
#include "Core/StaticInit.h"

namespace brv {
namespace {

// The bridge class of the process: its name once registered, and whether this library
// registered it (a class that already existed is used but left alone at exit).
struct CBridgeClass
{
    CString className;
    bool registered = false;

    ~CBridgeClass()
    {
        if (registered)
            pumpUnregisterClass(className.text8());
    }
};

CBridgeClass g_bridgeClass BRV_STATIC_ORDER(kStaticEditorWindowClass);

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
    CString name = className.narrowed();
    int error = pumpRegisterClass(name.text8(), &CUIEventBridge::windowProc);
    if (error != 0 && error != EEXIST)
        return error;
    // Called again with the same name (the class is then ours already, or was never ours),
    // nothing changes; another name replaces the remembered class.
    if (g_bridgeClass.className != name) {
        if (g_bridgeClass.registered)
            pumpUnregisterClass(g_bridgeClass.className.text8());
        g_bridgeClass.registered = false;
    }
    if (error == 0)
        g_bridgeClass.registered = true;
    g_bridgeClass.className = name;
    return error;
}

void CUIEventBridge::unregisterWindowClass()
{
    if (g_bridgeClass.registered)
        pumpUnregisterClass(g_bridgeClass.className.text8());
    g_bridgeClass.registered = false;
    g_bridgeClass.className = CString::emptyString;
}

} // namespace brv
