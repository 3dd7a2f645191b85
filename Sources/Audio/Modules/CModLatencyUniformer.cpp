#include "Audio/Modules/CModLatencyUniformer.h"

#include "Audio/Graph/CModUtilDelay.h"
#include "Core/Base/RoundToInt32.h"

namespace brv {

namespace {

constexpr int32_t kUniformerBlockFrames = 512;
constexpr double kUniformerCrossfadeSeconds = 0.015;
constexpr double kOutputTapGain = 0.5;

} // namespace

void configureUniformerDelay(CModUtilDelay& line, QWELTContext* ctx, double sampleRate, int32_t delay)
{
    const int32_t crossfade = roundToInt32(kUniformerCrossfadeSeconds * sampleRate, 0);
    // The delay line's fades need at least one frame; a rate that rounds the fade to 0 is
    // not one a host plays at, but must not leave the line without a fade length.
    line.configure(ctx, kUniformerBlockFrames, crossfade > 0 ? crossfade : 1, 0.0, false, false);
    line.outputTap.set(delay, kOutputTapGain);
}

} // namespace brv
