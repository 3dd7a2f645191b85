/*
 * Keeps a parameter's values as one block of doubles per group, beside element counts, default
 * values and, for text and raw layouts, a set of items that the doubles name by id. Writes come
 * through storeValues, which either resets layout and defaults or edits one group. Save and load
 * carry the groups through a stream; saveForInterface and loadForInterface do the same for a
 * single change record. Blocks of removed groups can wait in a spare list, which reserveRoom also
 * fills ahead, and resizeGroupArray draws on it. A layout must be set before values are stored or
 * loaded.
 */
#include "Audio/Values/CAudioParamStorage.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "Audio/Values/CAudioParamChange.h"
#include "Audio/Values/CAudioParamChangeBuffer.h"
#include "Audio/Values/CAudioParamDataItem.h"
#include "Audio/Values/CAudioParamInfo.h"
#include "Core/Base/CAllocator.h"
#include "Core/Streams/StreamBytesLeft.h"
#include "Core/Streams/CInputStream.h"
#include "Core/Streams/CMemoryWriteBuffer.h"
#include "Core/Streams/COutputStream.h"

namespace brv {

// Reals are written and read as their in-memory bytes.
static_assert(std::endian::native == std::endian::little, "the stored form is little-endian");

namespace {

constexpr uint32_t kStoredVersion = 1;
// Reals are read in steps of this many from a stream that cannot tell how much remains, so
// a false count costs at most one step beyond the data actually there.
constexpr int64_t kUnboundedReadStep = 8192;
// Just under 2 GB and a multiple of 8: 0x7FFFFFF0 / 8 = 268,435,454 reals. Any byte count that
// passes this limit also fits the 32-bit lengths given to the streams.
constexpr int64_t kLargestArrayBytes = 0x7FFFFFF0;

CString number(int64_t value)
{
    return CString::fromReal(static_cast<double>(value), 0);
}

CErrorChain* noMemory(int64_t bytes)
{
    return BRV_ERROR(CString::emptyString,
                     "@brvstr_CAudioParamStorage_load_NoMemory Unable to allocate %1 bytes for parameter values.",
                     number(bytes));
}

// A negative left means the stream cannot tell how much remains; the message then shows 0.
CErrorChain* tooManyElements(uint32_t count, int32_t group, int64_t left)
{
    return BRV_ERROR(CString::emptyString,
                     "@brvstr_CAudioParamStorage_load_ElementCountError Element count %1 of group %2 exceeds what "
                     "the %3 bytes that remain can hold.",
                     number(count), number(group), number(left >= 0 ? left : 0));
}

// Looks at the first value alone, over the half-open range of the array, so a null array or a
// count of 0 gives false.
bool pointsInto(const double* pointer, const double* array, int64_t count)
{
    return array != nullptr && pointer >= array && pointer < array + count;
}

} // namespace

// The old contents go while the old layout is still in place: freeing the groups asks the layout
// whether their doubles are item ids, and the new layout could answer wrongly for the old values.
// The room asked for by reserveRoom is kept, so makeRoom can serve it again afterwards.
void CAudioParamStorage::clear(const CAudioParamLayout& newLayout)
{
    destroy();
    layout = newLayout;
    isLayoutSet = true;
}

// Groups go before the item set, because dropping a group removes its items from that set by id.
// The layout stays as it was.
void CAudioParamStorage::destroy()
{
    freeGroups();
    items.clear();
    defaultValues.destroy();
}

// Dropping the groups may move their blocks into the spare list, so the spares are freed after
// that step. In the other order those blocks would be left behind in the list.
void CAudioParamStorage::freeGroups()
{
    setGroupCount(0);
    groupValues.destroy();
    elementCounts.destroy();
    for (double* array : spareArrays)
        freeBlock(array);
    spareArrays.destroy();
}

// Takes over a block that no group uses any more. It is kept as a spare only while the list has
// capacity left, so retiring a block never makes the list grow; otherwise it is freed. The caller
// must drop its own pointer afterwards.
void CAudioParamStorage::retireArray(double* array)
{
    if (array == nullptr)
        return;
    if (spareArrays.count() < spareArrays.capacity() && spareArrays.append(array) != nullptr)
        return;
    freeBlock(array);
}

// Requests only ever grow, and a negative arrays means one block per group. On a storage with no
// earlier request, (8, 16, -1) asks for 8 groups, 16 elements and 8 blocks, and a later (2, 4, 0)
// changes nothing. Before a layout is set the request is just remembered; resetTo serves it once
// the element size is known.
bool CAudioParamStorage::reserveRoom(int32_t groups, int32_t elements, int32_t arrays)
{
    roomGroups = std::max(roomGroups, groups);
    roomElements = std::max(roomElements, elements);
    roomArrays = std::max(roomArrays, arrays < 0 ? groups : arrays);
    return makeRoom();
}

// Makes the room in three steps: capacity for the group entries, blocks of full size for the
// present groups, then spares up to the number asked for. Element counts and stored values do not
// change. A false result can leave part of the room made, and calling again continues from there.
bool CAudioParamStorage::makeRoom()
{
    const int32_t groups = roomGroups;
    if (!isLayoutSet || (groups <= 0 && roomElements <= 0))
        return true;
    const int32_t size = layout.elementSize;
    // One common length serves all blocks: the longest of the request, the defaults and the
    // present groups. With element size 2, 6 default values and a request for 2 elements, it is 3
    // elements, so 3 * 2 * 8 = 48 bytes a block.
    int32_t elements = std::max(roomElements, std::max(1, defaultValues.count() / std::max(1, size)));
    for (int32_t g = 0; g < groupCount; ++g)
        elements = std::max(elements, elementCounts[g]);
    if (int64_t{elements} * size > kLargestArrayBytes / static_cast<int64_t>(sizeof(double)))
        return false;
    const size_t bytes = static_cast<size_t>(elements) * static_cast<size_t>(size) * sizeof(double);
    if (groups > 0 && (!groupValues.reserve(groups) || !elementCounts.reserve(groups)))
        return false;
    bool made = true;
    // A block that cannot be enlarged stays with its group, and the loop goes on to the others;
    // the failure is reported at the end through made.
    for (int32_t g = 0; g < groupCount; ++g) {
        if (groupValues[g] != nullptr && usableBlockSize(groupValues[g]) >= bytes)
            continue;
        void* moved = reallocateBlock(groupValues[g], bytes);
        if (moved == nullptr)
            made = false;
        else
            groupValues[g] = static_cast<double*>(moved);
    }
    // The spares serve the groups still to come (as many arrays as asked for in all), and
    // the present groups' arrays whenever those are removed and come back.
    if (roomArrays > 0 && !spareArrays.reserve(roomArrays))
        return false;
    // Counts the blocks that already serve the request, those of present groups and spares that
    // are long enough. With 8 asked for, 3 groups holding blocks and 2 long spares, the loop below
    // allocates 3 more.
    int32_t ready = 0;
    for (int32_t g = 0; g < groupCount; ++g)
        if (groupValues[g] != nullptr)
            ++ready;
    for (double* array : spareArrays)
        if (usableBlockSize(array) >= bytes)
            ++ready;
    for (; ready < roomArrays; ++ready) {
        void* array = allocateBlock(bytes);
        // Until append succeeds no list owns the new block, so it has to be freed here.
        if (array == nullptr || spareArrays.append(static_cast<double*>(array)) == nullptr) {
            freeBlock(array);
            return false;
        }
    }
    return made;
}

// Removes the items of elements from up to, but not including, to. The ids stay in the array and
// then name nothing, so the caller must overwrite them, lower the count or drop the array. Meant
// for text and raw layouts only, since reals would be taken for ids.
void CAudioParamStorage::removeElementItems(int32_t group, int32_t from, int32_t to)
{
    const double* array = groupValues[group];
    for (int32_t e = from; e < to; ++e)
        items.removeItem(CAudioParamData::idOfValue(array[e]));
}

// Makes the group's block hold at least this many elements, and leaves elementCounts to the
// caller. It tries a spare for a group without a block, then the present block, and allocates
// last. A smaller size never shrinks the block, while 0 elements gives it up. Elements beyond the
// old count hold no meaningful values until the caller fills them.
bool CAudioParamStorage::resizeGroupArray(int32_t group, int64_t elements)
{
    int64_t bytes = elements * layout.elementSize * static_cast<int64_t>(sizeof(double));
    if (bytes <= 0) {
        retireArray(groupValues[group]);
        groupValues[group] = nullptr;
        return true;
    }
    if (bytes > kLargestArrayBytes)
        return false;
    if (groupValues[group] == nullptr) {
        // Searching from the end finds the spare added last that is long enough. Only a group with
        // no block comes here, so there are no values to carry over.
        for (int32_t k = spareArrays.count() - 1; k >= 0; --k) {
            if (usableBlockSize(spareArrays[k]) >= static_cast<size_t>(bytes)) {
                groupValues[group] = spareArrays[k];
                spareArrays.removeAt(k);
                return true;
            }
        }
    }
    // A group that grows back within its block (a processing mode of more elements after
    // one of fewer) keeps it: folding it on the audio thread allocates nothing.
    if (groupValues[group] != nullptr && usableBlockSize(groupValues[group]) >= static_cast<size_t>(bytes))
        return true;
    // An array made or grown takes the room asked for: a later, longer value (a processing
    // mode's) then fits where it is folded.
    const int64_t room = int64_t{roomElements} * layout.elementSize * static_cast<int64_t>(sizeof(double));
    // With room for 16 elements of size 2, a request for 4 elements allocates 256 bytes rather
    // than 64, while one for 20 elements gets its own 320. If the room would pass the limit, the
    // exact size is used.
    const int64_t made = room > bytes && room <= kLargestArrayBytes ? room : bytes;
    void* moved = reallocateBlock(groupValues[group], static_cast<size_t>(made));
    if (moved == nullptr)
        return false;
    groupValues[group] = static_cast<double*>(moved);
    return true;
}

// Keeps the block list and the count list at groupCount entries. Shrinking removes the items of
// dropped groups, retires their blocks and cannot fail; growing adds empty groups, for which the
// read methods fall back on the defaults. A negative number counts as 0.
bool CAudioParamStorage::setGroupCount(int32_t n)
{
    if (n < 0)
        n = 0;
    if (n == groupCount)
        return true;
    if (n < groupCount) {
        for (int32_t g = groupCount - 1; g >= n; --g) {
            // Items are removed while the block and its count are still there to name them; after
            // the resize below nothing would lead to them.
            if (layout.holdsItems() && groupValues[g] != nullptr)
                removeElementItems(g, 0, elementCounts[g]);
            retireArray(groupValues[g]);
        }
        groupValues.resize(n);
        elementCounts.resize(n);
        groupCount = n;
        return true;
    }
    // New entries come out of resize as null arrays and zero counts. Out of memory: the
    // groups stay as they were.
    if (!groupValues.reserve(n) || !elementCounts.reserve(n))
        return false;
    // Both lists have their capacity by now, so they grow together and cannot end up with
    // different lengths.
    groupValues.resize(n);
    elementCounts.resize(n);
    groupCount = n;
    return true;
}

// Writes the default for element e, using default element 0 where e lies beyond the defaults: with
// two default elements, elements 0 and 1 get their own and element 5 gets the first. The element
// size must be at least 1, as it divides the default count.
void CAudioParamStorage::fillDefaultElement(double* element, int32_t e)
{
    int32_t size = layout.elementSize;
    int32_t defaultElements = defaultValues.count() / size;
    if (defaultElements == 0) {
        // No defaults at all: zeros, which for string and raw layouts name no item.
        for (int32_t c = 0; c < size; ++c)
            element[c] = 0.0;
        return;
    }
    const double* from = defaultValues.data() + (e < defaultElements ? static_cast<int64_t>(e) * size : 0);
    // Every element gets its own copy of the default item. Sharing the id would let the removal of
    // one element take the item from the defaults and from other elements.
    if (layout.holdsItems()) {
        element[0] = items.copyItem(CAudioParamData::idOfValue(from[0]), items);
        return;
    }
    std::memcpy(element, from, sizeof(double) * static_cast<size_t>(size));
}

// Replaces the defaults and leaves the groups alone. Items are copied from source into this
// storage's set, so source may go away afterwards. A negative count, or null values with a
// positive count, leaves no defaults.
void CAudioParamStorage::setDefaultValues(const double* values, int32_t count, const CAudioParamData& source)
{
    if (count < 0 || (count > 0 && values == nullptr))
        count = 0;
    // The new values (and items) are taken first: they may be this storage's own defaults.
    CSmallArray<double, 16> taken;
    // Room for both arrays is made before any item is copied or removed, so running out of memory
    // here keeps the old defaults.
    if (!taken.resize(count) || !defaultValues.reserve(count))
        return;
    for (int32_t k = 0; k < count; ++k)
        taken[k] = layout.holdsItems() ? items.copyItem(CAudioParamData::idOfValue(values[k]), source) : values[k];
    if (layout.holdsItems())
        for (double old : defaultValues)
            items.removeItem(CAudioParamData::idOfValue(old));
    defaultValues.resize(count);
    if (count > 0)
        std::memcpy(defaultValues.data(), taken.data(), sizeof(double) * static_cast<size_t>(count));
}

// The entry for all value changes. A reset goes ahead of the layout test because it brings the
// layout it wants; any other change must match the present one in all five fields. With
// reuseItems, a replaced element's item may be overwritten in place instead of being removed and
// copied anew.
bool CAudioParamStorage::storeValues(const CAudioParamChange& change, bool reuseItems)
{
    if (!isWellFormed(change))
        return false;
    if (change.groupIndex == CAudioParamChange::kResetGroup)
        return resetTo(change);
    if (!isLayoutSet || change.layout != layout)
        return false;
    return storeIntoGroup(change, reuseItems);
}

// Checks shape only; the methods that do the store check sizes. A count of 0 with null values
// passes, since a truncating change of that kind is how a group is shortened or emptied. The item
// code reads one double per element without multiplying by the element size, hence the demand for
// size 1.
bool CAudioParamStorage::isWellFormed(const CAudioParamChange& change)
{
    if (change.groupIndex < 0 || change.elementStart < 0 || change.elementCount < 0)
        return false;
    if (change.elementCount > 0 && change.values == nullptr)
        return false;
    // An element of a string or raw layout is one item id.
    return change.layout.elementSize >= 1 && (!change.layout.holdsItems() || change.layout.elementSize == 1);
}

// Replaces layout, items and defaults, drops all groups and fills group 0. Up to the call of clear
// a failure leaves the storage untouched; after it the old contents are gone, and a failure leaves
// the new layout with whatever was stored so far.
bool CAudioParamStorage::resetTo(const CAudioParamChange& change)
{
    // The new defaults are copied before anything is freed: the change may carry this
    // storage's own defaults and items.
    CAudioParamData newItems;
    CSmallArray<double, 16> newDefaults;
    int64_t valueCount = int64_t{change.elementCount} * change.layout.elementSize;
    if (valueCount > kLargestArrayBytes / static_cast<int64_t>(sizeof(double)))
        return false;
    if (!newDefaults.resize(static_cast<int>(valueCount)))
        return false;
    for (int32_t k = 0; k < newDefaults.count(); ++k) {
        if (!change.layout.holdsItems())
            newDefaults[k] = change.values[k];
        else if (change.items != nullptr)
            newDefaults[k] = newItems.copyItem(CAudioParamData::idOfValue(change.values[k]), *change.items);
    }
    clear(change.layout);
    // The ids in newDefaults were given out by newItems, so the set and the ids must be taken over
    // together.
    items.assign(newItems);
    if (!defaultValues.resize(newDefaults.count()))
        return false;
    if (newDefaults.count() > 0)
        std::memcpy(defaultValues.data(), newDefaults.data(), sizeof(double) * static_cast<size_t>(newDefaults.count()));
    // Group 0 gets the defaults, each element a copy of its own.
    CAudioParamChange groupZero = change;
    // With index 0 and the present layout the copy takes the ordinary path of storeValues. It
    // keeps the change's start: for reals 5, 6, 7 and start 2, elements 0 and 1 are first padded
    // with defaults, so group 0 becomes 5, 6, 5, 6, 7.
    groupZero.groupIndex = 0;
    groupZero.layout = layout;
    groupZero.values = defaultValues.data();
    groupZero.items = &items;
    if (!storeValues(groupZero))
        return false;
    // A new layout drops the arrays made ahead with the old ones: the room asked for is made
    // again in the new one.
    (void)makeRoom();
    return true;
}

// Overwrites elements from start on and pads a gap before them. On a group of 5, start 1 with 2
// elements keeps the count at 5, or cuts it to 3 with truncate; start 7 with 2 elements pads
// elements 5 and 6 and gives 9. Items are copied first, then the block grows, then old items go,
// then the count and the values are written; each step relies on the ones before it.
bool CAudioParamStorage::storeIntoGroup(const CAudioParamChange& change, bool reuseItems)
{
    const int32_t size = layout.elementSize;
    const int32_t group = change.groupIndex;
    const int32_t start = change.elementStart;
    // Summed in 64 bits, as start and count may each be near the 32-bit limit. Since end includes
    // start, the test below covers the padding too.
    const int64_t end = int64_t{start} + change.elementCount;
    if (end * size > kLargestArrayBytes / static_cast<int64_t>(sizeof(double)))
        return false;
    // Groups between the old last one and this one are made empty: with 1 group present, a store
    // into group 3 also makes groups 1 and 2. They stay even if a later step fails.
    if (group >= groupCount && !setGroupCount(group + 1))
        return false;

    // The change may carry this very group's values, and for string and raw layouts this
    // storage's own items: values are read before the array moves, and items are copied
    // before any is removed.
    const double* values = change.values;
    int32_t count = elementCounts[group];
    CSmallArray<double, 16> movedValues;
    // A scratch copy also covers overlapping ranges, such as elements 0 to 2 of this group stored
    // at start 1, which the memcpy at the end must not be given.
    if (pointsInto(values, groupValues[group], int64_t{count} * size)) {
        if (!movedValues.resize(change.elementCount * size))
            return false;
        std::memcpy(movedValues.data(), values, sizeof(double) * static_cast<size_t>(change.elementCount * size));
        values = movedValues.data();
    }
    if (start > count) {
        if (!padWithDefaults(group, start))
            return false;
        count = start;
    }
    CSmallArray<double, 16> newIds;
    CSmallArray<uint8_t, 16> reused;
    // Only elements that exist now can lend their items. For a group of 3 and a change of 4
    // elements at start 1, min(4, 3 - 1) = 2: elements 1 and 2 may be rewritten in place, elements
    // 3 and 4 get new items.
    if (layout.holdsItems()) {
        // Items of this very storage may be both a source and a replaced element's: they are
        // never written in place.
        const int32_t replaceable =
            reuseItems && change.items != &items ? std::max(0, std::min(change.elementCount, count - start)) : 0;
        if (!copyChangeItems(change, values, newIds, replaceable > 0 ? groupValues[group] + start : nullptr,
                             replaceable, &reused)) {
            // Undoes the fresh copies alone. An id marked as reused still belongs to its element,
            // and removing its item would leave that element naming nothing.
            for (int32_t i = 0; i < newIds.count(); ++i)
                if (!(i < reused.count() && reused[i] != 0))
                    items.removeItem(CAudioParamData::idOfValue(newIds[i]));
            return false;
        }
        values = newIds.data();
    }
    // The bounds test matters twice: reals leave reused empty, and a truncating change walks past
    // its own elements. With 2 elements stored at 0 over a group of 5, indexes 2 to 4 lie outside
    // reused and their items are removed.
    auto isReused = [&reused](int32_t i) { return i >= 0 && i < reused.count() && reused[i] != 0; };
    // The array grows before the replaced elements lose their items, so that a failed
    // allocation leaves the group as it was (but for the texts taken in place).
    if (end > count && !resizeGroupArray(group, end)) {
        for (int32_t i = 0; i < newIds.count(); ++i)
            if (!isReused(i))
                items.removeItem(CAudioParamData::idOfValue(newIds[i]));
        return false;
    }
    if (layout.holdsItems()) {
        // A change that truncates or reaches the end removes old items up to the old count;
        // otherwise just those it covers. Start 1 with 2 elements in a group of 5 removes the
        // items of elements 1 and 2, less any that were reused.
        int32_t removeEnd = change.truncate || end >= count ? count : static_cast<int32_t>(end);
        const double* array = groupValues[group];
        for (int32_t e = start; e < removeEnd; ++e)
            if (!isReused(e - start))
                items.removeItem(CAudioParamData::idOfValue(array[e]));
    }
    // The count changes after the removal above, which still works with the old one. A truncating
    // change of no elements ends here: it lowers the count and keeps the block for the next value.
    if (end > count || change.truncate)
        elementCounts[group] = static_cast<int32_t>(end);
    if (change.elementCount > 0)
        std::memcpy(groupValues[group] + static_cast<int64_t>(start) * size, values,
                    sizeof(double) * static_cast<size_t>(change.elementCount) * static_cast<size_t>(size));
    return true;
}

// Extends a group to the given number of elements, filling each new one by its own index. The
// number must be above the present count, because it becomes the count. The count is set last,
// when all the elements it covers have values.
bool CAudioParamStorage::padWithDefaults(int32_t group, int32_t elements)
{
    if (!resizeGroupArray(group, elements))
        return false;
    const int32_t size = layout.elementSize;
    for (int32_t e = elementCounts[group]; e < elements; ++e)
        fillDefaultElement(groupValues[group] + static_cast<int64_t>(e) * size, e);
    elementCounts[group] = elements;
    return true;
}

// Fills newIds with ids in this storage's set, one per element of the change, and marks in reused
// those whose item was rewritten under its old id. An element without a source item gets id 0. On
// false, newIds may be partly filled and the caller has to remove the fresh copies.
bool CAudioParamStorage::copyChangeItems(const CAudioParamChange& change, const double* values,
                                         CSmallArray<double, 16>& newIds, const double* replaced,
                                         int32_t replacedCount, CSmallArray<uint8_t, 16>* reused)
{
    if (!newIds.resize(change.elementCount))
        return false;
    // Zeros mark the elements not reached yet, so a caller that cleans up after a failure can walk
    // the whole list.
    for (double& id : newIds)
        id = 0.0;
    if (reused != nullptr) {
        if (!reused->resize(change.elementCount))
            return false;
        for (int32_t i = 0; i < change.elementCount; ++i)
            (*reused)[i] = 0;
    }
    for (int32_t i = 0; i < change.elementCount; ++i) {
        if (change.items == nullptr) {
            newIds[i] = 0.0;
            continue;
        }
        const int32_t sourceId = CAudioParamData::idOfValue(values[i]);
        if (i < replacedCount && reused != nullptr) {
            CAudioParamDataItem* own = items.findItem(CAudioParamData::idOfValue(replaced[i]));
            const CAudioParamDataItem* source = change.items->findItem(sourceId);
            // If the old item is missing or does not take the new content, the element falls
            // through to an ordinary copy.
            if (own != nullptr && source != nullptr && own->assignFrom(*source)) {
                newIds[i] = replaced[i];
                (*reused)[i] = 1;
                continue;
            }
        }
        newIds[i] = items.copyItem(sourceId, *change.items);
        // Id 0 has two meanings here: the source has no such item, which is accepted, or the item
        // exists but could not be copied, which fails the change.
        if (newIds[i] == 0.0 && change.items->findItem(sourceId) != nullptr)
            return false;
    }
    return true;
}

// Starts afresh from a parameter information: its layout, its first default group as this
// storage's defaults, and its groups as values. A group or element of -1 selects all. The defaults
// come from group 0 even when another group is selected, and the groups before the selected one
// are then made empty.
void CAudioParamStorage::copyFrom(const CAudioParamInfo& info, int32_t group, int32_t element)
{
    CAudioParamLayout infoLayout;
    infoLayout.elementSize = info.elementSize;
    infoLayout.dataType = static_cast<uint32_t>(info.dataType);
    infoLayout.isSingleGroup = info.isSingleGroup ? 1 : 0;
    infoLayout.isSingleElement = info.isSingleElement ? 1 : 0;
    infoLayout.reserved = static_cast<uint32_t>(info.revision);
    clear(infoLayout);
    if (info.defGroups.count() > 0) {
        const CSmallArray<double, 16>& first = info.defGroups[0]->values;
        setDefaultValues(first.data(), first.count(), info.dataItems);
    }
    if (infoLayout.elementSize < 1)
        return;
    for (int32_t g = 0; g < info.defGroups.count(); ++g) {
        if (group != -1 && g != group)
            continue;
        const CSmallArray<double, 16>& defaults = info.defGroups[g]->values;
        CAudioParamChange change;
        change.groupIndex = g;
        change.elementStart = 0;
        change.truncate = true;
        change.layout = infoLayout;
        change.values = defaults.data();
        change.items = &info.dataItems;
        change.elementCount = defaults.count() / infoLayout.elementSize;
        // A selected element limits the copy to the elements up to and including it: element 2 of
        // 5 stores 3 elements, not just the one.
        if (element != -1 && element < change.elementCount)
            change.elementCount = element + 1;
        storeValues(change);
    }
}

// Limits the stored group values component by component, and leaves the default values as they
// are. Components beyond the shorter of the two limit lists are not limited.
void CAudioParamStorage::clampValues(const CAudioParamInfo& info)
{
    const int32_t size = layout.elementSize;
    for (int32_t g = 0; g < groupCount; ++g) {
        double* array = groupValues[g];
        for (int32_t e = 0; e < elementCounts[g]; ++e) {
            for (int32_t c = 0; c < size && c < info.minValues.count() && c < info.maxValues.count(); ++c) {
                double low = info.minValues[c];
                double high = info.maxValues[c];
                // Limits given the wrong way round are swapped: a minimum of 0 and a maximum of
                // -60 become -60 to 0, so -70 is raised to -60.
                if (high < low) {
                    double swap = low;
                    low = high;
                    high = swap;
                }
                double& value = array[static_cast<int64_t>(e) * size + c];
                if (value < low)
                    value = low;
                else if (value > high)
                    value = high;
            }
        }
    }
}

// A count above 0 implies a block, so the count is the only thing tested before reading. A missing
// or empty group gives the first default, or 0 without defaults.
double CAudioParamStorage::firstValue(int32_t group) const
{
    if (group >= 0 && group < groupCount && elementCounts[group] > 0)
        return groupValues[group][0];
    return defaultValues.count() > 0 ? defaultValues[0] : 0.0;
}

// Lends this storage's own block and item set to the change without copying, so the change is good
// only until the storage is next altered. It is marked to truncate: storing it elsewhere replaces
// the whole group, and a missing group is described as 0 elements, which empties the receiver's.
void CAudioParamStorage::describeGroup(int32_t group, CAudioParamChange& change) const
{
    change.groupIndex = group;
    change.elementStart = 0;
    change.truncate = true;
    change.layout = layout;
    change.items = &items;
    if (isLayoutSet && group >= 0 && group < groupCount && elementCounts[group] > 0) {
        change.elementCount = elementCounts[group];
        change.values = groupValues[group];
    } else {
        change.elementCount = 0;
        change.values = nullptr;
    }
}

// Gives the first component of an element, falling back in the order that padding uses. With
// element size 2 and defaults 1, 2, 3, 4, an element 1 that is not stored gives 3 and an element 7
// gives 1.
double CAudioParamStorage::elementValue(int32_t group, int32_t element) const
{
    const int32_t size = layout.elementSize > 0 ? layout.elementSize : 1;
    if (group >= 0 && group < groupCount && element >= 0 && element < elementCounts[group] &&
        groupValues[group] != nullptr)
        return groupValues[group][static_cast<int64_t>(element) * size];
    if (element >= 0 && static_cast<int64_t>(element) * size < defaultValues.count())
        return defaultValues[element * size];
    return defaultValues.count() > 0 ? defaultValues[0] : 0.0;
}

// Writes four header words, then the groups; -1 writes them all, another index writes that one
// alone. Reals follow each group's count directly: two groups of three one-component reals take 16
// + 2 * (4 + 24) = 72 bytes. Text and raw layouts write an item set first and then the counts and
// ids. Defaults are not written.
CErrorChain* CAudioParamStorage::save(COutputStream& stream, int32_t group) const
{
    const bool all = group == -1;
    const bool exists = group >= 0 && group < groupCount;
    const uint32_t header[4] = {kStoredVersion, static_cast<uint32_t>(layout.elementSize), layout.dataType,
                                all ? static_cast<uint32_t>(groupCount) : 1u};
    for (uint32_t word : header)
        if (CErrorChain* chain = stream.writeUInt32(word))
            return BRV_PASS(chain, CString::emptyString);
    const int32_t first = all ? 0 : group;
    const int32_t last = all ? groupCount : group + 1;

    if (!layout.holdsItems()) {
        for (int32_t g = first; g < last; ++g) {
            // A single group that does not exist is written with count 0, and the test keeps its
            // index from being used.
            int32_t n = all || exists ? elementCounts[g] : 0;
            if (CErrorChain* chain = stream.writeUInt32(static_cast<uint32_t>(n)))
                return BRV_PASS(chain, CString::emptyString);
            if (n > 0)
                if (CErrorChain* chain = stream.write(groupValues[g], n * layout.elementSize * 8))
                    return BRV_PASS(chain, CString::emptyString);
        }
        return nullptr;
    }

    // The written set holds one copy per written element, numbered from 1 in element order;
    // the element tables are built alongside and follow the set.
    CAudioParamData written;
    CMemoryWriteBuffer tables;
    for (int32_t g = first; g < last; ++g) {
        int32_t n = all || exists ? elementCounts[g] : 0;
        if (CErrorChain* chain = tables.writeUInt32(static_cast<uint32_t>(n)))
            return BRV_PASS(chain, CString::emptyString);
        for (int32_t e = 0; e < n; ++e) {
            // An element that names no item is written as id 0, which names none either.
            int32_t id = written.copyItem(CAudioParamData::idOfValue(groupValues[g][e]), items);
            if (CErrorChain* chain = tables.writeUInt32(static_cast<uint32_t>(id)))
                return BRV_PASS(chain, CString::emptyString);
        }
    }
    // The set is complete only after all elements have been walked, yet loadItemGroups needs it
    // ahead of the ids; this is why the tables wait in a buffer.
    if (CErrorChain* chain = written.save(stream))
        return BRV_PASS(chain, CString::emptyString);
    if (CErrorChain* chain = tables.copyTo(stream))
        return BRV_PASS(chain, CString::emptyString);
    return nullptr;
}

// Scans a stored form in memory without creating any values and returns its largest element count:
// counts 3, 16, 8 give 16. A header that does not match the layout, or a layout of items, gives 0.
// With named, a length word and that many bytes are skipped first. A group that is cut short ends
// the scan, and the longest before it is returned.
int32_t CAudioParamStorage::longestStoredGroup(const uint8_t* data, int64_t size, const CAudioParamLayout& layout,
                                               bool named)
{
    int64_t at = 0;
    // Both helpers compare with the bytes that remain, so the position never passes size, and they
    // leave it where it is when they fail. Copying the word avoids any demand on alignment.
    auto word = [&](uint32_t& value) {
        if (data == nullptr || size - at < 4)
            return false;
        std::memcpy(&value, data + at, 4);
        at += 4;
        return true;
    };
    auto pass = [&](int64_t bytes) {
        if (bytes < 0 || size - at < bytes)
            return false;
        at += bytes;
        return true;
    };
    uint32_t nameBytes = 0;
    if (named && (!word(nameBytes) || !pass(nameBytes)))
        return 0;
    uint32_t version = 0;
    uint32_t elementSize = 0;
    uint32_t dataType = 0;
    uint32_t groups = 0;
    if (!word(version) || version != kStoredVersion || !word(elementSize) || !word(dataType) || !word(groups))
        return 0;
    if (layout.holdsItems() || elementSize != static_cast<uint32_t>(layout.elementSize) ||
        dataType != static_cast<uint32_t>(layout.dataType) || layout.elementSize < 1 ||
        groups > static_cast<uint32_t>(CAudioParamLayout::kMaxGroups))
        return 0;
    int32_t most = 0;
    for (uint32_t g = 0; g < groups; ++g) {
        uint32_t count = 0;
        if (!word(count) || count > static_cast<uint32_t>(CAudioParamLayout::kMaxElements) ||
            !pass(int64_t{count} * layout.elementSize * static_cast<int64_t>(sizeof(double))))
            break;
        most = std::max(most, static_cast<int32_t>(count));
    }
    return most;
}

// Reads what save wrote into the layout already set; the stored element size and data type are
// checked against it, not adopted. A failure part way can leave some groups new and others old or
// empty. Defaults are left as they are.
CErrorChain* CAudioParamStorage::load(CInputStream& stream)
{
    // Old items are removed and the counts zeroed before anything is read, so even a load that
    // fails at the version leaves no element naming a removed item. Real groups keep their values
    // until they are read over.
    if (layout.holdsItems()) {
        for (int32_t g = 0; g < groupCount; ++g) {
            if (groupValues[g] != nullptr)
                removeElementItems(g, 0, elementCounts[g]);
            elementCounts[g] = 0;
        }
    }
    uint32_t version;
    if (CErrorChain* chain = stream.readUInt32(&version))
        return BRV_PASS(chain, CString::emptyString);
    if (version != kStoredVersion)
        return BRV_ERROR(CString::emptyString,
                         "@brvstr_CAudioParamStorage_load_VersionError Unsupported data set version %1.",
                         number(version));
    uint32_t elementSize;
    uint32_t dataType;
    if (CErrorChain* chain = stream.readUInt32(&elementSize))
        return BRV_PASS(chain, CString::emptyString);
    if (CErrorChain* chain = stream.readUInt32(&dataType))
        return BRV_PASS(chain, CString::emptyString);
    // The values are read as plain runs of doubles or ids, so another element size or type would
    // be split up wrongly.
    if (elementSize != static_cast<uint32_t>(layout.elementSize) || dataType != layout.dataType)
        return BRV_ERROR(CString::emptyString,
                         "@brvstr_CAudioParamStorage_load_FormatError Unsupported storage format (esize=%1, dtype=%2; "
                         "should be: esize=%3, dtype=%4).",
                         number(elementSize), number(dataType), number(layout.elementSize), number(layout.dataType));
    if (layout.elementSize < 1)
        return BRV_ERROR(CString::emptyString,
                         "@brvstr_CAudioParamStorage_load_NoLayout The storage has no layout to load values into.");
    uint32_t storedGroups;
    if (CErrorChain* chain = stream.readUInt32(&storedGroups))
        return BRV_PASS(chain, CString::emptyString);
    // Every group needs at least its element count: a count the data cannot hold is refused
    // before any group is made.
    int64_t left = bytesLeftIn(stream);
    // Four bytes is the least a group can take: with 100 bytes left, at most 25 groups are
    // accepted. A negative left skips this test and leaves the fixed limit.
    if (storedGroups > static_cast<uint32_t>(CAudioParamLayout::kMaxGroups) || (left >= 0 && storedGroups > left / 4))
        return BRV_ERROR(CString::emptyString,
                         "@brvstr_CAudioParamStorage_load_GroupCountError Group count %1 exceeds what the %2 bytes "
                         "that remain can hold.",
                         number(storedGroups), number(left >= 0 ? left : 0));
    // Within the limit on groups, the cast keeps the value. Surplus groups are dropped below in
    // either case; with an unknown end and 2 groups present, a stored count of 5 leaves 2 for now
    // and the loaders add the rest.
    const int32_t groups = static_cast<int32_t>(storedGroups);
    // A stream that cannot tell its end gets its groups made as they arrive.
    if (!setGroupCount(left >= 0 || groups < groupCount ? groups : groupCount))
        return BRV_PASS(noMemory(int64_t{groups} * 12), CString::emptyString);
    CErrorChain* chain = layout.holdsItems() ? loadItemGroups(stream, groups) : loadRealGroups(stream, groups);
    if (chain != nullptr)
        return BRV_PASS(chain, CString::emptyString);
    return nullptr;
}

// Reads a count and then its values for each group. Groups before a failure are complete, and
// those after it keep what they had.
CErrorChain* CAudioParamStorage::loadRealGroups(CInputStream& stream, int32_t groups)
{
    const int32_t size = layout.elementSize;
    for (int32_t g = 0; g < groups; ++g) {
        if (g >= groupCount && !setGroupCount(g + 1))
            return BRV_PASS(noMemory(int64_t{g + 1} * 12), CString::emptyString);
        uint32_t n;
        if (CErrorChain* chain = stream.readUInt32(&n))
            return BRV_PASS(chain, CString::emptyString);
        // Taken after the count word has been read, so it covers just the values and what follows
        // them.
        const int64_t left = bytesLeftIn(stream);
        int64_t valueCount = int64_t{n} * size;
        if (n > static_cast<uint32_t>(CAudioParamLayout::kMaxElements) || valueCount * 8 > kLargestArrayBytes ||
            (left >= 0 && valueCount * 8 > left))
            return BRV_PASS(tooManyElements(n, g, left), CString::emptyString);
        // The group counts as empty while its values arrive and gets its real count once all are
        // in, so a failed read never exposes half-filled elements.
        elementCounts[g] = 0;
        // Known end: one array of the final size. Unknown end: grown step by step as values arrive.
        int64_t done = 0;
        while (done < valueCount) {
            int64_t step = left >= 0 ? valueCount - done
                                     : (valueCount - done < kUnboundedReadStep ? valueCount - done : kUnboundedReadStep);
            // Steps count reals, blocks count elements, so the division rounds up: with element
            // size 3, a first step of 8192 reals needs 2731 elements. Values read earlier stay in
            // front when the block grows.
            if (!resizeGroupArray(g, (done + step) / size + ((done + step) % size != 0 ? 1 : 0)))
                return BRV_PASS(noMemory((done + step) * 8), CString::emptyString);
            if (CErrorChain* chain = stream.read(groupValues[g] + done, static_cast<int32_t>(step * 8)))
                return BRV_PASS(chain, CString::emptyString);
            done += step;
        }
        // The loop did not run for an empty group, so an old block is given up here.
        if (valueCount == 0)
            resizeGroupArray(g, 0);
        elementCounts[g] = static_cast<int32_t>(n);
    }
    return nullptr;
}

// Loads the stored item set whole, then copies items one at a time into this storage's own set as
// the ids arrive. The stored ids are valid in the temporary set only; the elements receive the new
// ids.
CErrorChain* CAudioParamStorage::loadItemGroups(CInputStream& stream, int32_t groups)
{
    CAudioParamData stored;
    if (CErrorChain* chain = stored.load(stream))
        return BRV_PASS(chain, CString::emptyString);
    for (int32_t g = 0; g < groups; ++g) {
        if (g >= groupCount && !setGroupCount(g + 1))
            return BRV_PASS(noMemory(int64_t{g + 1} * 12), CString::emptyString);
        uint32_t n;
        if (CErrorChain* chain = stream.readUInt32(&n))
            return BRV_PASS(chain, CString::emptyString);
        const int64_t left = bytesLeftIn(stream);
        if (n > static_cast<uint32_t>(CAudioParamLayout::kMaxElements) || (left >= 0 && int64_t{n} * 4 > left))
            return BRV_PASS(tooManyElements(n, g, left), CString::emptyString);
        // The count grows with each element whose item is in place, so a failure leaves only
        // complete elements behind.
        elementCounts[g] = 0;
        for (int64_t e = 0; e < n; ++e) {
            // A known end sizes the block once, at element 0. Otherwise room is added every 8192
            // elements: for 10,000 of them, 8192 at element 0 and 10,000 at element 8192.
            if ((left >= 0 && e == 0) || (left < 0 && e % kUnboundedReadStep == 0)) {
                int64_t room = left >= 0 ? n : (n - e < kUnboundedReadStep ? n : e + kUnboundedReadStep);
                if (!resizeGroupArray(g, room))
                    return BRV_PASS(noMemory(room * 8), CString::emptyString);
            }
            uint32_t id;
            if (CErrorChain* chain = stream.readUInt32(&id))
                return BRV_PASS(chain, CString::emptyString);
            int32_t own = 0;
            // Id 0 stands for an element without an item and stays 0. Any other id must yield a
            // copy, or the load stops at this element.
            if (id != 0) {
                own = items.copyItem(static_cast<int32_t>(id), stored);
                if (own == 0)
                    return BRV_ERROR(CString::emptyString,
                                     "@brvstr_CAudioParamStorage_load_ItemError Item id %1 of group %2 is not in the "
                                     "stored item set.",
                                     number(static_cast<int32_t>(id)), number(g));
            }
            groupValues[g][e] = own;
            elementCounts[g] = static_cast<int32_t>(e + 1);
        }
        if (n == 0)
            resizeGroupArray(g, 0);
    }
    return nullptr;
}

// Writes one change record: nine header words, then the reals, or the ids followed by the item set
// they name. That is the reverse of save's order, and loadForInterface expects it. It works on the
// record alone and uses no stored values. A negative element count goes into the header as it is,
// but no elements are written for it.
CErrorChain* CAudioParamStorage::saveForInterface(const CAudioParamChange& change, COutputStream& stream)
{
    const CAudioParamLayout& layout = change.layout;
    const uint32_t header[9] = {static_cast<uint32_t>(change.groupIndex),
                                static_cast<uint32_t>(change.elementStart),
                                static_cast<uint32_t>(change.elementCount),
                                change.truncate ? 1u : 0u,
                                static_cast<uint32_t>(layout.elementSize),
                                layout.dataType,
                                layout.isSingleGroup != 0 ? 1u : 0u,
                                layout.isSingleElement != 0 ? 1u : 0u,
                                layout.reserved};
    for (uint32_t word : header)
        if (CErrorChain* chain = stream.writeUInt32(word))
            return BRV_PASS(chain, CString::emptyString);
    const int64_t elements = change.elementCount > 0 ? change.elementCount : 0;
    if (layout.dataType == CAudioParamLayout::kReal) {
        const int64_t valueCount = elements * (layout.elementSize > 0 ? layout.elementSize : 0);
        if (valueCount == 0)
            return nullptr;
        if (change.values == nullptr || valueCount * 8 > kLargestArrayBytes)
            return BRV_ERROR(CString::emptyString,
                             "@brvstr_CAudioParamStorage_saveForInterface_NoValues The change record names %1 "
                             "elements but holds no values for them.",
                             number(change.elementCount));
        if (CErrorChain* chain = stream.write(change.values, static_cast<int32_t>(valueCount * 8)))
            return BRV_PASS(chain, CString::emptyString);
        return nullptr;
    }
    if (elements > 0 && change.values == nullptr)
        return BRV_ERROR(CString::emptyString,
                         "@brvstr_CAudioParamStorage_saveForInterface_NoValues The change record names %1 "
                         "elements but holds no values for them.",
                         number(change.elementCount));
    // Each element's item is copied into a set of its own numbering (1, 2, 3 ... in element
    // order), so the receiver never sees the sender's ids.
    CAudioParamData written;
    // The ids can go out at once, because the set follows them; no buffer is needed as in save. An
    // id of 0 is written where the record has no item for the element.
    for (int64_t i = 0; i < elements; ++i) {
        int32_t id = change.items != nullptr
                         ? written.copyItem(CAudioParamData::idOfValue(change.values[i]), *change.items)
                         : 0;
        if (CErrorChain* chain = stream.writeUInt32(static_cast<uint32_t>(id)))
            return BRV_PASS(chain, CString::emptyString);
    }
    if (CErrorChain* chain = written.save(stream))
        return BRV_PASS(chain, CString::emptyString);
    return nullptr;
}

// Reads a record written by saveForInterface, checks its header and puts the contents into buffer.
// On success change points into buffer, which must outlive it and stay unaltered meanwhile. The
// header fields of change are overwritten even when the call fails, while its values and items
// pointers are set only at the end.
CErrorChain* CAudioParamStorage::loadForInterface(CAudioParamChangeBuffer& buffer, CInputStream& stream,
                                                  CAudioParamChange& change)
{
    for (int32_t k = 0; k < 9; ++k) {
        uint32_t word;
        if (CErrorChain* chain = stream.readUInt32(&word))
            return BRV_PASS(chain, CString::emptyString);
        switch (k) {
        case 0: change.groupIndex = static_cast<int32_t>(word); break;
        case 1: change.elementStart = static_cast<int32_t>(word); break;
        case 2: change.elementCount = static_cast<int32_t>(word); break;
        case 3: change.truncate = word != 0; break;
        case 4: change.layout.elementSize = static_cast<int32_t>(word); break;
        case 5: change.layout.dataType = word; break;
        case 6: change.layout.isSingleGroup = word != 0 ? 1 : 0; break;
        case 7: change.layout.isSingleElement = word != 0 ? 1 : 0; break;
        default: change.layout.reserved = word; break;
        }
    }
    // Checked before the branch on reals below, which would treat an unknown type as item ids.
    if (!CAudioParamLayout::isKnownDataType(change.layout.dataType))
        return BRV_ERROR(CString::emptyString,
                         "@brvstr_CAudioParamStorage_loadForInterface_DataTypeError Unknown data type %1.",
                         number(change.layout.dataType));
    const int32_t count = change.elementCount;
    const int32_t size = change.layout.elementSize;
    const bool reals = change.layout.dataType == CAudioParamLayout::kReal;
    // The header comes from the other side: the group, the elements it reaches and the
    // element size must lie within the layout's limits (a store would otherwise size
    // arrays by them), and an element of text or raw data is one id.
    const int32_t group = change.groupIndex;
    // The reset index is let through by name, as it need not lie in the range of real groups.
    if ((group < 0 || group >= CAudioParamLayout::kMaxGroups) && group != CAudioParamChange::kResetGroup)
        return BRV_ERROR(CString::emptyString,
                         "@brvstr_CAudioParamStorage_loadForInterface_GroupError Group index %1 is outside 0 to %2.",
                         number(group), number(CAudioParamLayout::kMaxGroups - 1));
    // The sum is taken in 64 bits, so a large start and count cannot wrap round to a small one.
    // Start 65530 with 6 elements reaches 65536 and passes; with 7 it is refused.
    if (change.elementStart < 0 || count < 0 ||
        int64_t{change.elementStart} + count > CAudioParamLayout::kMaxElements || size < 1 ||
        size > CAudioParamLayout::kMaxElementSize || (!reals && size != 1))
        return BRV_ERROR(CString::emptyString,
                         "@brvstr_CAudioParamStorage_loadForInterface_LayoutError Elements %1 to %2 of element size "
                         "%3 are outside what a parameter can hold.",
                         number(change.elementStart), number(int64_t{change.elementStart} + count - 1), number(size));
    // The counts must fit the bytes of the message before anything is sized by them. Real
    // records carry count x size reals; others count ids and at least an item count.
    const int64_t left = bytesLeftIn(stream);
    // Within the limits checked above this is at most 65536 * 64 = 4,194,304 reals, or 32 MB. For
    // ids, 3 elements need at least 3 * 4 + 4 = 16 bytes.
    const int64_t valueCount = int64_t{count} * size;
    const bool tooLarge = valueCount > kLargestArrayBytes / 8;
    const int64_t needed = tooLarge ? 0 : (reals ? valueCount * 8 : int64_t{count} * 4 + 4);
    if (tooLarge || (left >= 0 && needed > left))
        return BRV_ERROR(CString::emptyString,
                         "@brvstr_CAudioParamStorage_loadForInterface_CountError Element count %1 of element size "
                         "%2 exceeds what the %3 bytes that remain can hold.",
                         number(count), number(size), number(left >= 0 ? left : 0));
    // What the buffer held before goes only once the header has been accepted, so a refused header
    // leaves it untouched.
    buffer.items.clear();
    buffer.values.release();
    if (reals) {
        // Known end: one array of the final size. Unknown end: grown step by step as the
        // values arrive, so a false count costs at most one step.
        int64_t done = 0;
        while (done < valueCount) {
            int64_t step = left >= 0 || valueCount - done < kUnboundedReadStep ? valueCount - done : kUnboundedReadStep;
            if (!buffer.values.resize(static_cast<int32_t>(done + step)))
                return BRV_PASS(noMemory((done + step) * 8), CString::emptyString);
            if (CErrorChain* chain = stream.read(buffer.values.data() + done, static_cast<int32_t>(step * 8)))
                return BRV_PASS(chain, CString::emptyString);
            done += step;
        }
    } else {
        // The ids come first and the set they name after them: they wait in a scratch array
        // until the set is in. With a known end the array is sized once; otherwise it grows
        // as the ids arrive.
        CSmallArray<uint32_t, 8> ids;
        // Without a known end the count is still unproven, so nothing is reserved by it and the
        // list grows as ids are read.
        if (left >= 0 && !ids.reserve(count))
            return BRV_PASS(noMemory(int64_t{count} * 4), CString::emptyString);
        for (int32_t i = 0; i < count; ++i) {
            uint32_t id;
            if (CErrorChain* chain = stream.readUInt32(&id))
                return BRV_PASS(chain, CString::emptyString);
            if (ids.append(id) == nullptr)
                return BRV_PASS(noMemory(int64_t{i + 1} * 4), CString::emptyString);
        }
        CAudioParamData received;
        if (CErrorChain* chain = received.load(stream))
            return BRV_PASS(chain, CString::emptyString);
        if (!buffer.values.reset(static_cast<int32_t>(valueCount)))
            return BRV_PASS(noMemory(valueCount * 8), CString::emptyString);
        for (int32_t i = 0; i < buffer.values.count(); ++i)
            buffer.values.data()[i] = 0.0;
        for (int32_t i = 0; i < count; ++i) {
            int32_t own = 0;
            if (ids[i] != 0) {
                // An id above 0x7FFFFFFF would turn negative in the cast, so it is treated like
                // one that the set does not contain.
                own = ids[i] <= 0x7FFFFFFFu ? buffer.items.copyItem(static_cast<int32_t>(ids[i]), received) : 0;
                if (own == 0) {
                    // The buffer is emptied on this failure, so no record with some of its ids
                    // converted is left in it.
                    buffer.items.clear();
                    buffer.values.release();
                    return BRV_ERROR(CString::emptyString,
                                     "@brvstr_CAudioParamStorage_loadForInterface_ItemError Item id %1 is not in the "
                                     "received item set.",
                                     CString::fromReal(static_cast<double>(ids[i]), 0));
                }
            }
            // The writer takes the ids from values 0 .. count - 1; they go back there.
            if (i < buffer.values.count())
                buffer.values.data()[i] = own;
        }
    }
    // Set after the last resize, because growing the array may move it.
    change.values = buffer.values.data();
    change.items = &buffer.items;
    return nullptr;
}

} // namespace brv
