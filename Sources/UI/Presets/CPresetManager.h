#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "Core/App/CApplicationData.h"
#include "Core/Base/CStringList.h"
#include "Core/Objects/CTarget.h"
#include "Other/Interface/CAudioInterfaceClient.h"
#include "Other/Interface/CParamInterfaceRegistryListener.h"
#include "UI/Controls/CWinDrag.h"
#include "UI/Presets/CPresetManagerListBridge.h"
#include "UI/Presets/CPresetManagerRequest.h"

namespace brv {

class CAudioPreset;
class CAudioPresetBank;
class CDataBuffer;
class CParamGroupSelector;
class CTextView;
class CValueList;
struct CTypeHandlers;

/// Type "ui:preset-manager": the content of the preset manager windows. A bank list ("Session
/// Bank", the instance's programs; "Factory ROM"; then the user's own banks, row 2 + k for
/// bank k) and a preset list, each with its buttons, turn clicks, double clicks and in-place
/// edits into operations on presets and banks. The two built-in banks live on the audio
/// side: the manager listens to one registry through the interface client and asks it for
/// what it needs. The user's banks are one stored 'alst' item ("store-name") shared with
/// every manager and quick preset list of the process, written at each change and reloaded
/// at each write (listBridge). A window without a bank list ("bank-list-path" names nothing)
/// works on user bank 0 alone.
///
/// Requests that expect an answer (a preset or a bank) carry an id; the record kept under it
/// says what the answer is for. Files are written through a temporary file renamed into
/// place and read from disk only, one compressed block each ("aprs" a preset, "abnk" a
/// bank). Failures the user must see run the view's commands "error-bank-load",
/// "error-bank-save", "error-preset-load", "error-preset-save", "error-preset-type", for
/// a list or default preset that could not be stored "error-store" (one stored whose folder
/// could not be synced after it, or whose store could not put back another program's list
/// that took its place, "warning-store-unsynced"), and for a change refused
/// because the list could not be read back after it "error-limit" (its reason in
/// "title-message"), for a stored list found damaged "error-list-damaged" (once per damage:
/// what was kept, and the copy's name), and for a change refused while that list has no copy
/// "error-list-unsaved", which the document binds to message windows. Those are asked for
/// queued: one at a time, none closing another, a confirmation closed before its action's
/// message opens; the name box of a new bank or preset waits until the last has closed. A
/// damage notice still waiting when the window closes is told by the next window of the list.
///
/// A confirmation ("Delete bank?", "Delete preset?", "Update preset?", "Set as Default?")
/// acts on the bank or preset the user chose when it opened (choice), wherever another
/// window's change has moved it since, and the highlight stays on it while it asks; one gone
/// or changed meanwhile (a Session Bank program too, by the host) is left alone, and told.
///
/// Every change of the user's banks is held to what the list's readers take back: at most
/// CAudioPresetBank::kMaxListBanks banks and kMaxPresets presets a bank, each bank's stored
/// form within CInputStream::kMaxBankBlockBytes (so that it can be saved as a bank file) and
/// the list's within kMaxBankListBlockBytes. A change past a limit is undone and told; a list
/// stored past one before (by an older version) keeps what it holds, and only changes that
/// would take it further are refused.
///
/// Owned by its window's tree; user-interface thread only, but for the bridge's post.
class CPresetManager : public CWinDrag, public CParamInterfaceRegistryListener
{
public:
    static CObject* create(CTypeHandlers* handlers);
    /// The view's map, then the 22 handlers in name order.
    static void buildHandlerMap(CTypeHandlers* handlers);

    CPresetManager();
    ~CPresetManager() override;

    /// The drag frame's init, the flags, the interface client, the group selector, and the
    /// four dialog answers routed to their handlers.
    [[nodiscard]] CErrorChain* init() override;
    /// Finds the lists and buttons, listens to the registry, attaches the bridge, loads the
    /// stored list afresh from the files and shows it.
    [[nodiscard]] CErrorChain* initChilds() override;
    /// Detaches the bridge and stops listening, before the view goes.
    void uninit() override;

