/*
 * Holds a parameter's grouped element values and spreads each accepted write. Control runs from
 * setValues, which closes a gap before the written range, through storeAndPropagate, which records
 * undo and stores, to propagateChange, which tells the queue or collector, the registry, the
 * bridges and the filters, in that order. A lock scope covers the whole path and is handed on as a
 * token, so nested calls take no lock again. Notices that could not reach the bridges at once are
 * merged and told later from the current values. The string, reset, definition and preset-name
 * methods build change records and feed them into the same path.
 */
#include "Audio/Params/CAudioParam.h"

#include <cstring>

#include "Audio/Values/CAudioParamChange.h"
#include "Audio/Values/CAudioParamChangeContext.h"
#include "Audio/Params/CAudioParamCollector.h"
#include "Audio/Params/CAudioParamDeferredListener.h"
#include "Audio/Params/CAudioParamFilter.h"
#include "Audio/Params/CAudioParamLockScope.h"
#include "Audio/Params/CAudioParamScopedLock.h"
#include "Audio/Params/CAudioParamModuleBinding.h"
#include "Audio/Params/CAudioParamNotice.h"
#include "Audio/Params/CAudioParamRegistryListener.h"
#include "Audio/Values/CAudioParamChangeRecorder.h"
#include "Audio/Values/CAudioParamValueBuffer.h"

