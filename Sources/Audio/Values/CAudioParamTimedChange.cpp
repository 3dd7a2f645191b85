#include "Audio/Values/CAudioParamTimedChange.h"

#include <cstring>

namespace brv {

CAudioParamTimedChange* CAudioParamTimedChange::create(CAudioParam* parameter, const CAudioParamChange& change,
                                                       double time)
{
    CAudioParamTimedChange* record = new CAudioParamTimedChange();
    record->time = time;
    record->parameter = parameter;
    record->change = change;
    record->change.values = nullptr;
    record->change.items = &record->items;
    if (change.elementCount > 0 && change.layout.elementSize > 0) {
        const int64_t n = int64_t{change.elementCount} * change.layout.elementSize;
        if (n > CAudioParamLayout::kMaxValues || !record->values.reset(static_cast<int32_t>(n))) {
            delete record;
            return nullptr;
        }
        record->writeValues(change, 0);
    }
    record->pointAtValues();
    return record;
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
    const int64_t o = change.layout.elementSize;
    const int64_t u = in.elementStart;
    const int64_t v = change.elementStart;
    const int64_t n = in.elementCount;
    const int64_t m = change.elementCount;
    if (o < 1 || u < 0 || n < 0)
        return false;

    if (u > v) {
        // The change starts inside the record or right after its last element.
        if (u > v + m)
            return false;
        const int64_t w = u - v;
        const int64_t grown = w + n;
        if (grown * o > CAudioParamLayout::kMaxValues)
            return false;
        // The buffer grows first (keeping its values), so that a failed allocation leaves
        // the record as it was.
        if (grown > m && !values.resize(static_cast<int32_t>(grown * o)))
            return false;
        releaseItems(static_cast<int32_t>(w), static_cast<int32_t>(grown < m ? grown : m));
        if (grown > m)
            change.elementCount = static_cast<int32_t>(grown);
        writeValues(in, static_cast<int32_t>(w));
        if (in.truncate) {
            change.elementCount = static_cast<int32_t>(grown);
            change.truncate = true;
            values.resize(static_cast<int32_t>(grown * o));
        }
        pointAtValues();
        return true;
    }

    if (in.truncate) {
        // The change starts at or before the record and ends the group: it replaces the
        // record's range entirely.
        if (n * o > CAudioParamLayout::kMaxValues)
            return false;
        if (n > m && !values.resize(static_cast<int32_t>(n * o)))
            return false;
        releaseItems(0, static_cast<int32_t>(m));
        values.resize(static_cast<int32_t>(n * o));
        change.elementStart = static_cast<int32_t>(u);
        change.elementCount = static_cast<int32_t>(n);
        change.truncate = true;
        writeValues(in, 0);
        pointAtValues();
        return true;
    }

    // The change starts at or before the record and does not end the group.
    if (v > u + n)
        return false;
    const int64_t offset = v - u;           // the record's start relative to the change
    const int64_t end = offset + m;         // the record's end relative to the change
    if (end > n) {
        // The record reaches beyond the change: its tail stays behind the new values.
        if (end * o > CAudioParamLayout::kMaxValues)
            return false;
        if (!values.resize(static_cast<int32_t>(end * o)))
            return false;
        // The record's elements from keepFrom on move behind the change's values (to element
        // n, never before where they were), the overwritten ones lose their items, and the
        // change's values fill the front.
        const int64_t keepFrom = n - offset;
        releaseItems(0, static_cast<int32_t>(keepFrom));
        std::memmove(values.data() + n * o, values.data() + keepFrom * o,
                     sizeof(double) * static_cast<size_t>((m - keepFrom) * o));
        writeValues(in, 0);
        change.elementCount = static_cast<int32_t>(end);
    } else {
        // The change covers the whole record.
        if (n * o > CAudioParamLayout::kMaxValues)
            return false;
        if (n > m && !values.resize(static_cast<int32_t>(n * o)))
            return false;
        releaseItems(0, static_cast<int32_t>(m));
        values.resize(static_cast<int32_t>(n * o));
        writeValues(in, 0);
        change.elementCount = static_cast<int32_t>(n);
    }
    change.elementStart = static_cast<int32_t>(u);
    pointAtValues();
    return true;
}

} // namespace brv