    // --- handlers, in map order

    [[nodiscard]] virtual CErrorChain* onBankAdd(CAttrMap& attributes);
    [[nodiscard]] virtual CErrorChain* onBankCanRename();
    [[nodiscard]] virtual CErrorChain* onBankDelete();
    [[nodiscard]] virtual CErrorChain* onBankLoad();
    [[nodiscard]] virtual CErrorChain* onBankRename();
    [[nodiscard]] virtual CErrorChain* onBankSave();
    /// Shows damage first met in the stored list ("error-list-damaged" with the event's
    /// "title-message").
    [[nodiscard]] virtual CErrorChain* onListDamaged(CAttrMap& attributes);
    [[nodiscard]] virtual CErrorChain* onPerformBankLoad(CAttrMap& attributes);
    [[nodiscard]] virtual CErrorChain* onPerformBankSave(CAttrMap& attributes);
    [[nodiscard]] virtual CErrorChain* onPerformPresetLoad(CAttrMap& attributes);
    [[nodiscard]] virtual CErrorChain* onPerformPresetSave(CAttrMap& attributes);
    [[nodiscard]] virtual CErrorChain* onPresetActivate();
    [[nodiscard]] virtual CErrorChain* onPresetAdd(CAttrMap& attributes);
    [[nodiscard]] virtual CErrorChain* onPresetCanRename();
    [[nodiscard]] virtual CErrorChain* onPresetDelete();
    [[nodiscard]] virtual CErrorChain* onPresetLoad();
    [[nodiscard]] virtual CErrorChain* onPresetRename();
    [[nodiscard]] virtual CErrorChain* onPresetReplace();
    [[nodiscard]] virtual CErrorChain* onPresetSave();
    [[nodiscard]] virtual CErrorChain* onPresetSetDefault();
    /// The list refresh: both lists from the registry's names and the user banks, the
    /// session's current program marked, the rows of the item a confirmation open asks about
    /// selected (askedRows), the buttons enabled, pending edit boxes opened.
    [[nodiscard]] virtual CErrorChain* onPresetUpdate();
    [[nodiscard]] virtual CErrorChain* onSharedBanksUpdate();
    /// The manager's last message has closed: a name box held back for it opens now.
    [[nodiscard]] CErrorChain* onPopupClosed() override;
    /// A confirmation asked for ("confirm-event" among the attributes) remembers what the
    /// user chose (rememberChoice) before the view's toggle opens it.
    [[nodiscard]] CErrorChain* onPopupToggle(CAttrMap& attributes) override;

    // --- CParamInterfaceRegistryListener

    void onListenStarted() override {}
    void onRegistryUpdate(bool factory, const CString& registryId, const CStringList& names,
                          int32_t current) override;
    void onPresetData(uint32_t tag, const CAudioPreset& preset) override;
    void onBankData(uint32_t tag, const CAudioPresetBank& bank) override;

    /// Appends the shown names of user bank bankIndex's presets (nothing for no such bank);
    /// marked gets, per name, whether the manager disables its row (a routing preset the
    /// channel layout cannot take).
    void listBankPresets(int32_t bankIndex, CStringList& names, std::vector<bool>* marked = nullptr);
    /// Writes userBanks to the stored item. A list that cannot be written to its file is
    /// shown ("error-store"), and the window refreshes from its own list, the edit kept; one
    /// written whose folder could not be synced after it is warned of (warnUnsynced).
    /// refused, when given, tells whether the store was refused because the list changed
    /// since it was allowed: the window then shows the list afresh, and the edit is gone.
    [[nodiscard]] CErrorChain* storeBankList(bool* refused = nullptr);
    /// After a store that was kept: when syncError (the errno of the folder's sync after the
    /// file took its name) is not 0, tells the user the change is saved but may not survive a
    /// power cut ("warning-store-unsynced", its text in "title-message"); when setAside names
    /// another program's list that took the list's place during the store and could not be put
    /// back, tells the user the change is saved and where that list is kept.
    [[nodiscard]] CErrorChain* warnUnsynced(int syncError, const CString& setAside = CString());
    /// Reads the stored item (reload: from the files, else the store's cache) into new
    /// banks, which replace userBanks when all of it reads; then refreshes. No stored item
    /// changes nothing. An item that does not read whole fails (its file kept beside it,
    /// CDynListPresets::loadStoredBanks); what of it read whole replaces userBanks, and is
    /// shown, only while there are none, so that the next edit stores those banks rather than
    /// an empty list, and a window holding banks read whole keeps them. Damage first met in
    /// the process is shown ("error-list-damaged", posted: what was kept, and the copy).
    [[nodiscard]] CErrorChain* loadBankList(bool reload);
    /// Writes a preset file of data (a preset's stored form) at path; "error-preset-save"
    /// when it cannot be written whole.
    [[nodiscard]] CErrorChain* writePresetFile(const CString& path, const CDataBuffer& data);