namespace brv {

CAudioParam::CAudioParam() = default;

CAudioParam::~CAudioParam()
{
    // The binding records live in these blocks, so freeing the blocks ends the used and the free
    // ones together, without walking either list.
    for (int32_t k = 0; k < bindingBlockCount; ++k)
        freeBlock(bindingBlocks[k]);
}

// --- lock scopes

namespace {

/// A scope that holds nothing yet, opened on the calling thread.
void clearScope(CAudioParamLockScope& scope)
{
    // With an empty list and null pointers, unlock on a scope that took nothing releases nothing
    // and delivers nothing.
    scope.deferred.entries.resize(0);
    scope.orderLock = nullptr;
    scope.lock = nullptr;
    scope.outer = nullptr;
#if BRV_DEBUG_GUARDS
    scope.thread = currentThreadId();
#endif
}

} // namespace

// Either joins the token's outermost scope and takes no lock, or takes the locks itself: the
// collector's order lock first when this parameter needs it, then its own.
void CAudioParam::lockScope(CAudioParamLockScope& scope, CAudioParamLockScope* token)
{
    clearScope(scope);
    if (token != nullptr) {
        scope.outer = token->outermost();
        return;
    }
    for (;;) {
        CCriticalSection* order = takesOrderLock.load() && collector != nullptr ? &collector->orderLock : nullptr;
        if (order != nullptr)
            order->enter();
        lock.enter();
        // What makes a write take other parameters' locks (a filter, a registry, a linked
        // preset name) is installed under this lock after the flag is set: seen unset here,
        // under the lock, nothing of it can be installed before this scope ends.
        if (order != nullptr || !takesOrderLock.load() || collector == nullptr) {
            scope.lock = &lock;
            scope.orderLock = order;
            return;
        }
        // The flag was set while this thread waited for the lock. Taking the order lock now would
        // reverse the order and could deadlock with a thread that holds it and waits for this
        // parameter, so the next round starts over with the order lock.
        lock.leave();
    }
}

// Takes the same locks in the same order as lockScope, but gives up instead of waiting. After
// false neither lock is held and the scope is empty, so the caller can try again later.
bool CAudioParam::tryLockScope(CAudioParamLockScope& scope)
{
    clearScope(scope);
    CCriticalSection* order = takesOrderLock.load() && collector != nullptr ? &collector->orderLock : nullptr;
    if (order != nullptr && !order->tryEnter())
        return false;
    if (!lock.tryEnter()) {
        // The order lock taken above has to be given back here, as the scope does not yet name it
        // and unlock would not release it.
        if (order != nullptr)
            order->leave();
        return false;
    }
    // The flag was set between the two reads: the order lock belongs before this one, and
    // taking it now could wait. The next attempt takes both in order.
    if (order == nullptr && takesOrderLock.load() && collector != nullptr) {
        lock.leave();
        return false;
    }
    scope.lock = &lock;
    scope.orderLock = order;
    return true;
}

// Must run on the thread that opened the scope. A nested scope releases no lock, and whatever
// stands in its own list is cleared undelivered, so deferred values belong in the outermost
// scope's list.
void CAudioParam::unlock(CAudioParamLockScope* scope)
{
    BRV_ASSERT_THREAD(scope->thread);
    if (scope->outer == nullptr) {
        // The locks go in the reverse order of their taking, and before the deferred listeners
        // run, so a listener that calls back into the parameter does not run under this scope's
        // locks.
        if (scope->lock != nullptr)
            scope->lock->leave();
        if (scope->orderLock != nullptr)
            scope->orderLock->leave();
        scope->lock = nullptr;
        scope->orderLock = nullptr;
        // A listener may defer nothing into this list any more, but it may call back into
        // the parameter; the count is read afresh all the same.
        for (int32_t k = 0; k < scope->deferred.count(); ++k) {
            const CAudioParamDeferredList::Entry entry = scope->deferred.at(k);
            entry.listener->onDeferredValue(entry.index, entry.value);
        }
    }
    scope->deferred.entries.resize(0);
}

// --- writes

void CAudioParam::setValues(const CAudioParamChange* change, CAudioParamLockScope* token,
                            const CAudioParamChangeContext* context)
{
    const CAudioParamChangeContext none;
    const CAudioParamChangeContext& usedContext = context != nullptr ? *context : none;
    CAudioParamScopedLock hold(this, token);
    CAudioParamLockScope& scope = *hold.token();
    // Only a start beyond the group's present end leaves a gap: with 2 elements held, a write at 2
    // appends directly, while one at 5 first needs 2, 3 and 4. A group not held counts as 0
    // elements. A reset names no single group and skips the test.
    if (change->groupIndex != CAudioParamChange::kResetGroup) {
        const int32_t group = change->groupIndex;
        const int32_t current = group >= 0 && group < values.groupCount ? values.elementCounts[group] : 0;
        if (change->elementStart > current) {
            fillGapAndWrite(*change, current, scope, usedContext);
            return;
        }
    }
    storeAndPropagate(*change, scope, usedContext);
}

// Builds one change covering the gap and the given elements, so storage, undo and listeners see a
// single write. Example: 2 elements held and 1 element of size 2 written at 5 give a gap of 3, a
// count of 4 and a buffer of 8 doubles, with the given element at offset 6.
void CAudioParam::fillGapAndWrite(const CAudioParamChange& change, int32_t current, CAudioParamLockScope& scope,
                                  const CAudioParamChangeContext& context)
{
    // Worked out in 64 bits, because count times size can pass the 32-bit range before it is
    // compared with the limit; the casts to 32 bits come after that test.
    const int64_t size = change.layout.elementSize;
    const int64_t gap = int64_t{change.elementStart} - current;
    const int64_t given = change.elementCount > 0 ? change.elementCount : 0;
    const int64_t count = gap + given;
    CAudioParamValueBuffer<4> buffer;
    // A layout without components, or a range no record can hold, is refused by the storage
    // as it stands; there is no gap to fill.
    if (size < 1 || count * size > CAudioParamLayout::kMaxValues || !buffer.reset(static_cast<int32_t>(count * size))) {
        storeAndPropagate(change, scope, context);
        return;
    }
    double* out = buffer.data();
    // The given elements go behind the gap; a change that carries a count but no values writes
    // zeros there.
    if (given > 0) {
        if (change.values != nullptr)
            std::memcpy(out + gap * size, change.values, sizeof(double) * static_cast<size_t>(given * size));
        else
            std::memset(out + gap * size, 0, sizeof(double) * static_cast<size_t>(given * size));
    }
    const double* templateRow = values.defaultValues.data();
    const int64_t templateElements = values.defaultValues.count() / size;
    // One item store has to serve the whole widened change. It starts from the change's own items,
    // so that the ids in the given elements still resolve, and then gains the template items that
    // the gap uses.
    CAudioParamData gapItems;
    if (change.layout.holdsItems() && change.items != nullptr)
        gapItems.assign(*change.items);
    for (int64_t e = current; e < change.elementStart; ++e) {
        double* element = out + (e - current) * size;
        if (templateElements == 0) {
            // No template row to take the gap from: zeros, which name no item.
            std::memset(element, 0, sizeof(double) * static_cast<size_t>(size));
            continue;
        }
        // Past its end the template row repeats its first element: with 3 template elements,
        // element 2 takes its own values and element 7 takes those of element 0.
        const double* from = templateRow + (e < templateElements ? e * size : 0);
        std::memcpy(element, from, sizeof(double) * static_cast<size_t>(size));
        // The template's id belongs to values.items. The id of the copy made in gapItems replaces
        // it, as the widened change refers to gapItems alone.
        if (change.layout.holdsItems())
            element[0] = gapItems.copyItem(CAudioParamData::idOfValue(from[0]), values.items);
    }
    CAudioParamChange widened = change;
    widened.elementStart = current;
    widened.elementCount = static_cast<int32_t>(count);
    widened.values = out;
    if (change.layout.holdsItems())
        widened.items = &gapItems;
    // The start now equals the group's present end, so this pass finds no gap and goes on to the
    // store. The scope is handed on as the token, which keeps the lock held throughout.
    setValues(&widened, &scope, &context);
}

void CAudioParam::storeAndPropagate(const CAudioParamChange& change, CAudioParamLockScope& scope,
                                    const CAudioParamChangeContext& context)
{
    // The two undo records bracket the store. The second is made for a refused write too, so a
    // recordBefore is not left without its partner.
    const bool recordUndo = context.undo != nullptr && !info.isUndoDisabled;
    if (recordUndo)
        context.undo->recordBefore(*name, change.groupIndex, values, false);
    const bool stored = values.storeValues(change);
    if (recordUndo)
        context.undo->recordAfter(*name, change.groupIndex, values, false);
    // What the storage refused did not happen: no module, host, registry or filter may act
    // on it.
    if (!stored)
        return;
    propagateChange(&change, &scope, &context, true);
}

// Tells the receivers of a change that is already stored. With toRegistry false only the registry
// is left out; the other receivers still hear of it.
void CAudioParam::propagateChange(const CAudioParamChange* change, CAudioParamLockScope* scope,
                                  const CAudioParamChangeContext* context, bool toRegistry)
{
    const CAudioParamChangeContext none;
    const CAudioParamChangeContext& usedContext = context != nullptr ? *context : none;
    // The queue takes the place of the collector's notice: a change goes to one or the other, not
    // to both.
    if (usedContext.queue != nullptr)
        usedContext.queue->append(this, *change, usedContext.time);
    else if (collector != nullptr)
        collector->notifyChange(this, change, usedContext.direct, usedContext.time, usedContext.reserved);
    if (toRegistry && registry != nullptr)
        registry->onParamChanged(change, &usedContext);
    if (collector != nullptr) {
        // Only the audio thread's writes come with records made ahead; they never wait for
        // the bridge-base lock. A late notice kept before goes first: no bridge hears a newer
        // write before an older one.
        const bool mayWait = usedContext.reserved == nullptr;
        // A reset replaces every value a kept notice would tell, layout and all: it is told
        // instead.
        if (change->groupIndex == CAudioParamChange::kResetGroup)
            dropLateNotice();
        // If the earlier notice cannot be given, the new change is not even tried but merged into
        // the kept one, so the bridges cannot hear the two in the wrong order.
        const bool earlierGiven = !lateNoticeKept.load(std::memory_order_relaxed) || giveLateNotice(scope, mayWait);
        if (!earlierGiven || !notifyBridges(*change, scope, mayWait))
            keepLateNotice(*change);
    }
    // A filter may attach further filters to this parameter while it runs: the count is
    // read afresh.
    for (int32_t k = 0; k < filters.count(); ++k)
        filters[k]->run(this, change, &usedContext);
}

// False comes only from a try that did not get through; the caller then has to keep the change or
// the bridges would miss it. The notice merely points at the change and the scope, so both must
// outlive the call. The collector must not be null, which propagateChange tests beforehand.
bool CAudioParam::notifyBridges(const CAudioParamChange& change, CAudioParamLockScope* scope, bool mayWait)
{
    CAudioParamNotice notice;
    notice.origin = change.origin;
    notice.key = CBridgeBase::pointerKey(this);
    notice.change = &change;
    notice.scope = scope;
    CBridgeBase* base = collector;
    if (!mayWait)
        return base->tryNotify(&notice);
    base->notify(&notice);
    return true;
}

// Remembers which groups changed, not their values, so repeated writes need no further room.
// Groups merge into one closed range: writes to 2 and 5 leave 2 to 5, and groups 3 and 4 are later
// told as well, with the values they hold. The latest origin stands for all merged writes.
void CAudioParam::keepLateNotice(const CAudioParamChange& change)
{
    CLateNotice& late = lateNotice;
    if (change.groupIndex == CAudioParamChange::kResetGroup) {
        late.reset = true;
    } else if (late.lastGroup < late.firstGroup) {
        // A last group below the first one marks an empty range, so this write alone sets both
        // ends.
        late.firstGroup = change.groupIndex;
        late.lastGroup = change.groupIndex;
    } else {
        late.firstGroup = change.groupIndex < late.firstGroup ? change.groupIndex : late.firstGroup;
        late.lastGroup = change.groupIndex > late.lastGroup ? change.groupIndex : late.lastGroup;
    }
    late.origin = change.origin;
    lateNoticeKept.store(true, std::memory_order_release);
}

// Tells the kept parts as whole groups with truncate set, so a receiver needs none of the single
// writes it missed. False means that at least one part is still kept for a later try.
bool CAudioParam::giveLateNotice(CAudioParamLockScope* scope, bool mayWait)
{
    CLateNotice& late = lateNotice;
    // The values as they are now: the kept writes and everything stored since. Each part is
    // dropped from the notice once told, so a try that stops half-way repeats nothing.
    if (values.isLayoutSet) {
        CAudioParamChange change;
        change.origin = late.origin;
        change.layout = values.layout;
        change.items = &values.items;
        change.truncate = true;
        // The reset has to go before the groups: it replaces every value, so told afterwards it
        // would undo them for the receiver.
        if (late.reset) {
            const int32_t size = values.layout.elementSize > 0 ? values.layout.elementSize : 1;
            change.groupIndex = CAudioParamChange::kResetGroup;
            change.elementCount = values.defaultValues.count() / size;
            change.values = values.defaultValues.data();
            if (!notifyBridges(change, scope, mayWait))
                return false;
            late.reset = false;
        }
        // The kept range itself is the loop counter. With 2 to 5 kept and a failed try at 4, the
        // range left over is 4 to 5.
        for (; late.firstGroup <= late.lastGroup; ++late.firstGroup) {
            // A group emptied or dropped since is told as ending before its first element.
            const int32_t group = late.firstGroup;
            const bool held = group >= 0 && group < values.groupCount && values.elementCounts[group] > 0;
            change.groupIndex = group;
            change.elementCount = held ? values.elementCounts[group] : 0;
            change.values = held ? values.groupValues[group] : nullptr;
            if (!notifyBridges(change, scope, mayWait))
                return false;
        }
    }
    // Without a layout there are no values to tell; the notice is then dropped and counts as
    // given.
    dropLateNotice();
    return true;
}

void CAudioParam::dropLateNotice()
{
    lateNotice = CLateNotice{};
    lateNoticeKept.store(false, std::memory_order_release);
}

// Gives a kept notice outside of a write. The first test spares the lock when nothing is kept; the
// flag is read again under the lock because another thread may have delivered the notice in
// between. With mayWait false a busy lock leaves the notice kept.
void CAudioParam::deliverLateNotice(bool mayWait)
{
    if (!hasLateNotice())
        return;
    CAudioParamScopedLock hold = mayWait ? CAudioParamScopedLock(this, nullptr)
                                         : CAudioParamScopedLock(this, CAudioParamScopedLock::kTryOnly);
    if (!hold.isHeld() || !lateNoticeKept.load(std::memory_order_relaxed))
        return;
    (void)giveLateNotice(hold.token(), mayWait);
}

void CAudioParam::setString(int32_t group, int32_t element, const CString* text, const void* originator,
                            CAudioParamChangeRecorder* undo, CAudioParamChangeQueue* queue)
{
    // The item is made before the lock is taken: the lock is held for the write alone.
    CAudioParamData local;
    // A null text is stored as the empty string.
    const double id = local.addString(text != nullptr ? *text : CString::emptyString);
    CAudioParamScopedLock hold(this, nullptr);
    CAudioParamLockScope& scope = *hold.token();
    // Tested under the lock, since setValuesByName can change the definition; a parameter that
    // holds no strings ignores the write.
    if (info.isValid && info.dataType == CAudioParamInfo::kDataTypeString) {
        CAudioParamChange change;
        change.groupIndex = group;
        change.elementStart = element;
        change.elementCount = 1;
        change.origin = originator;
        change.layout = infoLayout();
        change.values = &id;
        change.items = &local;
        CAudioParamChangeContext context;
        context.undo = undo;
        context.queue = queue;
        setValues(&change, &scope, &context);
    }
}

// Gives the element's first component, falling back from the group to the same place in the
// template row, then to the template's first value, then to 0. Example with size 2, 3 elements in
// the group and 10 template values: element 1 reads group value 2, element 4 reads template value
// 8, and element 9 reads template value 0.
double CAudioParam::elementValue(const CAudioParamStorage& storage, int32_t group, int32_t element)
{
    if (!storage.isLayoutSet)
        return 0.0;
    const int64_t size = storage.layout.elementSize > 0 ? storage.layout.elementSize : 1;
    if (group >= 0 && group < storage.groupCount && element >= 0 && element < storage.elementCounts[group])
        return storage.groupValues[group][element * size];
    if (element >= 0 && element * size < storage.defaultValues.count())
        return storage.defaultValues[static_cast<int32_t>(element * size)];
    return storage.defaultValues.count() > 0 ? storage.defaultValues[0] : 0.0;
}

CString* CAudioParam::getString(CString* result, int32_t group, int32_t element)
{
    // Under the lock: another thread's write removes the item it replaces, and the text
    // must not go while it is copied.
    CLockScope hold(lock);
    if (!info.isValid || info.dataType != CAudioParamInfo::kDataTypeString) {
        *result = CString::emptyString;
        return result;
    }
    *result = values.items.getString(CAudioParamData::idOfValue(elementValue(values, group, element)));
    return result;
}

// Puts values back to their defaults: every group for a negative group, one whole group for
// element -1, otherwise a single element. A group that is not held is left alone.
void CAudioParam::setGroupValues(int32_t group, int32_t element, CAudioParamLockScope* token,
                                 const CAudioParamChangeContext* context, bool useFirstDefault)
{
    CAudioParamScopedLock hold(this, token);
    if (!info.isValid || group >= values.groupCount)
        return;
    if (group < 0 || element == -1)
        resetGroups(group, *hold.token(), context);
    else
        resetElement(group, element, *hold.token(), context, useFirstDefault);
}

void CAudioParam::resetGroups(int32_t group, CAudioParamLockScope& scope, const CAudioParamChangeContext* context)
{
    // Whole groups: the defaults' group, or nothing where the defaults hold none.
    CAudioParamChange change;
    change.origin = this;
    const int32_t first = group < 0 ? 0 : group;
    // The longer of the two counts sets the end: with 4 groups held and 2 in the defaults, groups
    // 0 to 3 are written, so 2 and 3 do not keep their old values.
    const int32_t end = group < 0 ? (values.groupCount > defaults.groupCount ? values.groupCount
                                                                             : defaults.groupCount)
                                  : group + 1;
    for (int32_t g = first; g < end; ++g) {
        defaults.describeGroup(g, change);
        setValues(&change, &scope, context);
    }
}

void CAudioParam::resetElement(int32_t group, int32_t element, CAudioParamLockScope& scope,
                               const CAudioParamChangeContext* context, bool useFirstDefault)
{
    // The elements missing before it come from the template row, one change each, then the
    // element itself from the defaults.
    CAudioParamChange change;
    change.origin = this;
    const int32_t size = values.layout.elementSize > 0 ? values.layout.elementSize : 1;
    const int32_t templateElements = values.defaultValues.count() / size;
    int32_t current = values.elementCounts[group];
    // Lowering the start to the element limits the loop to what is missing. With 1 element held
    // and element 3 asked for, it writes 1 and 2; with 5 held it writes none. Each write begins at
    // the group's present end, so setValues finds no gap to fill.
    if (values.isLayoutSet && current > element)
        current = element;
    const double zeros[1] = {0.0};
    while (current < element) {
        change.groupIndex = group;
        change.elementStart = current;
        change.elementCount = 1;
        change.truncate = false;
        change.layout = values.layout;
        change.items = &values.items;
        change.values = templateElements == 0 ? zeros
                        : values.defaultValues.data() +
                              static_cast<int64_t>(current < templateElements ? current : 0) * size;
        setValues(&change, &scope, context);
        ++current;
    }
    // With useFirstDefault the value comes from element 0 of group 0, whichever position is being
    // reset.
    const int32_t sourceGroup = useFirstDefault ? 0 : group;
    const int32_t sourceElement = useFirstDefault ? 0 : element;
    change.groupIndex = group;
    change.elementStart = element;
    change.elementCount = 1;
    change.truncate = false;
    // The defaults may hold fewer groups or elements than the values; a position they lack takes
    // the template row instead, and the row's first element when it lies past the row's end.
    if (defaults.isLayoutSet && sourceGroup < defaults.groupCount && sourceElement >= 0 &&
        sourceElement < defaults.elementCounts[sourceGroup]) {
        // The offset counts in the defaults' own element size, because the row read here is laid
        // out by that and not by the current values' layout.
        const int32_t defaultsSize = defaults.layout.elementSize > 0 ? defaults.layout.elementSize : 1;
        change.layout = defaults.layout;
        change.items = &defaults.items;
        change.values = defaults.groupValues[sourceGroup] + static_cast<int64_t>(sourceElement) * defaultsSize;
    } else {
        change.layout = values.layout;
        change.items = &values.items;
        change.values = templateElements == 0 ? zeros
                        : values.defaultValues.data() +
                              static_cast<int64_t>(sourceElement >= 0 && sourceElement < templateElements
                                                       ? sourceElement
                                                       : 0) * size;
    }
    setValues(&change, &scope, context);
}

// Takes over a new definition, links its registry and writes its default groups. True when the
// definition was already in place or nothing was refused; false when it could not be copied or the
// watch saw a refusal on the way.
bool CAudioParam::setValuesByName(const CAudioParamInfo* newInfo, CAudioParamLockScope* token,
                                  const CAudioParamChangeContext* context)
{
    const CRefusalWatch watch;
    // A registry reacting to the default writes below may apply a preset, which takes other
    // parameters' locks: the scope takes the order lock whenever a registry may be linked.
    if (!newInfo->registryName.isEmpty() && newInfo->elementSize == 1 &&
        newInfo->dataType == CAudioParamInfo::kDataTypeNumeric)
        requireOrderLock();
    CAudioParamScopedLock hold(this, token);
    CAudioParamLockScope& scope = *hold.token();
    // The same name, element size and data type count as the same definition: the current values
    // stay, and other differences, such as new default groups, are not taken over.
    if (info.isValid && info.paramName == newInfo->paramName && info.elementSize == newInfo->elementSize &&
        info.dataType == newInfo->dataType) {
        return true;
    }
    // Kept aside because assign may replace it. The revision rises by one on failure too, so a
    // reader that compares revisions also notices a definition turned invalid.
    const int32_t revision = info.revision;
    if (!info.assign(*newInfo)) {
        info.isValid = false;
        info.revision = revision + 1;
        return false;
    }
    info.revision = revision + 1;
    info.isValid = true;

    // Cleared first, so that no link from the previous definition survives. It stays null unless
    // the parameter is numeric with one component and the name leads to an object that is a
    // registry listener.
    registry = nullptr;
    if (!info.registryName.isEmpty() && info.elementSize == 1 && info.dataType == CAudioParamInfo::kDataTypeNumeric &&
        collector != nullptr)
        registry = dynamic_cast<CAudioParamRegistryListener*>(collector->findObject(info.registryName));

    // Queue, direct flag and time are carried over, but not the caller's undo recorder, so the
    // default writes add nothing to an undo step.
    CAudioParamChangeContext writeContext;
    if (context != nullptr) {
        writeContext.queue = context->queue;
        writeContext.direct = context->direct;
        writeContext.time = context->time;
    }
    const CAudioParamLayout layout = infoLayout();
    for (int32_t i = 0; i < info.defGroups.count(); ++i) {
        const CSmallArray<double, 16>& groupValues = info.defGroups[i]->values;
        CAudioParamChange change;
        // The first default group travels as the reset and has to come first, since a reset
        // replaces all values and would wipe groups written before it. Later groups keep their own
        // index. With element size 2, a group of 6 values makes 3 elements.
        change.groupIndex = i == 0 ? CAudioParamChange::kResetGroup : i;
        change.elementStart = 0;
        change.elementCount = info.elementSize > 0 ? groupValues.count() / info.elementSize : 0;
        change.truncate = true;
        change.origin = this;
        change.layout = layout;
        change.values = groupValues.count() > 0 ? groupValues.data() : nullptr;
        change.items = &info.dataItems;
        setValues(&change, &scope, &writeContext);
        // The defaults take the same change by a plain store that tells nobody; resetGroups and
        // resetElement read them later.
        defaults.storeValues(change);
    }
    return !watch.refused();
}

// Sets the linked preset names to "User" in the given group. linkLock keeps the list unchanged
// while the names are locked one after another.
void CAudioParam::setAsUser(int32_t group, CAudioParamChangeRecorder* undo)
{
    const CString user("User");
    CLockScope linkHold(linkLock);
    for (int32_t k = 0; k < linkedPresetNames.count(); ++k) {
        CAudioParam* presetName = linkedPresetNames[k];
        CAudioParamScopedLock hold(presetName, nullptr);
        CAudioParamLockScope& scope = *hold.token();
        const CAudioParamInfo& nameInfo = presetName->info;
        if (nameInfo.isValid && nameInfo.dataType == CAudioParamInfo::kDataTypeString) {
            const CAudioParamStorage& stored = presetName->values;
            double value = 0.0;
            // The group's first value counts, or the template's first value when the group is
            // empty or not held.
            if (stored.isLayoutSet)
                value = group >= 0 && group < stored.groupCount && stored.elementCounts[group] > 0
                            ? stored.groupValues[group][0]
                            : (stored.defaultValues.count() > 0 ? stored.defaultValues[0] : 0.0);
            // A name that already reads "User" is not written again, which spares its listeners a
            // change and the recorder an undo entry.
            if (stored.items.getString(CAudioParamData::idOfValue(value)) != user) {
                CAudioParamData local;
                const double id = local.addString(user);
                CAudioParamChange change;
                change.groupIndex = group;
                change.elementStart = 0;
                change.elementCount = 1;
                change.origin = this;
                change.layout = presetName->infoLayout();
                change.values = &id;
                change.items = &local;
                CAudioParamChangeContext context;
                context.undo = undo;
                presetName->setValues(&change, &scope, &context);
            }
        }
    }
}

// Attaches the filter and at once runs it over the present state, first the template row as a
// reset and then each held group, so its results do not wait for the next write. Only the new
// filter runs here; the other receivers hear nothing.
void CAudioParam::addFilter(CAudioParamFilter* filter, double time)
{
    filters.append(filter);
    requireOrderLock();
    CAudioParamChange change;
    change.groupIndex = CAudioParamChange::kResetGroup;
    change.elementStart = 0;
    change.elementCount = templateElementCount();
    change.truncate = true;
    change.origin = this;
    change.layout = infoLayout();
    change.values = values.defaultValues.count() > 0 ? values.defaultValues.data() : nullptr;
    change.items = &values.items;
    CAudioParamChangeContext context;
    context.direct = true;
    context.time = time;
    filter->run(this, &change, &context);
    for (int32_t g = 0; g < values.groupCount; ++g) {
        change.groupIndex = g;
        change.elementCount = values.elementCounts[g];
        change.values = change.elementCount > 0 ? values.groupValues[g] : nullptr;
        CAudioParamChangeContext fresh;
        fresh.direct = true;
        fresh.time = time;
        filter->run(this, &change, &fresh);
    }
}

void CAudioParam::addLinkedPresetName(CAudioParam* presetName)
{
    CLockScope hold(lock);
    CLockScope linkHold(linkLock);
    // A second entry for the same name would make setAsUser lock and compare it twice.
    for (CAudioParam* linked : linkedPresetNames)
        if (linked == presetName)
            return;
    // The flag is set before the link is added and under this parameter's lock, as lockScope
    // relies on: a scope that saw it unset meets no new link before it ends.
    requireOrderLock();
    linkedPresetNames.append(presetName);
}

// --- module bindings

void CAudioParam::releaseBinding(CAudioParamModuleBinding* binding)
{
    // Walking the links instead of the records lets the head be removed like any other. A binding
    // that is not in the list is left untouched.
    for (CAudioParamModuleBinding** link = &bindings; *link != nullptr; link = &(*link)->poolLink) {
        if (*link == binding) {
            *link = binding->poolLink;
            // One link field serves both lists, so it may be overwritten only after the line above
            // has used it to close the used list. The record goes to the head of the free list and
            // its memory stays in its block.
            binding->poolLink = freeBindings;
            freeBindings = binding;
            return;
        }
    }
}

int32_t CAudioParam::templateElementCount() const
{
    // Counts whole elements only: 7 values with element size 2 give 3. The test also keeps an
    // element size of 0 from being a divisor.
    return values.layout.elementSize > 0 ? values.defaultValues.count() / values.layout.elementSize : 0;
}

CAudioParamLayout CAudioParam::infoLayout() const
{
    return info.layout();
}

} // namespace brv
