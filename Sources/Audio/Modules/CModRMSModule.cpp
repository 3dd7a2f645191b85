#include "Audio/Modules/CModRMSModule.h"

#include "Audio/Graph/CAudioProcessTerminalBase.h"
#include "Audio/Kernels/QWELTContext.h"
#include "Audio/Kernels/QWELTKernels.h"
#include "Audio/Kernels/QWELTSignalKernels.h"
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
    if (needsInit && outputCount > 1) {
        outputCount = 1;
        terminal->outputsDirty = 1;
    }
    if (!needsInit && !freqChanged)
        return;
    context->releaseBuffer(state);
    state = context->acquireBuffer(kQWELTRmsStateElements * 8);
    double* s = context->resolve(state);
    if (s == nullptr) {
        kernel = nullptr;
        return;
    }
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

} // namespace brv
