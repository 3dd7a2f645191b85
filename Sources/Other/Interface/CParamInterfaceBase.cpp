/*
 * Sets up and takes down the audio side of the parameter exchange and passes its outgoing messages
 * to the base connector. The connector and collector are borrowed and looked up in init. The
 * listeners go in two steps: uninit only detaches them, and the destructor deletes them.
 */
#include "Other/Interface/CParamInterfaceBase.h"

#include "Audio/Params/CAudioParamCollector.h"
#include "Audio/Undo/CAudioParamUndoStep.h"
#include "Core/Base/CDataBuffer.h"
#include "Core/Base/CErrorChain.h"
#include "Core/Bridges/CBridge.h"
#include "Other/Interface/CParamInterfaceBaseConnector.h"
#include "Other/Interface/CParamInterfaceMessage.h"

namespace brv {

CParamInterfaceBase::~CParamInterfaceBase()
{
    // The maps hold plain pointers, so clear alone would leak what they point to.
    for (auto* node : registryListeners)
        delete node->value;
    registryListeners.clear();
    for (auto* node : paramListeners)
        delete node->value;
    paramListeners.clear();
    for (auto* node : openUndoRecords)
        delete node->value;
    openUndoRecords.clear();
}

CErrorChain* CParamInterfaceBase::init()
{
    if (CErrorChain* error = CAudioParamUndo::init())
        return BRV_PASS(error, fullName);
    if (CErrorChain* error = findObjectByAttr(&baseConnector, CString("base-connector"), true)) {
        // Left null after a failed lookup, because uninit and sendMessage test this pointer before
        // they use it.
        baseConnector = nullptr;
        return BRV_PASS(error, fullName);
    }
    if (CErrorChain* error = findObjectByAttr(&collector, CString("param-collector"), true)) {
        collector = nullptr;
        return BRV_PASS(error, fullName);
    }
    return nullptr;
}

void CParamInterfaceBase::uninit()
{
    {
        // The maps are the handlers' too: an editor's request on its own thread may be
        // changing them while the instance goes.
        CEditScope scope(*this);
        for (auto* node : paramListeners)
            node->value->attach(nullptr, int64_t{0});
        for (auto* node : registryListeners)
            node->value->attach(nullptr, int64_t{0});
    }
    // This waits until the edit scope has closed. setBaseObject takes connectorLock, which a
    // running handler already holds when it asks for the undo lock, so calling it inside the scope
    // could deadlock.
    if (baseConnector != nullptr)
        baseConnector->setBaseObject(nullptr);
    CObject::uninit();
}

void CParamInterfaceBase::beginParamEdit(CAudioParam*, int32_t, int32_t) {}

void CParamInterfaceBase::endParamEdit(CAudioParam*, int32_t, int32_t) {}

void CParamInterfaceBase::sendMessage(int32_t clientId, CParamInterfaceMessage& message)
{
    if (baseConnector == nullptr)
        return;
    baseConnector->sendToClient(clientId, message.block());
}

void CParamInterfaceBase::buildHandlerMap(CTypeHandlers* handlers)
{
    CObject::buildHandlerMap(handlers);
    buildExchangeHandlers(handlers);
}

} // namespace brv
