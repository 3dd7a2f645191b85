/*
 * Stores the steps in a plain array and deletes each one that it removes, while leaving part of
 * the upkeep of position to its caller.
 */
#include "Audio/Undo/CAudioParamUndoList.h"

#include "Audio/Undo/CAudioParamUndoStep.h"

namespace brv {

CAudioParamUndoList::~CAudioParamUndoList()
{
    truncate(0);
    steps.destroy();
}

void CAudioParamUndoList::truncate(int32_t first)
{
    if (first < 0)
        first = 0;
    while (steps.count() > first) {
        delete steps[steps.count() - 1];
        steps.removeAt(steps.count() - 1);
    }
    if (position > steps.count())
        position = steps.count();
}

// When every step was done, position is one above the count until the caller appends the new step,
// as pushState does right away.
void CAudioParamUndoList::dropOldest()
{
    if (steps.count() == 0)
        return;
    delete steps[0];
    steps.removeAt(0);
}

void CAudioParamUndoList::append(CAudioParamUndoStep* step)
{
    steps.append(step);
}

CAudioParamUndoList* CAudioParamUndoList::clone() const
{
    CAudioParamUndoList* copy = new CAudioParamUndoList();
    for (const CAudioParamUndoStep* step : steps)
        copy->steps.append(step->clone());
    copy->position = position;
    return copy;
}

} // namespace brv
