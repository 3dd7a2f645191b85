/*
 * Holds a plug-in's preset banks and claims the parameters whose names start with its hierarchy
 * prefix. init reads the attributes, resolves the collector, then loads a factory and a session
 * bank for a master registry, or a single stored bank for an enumerated one. The session bank
 * starts as a copy of the factory bank and is the one that names are read from and written to,
 * under nameLock. Preset entries are keyed by parameter name without the prefix, which is how the
 * size and compatibility checks find them.
 */
#include "Audio/Presets/CAudioParamRegistry.h"

#include <algorithm>
#include <initializer_list>

#include "Audio/Params/CAudioParam.h"
#include "Audio/Params/CAudioParamCollector.h"
#include "Audio/Values/CAudioParamStorage.h"
#include "Audio/Undo/CAudioParamUndo.h"
#include "Audio/Undo/CAudioParamUndoList.h"
#include "Audio/Presets/CAudioPreset.h"
#include "Audio/Presets/CAudioPresetBank.h"
#include "Audio/Presets/CPresetListItem.h"
#include "Core/Base/CDataBuffer.h"
#include "Core/App/CLocalData.h"
#include "Core/Streams/CMemoryReader.h"
#include "Core/Base/CStringList.h"

namespace brv {

namespace {

// Entries judged by name alone: only a registry whose hierarchy ends in "io-params" (the
// routing registry) names them so, and any other preset is compatible.
constexpr const char* kMidSidePairs = "ms-pairs";
constexpr const char* kSideChain = "sidechain";
constexpr const char* kSideChainMute = "sidechain-mute";

// A preset without the entry counts as not using the feature, so it stays compatible whatever is
// allowed.
bool entryInUse(const CAudioPreset& preset, const char* name, int32_t kind)
{
    auto* node = preset.entries.find(CString(name));
    return node != nullptr && CAudioParamRegistry::isEntryInUse(node->value, kind);
}

} // namespace

// Finds the longest value group stored for one parameter across the loaded banks and the shadow
// preset. The answer is 0 for a name outside the hierarchy, an unknown parameter, one whose info
// is not valid, or one that no preset stores.
int32_t CAudioParamRegistry::mostStoredElements(const CString& paramName)
{
    const int32_t prefix = hierarchyPrefix.length();
    // The prefix ends in the dot that init appends. With prefix "a.b." the name "a.b.gain" gives
    // the key "gain", while "a.b." alone is turned away because no key would remain.
    if (paramName.length() <= prefix || paramName.mid(0, prefix) != hierarchyPrefix)
        return 0;
    const CString key = paramName.mid(prefix, -1);
    // Held until the return, so it spans the whole scan of the banks. The map lock below covers
    // just the lookup and is released before the parameter's own lock is taken, so those two are
    // not nested here.
    CLockScope hold(lock);
    CAudioParam* param = nullptr;
    {
        CLockScope mapScope(paramMapLock);
        auto* node = params.find(key);
        if (node == nullptr)
            return 0;
        param = node->value;
    }
    // A local layout lets the parameter's lock go before the presets are measured, which can take
    // long with large banks.
    CAudioParamLayout layout;
    {
        CLockScope paramScope(param->lock);
        if (!param->info.isValid)
            return 0;
        layout = param->info.layout();
    }
    int32_t most = 0;
    auto measure = [&](const CAudioPreset* preset) {
        if (preset == nullptr)
            return;
        auto* node = preset->entries.find(key);
        if (node == nullptr)
            return;
        most = std::max(most, CAudioParamStorage::longestStoredGroup(node->value.data(), node->value.size(), layout, true));
    };
    // Which banks exist depends on the kind of registry, so each pointer is tested before use;
    // measure does the same for the shadow preset.
    for (const CAudioPresetBank* bank : {factoryBank, sessionBank, enumBank})
        if (bank != nullptr)
            for (const CAudioPreset* preset : bank->presets)
                measure(preset);
    measure(shadowPreset);
    return most;
}

// Decodes one stored entry and reports whether a value in it differs from neutral. The payload
// starts with the parameter's name, which must be read to reach the values although it is not
// used.
bool CAudioParamRegistry::isEntryInUse(const CDataBuffer& data, int32_t kind)
{
    if (kind != kEntryMidSidePairs && kind != kEntrySideChain && kind != kEntrySideChainMute)
        return false;
    CMemoryReader reader(data.data(), data.size());
    CString parameterName;
    if (CErrorChain* chain = reader.readString(parameterName)) {
        // An unreadable entry counts as neutral: the check only decides what a list offers.
        delete chain;
        return false;
    }
    CAudioParamStorage scratch;
    scratch.clear(CAudioParamLayout::real(1));
    if (CErrorChain* chain = scratch.load(reader)) {
        delete chain;
        return false;
    }
    // Only the first group is judged; an entry without groups is neutral.
    if (scratch.groupCount < 1)
        return false;
    const double* values = scratch.groupValues[0];
    for (int32_t e = 0; e < scratch.elementCounts[0]; ++e) {
        // The neutral side-chain source of channel e is channel e itself; the other two
        // entries are neutral at 0.
        double neutral = kind == kEntrySideChain ? e : 0.0;
        // Rounding comes first, so 0.4 still counts as 0. For the side-chain source, values 0, 1,
        // 2 are neutral, while 0, 1, 0 are in use because element 2 holds 0 instead of 2.
        if (roundNearest(values[e]) != neutral)
            return true;
    }
    return false;
}

bool CAudioParamRegistry::isPresetCompatible(const CAudioPreset& preset, bool isMidSideAllowed,
                                             bool isSideChainAllowed)
{
    bool usesMidSide = entryInUse(preset, kMidSidePairs, kEntryMidSidePairs);
    bool usesSideChainSource = entryInUse(preset, kSideChain, kEntrySideChain);
    bool usesSideChainMute = entryInUse(preset, kSideChainMute, kEntrySideChainMute);
    bool usesSideChain = usesSideChainSource || usesSideChainMute;
    // A feature rules a preset out only when it is both used and disallowed. A mute entry alone is
    // enough to count as side-chain use, even if every source is neutral.
    return !(usesMidSide && !isMidSideAllowed) && !(usesSideChain && !isSideChainAllowed);
}

} // namespace brv

