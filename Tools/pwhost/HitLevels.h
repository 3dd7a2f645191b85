#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pwhost {

/// What a render did to each hit of its input, measured from the two sound files alone: the
/// hits are found in the input where its level jumps, and for each the level of its transient
/// and of its sustain is compared between the input and the output at the same place. Both
/// files are read through once, a millisecond at a time, so that memory grows by a few words
/// per millisecond of sound, not per sample.
///
/// Levels are the power of all channels of a file together, so that a render that changes the
/// channel count (Mono To Stereo, Force Mono) is compared by its loudness. The output must
/// line up with the input, as pwhost's renders do.
///
/// A plain value, built by measure(); one thread.
class HitLevels
{
public:
    /// The times of the measurement, in slices of kSliceMs milliseconds.
    static constexpr int kSliceMs = 1;
    /// A hit starts where a slice's peak is at least kRise times the highest peak of the
    /// kLookBack slices before it (12 dB) and no more than kFloorDb under the input's peak, at
    /// least kSpacing slices after the hit before it. Tuned on the demo's loop: its kicks,
    /// snares and the hi-hats that follow a snare's short ring are found, the hi-hats under a
    /// kick's long ring are not.
    static constexpr double kRise = 4.0;
    static constexpr int kLookBack = 20;
    static constexpr double kFloorDb = 40.0;
    static constexpr int kSpacing = 50;
    /// The transient: the first kTransient slices of a hit. The sustain: from kSustainStart
    /// to kSustainEnd slices after the hit starts, ended early by the next hit; a hit with
    /// fewer than kSustainShortest slices of sustain has none measured.
    static constexpr int kTransient = 10;
    static constexpr int kSustainStart = 60;
    static constexpr int kSustainEnd = 200;
    static constexpr int kSustainShortest = 20;

    /// One hit: where it starts (frames from the start of the input) and the change of the
    /// level of its transient and its sustain from input to output, in dB; hasSustain false
    /// where the next hit came too soon to measure one, or the input is silent there. A hit
    /// the output holds no sound of changes by minus infinity.
    struct Hit
    {
        int64_t frame = 0;
        double transientDb = 0.0;
        double sustainDb = 0.0;
        bool hasSustain = false;
    };

    /// Reads both files to their ends and finds and compares the hits; throws Failure when a
    /// file cannot be read or holds a sample that is not a finite number (NaN, Inf), or the
    /// rates or the lengths differ.
    static HitLevels measure(const std::string& inPath, const std::string& outPath);

    const std::vector<Hit>& hits() const { return found; }
    /// The median change of the hits' transients, or of those hits' sustains that were
    /// measured, in dB; 0 without any.
    double medianTransientDb() const;
    double medianSustainDb() const;
    /// The lowest and highest change of the transients and sustains, in dB.
    double lowestTransientDb() const;
    double highestTransientDb() const;
    double lowestSustainDb() const;
    double highestSustainDb() const;
    int sustainCount() const;

    /// The files' peaks (linear, 1.0 full scale), their channel counts, and the output's
    /// samples past full scale (magnitude above 1.0).
    double inputPeak() const { return inPeak; }
    double outputPeak() const { return outPeak; }
    int inputChannels() const { return inChannels; }
    int outputChannels() const { return outChannels; }
    int64_t outputPastFullScale() const { return outOver; }

    /// The report's lines about the hits, each ending in a line break: "Hits: ...",
    /// "Transient: ...", "Sustain: ...".
    std::string text(const std::string& inPath) const;

    /// A change in dB as the report gives it: "+2.3 dB", "-0.4 dB", "0.0 dB", and "silent"
    /// for minus infinity.
    static std::string dB(double change);

private:
    std::vector<Hit> found;
    double inPeak = 0.0, outPeak = 0.0;
    int inChannels = 0, outChannels = 0;
    int64_t outOver = 0;
    std::vector<double> transients, sustains; // sorted
    int silentSustains = 0;  // hits long enough for a sustain whose input is silent there
    int shortSustains = 0;   // hits followed by the next too soon to have a sustain measured
    bool shortAtEnd = false; // the last hit is among them, cut by the file's end
};

} // namespace pwhost
