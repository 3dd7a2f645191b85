/*
 * Runs a single-input release envelope, plain or inverted, on a state that carries its settings
 * and its stages. update refreshes the settings and selects the kernel, and processStep runs one
 * module alone. processSteady serves several modules at once through the lanes forms of the same
 * two kernels.
 */
#include "Audio/Modules/CModGlissEnvRls.h"

#include "Audio/Kernels/QWELTSignalKernels.h"
#include "Audio/Modules/ModuleLanes.h"
#include "Audio/Modules/ModuleParamValues.h"

namespace brv {

void writeGlissEnvRlsSettings(double* state, const double* values)
{
    state[0] = values[kGlissEnvRlsAttack];
    state[1] = values[kGlissEnvRlsRelease];
    state[2] = values[kGlissEnvRlsTimeMult];
}

// Both kernels run on the same release buffer, so switching "invert" needs no other state.
const QWELTKernelDesc& glissEnvRlsKernel(const double* values)
{
    return moduleSwitchOn(values[kGlissEnvRlsInvert]) ? kQWELT_glissenvrls2 : kQWELT_glissenvrls;
}

void CModGlissEnvRlsModule::init(QWELTContext*, CAudioProcessDefBase*, CAudioProcessEnv*)
{
    for (int32_t k = 0; k < kGlissEnvRlsParamCount; ++k)
        bindParam(k, &params[k], &changed[k]);
}

void CModGlissEnvRlsModule::update()
{
    if (needsInit)
        keepFirstChannelOnly(*this);
    double values[kGlissEnvRlsParamCount];
    readModuleParams(*this, params, kGlissEnvRlsUnbound, kGlissEnvRlsParamCount, values);
    double* state = release.renew(context, kQWELTGlideReleaseStateElements * 8, true);
    kernel = &glissEnvRlsKernel(values);
    // Only the three settings are overwritten here, so the running stages survive a parameter
    // change. This comes before finishRenew, whose init or update kernel works on the state these
    // values belong to.
    if (state != nullptr)
        writeGlissEnvRlsSettings(state, values);
    release.finishRenew(kQWELT_glissenvrlsi, &kQWELT_glissenvrlsu, inputRate, needsInit != 0);
}

void CModGlissEnvRlsModule::processStep()
{
    if (outputCount < 1 || inputCount < 1)
        return;
    // Until update has chosen a kernel the pointer is null, and the plain envelope stands in.
    runModuleKernel(context, kernel != nullptr ? *kernel : kQWELT_glissenvrls, stepFrames, takeOutputBuffer(0),
                    release.handle, inputBuffer(0));
}

void CModGlissEnvRlsModule::restart()
{
    release.runOnState(kQWELT_glissenvrlsc);
}

void CModGlissEnvRlsModule::processSteady(CModGlissEnvRlsModule* const* modules, int32_t count)
{
    // Each row pairs a processing kernel with its lanes form. The rows cover both results of
    // glissEnvRlsKernel; a further kernel there would need its own row to share calls.
    static constexpr QWELTLanesForm kForms[] = {{&kQWELT_glissenvrls, &kQWELT_glissenvrlslanes},
                                                {&kQWELT_glissenvrls2, &kQWELT_glissenvrls2lanes}};
    processSteadyByForms(modules, count, kForms, 2, [](const CModGlissEnvRlsModule& m) { return m.release.handle; });
}

} // namespace brv
