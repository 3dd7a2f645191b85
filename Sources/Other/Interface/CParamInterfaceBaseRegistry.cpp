// The registry exchange of CParamInterfaceBase: registry listeners, programs, presets,
// banks, the default preset and the shadow (A/B) preset.
#define BRV_SOURCE_FILE "Sources/Other/Interface/CParamInterfaceBase.cpp"

#include "Other/Interface/CParamInterfaceBase.h"

#include "Audio/Params/CAudioParamCollector.h"
#include "Audio/Presets/CAudioParamRegistry.h"
#include "Core/Base/CDataBuffer.h"
#include "Core/Base/CErrorChain.h"
#include "Core/Base/CStringList.h"
#include "Core/Streams/CMemoryWriteBuffer.h"
#include "Other/Interface/CParamInterfaceBaseConnector.h"
#include "Other/Interface/CParamInterfaceBaseRegistryListener.h"
#include "Other/Interface/CParamInterfaceMessage.h"
#include "Platform/Thread.h"

namespace brv {
namespace {

// Valid because onListenRegistry fills registryListeners with objects of this type only.
CParamInterfaceBaseRegistryListener* registryListenerOf(CBridge* bridge)
{
    return static_cast<CParamInterfaceBaseRegistryListener*>(bridge);
}

} // namespace

// ---------------------------------------------------------------------------------------
// Lists

CErrorChain* CParamInterfaceBase::getRegistry(int32_t id, CAudioParamRegistry*& registry)
{
    // Cleared first, so the caller holds null whenever an error is returned.
    registry = nullptr;
    {
        // The lock covers the lookup alone. Callers go on to use the registry with the base's lock
        // left, which keeps the order of registry lock before base lock.
        CLockScope scope(lock);
        auto* node = registryListeners.find(id);
        if (node != nullptr)
            registry = registryListenerOf(node->value)->registry;
    }
    // An unknown id and a listener whose name matched no registry end in the same error.
    if (registry != nullptr)
        return nullptr;
    return BRV_ERROR(fullName, "@brvstr_CParamInterfaceBase_getRegistry_NoParamRegistry No param registry object '%1' found.",
                     CString::fromInt(id, 0, 10));
}

// The quiet counterpart of getRegistry: an id without a registry sends nothing and reports no
// error, as fits a notice that nobody may be waiting for.
void CParamInterfaceBase::sendRegistryUpdate(int32_t id, bool factory)
{
    CAudioParamRegistry* registry = nullptr;
    {
        CLockScope scope(lock);
        auto* node = registryListeners.find(id);
        if (node != nullptr)
            registry = registryListenerOf(node->value)->registry;
    }
    if (registry != nullptr)
        sendRegistryList(id, registry, factory);
}

void CParamInterfaceBase::sendRegistryList(int32_t id, CAudioParamRegistry* registry, bool factory)
{
    // Factory lists come from a master registry only. Callers may therefore ask for both lists
    // without checking, and the request for the factory list is dropped for any other registry.
    if (registry == nullptr || (factory && !registry->isMaster))
        return;
    CStringList names;
    // Stays -1 in the message unless getPresetNames sets a current index.
    int32_t current = -1;
    registry->getPresetNames(factory, names, current);
    CParamInterfaceMessage message(CString("update-registry"));
    message.putInt32(id);
    message.putUInt32(factory ? 1 : 0);
    message.putString(registry->id);
    message.putInt32(current);
    // The count goes before the names so that the reader knows how many strings follow.
    message.putUInt32(static_cast<uint32_t>(names.count()));
    for (int i = 0; i < names.count(); ++i)
        message.putString(names[i]);
    sendMessage(clientOf(id), message);
}

// ---------------------------------------------------------------------------------------
// Listening and programs

CErrorChain* CParamInterfaceBase::onListenRegistry()
{
    CString name;
    uint32_t id = 0;
    if (CErrorChain* error = messageReader.readString(name))
        return BRV_PASS(error, fullName);
    if (CErrorChain* error = messageReader.readUInt32(&id))
        return BRV_PASS(error, fullName);
    CParamInterfaceBaseRegistryListener* listener = nullptr;
    {
        CLockScope scope(lock);
        auto* node = registryListeners.find(static_cast<int32_t>(id));
        // A repeated id keeps its first listener and is not answered again.
        if (node != nullptr)
            return nullptr;
        listener = new CParamInterfaceBaseRegistryListener(this, static_cast<int32_t>(id), currentThreadId());
        // The cast gives null both when the name is not found and when it belongs to something
        // other than a registry.
        listener->registry = dynamic_cast<CAudioParamRegistry*>(collector->findParamIndex(name));
        // Filed even without a registry: the id is then taken, can be unlistened as usual, and
        // gets the error of getRegistry when a request uses it.
        registryListeners.findOrInsert(static_cast<int32_t>(id))->value = listener;
    }
    if (listener->registry == nullptr)
        return nullptr;
    // Attached before the lists are read: a change in between brings one more update, whereas
    // reading first could miss it. The registry must already be set, since onNotify uses it.
    listener->attach(static_cast<CBridgeBase*>(listener->registry), int64_t{0});
    // The bank list goes first, then the factory list, which sendRegistryList leaves out if the
    // registry is not a master.
    sendRegistryUpdate(static_cast<int32_t>(id), false);
    sendRegistryUpdate(static_cast<int32_t>(id), true);
    return nullptr;
}

CErrorChain* CParamInterfaceBase::onUnlistenRegistry()
{
    uint32_t id = 0;
    if (CErrorChain* error = messageReader.readUInt32(&id))
        return BRV_PASS(error, fullName);
    CBridge* listener = nullptr;
    {
        CLockScope scope(lock);
        auto* node = registryListeners.find(static_cast<int32_t>(id));
        // Removing an unknown id is not an error, so a repeated request does no harm.
        if (node == nullptr)
            return nullptr;
        listener = node->value;
        listener->attach(nullptr, int64_t{0});
        registryListeners.erase(node);
    }
    // Deleted after the lock is left; by then neither the map nor the registry refers to it.
    delete listener;
    return nullptr;
}

// Common start of the registry handlers: takes the listener id off the message and resolves it,
// leaving the reader at the first field that belongs to the handler.
CErrorChain* CParamInterfaceBase::readRegistry(CAudioParamRegistry*& registry)
{
    uint32_t id = 0;
    if (CErrorChain* error = messageReader.readUInt32(&id))
        return BRV_PASS(error, fullName);
    if (CErrorChain* error = getRegistry(static_cast<int32_t>(id), registry))
        return BRV_PASS(error, fullName);
    return nullptr;
}

CErrorChain* CParamInterfaceBase::readRegistryAndIndex(CAudioParamRegistry*& registry, int32_t& index)
{
    uint32_t value = 0;
    // Returned as it is, because readRegistry has already added its location to the chain.
    if (CErrorChain* error = readRegistry(registry))
        return error;
    if (CErrorChain* error = messageReader.readUInt32(&value))
        return BRV_PASS(error, fullName);
    // Written only when everything was read. The cast restores negative numbers: 0xFFFFFFFF
    // becomes -1.
    index = static_cast<int32_t>(value);
    return nullptr;
}

CErrorChain* CParamInterfaceBase::onSetCurrentProgram()
{
    CAudioParamRegistry* registry = nullptr;
    int32_t index = 0;
    if (CErrorChain* error = readRegistryAndIndex(registry, index))
        return error;
    // No result is taken from the registry here, so the sender hears only of errors in reading the
    // message or finding the registry.
    registry->selectPreset(index, this);
    return nullptr;
}

CErrorChain* CParamInterfaceBase::onRenamePreset()
{
    CAudioParamRegistry* registry = nullptr;
    int32_t index = 0;
    CString name;
    if (CErrorChain* error = readRegistryAndIndex(registry, index))
        return error;
    // Read before the registry is touched, so a message cut before the name renames nothing.
    if (CErrorChain* error = messageReader.readString(name))
        return BRV_PASS(error, fullName);
    registry->renamePreset(index, name, this);
    return nullptr;
}

// ---------------------------------------------------------------------------------------
// Presets and banks

CErrorChain* CParamInterfaceBase::onActivateFactoryPreset()
{
    CAudioParamRegistry* registry = nullptr;
    int32_t index = 0;
    if (CErrorChain* error = readRegistryAndIndex(registry, index))
        return error;
    registry->activateFactoryPreset(index);
    return nullptr;
}

CErrorChain* CParamInterfaceBase::onActivatePreset()
{
    CAudioParamRegistry* registry = nullptr;
    // The second field is a group here, not a preset index, though it is read by the same helper.
    int32_t group = 0;
    if (CErrorChain* error = readRegistryAndIndex(registry, group))
        return error;
    // The preset's data is the rest of this message: activatePreset reads on from where the helper
    // stopped, so listener id and group must be consumed first.
    if (CErrorChain* error = registry->activatePreset(messageReader, false, group))
        return BRV_PASS(error, fullName);
    return nullptr;
}

CErrorChain* CParamInterfaceBase::sendRegistryData(int32_t id, uint32_t tag, uint32_t kind, CAudioParamRegistry* registry,
                                                   bool factory, int32_t index, int32_t group)
{
    // Unlike the notices, an answer that cannot be written whole is not sent: the editor
    // would take a cut record for a preset.
    CMemoryWriteBuffer buffer;
    // Each step runs only if those before it succeeded, so the first error is the one returned.
    // The id, tag and kind come before the data, and the tag is sent back as received so that the
    // editor can match the answer to its request.
    CErrorChain* error = buffer.writeString(CString("registry-data"));
    if (error == nullptr)
        error = buffer.writeUInt32(static_cast<uint32_t>(id));
    if (error == nullptr)
        error = buffer.writeUInt32(tag);
    if (error == nullptr)
        error = buffer.writeUInt32(kind);
    // A bank is written whole, so index and group count only for a single preset.
    if (error == nullptr)
        error = kind == kRegistryDataBank ? registry->acquireBank(factory, buffer)
                                          : registry->acquirePreset(factory, index, group, buffer);
    CDataBuffer block;
    if (error == nullptr)
        error = buffer.takeData(block, false);
    if (error != nullptr)
        return BRV_PASS(error, fullName);
    // Without a connector the finished answer is dropped and the call still succeeds.
    if (baseConnector != nullptr)
        baseConnector->sendToClient(clientOf(id), block);
    return nullptr;
}

CErrorChain* CParamInterfaceBase::onRequestPreset()
{
    uint32_t fields[5] = {};   // listener id, request tag, factory flag, preset index, group
    // All five fields are read before the registry is looked up; a short message ends here with
    // the reader's error.
    for (uint32_t& field : fields) {
        if (CErrorChain* error = messageReader.readUInt32(&field))
            return BRV_PASS(error, fullName);
    }
    CAudioParamRegistry* registry = nullptr;
    if (CErrorChain* error = getRegistry(static_cast<int32_t>(fields[0]), registry))
        return BRV_PASS(error, fullName);
    // Passed on without another location line, since sendRegistryData adds one to its own errors.
    return sendRegistryData(static_cast<int32_t>(fields[0]), fields[1], kRegistryDataPreset, registry, fields[2] != 0,
                            static_cast<int32_t>(fields[3]), static_cast<int32_t>(fields[4]));
}

CErrorChain* CParamInterfaceBase::onRequestBank()
{
    uint32_t fields[3] = {};   // listener id, request tag, factory flag
    for (uint32_t& field : fields) {
        if (CErrorChain* error = messageReader.readUInt32(&field))
            return BRV_PASS(error, fullName);
    }
    CAudioParamRegistry* registry = nullptr;
    if (CErrorChain* error = getRegistry(static_cast<int32_t>(fields[0]), registry))
        return BRV_PASS(error, fullName);
    // The two -1 values only fill the preset index and group, which the bank branch does not read.
    return sendRegistryData(static_cast<int32_t>(fields[0]), fields[1], kRegistryDataBank, registry, fields[2] != 0,
                            -1, -1);
}

CErrorChain* CParamInterfaceBase::onSetDefaultPreset()
{
    CAudioParamRegistry* registry = nullptr;
    if (CErrorChain* error = readRegistry(registry))
        return error;
    // As with onActivatePreset, the preset follows the listener id in the message, and the
    // registry reads it straight from the reader.
    registry->setDefaultPreset(messageReader);
    return nullptr;
}

// Shared body of the handlers whose message holds nothing but a listener id: the registry
// operation comes in as a member pointer and runs only if the id leads to a registry.
CErrorChain* CParamInterfaceBase::runOnRegistry(void (CAudioParamRegistry::*operation)())
{
    CAudioParamRegistry* registry = nullptr;
    if (CErrorChain* error = readRegistry(registry))
        return error;
    (registry->*operation)();
    return nullptr;
}

CErrorChain* CParamInterfaceBase::onActivateDefaultPreset()
{
    return runOnRegistry(&CAudioParamRegistry::activateDefaultPreset);
}

CErrorChain* CParamInterfaceBase::onExchangeShadowPreset()
{
    return runOnRegistry(&CAudioParamRegistry::exchangeShadowPreset);
}

CErrorChain* CParamInterfaceBase::onUpdateShadowPreset()
{
    return runOnRegistry(&CAudioParamRegistry::updateShadowPreset);
}

} // namespace brv
