/*
 * Blends all input channels into one combined level and moves each channel toward it, in up to
 * three kernel stages. update() turns the parameters into flags and declares the outputs;
 * processStep() only reads those flags to skip stages whose weight is zero. Every buffer reduce()
 * returns carries one reference, which processStep() either releases or leaves with an output.
 */
#include "Audio/Modules/CModLevelerModule.h"

#include "Audio/Graph/CAudioProcessTerminalBase.h"
#include "Audio/Kernels/QWELTContext.h"
#include "Audio/Kernels/QWELTKernels.h"
#include "Audio/Modules/ModuleParams.h"
#include "Audio/Modules/ModuleSelectors.h"

namespace brv {

const CModLevelerModule::Reduction CModLevelerModule::kMaximum = {&kQWELT_max4, &kQWELT_max3, &kQWELT_max2, false};
const CModLevelerModule::Reduction CModLevelerModule::kMinimum = {&kQWELT_min4, &kQWELT_min3, &kQWELT_min2, false};
// The four-input kernel only adds; the scaling sits in the last pass, so the reciprocal is applied
// exactly once however many passes ran.
const CModLevelerModule::Reduction CModLevelerModule::kSum = {&kQWELT_add4, &kQWELT_add3mul, &kQWELT_add2mul, true};

void CModLevelerModule::init(QWELTContext*, CAudioProcessDefBase*, CAudioProcessEnv*)
{
    bindParam(0, &modeValue, &modeChanged);
    bindParam(1, &mixValue, &mixChanged);
    bindParam(2, &linkingValue, &linkingChanged);
}

void CModLevelerModule::update()
{
    // No real count equals -1, so the outputs are declared again below even when their number
    // stays the same.
    if (needsInit)
        outputCount = -1;
    if (needsInit || modeChanged) {
        // Rounded 0 is the maximum, any other value (-0.5 and 0.5 among them) the minimum; a
        // mode that is no number keeps the default, the maximum.
        const double mode = moduleParam(*this, modeValue, 0.0);
        int32_t rounded = 0;
        isMinimum = mode == mode && !selectorValue(mode, 0, 0, &rounded) ? 1 : 0;
    }
    if (needsInit || mixChanged) {
        mix = moduleParam(*this, mixValue, 0.0);
        mixNotZero = countsAsZero(mix) ? 0 : 1;
        mixNotOne = countsAsOne(mix) ? 0 : 1;
    }
    if (needsInit || linkingChanged) {
        const double linking = moduleParam(*this, linkingValue, 0.0);
        oneMinusLinking = 1.0 - linking;
        linkingNotZero = countsAsZero(linking) ? 0 : 1;
        linkingNotOne = countsAsOne(linking) ? 0 : 1;
        // At full linking every output would be identical, so a single one is declared, under the
        // first input's tag and group.
        const int32_t n = linkingNotOne ? inputCount : 1;
        if (n != outputCount) {
            for (int32_t k = 0; k < n && k < inputCount; ++k) {
                const CAudioChannelHead* source = *inputs[k];
                outputs[k].tag = source != nullptr ? source->tag : -1;
                outputs[k].group = source != nullptr ? source->group : 0;
                outputs[k].latency = latency;
            }
            outputCount = n < inputCount ? n : inputCount;
            terminal->outputsDirty = 1;
        }
    }
    reciprocal = inputCount > 0 ? 1.0 / inputCount : 1.0;
}

QWELTBufferHandle CModLevelerModule::reduce(const Reduction& kind)
{
    QWELTBufferHandle held[3];
    int32_t count = 0;
    bool intermediate = false;
    // A fourth buffer folds the three held ones into held[0]. Six inputs give one pass over inputs
    // 0 to 3, then a three-input pass over that result and inputs 4 and 5; seven end in a second
    // four-input pass, leaving one buffer.
    for (int32_t k = 0; k < inputCount; ++k) {
        const QWELTBufferHandle next = inputBuffer(k);
        if (count < 3) {
            held[count++] = next;
            continue;
        }
        const QWELTBufferHandle joined = context->acquireBuffer(stepFrames * 8);
        context->run(*kind.four, stepFrames, 0.0, joined, held[0], held[1], held[2], next);
        // Only held[0] can be an intermediate result, and only that is owned here; the inputs' own
        // references must stay untouched.
        if (intermediate)
            context->releaseBuffer(held[0]);
        intermediate = true;
        held[0] = joined;
        count = 1;
    }
    QWELTBufferHandle result = kQWELTNoBuffer;
    // A lone sum can't return here: with four inputs it is still unscaled and needs the
    // multiplication by 1/4 below.
    if (count == 1 && !kind.isSum) {
        result = held[0];
        if (!intermediate)
            context->addRef(result);   // an input, shared
        return result;
    }
    result = context->acquireBuffer(stepFrames * 8);
    if (count == 1)
        context->run(kQWELT_mulc, stepFrames, reciprocal, result, held[0]);
    else if (count == 2)
        context->run(*kind.two, stepFrames, reciprocal, result, held[0], held[1]);
    else
        context->run(*kind.three, stepFrames, reciprocal, result, held[0], held[1], held[2]);
    if (intermediate)
        context->releaseBuffer(held[0]);
    return result;
}

void CModLevelerModule::processStep()
{
    if (inputCount < 1 || outputCount < 1)
        return;
    if (!linkingNotZero) {
        for (int32_t k = 0; k < outputCount; ++k)
            passInput(k, k);
        return;
    }
    // The two flags are never both 0, since mix can't count as 0 and 1 at once, so at least one
    // reduction runs.
    const QWELTBufferHandle extreme = mixNotOne ? reduce(isMinimum ? kMinimum : kMaximum) : kQWELTNoBuffer;
    const QWELTBufferHandle average = mixNotZero ? reduce(kSum) : kQWELTNoBuffer;
    QWELTBufferHandle combined = kQWELTNoBuffer;
    if (!mixNotZero) {
        combined = extreme;
    } else if (!mixNotOne) {
        combined = average;
    } else {
        combined = context->acquireBuffer(stepFrames * 8);
        // The scalar weights the first input: mix 0.25 with average 2 and extreme 4 gives 0.5 + 3
        // = 3.5.
        context->run(kQWELT_mix, stepFrames, mix, combined, average, extreme);
        context->releaseBuffer(extreme);
        context->releaseBuffer(average);
    }
    if (!linkingNotOne) {
        // The one reference goes to the output, hence no release on this path.
        outputs[0].buffer = combined;
        return;
    }
    for (int32_t k = 0; k < outputCount; ++k) {
        const QWELTBufferHandle out = takeOutputBuffer(k);
        // With linking 0.75, an input of 4 and a combined level of 2 give 0.25 * 4 + 0.75 * 2 =
        // 2.5.
        context->run(kQWELT_mix, stepFrames, oneMinusLinking, out, inputBuffer(k), combined);
    }
    context->releaseBuffer(combined);
}

} // namespace brv
