// The registry's work on parameter values: attachment to the collector, preset selection,
// capture, application, the A/B and default presets and enumerated presets.
#define BRV_SOURCE_FILE "Sources/Audio/Presets/CAudioParamRegistry.cpp"

#include "Audio/Params/CAudioParam.h"
#include "Audio/Values/CAudioParamChange.h"
#include "Audio/Values/CAudioParamChangeContext.h"
#include "Audio/Values/CAudioParamChangeQueue.h"
#include "Audio/Params/CAudioParamCollector.h"
#include "Audio/Params/CAudioParamDef.h"
#include "Audio/Params/CAudioParamLockScope.h"
#include "Audio/Params/CAudioParamNotice.h"
#include "Audio/Params/CAudioParamOrderScope.h"
#include "Audio/Params/CAudioParamScopedLock.h"
#include "Audio/Presets/CAudioParamRegistry.h"
#include "Audio/Undo/CAudioParamUndo.h"
#include "Audio/Undo/CAudioParamUndoList.h"
#include "Audio/Undo/CAudioParamUndoStep.h"
#include "Audio/Presets/CAudioPreset.h"
#include "Audio/Presets/CAudioPresetBank.h"
#include "Core/Base/CDataBuffer.h"
#include "Core/Base/RoundToInt32.h"
#include "Core/Streams/CInputStream.h"
#include "Core/Streams/COutputStream.h"
#include "Core/Objects/CSharedRoot.h"

namespace brv {

namespace {

/// A change context like context, with a queue of this call's own when context has none
/// and is not direct: the changes of one operation reach the audio side together.
struct CBatch
{
    // A private copy of the caller's context, so that putting a queue into it leaves the caller's
    // own context as it was.
    CAudioParamChangeContext context;
    // Null when the changes go into the caller's queue or are direct. Otherwise this object owns
    // the queue until it goes out of scope, even after delivery.
    CAudioParamChangeQueue* own = nullptr;

