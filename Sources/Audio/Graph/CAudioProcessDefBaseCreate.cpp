// How any process is made from its definition.
#define BRV_SOURCE_FILE "Sources/Audio/Graph/CAudioProcessDefBase.cpp"

#include "Audio/Graph/CAudioProcessBase.h"
#include "Audio/Graph/CAudioProcessDefBase.h"
#include "Audio/Graph/CAudioProcessMB.h"
#include "Audio/Graph/CAudioProcessStack.h"
#include "Audio/Params/CAudioParamFilterDef.h"
#include "Audio/Params/CAudioParamCollector.h"
#include "Audio/Params/CAudioParamNameRemap.h"
#include "Audio/Params/CAudioParamRemapDef.h"
#include "Core/Base/CAllocator.h"
#include "Core/Base/CErrorChain.h"

namespace brv {

// Makes a process in stages: choose the class, copy the settings, open port 0, set up aliases,
// global parameters and filters, bind, hand over to *slot, then run init. The hand-over divides
// the failures: before it the new process is deleted here and *slot keeps what it had, while after
// it the caller finds the failed process in *slot and must dispose of it, as the container's
// makeProcess does.
CErrorChain* CAudioProcessDefBase::createProcess(CAudioProcessBase** slot, CString* name, CAudioProcessEnv* env,
                                                 double time, int32_t groupIndex, int32_t elementIndex,
                                                 bool asStackElement, bool hasGroupIndex, bool notMultiband)
{
    // Most of a process's making goes on without a block it was refused (a port, an input or
    // a parameter's copy not made): a process that was refused anything is not run.
    const CRefusalWatch watch;
    CAudioProcessBase* process = nullptr;
    // Multiband is tested first, so it wins when both flags are set. The same definition called
    // with notMultiband then gives the stack, and with asStackElement as well it reaches
    // newProcess.
    if (isMultiband && !notMultiband)
        process = new CAudioProcessMB;
    else if (isStacked && !asStackElement)
        process = new CAudioProcessStack;
    else
        process = newProcess();
    if (process == nullptr)
        return BRV_ERROR(fullName, "@brvstr_CAudioProcessDefBase_createProcess_NoMemory Out of memory.");

    process->name = name;
    process->def = this;
    process->env = env;
    process->time = time;
    process->groupIndex = groupIndex;
    process->isStackElement = asStackElement ? 1 : 0;
    // With a shift of 3, element 2 is made as element 5.
    process->elementIndex = elementIndex + stackIndexShift;
    process->useAllParamGroups = useAllParamGroups ? 1 : 0;
    process->useAllParamElements = useAllParamElements ? 1 : 0;
    process->useTimeShift = useTimeShift ? 1 : 0;
    process->hasGroupIndex = hasGroupIndex ? 1 : 0;
    if (env != nullptr) {
        process->audioEnv = env->audioEnv;
        process->context = env->context;
    }
    // The two values are reciprocals and have to be changed together.
    process->sampleRate = 44100.0;
    process->samplePeriod = 1.0 / 44100.0;
    process->mainPort = process->findOrCreatePort(0);
    // Failing here comes before any alias, parameter or filter is set up, so nothing but the
    // process itself has to be undone.
    if (process->mainPort == nullptr) {
        delete process;
        return BRV_ERROR(fullName, "@brvstr_CAudioProcessDefBase_createProcess_NoMemory Out of memory.");
    }

    // A graph built without a collector (on its own, as tests and benchmarks build one) has
    // no parameters to redirect, acquire or filter.
    CAudioParamCollector* collector = process->collector();
    if (!asStackElement && !notMultiband && collector != nullptr) {
        // Both ends are resolved against the instance's own name: for "main.osc", "gain" becomes
        // "main.osc.gain" and "^.gain" becomes "main.gain".
        for (CAudioParamRemapDef* remapDef : remapDefs)
            for (CAudioParamNameRemap* pair : remapDef->remaps)
                process->addAlias(resolveName(pair->from, *name), resolveName(pair->to, *name));
        if (!acquireGlobalParams(*name, collector, time)) {
            delete process;
            return BRV_ERROR(fullName, "@brvstr_CAudioProcessDefBase_createProcess_NoMemory Out of memory.");
        }
        for (CAudioParamFilterDef* filterDef : filterDefs)
            if (CErrorChain* chain = process->addParamFilter(filterDef)) {
                delete process;
                return BRV_PASS(chain, fullName);
            }
    }

    process->bindParams();
    // Asked while *slot still holds its old process, so a refusal up to this point leaves the
    // caller with what it had.
    if (watch.refused()) {
        delete process;
        return BRV_ERROR(fullName, "@brvstr_CAudioProcessDefBase_createProcess_NoMemory Out of memory.");
    }
    // The old process goes only now that its successor is bound, and before init runs. An empty
    // slot is fine, as deleting null does nothing.
    delete *slot;
    *slot = process;
    if (CErrorChain* chain = process->init())
        return BRV_PASS(chain, fullName);
    // init can return no error although a block was refused during it, so the watch is asked a
    // second time.
    if (watch.refused())
        return BRV_ERROR(fullName, "@brvstr_CAudioProcessDefBase_createProcess_NoMemory Out of memory.");
    return nullptr;
}

} // namespace brv
