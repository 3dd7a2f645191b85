#pragma once

// The graph benchmarks' last process: it consumes what reaches it and keeps a checksum, so
// that the work before it cannot be optimised away.

#include "Audio/Graph/CAudioProcessBase.h"
#include "Audio/Kernels/QWELTContext.h"

namespace brv::bench {

/// Sums the first frame of every channel of every step into checksum. Its context is the
/// graph's (given here or set before the first block).
class Sink : public CAudioProcessBase
{
public:
    explicit Sink(QWELTContext* ctx = nullptr) { context = ctx; }
    void process() override
    {
        while (nextStep()) {
            for (int32_t k = 0; k < mainPort->channelCount; ++k)
                checksum += context->resolve(mainPort->channelSources[k]->buffer)[0];
            time += stepFrames / sampleRate;
            if (stepDone())
                break;
        }
    }
    double checksum = 0.0;
};

} // namespace brv::bench
