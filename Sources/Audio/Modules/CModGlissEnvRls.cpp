#include "Audio/Modules/CModGlissEnvRls.h"

#include "Audio/Kernels/QWELTSignalKernels.h"
#include "Audio/Modules/ModuleParamValues.h"

namespace brv {

void writeGlissEnvRlsSettings(double* state, const double* values)
{
    state[0] = values[kGlissEnvRlsAttack];
    state[1] = values[kGlissEnvRlsRelease];
    state[2] = values[kGlissEnvRlsTimeMult];
}

const QWELTKernelDesc& glissEnvRlsKernel(const double* values)
{
    return moduleSwitchOn(values[kGlissEnvRlsInvert]) ? kQWELT_glissenvrls2 : kQWELT_glissenvrls;
}

} // namespace brv
