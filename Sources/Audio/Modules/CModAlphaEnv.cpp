#include "Audio/Modules/CModAlphaEnv.h"

#include "Audio/Graph/CAudioSpanQueue.h"
#include "Audio/Kernels/QWELTContext.h"
#include "Audio/Kernels/QWELTSignalKernels.h"
#include "Audio/Kernels/QWELTStateFields.h"
#include "Audio/Modules/ModuleParamValues.h"

namespace brv {

namespace {

// A flag sits in the first byte of its element; the rest of the element is cleared.
void writeFlag(double* element, bool on)
{
    qwelt::setHalves(element, on ? 1 : 0, 0);
}

} // namespace

void writeAlphaEnvSettings(double* state, const double* values)
{
    state[0] = values[kAlphaEnvAttack];
    state[1] = values[kAlphaEnvRelease];
    qwelt::setHalves(&state[2], moduleMode(values[kAlphaEnvAttackMode]), moduleMode(values[kAlphaEnvReleaseMode]));
    writeFlag(&state[3], moduleSwitchOn(values[kAlphaEnvInverse]));
    state[4] = values[kAlphaEnvMinRate];
    state[5] = values[kAlphaEnvPunch];
    writeFlag(&state[6], moduleSwitchOn(values[kAlphaEnvFeedback]));
}

const QWELTKernelDesc& alphaEnvKernel(const double* values, bool hasHoldInput)
{
    if (!moduleSwitchOn(values[kAlphaEnvInverse]))
        return kQWELT_alphaenv;
    return hasHoldInput ? kQWELT_alphaenvinv2 : kQWELT_alphaenvinv;
}

void CModAlphaEnvModule::init(QWELTContext*, CAudioProcessDefBase*, CAudioProcessEnv*)
{
    for (int32_t k = 0; k < kAlphaEnvParamCount; ++k)
        bindParam(k, &params[k], &changed[k]);
}

void CModAlphaEnvModule::update()
{
    double values[kAlphaEnvParamCount];
    readModuleParams(*this, params, kAlphaEnvUnbound, kAlphaEnvParamCount, values);
    if (needsInit) {
        keepFirstChannelOnly(*this);
        holdInput = nullptr;
        if (inputCount > 0)
            terminal->findPortChannels(&holdInput, inputs, 1, 1);
    }
    if (double* state = follower.renew(context, kQWELTAlphaEnvStateElements * 8, true))
        writeAlphaEnvSettings(state, values);
    follower.finishRenew(kQWELT_alphaenvi, &kQWELT_alphaenvu, inputRate, needsInit != 0);
    kernel = &alphaEnvKernel(values, holdInput != nullptr);
}

void CModAlphaEnvModule::processStep()
{
    if (outputCount < 1 || inputCount < 1)
        return;
    const QWELTBufferHandle out = takeOutputBuffer(0);
    QWELTBufferHandle hold = kQWELTNoBuffer;
    if (kernel == &kQWELT_alphaenvinv2 && holdInput != nullptr && *holdInput != nullptr)
        hold = (*holdInput)->buffer;
    runModuleKernel(context, kernel != nullptr ? *kernel : kQWELT_alphaenv, stepFrames, out, follower.handle,
                    inputBuffer(0), hold);
}

namespace {

/// A running kernel and its lanes form.
struct Form
{
    const QWELTKernelDesc* kernel;
    const QWELTKernelDesc* lanes;
};

constexpr Form kForms[] = {
    {&kQWELT_alphaenv, &kQWELT_alphaenvlanes},
    {&kQWELT_alphaenvinv, &kQWELT_alphaenvinvlanes},
    {&kQWELT_alphaenvinv2, &kQWELT_alphaenvinv2lanes},
};

constexpr int32_t kMaxLanes = CAudioModule::kMaxChannels;

/// Lane handles 1.. of m in form (state, input, hold): false when m does not run on form's
/// kernel or a buffer it reads is missing.
bool laneInputs(const CModAlphaEnvModule* m, const Form& form, QWELTBufferHandle* h)
{
    if (m->kernel != form.kernel || m->outputCount < 1 || m->inputCount < 1)
        return false;
    const int32_t perLane = static_cast<int32_t>(form.lanes->bufferCount);
    h[1] = m->follower.handle;
    h[2] = m->inputBuffer(0);
    if (perLane > 3)
        h[3] = m->holdInput != nullptr && *m->holdInput != nullptr ? (*m->holdInput)->buffer : kQWELTNoBuffer;
    for (int32_t k = 1; k < perLane; ++k)
        if (h[k] == kQWELTNoBuffer)
            return false;
    return true;
}

/// Takes the outputs of lanes[0..count) (their inputs in handles) and runs them in one call of
/// form's lanes, in list order. A lane whose output cannot be had is left out, as its own call
/// would be (runModuleKernel runs nothing without an output); without a record for the call,
/// each lane runs on its own, in list order.
void runFormLanes(const Form& form, CModAlphaEnvModule* const* lanes, QWELTBufferHandle* handles, int32_t count)
{
    const int32_t perLane = static_cast<int32_t>(form.lanes->bufferCount);
    int32_t running = 0;
    for (int32_t l = 0; l < count; ++l) {
        const QWELTBufferHandle out = lanes[l]->takeOutputBuffer(0);
        if (out == kQWELTNoBuffer)
            continue;
        QWELTBufferHandle* from = handles + perLane * l;
        QWELTBufferHandle* to = handles + perLane * running;
        to[0] = out;
        for (int32_t k = 1; k < perLane; ++k)
            to[k] = from[k];
        ++running;
    }
    if (running == 0)
        return;
    QWELTContext* context = lanes[0]->context;
    const int32_t frames = lanes[0]->stepFrames;
    if (frames < 1 || context->runLanes(*form.lanes, frames, 0.0, handles, running))
        return;
    for (int32_t l = 0; l < running; ++l) {
        const QWELTBufferHandle* h = handles + perLane * l;
        runModuleKernel(context, *form.kernel, frames, h[0], h[1], h[2], perLane > 3 ? h[3] : kQWELTNoBuffer);
    }
}

} // namespace

void CModAlphaEnvModule::processSteady(CModAlphaEnvModule* const* modules, int32_t count)
{
    if (count > kMaxLanes)
        count = kMaxLanes;
    bool served[kMaxLanes] = {};
    for (const Form& form : kForms) {
        const int32_t perLane = static_cast<int32_t>(form.lanes->bufferCount);
        CModAlphaEnvModule* lanes[kMaxLanes];
        QWELTBufferHandle handles[kMaxLanes * 4];
        int32_t picked[kMaxLanes];
        int32_t laneCount = 0;
        for (int32_t i = 0; i < count; ++i) {
            if (served[i] || !laneInputs(modules[i], form, handles + perLane * laneCount))
                continue;
            picked[laneCount] = i;
            lanes[laneCount++] = modules[i];
        }
        // One lane alone gains nothing from the lanes form.
        if (laneCount < 2)
            continue;
        for (int32_t l = 0; l < laneCount; ++l)
            served[picked[l]] = true;
        runFormLanes(form, lanes, handles, laneCount);
    }
    for (int32_t i = 0; i < count; ++i)
        if (!served[i])
            modules[i]->processStep();
}

bool CModAlphaEnvModule::takeOutputsAhead()
{
    if (outputCount >= 1 && inputCount >= 1 && takeOutputBuffer(0) == kQWELTNoBuffer)
        return false;
    outputsAhead = 1;
    return true;
}

bool CModAlphaEnvModule::processChained(CModAlphaEnvModule* const* modules, int32_t count)
{
    if (count < 2 || count > kMaxLanes)
        return false;
    const Form* form = nullptr;
    for (const Form& candidate : kForms)
        if (modules[0]->kernel == candidate.kernel)
            form = &candidate;
    if (form == nullptr)
        return false;
    // Every lane in the one call: the record entry then runs each fed lane after the lane
    // whose output it reads, whatever their kernels' order in processSteady would be.
    const int32_t perLane = static_cast<int32_t>(form->lanes->bufferCount);
    QWELTBufferHandle handles[kMaxLanes * 4];
    for (int32_t l = 0; l < count; ++l)
        if (!laneInputs(modules[l], *form, handles + perLane * l))
            return false;
    runFormLanes(*form, modules, handles, count);
    return true;
}

void CModAlphaEnvModule::restart()
{
    follower.runOnState(kQWELT_alphaenvc);
}

} // namespace brv
