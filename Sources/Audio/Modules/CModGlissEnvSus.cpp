/*
 * Drives a sustain envelope kernel, plain or inverted, from one input and a persistent state
 * buffer. Settings pass from the parameters into the state in update, which also fixes the kernel
 * that processStep runs. restart acts on that same state, and processSteady hands groups of
 * modules to the lanes forms.
 */
#include "Audio/Modules/CModGlissEnvSus.h"

#include "Audio/Kernels/QWELTSignalKernels.h"
#include "Audio/Kernels/QWELTStateFields.h"
#include "Audio/Modules/ModuleLanes.h"
#include "Audio/Modules/ModuleParamValues.h"

namespace brv {

void writeGlissEnvSusSettings(double* state, const double* values)
{
    state[0] = values[kGlissEnvSusDyn];
    // The type is stored as an integer mode in one half of the element, with 0 in the other, not
    // as a double like its neighbours.
    qwelt::setHalves(&state[1], moduleMode(values[kGlissEnvSusType]), 0);
    state[2] = values[kGlissEnvSusLpFreq];
}

const QWELTKernelDesc& glissEnvSusKernel(const double* values)
{
    return moduleSwitchOn(values[kGlissEnvSusInvert]) ? kQWELT_glissenvsus2 : kQWELT_glissenvsus;
}

void CModGlissEnvSusModule::init(QWELTContext*, CAudioProcessDefBase*, CAudioProcessEnv*)
{
    for (int32_t k = 0; k < kGlissEnvSusParamCount; ++k)
        bindParam(k, &params[k], &changed[k]);
}

void CModGlissEnvSusModule::update()
{
    if (needsInit)
        keepFirstChannelOnly(*this);
    double values[kGlissEnvSusParamCount];
    readModuleParams(*this, params, kGlissEnvSusUnbound, kGlissEnvSusParamCount, values);
    // A state that could not be had is skipped here, while the kernel below is still selected.
    // When there is one, its settings must be written before finishRenew is given the init and
    // update kernels.
    if (double* state = sustain.renew(context, kQWELTGlideSustainStateElements * 8, true))
        writeGlissEnvSusSettings(state, values);
    kernel = &glissEnvSusKernel(values);
    sustain.finishRenew(kQWELT_glissenvsusi, &kQWELT_glissenvsusu, inputRate, needsInit != 0);
}

void CModGlissEnvSusModule::processStep()
{
    if (outputCount < 1 || inputCount < 1)
        return;
    // The plain kernel is the fallback for a step that comes before any update has set the
    // pointer.
    runModuleKernel(context, kernel != nullptr ? *kernel : kQWELT_glissenvsus, stepFrames, takeOutputBuffer(0),
                    sustain.handle, inputBuffer(0));
}

void CModGlissEnvSusModule::restart()
{
    sustain.runOnState(kQWELT_glissenvsusc);
}

void CModGlissEnvSusModule::processSteady(CModGlissEnvSusModule* const* modules, int32_t count)
{
    // Plain and inverted modules have separate rows because a shared call runs one kernel for its
    // whole group. The table has to follow glissEnvSusKernel, and the count passed below has to
    // match its rows.
    static constexpr QWELTLanesForm kForms[] = {{&kQWELT_glissenvsus, &kQWELT_glissenvsuslanes},
                                                {&kQWELT_glissenvsus2, &kQWELT_glissenvsus2lanes}};
    processSteadyByForms(modules, count, kForms, 2, [](const CModGlissEnvSusModule& m) { return m.sustain.handle; });
}

} // namespace brv
