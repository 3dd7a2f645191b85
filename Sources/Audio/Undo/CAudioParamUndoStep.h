#pragma once

#include <cstdint>

#include "Core/Base/CLiveCount.h"
#include "Audio/Values/CAudioParamChangeRecorder.h"
#include "Audio/Values/CAudioParamData.h"
#include "Audio/Values/CAudioParamLayout.h"
#include "Core/Base/CAllocator.h"
#include "Core/Base/COrderedMap.h"
#include "Core/Base/CSmallArray.h"
#include "Core/Base/CString.h"

namespace brv {

class CAudioParam;
class CAudioParamStorage;

/// One group of one parameter as an undo step saw it: the values before the step's first
/// write of the group and after its last. String and raw values are item ids of the row's
/// own `items`, so that undo and redo restore texts whatever the parameter's own items
/// became meanwhile. Owned by its entry.
struct CAudioParamUndoRow : public CPooled
{
    int32_t group = 0;
    CAudioParamLayout layout;           // the storage's layout at recordBefore
    int32_t beforeCount = 0;            // elements before the change
    int32_t afterCount = 0;             // elements after; 0 until recordAfter
    CSmallArray<double, 16> before;     // beforeCount x elementSize values
    CSmallArray<double, 16> after;      // afterCount x elementSize values
    CAudioParamData items;              // the items the ids in before and after name

    CAudioParamUndoRow() = default;

    /// Whether a before value and an after value of this row mean the same: equal reals, or
    /// for texts and raw data ids of items with equal contents (or both naming none).
    bool holdsSameValue(double before, double after) const;

private:
    CAudioParamUndoRow(const CAudioParamUndoRow&) = delete;
    CAudioParamUndoRow& operator=(const CAudioParamUndoRow&) = delete;
};

/// The rows of one parameter in one step, in the order their groups were first recorded,
/// and the host edit gestures opened for it while the step was built (kept by the
/// parameter interface; key = element << 8 | group).
struct CAudioParamUndoEntry
{
    CSmallArray<CAudioParamUndoRow*, 4> rows;   // owned
    CIntMap<CAudioParam*> gestures;             // parameters not owned

    CAudioParamUndoEntry() = default;
    ~CAudioParamUndoEntry();

    /// The row of group, or null.
    CAudioParamUndoRow* findRow(int32_t group) const;
};

/// One step of the undo history: a name, whether it may merge into the step before it
/// while a control is dragged (and with which key), and per parameter the touched groups'
/// values before and after.
///
/// Its creator fills it by passing it in the change context of the parameter value
/// operations, which call recordBefore and recordAfter under the parameter's own lock,
/// then hands it to CAudioParamUndo::pushState (which owns it from then on) or deletes it.
/// No lock of its own: until pushed it belongs to the change that is running; once pushed
/// the history's lock guards it.
class CAudioParamUndoStep : public CPooled, public CAudioParamChangeRecorder
{
public:
    CAudioParamUndoStep(const CString& name, bool mergeFlag, int32_t mergeKey);
    virtual ~CAudioParamUndoStep() = default;

    /// Records group of storage as it is before the change; only the first recording of a
    /// group in a step counts. noValues records the group as holding no element (a group the
    /// change is about to add). paramName: the parameter's full name.
    void recordBefore(const CString& paramName, int32_t group, const CAudioParamStorage& storage,
                      bool noValues) override;
    /// Records group of storage as it is after the change; the last recording counts.
    /// Nothing is recorded without a matching recordBefore or when the storage's layout is
    /// no longer the one recorded before.
    void recordAfter(const CString& paramName, int32_t group, const CAudioParamStorage& storage,
                     bool noValues) override;
    /// Sets list to the gestures map of each entry, in entry-name order (pointers into the
    /// step, valid while it lives).
    void collectEditGestures(CSmallArray<CIntMap<CAudioParam*>*, 4>& list);

    /// The number of rows over all entries.
    int32_t rowCount() const;
    /// Whether undoing the step would put back only what is there already: every row holds
    /// as many elements after as before, with the same values (texts and raw data compared
    /// by content, as their ids name copies).
    bool changesNothing() const;
    /// Whether this step records the same parameters and rows (group, after count, layout)
    /// as other, so that other's after state can replace this one's.
    bool coversSameRows(const CAudioParamUndoStep& other) const;
    /// Replaces this step's after states by other's; the two cover the same rows.
    void takeAfterStates(const CAudioParamUndoStep& other);
    /// A deep copy: name, merge settings, every entry and row with its own items.
    /// Gestures are not copied: they belong to the step being built.
    CAudioParamUndoStep* clone() const;

    CString name;
    bool mergeFlag = false;
    int32_t mergeKey = -1;
    CStringMap<CAudioParamUndoEntry> entries;   // by full parameter name

private:
    CAudioParamUndoStep(const CAudioParamUndoStep&) = delete;
    CAudioParamUndoStep& operator=(const CAudioParamUndoStep&) = delete;
    BRV_COUNT_LIVE(CAudioParamUndoStep);
};

} // namespace brv
