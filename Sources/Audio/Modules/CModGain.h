#pragma once

#include <cstdint>

namespace brv {

/// The gain module's parameters, by index.
enum GainParam : int32_t
{
    kGainFactor = 0,        // linear
    kGainMute = 1,          // switch
    kGainPhaseInvert = 2,   // switch
    kGainParamCount = 3
};

inline constexpr double kGainUnbound[kGainParamCount] = {1.0, 0.0, 0.0};

/// What a gain state does: pass its input on (not active), scale it by gain, or, muted,
/// put out the ±1e-11 denormal-guard noise.
struct CModGainSettings
{
    bool muted = false;
    bool active = false;
    double gain = 1.0;      // 0 while muted
};

/// The settings of the three values: muted at "mute" >= 0.5 (gain and phase then ignored);
/// otherwise gain = ±"gain", negative with "phaseinvert" on, and active unless it is within
/// 2^-52 of 1 (a NaN gain is active, so it reaches the output instead of being dropped).
CModGainSettings gainSettings(const double* values);

} // namespace brv
