/*
 * Runs a two-input envelope kernel on a state buffer that holds both its settings and its running
 * envelopes. update writes the settings, picks the kernel and looks up the side channel;
 * processStep uses all three, and restart works on the same state.
 */
#include "Audio/Modules/CModGlissEnv.h"

#include "Audio/Graph/CAudioProcessTerminalBase.h"
#include "Audio/Kernels/QWELTContext.h"
#include "Audio/Kernels/QWELTKernels.h"
#include "Audio/Kernels/QWELTSignalKernels.h"
#include "Audio/Kernels/QWELTStateFields.h"
#include "Audio/Modules/ModuleParamValues.h"

namespace brv {

void writeGlissEnvSettings(double* state, const double* values)
{
    state[0] = values[kGlissEnvAttack];
    state[1] = values[kGlissEnvRelease];
    state[2] = values[kGlissEnvDyn];
    qwelt::setHalves(&state[3], moduleMode(values[kGlissEnvType]), 0);
    state[4] = values[kGlissEnvBiasAttack];
    state[5] = values[kGlissEnvBiasRelease];
}

// The choice affects the kernel only: the bias times are written to the state in either case, and
// both kernels are given the same buffer.
const QWELTKernelDesc& glissEnvKernel(const double* values)
{
    return moduleSwitchOn(values[kGlissEnvUseBias]) ? kQWELT_glissenvb : kQWELT_glissenv;
}

void CModGlissEnvModule::init(QWELTContext*, CAudioProcessDefBase*, CAudioProcessEnv*)
{
    for (int32_t k = 0; k < kGlissEnvParamCount; ++k)
        bindParam(k, &params[k], &changed[k]);
}

void CModGlissEnvModule::update()
{
    // The side channel is looked up again only on a needsInit update. Clearing the pointer first
    // keeps an earlier channel from staying in use when the module now has no inputs.
    if (needsInit) {
        keepFirstChannelOnly(*this);
        sideInput = nullptr;
        if (inputCount > 0)
            terminal->findPortChannels(&sideInput, inputs, 1, 1);
    }
    double values[kGlissEnvParamCount];
    readModuleParams(*this, params, kGlissEnvUnbound, kGlissEnvParamCount, values);
    // Without a state the settings are skipped, but the kernel is still chosen. They have to be in
    // place before finishRenew, which is handed the init and update kernels for this state.
    if (double* state = glide.renew(context, kQWELTGlideStateElements * 8, true))
        writeGlissEnvSettings(state, values);
    kernel = &glissEnvKernel(values);
    glide.finishRenew(kQWELT_glissenvi, &kQWELT_glissenvu, inputRate, needsInit != 0);
}

void CModGlissEnvModule::processStep()
{
    if (outputCount < 1 || inputCount < 1)
        return;
    const QWELTBufferHandle out = takeOutputBuffer(0);
    // Both levels are checked, since the found entry may itself be null. The silent branch does
    // not pass the glide state to a kernel, which is why the envelopes hold still.
    if (sideInput != nullptr && *sideInput != nullptr)
        runModuleKernel(context, kernel != nullptr ? *kernel : kQWELT_glissenv, stepFrames, out, glide.handle,
                        inputBuffer(0), (*sideInput)->buffer);
    else
        context->run(kQWELT_fill0, stepFrames, 0.0, out);
}

void CModGlissEnvModule::restart()
{
    glide.runOnState(kQWELT_glissenvc);
}

} // namespace brv
