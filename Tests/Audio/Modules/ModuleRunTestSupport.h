#pragma once

// Running one routing or level process in a small graph: writers append spans to its
// external inputs as a producer would, recorders take what it hands on, channel by tag.
// Also the block splits that every module must be indifferent to, and the counters of
// allocations and locks on the audio path.

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>
#include <vector>

#include "Audio/Graph/CAudioPortInput.h"
#include "Audio/Graph/CAudioProcessBase.h"
#include "Audio/Graph/CAudioStream.h"
#include "Audio/Kernels/QWELTContext.h"

namespace moduletest {

/// One channel a writer lays out: tag, group, latency in frames.
struct Channel
{
    int32_t tag = 0;
    int32_t group = 0;
    int32_t latency = 0;
};

/// Channels with tags 0 .. n − 1 in group 0.
inline std::vector<Channel> plainChannels(int n)
{
    std::vector<Channel> channels;
    for (int c = 0; c < n; ++c)
        channels.push_back({c, 0, 0});
    return channels;
}

/// Appends spans to an input: one stream laid out with the channels given.
class Writer
{
public:
    Writer(brv::QWELTContext* context, brv::CAudioPortInput* input, const std::vector<Channel>& channels,
           double rate = 44100.0)
        : context(context)
    {
        brv::CAudioChannelRec layout[32];
        for (size_t c = 0; c < channels.size(); ++c) {
            layout[c].tag = channels[c].tag;
            layout[c].group = channels[c].group;
            layout[c].latency = channels[c].latency;
        }
        stream = input->appendStream(rate);
        stream->layOut(layout, static_cast<int32_t>(channels.size()));
    }
    /// n frames a channel: channel q's frame t is value(q, position + t). lastData[q] is
    /// where that span's frames lie.
    template <typename F>
    void append(int n, F value)
    {
        lastData.assign(static_cast<size_t>(stream->queueCount), nullptr);
        for (int q = 0; q < stream->queueCount; ++q) {
            const brv::QWELTBufferHandle b = context->acquireBuffer(n * 8);
            double* data = context->resolve(b);
            for (int t = 0; t < n; ++t)
                data[t] = value(q, position + t);
            lastData[static_cast<size_t>(q)] = data;
            if (!stream->queues[q]->append(b, n))
                context->releaseBuffer(b);
        }
        position += n;
    }
    brv::QWELTContext* context;
    brv::CAudioStream* stream = nullptr;
    std::vector<double*> lastData;
    int position = 0;
};

/// What reached a recorder on one channel.
struct Received
{
    int32_t group = 0;
    int32_t latency = 0;
    std::vector<double> frames;
    std::vector<const double*> data;   // where each step's frames lay
};

/// Records, by tag, every frame that reaches its main port.
class Recorder : public brv::CAudioProcessBase
{
public:
    explicit Recorder(brv::QWELTContext* ctx) { context = ctx; }
    void process() override
    {
        while (nextStep()) {
            if (!keep) {
                time += stepFrames / sampleRate;
                if (stepDone())
                    break;
                continue;
            }
            tags.clear();
            for (int k = 0; k < mainPort->channelCount; ++k) {
                const brv::CAudioChannelRec& channel = mainPort->channels[k];
                tags.push_back(channel.tag);
                Received& r = byTag[channel.tag];
                r.group = channel.group;
                r.latency = channel.latency;
                const double* data = context->resolve(mainPort->channelSources[k]->buffer);
                r.data.push_back(data);
                r.frames.insert(r.frames.end(), data, data + stepFrames);
            }
            time += stepFrames / sampleRate;
            if (stepDone())
                break;
        }
    }
    std::map<int32_t, Received> byTag;
    std::vector<int32_t> tags;   // the channel tags of the last step, in port order
    bool keep = true;            // false: consume without recording (allocates nothing)
};

/// Buffer slots of the context in use: those not on its free list.
inline int slotsInUse(const brv::QWELTContext& context)
{
    int free = 0;
    for (int32_t s = context.freeSlot; s >= 0; s = context.slots[s].refCount)
        ++free;
    return brv::QWELTContext::kSlotCount - free;
}

/// Block lengths adding up to total: all of 512 (the last shorter), or random 1 to 512.
inline std::vector<int> blockSplit(int total, bool random, unsigned seed)
{
    std::vector<int> spans;
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> length(1, 512);
    for (int done = 0; done < total;) {
        const int n = std::min(random ? length(rng) : 512, total - done);
        spans.push_back(n);
        done += n;
    }
    return spans;
}

/// A test signal: different in every channel and frame, with steps and silence.
inline double testSignal(int channel, int frame)
{
    const double tone = std::sin(0.01 * (channel + 1) * frame + channel);
    return (frame / 700) % 3 == 2 ? 0.0 : tone * (1.0 + 0.25 * channel);
}

} // namespace moduletest
