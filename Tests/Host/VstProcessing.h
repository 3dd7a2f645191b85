#pragma once

// Runs whole signals through an instance the way a host does: blocks of given lengths,
// in 32-bit or 64-bit buffers, every channel of the instance.

#include <cmath>
#include <cstdint>
#include <vector>

#include "VstHost.h"

namespace pwtest {

using Channels = std::vector<std::vector<double>>;

/// Feeds input (one vector per channel, all of one length) through instance in blocks whose
/// lengths cycle through blocks; returns what the instance wrote. doublePrecision picks
/// processDoubleReplacing (after telling the instance), else processReplacing.
inline Channels runBlocks(Instance& instance, bool doublePrecision, const Channels& input,
                          const std::vector<int32_t>& blocks)
{
    const size_t channels = input.size();
    const int32_t frames = channels > 0 ? static_cast<int32_t>(input[0].size()) : 0;
    Channels output(channels, std::vector<double>(static_cast<size_t>(frames), 0.0));
    std::vector<std::vector<float>> in32(channels), out32(channels);
    if (!doublePrecision) {
        for (size_t c = 0; c < channels; ++c) {
            in32[c].assign(input[c].begin(), input[c].end());
            out32[c].assign(static_cast<size_t>(frames), 0.0f);
        }
    }
    std::vector<float*> inPtr32(channels), outPtr32(channels);
    std::vector<double*> inPtr64(channels), outPtr64(channels);
    size_t next = 0;
    for (int32_t offset = 0; offset < frames;) {
        int32_t block = blocks[next++ % blocks.size()];
        if (block > frames - offset)
            block = frames - offset;
        for (size_t c = 0; c < channels; ++c) {
            if (doublePrecision) {
                inPtr64[c] = const_cast<double*>(input[c].data()) + offset;
                outPtr64[c] = output[c].data() + offset;
            } else {
                inPtr32[c] = in32[c].data() + offset;
                outPtr32[c] = out32[c].data() + offset;
            }
        }
        if (doublePrecision)
            instance.effect->processDoubleReplacing(instance.effect, inPtr64.data(), outPtr64.data(), block);
        else
            instance.effect->processReplacing(instance.effect, inPtr32.data(), outPtr32.data(), block);
        offset += block;
    }
    if (!doublePrecision)
        for (size_t c = 0; c < channels; ++c)
            output[c].assign(out32[c].begin(), out32[c].end());
    return output;
}

/// The first frame at which two instances' outputs of one signal differ by more than their
/// denormal guards allow, or -1. The guards add noise of ±1e-11 per sample, from a seed of
/// each instance's own; the graph's gains (at most +24 dB) make that at most 2e-10. A 32-bit
/// output (floatOutput) may then round to the neighbouring float: one unit in the last place
/// of the sample.
inline int64_t firstDifference(const std::vector<double>& a, const std::vector<double>& b, bool floatOutput)
{
    constexpr double kGuardNoise = 1e-9;
    constexpr double kFloatStep = 1.0 / (1 << 23);
    for (size_t t = 0; t < a.size(); ++t) {
        const double allowed = kGuardNoise + (floatOutput ? kFloatStep * std::fabs(a[t]) : 0.0);
        if (t >= b.size() || !(std::fabs(a[t] - b[t]) <= allowed))
            return static_cast<int64_t>(t);
    }
    return -1;
}

} // namespace pwtest
