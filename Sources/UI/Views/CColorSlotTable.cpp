/*
 * Turns colour names into pointers kept in flat, row-by-row lists and answers reads from them by
 * index. The setters and selectRow edit names and set isChanged; the readers call update first,
 * which resolves the lists again if names or palettes differ. For control colours,
 * updateAndPickColor then has takeReadRow expose the current row to the inline getColor. A table
 * exposed this way sits in cleanTables, a list shared by all tables, until its own next
 * resolution, its destruction or a notePaletteChange takes it out.
 */
#include "UI/Views/CColorSlotTable.h"

#include "Core/Base/CDebugLog.h"
#include "Other/Graphics/CDynamicPalette.h"
#include "Other/Graphics/CPalette.h"
#include "UI/Windows/CUIClock.h"

namespace brv {
namespace {

/// The palette name of name in the row named row: prefix + name (name without its "/" for
/// a name from the palette's root), then "_" + row when row is not empty.
CString fullColorName(const CString& prefix, const CString& name, const CString& row)
{
    CString full;
    // The length test keeps unitAt off an empty name. With prefix "Button", name "/Text" and row
    // "Hover" the result is "Text_Hover".
    if (name.length() > 0 && name.unitAt(0) == '/') {
        full = name.mid(1, name.length() - 1);
    } else {
        full = prefix;
        full.append(name);
    }
    if (!row.isEmpty()) {
        full.append("_");
        full.append(row);
    }
    return full;
}

} // namespace

CColorSlotTable::CColorSlotTable()
{
    // Resolution makes names × rows entries, so without a first name and a first row the lists
    // would stay empty.
    controlColorNames.append(CString::emptyString);
    slotNames.append(CString::emptyString);
    rowNames.append(CString::emptyString);
}

CColorSlotTable* CColorSlotTable::cleanTables = nullptr;

CColorSlotTable::~CColorSlotTable()
{
    // Tables that took this one as their source must not go on as if it still stood; this
    // one leaves cleanTables with them.
    notePaletteChange();
}

void CColorSlotTable::notePaletteChange()
{
    // Each call unlinks the head and moves cleanTables on to the next table, which is what ends
    // the loop.
    while (cleanTables != nullptr)
        cleanTables->dropCleanReads();
}

void CColorSlotTable::dropCleanReads()
{
    readCount = 0;
    // A null cleanLink means the table is not in the list, so repeated calls do nothing more.
    if (cleanLink == nullptr)
        return;
    *cleanLink = cleanNext;
    if (cleanNext != nullptr)
        cleanNext->cleanLink = cleanLink;
    cleanNext = nullptr;
    cleanLink = nullptr;
}

void CColorSlotTable::takeReadRow()
{
    // Leaving the list first keeps a table from being linked twice.
    dropCleanReads();
    if (source == nullptr || isChanged || palette != source->palette || rootColors != source->rootColors)
        return;
    const int32_t names = controlColorNames.count();
    // In 64 bits, so a large row cannot overflow. Row 2 of 3 names starts at 6 and needs 9
    // resolved entries.
    const int64_t first = int64_t{currentRow} * names;
    if (currentRow < 0 || first + names > controlColors.count())
        return;
    readRow = &controlColors[0] + first;
    // Unsigned, so getColor refuses a negative index with the same comparison: -1 becomes
    // 4294967295.
    readCount = static_cast<uint32_t>(names);
    readRowIndex = currentRow;
    cleanNext = cleanTables;
    if (cleanNext != nullptr)
        cleanNext->cleanLink = &cleanNext;
    cleanLink = &cleanTables;
    cleanTables = this;
}

void CColorSlotTable::storeName(CStringList& names, int32_t index, const CString& name)
{
    if (index < 0)
        return;
    // Index 3 on a list of one name appends three empty ones.
    while (names.count() <= index) {
        if (names.append(CString::emptyString) == nullptr)
            return;
        // Growth alone counts as a change, because the number of names is the row stride of the
        // resolved list.
        isChanged = true;
    }
    if (names[index] == name)
        return;
    names[index] = name;
    isChanged = true;
}

void CColorSlotTable::setColorName(int32_t index, const CString& name)
{
    storeName(controlColorNames, index, name);
}

void CColorSlotTable::setSlotName(int32_t index, const CString& name)
{
    storeName(slotNames, index, name);
}

int32_t CColorSlotTable::selectRow(const CString& name)
{
    for (int32_t i = 0; i < rowNames.count(); ++i)
        if (rowNames[i] == name) {
            // No isChanged here: known rows are resolved together, and getColor notices the switch
            // through readRowIndex.
            currentRow = i;
            return i;
        }
    if (rowNames.append(name) == nullptr)
        return -1;
    currentRow = rowNames.count() - 1;
    isChanged = true;
    return currentRow;
}

const CColor* CColorSlotTable::lookup(const CString& name, double position)
{
    // A palette is final: a name it lacks is not looked for in rootColors.
    if (palette != nullptr)
        return palette->findColor(name, position);
    return findRootColor(rootColors, name, position);
}

void CColorSlotTable::resolve(CSmallArray<const CColor*, 4>& colors, const CStringList& names)
{
    const int32_t perRow = names.count();
    const int32_t rows = rowNames.count();
    // A list that cannot grow is left empty: readers then find no entry instead of one of
    // another row.
    if (!colors.resize(perRow * rows)) {
        colors.resize(0);
        return;
    }
    for (int32_t r = 0; r < rows; ++r)
        for (int32_t j = 0; j < perRow; ++j)
            colors[j + r * perRow] = lookup(fullColorName(colorPrefix, names[j], rowNames[r]), gradientPosition);
}

void CColorSlotTable::update()
{
    // isChanged stays set here, so the change is still pending when a source arrives.
    if (source == nullptr) {
        debugLog(CString("RootColors IS NULL"));
        return;
    }
    if (isChanged)
        refreshTime = CUIClock::now();
    else if (palette == source->palette && rootColors == source->rootColors)
        return;
    // The lists are resolved again (and may move): clean reads wait for the next pick.
    dropCleanReads();
    // Recorded before the null test, so a missing palette is logged once and not at every read; a
    // palette that appears later differs from null and starts the resolution.
    palette = source->palette;
    rootColors = source->rootColors;
    isChanged = false;
    if (palette == nullptr && rootColors == nullptr) {
        debugLog(CString("PALETTE IS NULL"));
        return;
    }
    resolve(controlColors, controlColorNames);
    resolve(slotColors, slotNames);
    // These two take neither colorPrefix nor a row suffix.
    disabledColor = lookup(CString("Disabled"), 0.0);
    disabledTextColor = lookup(CString("DisabledText"), 0.0);
}

const CColor* CColorSlotTable::defaultColor() const
{
    if (palette != nullptr)
        return palette->defaultColor;
    if (rootColors != nullptr)
        return &rootColors->defaultColor;
    return nullptr;
}

const CColor* CColorSlotTable::pick(const CSmallArray<const CColor*, 4>& colors, const CStringList& names,
                                    int32_t index, bool slot)
{
    // An index past the names would reach into the next row's colours.
    const int64_t at = int64_t{index} + int64_t{currentRow} * names.count();
    // With 3 names, index 3 in row 0 would be the first colour of row 1. The bound on at catches
    // lists that are unresolved or were left empty.
    if (index >= 0 && index < names.count() && at < colors.count())
        return colors[static_cast<int32_t>(at)];
    if (slot)
        debugLogFormat("WRONG SLOT INDEX %i", index);
    else
        debugLogFormat("WRONG COLOR INDEX %i", index);
    return defaultColor();
}

const CColor* CColorSlotTable::updateAndPickColor(int32_t index)
{
    // The order matters: update may move controlColors, so the row pointer is taken only
    // afterwards.
    update();
    takeReadRow();
    return pick(controlColors, controlColorNames, index, false);
}

const CColor* CColorSlotTable::getSlotColor(int32_t slot)
{
    update();
    return pick(slotColors, slotNames, slot, true);
}

const CColor* CColorSlotTable::getDisabledColor(bool text)
{
    update();
    return text ? disabledTextColor : disabledColor;
}

} // namespace brv
