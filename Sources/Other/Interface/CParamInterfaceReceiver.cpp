#include "Other/Interface/CParamInterfaceReceiver.h"

#include "Core/Base/CErrorChain.h"
#include "Core/Base/CString.h"
#include "Core/Objects/CObject.h"

namespace brv {

CErrorChain* CParamInterfaceReceiver::runMessage(const uint8_t* data, int32_t size, int32_t position,
                                                 const CString& connectorName)
{
    CLockScope scope(objectLock);
    messageReader.reset(data, size, position);
    CString command;
    CErrorChain* error = messageReader.readString(command);
    if (error == nullptr)
        error = receiverObject()->runEvent(command);
    // The block goes back to its owner: the reader must not keep pointing into it.
    messageReader.reset(nullptr, 0);
    if (error != nullptr)
        return BRV_PASS(error, connectorName);
    return nullptr;
}

} // namespace brv
