/*
 * Copies the graph's output into the host's buffers in the host's sample format and channel
 * layout. writeOutputs takes the terminal's steps, appends each one's samples per host channel and
 * fills the rest with silence. While a tape is recording, each write is also noted there, and
 * replayTapeEntry repeats it through the same writeSamples. prepare only publishes the latency.
 */
#include "Audio/Modules/CModOutput.h"

#include <cstring>

#include "Audio/Kernels/QWELTContext.h"
#include "Audio/Params/CAudioEnv.h"

namespace brv {

void CModOutput::prepare()
{
    // Frames of a stream at another rate than the host's (a resampler's input passing while
    // it takes a new factor) count no delay the host could line a track up by.
    if (rescheduled && audioEnv != nullptr && sampleRate == audioEnv->sampleRate)
        audioEnv->latency = maxLatency;
}

namespace {

/// Writes n samples of source into host channel c from frame `at`, by the output format.
void writeSamples(void* const* outputs, int32_t channelCount, int32_t c, int32_t at, const double* source,
                  int32_t n, bool isDouble, bool interleaved)
{
    if (interleaved) {
        void* first = outputs[0];
        if (first == nullptr)
            return;
        const int64_t stride = channelCount;
        // With two channels, channel 1 from frame 3 starts at index 7 and goes on at 9, 11 and so
        // on; 64 bits keep the product from overflowing.
        int64_t index = int64_t{at} * stride + c;
        if (isDouble) {
            double* out = static_cast<double*>(first);
            for (int32_t t = 0; t < n; ++t, index += stride)
                out[index] = source != nullptr ? source[t] : 0.0;
        } else {
            float* out = static_cast<float*>(first);
            for (int32_t t = 0; t < n; ++t, index += stride)
                out[index] = source != nullptr ? static_cast<float>(source[t]) : 0.0f;
        }
        return;
    }
    void* channel = outputs[c];
    if (channel == nullptr)
        return;
    if (isDouble) {
        double* out = static_cast<double*>(channel) + at;
        if (source != nullptr)
            std::memcpy(out, source, sizeof(double) * static_cast<size_t>(n));
        else
            std::memset(out, 0, sizeof(double) * static_cast<size_t>(n));
    } else {
        float* out = static_cast<float*>(channel) + at;
        // An output no route reaches is written as silence at the cost of a clear, not of a
        // conversion.
        if (source == nullptr) {
            std::memset(out, 0, sizeof(float) * static_cast<size_t>(n));
            return;
        }
        for (int32_t t = 0; t < n; ++t)
            out[t] = static_cast<float>(source[t]);
    }
}

} // namespace

void CModOutput::writeOutputs(void* const* outputs, int32_t frames, int32_t offset)
{
    // The cap keeps each accepted tag inside written, which has kMaxChannels entries.
    const int32_t hostCount = hostOutputCount < kMaxChannels ? hostOutputCount : kMaxChannels;
    // Frames written so far in each host channel: they place the next step's samples and tell the
    // final fill where silence starts.
    int32_t written[kMaxChannels] = {};
    const bool isDouble = isDoublePrecision != 0;
    const bool interleaved = isInterleaved != 0;
    while (nextStep()) {
        // The flush precedes the resolve calls below, whose buffers are read at once. It happens
        // even when outputs is null.
        if (context != nullptr)
            context->flush();
        if (outputs != nullptr) {
            for (int32_t k = 0; k < mainPort->channelCount; ++k) {
                const int32_t c = mainPort->channels[k].tag;
                if (c < 0 || c >= hostCount)
                    continue;
                // Trims a step to the room left in the slice: with 512 frames asked for and 500
                // written, a step of 64 writes 12.
                int32_t n = frames - written[c];
                if (n > stepFrames)
                    n = stepFrames;
                if (n <= 0)
                    continue;
                const CAudioChannelHead* head = mainPort->channelSources[k];
                // A channel without a head or context gets a null source, which is written as
                // silence and still counts as delivered.
                const double* source =
                    head != nullptr && context != nullptr ? context->resolve(head->buffer) : nullptr;
                writeSamples(outputs, hostCount, c, offset + written[c], source, n, isDouble, interleaved);
                // The cast only fits the hook's parameter type; the replay reads the samples and
                // does not change them.
                if (context != nullptr && context->tape != nullptr)
                    context->tape->recordHook(this, c, offset + written[c], n, const_cast<double*>(source));
                written[c] += n;
            }
        }
        advanceTime();
        if (stepDone())
            break;
    }
    // Comes before the return for null outputs, so that a run whose samples were dropped is
    // checked as well.
    if (context != nullptr && context->tape != nullptr)
        checkRunOnTape();
    if (outputs == nullptr)
        return;
    for (int32_t c = 0; c < hostCount; ++c) {
        // A host channel that no tag reached still has 0 written and is silenced over the whole
        // slice; one that stopped at 448 of 512 frames gets 64 zeros.
        if (written[c] < frames) {
            writeSamples(outputs, hostCount, c, offset + written[c], nullptr, frames - written[c], isDouble,
                         interleaved);
            if (context != nullptr && context->tape != nullptr)
                context->tape->recordHook(this, c, offset + written[c], frames - written[c], nullptr);
        }
    }
}

void CModOutput::replayTapeEntry(int32_t c, int32_t at, int32_t frames, double* source)
{
    const int32_t hostCount = hostOutputCount < kMaxChannels ? hostOutputCount : kMaxChannels;
    // The recorded frame already includes the slice's offset, so nothing is added here.
    writeSamples(replayOutputs, hostCount, c, at, source, frames, isDoublePrecision != 0, isInterleaved != 0);
}

} // namespace brv
