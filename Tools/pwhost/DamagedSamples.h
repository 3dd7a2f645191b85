#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pwhost {

/// The samples of a sound file that are no number (NaN) or infinite, counted as the file is
/// read: how many, and the first one's frame and channel. No level of such a file means
/// anything, a plug-in fed them may never recover from them, and a player may fail on them,
/// so compare and render both refuse a file that holds any, in the words of refusal().
///
/// A plain value; one thread.
class DamagedSamples
{
public:
    /// Whether sample is a number pwhost can use (neither NaN nor infinite).
    static bool usable(double sample);
    /// Counts the sample at frame of channel (from 0) as damaged.
    void note(int64_t frame, int channel);
    /// Counts the damaged samples of frames frames of channel vectors, the first of them
    /// frame firstFrame of the file.
    void scan(const std::vector<std::vector<double>>& block, int channels, int32_t frames, int64_t firstFrame);

    int64_t count() const { return damaged; }
    /// "'f.wav' is damaged: 3 samples are not a number or infinite (NaN or Inf), the first at
    /// frame 1000 of channel 1; " followed by consequence, where each % becomes "it" or "them"
    /// for the samples ("levels cannot be measured with % in the file"); empty when none is
    /// damaged.
    std::string refusal(const std::string& path, const std::string& consequence) const;

private:
    int64_t damaged = 0;
    int64_t firstFrame = -1;
    int firstChannel = 0;
};

} // namespace pwhost
