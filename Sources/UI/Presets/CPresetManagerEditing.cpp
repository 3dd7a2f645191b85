// The preset manager's user banks: the stored list, its reload at every write, and the
// commands that add, insert, rename, delete and replace banks and presets.

#include "UI/Presets/CPresetManager.h"

#include "Audio/Presets/CAudioParamRegistry.h"
#include "Audio/Presets/CAudioPreset.h"
#include "Audio/Presets/CAudioPresetBank.h"
#include "Core/App/CApplicationData.h"
#include "Core/Base/CDataBuffer.h"
#include "Core/Objects/CAttrMap.h"
#include "Core/Streams/CMemoryWriteBuffer.h"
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

} // namespace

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

CErrorChain* CPresetManager::storeBankList()
{
    const CString& name = getAttrString(CString("store-name"));
    if (name.isEmpty())
        return nullptr;
    CMemoryWriteBuffer buffer;
    if (CErrorChain* error = buffer.writeUInt32(static_cast<uint32_t>(userBanks.size())))
        return BRV_PASS(error, fullName);
    for (const auto& bank : userBanks)
        if (CErrorChain* error = bank->save(buffer))
            return BRV_PASS(error, fullName);
    CDataBuffer data;
    if (CErrorChain* error = buffer.takeData(data, true))
        return BRV_PASS(error, fullName);
    if (store().store(name, data, this, CAudioPresetBank::kListBlockTag))
        return nullptr;
    // No file, so no bridge will call: the window shows its own list, and says that it
    // could not be kept.
    CAttrMap none;
    postObjectEvent(this, CString::emptyString, CString("preset-update"), none);
    if (CErrorChain* error = showError("error-store"))
        return error;
    return nullptr;
}

CErrorChain* CPresetManager::loadBankList(bool reload)
{
    const CString& name = getAttrString(CString("store-name"));
    if (name.isEmpty())
        return nullptr;
    // Read whole into new banks: a damaged item must not leave a part of itself behind for
    // the commands to index, nor replace the banks the window shows.
    std::vector<std::unique_ptr<CAudioPresetBank>> banks;
    bool found = false;
    if (CErrorChain* error = CDynListPresets::loadStoredBanks(store(), name, reload, banks, found))
        return BRV_PASS(error, fullName);
    if (!found)
        return nullptr;
    userBanks.swap(banks);
    if (CErrorChain* error = onPresetUpdate())
        return BRV_PASS(error, fullName);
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
    if (bankListView == nullptr)
        return nullptr;
    auto bank = std::make_unique<CAudioPresetBank>();
    bank->name = getAttrString(CString("defbankname"));
    int32_t row = 0;
    if (boolOf(attributes, "is-insert")) {
        row = std::max(bankListView->wrapper->selectedParagraph, 2);
        row = std::min(row, static_cast<int32_t>(userBanks.size()) + 2);
        userBanks.insert(userBanks.begin() + (row - 2), std::move(bank));
    } else {
        row = static_cast<int32_t>(userBanks.size()) + 2;
        userBanks.push_back(std::move(bank));
    }
    if (CErrorChain* error = storeBankList())
        CErrorChain::logAndFree(error);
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
    if (bankListView == nullptr || userBankOfRow(selectedBankRow()) == nullptr)
        return nullptr;
    userBanks.erase(userBanks.begin() + (selectedBankRow() - 2));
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
    if (bank == nullptr)
        return nullptr;
    bank->name = rowText(*bankListView, row);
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
    if (client == nullptr || presetTargetBank(row) == nullptr)
        return nullptr;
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
    CAudioInterfaceClient* client = listeningClient();
    const int32_t row = selectedBankRow();
    CAudioPresetBank* bank = client != nullptr ? presetTargetBank(row) : nullptr;
    const int32_t target = selectedPresetRow();
    if (bank == nullptr || target < 0 || target >= bank->presets.count())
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
    if (request.bankIndex < 0 || request.bankIndex >= static_cast<int32_t>(userBanks.size()))
        return;
    CAudioPresetBank& bank = *userBanks[static_cast<size_t>(request.bankIndex)];
    const int32_t count = bank.presets.count();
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
    if (CErrorChain* error = storeBankList())
        CErrorChain::logAndFree(error);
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
    CAudioPresetBank* bank = userBankOfRow(selectedBankRow());
    const int32_t row = selectedPresetRow();
    if (bank == nullptr || row < 0 || row >= bank->presets.count())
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
    if (bank == nullptr || row >= bank->presets.count())
        return nullptr;
    CAudioPreset& preset = *bank->presets[row];
    CString type;
    CString name;
    CAudioParamRegistry::splitPresetName(preset.name, type, name);
    type.append(":");
    type.append(rowText(*presetListView, row));
    preset.name = type;
    if (CErrorChain* error = storeBankList())
        CErrorChain::logAndFree(error);
    return nullptr;
}

} // namespace brv
