// A posted event that fails is reported as if the object had run it directly: the bridge's
// one location line names the object source, where runEvent's own line stands, so that a
// failed event reads the same whether it crossed threads or not.
#define BRV_SOURCE_FILE "Sources/Core/Objects/CObject.cpp"

#include "Core/Events/CStdEventBridge.h"

#include "Core/Events/CUIEventBridge.h"
#include "Platform/Thread.h"

namespace brv {

CStdEventBridge::CStdEventBridge()
{
    uiEventBridge = new CUIEventBridge(this);
    anchorThreadId = currentThreadId();
    eventBridge = uiEventBridge;
    inheritsThread = false;
}

CStdEventBridge::~CStdEventBridge()
{
    eventBridge = nullptr;
    delete uiEventBridge;
}

CErrorChain* CStdEventBridge::runPostedEvent(CAttrMap& attributes)
{
    CAttrMap::Node* listenerName = attributes.find(CString("listener"));
    if (listenerName == attributes.end())
        return nullptr;
    CObject* listener = findObject(listenerName->value.getText());
    if (listener == nullptr)
        return nullptr;

    int32_t registeredId = 0;
    CAttrMap::Node* id = attributes.find(CString("listener-id"));
    if (id != attributes.end())
        id->value.getInt(registeredId);
    if (registeredId != listener->objectId)
        return nullptr;

    // A copy: the handler receives the set and may change its "listener-proc".
    CString handlerName;
    CAttrMap::Node* proc = attributes.find(CString("listener-proc"));
    if (proc != attributes.end())
        handlerName = proc->value.getText();
    // The handler may destroy this bridge with its tree: its name is kept before the call.
    const CString bridgeName(fullName);
    if (CErrorChain* error = listener->runEvent(handlerName, attributes))
        return BRV_PASS(error, bridgeName);
    return nullptr;
}

CObject* CStdEventBridge::create(CTypeHandlers* handlers)
{
    return withTypeHandlers(new CStdEventBridge(), handlers);
}

} // namespace brv
