#pragma once

// A drum loop made from noise and sines with a fixed seed, so that every run renders the
// same samples without any outside recording: kick on beats 1 and 3, snare on 2 and 4, a
// hat on every eighth note. Used by pwhost's demo and by the host tests.

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace pwdemo {

/// The level pwhost writes the demo's loop at, as a factor of drumLoop's: 12 dB down, so that
/// its hits peak at -12.7 dBFS, as drums are recorded and mixed, and a shaper that raises
/// their attacks has room to do so without passing full scale.
inline constexpr double kDemoLevel = 0.25;

/// frames samples of the loop at rate Hz and tempo BPM; channel picks the noise seed so that
/// channels differ a little.
inline std::vector<double> drumLoop(double rate, int32_t frames, int32_t channel, double tempo = 120.0)
{
    std::vector<double> out(static_cast<size_t>(frames > 0 ? frames : 0), 0.0);
    std::mt19937 random(1234u + static_cast<unsigned>(channel));
    std::uniform_real_distribution<double> uniform(-1.0, 1.0);
    const double pi = 3.14159265358979323846;
    const int32_t eighth = static_cast<int32_t>(rate * 30.0 / tempo);
    for (int32_t i = 0; i < frames; ++i) {
        const int32_t step = eighth > 0 ? i / eighth : 0;
        const double t = eighth > 0 ? static_cast<double>(i % eighth) / rate : 0.0;
        double sample = 0.05 * uniform(random) * std::exp(-t * 60.0);
        if (step % 4 == 0) // a sine falling from 110 to 50 Hz
            sample += 0.9 * std::sin(2.0 * pi * (50.0 * t + 60.0 * (1.0 - std::exp(-t * 30.0)) / 30.0)) *
                      std::exp(-t * 8.0);
        if (step % 4 == 2)
            sample += 0.5 * (0.7 * uniform(random) + 0.3 * std::sin(2.0 * pi * 190.0 * t)) * std::exp(-t * 20.0);
        out[static_cast<size_t>(i)] = sample;
    }
    return out;
}

/// White noise spread evenly over -1..1 from a fixed seed.
inline std::vector<double> whiteNoise(int32_t frames, int32_t channel)
{
    std::vector<double> out(static_cast<size_t>(frames > 0 ? frames : 0), 0.0);
    std::mt19937 random(777u + static_cast<unsigned>(channel));
    std::uniform_real_distribution<double> uniform(-1.0, 1.0);
    for (double& sample : out)
        sample = uniform(random);
    return out;
}

} // namespace pwdemo
