/*
 * Keeps every second frame of each channel and carries the position of the next kept frame from
 * step to step, so steps may have odd lengths. Preparing declares the half-rate outputs and builds
 * delay lines when the input latency is odd. Each step then works out how many frames it keeps,
 * decimates all channels with the current phase and only afterwards moves the phase on.
 */
#include "Audio/Modules/CModDecimator.h"

#include "Audio/Graph/CModUtilDelay.h"
#include "Audio/Kernels/QWELTContext.h"
#include "Audio/Modules/CModLatencyUniformer.h"
#include "Audio/Modules/CModResampler.h"

namespace brv {

namespace {

constexpr double kHalfRate = 0.5;
constexpr int32_t kAlignmentDelay = 1;   // frames: turns an odd input latency even

} // namespace

CModDecimator::~CModDecimator()
{
    destroyDelayLines();
}

void CModDecimator::destroyDelayLines()
{
    for (int32_t k = delayLines.count() - 1; k >= 0; --k)
        delete delayLines[k];
    delayLines.resize(0);
}

CErrorChain* CModDecimator::init()
{
    kernels[0] = &kQWELT_decim2;
    kernels[1] = &kQWELT_decim2s;
    phase = 0;
    return nullptr;
}

void CModDecimator::reset()
{
    CAudioProcessBase::reset();
    phase = 0;
    for (CModUtilDelay* line : delayLines)
        line->reset();
}

void CModDecimator::prepare()
{
    if (!rescheduled)
        return;
    destroyDelayLines();
    renewOutputPorts(kHalfRate);
    channelCount = mainPort->channelCount;
    int32_t latency = outputLatencyFor(maxLatency);
    if (chainOwner != nullptr)
        latency += chainOwner->halfBandPathLatency(outputRate);
    for (int32_t k = 0; k < channelCount; ++k) {
        declareOutputChannel(mainPort->channels[k].tag, mainPort->channels[k].group, latency);
        records[k] = outputChannels[k];
    }
    // An input latency of 5 is declared as (5 + 1) / 2 = 3 output frames; the one-frame delay
    // makes it 6 input frames, which is exactly 3. An even latency needs no line.
    if ((maxLatency & 1) == 0)
        return;
    delayLines.reserve(channelCount);
    for (int32_t k = 0; k < channelCount; ++k) {
        CModUtilDelay* line = new CModUtilDelay();
        if (line == nullptr)
            break;
        configureUniformerDelay(*line, context, sampleRate, kAlignmentDelay, true);
        delayLines.append(line);
    }
}

void CModDecimator::process()
{
    while (nextStep()) {
        // Counts the kept positions phase, phase + 2 and so on below stepFrames. Five frames at
        // phase 0 keep 0, 2, 4, so a = 3 and the phase becomes 0 + 6 - 5 = 1; five more keep 1 and
        // 3, and it returns to 0. The phase thus stays 0 or 1, as the index into kernels requires.
        // A single frame at phase 1 gives a = 0.
        const int32_t a = (stepFrames - phase + 1) >> 1;
        decimateStep(a);
        phase += 2 * a - stepFrames;
        if (finishStep())
            break;
    }
}

void CModDecimator::decimateStep(int32_t a)
{
    const int32_t n = stepFrames;
    const bool delayed = delayLines.count() == channelCount && channelCount > 0;
    for (int32_t k = 0; k < channelCount; ++k) {
        QWELTBufferHandle in = mainPort->channelSources[k]->buffer;
        QWELTBufferHandle delayedInput = kQWELTNoBuffer;
        if (delayed) {
            // The line takes in every step, also one that keeps no sample, so that the
            // delayed stream stays continuous.
            delayedInput = context->acquireBuffer(n * 8);
            if (delayedInput == kQWELTNoBuffer)
                continue;
            delayLines[k]->primeHold(in, n);
            delayLines[k]->process(in, delayedInput, n);
            in = delayedInput;
        }
        if (a > 0) {
            const QWELTBufferHandle out = context->acquireBuffer(a * 8);
            records[k].buffer = out;
            if (out != kQWELTNoBuffer) {
                context->run(*kernels[phase], a, 0.0, out, in);
                emitOwn(records[k].tag, out, a);
            }
        }
        // Only the temporary delayed copy is released here; the port's own input buffer is left
        // alone.
        if (delayedInput != kQWELTNoBuffer)
            context->releaseBuffer(delayedInput);
    }
}

} // namespace brv
