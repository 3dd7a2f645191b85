#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "Core/App/CApplicationData.h"
#include "Core/App/CApplicationDataBridge.h"
#include "Core/Base/CStringList.h"
#include "Core/Objects/CTarget.h"
#include "Other/Interface/CAudioInterfaceClient.h"
#include "Other/Interface/CParamInterfaceRegistryListener.h"
#include "UI/Params/CDynListObject.h"

namespace brv {

class CAttrMap;
class CAudioPresetBank;
class CDynListPresets;
class CInputStream;
struct CTypeHandlers;

/// Tells a preset list that its stored block was written, from whatever thread wrote it
/// (another instance's editor included): it only posts "shared-banks-update" to the list,
/// whose own thread then reloads.
class CDynListPresetsListBridge : public CApplicationDataBridge<CDynListPresets>
{
public:
    ~CDynListPresetsListBridge() override { attach(nullptr, int64_t{0}); }
    void onNotify(const CBridgeNotice* notice) override;
};

/// Type "ui:dynlist-presets": the list behind the quick preset selectors. With
/// "is-show-banks" list 0 holds "Session Bank", "Factory ROM" and the stored banks, each
/// opening its presets (lists 1, 2, 3 + k); without it list 0 is the presets of the first
/// stored bank. The registry's names come through the interface client's registry
/// listener ("param-registry"), the stored banks from the 'alst' block "store-name" of the
/// product's or the global store ("is-global-data"), reloaded at every write of it.
/// "activate-preset" ("list-id", "index") makes the chosen preset current. The current item
/// of list 1 is the host's program; that of the flat list the preset whose values the
/// registry has in use, however they came (none when no preset holds them). Damage first met
/// in the stored list is shown by the view "message-view" names (its command
/// "error-list-damaged", run by that view's event "run-command"), as is a stored list that
/// is there but does not open.
///
/// A stored block is read into new banks that replace the old ones when all of it reads.
/// Of a damaged block the banks and presets that read whole are shown when the list shows
/// no banks yet; otherwise the banks and consumers stay as they were. Either way the damaged
/// file is copied beside itself (CApplicationData::keepCopy) before any store can replace it,
/// and no store replaces it while the copy cannot be made. Damage first met in the process is
/// told to the user once, by whichever window meets it first.
///
/// Owned by its tree; the editor's user-interface thread only, but for the bridge's post.
class CDynListPresets : public CDynListObject, public CParamInterfaceRegistryListener
{
public:
    static CObject* create(CTypeHandlers* handlers);
    /// "activate-preset", "shared-banks-update", "list-damaged" (events), after CObject's
    /// entries.
    static void buildHandlerMap(CTypeHandlers* handlers);

    CDynListPresets();
    ~CDynListPresets() override;

    /// CObject::init; binds the interface client, reads the five flags.
    [[nodiscard]] CErrorChain* init() override;
    /// CObject::initChilds; listens to the registry, attaches the bridge, loads the stored
    /// list afresh from the files (a failure is only logged).
    [[nodiscard]] CErrorChain* initChilds() override;
    /// Detaches the bridge and stops listening, before the list goes.
    void uninit() override;

    [[nodiscard]] virtual CErrorChain* onActivatePreset(CAttrMap& attributes);
    [[nodiscard]] virtual CErrorChain* onSharedBanksUpdate();
    /// "list-damaged": has the view "message-view" names run its command "error-list-damaged"
    /// with the event's "title-message", through that view's event "run-command".
    [[nodiscard]] virtual CErrorChain* onListDamaged(CAttrMap& attributes);

