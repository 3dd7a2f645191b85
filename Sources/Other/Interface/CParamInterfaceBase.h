#pragma once

#include <cstdint>

#include "Audio/Undo/CAudioParamUndo.h"
#include "Core/Base/COrderedMap.h"
#include "Other/Interface/CParamInterfaceReceiver.h"

namespace brv {

class CAudioParam;
class CAudioParamUndoStep;
class CBridge;
class CParamInterfaceBaseConnector;
class CParamInterfaceMessage;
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

    // --- data, in this order

    CParamInterfaceBaseConnector* baseConnector = nullptr;   // not owned; set by init
    CIntMap<CAudioParamUndoStep*> openUndoRecords;            // owned; undo id -> record
    int32_t sampleRateChangeNumber = 0;    // raised for each "update-sample-rate" (objectLock)
    CIntMap<CBridge*> paramListeners;      // owned; listener id -> listener
    CIntMap<CBridge*> registryListeners;   // owned; listener id -> listener

private:
    CParamInterfaceBase(const CParamInterfaceBase&) = delete;
    CParamInterfaceBase& operator=(const CParamInterfaceBase&) = delete;
};

} // namespace brv
