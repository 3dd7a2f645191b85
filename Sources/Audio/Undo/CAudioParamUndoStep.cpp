/*
 * Records what a change did to parameter groups, and compares, merges and copies such records. The
 * parameter writes call recordBefore and then recordAfter; both read the storage through
 * recordedCount and copyValues, which turn a group into a count, an array of values and, for texts
 * and raw data, items owned by the row. Since a row refers to nothing in the storage, it stays
 * valid when the parameter changes. The history then uses changesNothing, coversSameRows and
 * takeAfterStates to discard a step or fold it into the one before.
 */
#include "Audio/Undo/CAudioParamUndoStep.h"

#include <cstring>

#include "Audio/Values/CAudioParamDataItem.h"
#include "Audio/Values/CAudioParamStorage.h"

namespace brv {

namespace {

/// The element count a recording keeps for group: none when the group is recorded as
/// empty, when the storage has no layout yet or does not reach the group.
int32_t recordedCount(int32_t group, const CAudioParamStorage& storage, bool noValues)
{
    // The group is checked against the range before it indexes the storage's arrays; a group
    // beyond the end counts as empty instead of failing.
    if (noValues || !storage.isLayoutSet || group < 0 || group >= storage.groupCount)
        return 0;
    int32_t count = storage.elementCounts[group];
    if (count <= 0 || storage.groupValues[group] == nullptr)
        return 0;
    return count;
}

/// Copies count elements of values into out; item ids are cloned from source into items.
void copyValues(CSmallArray<double, 16>& out, const double* values, int32_t count, const CAudioParamLayout& layout,
                const CAudioParamData& source, CAudioParamData& items)
{
    int32_t size = layout.elementSize > 0 ? layout.elementSize : 1;
    // Resized even for a count of 0, which clears values left from an earlier recording; values
    // may be null in that case, as it is not read. Three elements of size 2 give 6 values.
    out.resize(count * size);
    if (count == 0)
        return;
    if (!layout.holdsItems()) {
        std::memcpy(out.data(), values, sizeof(double) * static_cast<size_t>(count * size));
        return;
    }
    // An id is valid only within the items that issued it, so each item is copied and the id of
    // the copy is stored in place of the original.
    for (int32_t i = 0; i < count; ++i)
        out[i] = static_cast<double>(items.copyItem(CAudioParamData::idOfValue(values[i]), source));
}

/// Removes from items every item that the after ids of row name.
void dropAfterItems(CAudioParamUndoRow& row)
{
    // Real values own no items. For the other layouts, the items of a replaced after state would
    // otherwise pile up in the row with each further recording or merge.
    if (!row.layout.holdsItems())
        return;
    for (int32_t i = 0; i < row.afterCount && i < row.after.count(); ++i)
        row.items.removeItem(CAudioParamData::idOfValue(row.after[i]));
}

} // namespace

CAudioParamUndoEntry::~CAudioParamUndoEntry()
{
    for (CAudioParamUndoRow* row : rows)
        delete row;
}

CAudioParamUndoRow* CAudioParamUndoEntry::findRow(int32_t group) const
{
    for (CAudioParamUndoRow* row : rows) {
        if (row->group == group)
            return row;
    }
    return nullptr;
}

CAudioParamUndoStep::CAudioParamUndoStep(const CString& name, bool mergeFlag, int32_t mergeKey)
    : name(name), mergeFlag(mergeFlag), mergeKey(mergeKey)
{
}

void CAudioParamUndoStep::recordBefore(const CString& paramName, int32_t group, const CAudioParamStorage& storage,
                                       bool noValues)
{
    CAudioParamUndoEntry& entry = entries.findOrInsert(paramName)->value;
    // A later write of the same group must not replace the first state: for 0.2, 0.3, 0.5 within
    // one step, undo has to return to 0.2.
    if (entry.findRow(group) != nullptr)
        return;
    CAudioParamUndoRow* row = new CAudioParamUndoRow();
    row->group = group;
    row->layout = storage.layout;
    row->afterCount = 0;
    row->beforeCount = recordedCount(group, storage, noValues);
    // The count is worked out first because groupValues may be indexed only when it is above 0;
    // group can be out of range otherwise.
    copyValues(row->before, row->beforeCount > 0 ? storage.groupValues[group] : nullptr, row->beforeCount,
               row->layout, storage.items, row->items);
    entry.rows.append(row);
}

void CAudioParamUndoStep::recordAfter(const CString& paramName, int32_t group, const CAudioParamStorage& storage,
                                      bool noValues)
{
    // Looked up without inserting, so that no row can exist that has an after state but no before
    // state.
    auto* node = entries.find(paramName);
    if (node == nullptr)
        return;
    CAudioParamUndoRow* row = node->value.findRow(group);
    // Both value arrays of a row are read with its single layout, so values in another layout
    // cannot be stored beside the earlier ones.
    if (row == nullptr || storage.layout != row->layout)
        return;
    // Must run before the count and the ids are overwritten, since they are what names the items
    // to remove.
    if (row->afterCount > 0)
        dropAfterItems(*row);
    row->afterCount = recordedCount(group, storage, noValues);
    copyValues(row->after, row->afterCount > 0 ? storage.groupValues[group] : nullptr, row->afterCount, row->layout,
               storage.items, row->items);
}

void CAudioParamUndoStep::collectEditGestures(CSmallArray<CIntMap<CAudioParam*>*, 4>& list)
{
    list.resize(0);
    // Entries without gestures add their empty map too, so the list has one pointer per entry.
    for (auto* node : entries)
        list.append(&node->value.gestures);
}

int32_t CAudioParamUndoStep::rowCount() const
{
    int32_t total = 0;
    for (auto* node : entries)
        total += node->value.rows.count();
    return total;
}

bool CAudioParamUndoRow::holdsSameValue(double before, double after) const
{
    // Exact comparison without a tolerance: the smallest difference counts as a change, and so
    // does NaN, which is unequal even to itself.
    if (!layout.holdsItems())
        return before == after;
    const CAudioParamDataItem* was = items.findItem(CAudioParamData::idOfValue(before));
    const CAudioParamDataItem* is = items.findItem(CAudioParamData::idOfValue(after));
    // With at least one item not found, the pointers are equal only when both are null: two
    // missing items match, a missing and a present one do not.
    if (was == nullptr || is == nullptr)
        return was == is;
    return was->hasSameContent(*is);
}

bool CAudioParamUndoStep::changesNothing() const
{
    for (auto* node : entries) {
        for (const CAudioParamUndoRow* row : node->value.rows) {
            // Equal array lengths let the loop below index both arrays with one counter. A
            // differing element count alone is a change, as when a group is added: 0 before, 1
            // after.
            if (row->beforeCount != row->afterCount || row->before.count() != row->after.count())
                return false;
            for (int32_t i = 0; i < row->before.count(); ++i)
                if (!row->holdsSameValue(row->before[i], row->after[i]))
                    return false;
        }
    }
    return true;
}

bool CAudioParamUndoStep::coversSameRows(const CAudioParamUndoStep& other) const
{
    // Names are unique keys, so equal sizes together with every name being found in other mean
    // that both steps hold the same parameters.
    if (entries.size() != other.entries.size())
        return false;
    for (auto* node : entries) {
        auto* match = other.entries.find(node->key);
        if (match == nullptr || match->value.rows.count() != node->value.rows.count())
            return false;
        // Rows are compared by index, so the same groups recorded in another order do not match;
        // takeAfterStates pairs rows by index too and relies on this. The before counts are not
        // compared, because a merge keeps this step's own.
        for (int32_t i = 0; i < node->value.rows.count(); ++i) {
            const CAudioParamUndoRow& mine = *node->value.rows[i];
            const CAudioParamUndoRow& theirs = *match->value.rows[i];
            if (mine.group != theirs.group || mine.afterCount != theirs.afterCount || mine.layout != theirs.layout)
                return false;
        }
    }
    return true;
}

void CAudioParamUndoStep::takeAfterStates(const CAudioParamUndoStep& other)
{
    for (auto* node : entries) {
        auto* match = other.entries.find(node->key);
        if (match == nullptr)
            continue;
        for (int32_t i = 0; i < node->value.rows.count() && i < match->value.rows.count(); ++i) {
            CAudioParamUndoRow& mine = *node->value.rows[i];
            const CAudioParamUndoRow& theirs = *match->value.rows[i];
            // The old after ids are still needed here to find their items, so this precedes the
            // new count and values.
            dropAfterItems(mine);
            mine.afterCount = theirs.afterCount;
            // Items are copied out of other's row into this one, so the caller may delete other
            // afterwards, as pushState does.
            copyValues(mine.after, theirs.after.data(), theirs.afterCount, mine.layout, theirs.items, mine.items);
        }
    }
}

// The caller owns the result. Rows are appended in their original order, which keeps the copy
// comparable with other steps by coversSameRows.
CAudioParamUndoStep* CAudioParamUndoStep::clone() const
{
    CAudioParamUndoStep* copy = new CAudioParamUndoStep(name, mergeFlag, mergeKey);
    for (auto* node : entries) {
        CAudioParamUndoEntry& entry = copy->entries.findOrInsert(node->key)->value;
        for (const CAudioParamUndoRow* row : node->value.rows) {
            CAudioParamUndoRow* rowCopy = new CAudioParamUndoRow();
            rowCopy->group = row->group;
            rowCopy->layout = row->layout;
            rowCopy->beforeCount = row->beforeCount;
            rowCopy->afterCount = row->afterCount;
            // The items keep their ids, so the copied values need no conversion.
            rowCopy->items.assign(row->items);
            // Sized by the array's real length rather than by beforeCount, as one element may take
            // several values; an empty array skips the copy.
            rowCopy->before.resize(row->before.count());
            if (row->before.count() > 0)
                std::memcpy(rowCopy->before.data(), row->before.data(), sizeof(double) * row->before.count());
            rowCopy->after.resize(row->after.count());
            if (row->after.count() > 0)
                std::memcpy(rowCopy->after.data(), row->after.data(), sizeof(double) * row->after.count());
            entry.rows.append(rowCopy);
        }
    }
    return copy;
}

} // namespace brv
