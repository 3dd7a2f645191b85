#include "Audio/Values/CAudioParamTimedChange.h"

#include <cstring>

#include "Audio/Values/CAudioParamTimedChangePool.h"

namespace brv {

CAudioParamTimedChange* CAudioParamTimedChange::create(CAudioParam* parameter, const CAudioParamChange& change,
                                                       double time)
{
    CAudioParamTimedChange* record = new CAudioParamTimedChange();
    if (record == nullptr)
        return nullptr;
    if (!record->fill(parameter, change, time)) {
        delete record;
        return nullptr;
    }
    return record;
}

bool CAudioParamTimedChange::fill(CAudioParam* newParameter, const CAudioParamChange& in, double newTime)
{
    // A record used before may hold a block (a fold grew it) and items: both go.
    values.release();
    items.clear();
    // An item the record could not copy would read as no item at all.
    const CRefusalWatch watch;
    time = newTime;
    parameter = newParameter;
    change = in;
    change.values = nullptr;
    change.items = &items;
    if (in.elementCount > 0 && in.layout.elementSize > 0) {
        const int64_t n = int64_t{in.elementCount} * in.layout.elementSize;
        if (n > CAudioParamLayout::kMaxValues || !values.reset(static_cast<int32_t>(n)))
            return false;
        writeValues(in, 0);
        if (watch.refused()) {
            items.clear();
            values.release();
            return false;
        }
    }
    pointAtValues();
    return true;
}

bool CAudioParamTimedChange::rewrite(CAudioParam* newParameter, const CAudioParamChange& in, double newTime)
{
    const int64_t n = in.elementCount > 0 && in.layout.elementSize > 0
                          ? int64_t{in.elementCount} * in.layout.elementSize
                          : 0;
    // A record another queue still lists may be read at any moment: never rewritten.
    if (references != 1 || n > kInlineValues || (n > 0 && in.layout.holdsItems()))
        return false;
    // Inline values and no items: the fill cannot fail.
    return fill(newParameter, in, newTime);
}

void CAudioParamTimedChange::retire()
{
    if (pool != nullptr)
        pool->giveBack(this);
    else
        delete this;
}

void CAudioParamTimedChange::writeValues(const CAudioParamChange& source, int32_t at)
{
    const int64_t n = int64_t{source.elementCount} * source.layout.elementSize;
    double* target = values.data() + int64_t{at} * change.layout.elementSize;
    if (n <= 0)
        return;
    if (source.values == nullptr) {
        // A record that names elements without giving their values: they read as 0, which
        // for text and raw data names no item.
        for (int64_t k = 0; k < n; ++k)
            target[k] = 0.0;
        return;
    }
    if (!change.layout.holdsItems()) {
        std::memcpy(target, source.values, sizeof(double) * static_cast<size_t>(n));
        return;
    }
    for (int64_t k = 0; k < n; ++k)
        target[k] = source.items != nullptr
                        ? items.copyItem(CAudioParamData::idOfValue(source.values[k]), *source.items)
                        : 0.0;
}

void CAudioParamTimedChange::releaseItems(int32_t from, int32_t to)
{
    if (!change.layout.holdsItems())
        return;
    const int64_t size = change.layout.elementSize;
    const double* data = values.data();
    for (int64_t k = from * size; k < to * size && k < values.count(); ++k)
        items.removeItem(CAudioParamData::idOfValue(data[k]));
}

void CAudioParamTimedChange::pointAtValues()
{
    change.values = change.elementCount > 0 && values.count() > 0 ? values.data() : nullptr;
}

bool CAudioParamTimedChange::merge(const CAudioParamChange& in)
{
    if (in.layout != change.layout)
        return false;
    const int64_t size = change.layout.elementSize;     // values per element
    const int64_t inStart = in.elementStart;
    const int64_t start = change.elementStart;          // the record's
    const int64_t inCount = in.elementCount;
    const int64_t count = change.elementCount;          // the record's
    if (size < 1 || inStart < 0 || inCount < 0)
        return false;

    if (inStart > start) {
        // The change starts inside the record or right after its last element.
        if (inStart > start + count)
            return false;
        const int64_t at = inStart - start;            // where the change lands in the record
        const int64_t grown = at + inCount;
        if (grown * size > CAudioParamLayout::kMaxValues)
            return false;
        // The buffer grows first (keeping its values), so that a failed allocation leaves
        // the record as it was.
        if (grown > count && !values.resize(static_cast<int32_t>(grown * size)))
            return false;
        releaseItems(static_cast<int32_t>(at), static_cast<int32_t>(grown < count ? grown : count));
        if (grown > count)
            change.elementCount = static_cast<int32_t>(grown);
        writeValues(in, static_cast<int32_t>(at));
        if (in.truncate) {
            change.elementCount = static_cast<int32_t>(grown);
            change.truncate = true;
            values.resize(static_cast<int32_t>(grown * size));
        }
        pointAtValues();
        return true;
    }

    if (in.truncate) {
        // The change starts at or before the record and ends the group: it replaces the
        // record's range entirely.
        if (inCount * size > CAudioParamLayout::kMaxValues)
            return false;
        if (inCount > count && !values.resize(static_cast<int32_t>(inCount * size)))
            return false;
        releaseItems(0, static_cast<int32_t>(count));
        values.resize(static_cast<int32_t>(inCount * size));
        change.elementStart = static_cast<int32_t>(inStart);
        change.elementCount = static_cast<int32_t>(inCount);
        change.truncate = true;
        writeValues(in, 0);
        pointAtValues();
        return true;
    }

    // The change starts at or before the record and does not end the group.
    if (start > inStart + inCount)
        return false;
    const int64_t offset = start - inStart;   // the record's start relative to the change
    const int64_t end = offset + count;       // the record's end relative to the change
    if (end > inCount) {
        // The record reaches beyond the change: its tail stays behind the new values.
        if (end * size > CAudioParamLayout::kMaxValues)
            return false;
        if (!values.resize(static_cast<int32_t>(end * size)))
            return false;
        // The record's elements from keepFrom on move behind the change's values (to element
        // inCount, never before where they were), the overwritten ones lose their items, and
        // the change's values fill the front.
        const int64_t keepFrom = inCount - offset;
        releaseItems(0, static_cast<int32_t>(keepFrom));
        std::memmove(values.data() + inCount * size, values.data() + keepFrom * size,
                     sizeof(double) * static_cast<size_t>((count - keepFrom) * size));
        writeValues(in, 0);
        change.elementCount = static_cast<int32_t>(end);
    } else {
        // The change covers the whole record.
        if (inCount * size > CAudioParamLayout::kMaxValues)
            return false;
        if (inCount > count && !values.resize(static_cast<int32_t>(inCount * size)))
            return false;
        releaseItems(0, static_cast<int32_t>(count));
        values.resize(static_cast<int32_t>(inCount * size));
        writeValues(in, 0);
        change.elementCount = static_cast<int32_t>(inCount);
    }
    change.elementStart = static_cast<int32_t>(inStart);
    pointAtValues();
    return true;
}

} // namespace brv
