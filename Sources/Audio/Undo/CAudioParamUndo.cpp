/*
 * Keeps the undo history in step with the parameters. Finished steps enter through pushState,
 * which frees, merges or appends them. Moving through the history goes from applyState, which
 * takes the order lock, to applyStateLocked, which walks the position one step at a time, to
 * applyStep, which writes one step's recorded values through the collector. The history is created
 * by the first push that has something to keep, so the other methods accept a null one.
 */
#include "Audio/Undo/CAudioParamUndo.h"

#include "Audio/Params/CAudioParam.h"
#include "Audio/Values/CAudioParamChange.h"
#include "Audio/Values/CAudioParamChangeContext.h"
#include "Audio/Values/CAudioParamChangeQueue.h"
#include "Audio/Params/CAudioParamCollector.h"
#include "Audio/Params/CAudioParamOrderScope.h"
#include "Audio/Undo/CAudioParamUndoList.h"
#include "Audio/Undo/CAudioParamUndoStep.h"
#include "Core/Base/CStringList.h"

namespace brv {

CObject* CAudioParamUndo::create(CTypeHandlers* handlers)
{
    return withTypeHandlers(new CAudioParamUndo(), handlers);
}

CAudioParamUndo::~CAudioParamUndo()
{
    delete history;
    history = nullptr;
}

CErrorChain* CAudioParamUndo::init()
{
    if (CErrorChain* chain = CObject::init())
        return BRV_PASS(chain, fullName);
    undoCountMax = getAttrInt(CString("undo-count-max"));
    if (undoCountMax < kMinimumCount)
        undoCountMax = kMinimumCount;
    return nullptr;
}

void CAudioParamUndo::pushState(CAudioParamUndoStep* step, const void* lockToken)
{
    if (step == nullptr)
        return;
    // The token is only tested for null, never compared or used to unlock; passing one promises
    // that the caller holds lock until this returns.
    if (lockToken == nullptr)
        lock.enter();
    // A step that changes nothing (a value typed over itself) would only make the user undo
    // twice to reach the change before it.
    if (step->rowCount() == 0 || step->changesNothing()) {
        delete step;
    } else {
        if (history == nullptr)
            history = new CAudioParamUndoList();
        int32_t position = history->position;
        // The last done step sits at position - 1; at position 0 everything is undone and there is
        // nothing to merge into.
        CAudioParamUndoStep* last = position > 0 ? history->at(position - 1) : nullptr;
        // A drag's steps fold into one; the undone steps after it stay redoable then.
        if (last != nullptr && step->mergeFlag && last->mergeFlag && last->mergeKey == step->mergeKey &&
            last->coversSameRows(*step)) {
            // The older step keeps its before values: a drag recorded as 0.2 to 0.3, then 0.3 to
            // 0.5, becomes one step from 0.2 to 0.5.
            last->takeAfterStates(*step);
            delete step;
        } else {
            // Dropping the undone steps comes before the test for a full history, since it may
            // make room: with a limit of 4, four steps and position 2, two steps remain and the
            // oldest survives.
            history->truncate(position);
            // After truncate the position equals the count. In a full history the drop and the
            // append cancel out, so 4 steps at position 4 stay at 4; otherwise the position moves
            // past the new step.
            if (history->count() >= undoCountMax)
                history->dropOldest();
            else
                ++history->position;
            history->append(step);
            onHistoryChanged();
        }
    }
    if (lockToken == nullptr)
        lock.leave();
}

void CAudioParamUndo::getHistoryNames(CStringList& names, uint32_t& position)
{
    names.clear();
    names.append(CString("Undo history start"));
    CLockScope scope(lock);
    position = 0;
    if (history == nullptr)
        return;
    for (int32_t i = 0; i < history->count(); ++i)
        names.append(history->at(i)->name);
    // The start entry shifts the names by one, so position is also the index of the current entry:
    // 0 is the start, 2 the second step.
    position = static_cast<uint32_t>(history->position);
}

CAudioParamUndo::CEditScope::CEditScope(CAudioParamUndo& undo) : undo(undo)
{
    if (undo.collector != nullptr)
        undo.collector->orderLock.enter();
    undo.lock.enter();
}

CAudioParamUndo::CEditScope::~CEditScope()
{
    // Released in reverse order of the constructor. The collector pointer is read again here, so
    // it must not change while the scope lives, or the order lock's enter and leave would not
    // match.
    undo.lock.leave();
    if (undo.collector != nullptr)
        undo.collector->orderLock.leave();
}

void CAudioParamUndo::applyState(int32_t target, bool notify)
{
    // Undo and redo write many parameters: the collector's order lock comes first.
    CAudioParamOrderScope order(collector);
    applyStateLocked(target, notify);
}

void CAudioParamUndo::applyStateLocked(int32_t target, bool notify)
{
    CLockScope scope(lock);
    if (history == nullptr || target < 0 || target > history->count() || target == history->position)
        return;
    // Redo applies the step at the position and then advances; undo steps back first. From 1 to 3
    // this redoes steps 1 and 2, and from 3 to 1 it undoes 2 and then 1, so later changes are
    // taken back before earlier ones.
    while (history->position < target) {
        applyStep(*history->at(history->position), true);
        ++history->position;
    }
    while (history->position > target) {
        --history->position;
        applyStep(*history->at(history->position), false);
    }
    if (notify)
        onHistoryChanged();
}

void CAudioParamUndo::applyStep(const CAudioParamUndoStep& step, bool redo)
{
    if (collector == nullptr)
        return;
    // One queue serves all the writes of the step and goes to the collector only after the last
    // row is written.
    CAudioParamChangeQueue* batch = new CAudioParamChangeQueue();
    CAudioParamChangeContext context;
    context.queue = batch;   // no undo step: applying a step records nothing
    for (auto* node : step.entries) {
        CAudioParam* param = collector->acquireParam(node->key);
        for (const CAudioParamUndoRow* row : node->value.rows) {
            CAudioParamChange change;
            change.groupIndex = row->group;
            // Each change describes its group from element 0 with the full recorded count, not
            // just the elements that differed.
            change.elementStart = 0;
            change.elementCount = redo ? row->afterCount : row->beforeCount;
            change.truncate = true;
            change.origin = &step;
            change.layout = row->layout;
            change.values = redo ? row->after.data() : row->before.data();
            // For texts and raw data the values are ids that have meaning only within the row's
            // own items, so both travel together.
            change.items = &row->items;
            param->setValues(&change, nullptr, &context);
        }
    }
    collector->applyRecords(batch);
    delete batch;
}

} // namespace brv
