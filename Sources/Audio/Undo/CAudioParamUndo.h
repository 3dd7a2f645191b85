#pragma once

#include <cstdint>

#include "Core/Objects/CObject.h"
#include "Platform/CCriticalSection.h"

namespace brv {

class CAudioParamCollector;
class CAudioParamUndoList;
class CAudioParamUndoStep;
class CStringList;
struct CTypeHandlers;

/// An instance's undo history of parameter changes: a list of steps and a position; the
/// steps before the position are done, the ones from it on undone and redoable. In the
/// product the instance's parameter interface base derives from it and sends the history
/// to its editors (onHistoryChanged); the registries reach it through "param-undo".
///
/// Attribute: "undo-count-max", the most steps kept (absent, not a number or below 4: 4).
///
/// Owned by its parent in the instance's object tree. Any thread: lock guards the history
/// and every step in it. Lock order: the collector's order lock, a registry's lock, then
/// this lock, then a parameter's lock (inside the value writes of applyState), then the
/// collector's other locks. Whoever holds this lock while parameter writes record a step
/// takes the order lock first (CEditScope): a parameter with a registry or filters takes
/// the order lock inside its own write, and a registry's preset operation holds the order
/// lock while it waits for this one.
class CAudioParamUndo : public CObject
{
public:
    /// The type's factory.
    static CObject* create(CTypeHandlers* handlers);

    CAudioParamUndo() = default;
    /// Frees the history with all its steps.
    ~CAudioParamUndo() override;

    /// Runs CObject::init, then reads "undo-count-max".
    [[nodiscard]] CErrorChain* init() override;

    /// Called after a push that added a step, after applyState with notify, and by the
    /// users that exchange `history` (under lock). Does nothing here.
    virtual void onHistoryChanged() {}

    /// Hands a finished step to the history, which owns it from now on: a step that recorded
    /// nothing, or whose values after are those before, is freed; a drag step that covers the
    /// rows of the last done step merges into it (no notification); otherwise the redoable
    /// steps are dropped, the oldest step goes when the history is full, and the step is
    /// appended. lockToken: non-null when the caller already holds lock.
    void pushState(CAudioParamUndoStep* step, const void* lockToken);
    /// names = "Undo history start" and the step names, oldest first; position = the
    /// history's position (0 without a history).
    void getHistoryNames(CStringList& names, uint32_t& position);
    /// Undoes or redoes steps until the position is target; a target outside [0, count]
    /// does nothing. notify: call onHistoryChanged afterwards. Writes the parameters
    /// through the collector (none: the position moves and nothing is written), under the
    /// collector's order lock and then lock.
    void applyState(int32_t target, bool notify);

    /// What an editor holds while the parameter writes of one step run and the step is
    /// pushed (pushState with &undo.lock as the token): the order lock, then lock.
    class CEditScope
    {
    public:
        explicit CEditScope(CAudioParamUndo& undo);
        ~CEditScope();

    private:
        CAudioParamUndo& undo;

        CEditScope(const CEditScope&) = delete;
        CEditScope& operator=(const CEditScope&) = delete;
        static void* operator new(decltype(sizeof(0))) = delete;
    };

    CCriticalSection lock;
    CAudioParamCollector* collector = nullptr;  // not owned; set by the derived class
    int32_t undoCountMax = kMinimumCount;
    CAudioParamUndoList* history = nullptr;     // owned; null until the first push

    /// The fewest steps a history keeps, whatever "undo-count-max" says.
    static constexpr int32_t kMinimumCount = 4;

private:
    /// applyState under the order lock.
    void applyStateLocked(int32_t target, bool notify);
    /// Writes the after (redo) or before (undo) states of step into its parameters.
    void applyStep(const CAudioParamUndoStep& step, bool redo);

    CAudioParamUndo(const CAudioParamUndo&) = delete;
    CAudioParamUndo& operator=(const CAudioParamUndo&) = delete;
};

} // namespace brv
