// The preset manager's confirmations: what the user chose when a confirmation opened, found
// again when it is confirmed, however the lists changed meanwhile.

#include "UI/Presets/CPresetManager.h"

#include <utility>

#include "Audio/Presets/CAudioPreset.h"
#include "Audio/Presets/CAudioPresetBank.h"
#include "Core/Base/CDataBuffer.h"
#include "Core/Objects/CAttrMap.h"
#include "UI/Controls/CWinConfirmation.h"

namespace brv {
namespace {

/// The stored form of a bank or preset; empty when it cannot be written (no item then
/// matches it).
template <class T>
std::vector<uint8_t> formOf(const T& record)
{
    CDataBuffer data;
    if (CErrorChain* error = CPresetManager::storedForm(record, data)) {
        CErrorChain::logAndFree(error);
        return {};
    }
    return std::vector<uint8_t>(data.data(), data.data() + data.size());
}

} // namespace

CErrorChain* CPresetManager::onPopupToggle(CAttrMap& attributes)
{
    if (CAttrMap::Node* event = attributes.find(CString("confirm-event")))
        rememberChoice(event->value.getText());
    if (CErrorChain* error = CWinDrag::onPopupToggle(attributes))
        return BRV_PASS(error, fullName);
    return nullptr;
}

std::vector<std::pair<int32_t, int32_t>> CPresetManager::itemsLike(const CChoice& held) const
{
    std::vector<std::pair<int32_t, int32_t>> found;
    const bool bankCommand = held.event == CString("bank-delete");
    for (size_t k = 0; k < userBanks.size(); ++k) {
        const CAudioPresetBank& bank = *userBanks[k];
        if (bankCommand) {
            if (!held.form.empty() && formOf(bank) == held.form)
                found.push_back({static_cast<int32_t>(k), -1});
            continue;
        }
        if (bank.name != held.bankName)
            continue;
        for (int32_t p = 0; p < bank.presets.count(); ++p)
            if (!held.form.empty() && formOf(*bank.presets[p]) == held.form)
                found.push_back({static_cast<int32_t>(k), p});
    }
    return found;
}

void CPresetManager::rememberChoice(const CString& event)
{
    choice = CChoice();
    choice.event = event;
    choice.bankRow = selectedBankRow();
    const int32_t presetRow = selectedPresetRow();
    choice.presetRow = presetRow;
    const bool bankCommand = event == CString("bank-delete");
    if (bankListView != nullptr && choice.bankRow < 2) {
        // A built-in bank's preset, known by its row and the registry's name for it.
        const CStringList& names = choice.bankRow == 1 ? factoryPresetNames : sessionPresetNames;
        choice.chosen = !bankCommand && presetRow >= 0 && presetRow < names.count();
        if (choice.chosen) {
            choice.registryName = names[presetRow];
            choice.shownName = presetNamePart(names[presetRow]);
        }
        return;
    }
    const CAudioPresetBank* bank = userBankOfRow(choice.bankRow);
    if (bank == nullptr || (!bankCommand && (presetRow < 0 || presetRow >= bank->presets.count())))
        return;
    choice.chosen = true;
    choice.bankName = bank->name;
    choice.shownName = bankCommand ? bank->name : presetNamePart(bank->presets[presetRow]->name);
    choice.form = bankCommand ? formOf(*bank) : formOf(*bank->presets[presetRow]);
    const std::pair<int32_t, int32_t> at{choice.bankRow - 2, bankCommand ? -1 : presetRow};
    const auto like = itemsLike(choice);
    choice.equals = static_cast<int32_t>(like.size());
    for (const auto& item : like)
        if (item < at)
            ++choice.ordinal;
}

bool CPresetManager::chosenRows(const char* event, int32_t& bankRow, int32_t& presetRow)
{
    bankRow = selectedBankRow();
    presetRow = selectedPresetRow();
    // Only the confirmation open now was asked about the item held: a command run without
    // one acts on the rows selected.
    CObject* open = popupName.isEmpty() || isPopupQueued ? nullptr : findObject(popupName);
    // The popup is known by its window's renderer, the child of the confirmation's view.
    auto* asked = dynamic_cast<CWinConfirmation*>(open);
    if (asked == nullptr && open != nullptr)
        asked = dynamic_cast<CWinConfirmation*>(open->parent);
    const bool held = choice.event == CString(event) && asked != nullptr &&
                      asked->getAttrString(CString("confirm-event")) == choice.event;
    const CChoice was = std::move(choice);
    choice = CChoice();
    if (!held)
        return true;
    bankRow = -1;
    presetRow = -1;
    if (!was.chosen)
        return false;
    bool found = false;
    if (bankListView != nullptr && was.bankRow < 2) {
        // A built-in bank's preset keeps its row, unless the host renamed or moved its programs.
        const CStringList& names = was.bankRow == 1 ? factoryPresetNames : sessionPresetNames;
        found = was.presetRow < names.count() && names[was.presetRow] == was.registryName;
        if (found) {
            bankRow = was.bankRow;
            presetRow = was.presetRow;
        }
    } else {
        // The same item, counted among its equals as when the user chose it: a count that
        // moved leaves no way to tell which of them was meant.
        const auto like = itemsLike(was);
        found = static_cast<int32_t>(like.size()) == was.equals && was.ordinal < was.equals;
        if (found) {
            bankRow = like[static_cast<size_t>(was.ordinal)].first + 2;
            presetRow = like[static_cast<size_t>(was.ordinal)].second;
        }
    }
    if (found)
        return true;
    CString told;
    if (was.event == CString("bank-delete"))
        told.assign("The bank '").append(was.shownName).append("' is not deleted");
    else if (was.event == CString("preset-delete"))
        told.assign("The preset '").append(was.shownName).append("' is not deleted");
    else if (was.event == CString("preset-replace"))
        told.assign("The preset '").append(was.shownName).append("' is not updated");
    else
        told.assign("The preset '").append(was.shownName).append("' is not made the default preset");
    told.append(": it was changed or removed elsewhere (in another window, or by another program) while this window "
                "asked, and nothing is changed. This window shows the list as it now stands.");
    if (CErrorChain* error = refuseChange(told, "error-list-unsaved"))
        CErrorChain::logAndFree(error);
    return false;
}

} // namespace brv
