#pragma once

#include <cstdint>

#include "Core/Base/CAllocator.h"
#include "Core/Base/CSmallArray.h"
#include "Core/Base/CStringList.h"

namespace brv {

class CColor;
class CDynamicPalette;
class CPalette;

/// A view's colours by name: the control colours (controlColorNames, read by index with
/// getColor) and the slot colours that tint the layers of the view's images (slotNames, set
/// from "color-slots"), each resolved for every colour state the view has shown (rowNames;
/// row 0 the empty state), plus "Disabled" and "DisabledText". Names are relative to
/// colorPrefix (the view's "color"): name n in row r is the colour colorPrefix + n (n without
/// its "/" for a name that begins with one, which names a palette colour from the root),
/// then "_" and the row name when that is not empty: prefix "Button", "Text", "Hover" is
/// "ButtonText_Hover".
///
/// Resolution is lazy: a change only sets isChanged, and the next reader (update, getColor)
/// resolves every name of every row at once, against the palette of the source table (the
/// window's root view's table, a root view's own), else its dynamic palette; a source whose
/// palette changed makes every table of the window resolve again at its next read. Drawing
/// then only indexes the lists. Whoever writes a table's palette, dynamic palette or source
/// calls notePaletteChange, which takes back the tables' clean reads.
///
/// Owned by its view (or by the view that shares it through "shared-color", which alone
/// deletes it); the colours belong to their palette. User-interface thread only.
class CColorSlotTable : public CPooled
{
public:
    /// One empty control colour name, one empty slot name, one row (the empty state),
    /// current row 0, nothing resolved, isChanged set.
    CColorSlotTable();
    ~CColorSlotTable();

    /// Stores name as control colour index (0 or more; a negative index is ignored),
    /// growing the list with empty names; isChanged when the list grew or the name changed.
    void setColorName(int32_t index, const CString& name);
    /// The same for slot colour index.
    void setSlotName(int32_t index, const CString& name);
    /// Makes the row of colour state name current, appending it (isChanged) when no row
    /// bears it yet; returns the row, or -1 (current row unchanged) when no memory was had.
    int32_t selectRow(const CString& name);

    /// Resolves the names again when something changed or the source's palette or dynamic
    /// palette is not the one resolved against. Without a source logs "RootColors IS NULL",
    /// without either palette "PALETTE IS NULL", and changes no colour.
    void update();
    /// Control colour index of the current row, after update. An index outside the names
    /// logs "WRONG COLOR INDEX %i" and answers defaultColor().
    const CColor* getColor(int32_t index)
    {
        // Controls read their colours for every draw: a clean table answers from its current
        // row as from an array. What the row was taken under is checked in its place: no
        // change of the table since and the same row; a palette change anywhere takes the
        // clean reads of every table back (readCount 0).
        if (__builtin_expect(!isChanged && currentRow == readRowIndex && static_cast<uint32_t>(index) < readCount, 1))
            return readRow[index];
        return updateAndPickColor(index);
    }
    /// Slot colour slot of the current row, after update. A slot outside the names logs
    /// "WRONG SLOT INDEX %i" and answers defaultColor().
    const CColor* getSlotColor(int32_t slot);
    /// "Disabled" (or, for text, "DisabledText"), after update.
    const CColor* getDisabledColor(bool text);
    /// The colour a failed lookup answers: the palette's default colour, else the dynamic
    /// palette's, else null.
    const CColor* defaultColor() const;

    /// Every writer of a table's palette or dynamic palette, and of its source, calls this
    /// (the tables that take colours from it follow at their next read): it takes back the
    /// clean reads of every table, which then need not check their source's palettes.
    /// User-interface thread only.
    static void notePaletteChange();

    // --- data, in order
    CString colorPrefix;
    CSmallArray<const CColor*, 4> controlColors;    // row by row: name j of row r at j + r × names
    CStringList controlColorNames;
    CStringList slotNames;
    CStringList rowNames;
    int32_t currentRow = 0;
    const CColor* disabledColor = nullptr;
    const CColor* disabledTextColor = nullptr;
    CDynamicPalette* rootColors = nullptr;          // borrowed, from the source
    double gradientPosition = 0.0;                  // 0 … 1, for every lookup but the disabled colours
    double refreshTime = 0.0;                       // UI clock of the last resolution after a change
    bool isChanged = true;
    const CPalette* palette = nullptr;              // borrowed, from the source
    CColorSlotTable* source = nullptr;              // borrowed: the root view's table
    CSmallArray<const CColor*, 4> slotColors;       // row by row, as controlColors

private:
    /// The tables with clean reads, linked through cleanNext: the ones notePaletteChange
    /// takes them back from. The one user-interface thread alone reaches it.
    static CColorSlotTable* cleanTables;

    /// Takes the current row for getColor's clean reads when the table is clean (update has
    /// nothing to do and the row lies in the resolved list); otherwise leaves them off.
    void takeReadRow();
    /// Turns the clean reads off and leaves cleanTables.
    void dropCleanReads();

    /// getColor's path through update.
    const CColor* updateAndPickColor(int32_t index);
    /// Grows names to index + 1 and stores name there; isChanged when anything changed.
    void storeName(CStringList& names, int32_t index, const CString& name);
    /// Entry index of names in the current row; outside the names or the resolved list the
    /// default colour, logged as a wrong slot (slot) or colour index.
    const CColor* pick(const CSmallArray<const CColor*, 4>& colors, const CStringList& names, int32_t index,
                       bool slot);
    /// Resolves names for every row into colors.
    void resolve(CSmallArray<const CColor*, 4>& colors, const CStringList& names);
    /// The colour of the full name at position: from the palette, else the dynamic palette.
    const CColor* lookup(const CString& name, double position);

    // getColor's clean reads: controlColors from readRow on, readCount of them (0: no clean
    // reads), valid while the table is not changed and currentRow is readRowIndex.
    const CColor* const* readRow = nullptr;
    uint32_t readCount = 0;
    int32_t readRowIndex = -1;
    // The links of cleanTables while the clean reads are on: the next table, and the pointer
    // that points at this one.
    CColorSlotTable* cleanNext = nullptr;
    CColorSlotTable** cleanLink = nullptr;

    CColorSlotTable(const CColorSlotTable&) = delete;
    CColorSlotTable& operator=(const CColorSlotTable&) = delete;
};

} // namespace brv