    /// What the limits of the stored list measure of userBanks, for one bank of it.
    struct CListMeasure
    {
        int64_t banks = 0;       // user banks
        int64_t presets = 0;     // presets of the bank measured
        int64_t bankBytes = 0;   // its stored form; -1 when it cannot be written
        int64_t listBytes = 0;   // the whole list's stored form; -1 when it cannot be written
    };
    /// userBanks measured, with bank (one of them, or null for none) as the bank measured.
    CListMeasure measureList(const CAudioPresetBank* bank) const;
    /// The user's reason why a change that took userBanks from before to after is refused,
    /// or empty when after is what the readers take back (or takes nothing further past a
    /// limit than before).
    CString limitPassed(const CListMeasure& before, const CListMeasure& after) const;
    /// Shows reason (by default "error-limit").
    [[nodiscard]] CErrorChain* refuseChange(const CString& reason, const char* event = "error-limit");
    /// Whether the user banks may be changed and stored: not while the stored list was found
    /// damaged, or did not open, and its file cannot be copied aside (the copy is tried again
    /// first), which is then shown ("error-list-unsaved": why, and what the reason calls
    /// for); restoreRows fills the lists again, for a refused in-place edit. Nor when a list
    /// that did not open opens now: the window reads it afresh and shows its banks, and the
    /// change, made without them, is refused once ("error-list-unsaved"). So is a change while
    /// the stored list is another than the one the window holds (listGeneration: another
    /// window or process stored it since, or another reader read it at last): the window shows
    /// it afresh (showListAfresh). A damaged list copied aside now lets the change be made, and
    /// the copy is named ("error-list-damaged").
    bool mayChangeList(bool restoreRows);
    /// After a change refused because the stored list is not the one the window holds: reads
    /// it afresh, shows its banks and tells the user to make the change again
    /// ("error-list-unsaved"); unread: the window held nothing of it (it did not open).
    /// damagedCopy, when not empty: the file became unreadable since the window showed it and
    /// was copied there; the user hears that, the copy's name, and what the window now shows.
    void showListAfresh(bool unread, const CString& damagedCopy = CString());

