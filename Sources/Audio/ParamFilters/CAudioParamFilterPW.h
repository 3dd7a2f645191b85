#pragma once

#include <cstdint>

#include "Audio/Params/CAudioParamFilter.h"

namespace brv {

/// The product's parameter filter: derives the automatic detector delay and contour times
/// from the transient and sustain gains. The further either gain lies from 0 dB, the
/// further both times move from their minimum towards their maximum, reaching it at the
/// definition's "max-gain" decibels; with the automatic mode off the times follow the
/// manual detector delay and contour instead.
///
/// Exactly kSourceCount sources, in this order: transient gain and sustain gain (linear
/// factors), automatic detector delay minimum and maximum, automatic contour minimum and
/// maximum, the automatic mode switch, the detector delay and the contour; and at least
/// two destinations: the automatic detector delay, then the automatic contour.
///
/// Made by CAudioParamFilterPWDef; life, ownership and threads as CAudioParamFilter.
class CAudioParamFilterPW : public CAudioParamFilter
{
public:
    static constexpr int32_t kSourceCount = 9;
    static constexpr int32_t kDestinationCount = 2;

    /// Source positions.
    static constexpr int32_t kTransientGain = 0;
    static constexpr int32_t kSustainGain = 1;
    static constexpr int32_t kDelayMin = 2;
    static constexpr int32_t kDelayMax = 3;
    static constexpr int32_t kContourMin = 4;
    static constexpr int32_t kContourMax = 5;
    static constexpr int32_t kAutoMode = 6;
    static constexpr int32_t kDelay = 7;
    static constexpr int32_t kContour = 8;

    /// The value a source that holds no values stands for, per source position, in the
    /// sources' own units (times in seconds): unity gains, the automatic ranges (the contour
    /// shortens as the gains move), the mode off, and the manual times.
    static constexpr double kSourceDefaults[kSourceCount] = {1.0, 1.0, 0.04, 0.4, 0.4, 0.04, 0.0, 0.125, 0.225};

    CAudioParamFilterPW() = default;

    /// CAudioParamFilter::init, then the owner's "max-gain", a decimal text (optional "-",
    /// digits, at most one "," or "." with digits after it) that must give a number above
    /// 0 (dB); anything else fails with InvalidValue naming the owner's full name.
    [[nodiscard]] CErrorChain* init(CAudioParamFilterDef* owner, CAudioParamCollector* collector,
                                    const CStringList& srcNames, const CStringList& dstNames) override;
    int32_t getMinSrcCount() const override { return kSourceCount; }
    int32_t getMinDstCount() const override { return kDestinationCount; }
    /// outputs[0] the detector delay, outputs[1] the contour for element of group; always 2.
    int32_t compute(const CAudioParamFilterEntry* sources, int32_t group, int32_t element, double* outputs) override;

    double maxGain = 0.0;   // dB at which the automatic times reach the end of their range
};

} // namespace brv
