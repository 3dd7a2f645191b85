#pragma once

#include <cstdint>

namespace brv {

class CString;

/// The timing and state configuration of a level meter ("audio:modMeter"): how many
/// packets it makes a second, how long a packet is, how often a reading is taken and how
/// many packets the peak hold spans, and the configuration words of its kernel state.
///
/// Pure functions, callable from any thread; the meter calls them on the audio thread when
/// it (re)starts, so none allocates.
class CModMeterTiming
{
public:
    /// Packets a second when neither the definition nor the environment gives a usable rate.
    static constexpr double kDefaultFps = 30.0;
    /// Readings are taken at most every 32 frames, however short a packet is.
    static constexpr int32_t kMinReadingPeriod = 32;
    /// The longest packet and the largest ring: far beyond any rate and peak time the
    /// parameters allow (an hour of packets at 192 kHz is below 2^30 frames), and small
    /// enough that no count overflows.
    static constexpr int32_t kMaxFrames = 1 << 30;
    static constexpr int32_t kMaxRing = 1 << 20;

    /// The packet rate of a meter whose definition has "fps" fpsText, in an environment whose
    /// "viz-fps" is envFps. An empty text takes envFps. Otherwise the text must be an optional
    /// "-", decimal digits, and optionally one "." or "," followed by decimal digits, nothing
    /// else (either digit run may be empty); any other text gives 30. A rate that is no
    /// positive finite number ("0", "-", "-5", an environment without a rate) gives 30 too:
    /// a packet of infinite or negative length would never end.
    static double packetRate(const CString& fpsText, double envFps);
    /// P = sampleRate / fps rounded half away from zero, at least 1 and at most kMaxFrames.
    static int32_t packetLength(double sampleRate, double fps);
    /// Frames between readings: max(P, kMinReadingPeriod).
    static int32_t readingPeriod(int32_t packetLength);
    /// N = peakTime (seconds) × sampleRate / P rounded half away from zero, 1 to kMaxRing.
    static int32_t ringLength(double peakTime, double sampleRate, int32_t packetLength);

    /// Writes the configuration a meter state holds before the meter's set-up kernel derives
    /// the rest: the start value (0 plain, 1 compression and difference), N and P, the
    /// integration, release and bias times in seconds and the bias flag. state has
    /// kQWELTMeterStateElements elements; the others are cleared.
    static void configureState(double* state, double initialValue, int32_t ringLength, int32_t packetLength,
                               double integrationTime, double releaseTime, double biasTime, bool bias);
};

} // namespace brv
