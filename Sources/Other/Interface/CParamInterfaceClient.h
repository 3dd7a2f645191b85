#pragma once

#include <cstdint>

#include "Core/Base/COrderedMap.h"
#include "Core/Base/CString.h"
#include "Core/Base/CStringList.h"
#include "Core/Objects/CObject.h"
#include "Core/Streams/CMemoryReader.h"
#include "Platform/CCriticalSection.h"
#include "Platform/UIPump.h"
#include "Other/Interface/CParamInterfaceMessage.h"
#include "Other/Interface/CParamInterfaceReceiver.h"

namespace brv {

class CAudioPreset;
class CDataBuffer;
class CParamInterfaceClientConnector;
class CParamInterfaceReceiver;
class CParamInterfaceParamListener;
class CParamInterfaceRegistryListener;
struct CAudioParamChange;
struct CTypeHandlers;

/// The editor-side end of the parameter interface: one per editor tree ("ui.interface-client"
/// in the product, as the base of CAudioInterfaceClient). Every control, list and view of
/// the editor talks to the audio side through it: it makes the ids under which the audio
/// side keeps the editor's listeners and undo records, keeps the editor's listener tables,
/// builds and sends the requests, hands the audio side's notices to the registered
/// listeners, and keeps a copy of the undo history for the history views.
///
/// Ids: each kind (parameter listener, registry listener, undo record) has its own count;
/// id = client id x 65536 + 1 + count. A client has room for 65535 ids of a kind: the next
/// would carry another client's number in its upper half, so it is refused (kNoId, nothing
/// sent). Ids are never reused.
///
/// Attribute: "client-connector", the path of the editor's client connector.
///
/// Threads: the editor's thread only. Requests go out through the connector and the audio
/// side runs their handlers at once; its answers and notices come back through the
/// connector's queue and run the handlers below on this thread, outside every lock of the
/// audio side. What the host changes on its own threads (parameter writes, program
/// changes, the undo history) is only marked by the audio side, which neither allocates nor
/// waits on the editor there; this object's pump (a pump timer every kTouchedPumpMs) asks
/// for what was marked, and the answers arrive in one run, in order: the touched groups'
/// current values, then the registries' lists, then the undo history.
///
/// Life: built with the editor's tree; init registers with the connector and asks for the
/// undo history; uninit withdraws every listener and every undo record still open (ending
/// the host edits they began), then leaves the connector. The editor's tree is released
/// before the instance's.
class CParamInterfaceClient : public CObject, public CParamInterfaceReceiver
{
public:
    /// The id that names nothing: a refused id, and the undo id of a change without undo
    /// (the audio side keeps no record under it).
    static constexpr int32_t kNoId = 0;
    /// The undo id editors pass for a change without an undo record.
    static constexpr uint32_t kNoUndo = 0xFFFFFFFFu;
    /// Ids of one kind per client: the count lives in the lower 16 bits beside the 1.
    static constexpr uint32_t kIdsPerKind = 0xFFFF;
    /// How often the pump asks for the groups the host wrote meanwhile: 50 times a second,
    /// the rate of the editor's fastest meters, so automation looks as smooth as the
    /// meters do.
    static constexpr uint32_t kTouchedPumpMs = 20;

    CParamInterfaceClient() = default;
    /// Stops the pump; the tables (not the listeners) and names go with the object.
    ~CParamInterfaceClient() override;

    /// CObject::init; finds "client-connector"; registers with it and copies its client id;
    /// asks for the undo history; starts the pump timer.
    [[nodiscard]] CErrorChain* init() override;
    /// Sends "unlisten-param" and "unlisten-registry" for every entry (entries stay until the
    /// destructor) and "remove-undo-data" for every record still open; stops the pump;
    /// leaves the connector; CObject::uninit.
    void uninit() override;

    // --- parameters

    /// Registers listener (not owned) for the parameter of name: "listen-param". Returns the
    /// new id, or kNoId when this client has used all its ids of this kind.
    int32_t listenParam(const CString& name, CParamInterfaceParamListener* listener);
    /// "unlisten-param" and forgets the entry; nothing for an id it does not know.
    void unlistenParam(int32_t id);
    /// "change-param": writes change through listener id, recorded in undo record undoId
    /// (kNoUndo: none).
    void changeParam(int32_t id, const CAudioParamChange& change, uint32_t undoId);
    /// "reset-param": group < 0 every group, element -1 the whole group; firstDefault: a
    /// single element takes the default of element 0 of group 0.
    void resetParam(int32_t id, int32_t group, int32_t element, uint32_t undoId, bool firstDefault);

    // --- undo

    /// Opens an undo record: "create-undo-data". mergeKey 0xFFFFFFFF where there is none.
    /// Returns the undo id, or kNoId when the ids of this kind are used up.
    uint32_t createUndoData(const CString& name, bool mergeFlag, uint32_t mergeKey);
    /// "remove-undo-data": drops the record, ending its host edits.
    void removeUndoData(uint32_t undoId);
    /// "submit-undo-data": the record becomes a step (an empty name keeps the first name).
    void submitUndoData(uint32_t undoId, const CString& name);
    /// "set-undo-history-pos".
    void setUndoHistoryPos(int32_t position);

