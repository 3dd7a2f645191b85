#pragma once

#include <cstdint>

#include "Core/Base/CAllocator.h"
#include "Core/Base/CSmallArray.h"

namespace brv {

class CAudioParamUndoStep;

/// An undo history: the steps, oldest first, and the position that parts the done steps
/// (before it) from the undone ones (from it on): 0 <= position <= count. The undo object
/// holds the live one; the master registry parks one per session preset and one with its
/// shadow preset, and swaps whole lists in and out.
///
/// Owns its steps. No lock: the undo object's lock guards the live list; a parked list is
/// used under the registry's lock.
class CAudioParamUndoList : public CPooled
{
public:
    CAudioParamUndoList() = default;
    ~CAudioParamUndoList();

    int32_t count() const { return steps.count(); }
    /// The step at index (0 = oldest), owned by the list.
    CAudioParamUndoStep* at(int32_t index) const { return steps[index]; }

    /// Frees the steps from index first on; position is lowered to the new count.
    void truncate(int32_t first);
    /// Frees the oldest step and moves the others down by one; position stays.
    void dropOldest();
    /// Appends step (the list owns it from now on).
    void append(CAudioParamUndoStep* step);
    /// A deep copy of every step, with the same position.
    CAudioParamUndoList* clone() const;

    int32_t position = 0;

private:
    CSmallArray<CAudioParamUndoStep*, 4> steps;   // owned, oldest first

    CAudioParamUndoList(const CAudioParamUndoList&) = delete;
    CAudioParamUndoList& operator=(const CAudioParamUndoList&) = delete;
};

} // namespace brv
