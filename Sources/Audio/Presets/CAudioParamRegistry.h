#pragma once

#include <cstdint>

#include "Audio/Params/CAudioParamNameRemap.h"
#include "Audio/Params/CAudioParamRegistryListener.h"
#include "Core/Bridges/CBridgeBase.h"
#include "Core/Objects/CObject.h"
#include "Core/Base/COrderedMap.h"
#include "Core/Bridges/COwnedBridge.h"
#include "Core/Base/CSmallArray.h"
#include "Core/Base/CString.h"
#include "Platform/CCriticalSection.h"

namespace brv {

class CAudioParam;
class CAudioParamCollector;
class CInputStream;
class COutputStream;
struct CAudioParamChange;
struct CAudioParamChangeContext;
struct CAudioParamLockScope;
class CAudioParamRegistry;
class CAudioParamUndo;
class CAudioParamUndoList;
class CAudioParamUndoStep;
class CAudioPreset;
class CAudioPresetBank;
class CDataBuffer;
class CStringList;
struct CTypeHandlers;

/// Follows a registry's preset-name parameter: a change of its group 0 made by anyone but
/// the registry renames the registry's current preset. Built into its registry.
class CAudioParamRegistryNameBridge : public COwnedBridge<CAudioParamRegistry>
{
public:
    /// notice: the collector's record {origin, parameter, change, lock token}; runs on the
    /// writing thread, inside the parameter's lock.
    void onNotify(const CBridgeNotice* notice) override;
};

/// Type "audio:param-registry": the owner of a family of one instance's parameters (those
/// whose full names begin with its "hierarchy" and a dot) and of their presets. The master
/// registry ("is-master") serves the host's programs and chunks with a factory bank, a
/// session bank, a shadow preset and the user's default preset; an enumerated registry
/// ("is-enumerated") applies a preset of its list when an enumerating parameter changes; a
/// plain registry serves the editor's preset operations on its parameters.
///
/// Attributes: "id" (the type prefix of its preset names), "hierarchy", "def-name-prefix",
/// "def-name-remap" (blank-separated from=to items), "is-master", "is-enumerated",
/// "is-element-enum", "param-collector", "param-undo", "preset-name-param",
/// "group-names-param", "preset-naming", "file" (master: the factory bank's resource) and
/// "store-name" (enumerated: the preset list's application-data item; a leading "/" names
/// the store shared by all of the maker's plug-ins).
///
/// Owned by the instance's "plugin" object; lives from init to the instance's end, and is
/// in its collector's registry list between initChilds and uninit.
///
/// Locks, always in this order: the collector's order lock (taken first by every operation
/// that writes or reads many parameters), `lock` (every preset operation), the undo object's lock,
/// `paramMapLock`, then `attachLock` or one parameter's lock; `nameLock` last of all, held
/// only to read or write the session presets' names and the current index, never while
/// another lock is taken. The name bridge runs inside the preset-name parameter's lock and
/// therefore takes nothing but `nameLock`: a preset operation that holds `lock` and waits
/// for that parameter can never wait on it. The registry's listeners (bridges attached to
/// it as a bridge base) are told from inside these locks, the rename's inside the
/// preset-name parameter's lock: a listener records or posts what it heard and acts on it
/// later, never calling back into the registry from its notification.
class CAudioParamRegistry : public CObject, public CBridgeBase, public CAudioParamRegistryListener
{
public:
    static constexpr int32_t kEntryMidSidePairs = 0;
    static constexpr int32_t kEntrySideChain = 1;
    static constexpr int32_t kEntrySideChainMute = 2;

    /// The type's factory.
    static CObject* create(CTypeHandlers* handlers);

    CAudioParamRegistry();
    /// Frees what the registry owns; the parameters are the collector's.
    ~CAudioParamRegistry() override;

    /// Reads the configuration; see the class comment for the attributes. Fails on a
    /// remapping item that is not exactly two non-empty names, on a missing collector, and
    /// on a preset list that cannot be read even from the library's own copy.
    [[nodiscard]] CErrorChain* init() override;

    /// Offers a parameter: true when fullName lies below the hierarchy (case-sensitive, by
    /// character code), and the pair is then kept until the next merge. fullName must stay
    /// valid while the parameter exists (the collector passes its own map key). Called with
    /// the collector's lock held.
    bool attachParam(const CString& fullName, CAudioParam* param) override;

    /// Attaches the name bridge to the collector under the preset-name parameter and
    /// enters the registry into the collector's registry list.
    [[nodiscard]] CErrorChain* initChilds() override;
    /// Undoes initChilds; a plain registry first unlinks its preset-name parameter from the
    /// parameters it had linked it to.
    void uninit() override;

    // --- selection and activation (host programs and chunks, the editor's preset commands)

