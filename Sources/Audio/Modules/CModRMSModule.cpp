/*
 * Measures a running RMS level by running kernels on a state buffer kept from step to step. update
 * makes that buffer and picks the kernel, so it must come before processStep or processSteady,
 * which only use them. A null kernel marks a module without state, whose output is silence.
 */
#include "Audio/Modules/CModRMSModule.h"

#include "Audio/Graph/CAudioProcessTerminalBase.h"
#include "Audio/Kernels/QWELTContext.h"
#include "Audio/Kernels/QWELTKernels.h"
#include "Audio/Kernels/QWELTSignalKernels.h"
#include "Audio/Modules/ModuleLanes.h"
#include "Audio/Modules/ModuleParams.h"

namespace brv {

CModRMSModule::~CModRMSModule()
{
    if (context != nullptr)
        context->releaseBuffer(state);
}

void CModRMSModule::init(QWELTContext*, CAudioProcessDefBase*, CAudioProcessEnv*)
{
    bindParam(0, &freqValue, &freqChanged);
    bindParam(1, &typeValue, &typeChanged);
}

void CModRMSModule::update()
{
    // Only input 0 is measured, so further outputs are dropped once, at the first update, and the
    // terminal is flagged because its output layout changed.
    if (needsInit && outputCount > 1) {
        outputCount = 1;
        terminal->outputsDirty = 1;
    }
    if (!needsInit && !freqChanged)
        return;
    context->releaseBuffer(state);
    state = context->acquireBuffer(kQWELTRmsStateElements * 8);
    double* s = context->resolve(state);
    // Clearing the kernel keeps processStep from running the previous one without a state.
    if (s == nullptr) {
        kernel = nullptr;
        return;
    }
    // The frequency must be in the state before kQWELT_rmsi runs, since that call is handed only
    // the input rate and the state.
    s[0] = moduleParam(*this, freqValue, 100.0);
    kernel = moduleParam(*this, typeValue, 0.0) >= 0.5 ? &kQWELT_rms2 : &kQWELT_rms;
    context->run(kQWELT_rmsi, 0, inputRate, state);
}

void CModRMSModule::clearState()
{
    if (state != kQWELTNoBuffer)
        context->run(kQWELT_rmsc, 0, 0.0, state);
}

void CModRMSModule::processStep()
{
    if (outputCount < 1 || inputCount < 1)
        return;
    const QWELTBufferHandle out = takeOutputBuffer(0);
    if (kernel != nullptr)
        context->run(*kernel, stepFrames, 0.0, out, state, inputBuffer(0));
    else
        context->run(kQWELT_fill0, stepFrames, 0.0, out);   // no state could be had: silence
}

void CModRMSModule::processSteady(CModRMSModule* const* modules, int32_t count)
{
    static constexpr QWELTLanesForm kForms[] = {{&kQWELT_rms, &kQWELT_rmslanes}, {&kQWELT_rms2, &kQWELT_rms2lanes}};
    if (count > kMaxChannels)
        count = kMaxChannels;
    bool served[kMaxChannels] = {};
    for (const QWELTLanesForm& form : kForms) {
        int32_t picked[kMaxChannels];
        int32_t lanes = 0;
        // With three one-stage modules and one two-stage module, the first form picks three and
        // shares a call; the second picks one, skips, and leaves it to the last loop.
        for (int32_t i = 0; i < count; ++i) {
            const CModRMSModule* m = modules[i];
            if (!served[i] && m->kernel == form.kernel && m->outputCount >= 1 && m->inputCount >= 1
                && m->state != kQWELTNoBuffer && m->inputBuffer(0) != kQWELTNoBuffer)
                picked[lanes++] = i;
        }
        // One lane alone gains nothing from the lanes form.
        if (lanes < 2)
            continue;
        // Three handles a lane, as in processStep: output, state and input.
        QWELTBufferHandle handles[kMaxChannels * 3];
        const int32_t running =
            layOutLanes(modules, picked, lanes, served, handles, [](const CModRMSModule& m) { return m.state; });
        // The first picked module's context and frame count stand for all lanes, so the modules
        // must share both.
        if (running > 0)
            runLanesOrEach(*modules[picked[0]]->context, form, modules[picked[0]]->stepFrames, handles, running, nullptr);
    }
    // Modules with a null kernel match neither form and write their silence here.
    for (int32_t i = 0; i < count; ++i)
        if (!served[i])
            modules[i]->processStep();
}

} // namespace brv