    explicit CBatch(const CAudioParamChangeContext& from) : context(from)
    {
        // A context that already carries a queue belongs to a larger operation, so its records are
        // added there. A direct context gets no queue at all.
        if (context.queue == nullptr && !context.direct) {
            own = new CAudioParamChangeQueue();
            context.queue = own;
        }
    }
    /// Hands this call's queue to the collector.
    void deliver(CAudioParamCollector* collector)
    {
        // A borrowed queue is left alone here: whoever made it delivers it. Without this call, the
        // records of an own queue are dropped by the destructor and never reach the collector, so
        // every path that has written values must come through here.
        if (own != nullptr && collector != nullptr)
            collector->applyRecords(own);
    }
    ~CBatch() { delete own; }
};

bool isNameUnit(uint32_t unit)
{
    return (unit >= 'a' && unit <= 'z') || (unit >= 'A' && unit <= 'Z') || (unit >= '0' && unit <= '9') ||
           unit == '_' || unit == '-';
}

/// The index an enumerating value picks: the nearest integer, halves away from zero; -1
/// (no preset) for NaN. A value beyond the 32-bit range gives an end of the range, which no
/// bank reaches either.
int64_t indexOfValue(double value)
{
    // The nearest integer decides: 2.4 picks index 2 and 2.5 picks 3, while -0.4 still picks 0 and
    // -0.5 gives -1, which is no preset. Callers must still check the result against the bank's
    // size.
    return roundToInt32(value, -1);
}

} // namespace

// Walks the name once, tracking whether the present segment has a character yet. "a.b-1" passes;
// "a..b" fails at its second dot, ".a" at its first, and "a." at the end, where the last segment
// is still empty.
bool CAudioParamRegistry::isPlainDottedName(const CString& name)
{
    int32_t length = name.length();
    if (length == 0)
        return false;
    bool segmentEmpty = true;
    for (int32_t i = 0; i < length; ++i) {
        uint32_t unit = name.unitAt(i);
        if (unit == '.') {
            if (segmentEmpty)
                return false;
            segmentEmpty = true;
        } else if (isNameUnit(unit)) {
            segmentEmpty = false;
        } else {
            return false;
        }
    }
    // A dot as the last character leaves its segment empty, which the loop alone does not catch.
    return !segmentEmpty;
}

// ---------------------------------------------------------------------------------------
// Attachment

CErrorChain* CAudioParamRegistry::initChilds()
{
    // The base class goes first, then the name bridge, and the collector's list last, so the
    // collector sees the registry only once its bridge is in place. uninit takes the same steps
    // back in reverse at its end.
    if (CErrorChain* chain = CObject::initChilds())
        return BRV_PASS(chain, fullName);
    if (presetNameParam != nullptr && !nameBridge.attach(static_cast<CBridgeBase*>(collector), presetNameParam))
        return BRV_ERROR(fullName, "@brvstr_CAudioParamRegistry_initChilds_NoMemory Out of memory.");
    if (collector != nullptr && !collector->addRegistry(this))
        return BRV_ERROR(fullName, "@brvstr_CAudioParamRegistry_initChilds_NoMemory Out of memory.");
    return nullptr;
}

// Links go first, while the parameters can still be reached through params; then the bridge, then
// the entry in the collector's list, and the base class last.
void CAudioParamRegistry::uninit()
{
    if (presetNameParam != nullptr) {
        // Only a registry that is neither master nor enumerated has links to take back here.
        // Pending attachments are merged first, so that a parameter attached since the last merge
        // is visited too.
        if (!isEnumerated && !isMaster) {
            CLockScope mapScope(paramMapLock);
            mergePendingParams();
            for (auto* node : params) {
                CAudioParam* param = node->value;
                if (param == presetNameParam)
                    continue;
                // The link list has a lock of its own, taken inside paramMapLock; the parameter's
                // value lock is not needed for this.
                CLockScope linkScope(param->linkLock);
                for (int32_t i = 0; i < param->linkedPresetNames.count(); ++i) {
                    if (param->linkedPresetNames[i] == presetNameParam) {
                        param->linkedPresetNames.removeAt(i);
                        // The loop ends right after the removal, so the index is never used on the
                        // shortened list. One link per parameter is removed.
                        break;
                    }
                }
            }
        }
        // The typed zero is an integer, not a null pointer constant as a bare 0 would be, so it
        // cannot be mistaken for a pointer key.
        nameBridge.attach(nullptr, int64_t{0});
    }
    if (collector != nullptr)
        collector->removeRegistry(this);
    CObject::uninit();
}

// Turns the list that attachParam fills into entries of params. It is called before params is
// searched or walked, and again after presets have been applied, since parameters may be attached
// in the meantime.
void CAudioParamRegistry::mergePendingParams()
{
    // Copied out under attachLock, entered into params after it: the collector's lock may
    // wait on attachLock, and the map's keys are made outside it.
    CSmallArray<CPendingParam, 3> taken;
    {
        CLockScope scope(attachLock);
        // Out of memory the attachments wait for the next merge.
        if (!taken.reserve(pendingParams.count()))
            return;
        for (const CPendingParam& pending : pendingParams)
            taken.append(pending);
        pendingParams.destroy();
    }
    int32_t n = hierarchyPrefix.length();
    // From the last to the first: of two pairs with one key, the first appended stays.
    for (int32_t i = taken.count() - 1; i >= 0; --i) {
        // The name points at the collector's own key, so it is read here without a copy. With the
        // prefix "eq." the name "eq.gain" gets the key "gain"; a name no longer than the prefix
        // gets the empty key.
        const CString& name = *taken[i].name;
        CString key = name.length() > n ? name.mid(n, -1) : CString();
        // Out of memory the parameter stays outside the registry's presets; the refused
        // block tells whoever builds the instance.
        if (auto* node = params.findOrInsert(key))
            node->value = taken[i].param;
    }
}

void CAudioParamRegistryNameBridge::onNotify(const CBridgeNotice* notice)
{
    CAudioParamRegistry* registry = owner;
    if (registry == nullptr || notice == nullptr || registry->presetNameParam == nullptr)
        return;
    const CAudioParamNotice* record = static_cast<const CAudioParamNotice*>(notice);
    // The registry writes this parameter with itself as the source, so its own writes stop here;
    // otherwise setting the name would rename the preset a second time. Changes in groups other
    // than 0 do not concern the current preset's name.
    if (record->origin == registry || record->change == nullptr || record->change->groupIndex != 0)
        return;
    CAudioParam* param = registry->presetNameParam;
    // The writer holds the parameter's lock. The registry's `lock` is not taken here: a
    // preset operation holding it may be waiting for this very parameter; the rename needs
    // only the leaf nameLock.
    if (!param->info.isValid)
        return;
    // Builds the full name from the type prefix and the new text: with the id "582k" the text
    // "Default" gives "582k:Default". Passing the registry as the source lets listeners tell where
    // the rename came from.
    CString text;
    param->getString(&text, 0, 0);
    CString fullName(registry->id);
    fullName.append(":");
    fullName.append(text);
    registry->renameCurrentPreset(fullName, registry);
}

// ---------------------------------------------------------------------------------------
// Application

bool CAudioParamRegistry::defineParam(CAudioParam* param, CAudioParamLockScope* token,
                                      const CAudioParamChangeContext& context)
{
    // Tries the remapping items in attribute order and takes the first whose result names an
    // existing definition, so the order of the items matters. An item that matches but leads
    // nowhere does not end the search.
    if (param->info.isValid)
        return true;
    // This is the parameter's full name, not its key in params, so the remapping items have to
    // match from the hierarchy onwards.
    const CString& name = *param->name;
    CObject* sharedRoot = sharedRootObject();
    if (sharedRoot == nullptr)
        return false;
    for (const CAudioParamNameRemap* remap : defNameRemaps) {
        int32_t fromLength = remap->from.length();
        // A name shorter than the prefix cannot match; skipping it here also keeps the comparison
        // below inside the name.
        if (fromLength > name.length())
            continue;
        bool matches = true;
        for (int32_t i = 0; i < fromLength && matches; ++i)
            matches = name.unitAt(i) == remap->from.unitAt(i);
        if (!matches)
            continue;
        // Replaces the matched prefix and keeps the rest: with from "a.1." and to "a." the name
        // "a.1.gain" looks up "a.gain".
        CString candidate(remap->to);
        candidate.append(name.mid(fromLength, -1));
        // Parameter names may come from files and host chunks: only a plain dotted name is
        // looked up, so that no path syntax ("^", "/", "shared::") reaches the object tree.
        if (!isPlainDottedName(candidate))
            continue;
        // An object found under that name but of another type gives null and counts as not found.
        CAudioParamDef* definition = dynamic_cast<CAudioParamDef*>(sharedRoot->findObject(candidate));
        if (definition == nullptr)
            continue;
        param->setValuesByName(&definition->info, token, &context);
        return true;
    }
    return false;
}

// Works in two passes under the order lock and paramMapLock. The first loads the preset's entries;
// the second returns the parameters that no entry named to their definition defaults. Parameter
// locks are taken singly inside these, and the change records go out together at the end.
CErrorChain* CAudioParamRegistry::applyPreset(const CAudioPreset& preset, bool asDefaults, bool includePersistent,
                                              const CAudioParamChangeContext& context, int32_t group, int32_t element,
                                              bool truncate)
{
    CAudioParamOrderScope order(collector);
    CLockScope mapScope(paramMapLock);
    mergePendingParams();
    CBatch batch(context);

    // Used as a set: it starts with the registry's parameters and loses each one that an entry
    // names, so what remains is what the second pass resets. With asDefaults it stays empty, as
    // that mode leaves unnamed parameters alone.
    COrderedMap<CAudioParam*, uint8_t> untouched;
    if (!asDefaults) {
        for (auto* node : params)
            untouched.findOrInsert(node->value, 1);
    }

    for (auto* entry : preset.entries) {
        auto* found = params.find(entry->key);
        if (found == nullptr) {
            // Entry names come from files and host chunks: only a plain dotted name may
            // create a parameter, and the collector caps how many for the whole instance.
            if (collector == nullptr || !isPlainDottedName(entry->key))
                continue;
            CString fullName(hierarchyPrefix);
            fullName.append(entry->key);
            // Creating the parameter makes the collector offer it to its registries, which puts it
            // on this registry's pending list. The merge that follows moves it into params; if it
            // does not arrive there, the entry is skipped.
            if (collector->acquireParamFromPreset(fullName) == nullptr)
                continue;
            mergePendingParams();
            found = params.find(entry->key);
            if (found == nullptr)
                continue;
        }
        CAudioParam* param = found->value;
        // The mark is removed before it is known whether the entry may be loaded. A parameter
        // named by the preset but not storable is therefore neither loaded nor reset.
        if (!asDefaults) {
            if (auto* mark = untouched.find(param))
                untouched.erase(mark);
        }
        CErrorChain* chain = nullptr;
        {
            // Held for this one parameter only, and released before any error is handled, so
            // delivery to the collector does not happen inside it.
            CAudioParamScopedLock hold(param, nullptr);
            // The definition has to be there first, since isStorable and isPersistent come from
            // it. Persistent parameters that are not storable take part only when the caller asks
            // for them.
            if (defineParam(param, hold.token(), batch.context) &&
                (param->info.isStorable || (includePersistent && param->info.isPersistent)))
                chain = param->loadValues(&entry->value, hold.token(), asDefaults, &batch.context, group, element,
                                          truncate);
        }
        if (chain != nullptr) {
            // The entries loaded before this one keep their values: the audio side must hear
            // of them too, or it would go on with the old ones.
            batch.deliver(collector);
            // Leaving here skips the reset pass as well: parameters that the preset does not name
            // keep their present values after a failed load.
            mergePendingParams();
            return BRV_PASS(chain, fullName);
        }
    }

    if (!asDefaults) {
        // In key order of the parameters' addresses; every one is reset alone, so the order
        // changes nothing but the order of the change notices of one batch.
        for (auto* node : untouched) {
            CAudioParam* param = node->key;
            CAudioParamScopedLock hold(param, nullptr);
            if (defineParam(param, hold.token(), batch.context) &&
                (param->info.isStorable || (includePersistent && param->info.isPersistent)))
                param->loadElement(group, element, truncate, hold.token(), &batch.context);
        }
    }

    batch.deliver(collector);
    mergePendingParams();
    return nullptr;
}

// The counterpart of applyPreset for a choice that has no preset. Persistent parameters that are
// not storable are left as they are, and nothing is created.
void CAudioParamRegistry::resetParams(const CAudioParamChangeContext& context, int32_t group, int32_t element,
                                      bool truncate)
{
    CAudioParamOrderScope order(collector);
    CLockScope mapScope(paramMapLock);
    mergePendingParams();
    CBatch batch(context);
    for (auto* node : params) {
        CAudioParam* param = node->value;
        CAudioParamScopedLock hold(param, nullptr);
        if (defineParam(param, hold.token(), batch.context) && param->info.isStorable)
            param->loadElement(group, element, truncate, hold.token(), &batch.context);
    }
    batch.deliver(collector);
    mergePendingParams();
}

// ---------------------------------------------------------------------------------------
// Capture and acquisition

// Empties preset and, when asked on the master registry, gives it the current session
// preset's name (unless it is that preset).
void CAudioParamRegistry::startCapture(CAudioPreset& preset, bool takeName)
{
    // Old entries have to go first: capture adds or overwrites entries only for the parameters it
    // takes, so an entry left from an earlier capture would otherwise stay with its old values.
    preset.clearEntries();
    if (takeName && isMaster) {
        CLockScope scope(nameLock);
        if (currentPreset >= 0 && currentPreset < sessionBank->presets.count() &&
            &preset != sessionBank->presets[currentPreset])
            preset.name = sessionBank->presets[currentPreset]->name;
    }
}

void CAudioParamRegistry::capturePreset(CAudioPreset& preset, bool takeName, int32_t group)
{
    capture(preset, takeName, group, false);
}

void CAudioParamRegistry::captureBankPreset(CAudioPreset& preset, bool takeName)
{
    capture(preset, takeName, -1, true);
}

// Shared by both capture forms. The name is settled first, under nameLock, which is released
// before the other locks are taken, because nameLock may not be held while another lock is
// acquired.
void CAudioParamRegistry::capture(CAudioPreset& preset, bool takeName, int32_t group, bool spreadPersistent)
{
    startCapture(preset, takeName);
    CAudioParamOrderScope order(collector);
    CLockScope mapScope(paramMapLock);
    mergePendingParams();
    for (auto* node : params) {
        CAudioParam* param = node->value;
        CAudioParamScopedLock hold(param, nullptr);
        // Undefined parameters are left out rather than defined here, so capturing changes no
        // parameter.
        bool taken = param->info.isValid && (param->info.isStorable || param->info.isPersistent);
        if (taken && group != -1) {
            const CAudioParamStorage& values = param->values;
            // Only a parameter with elements in the wanted group is taken: with groupCount 4 and
            // group 2 it needs elementCounts[2] above 0. The range tests stand before the array
            // access and guard it.
            taken = values.isLayoutSet && group >= 0 && group < values.groupCount && values.elementCounts[group] > 0;
        }
        if (taken) {
            // Out of memory: the entry is left out, as for a parameter that is not taken.
            CDataBuffer* entry = preset.entryFor(node->key);
            if (entry == nullptr)
                continue;
            param->saveValues(entry, hold.token(), group, defNamePrefix.length());
            // Selecting a program does not apply persistent parameters, so their present values
            // are written into the other session presets too; a stored bank then carries the same
            // values in each of them. The current preset has just received its entry.
            if (spreadPersistent && param->info.isPersistent && isMaster) {
                for (int32_t i = 0; i < sessionBank->presets.count(); ++i) {
                    if (i == currentPreset)
                        continue;
                    if (CDataBuffer* copy = sessionBank->presets[i]->entryFor(node->key))
                        copy->assign(*entry);
                }
            }
        }
    }
}

// Three sources: outside the master a fresh capture of the group, whatever fromRom and index say;
// a factory preset as it is; or a session preset. The group counts only in the first case.
CErrorChain* CAudioParamRegistry::acquirePreset(bool fromRom, int32_t index, int32_t group, COutputStream& stream)
{
    if (!isMaster) {
        CAudioParamOrderScope order(collector);
        CLockScope scope(lock);
        CAudioPreset preset;
        capturePreset(preset, true, group);
        if (CErrorChain* chain = preset.save(stream))
            return BRV_PASS(chain, fullName);
        return nullptr;
    }
    if (fromRom) {
        if (index < 0 || index >= factoryBank->presets.count())
            return BRV_ERROR(fullName,
                             "@brvstr_CAudioParamRegistry_acquirePreset_PresetIndexError Invalid preset index %1 "
                             "specified.",
                             CString::fromInt(index, 0, 10));
        if (CErrorChain* chain = factoryBank->presets[index]->save(stream))
            return BRV_PASS(chain, fullName);
        return nullptr;
    }
    CAudioParamOrderScope order(collector);
    CLockScope scope(lock);
    int32_t chosen = index == -1 ? currentPreset : index;
    if (chosen < 0 || chosen >= sessionBank->presets.count())
        return BRV_ERROR(fullName,
                         "@brvstr_CAudioParamRegistry_acquirePreset_PresetIndexError Invalid preset index %1 specified.",
                         CString::fromInt(index, 0, 10));
    // The current preset's stored entries lag behind the live values, so they are refreshed before
    // saving. The other session presets were captured when they were left and are saved as they
    // stand.
    if (chosen == currentPreset)
        capturePreset(*sessionBank->presets[chosen], true, -1);
    if (CErrorChain* chain = sessionBank->presets[chosen]->save(stream))
        return BRV_PASS(chain, fullName);
    return nullptr;
}

CErrorChain* CAudioParamRegistry::acquireBank(bool fromRom, COutputStream& stream)
{
    if (!isMaster)
        return BRV_ERROR(fullName,
                         "@brvstr_CAudioParamRegistry_acquirePreset_NonMasterRegistry Acquiring bank in a non-master "
                         "registry is an error.");
    if (fromRom) {
        if (CErrorChain* chain = factoryBank->save(stream))
            return BRV_PASS(chain, fullName);
        return nullptr;
    }
    CAudioParamOrderScope order(collector);
    CLockScope scope(lock);
    // The session bank must hold a preset at currentPreset; that one is brought up to date before
    // the whole bank is written.
    captureBankPreset(*sessionBank->presets[currentPreset], true);
    if (CErrorChain* chain = sessionBank->save(stream))
        return BRV_PASS(chain, fullName);
    return nullptr;
}

// ---------------------------------------------------------------------------------------
// Selection and activation

void CAudioParamRegistry::setCurrentPresetName(const CString& name, bool recordUndo, bool renameEntry,
                                               bool setNameParam, const void* source, CAudioParamUndoStep* step,
                                               int32_t group)
{
    // Renames the bank entry first and then shows the name in the parameter. Each part can be left
    // out by its flag, and outside the master the first is skipped in any case.
    if (isMaster && renameEntry)
        renameCurrentPreset(name, source);
    if (!setNameParam || presetNameParam == nullptr)
        return;
    CString type;
    CString proper;
    // The parameter shows the name without its type: "582k:Default" is written as "Default".
    splitPresetName(name, type, proper);
    // A step given by the caller wins over recordUndo: the name then joins that step, and undoing
    // it brings back values and name together. A separate step is made only when there is none to
    // join.
    if (recordUndo && step == nullptr) {
        if (undo != nullptr) {
            CAudioParamUndoStep* own = new CAudioParamUndoStep(CString("Program name change"), false, -1);
            presetNameParam->setString(group, 0, &proper, this, own, nullptr);
            undo->pushState(own, nullptr);
        } else {
            presetNameParam->setString(group, 0, &proper, this, nullptr, nullptr);
        }
        return;
    }
    presetNameParam->setString(group, 0, &proper, this, step, nullptr);
}

void CAudioParamRegistry::renamePreset(int32_t index, const CString& newName, const void* source)
{
    if (!isMaster)
        return;
    CAudioParamOrderScope order(collector);
    CLockScope scope(lock);
    CString full(id);
    full.append(":");
    full.append(newName);
    if (index == currentPreset) {
        setCurrentPresetName(full, true, true, true, source, nullptr, 0);
    } else if (index >= 0) {
        renameSessionPreset(index, full, source);
    }
}

// The outgoing preset is captured before anything is switched, since the live values exist nowhere
// else. Then follow the undo history, the current index, the values and the displayed name, and
// the listeners are told last.
void CAudioParamRegistry::selectPreset(int32_t index, const void* source)
{
    if (!isMaster)
        return;
    CAudioParamOrderScope order(collector);
    CLockScope scope(lock);
    if (index < 0 || index == currentPreset || index >= sessionBank->presets.count())
        return;
    // The name is not taken because the target is the current session preset itself, which already
    // has it.
    capturePreset(*sessionBank->presets[currentPreset], false, -1);
    if (undo != nullptr) {
        CLockScope undoScope(undo->lock);
        // Each history has one owner at a time. Going from preset 0 to 3, the live history moves
        // into slot 0, the list of slot 3 becomes the live one, and slot 3 is cleared so that the
        // list is not freed twice.
        delete presetUndoLists[currentPreset];
        presetUndoLists[currentPreset] = undo->history;
        undo->history = presetUndoLists[index];
        presetUndoLists[index] = nullptr;
        undo->onHistoryChanged();
    }
    // The preset-name parameter is held from the switch until it shows the new program's
    // name: an editor's rename in between would otherwise name the new program with the old
    // program's text, or be overwritten. The order lock is held, so this parameter's lock may
    // stay taken while the preset's parameters are written.
    CAudioParamScopedLock nameHold(presetNameParam, nullptr);
    {
        CLockScope names(nameLock);
        currentPreset = index;
    }
    CAudioPreset copy;
    copy.assign(*sessionBank->presets[index]);
    CAudioParamChangeContext context;
    CErrorChain::logAndFree(applyPreset(copy, false, false, context, -1, -1, false));
    if (presetNameParam != nullptr) {
        CString type;
        CString proper;
        splitPresetName(copy.name, type, proper);
        presetNameParam->setString(0, 0, &proper, this, nullptr, nullptr);   // the locks are recursive
    }
    // Released before the listeners are told, so they do not run inside this parameter's lock. The
    // order lock and the registry's lock are still held at that point.
    nameHold.release();
    CBridgeNotice notice;
    notice.origin = source;
    notify(&notice);
}

void CAudioParamRegistry::activateFactoryPreset(int32_t index)
{
    if (!isMaster)
        return;
    CAudioParamOrderScope order(collector);
    CLockScope scope(lock);
    if (index < 0 || index >= factoryBank->presets.count())
        return;
    // One step collects both the values and the name, so a single undo takes back the whole
    // activation. It is pushed only after everything has been written into it.
    CAudioParamUndoStep* step =
        undo != nullptr ? new CAudioParamUndoStep(CString("ROM preset activate"), false, -1) : nullptr;
    CAudioParamChangeContext context;
    context.undo = step;
    const CAudioPreset& preset = *factoryBank->presets[index];
    CErrorChain::logAndFree(applyPreset(preset, false, false, context, -1, -1, false));
    setCurrentPresetName(preset.name, false, true, true, this, step, 0);
    if (step != nullptr)
        undo->pushState(step, nullptr);
}

// Reading the stream and checking the type come before any lock or undo step, so a rejected preset
// leaves the values and the history untouched.
CErrorChain* CAudioParamRegistry::activatePreset(CInputStream& stream, bool includePersistent, int32_t group)
{
    CAudioPreset preset;
    if (CErrorChain* chain = preset.load(stream))
        return BRV_PASS(chain, fullName);
    CString type;
    CString proper;
    splitPresetName(preset.name, type, proper);
    if (type != id)
        return BRV_ERROR(fullName, "@brvstr_CAudioParamRegistry_activatePreset_IncompatiblePreset Incompatible preset.");

    CAudioParamUndoStep* step = nullptr;
    if (undo != nullptr) {
        CString stepName(*presetNaming);
        if (group == -1) {
            stepName.append(" activate");
        } else {
            stepName.append(" activate (");
            if (groupNamesParam != nullptr) {
                CString groupName;
                groupNamesParam->getString(&groupName, 0, group);
                stepName.append(groupName);
            } else {
                // Without a parameter for group names the number is shown counting from 1: group 2
                // with the naming "Band" gives "Band activate (3)".
                stepName.append(CString::fromInt(group + 1, 0, 10));
            }
            stepName.append(")");
        }
        step = new CAudioParamUndoStep(stepName, false, -1);
    }
    {
        CAudioParamOrderScope order(collector);
        CLockScope scope(lock);
        CAudioParamChangeContext context;
        context.undo = step;
        // A failed entry is logged and does not fail the call. The step is still pushed below, so
        // the values loaded before the failure can be undone.
        CErrorChain::logAndFree(applyPreset(preset, false, includePersistent, context, group, -1, false));
        // A preset for all groups shows its name in group 0; one for a single group shows it in
        // that group.
        setCurrentPresetName(preset.name, false, true, true, this, step, group == -1 ? 0 : group);
    }
    if (step != nullptr)
        undo->pushState(step, nullptr);
    return nullptr;
}

CErrorChain* CAudioParamRegistry::activateBank(CInputStream& stream, bool includePersistent)
{
    if (!isMaster)
        return nullptr;
    // Only the presets the session bank can hold are built; the rest of a larger bank is
    // never read. The session bank's size is fixed once the registry is set up.
    CAudioPresetBank bank;
    if (CErrorChain* chain = bank.load(stream, static_cast<uint32_t>(sessionBank->presets.count())))
        return BRV_PASS(chain, fullName);
    CAudioParamOrderScope order(collector);
    CLockScope scope(lock);
    // The shorter bank sets the count. Three presets read into a session bank of eight replace
    // slots 0 to 2 and leave 3 to 7 as they are.
    int32_t m = bank.presets.count() < sessionBank->presets.count() ? bank.presets.count()
                                                                    : sessionBank->presets.count();
    // All types are checked in a loop of their own before the first slot is replaced, so that a
    // bad preset further back cannot leave the bank half exchanged.
    for (int32_t i = 0; i < m; ++i) {
        CString type;
        CString proper;
        splitPresetName(bank.presets[i]->name, type, proper);
        if (type != id)
            return BRV_ERROR(fullName, "@brvstr_CAudioParamRegistry_activateBank_IncompatibleBank Incompatible bank.");
    }
    for (int32_t i = 0; i < m; ++i) {
        {
            // The assignment replaces the name as well, and names are read elsewhere under
            // nameLock alone.
            CLockScope names(nameLock);
            sessionBank->presets[i]->assign(*bank.presets[i]);
        }
        // The parked undo history described the preset that was just replaced, so it goes with it.
        delete presetUndoLists[i];
        presetUndoLists[i] = nullptr;
    }
    // If the current preset lies beyond the bank that was read, its values stay and only the
    // listeners need to hear of the new presets. In the first branch setCurrentPresetName tells
    // them through its rename.
    if (currentPreset < bank.presets.count()) {
        if (undo != nullptr) {
            CLockScope undoScope(undo->lock);
            // The live history belongs to the replaced values and is dropped before the new ones
            // are applied. It is not in presetUndoLists, so the loop above did not reach it.
            delete undo->history;
            undo->history = nullptr;
            undo->onHistoryChanged();
        }
        const CAudioPreset& preset = *sessionBank->presets[currentPreset];
        CAudioParamChangeContext context;
        CErrorChain::logAndFree(applyPreset(preset, false, includePersistent, context, -1, -1, false));
        // Copied because the call renames this same session preset; a reference would make its
        // name both the source and the target of the assignment.
        CString name(preset.name);
        setCurrentPresetName(name, false, true, true, this, nullptr, 0);
    } else {
        CBridgeNotice notice;
        notice.origin = this;
        notify(&notice);
    }
    return nullptr;
}

// Runs two passes over preset 0. The first sets the current values, persistent ones included, and
// resets what the preset does not name; the second writes the same entries as defaults, without
// the parameters that are merely persistent. Neither is recorded for undo.
void CAudioParamRegistry::activateInitialPreset()
{
    if (!isMaster)
        return;
    CAudioParamOrderScope order(collector);
    CLockScope scope(lock);
    const CAudioPreset& first = *sessionBank->presets[0];
    CAudioParamChangeContext context;
    CErrorChain::logAndFree(applyPreset(first, false, true, context, -1, -1, false));
    CErrorChain::logAndFree(applyPreset(first, true, false, context, -1, -1, false));
}

// ---------------------------------------------------------------------------------------
// Shadow and default presets

void CAudioParamRegistry::updateShadowPreset()
{
    if (!isMaster)
        return;
    CAudioParamOrderScope order(collector);
    CLockScope scope(lock);
    if (shadowPreset == nullptr)
        shadowPreset = new CAudioPreset();
    capturePreset(*shadowPreset, true, -1);
    if (undo != nullptr) {
        CLockScope undoScope(undo->lock);
        delete shadowUndoList;
        // Cloned, not moved: the live history goes on being used after this call, and the two must
        // be able to differ and be freed separately.
        shadowUndoList = undo->history != nullptr ? undo->history->clone() : nullptr;
    }
}

// Captures the present state before applying the shadow, which would otherwise overwrite it. On
// first use the shadow is made from the present state, so that exchange swaps two equal states and
// only later ones show a difference.
void CAudioParamRegistry::exchangeShadowPreset()
{
    if (!isMaster)
        return;
    CAudioParamOrderScope order(collector);
    CLockScope scope(lock);
    if (shadowPreset == nullptr)
        updateShadowPreset();
    CAudioPreset* present = new CAudioPreset();
    capturePreset(*present, true, -1);
    CAudioParamChangeContext context;
    CErrorChain::logAndFree(applyPreset(*shadowPreset, false, false, context, -1, -1, false));
    CString name(shadowPreset->name);
    setCurrentPresetName(name, false, true, true, this, nullptr, 0);
    if (undo != nullptr) {
        CLockScope undoScope(undo->lock);
        // The histories change places by pointer, without a copy, so each still has one owner. An
        // empty history is simply null and is exchanged in the same way.
        CAudioParamUndoList* parked = undo->history;
        undo->history = shadowUndoList;
        shadowUndoList = parked;
        undo->onHistoryChanged();
    }
    // Deleted only now, because its entries and name were in use up to here. The captured state
    // then becomes the shadow, ready for the next exchange.
    delete shadowPreset;
    shadowPreset = present;
}

void CAudioParamRegistry::activateDefaultPreset()
{
    if (!isMaster)
        return;
    CAudioParamUndoStep* step = undo != nullptr ? new CAudioParamUndoStep(CString("Master reset"), false, -1) : nullptr;
    CAudioParamChangeContext context;
    context.undo = step;
    {
        CAudioParamOrderScope order(collector);
        CLockScope mapScope(paramMapLock);
        CBatch batch(context);
        for (auto* node : params) {
            CAudioParam* param = node->value;
            CAudioParamScopedLock hold(param, nullptr);
            // Parameters without a definition are passed over, not defined on the way as
            // resetParams does.
            if (param->info.isValid && param->info.isStorable)
                param->setGroupValues(-1, -1, hold.token(), &batch.context, false);
        }
        // Reset separately because it need not be in params or be storable; being part of the same
        // batch and step, it is undone together with the values.
        if (presetNameParam != nullptr) {
            CAudioParamScopedLock hold(presetNameParam, nullptr);
            presetNameParam->setGroupValues(-1, -1, hold.token(), &batch.context, false);
        }
        batch.deliver(collector);
    }
    // Pushed after paramMapLock is left: the undo history's lock never waits inside it.
    if (step != nullptr)
        undo->pushState(step, nullptr);
}

// The stream is read before any lock is taken. Applying with asDefaults writes default values
// only, so the sound does not change now, and parameters that the preset does not name keep the
// defaults they have.
void CAudioParamRegistry::setDefaultPreset(CInputStream& stream)
{
    if (!isMaster)
        return;
    CAudioPreset preset;
    if (CErrorChain* chain = preset.load(stream)) {
        delete chain;   // an unreadable default changes nothing, and is no news
        return;
    }
    CAudioParamOrderScope order(collector);
    CLockScope scope(lock);
    CAudioParamChangeContext context;
    CErrorChain::logAndFree(applyPreset(preset, true, false, context, -1, -1, false));
}

// ---------------------------------------------------------------------------------------
// Enumerated presets

void CAudioParamRegistry::onParamChanged(const CAudioParamChange* change, const CAudioParamChangeContext* context)
{
    // Turns the changed value into an index of enumBank and either applies that preset or resets
    // the registry's parameters, in the group that changed. A registry without a preset list does
    // nothing here.
    if (enumBank == nullptr || change == nullptr)
        return;
    // The preset's changes are not recorded in the caller's undo step: undoing the selector
    // selects the old preset again through this same path.
    CAudioParamChangeContext own;
    if (context != nullptr) {
        // Sharing the queue, mode and time of the triggering change lets the preset's changes
        // travel with it. If there is neither a queue nor direct mode, each applyPreset or
        // resetParams call below makes and delivers its own.
        own.queue = context->queue;
        own.direct = context->direct;
        own.time = context->time;
    }
    int32_t presets = enumBank->presets.count();
    // The distance in values from one element to the next. A size of 0 or less counts as 1, so
    // that the elements still read different values.
    int32_t size = change->layout.elementSize > 0 ? change->layout.elementSize : 1;
    auto valid = [presets](int64_t index) { return index >= 0 && index < presets; };

    if (isElementEnum) {
        // A group that was emptied carries no elements, so the loop below would do nothing; the
        // parameters of that group are reset as a whole instead.
        if (change->truncate && change->elementStart == 0 && change->elementCount == 0) {
            resetParams(own, change->groupIndex, -1, false);
            return;
        }
        for (int32_t i = 0; i < change->elementCount; ++i) {
            int32_t e = change->elementStart + i;
            // The truncate mark goes only with the last element of the change; given with an
            // earlier one, it would take effect before the elements after it were handled.
            bool t = i == change->elementCount - 1 && change->truncate;
            // The first value of an element picks its preset: with elementStart 4, elementCount 2
            // and size 3, values[0] decides for element 4 and values[3] for element 5. Missing
            // values give -1 and so a reset.
            int64_t index = change->values != nullptr ? indexOfValue(change->values[i * size]) : -1;
            if (valid(index))
                CErrorChain::logAndFree(applyPreset(*enumBank->presets[static_cast<int32_t>(index)], false, false,
                                                    own, change->groupIndex, e, t));
            else
                resetParams(own, change->groupIndex, e, t);
        }
        return;
    }
    // Without element-wise selection only element 0 picks the preset, so a change that starts
    // further back cannot alter the choice.
    if (change->elementStart > 0)
        return;
    if (change->elementCount >= 1 && change->values != nullptr) {
        int64_t index = indexOfValue(change->values[0]);
        // In a bank of 4 presets the value 2.6 picks index 3, while 3.6 rounds to 4, lies outside,
        // and falls through to the reset below. The narrowing cast is made only after this check.
        if (valid(index)) {
            CErrorChain::logAndFree(applyPreset(*enumBank->presets[static_cast<int32_t>(index)], false, false,
                                                own, change->groupIndex, -1, false));
            return;
        }
    }
    // Reached when the change holds no element, has no values, or picks an index outside the bank,
    // so an earlier preset's values do not linger in the group.
    resetParams(own, change->groupIndex, -1, false);
}

} // namespace brv
