/*
 * Forwards the editor's button events to the audio interface client and keeps a stored default
 * preset available to it. init() loads the preset before it asks to listen, so that
 * onListenStarted() has something to send, and initChilds() then attaches the bridge to the store.
 * The listener id is the shared state: while it is -1, listeningClient() gives null and the
 * handlers send nothing. A "default-preset-update" event reads the item again and sends the held
 * preset once more.
 */
#include "UI/Presets/CPluginControl.h"

#include "Audio/Presets/CAudioPreset.h"
#include "Core/App/CLocalData.h"
#include "Core/Base/CDataBuffer.h"
#include "Core/Objects/CTypeRegistry.h"
#include "Core/Streams/CMemoryReader.h"

namespace brv {
namespace {

/// The map entry of a handler: its failure gets this file's line.
template <CErrorChain* (CPluginControl::*Handler)()>
CErrorChain* entry(CObject* object)
{
    // The cast is unchecked, so these entries may only be registered for CPluginControl objects.
    if (CErrorChain* error = (static_cast<CPluginControl*>(object)->*Handler)())
        return BRV_PASS(error, object->fullName);
    return nullptr;
}

} // namespace

CObject* CPluginControl::create(CTypeHandlers* handlers)
{
    return withTypeHandlers(new CPluginControl(), handlers);
}

void CPluginControl::buildHandlerMap(CTypeHandlers* handlers)
{
    CObject::buildHandlerMap(handlers);
    handlers->eventHandlers.setEventHandler(CString("on-ab"), &entry<&CPluginControl::onOnAb>);
    handlers->eventHandlers.setEventHandler(CString("on-copy"), &entry<&CPluginControl::onOnCopy>);
    handlers->eventHandlers.setEventHandler(CString("on-reset"), &entry<&CPluginControl::onOnReset>);
    handlers->eventHandlers.setEventHandler(CString("default-preset-update"),
                                            &entry<&CPluginControl::onDefaultPresetUpdate>);
}

CPluginControl::CPluginControl() : itemName("default-preset") {}

CPluginControl::~CPluginControl()
{
    // Before the preset goes: a write in another editor may be calling the bridge now.
    defPresetBridge.attach(nullptr, int64_t{0});
}

CErrorChain* CPluginControl::init()
{
    if (CErrorChain* error = CObject::init())
        return BRV_PASS(error, fullName);
    interfaceClient.init(this, CString::emptyString, CString::emptyString, this, CString("interface-client"));
    interfaceClient.logIfMissing = true;
    defaultPreset = std::make_unique<CAudioPreset>();
    hasDefaultPreset = false;
    loadDefaultPreset();
    const CString& registry = getAttrString(CString("param-registry"));
    // Without a registry name the id stays -1 and the button events do nothing, but the preset is
    // still loaded.
    if (!registry.isEmpty())
        if (CAudioInterfaceClient* client = interfaceClient.find())
            client->listenRegistry(registry, this, registryListenerId);
    return nullptr;
}

CErrorChain* CPluginControl::initChilds()
{
    if (CErrorChain* error = CObject::initChilds())
        return BRV_PASS(error, fullName);
    // The owner is set before attaching, because from then on a store write may call the bridge.
    defPresetBridge.owner = this;
    defPresetBridge.attach(&CLocalData::instance(), &itemName);
    return nullptr;
}

void CPluginControl::uninit()
{
    // The destructor detaches again, which covers an object destroyed without uninit().
    defPresetBridge.attach(nullptr, int64_t{0});
    if (registryListenerId != -1) {
        // A client that is already gone at teardown leaves nothing to remove, so its absence is
        // not logged.
        interfaceClient.logIfMissing = false;
        if (CAudioInterfaceClient* client = interfaceClient.find())
            client->removeRegistryListener(registryListenerId);
        registryListenerId = -1;
    }
    CObject::uninit();
}

CAudioInterfaceClient* CPluginControl::listeningClient()
{
    if (registryListenerId == -1)
        return nullptr;
    return interfaceClient.find();
}

void CPluginControl::loadDefaultPreset()
{
    CDataBuffer data;
    CLocalData::instance().load(itemName, data, CAudioPreset::kBlockTag, false);
    if (data.size() == 0)
        return;
    // Reading into a separate object keeps a load that fails midway from leaving defaultPreset
    // half filled.
    auto read = std::make_unique<CAudioPreset>();
    CMemoryReader reader(data.data(), data.size());
    if (CErrorChain* error = read->load(reader)) {
        // The one held stays in use; a damaged item is the user's file, not this editor's.
        delete error;
        return;
    }
    defaultPreset = std::move(read);
    hasDefaultPreset = true;
}

void CPluginControl::onListenStarted()
{
    // The flag is needed because init() creates an empty defaultPreset, so a non-null pointer does
    // not mean that one was loaded.
    if (hasDefaultPreset)
        if (CAudioInterfaceClient* client = listeningClient())
            client->setDefaultPreset(registryListenerId, *defaultPreset);
}

CErrorChain* CPluginControl::onOnAb()
{
    if (CAudioInterfaceClient* client = listeningClient())
        client->exchangeShadowPreset(registryListenerId);
    return nullptr;
}

CErrorChain* CPluginControl::onOnCopy()
{
    if (CAudioInterfaceClient* client = listeningClient())
        client->updateShadowPreset(registryListenerId);
    return nullptr;
}

CErrorChain* CPluginControl::onOnReset()
{
    if (CAudioInterfaceClient* client = listeningClient())
        client->activateDefaultPreset(registryListenerId);
    return nullptr;
}

CErrorChain* CPluginControl::onDefaultPresetUpdate()
{
    loadDefaultPreset();
    // If the reload found nothing readable, this sends the previously held preset again, or
    // nothing if none was ever loaded.
    onListenStarted();
    return nullptr;
}

} // namespace brv
