// The handler table of the exchanges of CParamInterfaceBase (parameters, undo, registries
// and presets), entered by the base's handler-map builder.
#define BRV_SOURCE_FILE "Sources/Other/Interface/CParamInterfaceBase.cpp"

#include "Other/Interface/CParamInterfaceBase.h"

#include "Core/Base/CErrorChain.h"
#include "Core/Objects/CTypeRegistry.h"

namespace brv {
namespace {

// The entry of one handler: runs the (virtual) handler and adds this table's location line.
template <CErrorChain* (CParamInterfaceBase::*Handler)()>
CErrorChain* handlerEntry(CObject* object)
{
    // Calls the handler through its member pointer, which still dispatches virtually, so an
    // override in a derived class runs with no change to the table. The static_cast is not checked
    // at run time: object must really be a CParamInterfaceBase.
    if (CErrorChain* error = (static_cast<CParamInterfaceBase*>(object)->*Handler)())
        return BRV_PASS(error, CString::emptyString);
    // A null chain means success throughout these handlers.
    return nullptr;
}

// One row of the table. Because the handler is a template argument of handlerEntry, every handler
// gets a plain function of its own, and a row needs no stored member pointer.
struct CCommand
{
    // The name that an incoming message must carry to reach the handler.
    const char* name;
    CEventHandlerFn entry;
};

// Holds the incoming exchanges only. Names that go the other way, such as "update-param" or
// "registry-data", are written by the send methods and have no row here.
const CCommand kCommands[] = {
    {"create-undo-data", &handlerEntry<&CParamInterfaceBase::onCreateUndoData>},
    {"remove-undo-data", &handlerEntry<&CParamInterfaceBase::onRemoveUndoData>},
    {"submit-undo-data", &handlerEntry<&CParamInterfaceBase::onSubmitUndoData>},
    {"request-undo-history", &handlerEntry<&CParamInterfaceBase::onRequestUndoHistory>},
    {"set-undo-history-pos", &handlerEntry<&CParamInterfaceBase::onSetUndoHistoryPos>},
    {"listen-param", &handlerEntry<&CParamInterfaceBase::onListenParam>},
    {"unlisten-param", &handlerEntry<&CParamInterfaceBase::onUnlistenParam>},
    {"change-param", &handlerEntry<&CParamInterfaceBase::onChangeParam>},
    {"reset-param", &handlerEntry<&CParamInterfaceBase::onResetParam>},
    {"send-touched-params", &handlerEntry<&CParamInterfaceBase::onSendTouchedParams>},
    {"listen-registry", &handlerEntry<&CParamInterfaceBase::onListenRegistry>},
    {"unlisten-registry", &handlerEntry<&CParamInterfaceBase::onUnlistenRegistry>},
    {"set-current-program", &handlerEntry<&CParamInterfaceBase::onSetCurrentProgram>},
    {"rename-preset", &handlerEntry<&CParamInterfaceBase::onRenamePreset>},
    {"activate-factory-preset", &handlerEntry<&CParamInterfaceBase::onActivateFactoryPreset>},
    {"activate-preset", &handlerEntry<&CParamInterfaceBase::onActivatePreset>},
    {"request-preset", &handlerEntry<&CParamInterfaceBase::onRequestPreset>},
    {"request-bank", &handlerEntry<&CParamInterfaceBase::onRequestBank>},
    {"set-default-preset", &handlerEntry<&CParamInterfaceBase::onSetDefaultPreset>},
    {"activate-default-preset", &handlerEntry<&CParamInterfaceBase::onActivateDefaultPreset>},
    {"exchange-shadow-preset", &handlerEntry<&CParamInterfaceBase::onExchangeShadowPreset>},
    {"update-shadow-preset", &handlerEntry<&CParamInterfaceBase::onUpdateShadowPreset>},
};

} // namespace

// Only adds rows to the given builder, which must not be null. Nothing here belongs to one
// instance: the object arrives later, as the argument of the entry.
void CParamInterfaceBase::buildExchangeHandlers(CTypeHandlers* handlers)
{
    for (const CCommand& command : kCommands)
        handlers->eventHandlers.setEventHandler(CString(command.name), command.entry);
}

} // namespace brv
