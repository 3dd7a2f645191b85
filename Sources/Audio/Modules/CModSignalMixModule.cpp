/*
 * Blends a channel with its reference under a blend signal and scales the result. The update looks
 * up the two extra channels and settles the gain, and the step picks its kernel from those
 * results. When either channel is missing, the input is passed on and the gain plays no part.
 */
#include "Audio/Modules/CModSignalMixModule.h"

#include <cmath>

#include "Audio/Graph/CAudioProcessTerminalBase.h"
#include "Audio/Kernels/QWELTContext.h"
#include "Audio/Kernels/QWELTKernels.h"
#include "Audio/Modules/ModuleParams.h"

namespace brv {

void CModSignalMixModule::init(QWELTContext*, CAudioProcessDefBase*, CAudioProcessEnv*)
{
    bindParam(0, &gainValue, &gainChanged);
    bindParam(1, &dbMultValue, &dbMultChanged);
    bindParam(2, &dbMult2Value, &dbMult2Changed);
}

// With multipliers 0 and -1, gains of 2 and 0.5 both come out as 0.5, unless the limits step in.
double CModSignalMixModule::effectiveGain(double gain, double dbMult, double dbMult2)
{
    const double level = std::log(gain) * kDecibelsPerNeper;
    const double scaled = dbMult * level + dbMult2 * std::fabs(level);
    // NaN fails both comparisons and lands on the lowest level. Gain 0 with multipliers 1 and 0
    // gets there this way, as 0 times infinity is NaN.
    const double held = scaled > kHighestLevelDb ? kHighestLevelDb : scaled >= kLowestLevelDb ? scaled : kLowestLevelDb;
    return std::exp(held / kDecibelsPerNeper);
}

void CModSignalMixModule::update()
{
    if (needsInit) {
        reference = nullptr;
        blend = nullptr;
        if (inputCount > 0) {
            terminal->findPortChannels(&reference, &inputs[0], 1, 1);
            terminal->findPortChannels(&blend, &inputs[0], 1, 2);
        }
        if (outputCount > 1) {
            outputCount = 1;
            terminal->outputsDirty = 1;
        }
    }
    bothMatched = reference != nullptr && blend != nullptr ? 1 : 0;
    const double g = moduleParam(*this, gainValue, 1.0);
    effective = g;
    gainNotOne = countsAsOne(g) ? 0 : 1;
    // Gain 1 is level 0, which no finite multiplier moves, so the conversion can be skipped.
    if (!gainNotOne)
        return;
    effective = effectiveGain(g, moduleParam(*this, dbMultValue, 1.0), moduleParam(*this, dbMult2Value, 0.0));
}

void CModSignalMixModule::processStep()
{
    if (outputCount < 1 || inputCount < 1)
        return;
    if (!bothMatched) {
        passInput(0, 0);
        return;
    }
    const QWELTBufferHandle out = takeOutputBuffer(0);
    if (gainNotOne)
        context->run(kQWELT_mixbc, stepFrames, effective, out, inputBuffer(0), (*reference)->buffer, (*blend)->buffer);
    else
        context->run(kQWELT_mixb, stepFrames, 0.0, out, inputBuffer(0), (*reference)->buffer, (*blend)->buffer);
}

} // namespace brv
