#pragma once

#include <cstdint>

#include "Audio/Undo/CAudioParamUndo.h"
#include "Core/Base/COrderedMap.h"
#include "Other/Interface/CParamInterfaceMessage.h"
#include "Other/Interface/CParamInterfaceReceiver.h"

namespace brv {

class CAudioParam;
class CAudioParamInfo;
class CAudioParamRegistry;
struct CAudioParamChange;
class CAudioParamUndoStep;
class CBridge;
class CParamInterfaceBaseConnector;
struct CTypeHandlers;

/// The audio side's end of the parameter interface and, in the same object, the instance's
/// undo history (CAudioParamUndo): editors reach the instance's parameters, registries and
/// history only through the messages this object handles, and it answers them and sends its
/// notices through its base connector.
///
/// Ids. Every listener id and undo id an editor sends was made by its client object as
/// client id × 65536 + 1 + a running count; the maps below are keyed by the whole id, so the
/// records of two editors never meet, and whatever belongs to an id goes to the client in its
/// upper 16 bits (clientOf). The history is one per instance, shared by every editor.
///
/// Attributes (all required): "base-connector" (a CParamInterfaceBaseConnector),
/// "param-collector" (the instance's CAudioParamCollector), "undo-count-max".
///
/// Life: constructed by the derived type's factory; init finds connector and collector; the
/// derived class registers the object with its connector once the host wrapper has wired the
/// instance (until then no message reaches a handler); uninit detaches every listener and
/// unregisters; the destructor frees the listeners, then the open undo records unsubmitted
/// (no endParamEdit, no history step), then the history.
///
/// Threads and locks: handlers run on the editor's thread under the connector's lock and
/// objectLock (taken by the connector); they take the undo lock through CEditScope (the
/// collector's order lock first) before they touch the maps below, and hold it while they use
/// what they found. Lock order: connector lock, objectLock, the collector's order lock, the
/// undo lock, parameter locks, ..., the connector's client-map lock, a client's queue lock.
class CParamInterfaceBase : public CAudioParamUndo, public CParamInterfaceReceiver
{
public:
    CParamInterfaceBase() = default;
    /// Frees the registry and parameter listeners (a bridge still attached detaches in its
    /// destructor), then the open undo records without ending their edits.
    ~CParamInterfaceBase() override;

    /// CAudioParamUndo::init, then "base-connector" and "param-collector"; a failure gets
    /// this object's location line.
    [[nodiscard]] CErrorChain* init() override;
    /// Under the undo lock detaches every parameter and registry listener (they stay in their
    /// maps); then unregisters from the connector; then CObject::uninit.
    void uninit() override;

    /// An editor's open undo record first touches (param, group 0..255, element): empty here.
    virtual void beginParamEdit(CAudioParam* param, int32_t group, int32_t element);
    /// The record that touched (param, group, element) is submitted or removed: empty here.
    virtual void endParamEdit(CAudioParam* param, int32_t group, int32_t element);

    CObject* receiverObject() override { return this; }

    /// The client id that an editor's listener or undo id belongs to (its upper 16 bits).
    static int32_t clientOf(int32_t id) { return id >> 16; }

    /// Hands message to the connector for clientId (-1: every client). Without a connector
    /// nothing is sent. Any thread but the audio thread.
    void sendMessage(int32_t clientId, CParamInterfaceMessage& message);

    /// The handler map of the base's own commands, which the derived type's builder runs
    /// first; with CObject's "release-child-bridged".
    static void buildHandlerMap(CTypeHandlers* handlers);

    // --- the editors' exchanges: parameters (CParamInterfaceBaseParams.cpp), undo
    // (CParamInterfaceBaseUndo.cpp), registries and presets (CParamInterfaceBaseRegistry.cpp)

    /// What the base keeps of each editor that has spoken to it: the thread it speaks on,
    /// and whether the history changed on another thread since it last heard. Under the
    /// undo lock.
    struct CClientState
    {
        uint32_t thread = 0;
        bool historyChanged = false;
    };
    /// Notes the calling thread as clientId's and returns its state. Under the undo lock.
    CClientState& noteClient(int32_t clientId);
    /// Forgets the state of a client that left (each editor that opens is a new client).
    void clientDetached(int32_t clientId) override;

    /// "update-param-info" to the client of id: info's stored form, then 1 and record (a
    /// layout record) or 0. Under the parameter's lock.
    void sendParamInfo(int32_t id, const CAudioParamInfo& info, const CAudioParamChange* record);
    /// "update-param" {id, change} to the client of id.
    void sendParamUpdate(int32_t id, const CAudioParamChange& change);
    /// "update-param" of group's current values (truncating). Under the parameter's lock.
    void sendGroupValues(int32_t id, CAudioParam* param, int32_t group);
    /// A listener's first notices: the information with the layout record and every
    /// group's values, or, for a parameter without definition, the information alone.
    /// Under the parameter's lock.
    void sendParamState(int32_t id, CAudioParam* param);