    /// Master: capture the current preset, switch the undo history to index's, apply index's
    /// preset (persistent parameters kept), show its name. Not an undo step. Nothing for
    /// the current index or one outside the session bank.
    void selectPreset(int32_t index, const void* source);
    /// Renames session preset index to id + ":" + newName; the current one also sets the
    /// preset-name parameter as the undo step "Program name change".
    void renamePreset(int32_t index, const CString& newName, const void* source);
    /// Applies factory preset index to the current values as the undo step "ROM preset
    /// activate"; the current session preset takes its name.
    void activateFactoryPreset(int32_t index);
    /// Reads a preset from stream and applies it (to group, or every group for -1) as one
    /// undo step named after "preset-naming". Fails when unreadable or of another type.
    [[nodiscard]] CErrorChain* activatePreset(CInputStream& stream, bool includePersistent, int32_t group);
    /// Master: reads a bank and replaces the first session presets by its presets; applies
    /// the current one when it was replaced. No undo step. Fails when unreadable or when a
    /// preset is of another type (nothing changed then).
    [[nodiscard]] CErrorChain* activateBank(CInputStream& stream, bool includePersistent);
    /// The first session preset becomes the current values and the defaults (once, when the
    /// collector has attached its parameters).
    void activateInitialPreset() override;
    /// The caller holds `lock`. Master with renameEntry: the current session preset takes
    /// name and the listeners are told. setNameParam: the name part goes into group of the
    /// preset-name parameter, within step, or with recordUndo and no step as the undo step
    /// "Program name change".
    void setCurrentPresetName(const CString& name, bool recordUndo, bool renameEntry, bool setNameParam,
                              const void* source, CAudioParamUndoStep* step, int32_t group);

    // --- capture and acquisition

    /// Fills preset with the storable and persistent parameters' values (group -1: all
    /// groups; else that group of the parameters that hold elements there). takeName
    /// (master): the preset also takes the current session preset's name.
    void capturePreset(CAudioPreset& preset, bool takeName, int32_t group);
    /// capturePreset of all groups; persistent parameters are also written into every other
    /// session preset.
    void captureBankPreset(CAudioPreset& preset, bool takeName);
    /// Writes a preset's stored form: factory preset index (fromRom), session preset index
    /// (-1: the current one, captured first); a registry that is not the master writes a
    /// capture of group. Fails on an index outside the bank and on a stream failure.
    [[nodiscard]] CErrorChain* acquirePreset(bool fromRom, int32_t index, int32_t group, COutputStream& stream);
    /// Writes the factory bank or the session bank (current preset captured first). Fails
    /// in a registry that is not the master and on a stream failure.
    [[nodiscard]] CErrorChain* acquireBank(bool fromRom, COutputStream& stream);

    // --- application

    /// Moves the pending attachments into params. The caller holds paramMapLock. Out of
    /// memory they stay pending, or (an entry of params refused) are left out.
    void mergePendingParams();
    /// Writes preset's entries into the attached parameters (current values, or the
    /// defaults with asDefaults); with asDefaults false the storable (and with
    /// includePersistent the persistent) parameters it does not name return to their
    /// definition defaults. Only group / element when not -1. Stops at the first entry that
    /// cannot be read. A missing parameter is created only for a plain dotted entry name,
    /// and only within the instance's cap (CAudioParamCollector::kMaxCreatedFromPresets).
    [[nodiscard]] CErrorChain* applyPreset(const CAudioPreset& preset, bool asDefaults, bool includePersistent,
                                           const CAudioParamChangeContext& context, int32_t group, int32_t element,
                                           bool truncate);
    /// Returns every storable attached parameter to its definition defaults for group and
    /// element.
    void resetParams(const CAudioParamChangeContext& context, int32_t group, int32_t element, bool truncate);
    /// True when param is defined, already or now from the first definition that
    /// defNameRemaps lead to. The caller holds param's lock (token).
    bool defineParam(CAudioParam* param, CAudioParamLockScope* token, const CAudioParamChangeContext& context);

    /// Whether name is a plain dotted name (letters, digits, "_" and "-" in non-empty
    /// segments between single dots), the only form that may name a parameter to create
    /// or a definition to look up.
    static bool isPlainDottedName(const CString& name);

    // --- shadow and default presets (master)

    /// B := the present state, with a copy of the undo history.
    void updateShadowPreset();
    /// Swaps the present state (values, name, undo history) with the shadow preset.
    void exchangeShadowPreset();
    /// Master reset: every storable parameter to its defaults and the preset name to its
    /// default, as the undo step "Master reset".
    void activateDefaultPreset();
    /// Reads a preset from stream into the storable parameters' default values; an
    /// unreadable stream changes nothing, silently.
    void setDefaultPreset(CInputStream& stream);

    // --- enumerated presets

    /// A value change of a parameter whose definition names this registry: applies the
    /// preset of enumBank that the new value picks to the changed group (and element, when
    /// element-wise), or resets them when it picks none. Called with that parameter's lock
    /// held.
    void onParamChanged(const CAudioParamChange* change, const CAudioParamChangeContext* context) override;

    // --- the collector's view (CAudioParamRegistryListener)

    /// The full object name.
    const CString& registryName() const override { return fullName; }
    /// The length of hierarchyPrefix.
    int32_t prefixLength() const override { return hierarchyPrefix.length(); }
    /// isEnumerated.
    bool takesParamsAlone() const override { return isEnumerated; }
    /// Reads the entry of paramName in every preset of the banks and the A/B shadow and
    /// returns the most elements one of its groups holds (0 for a parameter the registry
    /// does not keep). An entry that does not read counts with what was read of it.
    int32_t mostStoredElements(const CString& paramName) override;

