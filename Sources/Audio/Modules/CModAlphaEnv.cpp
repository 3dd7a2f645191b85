#include "Audio/Modules/CModAlphaEnv.h"

#include "Audio/Kernels/QWELTSignalKernels.h"
#include "Audio/Kernels/QWELTStateFields.h"
#include "Audio/Modules/ModuleParamValues.h"

namespace brv {

namespace {

// A flag sits in the first byte of its element; the rest of the element is cleared.
void writeFlag(double* element, bool on)
{
    qwelt::setHalves(element, on ? 1 : 0, 0);
}

} // namespace

void writeAlphaEnvSettings(double* state, const double* values)
{
    state[0] = values[kAlphaEnvAttack];
    state[1] = values[kAlphaEnvRelease];
    qwelt::setHalves(&state[2], moduleMode(values[kAlphaEnvAttackMode]), moduleMode(values[kAlphaEnvReleaseMode]));
    writeFlag(&state[3], moduleSwitchOn(values[kAlphaEnvInverse]));
    state[4] = values[kAlphaEnvMinRate];
    state[5] = values[kAlphaEnvPunch];
    writeFlag(&state[6], moduleSwitchOn(values[kAlphaEnvFeedback]));
}

const QWELTKernelDesc& alphaEnvKernel(const double* values, bool hasHoldInput)
{
    if (!moduleSwitchOn(values[kAlphaEnvInverse]))
        return kQWELT_alphaenv;
    return hasHoldInput ? kQWELT_alphaenvinv2 : kQWELT_alphaenvinv;
}

void CModAlphaEnvModule::init(QWELTContext*, CAudioProcessDefBase*, CAudioProcessEnv*)
{
    for (int32_t k = 0; k < kAlphaEnvParamCount; ++k)
        bindParam(k, &params[k], &changed[k]);
}

void CModAlphaEnvModule::update()
{
    double values[kAlphaEnvParamCount];
    readModuleParams(*this, params, kAlphaEnvUnbound, kAlphaEnvParamCount, values);
    if (needsInit) {
        keepFirstChannelOnly(*this);
        holdInput = nullptr;
        if (inputCount > 0)
            terminal->findPortChannels(&holdInput, inputs, 1, 1);
    }
    if (double* state = follower.renew(context, kQWELTAlphaEnvStateElements * 8, true))
        writeAlphaEnvSettings(state, values);
    follower.finishRenew(kQWELT_alphaenvi, &kQWELT_alphaenvu, inputRate, needsInit != 0);
    kernel = &alphaEnvKernel(values, holdInput != nullptr);
}

void CModAlphaEnvModule::processStep()
{
    if (outputCount < 1 || inputCount < 1)
        return;
    const QWELTBufferHandle out = takeOutputBuffer(0);
    QWELTBufferHandle hold = kQWELTNoBuffer;
    if (kernel == &kQWELT_alphaenvinv2 && holdInput != nullptr && *holdInput != nullptr)
        hold = (*holdInput)->buffer;
    runModuleKernel(context, kernel != nullptr ? *kernel : kQWELT_alphaenv, stepFrames, out, follower.handle,
                    inputBuffer(0), hold);
}

void CModAlphaEnvModule::restart()
{
    follower.runOnState(kQWELT_alphaenvc);
}

} // namespace brv
