#include "Audio/Modules/CModGlissEnv.h"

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

const QWELTKernelDesc& glissEnvKernel(const double* values)
{
    return moduleSwitchOn(values[kGlissEnvUseBias]) ? kQWELT_glissenvb : kQWELT_glissenv;
}

} // namespace brv