    /// Reads the stored block (reload: from the files, else the store's cache). Empty data
    /// changes nothing. A block that reads whole replaces the banks and sends the update
    /// notice; one that does not is returned as a failure, and what of it read whole
    /// replaces the banks (with the notice) only while there are none.
    [[nodiscard]] CErrorChain* loadStoredList(bool reload);
    /// Reads the stored list item name of store (reload: from the files, else the store's
    /// cache) for a window that shows banks; replaced tells whether banks changed. A list that
    /// reads whole replaces banks when the item held any data. One that does not fails, after
    /// its file is kept beside itself (CApplicationData::keepCopy), naming the copy and what
    /// was kept; what of it read whole replaces banks only while banks is empty, so that banks
    /// read whole before are not lost to damage that hides them, and the next edit stores what
    /// was saved. notice, when given, gets what the user is to be told of damage met for the
    /// first time (what was kept, and the copy or why there is none); else it is emptied.
    /// generation, when given, gets the item's generation as the load met it
    /// (CApplicationData::load), whether or not banks were replaced.
    [[nodiscard]] static CErrorChain* loadStoredBanks(CApplicationData& store, const CString& name, bool reload,
                                                      std::vector<std::unique_ptr<CAudioPresetBank>>& banks,
                                                      bool& replaced, CString* notice = nullptr,
                                                      uint64_t* generation = nullptr);
    /// How far a stored list read: the banks it names, and whether the read stopped inside
    /// the last bank it found, which names lastBankPresets presets.
    struct CListShape
    {
        uint32_t banks = 0;
        bool stoppedInBank = false;
        uint32_t lastBankPresets = 0;
    };
    /// Reads a stored list from stream into banks (emptied first). On a failure banks hold
    /// every bank read whole and, when its name was read, the failing one with the presets
    /// that read whole before the damage; a list of more than CAudioPresetBank::kMaxListBanks
    /// banks keeps that many and fails. shape, when given, gets how far it read.
    [[nodiscard]] static CErrorChain* readStoredList(CInputStream& stream,
                                                     std::vector<std::unique_ptr<CAudioPresetBank>>& banks,
                                                     CListShape* shape = nullptr);
    /// What of a damaged list banks kept, as read (shape), in the user's words: "Kept: 1 bank
    /// whole, and the bank 'Beta' with 2 of its 3 presets."
    static CString keptText(const std::vector<std::unique_ptr<CAudioPresetBank>>& banks, const CListShape& shape);
    /// Has the damage notice text shown by target later, on its own thread: target's handler
    /// "list-damaged" runs with "title-message" holding text.
    static void postDamageNotice(CObject* target, const CString& text);
    /// Keeps text, a notice of damage to list item name of store (where the file as it was
    /// went) whose window closed before it was shown, for the next window of that list.
    static void keepUntold(const CApplicationData& store, const CString& name, const CString& text);
    /// Has target show (postDamageNotice) each notice kept for item name of store, in the
    /// order kept, and forgets them: the first window of the list to open tells them.
    static void tellUntold(CObject* target, const CApplicationData& store, const CString& name);
    /// What the user must do so that the file of list item name of store can be copied aside,
    /// after kept failed, in the words the system's reason calls for (room, permission, the
    /// file-size or open-file limit, older copies in the way, a folder in the file's place, a
    /// link in its place that leads back to itself),
    /// naming the file by name and its folder by path: a request ("Make room for a copy in
    /// '<folder>'") or, without request, the condition ("there is room for a copy in
    /// '<folder>'"). Without ofCopy the cure is a store's (CApplicationData::CStoreFailure) of the
    /// list itself ("Make room in '<folder>'"), which alone may ask of the list's own file
    /// (marked read-only, or another user's).
    static CString cureText(const CApplicationData& store, const CString& name,
                            const CApplicationData::CKeptCopy& kept, bool request, bool ofCopy = true);
    /// The copies of list item name in slots (bit k: copy slot k), quoted by file name:
    /// "'a.bak'", "'a.bak' and 'a.2.bak'", or three or more in a row as "'a.bak' to 'a.5.bak'".
    static CString copiesText(const CString& name, uint32_t slots);

    // CDynList
    int32_t getSelectedItem(int32_t listId) override;
    int32_t getChildListId(int32_t parentListId, int32_t index) override;
    void getItems(int32_t listId, CStringList& items) override;

    // CParamInterfaceRegistryListener
    void onListenStarted() override {}
    void onRegistryUpdate(bool factory, const CString& registryId, const CStringList& names,
                          int32_t current) override;
    /// The registry's values in use, asked for by presetInUse under kInUseTag; a change of
    /// the preset in use that comes after the request returned updates the consumers.
    void onPresetData(uint32_t tag, const CAudioPreset& preset) override;
    /// The tag of the request for the registry's values in use.
    static constexpr uint32_t kInUseTag = 0x65735549;   // "IUse"

    /// The items the root list shows before the stored banks.
    static constexpr const char* kSessionBank = "Session Bank";
    static constexpr const char* kFactoryBank = "Factory ROM";

    // --- fields, in this order

    int32_t registryListenerId = -1;
    int32_t currentProgram = 0;
    CStringList factoryNames;
    CTarget<CAudioInterfaceClient*> interfaceClient;
    bool isCheckRoutingCompatibility = false;
    bool isGlobalData = false;
    bool isMidSide = false;
    bool isSideChain = false;
    bool isShowBanks = false;
    CStringList sessionNames;
    std::vector<std::unique_ptr<CAudioPresetBank>> storedBanks;
    CDynListPresetsListBridge listBridge;
    /// The flat list's preset whose values the registry has in use, as last answered; -1
    /// for none.
    int32_t presetInUseIndex = -1;

private:
    /// The flat list's current item: the first preset of the first stored bank whose every
    /// value the registry now has in use (-1: none). Asks the registry afresh, so that a
    /// change from anywhere (this list, a preset window, a control, the host) is followed;
    /// the answer comes before the request returns, except inside the client's own run of
    /// answers, where the last one stands and the next one updates the consumers.
    int32_t presetInUse();
    /// Set while presetInUse waits for its answer, which may update the consumers, who ask again.
    bool isAskingInUse = false;
    /// Reads the stored list item name of store into banks (emptied first); found tells
    /// whether the item held any data. A list that does not read whole fails with banks holding
    /// what read whole, after its file is kept beside itself; the failure names the copy and
    /// notice (when given) gets the user's words for damage first met; generation, when
    /// given, the item's generation (CApplicationData::load).
    [[nodiscard]] static CErrorChain* readStoredBanks(CApplicationData& store, const CString& name, bool reload,
                                                      std::vector<std::unique_ptr<CAudioPresetBank>>& banks,
                                                      bool& found, CString* notice, uint64_t* generation);
    /// The store the list's block lives in.
    CApplicationData& store() const;
    /// Appends the presets of stored bank k as items of listId.
    void produceBank(int32_t listId, size_t k, CStringList& items);
    /// The name storeName is attached under (the bridge keys on its address).
    CString storeName;

    static CErrorChain* onActivatePresetEntry(CObject* object, CAttrMap& attributes);
    static CErrorChain* onSharedBanksUpdateEntry(CObject* object);
    static CErrorChain* onListDamagedEntry(CObject* object, CAttrMap& attributes);
};

} // namespace brv