    // --- names

    /// The number of host programs: presets of the factory bank, at least 1; 0 in a
    /// registry that is not the master. No lock: the factory bank never changes after init.
    int32_t getPresetCount() const;
    /// The index of the current session preset (0 in a registry that is not the master).
    int32_t getCurrentPresetIndex();
    /// Copies of full names ("582k:Default"): of the current session preset, of session
    /// preset index (empty outside the bank, and in a registry that is not the master).
    CString getCurrentPresetName();
    CString getPresetName(int32_t index);
    /// names = the full names of the factory presets (fromRom; current = -1) or of the
    /// session presets (current = the current index); empty and -1 in a registry that is
    /// not the master.
    void getPresetNames(bool fromRom, CStringList& names, int32_t& current);
    /// Splits "type:name" at its first ":" (the search ends at a zero character); without
    /// one the type is empty and the name the whole text.
    static void splitPresetName(const CString& fullName, CString& type, CString& name);
    /// The host's form of a program name: the name part narrowed to 8 bits (low bytes) and cut to
    /// maxLength characters (the host's field holds 24 bytes with its terminating zero).
    static CString hostProgramName(const CString& fullName, int32_t maxLength = kHostProgramNameLength);
    static constexpr int32_t kHostProgramNameLength = 23;

    // --- routing compatibility of stored presets

    static bool isPresetCompatible(const CAudioPreset& preset, bool isMidSideAllowed, bool isSideChainAllowed);
    static bool isEntryInUse(const CDataBuffer& data, int32_t kind);

    // --- configuration, in this order (read by the preset operations and tests)

    CString hierarchyPrefix;                            // "hierarchy" + "."
    CString defNamePrefix;                              // "def-name-prefix" + ".", or empty
    CSmallArray<CAudioParamNameRemap*, 4> defNameRemaps;   // owned, in attribute order
    bool isEnumerated = false;
    bool isElementEnum = false;
    bool isMaster = false;
    CString id;
    CAudioParamCollector* collector = nullptr;          // not owned
    const CString* presetNaming = &CString::emptyString;   // the attribute's own text
    CAudioParamUndo* undo = nullptr;                    // not owned; null without undo
    CAudioPresetBank* factoryBank = nullptr;            // owned; master only
    CCriticalSection lock;
    CAudioPresetBank* sessionBank = nullptr;            // owned; master only
    CAudioPreset* shadowPreset = nullptr;               // owned; null until the first A/B
    CAudioParamUndoList* shadowUndoList = nullptr;      // owned
    int32_t currentPreset = 0;
    CAudioParam* presetNameParam = nullptr;             // the collector's
    CAudioParam* groupNamesParam = nullptr;             // the collector's
    CAudioParamRegistryNameBridge nameBridge;
    CCriticalSection paramMapLock;
    CStringMap<CAudioParam*> params;                    // key: full name less hierarchyPrefix
    CSmallArray<CAudioParamUndoList*, 4> presetUndoLists;  // owned; one slot per session preset
    CCriticalSection attachLock;

    /// A parameter attached since the last merge; name is the collector's key.
    struct CPendingParam
    {
        CAudioParam* param;
        const CString* name;
    };
    CSmallArray<CPendingParam, 3> pendingParams;        // guarded by attachLock
    CAudioPresetBank* enumBank = nullptr;               // owned; enumerated only
    CCriticalSection nameLock;                          // leaf: session preset names, currentPreset

    /// Master: the current session preset takes fullName, under nameLock alone; then the
    /// registry's listeners are told, with source. Nothing in a registry that is not the
    /// master. Safe inside any parameter's lock.
    void renameCurrentPreset(const CString& fullName, const void* source) { renameSessionPreset(-1, fullName, source); }
    /// As renameCurrentPreset for session preset index (-1: the current one); nothing for an
    /// index outside the session bank.
    void renameSessionPreset(int32_t index, const CString& fullName, const void* source);

private:
    void startCapture(CAudioPreset& preset, bool takeName);
    /// capturePreset; spreadPersistent (master): persistent parameters' entries are also
    /// copied into every other session preset.
    void capture(CAudioPreset& preset, bool takeName, int32_t group, bool spreadPersistent);
    /// Master: the factory and session banks, their undo slots and the user's default preset.
    [[nodiscard]] CErrorChain* loadBanks();
    /// Enumerated with a "store-name": the preset list, falling back to the library's copy
    /// when the item in the user's folders is damaged.
    [[nodiscard]] CErrorChain* loadEnumBank();
    /// Reads the first bank of an "alst" payload into enumBank (count <= 0: none).
    [[nodiscard]] CErrorChain* readEnumList(const CDataBuffer& list);

    CAudioParamRegistry(const CAudioParamRegistry&) = delete;
    CAudioParamRegistry& operator=(const CAudioParamRegistry&) = delete;
};

} // namespace brv
