/*
 * Derives a gain curve's coefficients and kernel from six parameters, then runs that kernel over
 * the input. init binds the parameters, update reads them all and renews both results, and
 * processStep uses what the last update left.
 */
#include "Audio/Modules/CModAlphaComp.h"

#include "Audio/Kernels/QWELTSignalKernels.h"
#include "Audio/Modules/ModuleParamValues.h"

namespace brv {

void writeAlphaCompSettings(double* coefficients, const double* values)
{
    // The shift is folded in here, so a threshold of -20 with a shift of 3 is stored as -17. The
    // two switches are not written, as they select the kernel instead.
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

void CModAlphaCompModule::init(QWELTContext*, CAudioProcessDefBase*, CAudioProcessEnv*)
{
    for (int32_t k = 0; k < kAlphaCompParamCount; ++k)
        bindParam(k, &params[k], &changed[k]);
}

void CModAlphaCompModule::update()
{
    if (needsInit)
        keepFirstChannelOnly(*this);
    double values[kAlphaCompParamCount];
    readModuleParams(*this, params, kAlphaCompUnbound, kAlphaCompParamCount, values);
    // The old coefficients go first, so the fresh buffer may be the very same slot.
    if (double* k = coefficients.renew(context, kQWELTAlphaCompElements * 8, false))
        writeAlphaCompSettings(k, values);
    coefficients.finishRenew(kQWELT_alphacompi, nullptr, inputRate, true);
    kernel = &alphaCompKernel(values);
}

void CModAlphaCompModule::processStep()
{
    if (outputCount < 1 || inputCount < 1)
        return;
    // The kernel pointer is null until the first update, and the plain curve stands in for it.
    runModuleKernel(context, kernel != nullptr ? *kernel : kQWELT_alphacomp, stepFrames, takeOutputBuffer(0),
                    coefficients.handle, inputBuffer(0));
}

} // namespace brv
