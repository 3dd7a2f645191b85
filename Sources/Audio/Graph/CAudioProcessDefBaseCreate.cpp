// How any process is made from its definition.
#define BRV_SOURCE_FILE "Sources/Audio/Graph/CAudioProcessDefBase.cpp"

#include "Audio/Graph/CAudioProcessBase.h"
#include "Audio/Graph/CAudioProcessDefBase.h"
#include "Audio/Graph/CAudioProcessMB.h"
#include "Audio/Graph/CAudioProcessStack.h"
#include "Audio/Params/CAudioParamCollector.h"
#include "Audio/Params/CAudioParamNameRemap.h"
#include "Audio/Params/CAudioParamRemapDef.h"
#include "Core/Base/CErrorChain.h"

namespace brv {

CErrorChain* CAudioProcessDefBase::createProcess(CAudioProcessBase** slot, CString* name, CAudioProcessEnv* env,
                                                 double time, int32_t groupIndex, int32_t elementIndex,
                                                 bool asStackElement, bool hasGroupIndex, bool notMultiband)
{
    CAudioProcessBase* process = nullptr;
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
    process->elementIndex = elementIndex + stackIndexShift;
    process->useAllParamGroups = useAllParamGroups ? 1 : 0;
    process->useAllParamElements = useAllParamElements ? 1 : 0;
    process->useTimeShift = useTimeShift ? 1 : 0;
    process->hasGroupIndex = hasGroupIndex ? 1 : 0;
    if (env != nullptr) {
        process->audioEnv = env->audioEnv;
        process->context = env->context;
    }
    process->sampleRate = 44100.0;
    process->samplePeriod = 1.0 / 44100.0;
    process->mainPort = process->findOrCreatePort(0);

    CAudioParamCollector* collector = env != nullptr ? env->collector : nullptr;
    if (!asStackElement && !notMultiband) {
        for (CAudioParamRemapDef* remapDef : remapDefs)
            for (CAudioParamNameRemap* pair : remapDef->remaps) {
                const CString from = resolveName(pair->from, *name);
                const CString to = resolveName(pair->to, *name);
                process->aliasNames.append(new CString(from));
                if (collector == nullptr)
                    continue;
                if (auto* link = collector->links.findOrInsert(from)) {
                    link->value.target = to;
                    ++link->value.useCount;
                }
            }
        if (collector != nullptr)
            acquireGlobalParams(*name, collector, time);
    }

    process->bindParams();
    delete *slot;
    *slot = process;
    if (CErrorChain* chain = process->init())
        return BRV_PASS(chain, fullName);
    return nullptr;
}

} // namespace brv
