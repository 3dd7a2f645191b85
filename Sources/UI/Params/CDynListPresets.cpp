/*
 * Feeds a list control with preset names from two sources, the audio registry and a stored block
 * of banks, and turns a picked row into an activation through the interface client. Setup attaches
 * the bridge to the store before the first load, so a write arriving meanwhile is still noticed;
 * each later write comes back as a posted event that reloads from the store's cache. Stored data
 * goes from store to block to fresh banks, which are swapped into the shown ones only when
 * loadStoredBanks allows it. Damage takes a second path: the file is copied aside, and a message
 * is built and posted to a view.
 */
#include "UI/Params/CDynListPresets.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "Audio/Presets/CAudioParamRegistry.h"
#include "Audio/Presets/CAudioPreset.h"
#include "Audio/Presets/CAudioPresetBank.h"
#include "Core/App/CGlobalData.h"
#include "Core/App/CLocalData.h"
#include "Core/Base/CDataBuffer.h"
#include "Core/Objects/CAttrMap.h"
#include "Core/Objects/CTypeRegistry.h"
#include "Core/Streams/CMemoryReader.h"
#include "Core/Streams/StreamBytesLeft.h"

namespace brv {
namespace {

/// The fewest bytes a stored bank takes: an empty name and a preset count.
constexpr int64_t kSmallestBankBytes = 8;

/// The integer of attribute name, 0 when absent or not a number.
int32_t intOf(CAttrMap& attributes, const char* name)
{
    auto* node = attributes.find(CString(name));
    int32_t value = 0;
    // Absent and unreadable values both end as 0, so an event without "index" picks the first row,
    // and one without "list-id" names list 0, which activates nothing when banks are shown.
    if (node == nullptr || !node->value.getInt(value))
        return 0;
    return value;
}

/// The name part of a stored preset name (type, colon, name).
CString shownName(const CString& fullName)
{
    CString type;
    CString name;
    CAudioParamRegistry::splitPresetName(fullName, type, name);
    return name;
}

} // namespace

// Runs inside the store's own write, so it must stay short and must not read the list's fields
// beyond owner.
void CDynListPresetsListBridge::onNotify(const CBridgeNotice* /*notice*/)
{
    // The writing thread, under the store's bridge lock, maybe another instance's: the list
    // is touched only on its own thread, where the post finds it again if it still exists.
    CAttrMap attributes;
    postObjectEvent(owner, CString::emptyString, CString("shared-banks-update"), attributes);
}

CObject* CDynListPresets::create(CTypeHandlers* handlers)
{
    return withTypeHandlers(new CDynListPresets(), handlers);
}

void CDynListPresets::buildHandlerMap(CTypeHandlers* handlers)
{
    // The base entries go in first, and this type's own are added after them.
    CObject::buildHandlerMap(handlers);
    handlers->eventHandlers.setEventHandlerWithAttrs(CString("activate-preset"), &onActivatePresetEntry);
    handlers->eventHandlers.setEventHandler(CString("shared-banks-update"), &onSharedBanksUpdateEntry);
    handlers->eventHandlers.setEventHandlerWithAttrs(CString("list-damaged"), &onListDamagedEntry);
}

CDynListPresets::CDynListPresets() = default;

CDynListPresets::~CDynListPresets()
{
    // Before anything of the list goes: a write elsewhere may be calling the bridge now.
    listBridge.attach(nullptr, int64_t{0});
    itemCache.clear();
}

// The handler map takes plain function pointers, so this static entry casts the object back and
// calls the virtual method; an override in a derived type is therefore reached without registering
// it again.
CErrorChain* CDynListPresets::onActivatePresetEntry(CObject* object, CAttrMap& attributes)
{
    if (CErrorChain* error = static_cast<CDynListPresets*>(object)->onActivatePreset(attributes))
        return BRV_PASS(error, CString::emptyString);
    return nullptr;
}

CErrorChain* CDynListPresets::onSharedBanksUpdateEntry(CObject* object)
{
    if (CErrorChain* error = static_cast<CDynListPresets*>(object)->onSharedBanksUpdate())
        return BRV_PASS(error, CString::emptyString);
    return nullptr;
}

CErrorChain* CDynListPresets::onListDamagedEntry(CObject* object, CAttrMap& attributes)
{
    if (CErrorChain* error = static_cast<CDynListPresets*>(object)->onListDamaged(attributes))
        return BRV_PASS(error, CString::emptyString);
    return nullptr;
}

CErrorChain* CDynListPresets::init()
{
    if (CErrorChain* error = CObject::init())
        return BRV_PASS(error, fullName);
    interfaceClient.init(this, CString::emptyString, CString::emptyString, this, CString("interface-client"));
    interfaceClient.logIfMissing = true;
    // The flags are taken from the attributes here and the methods below read only the fields.
    // They must be set before initChilds, whose load picks the store by isGlobalData.
    isCheckRoutingCompatibility = getAttrBool(CString("is-check-routing-compatibility"));
    isGlobalData = getAttrBool(CString("is-global-data"));
    isMidSide = getAttrBool(CString("is-mid-side"));
    isSideChain = getAttrBool(CString("is-sidechain"));
    isShowBanks = getAttrBool(CString("is-show-banks"));
    return nullptr;
}

CErrorChain* CDynListPresets::initChilds()
{
    if (CErrorChain* error = CObject::initChilds())
        return BRV_PASS(error, fullName);
    // With no registry named, or no client found, registryListenerId keeps its -1. The methods
    // below take that as "not listening": no registry names, no activation and no request for the
    // values in use.
    const CString& registry = getAttrString(CString("param-registry"));
    if (!registry.isEmpty())
        if (CAudioInterfaceClient* client = interfaceClient.find())
            client->listenRegistry(registry, this, registryListenerId);
    // Kept in a member because the bridge holds on to its address: a local copy would be gone
    // while the bridge is still attached.
    storeName = getAttrString(CString("store-name"));
    if (!storeName.isEmpty()) {
        // The owner is set before attaching, since a write on another thread may call onNotify as
        // soon as the bridge is attached, and onNotify posts to owner.
        listBridge.owner = this;
        listBridge.attach(&store(), &storeName);
    }
    // Notices kept from a window closed before they showed tell of older damage than any the
    // read below meets: they are shown first, in the order it happened.
    if (!storeName.isEmpty())
        tellUntold(this, store(), storeName);
    // A list that does not load must not keep the window from opening, so the failure ends here in
    // the log. Whatever read whole is already in storedBanks by then, and the user's message has
    // been posted.
    if (CErrorChain* error = loadStoredList(true)) {
        CErrorChain::logAndFree(error);
    }
    return nullptr;
}

void CDynListPresets::uninit()
{
    // The bridge goes first, so that no write elsewhere posts to a list that is being taken down.
    // The destructor detaches again for a list destroyed without passing through here.
    listBridge.attach(nullptr, int64_t{0});
    if (registryListenerId != -1)
        if (CAudioInterfaceClient* client = interfaceClient.find())
            client->removeRegistryListener(registryListenerId);
    CObject::uninit();
}

// The names are copied before notifyUpdated, because consumers react to the notice by asking for
// the items again. current counts only with the session names; a factory update leaves
// currentProgram as it was.
void CDynListPresets::onRegistryUpdate(bool factory, const CString& /*registryId*/, const CStringList& names,
                                       int32_t current)
{
    if (factory) {
        copyStringList(factoryNames, names);
    } else {
        copyStringList(sessionNames, names);
        currentProgram = current;
    }
    if (CErrorChain* error = notifyUpdated()) {
        CErrorChain::logAndFree(error);
    }
}

CErrorChain* CDynListPresets::onSharedBanksUpdate()
{
    // No reload from the files: the notice follows a write through the store, so its cache is the
    // place to read. A failure is logged and not returned, so the event itself succeeds.
    if (CErrorChain* error = loadStoredList(false)) {
        CErrorChain::logAndFree(error);
    }
    return nullptr;
}

CErrorChain* CDynListPresets::onListDamaged(CAttrMap& attributes)
{
    // The view is looked for only now, on the list's own thread: at the first load it may not
    // be built yet. It runs its own command, told by an event: the list knows no view class.
    const CString& path = getAttrString(CString("message-view"));
    // An empty path or a view that is not found ends the event quietly; it is not an error of the
    // list.
    CObject* view = path.isEmpty() ? nullptr : findObject(path);
    if (view == nullptr)
        return nullptr;
    // The incoming attributes are passed on with "command" added, so the "title-message" that
    // postDamageNotice put there reaches the view unchanged.
    attributes.findOrInsertValue("command").setText(CString("error-list-damaged"));
    postObjectEvent(view, fullName, CString("run-command"), attributes);
    return nullptr;
}

// Bits at or above kKeptCopies are ignored, and no bits at all give an empty text. The slots are
// gathered in rising order, which the test for an unbroken row below relies on.
CString CDynListPresets::copiesText(const CString& name, uint32_t slots)
{
    std::vector<int32_t> named;
    for (int32_t k = 0; k < CApplicationData::kKeptCopies; ++k)
        if ((slots & (1u << k)) != 0)
            named.push_back(k);
    const auto quoted = [&](int32_t slot) {
        CString text("'");
        return text.append(CApplicationData::copyName(name, slot)).append("'");
    };
    CString text;
    // This return also guards front() and back() below, which must not be called on an empty
    // vector.
    if (named.empty())
        return text;
    // Three or more in a row are named by the first and the last.
    if (named.size() >= 3 && named.back() - named.front() + 1 == static_cast<int32_t>(named.size()))
        return text.append(quoted(named.front())).append(" to ").append(quoted(named.back()));
    // Slots 0, 1 and 2 (bits 0b0111) pass the test above, as 2 - 0 + 1 is 3, their number. Slots
    // 0, 2 and 3 (0b1101) span 4 but are 3, so they come here and are joined as "x, y and z". Two
    // slots come here even when adjacent and are joined by " and ".
    for (size_t i = 0; i < named.size(); ++i) {
        if (i > 0)
            text.append(i + 1 == named.size() ? " and " : ", ");
        text.append(quoted(named[i]));
    }
    return text;
}

// Returns a part of a sentence without a full stop. A request starts as a sentence would; a
// condition is worded to follow "until", which is how readStoredBanks uses it: kPermission gives
// "this user may read 'a' and write in '/u'" for list a in folder /u. ofCopy changes the words
// only for kRoom and for the general case at the end.
CString CDynListPresets::cureText(const CApplicationData& store, const CString& name,
                                  const CApplicationData::CKeptCopy& kept, bool request, bool ofCopy)
{
    CString folder("'");
    folder.append(store.userPath).append("'");
    // The file by its name alone: the folder named once keeps the message short enough to read whole.
    CString file("'");
    file.append(name).append("'");
    CString text;
    // There is no default branch: a value added to ECure without a case here would leave text
    // empty, and the "until" sentence of readStoredBanks would lose its condition.
    switch (kept.cure) {
    case CApplicationData::ECure::kRoom:
        if (ofCopy)
            text.assign(request ? "Make room for a copy in " : "there is room for a copy in ");
        else
            text.assign(request ? "Make room on the disk of " : "there is room on the disk of ");
        text.append(folder);
        break;
    case CApplicationData::ECure::kPermission:
        text.assign(request ? "Give this user permission to read " : "this user may read ").append(file);
        text.append(request ? " and to write in " : " and write in ").append(folder);
        break;
    case CApplicationData::ECure::kFileSizeLimit:
        text.assign(request ? "Raise the host's file-size limit (ulimit -f) above the size of "
                            : "the host's file-size limit lets a file the size of ");
        text.append(file).append(request ? "" : " be written");
        break;
    case CApplicationData::ECure::kOpenFiles:
        text.assign(request ? "Close files the host holds open, or raise its open-file limit (ulimit -n)"
                            : "the host holds fewer files open");
        break;
    case CApplicationData::ECure::kNotAFile:
        text.assign(request ? "Remove or rename " : "").append(file);
        text.append(request ? ", which is a named pipe, a socket or a device rather than a file"
                            : ", a named pipe, a socket or a device rather than a file, is removed or renamed");
        break;
    case CApplicationData::ECure::kOldCopies: {
        // The user may read the list and write in the folder: asking for that would not help.
        const bool one = (kept.lockedCopies & (kept.lockedCopies - 1)) == 0;
        // The test above clears the lowest set bit and sees whether anything is left: 0b0100 &
        // 0b0011 is 0, so one copy; 0b0110 & 0b0101 is 0b0100, so several. With several copies the
        // words ask for just one of them to be removed.
        const CString copies = copiesText(name, kept.lockedCopies);
        if (request) {
            text.assign(one ? "The older copy " : "The older copies ").append(copies);
            text.append(one ? " is read-only for this user: remove it from " : " are read-only for this user: remove "
                                                                                 "one of them from ");
        } else {
            text.assign(one ? "the older copy " : "one of the older copies ").append(copies);
            text.append(", read-only for this user, is removed from ");
        }
        text.append(folder);
        break;
    }
    case CApplicationData::ECure::kFolderInPlace:
        text.assign(request ? "A folder stands where the list's file should be: move or rename the folder "
                            : "the folder ");
        text.append(file).append(request ? " in " : " that stands where the list's file should be is moved out of ");
        text.append(folder);
        break;
    case CApplicationData::ECure::kLinkLoop:
        // The folder is writable: the link itself, whose chain ends nowhere, blocks every open.
        if (request)
            text.append(file).append(" is a symbolic link that leads back to itself: remove or mend the link in ");
        else
            text.assign("the link ").append(file).append(" in ");
        text.append(folder).append(request ? "" : ", which leads back to itself, is removed or mended");
        break;
    case CApplicationData::ECure::kReadOnlyFile:
        // The user's own mark: the list stays as it is until the user lifts it.
        if (request)
            text.append(file).append(" in ").append(folder).append(" is marked read-only: to change it, make it "
                                                                   "writable for this user (chmod u+w)");
        else
            text.append(file).append(" in ").append(folder).append(", marked read-only, is made writable");
        break;
    case CApplicationData::ECure::kOtherOwner:
        // As a host once run with sudo leaves it: the user may read it, but only its owner write it.
        if (request)
            text.append(file).append(" in ").append(folder).append(
                " belongs to another user (as after a host run with sudo): give it back to this user (chown), or "
                "move it out of the folder");
        else
            text.append(file).append(" in ").append(folder).append(
                ", another user's, is given back to this user or moved out of the folder");
        break;
    case CApplicationData::ECure::kReadOnlyMount:
        // No permission lets a file be written there: the mount itself is to change.
        text.assign(request ? "The file system that holds " : "the file system that holds ").append(folder);
        text.append(request ? " is mounted read-only: have it mounted writable" : " is mounted writable");
        break;
    // With no known cause the text can only name the outcome that is needed, so both values share
    // the same words.
    case CApplicationData::ECure::kNone:
    case CApplicationData::ECure::kOther:
        if (ofCopy)
            text.assign(request ? "Make sure a copy can be written in " : "a copy can be written in ");
        else
            text.assign(request ? "Make sure the file can be written in " : "the file can be written in ");
        text.append(folder);
        break;
    }
    return text;
}

namespace {

/// A damage notice whose window closed before it could show it.
struct CUntoldNotice
{
    // Serves only as an identity: the address is compared and never followed, so a notice does not
    // keep its store alive.
    const CApplicationData* store = nullptr;
    CString name;
    CString text;
};

/// The notices kept for the next window of their list, process-wide: editors of several
/// instances may open and close on threads of their own.
std::mutex g_untoldLock;
// Made at the first call, so it does not depend on the order in which static objects are set up.
// Callers hold g_untoldLock for as long as they use the reference.
std::vector<CUntoldNotice>& untoldNotices()
{
    static std::vector<CUntoldNotice> notices;
    return notices;
}

} // namespace

void CDynListPresets::keepUntold(const CApplicationData& store, const CString& name, const CString& text)
{
    std::lock_guard<std::mutex> scope(g_untoldLock);
    // The same text for the same list is kept once, so several windows closing on one piece of
    // damage lead to a single message later.
    for (const CUntoldNotice& kept : untoldNotices())
        if (kept.store == &store && kept.name == name && kept.text == text)
            return;
    untoldNotices().push_back({&store, name, text});
}

void CDynListPresets::tellUntold(CObject* target, const CApplicationData& store, const CString& name)
{
    // The texts are moved out under the lock and posted after it is released, so that no foreign
    // code runs while g_untoldLock is held; a post that led back to keepUntold would otherwise
    // lock the same mutex twice.
    std::vector<CString> told;
    {
        std::lock_guard<std::mutex> scope(g_untoldLock);
        std::vector<CUntoldNotice>& notices = untoldNotices();
        for (auto it = notices.begin(); it != notices.end();) {
            if (it->store == &store && it->name == name) {
                told.push_back(it->text);
                // erase returns the element after the removed one, so the iterator is not advanced
                // in this branch; doing so would skip a notice.
                it = notices.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (const CString& text : told)
        postDamageNotice(target, text);
}

void CDynListPresets::postDamageNotice(CObject* target, const CString& text)
{
    CAttrMap attributes;
    // The text names files, whose names may hold braces: shown as it stands.
    attributes.findOrInsertValue("title-message").setLiteralText(text);
    postObjectEvent(target, CString::emptyString, CString("list-damaged"), attributes);
}

CString CDynListPresets::keptText(const std::vector<std::unique_ptr<CAudioPresetBank>>& banks,
                                  const CListShape& shape)
{
    // The count passes through a double because the stored counts are unsigned 32-bit and, in a
    // damaged file, may lie above the signed range; a double holds every such value exactly.
    const auto counted = [](int64_t count, const char* one, const char* many) {
        CString text(CString::fromReal(static_cast<double>(count), 0));
        return text.append(" ").append(count == 1 ? one : many);
    };
    // A read that stopped inside a bank left that bank last in banks, so it is counted apart from
    // the whole ones. For banks Alpha and Beta, stopped in Beta after 2 of 3 presets, with 4 banks
    // named, whole is 1 and the text is "Kept: 1 bank whole, and the bank 'Beta' with 2 of its 3
    // presets, of the 4 banks it names."
    const bool partial = shape.stoppedInBank && !banks.empty();
    const int64_t whole = static_cast<int64_t>(banks.size()) - (partial ? 1 : 0);
    if (banks.empty())
        return CString("Nothing of it could be read.");
    CString text("Kept: ");
    if (whole > 0)
        text.append(counted(whole, "bank", "banks")).append(" whole");
    if (partial) {
        const CAudioPresetBank& last = *banks.back();
        text.append(whole > 0 ? ", and the bank '" : "the bank '").append(last.name).append("' with ");
        text.append(CString::fromInt(last.presets.count(), 0, 10)).append(" of its ");
        text.append(counted(shape.lastBankPresets, "preset", "presets"));
    }
    // Said only when some named banks are absent from banks altogether; a last bank read in part
    // counts as present.
    if (shape.banks > banks.size())
        text.append(", of the ").append(counted(shape.banks, "bank", "banks")).append(" it names");
    return text.append(".");
}

CErrorChain* CDynListPresets::readStoredList(CInputStream& stream,
                                             std::vector<std::unique_ptr<CAudioPresetBank>>& banks,
                                             CListShape* shape)
{
    banks.clear();
    // Stands in when the caller wants no shape, so the code below can write through the pointer
    // without testing it.
    CListShape read;
    if (shape == nullptr)
        shape = &read;
    *shape = CListShape();
    uint32_t stored = 0;
    if (CErrorChain* error = stream.readUInt32(&stored))
        return BRV_PASS(error, CString::emptyString);
    shape->banks = stored;
    // A stored count of zero is a valid empty list, and loadStoredBanks then empties the shown
    // banks as well, since data was found and nothing failed.
    if (stored == 0)
        return nullptr;
    // Banks are made as they read, so the count sizes only a reservation that the data can
    // hold. A count above the limit (a count with its top bit set among them) is damage,
    // not an empty list: the banks up to the limit are kept, and the failure reported.
    const uint32_t readable = std::min(stored, CAudioPresetBank::kMaxListBanks);
    // The count comes from the file and must not decide an allocation alone. With 80 bytes left,
    // room is at most 80 / 8 = 10 however many banks are named; a negative result from bytesLeftIn
    // reserves nothing, and the vector grows as banks are added.
    const int64_t left = bytesLeftIn(stream);
    const int64_t room = left >= 0 ? std::min<int64_t>(readable, left / kSmallestBankBytes) : 0;
    banks.reserve(static_cast<size_t>(room));
    for (uint32_t k = 0; k < readable; ++k) {
        auto bank = std::make_unique<CAudioPresetBank>();
        bool named = false;
        uint32_t presets = 0;
        // named turns true once the bank's name and preset count are read, even if a preset then
        // fails. A bank that fails before that point is dropped, and stoppedInBank stays false,
        // since the bank before it was whole.
        CErrorChain* error = bank->loadKeepingWhole(stream, named, &presets);
        // A bank found (its name and count read) stays with the presets that read whole.
        if (named) {
            banks.push_back(std::move(bank));
            shape->stoppedInBank = error != nullptr;
            shape->lastBankPresets = presets;
        }
        // The first failure ends the read, and banks after the damaged one are not tried. The
        // message counts banks from 1, so k = 0 is reported as bank 1.
        if (error != nullptr)
            return CErrorChain::add(error, CErrorChain::sourcePath(BRV_SOURCE_FILE), __LINE__, CString::emptyString,
                                    CString("@brvstr_CDynListPresets_readStoredList_BankDamaged Bank %1 of %2 of a "
                                            "preset list cannot be read whole."),
                                    CString::fromInt(static_cast<int32_t>(k) + 1, 0, 10),
                                    CString::fromReal(static_cast<double>(stored), 0));
    }
    // Reached only when every bank up to the limit read whole; a damaged bank among them has
    // already returned its own failure.
    if (stored > CAudioPresetBank::kMaxListBanks)
        return BRV_ERROR(CString::emptyString,
                         "@brvstr_CAudioPresetBank_loadFirstOfList_TooManyBanks Bank count %1 of a preset list is "
                         "above the limit of %2.",
                         CString::fromReal(static_cast<double>(stored), 0),
                         CString::fromInt(CAudioPresetBank::kMaxListBanks, 0, 10));
    return nullptr;
}

CErrorChain* CDynListPresets::loadStoredBanks(CApplicationData& store, const CString& name, bool reload,
                                              std::vector<std::unique_ptr<CAudioPresetBank>>& shown, bool& replaced,
                                              CString* notice, uint64_t* generation)
{
    // The read fills a separate vector, so whatever goes wrong, the shown banks stay untouched
    // until the swap.
    std::vector<std::unique_ptr<CAudioPresetBank>> banks;
    bool found = false;
    if (notice != nullptr)
        notice->assign(CString::emptyString);
    CErrorChain* failure = readStoredBanks(store, name, reload, banks, found, notice, generation);
    // After a success the banks are replaced if the item held data, even when it names none; an
    // item without data changes nothing. After a failure they are replaced only to fill an empty
    // window: with 3 banks shown and 2 saved from damage, the 3 stay and replaced is false.
    replaced = failure == nullptr ? found : shown.empty() && !banks.empty();
    if (replaced)
        shown.swap(banks);
    return failure;
}

CErrorChain* CDynListPresets::readStoredBanks(CApplicationData& store, const CString& name, bool reload,
                                              std::vector<std::unique_ptr<CAudioPresetBank>>& banks, bool& found,
                                              CString* notice, uint64_t* generation)
{
    found = false;
    banks.clear();
    CDataBuffer data;
    bool damaged = false;
    int openError = 0;
    // Three outcomes are told apart here: openError for a file that would not open, damaged for a
    // block that did not read, and neither with empty data for an item that holds nothing, which
    // is no failure.
    store.load(name, data, CAudioPresetBank::kListBlockTag, reload, &damaged, &openError, generation);
    CErrorChain* error = nullptr;
    const CString unopened = openError != 0 ? CApplicationData::reasonOf(openError) : CString();
    if (openError != 0)
        error = BRV_ERROR(CString::emptyString,
                          "@brvstr_CDynListPresets_loadStoredBanks_Unopened The file of the preset list '%1' cannot "
                          "be opened (%2).",
                          name, unopened);
    else if (damaged)
        error = BRV_ERROR(CString::emptyString,
                          "@brvstr_CDynListPresets_loadStoredBanks_BlockDamaged The file of the preset list '%1' "
                          "cannot be read.",
                          name);
    CListShape shape;
    if (data.size() != 0) {
        found = true;
        CMemoryReader reader(data.data(), data.size());
        if (CErrorChain* unread = readStoredList(reader, banks, &shape)) {
            // The block and the list inside it can both fail. The earlier chain goes to the log
            // and the list's own, which says where the reading stopped, takes its place, as only
            // one chain can be returned.
            CErrorChain::logAndFree(error);
            error = unread;
        }
    }
    // Nothing failed, so no copy is made. Everything from here on deals with a list that did not
    // open or did not read whole.
    if (error == nullptr)
        return nullptr;
    // The next store of the list replaces its file: the file as it was goes beside it first,
    // so that nothing of what could not be read is lost with it; while it cannot, the store
    // refuses to write over it.
    const CApplicationData::CKeptCopy kept = store.keepCopy(name);
    // When no data came back, banks is empty, and this says that nothing could be read.
    const CString what = keptText(banks, shape);
    CString told;
    if (openError != 0)
        told.assign("The file of the preset list could not be opened (").append(unopened).append("). ");
    else
        told.assign("The preset list could not be read whole. ");
    told.append(what);
    // keepCopy may report a path, a failure or neither; with neither, the message ends after what
    // was kept, and the last return below is taken.
    if (!kept.path.isEmpty()) {
        told.append(" The file as it was is kept as '").append(kept.path).append("'.");
    } else if (!kept.failure.isEmpty()) {
        told.append(" Its file could not be copied aside (").append(kept.failure);
        told.append("): until ").append(cureText(store, name, kept, false));
        told.append(", changes to the list are not saved, so that nothing more of it is lost.");
    }
    // kept.first limits the user's message to damage met for the first time; later loads of the
    // same damage still fail and reach the log, but stay quiet on screen. A caller that passes no
    // notice has the copy made all the same.
    if (notice != nullptr && kept.first)
        notice->assign(told);
    if (!kept.path.isEmpty())
        return CErrorChain::add(error, CErrorChain::sourcePath(BRV_SOURCE_FILE), __LINE__, CString::emptyString,
                                CString("@brvstr_CDynListPresets_loadStoredBanks_KeptCopy The preset list '%1' cannot be "
                                        "read whole. %2 The file as it was is kept as '%3'."),
                                name, what, kept.path);
    if (!kept.failure.isEmpty())
        return CErrorChain::add(error, CErrorChain::sourcePath(BRV_SOURCE_FILE), __LINE__, CString::emptyString,
                                CString("@brvstr_CDynListPresets_loadStoredBanks_NoCopy The preset list '%1' cannot be "
                                        "read whole. %2 Its file cannot be copied aside (%3); it is not written over."),
                                name, what, kept.failure);
    return CErrorChain::add(error, CErrorChain::sourcePath(BRV_SOURCE_FILE), __LINE__, CString::emptyString,
                            CString("@brvstr_CDynListPresets_loadStoredBanks_NotWhole The preset list '%1' cannot be "
                                    "read whole. %2"),
                            name, what);
}

CErrorChain* CDynListPresets::loadStoredList(bool reload)
{
    const CString& name = getAttrString(CString("store-name"));
    if (name.isEmpty())
        return nullptr;
    bool replaced = false;
    CString notice;
    CErrorChain* failure = loadStoredBanks(store(), name, reload, storedBanks, replaced, &notice);
    // Posted, not shown at once: during initChilds the view that shows it may not exist yet. It is
    // sent whether or not any banks were replaced.
    if (!notice.isEmpty())
        postDamageNotice(this, notice);
    if (replaced) {
        if (CErrorChain* error = notifyUpdated()) {
            // Only one chain can go to the caller, so the load's failure is logged here before the
            // notice's error is returned; dropping it would leak the chain and lose the reason.
            CErrorChain::logAndFree(failure);
            return BRV_PASS(error, fullName);
        }
    }
    if (failure != nullptr)
        return BRV_PASS(failure, fullName);
    return nullptr;
}

CApplicationData& CDynListPresets::store() const
{
    if (isGlobalData)
        return CGlobalData::instance();
    return CLocalData::instance();
}

// With banks, only the session list (1) has a current row, the host's program; rows in the root,
// factory and stored lists are never marked as current. Without banks, only list 0 exists.
int32_t CDynListPresets::getSelectedItem(int32_t listId)
{
    if (isShowBanks)
        return listId == 1 ? currentProgram : -1;
    return listId == 0 ? presetInUse() : -1;
}

int32_t CDynListPresets::presetInUse()
{
    // Without a listener or stored banks there is nothing to ask or compare, so the last answer
    // stands. The third condition stops a loop: the answer may notify consumers, who call
    // getSelectedItem again while the request is still running.
    if (registryListenerId == -1 || storedBanks.empty() || isAskingInUse)
        return presetInUseIndex;
    if (CAudioInterfaceClient* client = interfaceClient.find()) {
        // Raised around the request so that onPresetData, called from within it, stores its result
        // without notifying; the caller is about to get the new index as the return value.
        isAskingInUse = true;
        client->requestPreset(registryListenerId, kInUseTag, false, -1, -1);
        isAskingInUse = false;
    }
    return presetInUseIndex;
}

void CDynListPresets::onPresetData(uint32_t tag, const CAudioPreset& inUse)
{
    // Data asked for under another tag is not the state in use and must not move the current row.
    if (tag != kInUseTag)
        return;
    // A preset is in use when each value it sets is the one in use. What it leaves alone
    // does not count, nor an entry that names no parameter the registry keeps (inUse holds
    // every one it keeps): applying it sets nothing of the registry's.
    auto holds = [&](const CAudioPreset& preset) {
        // Counts the entries really compared. A preset setting A and B and an unknown X, against
        // A, B and C in use with equal A and B, gives 2 and holds; a different B fails at once. A
        // preset with only unknown entries gives 0 and does not hold, or it would match any state.
        int32_t compared = 0;
        for (const auto* entry : preset.entries) {
            const auto* used = inUse.entries.find(entry->key);
            if (used == nullptr)
                continue;
            // Sizes are compared first, so memcmp never reads past the shorter value; it is
            // skipped for empty values, whose data pointer may not be valid to pass.
            if (used->value.size() != entry->value.size() ||
                (entry->value.size() > 0 &&
                 std::memcmp(used->value.data(), entry->value.data(), static_cast<size_t>(entry->value.size())) != 0))
                return false;
            ++compared;
        }
        return compared > 0;
    };
    // The first match wins, so of two presets with the same values the upper one is shown as
    // current. With banks shown the result is -1.
    int32_t found = -1;
    if (!isShowBanks && !storedBanks.empty()) {
        const auto& presets = storedBanks[0]->presets;
        for (int32_t i = 0; i < presets.count() && found == -1; ++i)
            if (holds(*presets[i]))
                found = i;
    }
    // An unchanged answer sends no notice, which also keeps consumers that ask again on every
    // notice from going round in circles.
    if (found == presetInUseIndex)
        return;
    // Stored before the notice below, since consumers read it back through getSelectedItem.
    presetInUseIndex = found;
    // Only an answer that came late changes what the consumers showed.
    if (!isAskingInUse)
        if (CErrorChain* error = notifyUpdated()) {
            CErrorChain::logAndFree(error);
        }
}

int32_t CDynListPresets::getChildListId(int32_t parentListId, int32_t index)
{
    if (parentListId == -1)
        return 0;
    // Row numbers of the root map straight to list ids: row 0 opens list 1 (session), row 1 list 2
    // (factory), and row 2 list 3, which is storedBanks[0]. Rows of the other lists open nothing.
    if (isShowBanks && parentListId == 0)
        return index + 1;
    return -1;
}

void CDynListPresets::produceBank(int32_t listId, size_t k, CStringList& items)
{
    for (const CAudioPreset* preset : storedBanks[k]->presets) {
        CString name = shownName(preset->name);
        if (isCheckRoutingCompatibility && !CAudioParamRegistry::isPresetCompatible(*preset, isMidSide, isSideChain)) {
            // items.count() is the row this preset is about to take, so the state must be set
            // before the append below; afterwards it would mark the next row.
            itemEntry(listId, items.count()).itemState = 1;
            CString marked("(n/a) ");
            marked.append(name);
            name = marked;
        }
        items.append(name);
    }
}

void CDynListPresets::getItems(int32_t listId, CStringList& items)
{
    // The flat list shows the first stored bank alone; further banks in the block are read but not
    // listed.
    if (!isShowBanks) {
        if (listId == 0 && !storedBanks.empty())
            produceBank(listId, 0, items);
        return;
    }
    if (listId == 0) {
        // These two rows must stay first and in this order, because getChildListId turns row
        // numbers into list ids by adding 1.
        items.append(CString(kSessionBank));
        items.append(CString(kFactoryBank));
        for (const auto& bank : storedBanks)
            items.append(bank->name);
        return;
    }
    if (listId == 1 || listId == 2) {
        if (registryListenerId == -1)
            return;
        const CStringList& names = listId == 1 ? sessionNames : factoryNames;
        for (int32_t i = 0; i < names.count(); ++i)
            items.append(shownName(names[i]));
        return;
    }
    // Lists 0 to 2 are dealt with above, so only negative ids end here, with no rows.
    if (listId < 3)
        return;
    const int64_t k = static_cast<int64_t>(listId) - 3;
    // A consumer may still hold the id of a bank that a reload took away. With two stored banks
    // the ids 3 and 4 are valid; 5 gives k = 2 and gets a single message row. The clear makes that
    // row number 0, the one itemEntry marks below.
    if (k >= static_cast<int64_t>(storedBanks.size())) {
        items.clear();
        CString text("Invalid list identifier ");
        text.append(CString::fromInt(listId, 0, 10));
        items.append(text);
        itemEntry(listId, 0).itemState = 1;
        return;
    }
    produceBank(listId, static_cast<size_t>(k), items);
}

CErrorChain* CDynListPresets::onActivatePreset(CAttrMap& attributes)
{
    if (registryListenerId == -1)
        return nullptr;
    CAudioInterfaceClient* client = interfaceClient.find();
    if (client == nullptr)
        return nullptr;
    // The index comes from an event and may be out of date after a reload, so for stored banks it
    // is checked against the preset count before use. For lists 1 and 2 it goes to the client as
    // it came.
    const int32_t index = intOf(attributes, "index");
    // The flat list ignores "list-id", as it has only one list to choose from.
    if (!isShowBanks) {
        if (!storedBanks.empty() && index >= 0 && index < storedBanks[0]->presets.count())
            (void)client->activatePreset(registryListenerId, *storedBanks[0]->presets[index], -1);
        return nullptr;
    }
    const int32_t listId = intOf(attributes, "list-id");
    if (listId == 1) {
        // currentProgram is not touched here; it changes when onRegistryUpdate reports the new
        // program, so the marked row follows what the registry says and not the click.
        client->setCurrentProgram(registryListenerId, index);
    } else if (listId == 2) {
        client->activateFactoryPreset(registryListenerId, index);
    } else if (listId >= 3) {
        // The same offset as in getItems: list 3 is storedBanks[0]. An id past the last bank, or
        // an index outside the bank, activates nothing and is not reported.
        const int64_t k = static_cast<int64_t>(listId) - 3;
        if (k < static_cast<int64_t>(storedBanks.size()) && index >= 0 &&
            index < storedBanks[static_cast<size_t>(k)]->presets.count())
            (void)client->activatePreset(registryListenerId, *storedBanks[static_cast<size_t>(k)]->presets[index], -1);
    }
    return nullptr;
}

} // namespace brv
