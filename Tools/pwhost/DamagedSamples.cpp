/*
 * Counts the samples that are NaN or infinite over any number of blocks and words one refusal for
 * them all. scan() tests each sample with usable() and passes the failing ones to note(), which
 * keeps the count and the first position that refusal() reports.
 */
#include "pwhost/DamagedSamples.h"

#include <cmath>

namespace pwhost {

bool DamagedSamples::usable(double sample)
{
    return std::isfinite(sample);
}

void DamagedSamples::note(int64_t frame, int channel)
{
    // The earliest frame, and on it the lowest channel, whatever order the samples come in.
    if (damaged++ == 0 || frame < firstFrame || (frame == firstFrame && channel < firstChannel)) {
        firstFrame = frame;
        firstChannel = channel;
    }
}

void DamagedSamples::scan(const std::vector<std::vector<double>>& block, int channels, int32_t frames,
                          int64_t firstFrameOfBlock)
{
    // The block must hold at least channels vectors of at least frames samples each; nothing here
    // checks it.
    for (int c = 0; c < channels; ++c) {
        const std::vector<double>& samples = block[static_cast<size_t>(c)];
        for (int32_t i = 0; i < frames; ++i)
            if (!usable(samples[static_cast<size_t>(i)]))
                note(firstFrameOfBlock + i, c);
    }
}

std::string DamagedSamples::refusal(const std::string& path, const std::string& consequence) const
{
    if (damaged == 0)
        return std::string();
    const bool one = damaged == 1;
    std::string after = consequence;
    // Every '%' in consequence becomes the pronoun that fits the count. The inserted words contain
    // no '%', so searching again from the same position ends.
    for (size_t at = after.find('%'); at != std::string::npos; at = after.find('%', at))
        after.replace(at, 1, one ? "it" : "them");
    return "'" + path + "' is damaged: " + std::to_string(damaged) + (one ? " sample is" : " samples are") +
           " not a number or infinite (NaN or Inf), the first at frame " + std::to_string(firstFrame) + " of channel " +
           std::to_string(firstChannel + 1) + "; " + after;
}

} // namespace pwhost
