#include "Audio/Modules/CModGain.h"

#include <cmath>

#include "Audio/Modules/ModuleParamValues.h"

namespace brv {

namespace {

constexpr double kUnityTolerance = 2.220446049250313e-16;   // 2^-52

} // namespace

CModGainSettings gainSettings(const double* values)
{
    CModGainSettings s;
    s.muted = moduleSwitchOn(values[kGainMute]);
    if (s.muted) {
        s.gain = 0.0;
        s.active = true;
        return s;
    }
    const double g = values[kGainFactor];
    s.gain = moduleSwitchOn(values[kGainPhaseInvert]) ? -g : g;
    s.active = std::fabs(s.gain - 1.0) > kUnityTolerance || std::isnan(s.gain);
    return s;
}

} // namespace brv
