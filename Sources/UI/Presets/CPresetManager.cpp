// The preset manager window: set-up, the two lists and their refresh, the buttons' states,
// activation, and the registry's notices and answers.

#include "UI/Presets/CPresetManager.h"

#include "Audio/Presets/CAudioParamRegistry.h"
#include "Audio/Presets/CAudioPreset.h"
#include "Audio/Presets/CAudioPresetBank.h"
#include "Core/App/CGlobalData.h"
#include "Core/App/CLocalData.h"
#include "Core/Base/CDataBuffer.h"
#include "Core/Objects/CAttrMap.h"
#include "Core/Objects/CTypeRegistry.h"
#include "UI/Params/CDynListPresets.h"
#include "UI/Params/CParamGroupSelector.h"
#include "UI/Params/CValueList.h"
#include "UI/Text/CTextView.h"
#include "UI/Text/CTextWrapper.h"
#include "UI/Windows/CUIClock.h"
#include "UI/Windows/CWindowOpener.h"
#include "UI/Windows/CWindowSharedData.h"

namespace brv {
namespace {

/// The map entry of a handler without attributes: its failure gets this file's line.
template <CErrorChain* (CPresetManager::*Handler)()>
CErrorChain* entry(CObject* object)
{
    // The cast is unchecked: it holds because buildHandlerMap puts these entries into the map of
    // the manager's own type. The object's full name goes into the error chain, so that a failure
    // tells which window's manager it came from.
    if (CErrorChain* error = (static_cast<CPresetManager*>(object)->*Handler)())
        return BRV_PASS(error, object->fullName);
    return nullptr;
}

// The same wrapper for handlers that read the event's attributes. The map is passed on by
// reference, so a handler works on the caller's own attributes, not on a copy.
template <CErrorChain* (CPresetManager::*Handler)(CAttrMap&)>
CErrorChain* entryWithAttrs(CObject* object, CAttrMap& attributes)
{
    if (CErrorChain* error = (static_cast<CPresetManager*>(object)->*Handler)(attributes))
        return BRV_PASS(error, object->fullName);
    return nullptr;
}

/// The view at path below manager when it is a text view, else null.
CTextView* textViewAt(CObject* manager, const CString& path)
{
    // The leading dot makes the path relative to the manager. The cast gives null for a view of
    // another type as well as for none, so callers need one test for both.
    CString full(".");
    full.append(path);
    return dynamic_cast<CTextView*>(manager->findObject(full));
}

/// The view base + name below manager, or null.
CView* buttonAt(CObject* manager, const CString& base, const char* name)
{
    // The base comes with both its dots: ".tools." and "add" give ".tools.add". A button the
    // document leaves out gives null, which the refresh in onPresetUpdate skips.
    CString full(base);
    full.append(name);
    return dynamic_cast<CView*>(manager->findObject(full));
}

} // namespace

CString CPresetManager::presetNamePart(const CString& fullName)
{
    CString type;
    CString name;
    CAudioParamRegistry::splitPresetName(fullName, type, name);
    return name;
}

CObject* CPresetManager::create(CTypeHandlers* handlers)
{
    return withTypeHandlers(new CPresetManager(), handlers);
}

void CPresetManager::buildHandlerMap(CTypeHandlers* handlers)
{
    // The view's own events go in first, then the manager's are added to the same map.
    CView::buildHandlerMap(handlers);
    CHandlerMap& map = handlers->eventHandlers;
    // These names are also the targets that init and initChilds give to listenObject, such as
    // "preset-update" or "perform-bank-load". A name changed here must be changed there too, or
    // the event finds no handler.
    map.setEventHandlerWithAttrs(CString("bank-add"), &entryWithAttrs<&CPresetManager::onBankAdd>);
    map.setEventHandler(CString("bank-can-rename"), &entry<&CPresetManager::onBankCanRename>);
    map.setEventHandler(CString("bank-delete"), &entry<&CPresetManager::onBankDelete>);
    map.setEventHandler(CString("bank-load"), &entry<&CPresetManager::onBankLoad>);
    map.setEventHandler(CString("bank-rename"), &entry<&CPresetManager::onBankRename>);
    map.setEventHandler(CString("bank-save"), &entry<&CPresetManager::onBankSave>);
    map.setEventHandlerWithAttrs(CString("list-damaged"), &entryWithAttrs<&CPresetManager::onListDamaged>);
    map.setEventHandlerWithAttrs(CString("perform-bank-load"), &entryWithAttrs<&CPresetManager::onPerformBankLoad>);
    map.setEventHandlerWithAttrs(CString("perform-bank-save"), &entryWithAttrs<&CPresetManager::onPerformBankSave>);
    map.setEventHandlerWithAttrs(CString("perform-preset-load"),
                                 &entryWithAttrs<&CPresetManager::onPerformPresetLoad>);
    map.setEventHandlerWithAttrs(CString("perform-preset-save"),
                                 &entryWithAttrs<&CPresetManager::onPerformPresetSave>);
    map.setEventHandler(CString("preset-activate"), &entry<&CPresetManager::onPresetActivate>);
    map.setEventHandlerWithAttrs(CString("preset-add"), &entryWithAttrs<&CPresetManager::onPresetAdd>);
    map.setEventHandler(CString("preset-can-rename"), &entry<&CPresetManager::onPresetCanRename>);
    map.setEventHandler(CString("preset-delete"), &entry<&CPresetManager::onPresetDelete>);
    map.setEventHandler(CString("preset-load"), &entry<&CPresetManager::onPresetLoad>);
    map.setEventHandler(CString("preset-rename"), &entry<&CPresetManager::onPresetRename>);
    map.setEventHandler(CString("preset-replace"), &entry<&CPresetManager::onPresetReplace>);
    map.setEventHandler(CString("preset-save"), &entry<&CPresetManager::onPresetSave>);
    map.setEventHandler(CString("preset-set-default"), &entry<&CPresetManager::onPresetSetDefault>);
    map.setEventHandler(CString("preset-update"), &entry<&CPresetManager::onPresetUpdate>);
    map.setEventHandler(CString("shared-banks-update"), &entry<&CPresetManager::onSharedBanksUpdate>);
}

CPresetManager::CPresetManager() = default;

CPresetManager::~CPresetManager()
{
    // Before anything of the view goes: a write elsewhere may be calling the bridge now.
    listBridge.attach(nullptr, int64_t{0});
}

CErrorChain* CPresetManager::init()
{
    if (CErrorChain* error = CWinDrag::init())
        return BRV_PASS(error, fullName);
    // The three routing flags work together in listBankPresets: while the first is false, the
    // other two have no effect and no preset is marked unfit.
    isCheckRoutingCompatibility = getAttrBool(CString("is-check-routing-compatibility"));
    isMidSide = getAttrBool(CString("is-mid-side"));
    isSidechain = getAttrBool(CString("is-sidechain"));
    // This sets up the lookup; the client itself is asked for with find() at each use, and may be
    // null then.
    interfaceClient.init(this, CString::emptyString, CString::emptyString, this, CString("interface-client"));
    interfaceClient.logIfMissing = true;
    // The selector may stay null, and groupIndex then answers -1.
    if (CErrorChain* error = findObjectByAttr(&groupSelector, CString("group-selector"), false))
        return BRV_PASS(error, fullName);
    // This picks the store that store() returns, so it has to be set before initChilds attaches
    // the bridge and reads the list.
    isGlobalData = getAttrBool(CString("is-global-data"));
    // The manager listens to its own name: an answer raised on it as "on-bank-load" comes back in
    // as the handler "perform-bank-load". The next three lines do the same for the other file
    // commands.
    listenObject(fullName, CString("on-bank-load"), CString("perform-bank-load"));
    listenObject(fullName, CString("on-bank-save"), CString("perform-bank-save"));
    listenObject(fullName, CString("on-preset-load"), CString("perform-preset-load"));
    listenObject(fullName, CString("on-preset-save"), CString("perform-preset-save"));
    return nullptr;
}

CErrorChain* CPresetManager::initChilds()
{
    if (CErrorChain* error = CWinDrag::initChilds())
        return BRV_PASS(error, fullName);
    bankListView = textViewAt(this, getAttrString(CString("bank-list-path")));
    presetListView = textViewAt(this, getAttrString(CString("preset-list-path")));
    // The preset list is required and its absence fails the window's set-up, whereas a missing
    // bank list just leaves bankListView null, which the methods below test for.
    if (presetListView == nullptr)
        return BRV_ERROR(fullName, "@brvstr_CPresetManager_initChilds_NoPresetList No preset list view found.");
    // A new selection in either list runs the same full refresh, because the rows of the preset
    // list and the state of the buttons both depend on the selected bank.
    if (bankListView != nullptr) {
        listenObject(bankListView->fullName, CString("selected-paragraph-changed"), CString("preset-update"));
        listenObject(bankListView->fullName, CString("paragraph-text-changed"), CString("bank-rename"));
    }
    listenObject(presetListView->fullName, CString("paragraph-dbl-clicked"), CString("preset-activate"));
    listenObject(presetListView->fullName, CString("selected-paragraph-changed"), CString("preset-update"));
    listenObject(presetListView->fullName, CString("paragraph-text-changed"), CString("preset-rename"));

    CString banks(".");
    banks.append(getAttrString(CString("bank-buttons-path")));
    banks.append(".");
    // The buttons are looked up once and kept as plain pointers that the manager does not own.
    bankAddButton = buttonAt(this, banks, "add");
    bankDeleteButton = buttonAt(this, banks, "delete");
    bankLoadButton = buttonAt(this, banks, "load");
    bankSaveButton = buttonAt(this, banks, "save");
    CString presets(".");
    presets.append(getAttrString(CString("preset-buttons-path")));
    presets.append(".");
    presetAddButton = buttonAt(this, presets, "add");
    presetDeleteButton = buttonAt(this, presets, "delete");
    presetReplaceButton = buttonAt(this, presets, "replace");
    presetLoadButton = buttonAt(this, presets, "load");
    presetSaveButton = buttonAt(this, presets, "save");
    presetActivateButton = buttonAt(this, presets, "activate");
    presetSetDefaultButton = buttonAt(this, presets, "set-default");

    // With no registry named, registryListenerId stays -1: the two built-in banks are still listed
    // but have no presets, and listeningClient answers null.
    const CString& registry = getAttrString(CString("param-registry"));
    if (!registry.isEmpty()) {
        // Without the client nothing can be asked of the audio side: the lookup logs once,
        // and the manager goes on with the user's banks alone.
        if (CAudioInterfaceClient* client = interfaceClient.find())
            client->listenRegistry(registry, this, registryListenerId);
    }
    const CString& storeName = getAttrString(CString("store-name"));
    if (!storeName.isEmpty()) {
        // The owner is set before attaching, since a write on another thread may call the bridge
        // as soon as it is attached. Attaching before the list is read means that a write falling
        // between the two is still notified.
        listBridge.owner = this;
        listBridge.attach(&store(), &storeName);
    }
    // Notices kept from a window closed before they showed tell of older damage than any the
    // read below meets: they are shown first, in the order it happened.
    if (!storeName.isEmpty())
        CDynListPresets::tellUntold(this, store(), storeName);
    // A list that cannot be read is logged and does not keep the window from opening; the built-in
    // banks can still be used.
    if (CErrorChain* error = loadBankList(true))
        CErrorChain::logAndFree(error);
    // This refresh is needed even after a good load: with no stored item loadBankList changes
    // nothing, and the lists would otherwise stay unfilled.
    if (CErrorChain* error = onPresetUpdate())
        return BRV_PASS(error, fullName);
    return nullptr;
}

void CPresetManager::keepUntoldNotices()
{
    // A message waits behind another while that one is read: the window closing now takes
    // it along, and the user would never hear where the damaged list went.
    const CString& name = getAttrString(CString("store-name"));
    // Both lookups may come back null while a window is being taken down; there is then no queue
    // to search.
    CWindowSharedData* shared = windowSharedData.find();
    CWindowOpener* opener = shared != nullptr ? shared->windowOpener.find() : nullptr;
    if (name.isEmpty() || opener == nullptr || damageNotices.count() == 0)
        return;
    // The requests counted are those still queued and opened by this manager; one already on
    // screen, or asked for by another view, is passed over.
    for (CPopupRequest* request : opener->pendingRequests) {
        if (!request->queued || request->openerView != fullName)
            continue;
        CAttrMap::Node* text = request->popupAttributes.find(CString("title-message"));
        if (text == nullptr)
            continue;
        const CString waiting = text->value.getText();
        // The queue also holds the manager's other messages, such as a refused change. Comparing
        // the text with the damage notices asked for tells them apart, and the break keeps a
        // waiting message once even if the same text was noted twice.
        for (int32_t i = 0; i < damageNotices.count(); ++i)
            if (damageNotices[i] == waiting) {
                CDynListPresets::keepUntold(store(), name, waiting);
                break;
            }
    }
}

void CPresetManager::uninit()
{
    // This comes first, while the window's shared data and its queue can still be searched, and
    // before the base class takes the view down.
    keepUntoldNotices();
    // The destructor detaches once more, which covers a manager destroyed without this call.
    listBridge.attach(nullptr, int64_t{0});
    if (registryListenerId != -1) {
        // While a window closes the client may be gone already, which is no failure worth logging.
        interfaceClient.logIfMissing = false;
        if (CAudioInterfaceClient* client = interfaceClient.find())
            client->removeRegistryListener(registryListenerId);
        // Back at -1, listeningClient answers null to a late event, and a second uninit does not
        // remove the listener again.
        registryListenerId = -1;
    }
    CWinDrag::uninit();
}

CApplicationData& CPresetManager::store() const
{
    if (isGlobalData)
        return CGlobalData::instance();
    return CLocalData::instance();
}

int32_t CPresetManager::selectedBankRow() const
{
    // Row 2 is what userBankOfRow maps to user bank 0 (2 - 2 = 0), so callers need no special case
    // for a window without a bank list.
    if (bankListView == nullptr)
        return 2;
    return bankListView->wrapper->selectedParagraph;
}

int32_t CPresetManager::selectedPresetRow() const
{
    // The placeholder stands in the list as a row of its own, and its index must not be taken for
    // a preset.
    if (presetListView == nullptr || presetListView->isShowingNoItemsTitle)
        return -1;
    // The selection can outlast the rows it was made in: row 5 in a list that now has 3 rows
    // counts as no selection.
    const int32_t row = presetListView->wrapper->selectedParagraph;
    return row < presetListView->wrapper->paragraphCount() ? row : -1;
}

CAudioPresetBank* CPresetManager::userBankOfRow(int32_t row) const
{
    // The difference is taken in 64 bits, so even the lowest row cannot overflow. Row 1 gives -1
    // and row -1 gives -3, both null. The bank returned still belongs to userBanks: do not keep
    // the pointer across a reload, which replaces the banks.
    const int64_t k = static_cast<int64_t>(row) - 2;
    if (k < 0 || k >= static_cast<int64_t>(userBanks.size()))
        return nullptr;
    return userBanks[static_cast<size_t>(k)].get();
}

int32_t CPresetManager::groupIndex() const
{
    return groupSelector != nullptr ? groupSelector->groupIndex : -1;
}

CAudioInterfaceClient* CPresetManager::listeningClient()
{
    if (registryListenerId == -1)
        return nullptr;
    return interfaceClient.find();
}

CPresetManagerRequest& CPresetManager::newRequest(int32_t& id)
{
    // Ids start at 0, as the counter starts at -1. The record is reset before use, and the
    // reference stays valid while other requests are added, because map nodes do not move.
    id = ++lastRequestId;
    CPresetManagerRequest& request = pendingRequests[id];
    request = CPresetManagerRequest();
    return request;
}

void CPresetManager::selectAndHold(CTextView* view, int32_t row)
{
    if (view == nullptr)
        return;
    view->wrapper->selectParagraph(row);
    // The deadline is an absolute time on the interface clock, so selecting another row within the
    // second starts the hold anew.
    view->compactSizeDeadline = CUIClock::now() + kHoldInViewSeconds;
    view->requestAreaUpdate();
}

CErrorChain* CPresetManager::showError(const char* event)
{
    if (CErrorChain* error = runCommand(CString(event), nullptr))
        return BRV_PASS(error, fullName);
    return nullptr;
}

CErrorChain* CPresetManager::showErrorText(const char* event, const CString& text)
{
    CAttrMap attributes;
    attributes.findOrInsertValue("title-message").setLiteralText(text);
    if (CErrorChain* error = runCommand(CString(event), &attributes))
        return BRV_PASS(error, fullName);
    return nullptr;
}

void CPresetManager::onRegistryUpdate(bool factory, const CString& id, const CStringList& names, int32_t current)
{
    // Factory and session names arrive in separate calls. The current program is taken from a
    // session call alone, so a factory update leaves the marked program as it was.
    registryId = id;
    if (factory) {
        copyStringList(factoryPresetNames, names);
    } else {
        copyStringList(sessionPresetNames, names);
        currentProgram = current;
    }
    // The listener interface has no way to return an error, so it ends here in the log.
    if (CErrorChain* error = onPresetUpdate())
        CErrorChain::logAndFree(error);
}

void CPresetManager::listBankPresets(int32_t bankIndex, CStringList& names, std::vector<bool>* marked)
{
    // An index past the end is an ordinary case: a window without a bank list asks for bank 0 even
    // when the user has no banks yet.
    if (bankIndex < 0 || bankIndex >= static_cast<int32_t>(userBanks.size()))
        return;
    for (const CAudioPreset* preset : userBanks[static_cast<size_t>(bankIndex)]->presets) {
        CString name = presetNamePart(preset->name);
        // The compatibility test is skipped when the flag is off, and every preset then counts as
        // fit.
        const bool unfit = isCheckRoutingCompatibility &&
                           !CAudioParamRegistry::isPresetCompatible(*preset, isMidSide, isSidechain);
        if (unfit) {
            // This prefix is text for the user to read and does not itself disable the row. For an
            // unfit preset "Lead", onPresetUpdate hands the list "[N/A](n/a) Lead", where the
            // first mark is for the view and the second part is the name shown.
            CString shown("(n/a) ");
            shown.append(name);
            name = shown;
        }
        names.append(name);
        // One entry is added per name, so the two lists match by index as long as they had the
        // same length on entry.
        if (marked != nullptr)
            marked->push_back(unfit);
    }
}

CErrorChain* CPresetManager::fillList(CTextView* view, const CStringList& names)
{
    // A view without a value list has nothing to fill, which is not treated as a failure.
    CValueList* list = view->valueListSource.find();
    if (list == nullptr)
        return nullptr;
    // Values and texts are both replaced before the event goes out, so that its listeners do not
    // meet new values beside old texts.
    copyStringList(list->values, names);
    copyStringList(list->texts, names);
    if (CErrorChain* error = list->sendEvent(CString("values-changed"))) {
        // The error is passed on twice, once under the list's name and once under the manager's,
        // so the chain shows both places.
        error = BRV_PASS(error, list->fullName);
        return BRV_PASS(error, fullName);
    }
    return nullptr;
}

namespace {

/// Makes exactly the rows marked disabled: the list view reads "[N/A]" at the start of a
/// text as its disabled mark, which a user's own name may begin with too.
void applyRowMarks(CTextView& view, const CStringList& names, const std::vector<bool>& marked)
{
    if (view.isShowingNoItemsTitle)
        return;
    CTextWrapper& wrapper = *view.wrapper;
    bool changed = false;
    // The loop stops at the shorter of the two, as the view's rows and the names need not agree in
    // number.
    for (int32_t row = 0; row < wrapper.paragraphCount() && row < names.count(); ++row) {
        CTextParagraph* paragraph = wrapper.paragraphs[static_cast<size_t>(row)];
        // Rows past the end of marked count as unmarked, so an empty vector means that no row is
        // to be disabled.
        const bool disable = static_cast<size_t>(row) < marked.size() && marked[static_cast<size_t>(row)];
        if (paragraph->isDisabled == disable)
            continue;
        paragraph->isDisabled = disable;
        // A row the view had disabled because of the user's own name, say "[N/A] Pad", gets its
        // whole name back here. A row rightly disabled keeps the text the view gave it.
        if (!disable) {
            paragraph->text = names[row];
            // Text put back directly does not pass through the view's filling, so the length limit
            // is applied again; a limit of 0 means none.
            if (wrapper.maxParagraphLength > 0 && paragraph->text.length() > wrapper.maxParagraphLength)
                paragraph->text = paragraph->text.mid(0, wrapper.maxParagraphLength);
        }
        changed = true;
    }
    // The layout is thrown away once after all rows, and not at all when every row already stood
    // as wanted.
    if (changed) {
        wrapper.invalidateLayout();
        view.invalidate();
    }
}

} // namespace

CErrorChain* CPresetManager::onPresetUpdate()
{
    if (presetListView == nullptr || presetListView->valueListSource.find() == nullptr)
        return nullptr;
    // The active mark is cleared first and set again at the end for the Session Bank alone;
    // otherwise the mark of the current program would stay on a row of another bank.
    presetListView->wrapper->setActiveParagraph(-1);
    // The list read again while a confirmation asks: the highlight stays on the item it acts
    // on, wherever that now stands, so that the user sees what is confirmed.
    int32_t askedBank = -1;
    int32_t askedPreset = -1;
    const bool asked = askedRows(askedBank, askedPreset);
    CStringList names;
    std::vector<bool> marked;
    bool showCurrent = false;
    if (bankListView != nullptr && bankListView->valueListSource.find() != nullptr) {
        CStringList bankNames;
        // The two built-in names must stay first and in this order: all row arithmetic, here and
        // in userBankOfRow, counts user banks from row 2.
        bankNames.append(CString(kSessionBank));
        bankNames.append(CString(kFactoryBank));
        for (const auto& bank : userBanks)
            bankNames.append(bank->name);
        if (CErrorChain* error = fillList(bankListView, bankNames))
            return error;
        // No bank is ever disabled, so the empty marks also free a user bank whose name happens to
        // begin with the view's mark.
        applyRowMarks(*bankListView, bankNames, {});
        if (CErrorChain* error = bankListView->validateSelectedParagraph(false))
            return BRV_PASS(error, fullName);
        if (asked && askedBank != bankListView->wrapper->selectedParagraph)
            selectAndHold(bankListView, askedBank);
        // The row is read after the selection was validated and perhaps moved to the bank being
        // asked about, as the presets listed below must belong to the bank finally selected. Row
        // 3, for example, lists user bank 1.
        const int32_t s = bankListView->wrapper->selectedParagraph;
        if (s >= 2) {
            listBankPresets(s - 2, names, &marked);
        } else if (registryListenerId != -1) {
            // Any row below 2 other than 1 is shown as the Session Bank.
            const CStringList& source = s == 1 ? factoryPresetNames : sessionPresetNames;
            for (int32_t i = 0; i < source.count(); ++i)
                names.append(presetNamePart(source[i]));
            showCurrent = s != 1;
        }
    } else {
        listBankPresets(0, names, &marked);
    }
    // A row the manager disables carries the list view's mark; others are shown as named.
    CStringList texts;
    for (int32_t i = 0; i < names.count(); ++i) {
        if (static_cast<size_t>(i) < marked.size() && marked[static_cast<size_t>(i)]) {
            CString text("[N/A]");
            text.append(names[i]);
            texts.append(text);
        } else {
            texts.append(names[i]);
        }
    }
    if (CErrorChain* error = fillList(presetListView, texts))
        return error;
    // The plain names go in here, not the marked texts, since a row that is enabled again takes
    // its text from them.
    applyRowMarks(*presetListView, names, marked);
    disabledPresetRows = marked;
    if (CErrorChain* error = presetListView->validateSelectedParagraph(false))
        return BRV_PASS(error, fullName);
    // The preset row is negative when the question is about a bank, and the selection is then left
    // alone.
    if (asked && askedPreset >= 0 && askedPreset != presetListView->wrapper->selectedParagraph)
        selectAndHold(presetListView, askedPreset);
    // The mark can be set only now that the rows are rebuilt; a current program of -1 marks none.
    if (showCurrent)
        presetListView->wrapper->setActiveParagraph(currentProgram);

    // The selections are read afresh, because the steps above may have moved them.
    const int32_t bankRow = selectedBankRow();
    const bool user = bankListView == nullptr || bankRow >= 2;
    const bool factory = bankListView != nullptr && bankRow == 1;
    const bool preset = selectedPresetRow() != -1;
    auto enable = [](CView* button, bool enabled) -> CErrorChain* {
        if (button == nullptr)
            return nullptr;
        return button->setDisabled(!enabled);
    };
    // Loading into a user bank needs no preset selected, as it can add one. In the Session Bank
    // with a preset selected, load, save, activate and set-default are enabled, while add, delete
    // and replace are not; in the factory bank load is disabled as well.
    const std::pair<CView*, bool> states[] = {
        {bankAddButton, true}, {bankLoadButton, true}, {bankSaveButton, true}, {bankDeleteButton, user},
        {presetAddButton, user}, {presetDeleteButton, user && preset}, {presetReplaceButton, user && preset},
        {presetLoadButton, user || (preset && !factory)}, {presetSaveButton, preset},
        {presetActivateButton, preset}, {presetSetDefaultButton, preset},
    };
    for (const auto& [button, enabled] : states)
        if (CErrorChain* error = enable(button, enabled))
            return BRV_PASS(error, fullName);

    // Last of all, so that a name box opens over rows that are already rebuilt and selected.
    return startPendingRenames();
}

bool CPresetManager::isMessageShown()
{
    CWindowSharedData* shared = windowSharedData.find();
    return shared != nullptr && shared->hasQueuedPopup(fullName);
}

CErrorChain* CPresetManager::startPendingRenames()
{
    // A name box over a message would hide it and take no click until it closed: the box
    // waits for the last message of the edit that asked for it (onPopupClosed).
    if (!(pendingBankRename || pendingPresetRename) || isMessageShown())
        return nullptr;
    if (pendingBankRename) {
        // The flag is cleared before the edit starts, so that a refresh set off by the edit, or a
        // failed start, does not open the box again.
        pendingBankRename = false;
        if (bankListView != nullptr)
            if (CErrorChain* error = bankListView->startParagraphEdit(-1, true))
                return BRV_PASS(error, fullName);
    }
    if (pendingPresetRename) {
        pendingPresetRename = false;
        if (CErrorChain* error = presetListView->startParagraphEdit(-1, true))
            return BRV_PASS(error, fullName);
    }
    return nullptr;
}

CErrorChain* CPresetManager::onPopupClosed()
{
    if (CErrorChain* error = CWinDrag::onPopupClosed())
        return BRV_PASS(error, fullName);
    // If another message is still queued, this does nothing and the flags stay set until the next
    // close.
    if (CErrorChain* error = startPendingRenames())
        return BRV_PASS(error, fullName);
    return nullptr;
}

CErrorChain* CPresetManager::onPresetActivate()
{
    // Without a client listening there is nothing to play the preset on, and a double click is
    // ignored without an error.
    CAudioInterfaceClient* client = listeningClient();
    if (client == nullptr)
        return nullptr;
    const int32_t bankRow = selectedBankRow();
    const int32_t row = selectedPresetRow();
    // Without a bank list the row is 2, so both built-in branches are passed over and user bank 0
    // is used.
    if (bankListView != nullptr && bankRow == 0) {
        client->setCurrentProgram(registryListenerId, row);
    } else if (bankListView != nullptr && bankRow == 1) {
        client->activateFactoryPreset(registryListenerId, row);
    } else if (CAudioPresetBank* bank = userBankOfRow(bankRow)) {
        // The row is checked against the bank itself, as the rows on screen may be older than the
        // bank's presets.
        if (row >= 0 && row < bank->presets.count())
            (void)client->activatePreset(registryListenerId, *bank->presets[row], groupIndex());
    }
    return nullptr;
}

} // namespace brv
