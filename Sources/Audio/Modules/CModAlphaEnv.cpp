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

} // namespace brv
