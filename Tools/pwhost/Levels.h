/*
 * Keeps a running peak, sum of squares and count as samples come in, and turns them into decibels
 * only when the text is asked for.
 */
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace pwhost {

/// The peak and RMS of the samples added, for a render's report. A plain value.
struct Levels
{
    double peak = 0.0;
    double sumSquares = 0.0;
    int64_t samples = 0;

    void add(double sample)
    {
        peak = std::max(peak, std::fabs(sample));
        sumSquares += sample * sample;
        ++samples;
    }
    // Each channel read must hold offset + frames samples; 2 channels of 100 frames add 200 to the
    // count, so one RMS spans all channels.
    void add(const std::vector<std::vector<double>>& block, int channels, int32_t offset, int32_t frames)
    {
        for (int c = 0; c < channels; ++c)
            for (int32_t i = offset; i < offset + frames; ++i)
                add(block[static_cast<size_t>(c)][static_cast<size_t>(i)]);
    }
    static std::string dB(double amplitude)
    {
        // Negated so that NaN, like silence, ends here and never reaches the logarithm.
        if (!(amplitude > 0.0))
            return "-inf dBFS";
        char text[32];
        // Full scale is 1.0, so 0.5 gives "-6.0 dBFS".
        std::snprintf(text, sizeof text, "%.1f dBFS", 20.0 * std::log10(amplitude));
        return text;
    }
    /// "peak -0.7 dBFS, RMS -15.8 dBFS".
    std::string text() const
    {
        const double rms = samples > 0 ? std::sqrt(sumSquares / static_cast<double>(samples)) : 0.0;
        return "peak " + dB(peak) + ", RMS " + dB(rms);
    }
};

} // namespace pwhost