namespace brv {

namespace {

/// The application-data item that holds the user's default preset, in the product's store.
const char* const kDefaultPresetItem = "default-preset";

} // namespace

CObject* CAudioParamRegistry::create(CTypeHandlers* handlers)
{
    return withTypeHandlers(new CAudioParamRegistry(), handlers);
}

CAudioParamRegistry::CAudioParamRegistry()
{
    // The bridge gets a plain back pointer to this registry, which is why the destructor detaches
    // it before freeing anything.
    nameBridge.owner = this;
}

CAudioParamRegistry::~CAudioParamRegistry()
{
    // The bridge may hear the collector until it has left it.
    nameBridge.attach(nullptr, int64_t{0});
    delete enumBank;
    // The registry owns the lists the array points to, so they are deleted one by one before the
    // array is given up.
    for (CAudioParamUndoList* list : presetUndoLists)
        delete list;
    presetUndoLists.destroy();
    delete shadowUndoList;
    delete shadowPreset;
    delete sessionBank;
    delete factoryBank;
    for (CAudioParamNameRemap* remap : defNameRemaps)
        delete remap;
    defNameRemaps.destroy();
}

// The steps depend on one another: the collector must be found before the two named parameters can
// be acquired from it, and the attributes that choose the bank kind are read before any bank is
// loaded.
CErrorChain* CAudioParamRegistry::init()
{
    if (CErrorChain* chain = CObject::init())
        return BRV_PASS(chain, fullName);

    hierarchyPrefix = getAttrString(CString("hierarchy"));
    hierarchyPrefix.append(".");

    defNamePrefix = getAttrString(CString("def-name-prefix"));
    if (!defNamePrefix.isEmpty()) {
        CAudioParamNameRemap* remap = new CAudioParamNameRemap();
        // The rule takes the prefix before the dot is appended below, so "to" has no trailing dot
        // while defNamePrefix does. This rule also stands ahead of those from "def-name-remap".
        remap->to = defNamePrefix;
        defNameRemaps.append(remap);
        defNamePrefix.append(".");
    }

    const CString& remapText = getAttrString(CString("def-name-remap"));
    if (!remapText.isEmpty()) {
        const CRefusalWatch watch;
        CStringList items;
        // Rules are separated by spaces and each is "from=to": "a=b c=d" makes two. An item such
        // as "a" or "a=b=c" splits into one or three parts and fails init.
        remapText.split(items, ' ', true);
        for (int i = 0; i < items.count(); ++i) {
            CStringList parts;
            items[i].split(parts, '=', true);
            // Tested before the part count, because a split cut short by lack of memory would
            // otherwise be reported as an invalid remapping string.
            if (watch.refused())
                return BRV_ERROR(fullName, "@brvstr_CAudioParamRegistry_init_NoMemory Out of memory.");
            if (parts.count() != 2)
                return BRV_ERROR(fullName,
                                 "@brvstr_CAudioParamRegistry_init_InvalidRemap Invalid remapping string '%1' defined.",
                                 remapText);
            CAudioParamNameRemap* remap = appendOwned(defNameRemaps, new CAudioParamNameRemap());
            if (remap == nullptr)
                return BRV_ERROR(fullName, "@brvstr_CAudioParamRegistry_init_NoMemory Out of memory.");
            remap->from = parts[0];
            remap->to = parts[1];
            if (watch.refused())
                return BRV_ERROR(fullName, "@brvstr_CAudioParamRegistry_init_NoMemory Out of memory.");
        }
    }

    isMaster = getAttrBool(CString("is-master"));
    isEnumerated = getAttrBool(CString("is-enumerated"));
    isElementEnum = getAttrBool(CString("is-element-enum"));
    id = getAttrString(CString("id"));

    if (CErrorChain* chain = findObjectByAttr(&collector, CString("param-collector"), true))
        return BRV_PASS(chain, fullName);

    // Keeps the address of the attribute's string, not a copy, so the pointer depends on that
    // attribute staying in place.
    presetNaming = &getAttrString(CString("preset-naming"));

    CLockScope scope(lock);
    currentPreset = 0;
    const CString& undoPath = getAttrString(CString("param-undo"));
    // A path to an object of another type makes the cast give null, and init carries on without
    // undo instead of failing.
    undo = undoPath.isEmpty() ? nullptr : dynamic_cast<CAudioParamUndo*>(findObject(undoPath));

    const CString& presetNameName = getAttrString(CString("preset-name-param"));
    // An absent name is allowed and skips the lookup; a name that is given but cannot be acquired
    // fails init. attachParam relies on the pointer being null when there is no such parameter.
    if (!presetNameName.isEmpty() && (presetNameParam = collector->acquireParam(presetNameName)) == nullptr)
        return BRV_ERROR(fullName, "@brvstr_CAudioParamRegistry_init_NoMemory Out of memory.");
    const CString& groupNamesName = getAttrString(CString("group-names-param"));
    if (!groupNamesName.isEmpty() && (groupNamesParam = collector->acquireParam(groupNamesName)) == nullptr)
        return BRV_ERROR(fullName, "@brvstr_CAudioParamRegistry_init_NoMemory Out of memory.");

    // Master takes precedence when both flags are set. A registry that is neither, or an
    // enumerated one without "store-name", loads no bank.
    if (isMaster) {
        if (CErrorChain* chain = loadBanks())
            return BRV_PASS(chain, fullName);
    } else if (isEnumerated && !getAttrString(CString("store-name")).isEmpty()) {
        if (CErrorChain* chain = loadEnumBank())
            return BRV_PASS(chain, fullName);
    }
    return nullptr;
}

CErrorChain* CAudioParamRegistry::loadBanks()
{
    // A bank that memory could not hold is no missing bank: the instance is refused rather
    // than started with fewer programs than its banks have.
    const CRefusalWatch watch;
    delete factoryBank;
    delete sessionBank;
    factoryBank = new CAudioPresetBank();
    sessionBank = new CAudioPresetBank();
    if (factoryBank == nullptr || sessionBank == nullptr)
        return BRV_ERROR(fullName, "@brvstr_CAudioParamRegistry_loadBanks_NoMemory Out of memory.");

    const CString& file = getAttrString(CString("file"));
    if (!file.isEmpty()) {
        if (CErrorChain* chain = factoryBank->loadFromResource(file)) {
            // Without its factory bank the plug-in still works, with one empty program; the
            // log says why the programs are missing.
            CErrorChain::logAndFree(BRV_PASS(chain, fullName));
            // The session bank is still empty here, so this copy discards whatever a failed load
            // left in the factory bank and both start out equal.
            factoryBank->assign(*sessionBank);
        } else {
            sessionBank->assign(*factoryBank);
        }
    }
    factoryBank->name = "Factory ROM";
    sessionBank->name = "Session Bank";
    // Reached with no "file", a failed load or an empty resource. The added preset guarantees that
    // slot 0 exists for the stored default below; an id of "Synth" names it "Synth:Default", which
    // splitPresetName divides into "Synth" and "Default".
    if (sessionBank->presets.count() == 0) {
        CAudioPreset* preset = sessionBank->addPreset();
        if (preset == nullptr)
            return BRV_ERROR(fullName, "@brvstr_CAudioParamRegistry_loadBanks_NoMemory Out of memory.");
        preset->name = id;
        preset->name.append(":Default");
    }

    // One undo slot per session preset. When the count shrinks, say from 8 to 5, lists 5 to 7 are
    // deleted first, since their pointers are lost once the array is cut.
    int32_t slots = sessionBank->presets.count();
    for (int32_t i = slots; i < presetUndoLists.count(); ++i)
        delete presetUndoLists[i];
    if (!presetUndoLists.resize(slots))
        return BRV_ERROR(fullName, "@brvstr_CAudioParamRegistry_loadBanks_NoMemory Out of memory.");

    CDataBuffer stored;
    CLocalData::instance().load(CString(kDefaultPresetItem), stored, CAudioPreset::kBlockTag, false);
    // The user's default is read into a temporary preset, so a failed load cannot leave slot 0
    // half changed. It goes to the session bank only; the factory bank keeps its own first preset.
    if (stored.size() > 0) {
        CMemoryReader reader(stored.data(), stored.size());
        CAudioPreset preset;
        if (CErrorChain* chain = preset.load(reader))
            delete chain;   // a damaged default leaves the first preset as it was
        else
            sessionBank->presets[0]->assign(preset);
    }
    // Catches refused allocations in steps that return nothing to test, such as the bank copies
    // and the name texts.
    if (watch.refused())
        return BRV_ERROR(fullName, "@brvstr_CAudioParamRegistry_loadBanks_NoMemory Out of memory.");
    return nullptr;
}

// The old bank goes first, so a list that holds no bank ends with enumBank null. The callback also
// drops the bank when reading fails, leaving no stale one behind the error.
CErrorChain* CAudioParamRegistry::loadEnumBank()
{
    delete enumBank;
    enumBank = nullptr;
    CPresetListItem item(getAttrString(CString("store-name")));
    auto readList = [this](const CDataBuffer& list) {
        CErrorChain* chain = readEnumList(list);
        if (chain != nullptr) {
            delete enumBank;
            enumBank = nullptr;
        }
        return chain;
    };
    if (CErrorChain* chain = item.read(fullName, readList))
        return BRV_PASS(chain, fullName);
    return nullptr;
}

CErrorChain* CAudioParamRegistry::readEnumList(const CDataBuffer& list)
{
    CMemoryReader reader(list.data(), list.size());
    CAudioPresetBank* first = new CAudioPresetBank();
    if (first == nullptr)
        return BRV_ERROR(fullName, "@brvstr_CAudioParamRegistry_readEnumList_NoMemory Out of memory reading a preset list.");
    // Only the first bank of a list is used.
    bool found = false;
    // Loads into a separate bank that replaces enumBank only on success. A list without a bank is
    // not an error: found stays false, the new bank is freed and null is returned.
    CErrorChain* chain = CAudioPresetBank::loadFirstOfList(reader, *first, &found);
    if (chain != nullptr || !found) {
        delete first;
        return chain != nullptr ? BRV_PASS(chain, fullName) : nullptr;
    }
    delete enumBank;
    enumBank = first;
    return nullptr;
}

// Queues a parameter if its name lies under this registry's prefix; false means the name belongs
// elsewhere and nothing was queued. At least one character must follow the prefix.
bool CAudioParamRegistry::attachParam(const CString& fullName, CAudioParam* param)
{
    int32_t n = hierarchyPrefix.length();
    if (n >= fullName.length())
        return false;
    for (int32_t i = 0; i < n; ++i) {
        if (fullName.unitAt(i) != hierarchyPrefix.unitAt(i))
            return false;
    }
    CLockScope scope(attachLock);
    // The entry stores the address of the caller's string, so that string has to stay alive and
    // unmoved for as long as the entry is in use.
    pendingParams.append(CPendingParam{param, &fullName});
    // A change of the parameter from the user interface then marks this registry's preset
    // as "User" in the same undo step.
    if (presetNameParam != nullptr && !isEnumerated && !isMaster && param != nullptr && param != presetNameParam)
        param->addLinkedPresetName(presetNameParam);
    return true;
}

int32_t CAudioParamRegistry::getPresetCount() const
{
    if (!isMaster || factoryBank == nullptr)
        return 0;
    // An empty factory bank still counts as one program, matching the single default preset that
    // loadBanks puts into the session bank.
    return factoryBank->presets.count() > 0 ? factoryBank->presets.count() : 1;
}

int32_t CAudioParamRegistry::getCurrentPresetIndex()
{
    CLockScope scope(nameLock);
    return isMaster ? currentPreset : 0;
}

CString CAudioParamRegistry::getCurrentPresetName()
{
    CLockScope scope(nameLock);
    if (!isMaster || sessionBank == nullptr || currentPreset < 0 || currentPreset >= sessionBank->presets.count())
        return CString();
    // Returned by value, so the caller's text does not depend on the session bank once the lock is
    // released.
    return sessionBank->presets[currentPreset]->name;
}

CString CAudioParamRegistry::getPresetName(int32_t index)
{
    CLockScope scope(nameLock);
    if (!isMaster || sessionBank == nullptr || index < 0 || index >= sessionBank->presets.count())
        return CString();
    return sessionBank->presets[index]->name;
}

void CAudioParamRegistry::getPresetNames(bool fromRom, CStringList& names, int32_t& current)
{
    names.clear();
    // Stays -1 for the factory list and for a registry that is not master, because the current
    // index refers to the session bank.
    current = -1;
    if (!isMaster)
        return;
    if (fromRom) {
        for (CAudioPreset* preset : factoryBank->presets)
            names.append(preset->name);
        return;
    }
    CLockScope scope(nameLock);
    current = currentPreset;
    for (CAudioPreset* preset : sessionBank->presets)
        names.append(preset->name);
}

// Splits at the first colon: "Keys:Warm" gives "Keys" and "Warm", "A:B:C" gives "A" and "B:C".
// Without a colon the type is emptied and the name is the whole text.
void CAudioParamRegistry::splitPresetName(const CString& fullName, CString& type, CString& name)
{
    int32_t length = fullName.length();
    int32_t colon = -1;
    for (int32_t i = 0; i < length; ++i) {
        uint32_t unit = fullName.unitAt(i);
        // A zero unit ends the search, so a colon behind it does not separate anything.
        if (unit == 0)
            break;
        if (unit == ':') {
            colon = i;
            break;
        }
    }
    if (colon < 0) {
        type = CString();
        name = fullName;
        return;
    }
    type = fullName.mid(0, colon);
    name = fullName.mid(colon + 1, -1);
}

CString CAudioParamRegistry::hostProgramName(const CString& fullName, int32_t maxLength)
{
    CString type;
    CString name;
    splitPresetName(fullName, type, name);
    // The host's field holds 8-bit characters: each unit keeps its low byte, as the
    // framework narrows texts everywhere.
    if (name.isWide())
        name.narrow();
    // Cut after narrowing, so the limit counts the 8-bit characters the host receives. "Keys:Warm
    // Pad" with a limit of 4 gives "Warm".
    if (name.length() > maxLength)
        name = name.mid(0, maxLength);
    return name;
}

void CAudioParamRegistry::renameSessionPreset(int32_t index, const CString& fullName, const void* source)
{
    if (!isMaster || sessionBank == nullptr)
        return;
    {
        CLockScope scope(nameLock);
        // The current index is resolved under the same lock as the write, so the preset renamed is
        // the one selected at that moment. An index out of range returns without a notice.
        if (index == -1)
            index = currentPreset;
        if (index < 0 || index >= sessionBank->presets.count())
            return;
        sessionBank->presets[index]->name = fullName;
    }
    // Sent after the lock's scope has closed, so nameLock is not held by this method while
    // listeners run and perhaps ask for the new name. The origin lets them tell who made the
    // change.
    CBridgeNotice notice;
    notice.origin = source;
    notice.key = 0;
    notify(&notice);
}

} // namespace brv
