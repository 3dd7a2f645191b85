// The preset manager's preset and bank files: the file dialogs, loading a file into the
// selected bank, and saving a user bank's preset or bank at once or a built-in bank's when
// the audio side's answer arrives.

#include "UI/Presets/CPresetManager.h"

#include "Audio/Presets/CAudioParamRegistry.h"
#include "Audio/Presets/CAudioPreset.h"
#include "Audio/Presets/CAudioPresetBank.h"
#include "Core/App/CApplicationData.h"
#include "Core/Base/CDataBuffer.h"
#include "Core/Objects/CAttrMap.h"
#include "Core/Streams/CFileReader.h"
#include "Core/Streams/CFileWriter.h"
#include "Core/Streams/CMemoryReader.h"
#include "Core/Streams/CMemoryWriteBuffer.h"
#include "UI/Text/CTextView.h"
#include "UI/Text/CTextWrapper.h"
#include "UI/Windows/CFileDialog.h"
#include "UI/Windows/CFileDialogRequest.h"

namespace brv {
namespace {

/// "path" followed by "filename" of a dialog's answer; empty when it names no file.
CString chosenFile(CAttrMap& attributes)
{
    // A missing or empty "filename" gives an empty string, which the callers take as nothing
    // chosen: they return without an error or a message.
    auto* file = attributes.find(CString("filename"));
    if (file == nullptr || file->value.getText().isEmpty())
        return CString();
    CString full;
    // The two parts are joined as they stand, with no separator added: "/tmp/" and "a.cbf" give
    // "/tmp/a.cbf". Without a "path" the filename is used alone.
    if (auto* path = attributes.find(CString("path")))
        full = path->value.getText();
    full.append(file->value.getText());
    return full;
}

/// The integer attribute name of a dialog's answer, or fallback when it carries none.
int32_t rowOf(CAttrMap& attributes, const char* name, int32_t fallback)
{
    // A value that cannot be read as an integer counts as missing too, so the fallback covers both
    // cases.
    auto* node = attributes.find(CString(name));
    int32_t value = 0;
    if (node == nullptr || !node->value.getInt(value))
        return fallback;
    return value;
}

/// The payload of the one compressed block tagged tag that the file at path holds; the
/// file is read from disk only (a name of the program's embedded files is no user file),
/// and must hold that block and nothing else.
CErrorChain* readFileBlock(const CString& path, uint32_t tag, CDataBuffer& payload)
{
    CFileReader file;
    if (CErrorChain* error = file.open(path, 0))
        return BRV_PASS(error, CString::emptyString);
    CErrorChain* error = file.readWholeCompressedData(payload, tag);
    // The file is closed whether or not the read succeeded. A failure to close is only logged,
    // since the result depends on the read, whose error is still held in error.
    if (CErrorChain* closing = file.close())
        CErrorChain::logAndFree(closing);
    if (error != nullptr)
        return BRV_PASS(error, CString::emptyString);
    return nullptr;
}

/// Writes data as the one compressed block tagged tag of the file at path, in place of what
/// was there only when all of it (the rename included) succeeded; false otherwise, the
/// failure logged.
bool writeFileBlock(const CString& path, const CDataBuffer& data, uint32_t tag)
{
    CFileWriter file;
    CErrorChain* error = file.open(path, 0, false);
    // close() is the step that puts the new content in place, so its failure fails the save. After
    // a failed write discard() is called instead, which leaves the old file as it was.
    if (error == nullptr) {
        error = file.writeCompressedData(data, tag);
        if (error != nullptr)
            file.discard();
        else
            error = file.close();
    }
    if (error == nullptr)
        return true;
    // The path is added to the chain before it is logged and freed; callers get only false and
    // have nothing left to release.
    CErrorChain::logAndFree(BRV_PASS(error, path));
    return false;
}

/// The stored form of a preset or bank.
template <class T>
CErrorChain* serialise(const T& record, CDataBuffer& data)
{
    CMemoryWriteBuffer buffer;
    if (CErrorChain* error = record.save(buffer))
        return BRV_PASS(error, CString::emptyString);
    if (CErrorChain* error = buffer.takeData(data, true))
        return BRV_PASS(error, CString::emptyString);
    return nullptr;
}

/// The type of a full preset name (the part before the first ':').
CString typeOf(const CString& fullName)
{
    CString type;
    CString name;
    CAudioParamRegistry::splitPresetName(fullName, type, name);
    return type;
}

} // namespace

// Goes through the same serialise as the saves below, so the bytes match the payload of a preset
// file.
CErrorChain* CPresetManager::storedForm(const CAudioPreset& preset, CDataBuffer& data)
{
    return serialise(preset, data);
}

CErrorChain* CPresetManager::storedForm(const CAudioPresetBank& bank, CDataBuffer& data)
{
    return serialise(bank, data);
}

// Returns as soon as the dialog is requested; the choice comes back later as the event eventName,
// carrying eventAttributes. A dialog that cannot be created is reported to the user, so an error
// returned from here comes from showing that message.
CErrorChain* CPresetManager::openFileDialog(int32_t mode, const char* extension, const char* description,
                                            const CString& fileName, const char* eventName, const char* folderItem,
                                            CAttrMap* eventAttributes)
{
    CFileDialogRequest request;
    request.mode = mode;
    request.fileName = fileName;
    // The filter map is keyed by extension with the description as its value, for example "cbf"
    // with "Compressed bank files".
    request.filters.findOrInsert(CString(extension))->value = CString(description);
    request.eventName = CString(eventName);
    request.folderItem = CString(folderItem);
    // The attributes are copied into the request, so a caller can pass a map that lives only on
    // its own stack, as the two save methods do.
    if (eventAttributes != nullptr)
        request.eventAttributes.copyFrom(*eventAttributes);
    CErrorChain* error = CFileDialog::createDialog(this, request);
    if (error == nullptr)
        return nullptr;
    // The user sees why nothing opens (no dialog program, say); the log keeps where.
    const CString reason(error->count() > 0 ? (*error)[0] : CString("Unable to show a file dialog."));
    // This frees the chain, which is why reason was copied out of it first.
    CErrorChain::logAndFree(BRV_PASS(error, fullName));
    return showErrorText("error-file-dialog", reason);
}

namespace {

/// "filename-prefix" followed by the text of view's selected row (the prefix alone without one).
CString defaultFileName(CObject& manager, CTextView* view, int32_t row)
{
    CString name(manager.getAttrString(CString("filename-prefix")));
    // The row may be -1 for no selection, or lie past the end of the list; both leave the prefix
    // alone.
    if (view != nullptr && row >= 0 && row < view->wrapper->paragraphCount())
        name.append(view->wrapper->getParagraph(row)->text);
    return name;
}

/// The rows an answer works on, as they stood when its dialog opened.
void recordRows(CAttrMap& attributes, int32_t bankRow, int32_t presetRow)
{
    // The selection can move while the dialog is open. The save handlers read these values back
    // through rowOf, so they write what was selected when the user asked for the save.
    attributes.findOrInsertValue("bank-row").setInt(bankRow);
    attributes.findOrInsertValue("preset-row").setInt(presetRow);
}

} // namespace

CErrorChain* CPresetManager::onBankLoad()
{
    // No rows are recorded for a load: its handler uses the selection as it stands when the answer
    // arrives.
    return openFileDialog(CFileDialogRequest::kOpen, "cbf", "Compressed bank files", CString(), "on-bank-load",
                          "defpath-bank", nullptr);
}

CErrorChain* CPresetManager::onBankSave()
{
    // This row serves only the suggested file name; the rows the save will work on are recorded
    // separately below.
    const int32_t bankRow = bankListView != nullptr ? bankListView->wrapper->selectedParagraph : -1;
    CAttrMap rows;
    recordRows(rows, selectedBankRow(), selectedPresetRow());
    return openFileDialog(CFileDialogRequest::kSave, "cbf", "Compressed bank files",
                          defaultFileName(*this, bankListView, bankRow), "on-bank-save", "defpath-bank", &rows);
}

CErrorChain* CPresetManager::onPresetLoad()
{
    return openFileDialog(CFileDialogRequest::kOpen, "cpf", "Compressed preset files", CString(), "on-preset-load",
                          "defpath-preset", nullptr);
}

CErrorChain* CPresetManager::onPresetSave()
{
    CAttrMap rows;
    recordRows(rows, selectedBankRow(), selectedPresetRow());
    return openFileDialog(CFileDialogRequest::kSave, "cpf", "Compressed preset files",
                          defaultFileName(*this, presetListView, selectedPresetRow()), "on-preset-save",
                          "defpath-preset", &rows);
}

CErrorChain* CPresetManager::onPerformBankLoad(CAttrMap& attributes)
{
    const CString file = chosenFile(attributes);
    if (file.isEmpty())
        return nullptr;
    // User banks start at list row 2, so row minus 2 is the index of the bank to insert after.
    // With three user banks, row 3 gives after = 1 and the new bank gets index 2. Rows 0 and 1, or
    // no selection, clamp to -1 and put it first; a row past the end clamps to the last bank.
    const int32_t banks = static_cast<int32_t>(userBanks.size());
    int32_t after = bankListView != nullptr ? bankListView->wrapper->selectedParagraph - 2 : 0;
    after = std::max(after, -1);
    if (after >= banks)
        after = banks - 1;
    // The bank is read completely outside userBanks, so a bad file leaves the list untouched.
    auto loaded = std::make_unique<CAudioPresetBank>();
    CDataBuffer payload;
    CErrorChain* failure = readFileBlock(file, CAudioPresetBank::kBlockTag, payload);
    if (failure == nullptr) {
        CMemoryReader reader(payload.data(), payload.size());
        failure = loaded->load(reader);
    }
    // A single preset of another type refuses the whole bank; a bank without presets passes this
    // test.
    bool foreign = false;
    for (const CAudioPreset* preset : loaded->presets)
        foreign = foreign || typeOf(preset->name) != registryId;
    // Both cases show the same message, but only a failed read has a chain to log and free.
    if (failure != nullptr || foreign) {
        if (failure != nullptr)
            CErrorChain::logAndFree(BRV_PASS(failure, fullName));
        return showError("error-bank-load");
    }
    if (!mayChangeList(false))
        return nullptr;
    const int32_t index = after + 1;
    // Limits are judged by comparing the list before and after the change, so this measure must be
    // taken before the insertion.
    const CListMeasure before = measureList(nullptr);
    // Taken before the move below empties loaded. The address stays valid because the vector holds
    // pointers, and shifting those does not move the bank itself.
    const CAudioPresetBank* made = loaded.get();
    userBanks.insert(userBanks.begin() + index, std::move(loaded));
    const CString refused = limitPassed(before, measureList(made));
    if (!refused.isEmpty()) {
        // Takes the bank out again, which also destroys it, so the list is back to what was
        // measured before.
        userBanks.erase(userBanks.begin() + index);
        return refuseChange(refused);
    }
    // An error from storing is logged and the method goes on, but a refused store ends it before
    // the selection moves.
    bool storeRefused = false;
    if (CErrorChain* error = storeBankList(&storeRefused))
        CErrorChain::logAndFree(error);
    if (storeRefused)
        return nullptr;
    // Turns the index back into a list row: index 2 is shown on row 4.
    selectAndHold(bankListView, index + 2);
    return nullptr;
}

CErrorChain* CPresetManager::onPerformBankSave(CAttrMap& attributes)
{
    const CString file = chosenFile(attributes);
    if (file.isEmpty())
        return nullptr;
    // Without a bank list, row 2 is used, the first row of the user banks.
    const int32_t row = bankListView != nullptr ? rowOf(attributes, "bank-row", selectedBankRow()) : 2;
    // These banks are held on the audio side, so nothing is written yet. The request keeps the
    // path under an id, and onBankData finds it by that id when the answer comes. It is filled in
    // before the client is asked, so that an answer finds it complete.
    if (row == 0 || row == 1) {
        CAudioInterfaceClient* client = listeningClient();
        if (client == nullptr)
            return nullptr;
        int32_t id = 0;
        CPresetManagerRequest& request = newRequest(id);
        request.saveBankFile = true;
        request.path = file;
        client->requestBank(registryListenerId, static_cast<uint32_t>(id), row == 1);
        return nullptr;
    }
    const CAudioPresetBank* bank = userBankOfRow(row);
    if (bank == nullptr)
        return nullptr;
    // A bank kept from a list stored before the limits held may be more than a bank file
    // can hold: it is not written as a file no load would take.
    CListMeasure saved;
    // Only the bank's size is set, and it is compared with an empty measure, so the check concerns
    // this bank alone and not the rest of the list.
    saved.bankBytes = bank->storedBytes();
    const CString refused = limitPassed(CListMeasure(), saved);
    if (!refused.isEmpty())
        return refuseChange(refused);
    CDataBuffer data;
    if (CErrorChain* error = serialise(*bank, data))
        return BRV_PASS(error, fullName);
    // The cause is already logged by writeFileBlock; what remains is to tell the user.
    if (!writeFileBlock(file, data, CAudioPresetBank::kBlockTag))
        return showError("error-bank-save");
    return nullptr;
}

CErrorChain* CPresetManager::onPerformPresetLoad(CAttrMap& attributes)
{
    const CString file = chosenFile(attributes);
    if (file.isEmpty())
        return nullptr;
    CAudioPreset loaded;
    CDataBuffer payload;
    CErrorChain* failure = readFileBlock(file, CAudioPreset::kBlockTag, payload);
    if (failure == nullptr) {
        CMemoryReader reader(payload.data(), payload.size());
        failure = loaded.load(reader);
    }
    if (failure != nullptr) {
        CErrorChain::logAndFree(BRV_PASS(failure, fullName));
        return showError("error-preset-load");
    }
    // The file was read correctly but belongs to another type, so there is no chain to log.
    if (typeOf(loaded.name) != registryId)
        return showError("error-preset-load");
    const int32_t bankRow = selectedBankRow();
    // On row 0 the preset is not stored in a bank: it is handed to the audio side to be activated.
    // Without a listening client nothing happens.
    if (bankListView != nullptr && bankRow == 0) {
        if (CAudioInterfaceClient* client = listeningClient())
            if (!client->activatePreset(registryListenerId, loaded, -1))
                return showError("error-preset-type");
        return nullptr;
    }
    CAudioPresetBank* bank = userBankOfRow(bankRow);
    if (bank == nullptr)
        return nullptr;
    // The preset goes after the selected one: row 2 selected gives position 3. With no selection,
    // after is -1 and it goes first, which also works for an empty bank.
    const int32_t after = std::max(selectedPresetRow(), -1);
    if (after >= bank->presets.count() || !mayChangeList(false))
        return nullptr;
    const CListMeasure before = measureList(bank);
    CAudioPreset* made = insertPreset(*bank, after + 1);
    if (made == nullptr || !made->assign(loaded))
        CErrorChain::logAndFree(BRV_ERROR(fullName, "@brvstr_CPresetManager_onPerformPresetLoad_NoMemory Out of memory."));
    const CString refused = made != nullptr ? limitPassed(before, measureList(bank)) : CString();
    if (!refused.isEmpty()) {
        // The bank's list holds plain pointers, so the preset is deleted here and its entry is
        // removed as a separate step.
        delete made;
        bank->presets.removeAt(after + 1);
        return refuseChange(refused);
    }
    bool storeRefused = false;
    if (CErrorChain* error = storeBankList(&storeRefused))
        CErrorChain::logAndFree(error);
    if (storeRefused)
        return nullptr;
    selectAndHold(presetListView, after + 1);
    return nullptr;
}

CErrorChain* CPresetManager::onPerformPresetSave(CAttrMap& attributes)
{
    const CString file = chosenFile(attributes);
    if (file.isEmpty())
        return nullptr;
    const int32_t row = rowOf(attributes, "preset-row", selectedPresetRow());
    if (row < 0)
        return nullptr;
    const int32_t bankRow = bankListView != nullptr ? rowOf(attributes, "bank-row", selectedBankRow()) : 2;
    if (bankRow < 2) {
        CAudioInterfaceClient* client = listeningClient();
        if (client == nullptr)
            return nullptr;
        int32_t id = 0;
        // As with a bank, the path waits under the id until onPresetData receives the preset and
        // writes the file.
        CPresetManagerRequest& request = newRequest(id);
        request.savePresetFile = true;
        request.path = file;
        client->requestPreset(registryListenerId, static_cast<uint32_t>(id), bankRow == 1, row, -1);
        return nullptr;
    }
    const CAudioPresetBank* bank = userBankOfRow(bankRow);
    if (bank == nullptr || row >= bank->presets.count())
        return nullptr;
    CDataBuffer data;
    if (CErrorChain* error = serialise(*bank->presets[row], data))
        return BRV_PASS(error, fullName);
    if (CErrorChain* error = writePresetFile(file, data))
        return BRV_PASS(error, fullName);
    return nullptr;
}

// Used both by the direct save and by the audio side's answer. A failed write counts as handled
// once the user has seen the message; an error is returned only when that message could not be
// shown.
CErrorChain* CPresetManager::writePresetFile(const CString& path, const CDataBuffer& data)
{
    if (writeFileBlock(path, data, CAudioPreset::kBlockTag))
        return nullptr;
    if (CErrorChain* error = showError("error-preset-save"))
        return BRV_PASS(error, fullName);
    return nullptr;
}

void CPresetManager::onPresetData(uint32_t tag, const CAudioPreset& preset)
{
    // The tag is the id the request was made with. An answer with no pending request is dropped.
    auto found = pendingRequests.find(static_cast<int32_t>(tag));
    if (found == pendingRequests.end())
        return;
    // Copied because erasing destroys the entry. Erasing before acting means each request is
    // served at most once.
    const CPresetManagerRequest request = found->second;
    pendingRequests.erase(found);
    if (request.toBank) {
        putIntoBank(request, preset);
        return;
    }
    if (request.holdForm) {
        holdForm(static_cast<int32_t>(tag), preset);
        return;
    }
    if (request.savePresetFile) {
        CDataBuffer data;
        CErrorChain* error = serialise(preset, data);
        if (error == nullptr)
            error = writePresetFile(request.path, data);
        if (error != nullptr)
            CErrorChain::logAndFree(BRV_PASS(error, fullName));
    } else if (request.setDefault && isAsHeld(request, preset)) {
        // Reached only when the answer matches what the user was shown; otherwise the stored
        // default stays as it is.
        if (CErrorChain* error = storeDefaultPreset(preset))
            CErrorChain::logAndFree(error);
    }
}

CErrorChain* CPresetManager::onPresetSetDefault()
{
    int32_t bankRow = -1;
    int32_t row = -1;
    CChoice asked;
    if (!chosenRows("preset-set-default", bankRow, row, &asked) || row < 0)
        return nullptr;
    if (bankRow < 2) {
        CAudioInterfaceClient* client = listeningClient();
        if (client == nullptr)
            return nullptr;
        int32_t id = 0;
        // The program is written only as the user saw it asked: the answer is compared with it.
        CPresetManagerRequest& request = newRequest(id);
        request.setDefault = true;
        request.heldForm = asked.formRequest;
        request.shownName = asked.shownName;
        client->requestPreset(registryListenerId, static_cast<uint32_t>(id), bankRow == 1, row, -1);
        return nullptr;
    }
    const CAudioPresetBank* bank = userBankOfRow(bankRow);
    if (bank == nullptr || row >= bank->presets.count())
        return nullptr;
    // A user bank's preset is at hand, so it is stored directly, without a request or a
    // comparison.
    if (CErrorChain* error = storeDefaultPreset(*bank->presets[row]))
        return BRV_PASS(error, fullName);
    return nullptr;
}

// Stores the preset under kDefaultPresetItem, in the same form and with the same block tag as a
// preset file. A successful store still passes its unsynced count to warnUnsynced.
CErrorChain* CPresetManager::storeDefaultPreset(const CAudioPreset& preset)
{
    CDataBuffer data;
    if (CErrorChain* error = serialise(preset, data))
        return BRV_PASS(error, fullName);
    int unsynced = 0;
    CApplicationData::CStoreFailure failure;
    if (store().store(CString(kDefaultPresetItem), data, this, CAudioPreset::kBlockTag, &unsynced, nullptr, nullptr,
                      &failure))
        return warnUnsynced(unsynced);
    // Every open editor would have taken a written default at its next idle; this one was
    // not written, so the user must know that Reset still gives the old one.
    if (CErrorChain* error = showStoreFailure(CString(kDefaultPresetItem), failure))
        return BRV_PASS(error, fullName);
    return nullptr;
}

void CPresetManager::onBankData(uint32_t tag, const CAudioPresetBank& bank)
{
    auto found = pendingRequests.find(static_cast<int32_t>(tag));
    if (found == pendingRequests.end())
        return;
    const CPresetManagerRequest request = found->second;
    pendingRequests.erase(found);
    // The request has already been removed, so an answer to one that did not ask for a bank file
    // is used up without effect.
    if (!request.saveBankFile)
        return;
    CDataBuffer data;
    if (CErrorChain* error = serialise(bank, data)) {
        CErrorChain::logAndFree(BRV_PASS(error, fullName));
        return;
    }
    // No caller waits for a result here, so a message that cannot be shown ends in the log.
    if (!writeFileBlock(request.path, data, CAudioPresetBank::kBlockTag))
        if (CErrorChain* error = showError("error-bank-save"))
            CErrorChain::logAndFree(error);
}

} // namespace brv