    // --- registries and presets

    /// Registers listener (not owned) for the registry of fullName: stores the new id in id
    /// (-1 when refused, and nothing else happens), sends "listen-registry" and calls the
    /// listener's onListenStarted, by when its first lists have arrived.
    void listenRegistry(const CString& fullName, CParamInterfaceRegistryListener* listener, int32_t& id);
    /// "unlisten-registry" and forgets the entry; nothing for an unknown id.
    void removeRegistryListener(int32_t id);
    /// "unlisten-registry" only.
    void sendUnlistenRegistry(int32_t id);
    void setCurrentProgram(int32_t id, int32_t index);
    void renamePreset(int32_t id, int32_t index, const CString& newName);
    void activateFactoryPreset(int32_t id, int32_t index);
    /// True when the audio side applied preset (to group, -1 every group).
    bool activatePreset(int32_t id, const CAudioPreset& preset, int32_t group);
    /// The answer comes to the listener's onPresetData with tag (before the call returns,
    /// on this thread). index -1: the current preset; group -1: all groups.
    void requestPreset(int32_t id, uint32_t tag, bool factory, int32_t index, int32_t group);
    /// The answer comes to the listener's onBankData with tag.
    void requestBank(int32_t id, uint32_t tag, bool factory);
    void setDefaultPreset(int32_t id, const CAudioPreset& preset);
    void activateDefaultPreset(int32_t id);
    void exchangeShadowPreset(int32_t id);
    void updateShadowPreset(int32_t id);

    /// This object: its map serves the commands that the connector hands it.
    CObject* receiverObject() override { return this; }

    /// Asks the audio side for what host threads changed since the last call
    /// ("send-touched-params"): the touched groups' current values, the changed registries'
    /// lists and the undo history, each as its usual notice. The pump's timer calls it.
    void pumpTouchedParams();

    // --- handlers of the audio side's notices; each reads its fields from messageReader

    [[nodiscard]] virtual CErrorChain* onUpdateUndoHistory();
    [[nodiscard]] virtual CErrorChain* onUpdateParamInfo();
    [[nodiscard]] virtual CErrorChain* onUpdateParam();
    [[nodiscard]] virtual CErrorChain* onUpdateRegistry();
    [[nodiscard]] virtual CErrorChain* onRegistryData();

    /// Enters the five handlers (and CObject's) into a derived type's map.
    static void buildHandlerMap(CTypeHandlers* handlers);

    /// The pump procedure of the client's timer class: a timer message runs
    /// pumpTouchedParams on the client in the target's user data.
    static intptr_t pumpProc(PumpTarget target, uint32_t message, uintptr_t wParam, intptr_t lParam);

    /// One parameter listener: the parameter's name (a copy) and the listener (not owned).
    struct CParamEntry
    {
        CString name;
        CParamInterfaceParamListener* listener = nullptr;
    };
    /// One registry listener: the registry's full name and the listener (not owned).
    struct CRegistryEntry
    {
        CString name;
        CParamInterfaceRegistryListener* listener = nullptr;
    };

    // --- fields, in this order

    int32_t clientId = 0;
    CParamInterfaceClientConnector* connector = nullptr;   // not owned
    CStringList undoHistoryNames;     // "Undo history start", then the step names
    uint32_t undoHistoryPosition = 0;
    int32_t lastSampleRateChange = 0;  // the audio interface client's
    uint32_t undoCount = 0;
    uint32_t paramListenerCount = 0;
    CIntMap<CParamEntry> paramListeners;
    uint32_t registryListenerCount = 0;
    CIntMap<CRegistryEntry> registryListeners;
    /// Undo records opened and not yet submitted or removed, to be removed at uninit.
    CIntMap<uint8_t> openUndoIds;
    PumpTarget pumpTarget = kNoPumpTarget;   // owned
    uint32_t pumpTimer = 0;
    /// Where the messages sent at every step of a drag and every pump tick are built.
    CParamInterfaceMessage::CKeptRoom messageRoom;

protected:
    /// Hands block to the connector's sendToBase; false without a connector.
    bool send(CParamInterfaceMessage& message);
    /// The next id of a kind from count, or kNoId when the kind is used up.
    int32_t makeId(uint32_t& count) const;

private:
    /// Reads a parameter listener id; listener: its listener, or null for an id not known.
    [[nodiscard]] CErrorChain* readParamListener(CParamInterfaceParamListener*& listener);
    /// Reads a change record and hands it to listener.
    [[nodiscard]] CErrorChain* applyChange(CParamInterfaceParamListener& listener);
    /// Starts and stops the pump timer.
    void startPump();
    void stopPump();

    CParamInterfaceClient(const CParamInterfaceClient&) = delete;
    CParamInterfaceClient& operator=(const CParamInterfaceClient&) = delete;
};

} // namespace brv
