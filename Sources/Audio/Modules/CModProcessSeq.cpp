/*
 * Runs a list of stage processes in series inside one container and edits that chain one stage at
 * a time. The order of stages is the signal order, and the links must match it: container input to
 * the first stage, each stage to the next, the last to the container's consumers. insertStage
 * makes an entry and passes it to linkStage, while removeStage destroys what unlinkStage hands
 * back. Each edit therefore cuts and joins links together with its change to the list.
 */
#include "Audio/Modules/CModProcessSeq.h"

#include "Audio/Graph/CAudioProcessDefBase.h"
#include "Core/Base/CErrorChain.h"
#include "Core/Base/SoftAssert.h"

namespace brv {

CModProcessSeq::CModProcessSeq()
{
    isProducer = 0;
}

CModProcessSeq::~CModProcessSeq()
{
    for (int32_t i = stages.count() - 1; i >= 0; --i)
        destroyProcessEntry(stages[i]);
    stages.destroy();
}

void CModProcessSeq::destroyProcessEntry(ProcessEntry* entry)
{
    delete entry;
}

void CModProcessSeq::reset()
{
    CAudioProcessBase::reset();
    for (ProcessEntry* entry : stages)
        entry->process->reset();
}

void CModProcessSeq::visitChildren(void (*visit)(CAudioProcessBase* child, void* user), void* user) const
{
    for (const ProcessEntry* entry : stages)
        visit(entry->process, user);
}

void CModProcessSeq::disconnectAll()
{
    for (ProcessEntry* entry : stages)
        entry->process->disconnectAll();
    CAudioProcessBase::disconnectAll();
}

void CModProcessSeq::process()
{
    while (nextStep()) {
        advanceTime();
        // Read before the stages run but acted on after them, so that the last step still passes
        // through the whole chain.
        const bool usedUp = stepDone();
        for (ProcessEntry* entry : stages)
            entry->process->run();
        stepRan();
        if (usedUp)
            break;
    }
}

bool CModProcessSeq::insertStage(int32_t position, const CString& stageName, CAudioProcessDefBase* stageDef,
                                 int32_t stackIndex)
{
    const int32_t count = stages.count();
    BRV_SOFT_ASSERT_RETURN(position >= 0 && position <= count && stageDef != nullptr, false);
    auto* entry = new ProcessEntry();
    if (entry == nullptr)
        return false;
    entry->name = name != nullptr ? *name : CString();
    entry->name.append(".");
    entry->name.append(stageName);
    if (numberNames) {
        // With the counter at 2, stage "ap" of process "seq" is named "seq.ap2". The number is
        // used up even if the stage then fails to be made.
        entry->name.append(CString::fromInt(nameCounter, 0, 10));
        ++nameCounter;
    }
    // The stage is made before the chain is opened, so that one which cannot be made leaves
    // the links as they were: it is never linked or run.
    CErrorChain* chain = stageDef->createProcess(&entry->process, &entry->name, env, time, groupIndex,
                                                 stackIndex < 0 ? elementIndex : stackIndex, false,
                                                 hasGroupIndex != 0, false);
    // Reserving the slot here means a full list is handled while the entry can still be destroyed,
    // before linkStage takes it.
    if (chain == nullptr && (entry->process == nullptr || !stages.reserve(count + 1)))
        chain = BRV_ERROR(entry->name, "@brvstr_CModProcessSeq_insertStage_NoMemory Out of memory.");
    if (chain != nullptr) {
        // A process whose init failed is left in the entry by createProcess: it goes with it.
        CErrorChain::logAndFree(BRV_PASS(chain, entry->name));
        destroyProcessEntry(entry);
        return false;
    }
    return linkStage(position, entry);
}

bool CModProcessSeq::linkStage(int32_t position, ProcessEntry* entry)
{
    const int32_t count = stages.count();
    BRV_SOFT_ASSERT_RETURN(position >= 0 && position <= count && entry != nullptr, false);
    // Room is secured before any link is cut, so a failure leaves the chain whole.
    BRV_SOFT_ASSERT_RETURN(stages.reserve(count + 1), false);
    // Cuts the one link the new stage will replace: the container's input to the first stage, the
    // link between two neighbours, or the last stage's output. An empty chain has none to cut.
    if (count > 0) {
        if (position == 0)
            removeForward(0, stages[0]->process, 0);
        else if (position < count)
            stages[position - 1]->process->disconnectOutput(stages[position]->process, 0, 0);
        else
            removeOutputChild(stages[count - 1]->process);
    }
    // The append only makes room. Putting X at 1 in A, B, C gives A, B, C, X, the shift turns it
    // into A, B, B, C, and the store below into A, X, B, C.
    stages.append(entry);
    for (int32_t i = count; i > position; --i)
        stages[i] = stages[i - 1];
    stages[position] = entry;
    // linkIn finds the neighbours by index, so the entry must already be in its place.
    linkIn(position);
    return true;
}

void CModProcessSeq::linkIn(int32_t position)
{
    CAudioProcessBase* stage = stages[position]->process;
    if (position > 0)
        stages[position - 1]->process->connectOutput(stage, 0, 0);
    else
        addForward(0, stage, 0);
    // A stage alone in the chain is both first and last, so it gets the container's input and its
    // output.
    if (position == stages.count() - 1)
        addOutputChild(stage);
    else
        stage->connectOutput(stages[position + 1]->process, 0, 0);
}

void CModProcessSeq::removeStage(int32_t position)
{
    ProcessEntry* entry = unlinkStage(position);
    if (entry == nullptr)
        return;
    // unlinkStage cuts only the links of the chain; the others must go before the process is
    // deleted.
    entry->process->disconnectAll();
    destroyProcessEntry(entry);
}

CModProcessSeq::ProcessEntry* CModProcessSeq::unlinkStage(int32_t position)
{
    const int32_t count = stages.count();
    BRV_SOFT_ASSERT_RETURN(position >= 0 && position < count, nullptr);
    CAudioProcessBase* stage = stages[position]->process;
    // The neighbours are taken before the removal below shifts the indices; null marks an end of
    // the chain.
    CAudioProcessBase* before = position > 0 ? stages[position - 1]->process : nullptr;
    CAudioProcessBase* after = position + 1 < count ? stages[position + 1]->process : nullptr;
    // Taking B out of A, B, C cuts A to B, joins A to C, then cuts B to C. Taking out the only
    // stage joins nothing.
    if (before == nullptr) {
        removeForward(0, stage, 0);
        if (after != nullptr)
            addForward(0, after, 0);
    } else {
        before->disconnectOutput(stage, 0, 0);
        if (after != nullptr)
            before->connectOutput(after, 0, 0);
    }
    if (after == nullptr) {
        removeOutputChild(stage);
        if (before != nullptr)
            addOutputChild(before);
    } else {
        stage->disconnectOutput(after, 0, 0);
    }
    // The entry leaves the list undeleted, and from here on the caller owns it.
    ProcessEntry* entry = stages[position];
    stages.removeAt(position);
    return entry;
}

} // namespace brv
