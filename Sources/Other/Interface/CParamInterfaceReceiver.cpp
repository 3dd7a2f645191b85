#include "Other/Interface/CParamInterfaceReceiver.h"

#include "Core/Base/CErrorChain.h"
#include "Core/Base/CString.h"
#include "Core/Objects/CObject.h"

namespace brv {

CErrorChain* CParamInterfaceReceiver::runCommand(const CString& command)
{
    // A message runs protocol commands only, whose handlers take the object alone. The
    // object model's own entries that read an attribute set ("release-child-bridged", which
    // destroys a child) are no message, whatever a block names.
    CObject* object = receiverObject();
    CHandlerMap::Node* entry = object->eventHandlers != nullptr ? object->eventHandlers->find(command) : nullptr;
    if (entry == nullptr || entry->value.selector != CHandlerEntry::kSelectPlain)
        return BRV_ERROR(object->fullName, "@brvstr_CObject_runEvent_UnknownEvent Unknown event '%1'.", command);
    return object->runEvent(command);
}

CErrorChain* CParamInterfaceReceiver::runMessage(const uint8_t* data, int32_t size, int32_t position,
                                                 const CString& connectorName)
{
    CLockScope scope(objectLock);
    messageReader.reset(data, size, position);
    CString command;
    CErrorChain* error = messageReader.readString(command);
    if (error == nullptr)
        error = runCommand(command);
    // The block goes back to its owner: the reader must not keep pointing into it.
    messageReader.reset(nullptr, 0);
    if (error != nullptr)
        return BRV_PASS(error, connectorName);
    return nullptr;
}

} // namespace brv
