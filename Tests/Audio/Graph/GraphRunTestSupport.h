#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "Audio/Graph/CAudioProcessBase.h"
#include "Audio/Kernels/QWELTContext.h"
#include "Audio/Kernels/QWELTKernels.h"
#include "Audio/Kernels/QWELTTapeHook.h"

namespace brv::test {

/// A process with n output channels that copies what reaches its main port to its output.
class PassProcess : public CAudioProcessBase
{
public:
    PassProcess(QWELTContext* ctx, int channels, int latency = 0)
    {
        context = ctx;
        outputChannelCount = channels;
        for (int c = 0; c < channels; ++c) {
            outputChannels[c].tag = c;
            outputChannels[c].group = 0;
            outputChannels[c].latency = latency;
        }
    }
    void process() override
    {
        while (nextStep()) {
            ++steps;
            for (int k = 0; k < mainPort->channelCount; ++k) {
                const QWELTBufferHandle out = context->acquireBuffer(stepFrames * 8);
                context->run(kQWELT_copy, stepFrames, 0.0, out, mainPort->channelSources[k]->buffer);
                appendOutput(k, out, stepFrames);
            }
            time += stepFrames / sampleRate;
            if (stepDone())
                break;
        }
    }
    void prepare() override { ++prepares; sawRescheduled += rescheduled; }
    int steps = 0;
    int prepares = 0;
    int sawRescheduled = 0;
};

/// Records every frame of every channel that reaches its main port, and the step lengths.
class SinkProcess : public CAudioProcessBase
{
public:
    explicit SinkProcess(QWELTContext* ctx) { context = ctx; }
    void process() override
    {
        while (nextStep()) {
            stepLengths.push_back(stepFrames);
            if (frames.size() < static_cast<size_t>(mainPort->channelCount))
                frames.resize(static_cast<size_t>(mainPort->channelCount));
            for (int k = 0; k < mainPort->channelCount; ++k) {
                const double* data = context->resolve(mainPort->channelSources[k]->buffer);
                frames[static_cast<size_t>(k)].insert(frames[static_cast<size_t>(k)].end(), data, data + stepFrames);
            }
            time += stepFrames / sampleRate;
            if (stepDone())
                break;
        }
    }
    std::vector<std::vector<double>> frames;
    std::vector<int> stepLengths;
};

/// Writes spans into an external input as a producer would.
class ExternalWriter
{
public:
    /// groups, when given, holds the group of each channel (group is then unused).
    ExternalWriter(QWELTContext* ctx, CAudioPortInput* in, int channels, double rate = 44100.0,
                   int latency = 0, int group = 0, const std::vector<int>& groups = {})
        : context(ctx), input(in)
    {
        CAudioChannelRec layout[32];
        for (int c = 0; c < channels; ++c) {
            layout[c].tag = c;
            layout[c].group = c < static_cast<int>(groups.size()) ? groups[static_cast<size_t>(c)] : group;
            layout[c].latency = latency;
        }
        stream = input->appendStream(rate);
        stream->layOut(layout, channels);
    }
    ~ExternalWriter()
    {
        if (silence != kQWELTNoBuffer)
            context->releaseBuffer(silence);
    }
    /// Appends n frames per channel: channel c frame t is value(c, position + t). A channel
    /// whose bit in read is clear gets silence shared by reference instead, as the host wrapper
    /// hands the channels the graph says it will not read.
    template <typename F>
    void append(int n, F value, uint32_t read = ~0u)
    {
        for (int q = 0; q < stream->queueCount; ++q) {
            if ((read >> q & 1u) == 0 && appendSilence(stream->queues[q], n))
                continue;
            const QWELTBufferHandle b = context->acquireBuffer(n * 8);
            double* data = context->resolve(b);
            for (int t = 0; t < n; ++t)
                data[t] = value(q, position + t);
            // A block being recorded for replay: the replay writes this channel's next frames
            // into the same buffer.
            if (tapeHook != nullptr && context->tape != nullptr)
                context->tape->recordHook(tapeHook, q, n, 0, data);
            if (!stream->queues[q]->append(b, n))
                context->releaseBuffer(b);
        }
        position += n;
    }
    QWELTContext* context;
    CAudioPortInput* input;
    CAudioStream* stream;
    int position = 0;
    /// What writes a replayed block's input (null: nothing recorded); borrowed.
    QWELTTapeHook* tapeHook = nullptr;

private:
    /// Appends n frames of the shared silence to queue (made, or made longer, at need).
    bool appendSilence(CAudioSpanQueue* queue, int n)
    {
        if (n > silenceFrames) {
            const QWELTBufferHandle made = context->acquireBuffer(n * 8);
            double* data = context->resolve(made);
            if (data == nullptr)
                return false;
            std::fill(data, data + n, 0.0);
            if (silence != kQWELTNoBuffer)
                context->releaseBuffer(silence);
            silence = made;
            silenceFrames = n;
        }
        if (queue->isFull())
            return false;
        context->addRef(silence);
        queue->append(silence, n);
        return true;
    }

    QWELTBufferHandle silence = kQWELTNoBuffer;
    int silenceFrames = 0;

public:
    ExternalWriter(ExternalWriter&& other) noexcept
        : context(other.context), input(other.input), stream(other.stream), position(other.position),
          tapeHook(other.tapeHook), silence(other.silence), silenceFrames(other.silenceFrames)
    {
        other.silence = kQWELTNoBuffer;
        other.silenceFrames = 0;
    }
    ExternalWriter(const ExternalWriter&) = delete;
    ExternalWriter& operator=(const ExternalWriter&) = delete;
};

} // namespace brv::test