    /// What a confirmation was asked about, as the user saw it when asking: the command it
    /// runs and the user bank or preset itself (its stored form), not a row, which another
    /// window's change may give to another item before the user confirms.
    struct CChoice
    {
        CString event;          // the confirmation's command; empty: nothing held
        int32_t bankRow = -1;   // the bank row chosen (0 and 1: the built-in banks)
        int32_t presetRow = -1; // the preset row chosen
        bool chosen = false;    // an item was chosen (a bank, or a preset of the bank)
        CString shownName;      // the bank's or preset's name as the user read it
        CString bankName;       // a preset command's user bank
        CString registryName;   // a built-in bank's preset: the registry's full name of it
        std::vector<uint8_t> form;  // the stored form of the user bank (bank command) or preset
        int32_t ordinal = 0;    // items equal to it before it in the list
        int32_t equals = 0;     // items equal to it in the list, itself included
        int32_t formRequest = -1;   // a Session Bank program: the request taking it as it stood
    };
    /// Remembers what the confirmation of event is asked about: the selected bank
    /// ("bank-delete") or preset.
    void rememberChoice(const CString& event);
    /// The rows event is to act on: with a confirmation of it open, the bank and preset the
    /// user chose when asking, wherever they are now (asked, when given, gets what was held);
    /// else the rows selected. False when the item chosen is gone, or is no longer as it was
    /// (changed, or no longer told apart from its like): nothing is to be done, and the user
    /// is told so ("error-list-unsaved").
    bool chosenRows(const char* event, int32_t& bankRow, int32_t& presetRow, CChoice* asked = nullptr);
    /// Whether the confirmation choice was remembered for is open now.
    bool isChoiceAsked();
    /// The rows of the item held wherever it now stands; false (rows -1) when it is gone or
    /// no longer as it was.
    bool findChoice(const CChoice& held, int32_t& bankRow, int32_t& presetRow) const;
    /// While a confirmation is open, the rows of the item it acts on (findChoice); false
    /// when none is open or the item cannot be found.
    bool askedRows(int32_t& bankRow, int32_t& presetRow);
    /// What the user is told when the item a confirmation of event asked about (named
    /// shownName) changed or went while it asked.
    static CString changedMeanwhileText(const CString& event, const CString& shownName);
    /// Keeps the stored form of preset, the answer to request id (holdForm), in heldForms.
    void holdForm(int32_t id, const CAudioPreset& preset);
    /// Whether preset, the answer to a Set as Default on a program a confirmation asked about
    /// (request.heldForm), is that program as it stood when asked; when not, the user is told
    /// once that nothing is changed.
    bool isAsHeld(const CPresetManagerRequest& request, const CAudioPreset& preset);
    /// The user-bank items equal to choice's in userBanks, in list order, as (bank index,
    /// preset index; -1 for a bank command).
    std::vector<std::pair<int32_t, int32_t>> itemsLike(const CChoice& choice) const;
    /// The damage notices this window asked to show that have not opened yet, as the editor
    /// closes: CDynListPresets keeps them for the next window of the list to tell.
    void keepUntoldNotices();

    /// The built-in rows of the bank list.
    static constexpr const char* kSessionBank = "Session Bank";
    static constexpr const char* kFactoryBank = "Factory ROM";
    /// The stored item of the default preset.
    static constexpr const char* kDefaultPresetItem = "default-preset";
    /// How long a new row is held in view, in seconds.
    static constexpr double kHoldInViewSeconds = 1.0;

    // --- fields, in this order

    std::map<int32_t, CPresetManagerRequest> pendingRequests;
    CTextView* bankListView = nullptr;
    CView* bankAddButton = nullptr;
    CView* bankDeleteButton = nullptr;
    CView* bankLoadButton = nullptr;
    CView* bankSaveButton = nullptr;
    CView* presetAddButton = nullptr;
    CView* presetDeleteButton = nullptr;
    CView* presetReplaceButton = nullptr;
    CView* presetLoadButton = nullptr;
    CView* presetSaveButton = nullptr;
    CView* presetActivateButton = nullptr;
    CView* presetSetDefaultButton = nullptr;
    int32_t registryListenerId = -1;
    int32_t currentProgram = -1;
    CStringList factoryPresetNames;
    CTarget<CAudioInterfaceClient*> interfaceClient;
    bool isCheckRoutingCompatibility = false;
    bool isGlobalData = false;
    bool isMidSide = false;
    bool isSidechain = false;
    int32_t lastRequestId = -1;
    bool pendingBankRename = false;
    bool pendingPresetRename = false;
    CParamGroupSelector* groupSelector = nullptr;
    CString registryId;
    CTextView* presetListView = nullptr;
    std::vector<std::unique_ptr<CAudioPresetBank>> userBanks;
    /// The generation (CApplicationData) of the stored list userBanks were read from or last
    /// stored as: a store writes over that list only. 0 while the window holds nothing of it.
    uint64_t listGeneration = 0;
    CPresetManagerListBridge listBridge;
    CStringList sessionPresetNames;

