/*
 * Runs editors' messages in the registered base object, with one lock around registration,
 * dispatch and the notice that a client left. Because processClientData holds that lock until the
 * handler returns, no handler started here on another thread is still using the old object once
 * setBaseObject returns.
 */
#include "Other/Interface/CParamInterfaceBaseConnector.h"

#include "Core/Base/CErrorChain.h"
#include "Core/Streams/CMemoryReader.h"
#include "Other/Interface/CParamInterfaceReceiver.h"

namespace brv {

CErrorChain* CParamInterfaceBaseConnector::processClientData(CMemoryReader& reader)
{
    CLockScope scope(connectorLock);
    if (baseObject == nullptr)
        return BRV_ERROR(fullName,
                         "@brvstr_CParamInterfaceBaseConnector_processClientData_NoBaseObject No base object defined.");
    return baseObject->runMessage(reader.blockData(), reader.blockSize(), reader.blockPosition(), fullName);
}

void CParamInterfaceBaseConnector::setBaseObject(CParamInterfaceReceiver* base)
{
    CLockScope scope(connectorLock);
    baseObject = base;
}

void CParamInterfaceBaseConnector::clientDetached(int32_t clientId)
{
    CLockScope scope(connectorLock);
    if (baseObject != nullptr)
        baseObject->clientDetached(clientId);
}

CParamInterfaceReceiver* CParamInterfaceBaseConnector::getBaseObject()
{
    CLockScope scope(connectorLock);
    // The lock covers the read only; it does not keep the object registered afterwards.
    return baseObject;
}

} // namespace brv
