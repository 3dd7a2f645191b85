#define BRV_SOURCE_FILE "Sources/Audio/Params/CAudioParam.cpp"

// The stored values of CAudioParam: the block a preset keeps per parameter (the parameter's
// name, then the stored form of its value storage), read back into the defaults, the whole
// values, one group, one element or the template row; and the defaults written where a
// preset holds nothing.

#include <cstring>

#include "Audio/Params/CAudioParam.h"
#include "Audio/Values/CAudioParamChange.h"
#include "Audio/Values/CAudioParamChangeContext.h"
#include "Audio/Values/CAudioParamChangeRecorder.h"
#include "Audio/Params/CAudioParamLockScope.h"
#include "Audio/Params/CAudioParamScopedLock.h"
#include "Audio/Values/CAudioParamValueBuffer.h"
#include "Core/Base/CDataBuffer.h"
#include "Core/Base/CDebugLog.h"
#include "Core/Streams/CMemoryReader.h"
#include "Core/Streams/CMemoryWriteBuffer.h"

namespace brv {

namespace {

// Reads a storage's stored form into a scratch storage of target's layout and, only when the
// whole form was read, clamps it into info's range and makes it target's groups: a damaged
// block leaves target exactly as it was. The template row and the layout of target stay,
// as they do when a stored form is read in place.
[[nodiscard]] CErrorChain* loadReplacing(CAudioParamStorage& target, CInputStream& input, const CAudioParamInfo& info)
{
    CAudioParamStorage scratch;
    scratch.clear(target.layout);
    if (CErrorChain* chain = scratch.load(input))
        return chain;
    scratch.clampValues(info);

    CAudioParamChange change;
    change.elementStart = 0;
    change.truncate = true;
    change.layout = target.layout;
    change.items = &scratch.items;
    for (int32_t g = 0; g < scratch.groupCount; ++g) {
        change.groupIndex = g;
        change.elementCount = scratch.elementCounts[g];
        change.values = change.elementCount > 0 ? scratch.groupValues[g] : nullptr;
        target.storeValues(change);
    }
    target.setGroupCount(scratch.groupCount);
    return nullptr;
}

} // namespace

void CAudioParam::saveValues(CDataBuffer* output, CAudioParamLockScope* token, int32_t group, int32_t prefixLength)
{
    // Saving changes nothing, so there is nothing to defer: the lock alone is enough.
    if (token == nullptr)
        lock.enter();

    CMemoryWriteBuffer buffer;
    const CString& fullName = info.paramName;
    CString storedName;
    if (prefixLength <= 0)
        storedName = fullName;
    else if (fullName.length() > prefixLength)
        storedName = fullName.mid(prefixLength, -1);
    // A block whose name could not be written would not read back: the values follow only
    // a written name. Whatever was written is handed over all the same.
    CErrorChain* chain = buffer.writeString(storedName);
    if (chain == nullptr)
        chain = values.save(buffer, group);
    if (chain != nullptr) {
        chain = BRV_PASS(chain, CString::emptyString);
        CErrorChain::logAndFree(chain);
    }
    if (CErrorChain* taking = buffer.takeData(*output, false))
        CErrorChain::logAndFree(BRV_PASS(taking, CString::emptyString));

    if (token == nullptr)
        lock.leave();
}

CErrorChain* CAudioParam::loadValues(const CDataBuffer* block, CAudioParamLockScope* token, bool toDefaults,
                                     const CAudioParamChangeContext* context, int32_t group, int32_t element,
                                     bool truncate)
{
    CAudioParamScopedLock hold(this, token);
    CAudioParamLockScope& scope = *hold.token();

    CMemoryReader reader(block != nullptr ? block->data() : nullptr, block != nullptr ? block->size() : 0);
    // The stored name is read past, not used: the block is read into this parameter.
    CString storedName;
    if (CErrorChain* chain = reader.readString(storedName))
        return BRV_PASS(chain, CString::emptyString);

    if (toDefaults) {
        // Nothing is notified: the defaults are only read when values are reset.
        if (CErrorChain* chain = loadReplacing(defaults, reader, info))
            return BRV_PASS(chain, CString::emptyString);
        return nullptr;
    }
    if (group == -1)
        return loadAllGroups(reader, scope, context);
    return loadOneValue(reader, scope, context, group, element, truncate);
}

CErrorChain* CAudioParam::loadAllGroups(CInputStream& reader, CAudioParamLockScope& scope,
                                        const CAudioParamChangeContext* context)
{
    CAudioParamChangeRecorder* undo = context != nullptr ? context->undo : nullptr;
    const int32_t oldCount = values.groupCount;
    if (undo != nullptr)
        for (int32_t g = 0; g < oldCount; ++g)
            undo->recordBefore(*name, g, values, false);
    if (CErrorChain* chain = loadReplacing(values, reader, info))
        return BRV_PASS(chain, CString::emptyString);
    const int32_t newCount = values.groupCount;
    if (undo != nullptr) {
        for (int32_t g = oldCount; g < newCount; ++g)
            undo->recordBefore(*name, g, values, true);
        for (int32_t g = 0; g < newCount; ++g)
            undo->recordAfter(*name, g, values, false);
        for (int32_t g = newCount; g < oldCount; ++g)
            undo->recordAfter(*name, g, values, true);
    }

    // The values are stored; each group is announced as a whole-group change.
    CAudioParamChange change;
    change.elementStart = 0;
    change.truncate = true;
    change.origin = this;
    change.layout = values.layout;
    change.items = &values.items;
    for (int32_t g = 0; g < newCount; ++g) {
        change.groupIndex = g;
        change.elementCount = values.elementCounts[g];
        change.values = change.elementCount > 0 ? values.groupValues[g] : nullptr;
        propagateChange(&change, &scope, context, true);
    }
    // Groups the block no longer holds are announced empty; the registry reacts to
    // values, and a vanished group has none.
    change.elementCount = 0;
    change.values = nullptr;
    for (int32_t g = newCount; g < oldCount; ++g) {
        change.groupIndex = g;
        propagateChange(&change, &scope, context, false);
    }
    return nullptr;
}

CErrorChain* CAudioParam::loadOneValue(CInputStream& reader, CAudioParamLockScope& scope,
                                       const CAudioParamChangeContext* context, int32_t group, int32_t element,
                                       bool truncate)
{
    CAudioParamStorage scratch;
    scratch.clear(infoLayout());
    if (CErrorChain* chain = scratch.load(reader))
        return BRV_PASS(chain, CString::emptyString);
    scratch.clampValues(info);

    if (!scratch.isLayoutSet || scratch.groupCount < 1 || scratch.elementCounts[0] < 1) {
        // The block holds no value: the defaults stand in for it.
        loadElement(group, element, truncate, &scope, context);
        return nullptr;
    }

    CAudioParamChange change;
    change.origin = this;
    change.layout = scratch.layout;
    change.items = &scratch.items;
    change.values = scratch.groupValues[0];
    if (element == -1) {
        change.groupIndex = group;
        change.elementStart = 0;
        change.elementCount = scratch.elementCounts[0];
        change.truncate = true;
        setValues(&change, &scope, context);
    } else if (group != CAudioParamChange::kResetGroup) {
        change.groupIndex = group;
        change.elementStart = element;
        change.elementCount = 1;
        change.truncate = truncate;
        setValues(&change, &scope, context);
    } else if (element <= 0) {
        // The template row, and with it group 0, become the single stored element.
        change.groupIndex = CAudioParamChange::kResetGroup;
        change.elementStart = 0;
        change.elementCount = 1;
        change.truncate = true;
        setValues(&change, &scope, context);
    } else {
        appendTemplateElement(scratch, element, scope, context);
    }
    return nullptr;
}

void CAudioParam::appendTemplateElement(CAudioParamStorage& scratch, int32_t element,
                                        CAudioParamLockScope& scope, const CAudioParamChangeContext* context)
{
    // Template-row elements arrive one by one, in order: element e extends a row of e.
    const int32_t expected = templateElementCount();
    if (element != expected) {
        debugLogFormat("Unexpected LoadElement %i (expected %i), param '%s'.", element, expected,
                       name->narrowed().text8());
        return;
    }
    const int32_t size = scratch.layout.elementSize;
    CAudioParamValueBuffer<4> row;
    if (!row.reset((element + 1) * size))
        return;
    double* out = row.data();
    std::memcpy(out, values.defaultValues.data(), sizeof(double) * static_cast<size_t>(element * size));
    std::memcpy(out + element * size, scratch.groupValues[0], sizeof(double) * static_cast<size_t>(size));
    if (scratch.layout.holdsItems()) {
        // Every id of the row must name an item of the set the change carries.
        for (int32_t k = 0; k < element * size; ++k)
            out[k] = scratch.items.copyItem(CAudioParamData::idOfValue(out[k]), values.items);
    }
    CAudioParamChange change;
    change.origin = this;
    change.layout = scratch.layout;
    change.items = &scratch.items;
    change.groupIndex = CAudioParamChange::kResetGroup;
    change.elementStart = 0;
    change.elementCount = element + 1;
    change.truncate = true;
    change.values = out;
    setValues(&change, &scope, context);
}

void CAudioParam::loadElement(int32_t group, int32_t element, bool truncate, CAudioParamLockScope* token,
                              const CAudioParamChangeContext* context)
{
    CAudioParamScopedLock hold(this, token);
    CAudioParamLockScope& scope = *hold.token();

    const int32_t size = values.layout.elementSize > 0 ? values.layout.elementSize : 1;
    const int32_t templateCount = templateElementCount();
    const double* templateRow = templateCount > 0 ? values.defaultValues.data() : nullptr;
    // The information's first default group, the defaults of the template row.
    const CSmallArray<double, 16>* firstDefaults = info.defGroups.count() > 0 ? &info.defGroups[0]->values : nullptr;
    const int32_t firstDefaultCount = firstDefaults != nullptr ? firstDefaults->count() / size : 0;

    CAudioParamChange change;
    change.elementStart = 0;
    change.truncate = true;
    change.origin = this;
    change.layout = values.layout;
    change.items = &values.items;

    if (group < 0) {
        // Every group: group 0 takes the template row, every other group is emptied.
        const int32_t groups = values.groupCount > 1 ? values.groupCount : 1;
        for (int32_t g = 0; g < groups; ++g) {
            change.groupIndex = g;
            change.elementCount = g == 0 ? templateCount : 0;
            change.values = g == 0 ? templateRow : nullptr;
            setValues(&change, &scope, context);
        }
    } else if (element == -1) {
        if (group == CAudioParamChange::kResetGroup) {
            // Without a default group there is no template row to write.
            if (firstDefaults != nullptr) {
                change.groupIndex = group;
                change.elementCount = firstDefaultCount;
                change.values = firstDefaultCount > 0 ? firstDefaults->data() : nullptr;
                change.items = &info.dataItems;
                setValues(&change, &scope, context);
            }
        } else if (group == 0) {
            change.groupIndex = 0;
            change.elementCount = templateCount;
            change.values = templateRow;
            setValues(&change, &scope, context);
        } else {
            change.groupIndex = group;
            change.elementCount = 0;
            change.values = nullptr;
            setValues(&change, &scope, context);
        }
    } else if (group != CAudioParamChange::kResetGroup) {
        // One element takes the template row's first element, whichever element it is; a
        // parameter without a template row has no default to give.
        if (templateRow != nullptr) {
            change.groupIndex = group;
            change.elementStart = element;
            change.elementCount = 1;
            change.truncate = truncate;
            change.values = templateRow;
            setValues(&change, &scope, context);
        }
    } else if (element <= 0) {
        if (firstDefaultCount > 0) {
            change.groupIndex = CAudioParamChange::kResetGroup;
            change.elementCount = 1;
            change.values = firstDefaults->data();
            change.items = &info.dataItems;
            setValues(&change, &scope, context);
        }
    } else if (element != templateCount) {
        debugLogFormat("Unexpected Element %i (expected %i), param '%s'.", element, templateCount,
                       name->narrowed().text8());
    } else if (firstDefaultCount > 0) {
        CAudioParamValueBuffer<4> row;
        CAudioParamData rowItems;
        if (row.reset((element + 1) * size)) {
            double* out = row.data();
            std::memcpy(out, templateRow, sizeof(double) * static_cast<size_t>(element * size));
            const int32_t from = element < firstDefaultCount ? element : 0;
            std::memcpy(out + element * size, firstDefaults->data() + from * size,
                        sizeof(double) * static_cast<size_t>(size));
            if (values.layout.holdsItems()) {
                // The template ids stay valid in a copy of the values' items; the appended
                // default becomes a copy of the information's item in it.
                rowItems.assign(values.items);
                out[element * size] =
                    rowItems.copyItem(CAudioParamData::idOfValue(out[element * size]), info.dataItems);
                change.items = &rowItems;
            }
            change.groupIndex = CAudioParamChange::kResetGroup;
            change.elementCount = element + 1;
            change.values = out;
            setValues(&change, &scope, context);
        }
    }
}

} // namespace brv
