#include "Audio/Modules/CModAlphaTRDamper.h"

#include "Audio/Kernels/QWELTSignalKernels.h"
#include "Audio/Modules/ModuleParamValues.h"

namespace brv {

void writeDamperSettings(double* state, const double* values)
{
    state[0] = values[kDamperFastRise];
    state[1] = values[kDamperSlowRise];
}

void CModAlphaTRDamperModule::init(QWELTContext*, CAudioProcessDefBase*, CAudioProcessEnv*)
{
    for (int32_t k = 0; k < kDamperParamCount; ++k)
        bindParam(k, &params[k], &changed[k]);
}

void CModAlphaTRDamperModule::update()
{
    if (needsInit)
        keepFirstChannelOnly(*this);
    double values[kDamperParamCount];
    readModuleParams(*this, params, kDamperUnbound, kDamperParamCount, values);
    if (double* state = damper.renew(context, kQWELTDamperStateElements * 8, false))
        writeDamperSettings(state, values);
    damper.finishRenew(kQWELT_alphatrdamperi, nullptr, inputRate, true);
}

void CModAlphaTRDamperModule::processStep()
{
    if (outputCount < 1 || inputCount < 1)
        return;
    runModuleKernel(context, kQWELT_alphatrdamper, stepFrames, takeOutputBuffer(0), damper.handle, inputBuffer(0));
}

} // namespace brv
