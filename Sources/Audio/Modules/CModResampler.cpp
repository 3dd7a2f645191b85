#include "Audio/Modules/CModResampler.h"

#include <algorithm>

#include "Audio/Graph/CAudioParamValue.h"
#include "Audio/Graph/CAudioProcessDefBase.h"
#include "Audio/Modules/CModDecimator.h"
#include "Audio/Modules/CModFilterIIR.h"
#include "Audio/Modules/CModProcessSwitch.h"
#include "Core/Base/CErrorChain.h"
#include "Core/Base/RoundToInt32.h"

namespace brv {

namespace {

constexpr int32_t kAuto = 0;
constexpr int32_t kModeOfOneX = 1;
constexpr int32_t kMostMode = 4;        // "8x"
constexpr int32_t kStagesPerPair = 2;

const CString kRateStageName("modInterpDecim");
const CString kFilterStageName("modFilter");

/// x rounded with halves away from zero and held within [lowest, highest]; nanValue for NaN.
int32_t heldCount(double x, int32_t lowest, int32_t highest, int32_t nanValue)
{
    return std::clamp(CAudioProcessBase::roundedCount(x, nanValue), lowest, highest);
}

} // namespace

CModResampler::CModResampler()
{
    numberNames = true;
}

void CModResampler::bindParams()
{
    registerRouterParams(0, &modeParam, &modeMask);
    registerRouterParams(1, &hostModeParam, &hostModeMask);
}

CErrorChain* CModResampler::init()
{
    isUpsampler = def->getAttrBool(CString("is-upsampler"));
    if (CErrorChain* chain = def->findObjectChecked(&stageDef, CString(isUpsampler ? kInterpolatorPath : kDecimatorPath)))
        return BRV_PASS(chain, def->fullName);
    if (CErrorChain* chain = def->findObjectChecked(&steepFilterDef, CString(kSteepFilterPath)))
        return BRV_PASS(chain, def->fullName);
    if (CErrorChain* chain = def->findObjectChecked(&softFilterDef, CString(kSoftFilterPath)))
        return BRV_PASS(chain, def->fullName);
    return nullptr;
}

int32_t CModResampler::doublingsFor(double mode, double hostMode)
{
    const int32_t m = heldCount(mode, kAuto, kMostMode, kModeOfOneX);
    if (m != kAuto)
        return m - 1;
    return heldCount(hostMode, 0, kMostDoublings, 0);
}

void CModResampler::prepare()
{
    const double mode = modeParam != nullptr ? getStackValue(*modeParam, 1.0) : 1.0;
    const double hostMode = hostModeParam != nullptr ? getStackValue(*hostModeParam, 0.0) : 0.0;
    const int32_t target = kStagesPerPair * doublingsFor(mode, hostMode);
    if (target == stages.count() || target == failedTarget)
        return;
    failedTarget = -1;
    // Stages come and go at the high-rate end, so that the pair next to the host's rate (the
    // steep one) stays, and a shorter chain is the one built for its factor from empty.
    while (stages.count() > target)
        removeStage(isUpsampler ? stages.count() - 1 : 0);
    while (stages.count() < target)
        if (!addPair()) {
            failedTarget = target;
            break;
        }
    // The half-band path's latency changed with the chain; the host-rate end declares it.
    if (!isUpsampler && !stages.isEmpty())
        if (auto* hostEnd = dynamic_cast<CModDecimator*>(stageAt(stages.count() - 1)))
            hostEnd->redeclareOutputs();
}

int32_t CModResampler::halfBandPathLatency(double hostRate) const
{
    double seconds = 0.0;
    for (const ProcessEntry* entry : stages) {
        const auto* filterSwitch = dynamic_cast<const CModProcessSwitch*>(entry->process);
        if (filterSwitch == nullptr || filterSwitch->children.isEmpty())
            continue;
        if (const auto* filter = dynamic_cast<const CModFilterIIR*>(filterSwitch->children[0]))
            seconds += filter->declaredDelay(kLatencyFrequency);
    }
    return roundToInt32(2.0 * seconds * hostRate, 0);
}

bool CModResampler::addPair()
{
    if (stageDef == nullptr || steepFilterDef == nullptr || softFilterDef == nullptr)
        return false;
    const int32_t n = stages.count();
    CAudioProcessDefBase* filterDef = n == 0 ? steepFilterDef : softFilterDef;
    const int32_t ratePosition = isUpsampler ? n : 0;
    if (!insertStage(ratePosition, kRateStageName, stageDef, -1))
        return false;
    if (!isUpsampler && n == 0)
        if (auto* hostEnd = dynamic_cast<CModDecimator*>(stageAt(ratePosition)))
            hostEnd->chainOwner = this;
    if (!insertStage(isUpsampler ? n + 1 : 0, kFilterStageName, filterDef, -1)) {
        // A rate stage without its filter would let the images through: the pair goes whole.
        removeStage(ratePosition);
        return false;
    }
    return true;
}

} // namespace brv