    /// The history hook: "update-undo-history" to every editor on this thread now, marked
    /// for the others' pumps. Called with the undo lock held.
    void onHistoryChanged() override;
    /// "update-undo-history" to clientId (-1: every client).
    void sendUndoHistory(int32_t clientId);
    /// endParamEdit for every element record touched, by parameter name, then key. Under
    /// the undo lock.
    void endUndoRecordEdits(CAudioParamUndoStep& record);

    /// The registry of registry listener id, or "No param registry object '%1' found.".
    [[nodiscard]] CErrorChain* getRegistry(int32_t id, CAudioParamRegistry*& registry);
    /// "update-registry" for listener id: the current bank (factory false) or the factory
    /// bank (a master registry only). Takes the undo lock for the lookup only.
    void sendRegistryUpdate(int32_t id, bool factory);
    /// "update-registry" for id with registry's list; nothing for a null registry or a
    /// factory list of a registry that is not the master. No lock of the base.
    void sendRegistryList(int32_t id, CAudioParamRegistry* registry, bool factory);

    /// The kinds of "registry-data".
    static constexpr uint32_t kRegistryDataBank = 0;
    static constexpr uint32_t kRegistryDataPreset = 1;

    // Handlers, one per command; each reads its fields from messageReader.
    [[nodiscard]] virtual CErrorChain* onCreateUndoData();
    [[nodiscard]] virtual CErrorChain* onRemoveUndoData();
    [[nodiscard]] virtual CErrorChain* onSubmitUndoData();
    [[nodiscard]] virtual CErrorChain* onRequestUndoHistory();
    [[nodiscard]] virtual CErrorChain* onSetUndoHistoryPos();
    [[nodiscard]] virtual CErrorChain* onListenParam();
    [[nodiscard]] virtual CErrorChain* onUnlistenParam();
    [[nodiscard]] virtual CErrorChain* onChangeParam();
    [[nodiscard]] virtual CErrorChain* onResetParam();
    /// The editor's pump: the current values of the groups host threads wrote for its
    /// listeners, then its changed registries' lists, then the history when it changed.
    [[nodiscard]] virtual CErrorChain* onSendTouchedParams();
    [[nodiscard]] virtual CErrorChain* onListenRegistry();
    [[nodiscard]] virtual CErrorChain* onUnlistenRegistry();
    [[nodiscard]] virtual CErrorChain* onSetCurrentProgram();
    [[nodiscard]] virtual CErrorChain* onRenamePreset();
    [[nodiscard]] virtual CErrorChain* onActivateFactoryPreset();
    [[nodiscard]] virtual CErrorChain* onActivatePreset();
    [[nodiscard]] virtual CErrorChain* onRequestPreset();
    [[nodiscard]] virtual CErrorChain* onRequestBank();
    [[nodiscard]] virtual CErrorChain* onSetDefaultPreset();
    [[nodiscard]] virtual CErrorChain* onActivateDefaultPreset();
    [[nodiscard]] virtual CErrorChain* onExchangeShadowPreset();
    [[nodiscard]] virtual CErrorChain* onUpdateShadowPreset();

    /// Enters the exchanges' commands into a handler map (the base's builder calls it).
    static void buildExchangeHandlers(CTypeHandlers* handlers);

    CIntMap<CClientState> clientStates;   // under the undo lock

private:
    /// Reads a registry listener id and finds its registry.
    [[nodiscard]] CErrorChain* readRegistry(CAudioParamRegistry*& registry);
    /// readRegistry, then one 32-bit index (a program, a preset or a group).
    [[nodiscard]] CErrorChain* readRegistryAndIndex(CAudioParamRegistry*& registry, int32_t& index);
    /// readRegistry, then operation on the registry (which refuses what it cannot do).
    [[nodiscard]] CErrorChain* runOnRegistry(void (CAudioParamRegistry::*operation)());
    /// Builds and sends "registry-data" with a bank (kind 0) or a preset; a failure is
    /// returned and nothing is sent.
    [[nodiscard]] CErrorChain* sendRegistryData(int32_t id, uint32_t tag, uint32_t kind, CAudioParamRegistry* registry,
                                                bool factory, int32_t index, int32_t group);

public:

    // --- data, in this order

    CParamInterfaceBaseConnector* baseConnector = nullptr;   // not owned; set by init
    CIntMap<CAudioParamUndoStep*> openUndoRecords;            // owned; undo id -> record
    int32_t sampleRateChangeNumber = 0;    // raised for each "update-sample-rate" (objectLock)
    CIntMap<CBridge*> paramListeners;      // owned; listener id -> listener
    CIntMap<CBridge*> registryListeners;   // owned; listener id -> listener
    /// Where the value updates, sent at every write an editor listens to, are built.
    CParamInterfaceMessage::CKeptRoom messageRoom;

private:
    CParamInterfaceBase(const CParamInterfaceBase&) = delete;
    CParamInterfaceBase& operator=(const CParamInterfaceBase&) = delete;
};

} // namespace brv
