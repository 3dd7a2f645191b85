#include "Audio/Modules/CModGlissEnvSus.h"

#include "Audio/Kernels/QWELTSignalKernels.h"
#include "Audio/Kernels/QWELTStateFields.h"
#include "Audio/Modules/ModuleParamValues.h"

namespace brv {

void writeGlissEnvSusSettings(double* state, const double* values)
{
    state[0] = values[kGlissEnvSusDyn];
    qwelt::setHalves(&state[1], moduleMode(values[kGlissEnvSusType]), 0);
    state[2] = values[kGlissEnvSusLpFreq];
}

const QWELTKernelDesc& glissEnvSusKernel(const double* values)
{
    return moduleSwitchOn(values[kGlissEnvSusInvert]) ? kQWELT_glissenvsus2 : kQWELT_glissenvsus;
}

} // namespace brv