    /// Rows of the preset list the manager disabled at the last refresh.
    std::vector<bool> disabledPresetRows;
    /// What the confirmation open (or last opened) was asked about.
    CChoice choice;
    /// Session Bank programs as they stood when a confirmation about them opened, by the id
    /// of the request that took them, until the confirmed command's answer compares them.
    std::map<int32_t, std::vector<uint8_t>> heldForms;
    /// The damage notices asked for (their texts), until the editor closes.
    CStringList damageNotices;

    // --- helpers the handlers share

    /// The store the list's item lives in.
    CApplicationData& store() const;
    /// The bank list's selected row; without a bank list the row of user bank 0 (2).
    int32_t selectedBankRow() const;
    /// The preset list's selected row; -1 while it shows its no-items placeholder.
    int32_t selectedPresetRow() const;
    /// The user bank of row, or null.
    CAudioPresetBank* userBankOfRow(int32_t row) const;
    /// The user bank of row that "preset-add" and "preset-replace" put the current state
    /// into, or null when they do nothing.
    CAudioPresetBank* presetTargetBank(int32_t row);
    /// The current channel group of groupSelector, -1 without one.
    int32_t groupIndex() const;
    /// The client while listening, else null.
    CAudioInterfaceClient* listeningClient();
    /// A new request record under the next id.
    CPresetManagerRequest& newRequest(int32_t& id);
    /// Selects row of view without notice and holds it in view for a moment.
    void selectAndHold(CTextView* view, int32_t row);
    /// Runs the view command event (a message window in the document).
    [[nodiscard]] CErrorChain* showError(const char* event);
    /// Runs the view command event with text as its message ("title-message"), shown as it
    /// stands: a file's name or a system's reason may hold braces.
    [[nodiscard]] CErrorChain* showErrorText(const char* event, const CString& text);
    /// Stores preset as the default preset of this manager's store.
    [[nodiscard]] CErrorChain* storeDefaultPreset(const CAudioPreset& preset);
    /// Tells the user that item name of the store could not be written ("error-store"): the
    /// reason and its cure, in the words of the list's notice at open: the store's failure when it
    /// names one (a step of the write that failed), else what stands in the item's place (a link
    /// that leads back to itself, a named pipe, a socket or a device, a folder, or a file this
    /// user may not read); else the command's own text.
    [[nodiscard]] CErrorChain* showStoreFailure(const CString& name, const CApplicationData::CStoreFailure& failure);
    /// Whether a message of the manager stands or waits its turn: a name box waits for it.
    bool isMessageShown();
    /// Opens the name boxes that the last edit asked for, unless a message is shown first.
    [[nodiscard]] CErrorChain* startPendingRenames();
    /// Opens the file dialog for one of the four file commands.
    [[nodiscard]] CErrorChain* openFileDialog(int32_t mode, const char* extension, const char* description,
                                              const CString& fileName, const char* eventName,
                                              const char* folderItem, CAttrMap* eventAttributes);

    /// Inserts a new empty preset at (0 to the count) into bank; null when memory ran out.
    static CAudioPreset* insertPreset(CAudioPresetBank& bank, int32_t at);
    /// The name part of a full preset name (type, colon, name), as the lists show it.
    static CString presetNamePart(const CString& fullName);
    /// The stored form of a preset or a bank, as files and the list hold it.
    [[nodiscard]] static CErrorChain* storedForm(const CAudioPreset& preset, CDataBuffer& data);
    [[nodiscard]] static CErrorChain* storedForm(const CAudioPresetBank& bank, CDataBuffer& data);

private:
    /// Puts names into view's value list and rebuilds its rows.
    [[nodiscard]] CErrorChain* fillList(CTextView* view, const CStringList& names);
    /// The preset answer of a request with toBank.
    void putIntoBank(const CPresetManagerRequest& request, const CAudioPreset& preset);

    CPresetManager(const CPresetManager&) = delete;
    CPresetManager& operator=(const CPresetManager&) = delete;
};

} // namespace brv
