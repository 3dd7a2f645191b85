/*
 * Joins an editor's connector to a base connector in the same process by direct calls. init
 * resolves the base connector, attaches to it and keeps a counted reference to its link, through
 * which later requests go. A request runs to its end on the calling thread under the link's lock,
 * and on the editor's thread the answers queued meanwhile are handled once that lock is left. Both
 * the destructor and detachFromParent undo the attachment, and the second of them finds link null
 * and does nothing.
 */
#include "Other/Interface/CParamInterfaceClientConnectorUni.h"

#include "Core/Base/CDataBuffer.h"
#include "Core/Base/CErrorChain.h"
#include "Core/Base/CString.h"
#include "Core/Objects/CAttrMap.h"
#include "Core/Streams/CMemoryReader.h"

namespace brv {

CParamInterfaceClientConnectorUni::~CParamInterfaceClientConnectorUni()
{
    leaveBase();
}

CObject* CParamInterfaceClientConnectorUni::create(CTypeHandlers* handlers)
{
    return withTypeHandlers(new CParamInterfaceClientConnectorUni(), handlers);
}

CErrorChain* CParamInterfaceClientConnectorUni::init()
{
    if (CErrorChain* error = CParamInterfaceClientConnector::init())
        return BRV_PASS(error, fullName);

    CObject* searchFrom = root != nullptr ? root : this;
    if (CAttrMap::Node* node = searchFrom->attributes.find(CString(kRootAttribute))) {
        void* instanceRoot = nullptr;
        if (node->value.getPointer(instanceRoot) && instanceRoot != nullptr)
            searchFrom = static_cast<CObject*>(instanceRoot);
    }
    CParamInterfaceBaseConnectorUni* base = nullptr;
    if (CErrorChain* error = searchFrom->findObjectChecked(&base, getAttrString(CString("base-connector"))))
        return BRV_PASS(error, fullName);

    // A repeated init gives up the earlier attachment while clientId and link still name it; both
    // are overwritten below.
    leaveBase();
    int32_t id = -1;
    if (CErrorChain* error = base->attachClient(this, &id))
        return BRV_PASS(error, fullName);
    clientId = id;
    link = base->link;
    link->retain();
    return nullptr;
}

void CParamInterfaceClientConnectorUni::leaveBase()
{
    if (link == nullptr)
        return;
    {
        // The lock is a member of the link, so this scope closes before release drops what may be
        // the last reference.
        CLockScope scope(link->lock);
        if (link->connector != nullptr)
            link->connector->detachClient(clientId);
    }
    link->release();
    link = nullptr;
}

void CParamInterfaceClientConnectorUni::detachFromParent()
{
    leaveBase();
    CObject::detachFromParent();
}

bool CParamInterfaceClientConnectorUni::sendToBase(CDataBuffer& block)
{
    bool handled = false;
    const bool isEditorRequest = isOnEditorThread();
    if (isEditorRequest)
        beginEditorRequest();
    if (link != nullptr) {
        CLockScope scope(link->lock);
        if (link->connector != nullptr) {
            CMemoryReader reader(block.data(), block.size());
            CErrorChain* error = link->connector->processClientData(reader);
            handled = error == nullptr;
            // The base side's failures are not the editor's to report.
            delete error;
        }
    }
    if (isEditorRequest) {
        // The run comes before endEditorRequest, which posts an event just for the blocks still
        // waiting.
        CErrorChain::logAndFree(onProcessBaseData());
        endEditorRequest();
    }
    return handled;
}

} // namespace brv
