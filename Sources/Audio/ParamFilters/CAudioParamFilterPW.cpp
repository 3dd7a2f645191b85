#include "Audio/ParamFilters/CAudioParamFilterPW.h"

#include <cmath>

#include "Audio/Values/CAudioParamConverter.h"
#include "Audio/Params/CAudioParamFilterDef.h"

namespace brv {

namespace {

// How far a linear gain lies from unity, as a share of maxGain decibels, at most 1. A gain
// of 0 (minus infinity dB) is as far as it gets. The decibels are 20 · ln g / ln 10, both
// natural logarithms, divided in that order: log10 or a stored 20 / ln 10 round differently
// in the last digits, and the derived times keep to this form.
double gainShare(double gain, double maxGain)
{
    const double share = std::fabs(20.0 * std::log(gain) / std::log(10.0)) / maxGain;
    return share < 1.0 ? share : 1.0;
}

} // namespace

CErrorChain* CAudioParamFilterPW::init(CAudioParamFilterDef* ownerDef, CAudioParamCollector* paramCollector,
                                       const CStringList& srcNames, const CStringList& dstNames)
{
    if (CErrorChain* chain = CAudioParamFilter::init(ownerDef, paramCollector, srcNames, dstNames))
        return BRV_PASS(chain, CString::emptyString);
    double gain = 0.0;
    if (!CAudioParamConverter::parseDecimalText(ownerDef->getAttrString(CString("max-gain")), &gain) || !(gain > 0.0))
        return BRV_ERROR(CString::emptyString,
                         "@brvstr_CAudioParamFilterPW_init_InvalidValue Invalid minimum value specified in '%1'.",
                         ownerDef->fullName);
    maxGain = gain;
    return nullptr;
}

int32_t CAudioParamFilterPW::compute(const CAudioParamFilterEntry* sourceEntries, int32_t group, int32_t element,
                                     double* outputs)
{
    // Each mode reads only the sources it derives from: the manual times, or the gains and
    // the automatic ranges.
    const auto in = [&](int32_t k) {
        double value = 0.0;
        return currentValue(sourceEntries[k].values, group, element, &value) ? value : kSourceDefaults[k];
    };
    if (in(kAutoMode) < 0.5) {
        outputs[0] = in(kDelay);
        outputs[1] = in(kContour);
        return 2;
    }
    const double transient = gainShare(in(kTransientGain), maxGain);
    const double sustain = gainShare(in(kSustainGain), maxGain);
    const double share = transient > sustain ? transient : sustain;
    const double delayMin = in(kDelayMin);
    const double contourMin = in(kContourMin);
    outputs[0] = delayMin + (in(kDelayMax) - delayMin) * share;
    outputs[1] = contourMin + (in(kContourMax) - contourMin) * share;
    return 2;
}

} // namespace brv
