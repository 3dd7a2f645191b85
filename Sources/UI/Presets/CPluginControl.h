#pragma once

#include <cstdint>
#include <memory>

#include "Core/Objects/CObject.h"
#include "Core/Objects/CTarget.h"
#include "Other/Interface/CAudioInterfaceClient.h"
#include "Other/Interface/CParamInterfaceRegistryListener.h"
#include "UI/Presets/CPluginControlDefPresetBridge.h"

namespace brv {

class CAudioPreset;
struct CTypeHandlers;

/// Type "ui:plugin-control": the editor's plug-in control ("ui.plugin-control"), the object
/// behind the A/B, copy and reset buttons. "on-ab" swaps the instance's current and shadow
/// states with their undo histories, "on-copy" makes the shadow a copy of the current state,
/// "on-reset" sets every parameter of the master registry ("param-registry") to its default
/// as one undo step. It also holds the user's default preset (the product store's item
/// "default-preset") and hands it to the instance when it starts listening and whenever the
/// item is written, here or in another editor of the process.
///
/// Without a registry or interface client ("interface-client") nothing is sent. Owned by
/// the editor's tree; user-interface thread only, but for the bridge's post.
class CPluginControl : public CObject, public CParamInterfaceRegistryListener
{
public:
    static CObject* create(CTypeHandlers* handlers);
    /// CObject's entries, then "on-ab", "on-copy", "on-reset", "default-preset-update".
    static void buildHandlerMap(CTypeHandlers* handlers);

    CPluginControl();
    ~CPluginControl() override;

    /// CObject::init, the interface client, the stored default preset, then listening
    /// (which hands a held default preset to the instance at once).
    [[nodiscard]] CErrorChain* init() override;
    /// CObject::initChilds, then the bridge to the stored default preset.
    [[nodiscard]] CErrorChain* initChilds() override;
    /// Detaches the bridge and stops listening.
    void uninit() override;

    [[nodiscard]] virtual CErrorChain* onOnAb();
    [[nodiscard]] virtual CErrorChain* onOnCopy();
    [[nodiscard]] virtual CErrorChain* onOnReset();
    [[nodiscard]] virtual CErrorChain* onDefaultPresetUpdate();

    /// Listening has started: a held default preset goes to the instance.
    void onListenStarted() override;

    /// Reads the stored default preset; an item that is missing or does not read keeps the
    /// one held.
    void loadDefaultPreset();

    // --- fields, in this order

    int32_t registryListenerId = -1;
    CTarget<CAudioInterfaceClient*> interfaceClient;
    CPluginControlDefPresetBridge defPresetBridge;
    std::unique_ptr<CAudioPreset> defaultPreset;
    bool hasDefaultPreset = false;

private:
    /// The client while listening, else null.
    CAudioInterfaceClient* listeningClient();
    /// The key the bridge is attached under.
    CString itemName;

    CPluginControl(const CPluginControl&) = delete;
    CPluginControl& operator=(const CPluginControl&) = delete;
};

} // namespace brv
