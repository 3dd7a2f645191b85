/*
 * Runs a damper kernel on each channel's input, one channel at a time or several in one lanes
 * call. The update renews the state that both ways read, so it has to come before the steps. The
 * joint path first picks the modules that can share a call, then hands those left unserved to the
 * single step.
 */
#include "Audio/Modules/CModAlphaTRDamper.h"

#include "Audio/Kernels/QWELTContext.h"
#include "Audio/Kernels/QWELTKernels.h"
#include "Audio/Kernels/QWELTSignalKernels.h"
#include "Audio/Modules/ModuleLanes.h"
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
    // The settings go in between renew and finishRenew, and only when renew gives a state to write
    // to.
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

void CModAlphaTRDamperModule::processSteady(CModAlphaTRDamperModule* const* modules, int32_t count)
{
    static constexpr QWELTLanesForm kForm = {&kQWELT_alphatrdamper, &kQWELT_alphatrdamperlanes};
    if (count > kMaxChannels)
        count = kMaxChannels;
    int32_t picked[kMaxChannels];
    int32_t lanes = 0;
    for (int32_t i = 0; i < count; ++i) {
        const CModAlphaTRDamperModule* m = modules[i];
        // A module without a state or an input buffer stays out of the lanes and reaches
        // processStep at the end. With four modules of which number 1 has no input buffer, picked
        // becomes 0, 2, 3 and lanes is 3.
        if (m->outputCount >= 1 && m->inputCount >= 1 && m->damper.held() && m->inputBuffer(0) != kQWELTNoBuffer)
            picked[lanes++] = i;
    }
    // One lane alone gains nothing from the lanes form.
    if (lanes < 2) {
        for (int32_t i = 0; i < count; ++i)
            modules[i]->processStep();
        return;
    }
    bool served[kMaxChannels] = {};
    QWELTBufferHandle handles[kMaxChannels * 3];
    const int32_t running = layOutLanes(modules, picked, lanes, served, handles,
                                        [](const CModAlphaTRDamperModule& m) { return m.damper.handle; });
    if (running > 0) {
        // One context and one frame count, the first picked module's, serve the whole call, so the
        // modules passed in must share both.
        QWELTContext& context = *modules[picked[0]]->context;
        const int32_t frames = modules[picked[0]]->stepFrames;
        bool ran[kMaxChannels];
        runLanesOrEach(context, kForm, frames, handles, running, ran);
        // A lane whose call could not run puts out silence, as runModuleKernel does.
        for (int32_t l = 0; l < running; ++l)
            if (!ran[l])
                context.run(kQWELT_fill0, frames, 0.0, handles[3 * l]);
    }
    for (int32_t i = 0; i < count; ++i)
        if (!served[i])
            modules[i]->processStep();
}

} // namespace brv
