#include "Audio/Modules/CModAlphaComp.h"

#include "Audio/Kernels/QWELTSignalKernels.h"
#include "Audio/Modules/ModuleParamValues.h"

namespace brv {

void writeAlphaCompSettings(double* coefficients, const double* values)
{
    coefficients[0] = values[kAlphaCompThreshold] + values[kAlphaCompThresholdShift];
    coefficients[1] = values[kAlphaCompRatio];
    coefficients[2] = values[kAlphaCompKnee];
}

const QWELTKernelDesc& alphaCompKernel(const double* values)
{
    const bool inverse = moduleSwitchOn(values[kAlphaCompInverse]);
    const bool downward = moduleSwitchOn(values[kAlphaCompDownward]);
    if (downward)
        return inverse ? kQWELT_alphacompde : kQWELT_alphacompd;
    return inverse ? kQWELT_alphacompe : kQWELT_alphacomp;
}

} // namespace brv
