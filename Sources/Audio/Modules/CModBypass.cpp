/*
 * Gives each channel one of three outputs: its port-0 input, the port-1 buffer shared by
 * reference, or generated noise. The update settles the bypass and mute flags and holds a noise
 * state only while muted. The step merely acts on those decisions, with mute taking precedence
 * over bypass.
 */
#include "Audio/Modules/CModBypass.h"

#include "Audio/Graph/CAudioParamValue.h"
#include "Audio/Graph/CAudioProcessTerminalBase.h"
#include "Audio/Kernels/QWELTContext.h"
#include "Audio/Kernels/QWELTKernels.h"
#include "Audio/Modules/CModDenorm.h"
#include "Audio/Modules/ModuleParamValues.h"

namespace brv {

double bypassEnableValue(const CAudioParamValue* enable, int32_t element)
{
    if (!moduleParamHasValues(enable))
        return 0.0;
    return enable->storage.elementValue(0, enable->useElement0 ? 0 : element);
}

bool bypassMutedBySolo(const CAudioParamValue* solo, int32_t group)
{
    if (!moduleParamHasValues(solo))
        return false;
    const CAudioParamStorage& s = solo->storage;
    // With first values 0, 1, 0 for three groups, group 1 plays and groups 0 and 2 are muted; with
    // all at 0 nobody is muted.
    bool anySoloed = false;
    bool ownSoloed = false;
    for (int32_t g = 0; g < s.groupCount; ++g) {
        if (s.elementCounts[g] < 1 || s.groupValues[g] == nullptr)
            continue;
        if (moduleSwitchOn(s.groupValues[g][0])) {
            anySoloed = true;
            ownSoloed = ownSoloed || g == group;
        }
    }
    return anySoloed && !ownSoloed;
}

void CModBypassModule::init(QWELTContext*, CAudioProcessDefBase*, CAudioProcessEnv*)
{
    for (int32_t k = 0; k < kBypassParamCount; ++k)
        bindParam(k, &params[k], &changed[k]);
}

void CModBypassModule::update()
{
    if (needsInit) {
        keepFirstChannelOnly(*this);
        sideInput = nullptr;
        if (inputCount > 0)
            terminal->findPortChannels(&sideInput, inputs, 1, 1);
    }
    if (changed[kBypassEnable])
        bypassOn = moduleSwitchOn(bypassEnableValue(params[kBypassEnable], elementIndex));
    if (bypassOn && sideInput == nullptr)
        muted = 1;
    else
        muted = bypassMutedBySolo(params[kBypassGroupSolo], group);
    // A seed is taken only on entering the mute, so further updates while muted keep the running
    // noise state. Leaving the mute releases it, and the next mute takes a new seed.
    if (muted && !noise.held())
        takeNoiseSeed(noise, context);
    else if (!muted)
        noise.release();
}

void CModBypassModule::processStep()
{
    if (outputCount < 1 || inputCount < 1)
        return;
    if (muted) {
        runModuleKernel(context, kQWELT_denormn, stepFrames, takeOutputBuffer(0), noise.handle, kQWELTNoBuffer);
    } else if (bypassOn && sideInput != nullptr && *sideInput != nullptr) {
        const QWELTBufferHandle b = (*sideInput)->buffer;
        // The output holds the same buffer as port 1, so it needs a reference of its own before
        // the handle is stored.
        context->addRef(b);
        outputs[0].buffer = b;
    } else {
        passInput(0, 0);
    }
}

} // namespace brv
