#pragma once

// Test signals for the host tests from fixed seeds: the demo's drum loop, silence and
// full-scale white noise.

#include <cstdint>
#include <vector>

#include "Tools/pwhost/DrumLoop.h"

namespace pwtest {

enum class Signal
{
    Drums,
    Silence,
    Noise,
};

inline const char* signalName(Signal signal)
{
    return signal == Signal::Drums ? "drums" : signal == Signal::Silence ? "silence" : "noise";
}

/// frames samples of signal at rate Hz for channel (channels differ a little).
inline std::vector<double> makeSignal(Signal signal, double rate, int32_t frames, int32_t channel)
{
    if (signal == Signal::Drums)
        return pwdemo::drumLoop(rate, frames, channel);
    if (signal == Signal::Noise)
        return pwdemo::whiteNoise(frames, channel);
    return std::vector<double>(static_cast<size_t>(frames), 0.0);
}

} // namespace pwtest
