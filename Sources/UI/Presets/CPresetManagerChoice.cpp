// The preset manager's confirmations: what the user chose when a confirmation opened, found
// again when it is confirmed, however the lists changed meanwhile.

#include "UI/Presets/CPresetManager.h"

#include <iterator>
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
    // Programs held for confirmations no answer waits on any more (closed with Cancel).
    for (auto it = heldForms.begin(); it != heldForms.end();) {
        bool awaited = false;
        for (const auto& [id, request] : pendingRequests)
            awaited = awaited || request.heldForm == it->first;
        it = awaited ? std::next(it) : heldForms.erase(it);
    }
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
        // A Session Bank program is the host's to change while the user reads the question:
        // it is taken as it stands now, so that Set as Default can tell whether it changed.
        CAudioInterfaceClient* client = listeningClient();
        if (choice.chosen && choice.bankRow == 0 && event == CString("preset-set-default") && client != nullptr) {
            int32_t id = 0;
            newRequest(id).holdForm = true;
            choice.formRequest = id;
            client->requestPreset(registryListenerId, static_cast<uint32_t>(id), false, presetRow, -1);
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

bool CPresetManager::isChoiceAsked()
{
    if (choice.event.isEmpty())
        return false;
    CObject* open = popupName.isEmpty() || isPopupQueued ? nullptr : findObject(popupName);
    // The popup is known by its window's renderer, the child of the confirmation's view.
    auto* asked = dynamic_cast<CWinConfirmation*>(open);
    if (asked == nullptr && open != nullptr)
        asked = dynamic_cast<CWinConfirmation*>(open->parent);
    return asked != nullptr && asked->getAttrString(CString("confirm-event")) == choice.event;
}

bool CPresetManager::findChoice(const CChoice& held, int32_t& bankRow, int32_t& presetRow) const
{
    bankRow = -1;
    presetRow = -1;
    if (!held.chosen)
        return false;
    if (bankListView != nullptr && held.bankRow < 2) {
        // A built-in bank's preset keeps its row, unless the host renamed or moved its programs.
        const CStringList& names = held.bankRow == 1 ? factoryPresetNames : sessionPresetNames;
        if (held.presetRow >= names.count() || names[held.presetRow] != held.registryName)
            return false;
        bankRow = held.bankRow;
        presetRow = held.presetRow;
        return true;
    }
    // The same item, counted among its equals as when the user chose it: a count that moved
    // leaves no way to tell which of them was meant.
    const auto like = itemsLike(held);
    if (static_cast<int32_t>(like.size()) != held.equals || held.ordinal >= held.equals)
        return false;
    bankRow = like[static_cast<size_t>(held.ordinal)].first + 2;
    presetRow = like[static_cast<size_t>(held.ordinal)].second;
    return true;
}

CString CPresetManager::changedMeanwhileText(const CString& event, const CString& shownName)
{
    CString told;
    if (event == CString("bank-delete"))
        told.assign("The bank '").append(shownName).append("' is not deleted");
    else if (event == CString("preset-delete"))
        told.assign("The preset '").append(shownName).append("' is not deleted");
    else if (event == CString("preset-replace"))
        told.assign("The preset '").append(shownName).append("' is not updated");
    else
        told.assign("The preset '").append(shownName).append("' is not made the default preset");
    told.append(": it was changed or removed elsewhere (in another window, or by another program) while this window "
                "asked, and nothing is changed. This window shows the list as it now stands.");
    return told;
}

void CPresetManager::holdForm(int32_t id, const CAudioPreset& preset)
{
    heldForms[id] = formOf(preset);
}

bool CPresetManager::isAsHeld(const CPresetManagerRequest& request, const CAudioPreset& preset)
{
    if (request.heldForm < 0)
        return true;
    const auto kept = heldForms.find(request.heldForm);
    // A program never taken when asked cannot be told unchanged: it is refused as changed.
    const bool same = kept != heldForms.end() && !kept->second.empty() && kept->second == formOf(preset);
    if (kept != heldForms.end())
        heldForms.erase(kept);
    if (!same)
        if (CErrorChain* error = refuseChange(changedMeanwhileText(CString("preset-set-default"), request.shownName),
                                              "error-list-unsaved"))
            CErrorChain::logAndFree(error);
    return same;
}

bool CPresetManager::askedRows(int32_t& bankRow, int32_t& presetRow)
{
    bankRow = -1;
    presetRow = -1;
    return isChoiceAsked() && findChoice(choice, bankRow, presetRow);
}

bool CPresetManager::chosenRows(const char* event, int32_t& bankRow, int32_t& presetRow, CChoice* asked)
{
    bankRow = selectedBankRow();
    presetRow = selectedPresetRow();
    // Only the confirmation open now was asked about the item held: a command run without
    // one acts on the rows selected.
    const bool held = choice.event == CString(event) && isChoiceAsked();
    CChoice was = std::move(choice);
    choice = CChoice();
    if (!held)
        return true;
    if (findChoice(was, bankRow, presetRow)) {
        if (asked != nullptr)
            *asked = std::move(was);
        return true;
    }
    if (!was.chosen)
        return false;
    if (CErrorChain* error = refuseChange(changedMeanwhileText(was.event, was.shownName), "error-list-unsaved"))
        CErrorChain::logAndFree(error);
    return false;
}

} // namespace brv
