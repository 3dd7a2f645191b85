// The preset manager's user banks: the stored list, its reload at every write, and the
// commands that add, insert, rename, delete and replace banks and presets.

#include "UI/Presets/CPresetManager.h"

#include <cerrno>
#include <string>
#include <string_view>

#include "Audio/Presets/CAudioParamRegistry.h"
#include "Audio/Presets/CAudioPreset.h"
#include "Audio/Presets/CAudioPresetBank.h"
#include "Core/App/CApplicationData.h"
#include "Core/Base/CDataBuffer.h"
#include "Core/Objects/CAttrMap.h"
#include "Core/Streams/CFileReader.h"
#include "Core/Streams/CInputStream.h"
#include "Core/Streams/CMemoryWriteBuffer.h"
#include "Platform/CPlatformFile.h"
#include "UI/Params/CDynListPresets.h"
#include "UI/Text/CTextView.h"
#include "UI/Text/CTextWrapper.h"

namespace brv {
namespace {

bool boolOf(CAttrMap& attributes, const char* name)
{
    auto* node = attributes.find(CString(name));
    bool value = false;
    return node != nullptr && node->value.getBool(value) && value;
}

/// The text of row of view's list (after an edit, the edited text).
CString rowText(CTextView& view, int32_t row)
{
    return view.wrapper->getParagraph(row)->text;
}

/// A limit in the user's words: text with "%1" standing for the limit.
CString limitText(const char* text, int64_t limit)
{
    const std::string_view whole(text);
    const size_t at = whole.find("%1");
    CString out(std::string(whole.substr(0, at)).c_str());
    out.append(CString::fromReal(static_cast<double>(limit), 0));
    out.append(std::string(whole.substr(at + 2)).c_str());
    return out;
}

} // namespace

CPresetManager::CListMeasure CPresetManager::measureList(const CAudioPresetBank* bank) const
{
    CListMeasure measure;
    measure.banks = static_cast<int64_t>(userBanks.size());
    measure.listBytes = 4;
    for (const auto& held : userBanks) {
        const int64_t bytes = held->storedBytes();
        if (held.get() == bank) {
            measure.presets = held->presets.count();
            measure.bankBytes = bytes;
        }
        if (bytes < 0 || measure.listBytes < 0)
            measure.listBytes = -1;
        else
            measure.listBytes += bytes;
    }
    return measure;
}

CString CPresetManager::limitPassed(const CListMeasure& before, const CListMeasure& after) const
{
    // Each limit is the one the list's readers hold it to, so that what is stored reads back.
    constexpr int64_t kMiB = 1 << 20;
    if (after.banks > CAudioPresetBank::kMaxListBanks && after.banks > before.banks)
        return limitText("A bank list holds at most %1 banks. Delete a bank to make room.",
                         CAudioPresetBank::kMaxListBanks);
    if (after.presets > CAudioPresetBank::kMaxPresets && after.presets > before.presets)
        return limitText(bankListView != nullptr ? "A bank holds at most %1 presets. Delete a preset, or use another "
                                                   "bank."
                                                 : "The list holds at most %1 presets. Delete a preset to make room.",
                         CAudioPresetBank::kMaxPresets);
    if (after.bankBytes < 0 || after.listBytes < 0)
        return CString("The name is too long to be stored.");
    if (after.bankBytes > CInputStream::kMaxBankBlockBytes && after.bankBytes > before.bankBytes)
        return limitText("A bank holds at most %1 MiB of presets, as much as a bank file may hold. Delete a "
                         "preset, or use another bank.",
                         CInputStream::kMaxBankBlockBytes / kMiB);
    if (after.listBytes > CInputStream::kMaxBankListBlockBytes && after.listBytes > before.listBytes)
        return limitText("All banks together hold at most %1 MiB of presets. Delete presets or banks to make "
                         "room.",
                         CInputStream::kMaxBankListBlockBytes / kMiB);
    return CString();
}

CErrorChain* CPresetManager::refuseChange(const CString& reason, const char* event)
{
    return showErrorText(event, reason);
}

bool CPresetManager::mayChangeList(bool restoreRows)
{
    const CString& name = getAttrString(CString("store-name"));
    CApplicationData::CKeptCopy refusal;
    if (name.isEmpty())
        return true;
    if (store().mayReplace(name, &refusal, &listGeneration)) {
        // A damaged list copied aside only now, for this change: the user hears where it went.
        if (!refusal.path.isEmpty()) {
            CString told("The damaged preset list was copied aside before the change was saved: the file as it was "
                         "is kept as '");
            told.append(refusal.path).append("'.");
            damageNotices.append(told);
            if (CErrorChain* error = showErrorText("error-list-damaged", told))
                CErrorChain::logAndFree(error);
        }
        return true;
    }
    if (refusal.readNow) {
        // A copy made now: the list became unreadable since this window read it.
        showListAfresh(listGeneration == 0, refusal.path);
        return false;
    }
    // An edited row shows its text until the lists are filled again.
    if (restoreRows)
        if (CErrorChain* error = onPresetUpdate())
            CErrorChain::logAndFree(error);
    CString reason("The change is not saved: the preset list could not be read whole, and its file cannot be "
                   "copied aside (");
    reason.append(refusal.failure).append("). ").append(CDynListPresets::cureText(store(), name, refusal, true));
    reason.append(", then try again.");
    if (CErrorChain* error = refuseChange(reason, "error-list-unsaved"))
        CErrorChain::logAndFree(error);
    return false;
}

void CPresetManager::showListAfresh(bool unread, const CString& damagedCopy)
{
    // The banks shown were made without the list as it stands (one that did not open opens
    // at last, or another window or program stored it since): the change, made on them, is
    // not stored; the window takes the file's banks instead. A list that no longer reads
    // whole leaves the window its banks (loadBankList), which the next change stores.
    const bool held = !userBanks.empty();
    if (CErrorChain* error = loadBankList(true))
        CErrorChain::logAndFree(error);
    if (CErrorChain* error = onPresetUpdate())
        CErrorChain::logAndFree(error);
    CString told;
    if (!damagedCopy.isEmpty()) {
        told.assign("The change is not saved: the preset list became unreadable (another program changed its file) "
                    "since this window showed it. The file as it was is kept as '");
        told.append(damagedCopy).append("'. ");
        told.append(held ? "This window still shows the banks it showed before, and the next change saves them in the "
                           "list's place."
                         : "This window shows what of the list could be read, and the next change saves that in the "
                           "list's place.");
        told.append(" Make the change again if it is still wanted.");
    } else {
        told.assign(unread ? "The change is not saved: the preset list, which could not be opened, opens now, and this "
                             "window shows the banks it holds. Make the change again if it is still wanted."
                           : "The change is not saved: the preset list was changed elsewhere (in another window, or "
                             "by another program) since this window showed it, and this window now shows the banks "
                             "it holds. Make the change again if it is still wanted.");
    }
    if (!damagedCopy.isEmpty())
        damageNotices.append(told);
    if (CErrorChain* error = refuseChange(told, "error-list-unsaved"))
        CErrorChain::logAndFree(error);
}

CErrorChain* CPresetManager::onListDamaged(CAttrMap& attributes)
{
    if (CAttrMap::Node* text = attributes.find(CString("title-message")))
        damageNotices.append(text->value.getText());
    if (CErrorChain* error = runCommand(CString("error-list-damaged"), &attributes))
        return BRV_PASS(error, fullName);
    return nullptr;
}

CAudioPreset* CPresetManager::insertPreset(CAudioPresetBank& bank, int32_t at)
{
    auto* made = new CAudioPreset();
    if (bank.presets.append(made) == nullptr) {
        delete made;
        return nullptr;
    }
    for (int32_t i = bank.presets.count() - 1; i > at; --i)
        bank.presets[i] = bank.presets[i - 1];
    bank.presets[at] = made;
    return made;
}

CErrorChain* CPresetManager::storeBankList(bool* refused)
{
    if (refused != nullptr)
        *refused = false;
    const CString& name = getAttrString(CString("store-name"));
    if (name.isEmpty())
        return nullptr;
    // The commands hold the list to what its reader takes; a list past it is not written.
    if (userBanks.size() > CAudioPresetBank::kMaxListBanks)
        return BRV_ERROR(fullName,
                         "@brvstr_CPresetManager_storeBankList_TooManyBanks %1 banks are more than the %2 a stored "
                         "list may hold.",
                         CString::fromReal(static_cast<double>(userBanks.size()), 0),
                         CString::fromReal(CAudioPresetBank::kMaxListBanks, 0));
    CMemoryWriteBuffer buffer;
    if (CErrorChain* error = buffer.writeUInt32(static_cast<uint32_t>(userBanks.size())))
        return BRV_PASS(error, fullName);
    for (const auto& bank : userBanks)
        if (CErrorChain* error = bank->save(buffer))
            return BRV_PASS(error, fullName);
    CDataBuffer data;
    if (CErrorChain* error = buffer.takeData(data, true))
        return BRV_PASS(error, fullName);
    int unsynced = 0;
    uint64_t generation = listGeneration;
    CString setAside;
    CApplicationData::CStoreFailure failure;
    const bool kept = store().store(name, data, this, CAudioPresetBank::kListBlockTag, &unsynced, &generation,
                                    &setAside, &failure);
    const bool held = listGeneration != 0;
    listGeneration = generation;
    if (kept)
        return warnUnsynced(unsynced, setAside);
    // The list changed after the change was allowed (another thread's store, another
    // program's): the edit is this window's alone, and the list is shown as it stands.
    if (generation == 0) {
        if (refused != nullptr)
            *refused = true;
        showListAfresh(!held);
        return nullptr;
    }
    // No file, so no bridge will call: the window shows its own list, and says that it
    // could not be kept.
    CAttrMap none;
    postObjectEvent(this, CString::emptyString, CString("preset-update"), none);
    return showStoreFailure(name, failure);
}

CErrorChain* CPresetManager::showStoreFailure(const CString& name, const CApplicationData::CStoreFailure& failure)
{
    // The user hears the reason and what ends it, in the words the list's notice at open uses:
    // the write's own, when the store wrote and failed. A store refused before it wrote names
    // none: what stands in the item's place is looked at as the store opens it (a named pipe is
    // not waited on). Any other reason gets the command's own words.
    CApplicationData& items = store();
    if (items.userPath.isEmpty())
        return showError("error-store");
    if (failure.error != 0) {
        CApplicationData::CKeptCopy why;
        why.failure = CApplicationData::reasonOf(failure.error);
        why.cure = failure.cure;
        CString told("The change could not be written to disk (");
        told.append(why.failure).append("): it is held in memory only. ");
        told.append(CDynListPresets::cureText(items, name, why, true, false)).append(", then try again.");
        return showErrorText("error-store", told);
    }
    CString platformPath;
    CFileReader::toPlatformPath(CString(items.userPath).append(name), platformPath);
    CPlatformFile probe;
    const int error = probe.openForReading(platformPath.text8(), CPlatformFile::EKind::kRegularFile);
    CApplicationData::CKeptCopy why;
    switch (error) {
    case ELOOP:
        why.cure = CApplicationData::ECure::kLinkLoop;
        break;
    case ENXIO:
        why.cure = CApplicationData::ECure::kNotAFile;
        break;
    case EISDIR:
        why.cure = CApplicationData::ECure::kFolderInPlace;
        break;
    case EACCES:
    case EPERM:
        why.cure = CApplicationData::ECure::kPermission;
        break;
    default:
        return showError("error-store");
    }
    why.failure = CApplicationData::reasonOf(error);
    CString told("The change could not be written to disk (");
    told.append(why.failure).append("): it is held in memory only. ");
    told.append(CDynListPresets::cureText(items, name, why, true, false)).append(", then try again.");
    return showErrorText("error-store", told);
}

CErrorChain* CPresetManager::warnUnsynced(int syncError, const CString& setAside)
{
    if (syncError == 0 && setAside.isEmpty())
        return nullptr;
    CString told("The change is saved");
    if (!setAside.isEmpty()) {
        // The other program's list is nowhere the window shows: the user learns where it went.
        told.append(", but another program put a preset list of its own in the list's place while this window "
                    "saved it, and it could not be put back. That list is kept as '");
        told.append(setAside).append("'.");
        if (syncError != 0)
            told.append(" The disk did not confirm the change (");
    } else {
        told.append(", but the disk did not confirm it (");
    }
    if (syncError != 0)
        told.append(CApplicationData::reasonOf(syncError)).append("): it may not survive a power cut.");
    return showErrorText("warning-store-unsynced", told);
}

CErrorChain* CPresetManager::loadBankList(bool reload)
{
    const CString& name = getAttrString(CString("store-name"));
    if (name.isEmpty())
        return nullptr;
    bool replaced = false;
    CString notice;
    CErrorChain* failure =
        CDynListPresets::loadStoredBanks(store(), name, reload, userBanks, replaced, &notice, &listGeneration);
    if (!notice.isEmpty())
        CDynListPresets::postDamageNotice(this, notice);
    if (replaced) {
        if (CErrorChain* error = onPresetUpdate()) {
            CErrorChain::logAndFree(failure);
            return BRV_PASS(error, fullName);
        }
    }
    if (failure != nullptr)
        return BRV_PASS(failure, fullName);
    return nullptr;
}

CErrorChain* CPresetManager::onSharedBanksUpdate()
{
    if (CErrorChain* error = loadBankList(false))
        CErrorChain::logAndFree(error);
    return nullptr;
}

CErrorChain* CPresetManager::onBankAdd(CAttrMap& attributes)
{
    if (bankListView == nullptr || !mayChangeList(false))
        return nullptr;
    const CListMeasure before = measureList(nullptr);
    auto bank = std::make_unique<CAudioPresetBank>();
    bank->name = getAttrString(CString("defbankname"));
    const CAudioPresetBank* made = bank.get();
    int32_t row = 0;
    if (boolOf(attributes, "is-insert")) {
        row = std::max(bankListView->wrapper->selectedParagraph, 2);
        row = std::min(row, static_cast<int32_t>(userBanks.size()) + 2);
        userBanks.insert(userBanks.begin() + (row - 2), std::move(bank));
    } else {
        row = static_cast<int32_t>(userBanks.size()) + 2;
        userBanks.push_back(std::move(bank));
    }
    const CString refused = limitPassed(before, measureList(made));
    if (!refused.isEmpty()) {
        userBanks.erase(userBanks.begin() + (row - 2));
        return refuseChange(refused);
    }
    // A store refused shows the list afresh, without the new bank: nothing is to be named.
    bool storeRefused = false;
    if (CErrorChain* error = storeBankList(&storeRefused))
        CErrorChain::logAndFree(error);
    if (storeRefused)
        return nullptr;
    selectAndHold(bankListView, row);
    pendingBankRename = true;
    return nullptr;
}

CErrorChain* CPresetManager::onBankCanRename()
{
    if (bankListView == nullptr || bankListView->wrapper->selectedParagraph < 2)
        return nullptr;
    if (CErrorChain* error = bankListView->startParagraphEdit(-1, false))
        return BRV_PASS(error, fullName);
    return nullptr;
}

CErrorChain* CPresetManager::onBankDelete()
{
    int32_t bankRow = -1;
    int32_t presetRow = -1;
    if (bankListView == nullptr || !chosenRows("bank-delete", bankRow, presetRow) ||
        userBankOfRow(bankRow) == nullptr || !mayChangeList(false))
        return nullptr;
    userBanks.erase(userBanks.begin() + (bankRow - 2));
    if (CErrorChain* error = storeBankList())
        CErrorChain::logAndFree(error);
    return nullptr;
}

CErrorChain* CPresetManager::onBankRename()
{
    if (bankListView == nullptr)
        return nullptr;
    const int32_t row = selectedBankRow();
    CAudioPresetBank* bank = userBankOfRow(row);
    if (bank == nullptr || !mayChangeList(true))
        return nullptr;
    const CListMeasure before = measureList(bank);
    CString old = bank->name;
    bank->name = rowText(*bankListView, row);
    const CString refused = limitPassed(before, measureList(bank));
    if (!refused.isEmpty()) {
        // The row shows the edited text until the lists are filled again.
        bank->name = old;
        if (CErrorChain* error = onPresetUpdate())
            CErrorChain::logAndFree(error);
        return refuseChange(refused);
    }
    if (CErrorChain* error = storeBankList())
        CErrorChain::logAndFree(error);
    return nullptr;
}

CAudioPresetBank* CPresetManager::presetTargetBank(int32_t row)
{
    // The current state goes into a user bank only, and only once the registry has named
    // its type; a window whose list is empty gets its first, unnamed bank here.
    if (row < 2 || registryId.isEmpty())
        return nullptr;
    if (userBanks.empty())
        userBanks.push_back(std::make_unique<CAudioPresetBank>());
    return userBankOfRow(row);
}

CErrorChain* CPresetManager::onPresetAdd(CAttrMap& attributes)
{
    CAudioInterfaceClient* client = listeningClient();
    const int32_t row = selectedBankRow();
    const CAudioPresetBank* bank = client != nullptr ? presetTargetBank(row) : nullptr;
    if (bank == nullptr || !mayChangeList(false))
        return nullptr;
    // A full bank is told at once; the sizes are known only with the answer.
    if (static_cast<uint32_t>(bank->presets.count()) >= CAudioPresetBank::kMaxPresets) {
        CListMeasure full = measureList(bank);
        CListMeasure more = full;
        ++more.presets;
        return refuseChange(limitPassed(full, more));
    }
    int32_t id = 0;
    CPresetManagerRequest& request = newRequest(id);
    request.toBank = true;
    request.insert = boolOf(attributes, "is-insert");
    request.bankIndex = row - 2;
    client->requestPreset(registryListenerId, static_cast<uint32_t>(id), false, -1, groupIndex());
    return nullptr;
}

CErrorChain* CPresetManager::onPresetReplace()
{
    int32_t row = -1;
    int32_t target = -1;
    if (!chosenRows("preset-replace", row, target))
        return nullptr;
    CAudioInterfaceClient* client = listeningClient();
    CAudioPresetBank* bank = client != nullptr ? presetTargetBank(row) : nullptr;
    if (bank == nullptr || target < 0 || target >= bank->presets.count() || !mayChangeList(false))
        return nullptr;
    int32_t id = 0;
    CPresetManagerRequest& request = newRequest(id);
    request.toBank = true;
    request.replace = true;
    request.bankIndex = row - 2;
    request.presetIndex = target;
    request.presetName = bank->presets[target]->name;
    client->requestPreset(registryListenerId, static_cast<uint32_t>(id), false, -1, groupIndex());
    return nullptr;
}

void CPresetManager::putIntoBank(const CPresetManagerRequest& request, const CAudioPreset& preset)
{
    // Room for the damaged list's copy may have gone since the request.
    if (request.bankIndex < 0 || request.bankIndex >= static_cast<int32_t>(userBanks.size()) || !mayChangeList(false))
        return;
    CAudioPresetBank& bank = *userBanks[static_cast<size_t>(request.bankIndex)];
    const int32_t count = bank.presets.count();
    const CListMeasure before = measureList(&bank);
    CAudioPreset replaced;
    int32_t target = -1;
    CString name;
    if (request.replace) {
        // The preset the user confirmed, found where it was: a list edited meanwhile (here or
        // in another window) must not lose another preset to this answer.
        const int32_t at = request.presetIndex;
        if (at < 0 || at >= count || bank.presets[at]->name != request.presetName || request.presetName.isEmpty()) {
            CErrorChain::logAndFree(BRV_ERROR(fullName,
                                              "@brvstr_CPresetManager_putIntoBank_ReplacedMoved The preset to "
                                              "update ('%1') is no longer at row %2; the update is dropped.",
                                              request.presetName, CString::fromInt(at, 0, 10)));
            return;
        }
        target = at;
        name = request.presetName;
        if (!replaced.assign(*bank.presets[at])) {
            CErrorChain::logAndFree(BRV_ERROR(fullName, "@brvstr_CPresetManager_putIntoBank_NoMemory Out of memory."));
            return;
        }
    } else {
        const int32_t selected = selectedPresetRow();
        target = request.insert && selected >= 0 && selected < count ? selected : count;
        if (insertPreset(bank, target) == nullptr) {
            CErrorChain::logAndFree(BRV_ERROR(fullName, "@brvstr_CPresetManager_putIntoBank_NoMemory Out of memory."));
            return;
        }
        name = registryId;
        name.append(":");
        name.append(getAttrString(CString("defpresetname")));
    }
    CAudioPreset& slot = *bank.presets[target];
    if (!slot.assign(preset))
        CErrorChain::logAndFree(BRV_ERROR(fullName, "@brvstr_CPresetManager_putIntoBank_NoMemory Out of memory."));
    slot.name = name;
    const CString refused = limitPassed(before, measureList(&bank));
    if (!refused.isEmpty()) {
        if (request.replace) {
            if (!slot.assign(replaced))
                CErrorChain::logAndFree(
                    BRV_ERROR(fullName, "@brvstr_CPresetManager_putIntoBank_NoMemory Out of memory."));
        } else {
            delete bank.presets[target];
            bank.presets.removeAt(target);
        }
        if (CErrorChain* error = refuseChange(refused))
            CErrorChain::logAndFree(error);
        return;
    }
    bool storeRefused = false;
    if (CErrorChain* error = storeBankList(&storeRefused))
        CErrorChain::logAndFree(error);
    if (storeRefused)
        return;
    selectAndHold(presetListView, target);
    if (!request.replace)
        pendingPresetRename = true;
}

CErrorChain* CPresetManager::onPresetCanRename()
{
    if (bankListView != nullptr && bankListView->wrapper->selectedParagraph == 1)
        return nullptr;
    if (CErrorChain* error = presetListView->startParagraphEdit(-1, false))
        return BRV_PASS(error, fullName);
    return nullptr;
}

CErrorChain* CPresetManager::onPresetDelete()
{
    int32_t bankRow = -1;
    int32_t row = -1;
    if (!chosenRows("preset-delete", bankRow, row))
        return nullptr;
    CAudioPresetBank* bank = userBankOfRow(bankRow);
    if (bank == nullptr || row < 0 || row >= bank->presets.count() || !mayChangeList(false))
        return nullptr;
    delete bank->presets[row];
    bank->presets.removeAt(row);
    if (CErrorChain* error = storeBankList())
        CErrorChain::logAndFree(error);
    return nullptr;
}

CErrorChain* CPresetManager::onPresetRename()
{
    const int32_t bankRow = selectedBankRow();
    const int32_t row = selectedPresetRow();
    if (row < 0)
        return nullptr;
    if (bankListView != nullptr && bankRow == 0) {
        if (CAudioInterfaceClient* client = listeningClient())
            client->renamePreset(registryListenerId, row, rowText(*presetListView, row));
        return nullptr;
    }
    CAudioPresetBank* bank = userBankOfRow(bankRow);
    if (bank == nullptr || row >= bank->presets.count() || !mayChangeList(true))
        return nullptr;
    CAudioPreset& preset = *bank->presets[row];
    CString type;
    CString name;
    CAudioParamRegistry::splitPresetName(preset.name, type, name);
    type.append(":");
    type.append(rowText(*presetListView, row));
    const CListMeasure before = measureList(bank);
    CString old = preset.name;
    preset.name = type;
    const CString refused = limitPassed(before, measureList(bank));
    if (!refused.isEmpty()) {
        // The row shows the edited text until the lists are filled again.
        preset.name = old;
        if (CErrorChain* error = onPresetUpdate())
            CErrorChain::logAndFree(error);
        return refuseChange(refused);
    }
    if (CErrorChain* error = storeBankList())
        CErrorChain::logAndFree(error);
    return nullptr;
}

} // namespace brv
