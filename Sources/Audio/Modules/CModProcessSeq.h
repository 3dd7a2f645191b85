#pragma once

#include <cstdint>

#include "Audio/Graph/CAudioKeptProcess.h"
#include "Audio/Graph/CAudioProcessBase.h"
#include "Core/Base/CAllocator.h"
#include "Core/Base/CSmallArray.h"
#include "Core/Base/CString.h"

namespace brv {

/// A container that runs an ordered list of stage processes in its place: its input goes to
/// the first stage, each stage feeds the next, and the last one's output is the container's.
/// Without stages its input passes straight on. Stages are made from definitions and linked
/// in or out one at a time (insertStage, removeStage), so that a derived class can grow or
/// shrink the chain at a step boundary.
///
/// Made by createProcess (through a derived definition); owned by its container's slot. The
/// stages and their names are owned here; a stage borrows its name. insertStage and
/// removeStage allocate and free; unlinkStage and linkStage move a stage out of the chain and
/// back, allocating nothing once the chain has held as many stages. They run while the host
/// does not process, or on the audio thread inside prepare, between steps. Nothing here
/// takes a lock.
class CModProcessSeq : public CAudioProcessBase
{
public:
    /// One stage: its full name (borrowed by the process) and its process (owned), which a
    /// derived class may keep aside out of the chain (park, wake).
    struct ProcessEntry : public CAudioKeptProcess
    {
        bool primed = false;    // has run a step
    };

    /// Not a producer: its output is its last stage's.
    CModProcessSeq();
    /// Destroys the stages, last first.
    ~CModProcessSeq() override;

    /// The base's reset, then each stage's, first to last. The chain stays as it is.
    void reset() override;
    /// Hands each step's input to the first stage and runs every stage in order, so that one
    /// step carries the input through the whole chain.
    void process() override;
    /// Its own steps only hand the input on and run the stages.
    bool replaysSteadily() const override { return true; }
    /// Every stage's disconnectAll, first to last, then the container's own.
    void disconnectAll() override;
    /// The stages' processes.
    void visitChildren(void (*visit)(CAudioProcessBase* child, void* user), void* user) const override;

    /// Makes a stage from stageDef named this process's name + "." + stageName (+ the name
    /// counter while numberNames) and links it in at position (0 .. stageCount()). stackIndex
    /// -1 stands for this process's own element index. A stage that cannot be made, or whose
    /// init fails, is logged and destroyed, and the chain stays as it was: false.
    bool insertStage(int32_t position, const CString& stageName, CAudioProcessDefBase* stageDef, int32_t stackIndex);
    /// Unlinks the stage at position (0 .. stageCount() - 1), links its neighbours together
    /// and destroys it.
    void removeStage(int32_t position);
    /// Unlinks the stage at position (0 .. stageCount() - 1), links its neighbours together
    /// and hands its entry to the caller, the stage's own links inside it kept.
    ProcessEntry* unlinkStage(int32_t position);
    /// Links entry's stage in at position (0 .. stageCount()); the entry is the chain's again.
    /// False (a soft assert; the entry stays with the caller) when the list cannot grow.
    bool linkStage(int32_t position, ProcessEntry* entry);

    int32_t stageCount() const { return stages.count(); }
    /// The process of the stage at position (borrowed).
    CAudioProcessBase* stageAt(int32_t position) const { return stages[position]->process; }

    bool numberNames = false;      // true: stage names end in nameCounter
    int32_t nameCounter = 0;       // grows with every stage named; never goes back
    CSmallArray<ProcessEntry*, 4> stages;   // owned, signal order

protected:
    /// After every step, once the stages have run; nothing here.
    virtual void stepRan() {}
    /// Deletes entry's process, then the entry with its name.
    static void destroyProcessEntry(ProcessEntry* entry);

private:
    /// Links the stage at position to its neighbours, the stages around it already unlinked.
    void linkIn(int32_t position);

    CModProcessSeq(const CModProcessSeq&) = delete;
    CModProcessSeq& operator=(const CModProcessSeq&) = delete;
};

} // namespace brv
