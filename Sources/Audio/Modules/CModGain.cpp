/*
 * Turns three parameter values into one of three ways to run a channel: hand the input on, scale
 * it, or replace it with generated noise. update stores the decision of gainSettings and matches
 * the noise state to it; processStep then acts on the stored result alone.
 */
#include "Audio/Modules/CModGain.h"

#include <cmath>

#include "Audio/Kernels/QWELTContext.h"
#include "Audio/Kernels/QWELTKernels.h"
#include "Audio/Modules/CModDenorm.h"
#include "Audio/Modules/ModuleParamValues.h"

namespace brv {

namespace {

constexpr double kUnityTolerance = 2.220446049250313e-16;   // 2^-52

} // namespace

CModGainSettings gainSettings(const double* values)
{
    CModGainSettings s;
    s.muted = moduleSwitchOn(values[kGainMute]);
    if (s.muted) {
        s.gain = 0.0;
        s.active = true;
        return s;
    }
    const double g = values[kGainFactor];
    s.gain = moduleSwitchOn(values[kGainPhaseInvert]) ? -g : g;
    // A NaN fails the tolerance comparison, so it needs its own test. A gain of 1 with phase
    // invert becomes -1, which is 2 away from unity and therefore active.
    s.active = std::fabs(s.gain - 1.0) > kUnityTolerance || std::isnan(s.gain);
    return s;
}

void CModGainModule::init(QWELTContext*, CAudioProcessDefBase*, CAudioProcessEnv*)
{
    for (int32_t k = 0; k < kGainParamCount; ++k)
        bindParam(k, &params[k], &changed[k]);
}

void CModGainModule::update()
{
    if (needsInit)
        keepFirstChannelOnly(*this);
    double values[kGainParamCount];
    readModuleParams(*this, params, kGainUnbound, kGainParamCount, values);
    const CModGainSettings s = gainSettings(values);
    muted = s.muted;
    active = s.active;
    gain = s.gain;
    // The held check keeps the running generator when update runs again while still muted, so no
    // further seed is taken.
    if (muted && !noise.held())
        takeNoiseSeed(noise, context);
    else if (!muted)
        noise.release();
}

void CModGainModule::processStep()
{
    if (outputCount < 1 || inputCount < 1)
        return;
    // Tested before takeOutputBuffer, so a unity step takes no buffer.
    if (!active) {
        passInput(0, 0);
        return;
    }
    const QWELTBufferHandle out = takeOutputBuffer(0);
    if (muted)
        runModuleKernel(context, kQWELT_denormn, stepFrames, out, noise.handle, kQWELTNoBuffer);
    else
        context->run(kQWELT_mulc, stepFrames, gain, out, inputBuffer(0));
}

} // namespace brv
