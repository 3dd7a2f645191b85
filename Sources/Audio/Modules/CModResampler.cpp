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
constexpr int32_t kStagesPerPair = CModResampler::kStagesPerPairCount;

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

CModResampler::~CModResampler()
{
    for (auto& pair : keptPairs)
        for (ProcessEntry*& entry : pair) {
            destroyProcessEntry(entry);
            entry = nullptr;
        }
}

void CModResampler::prepare()
{
    const double mode = modeParam != nullptr ? getStackValue(*modeParam, 1.0) : 1.0;
    const double hostMode = hostModeParam != nullptr ? getStackValue(*hostModeParam, 0.0) : 0.0;
    const int32_t target = kStagesPerPair * doublingsFor(mode, hostMode);
    if (!pairsMade) {
        pairsMade = true;
        makePairs(target);
        failedTarget = stages.count() < target ? target : -1;
        declareHostEndLatency();
        return;
    }
    if (target == stages.count() || target == failedTarget)
        return;
    failedTarget = -1;
    // A change in the very step of the first prepare: the side chain goes, unrun, and what
    // is still kept hangs on the chain's new end instead.
    endPriming(false);
    // Stages come and go at the high-rate end, so that the pair next to the host's rate (the
    // steep one) stays, and a shorter chain is the one built for its factor from empty.
    while (stages.count() > target)
        unlinkPair(true);
    while (stages.count() < target)
        if (!takePair()) {
            failedTarget = target;
            break;
        }
    for (ProcessEntry* entry : stages)
        entry->primed = true;
    primePairs(stages.count() / kStagesPerPair, pairsMadeCount);
    declareHostEndLatency();
}

void CModResampler::primeKeptAgain()
{
    CModProcessSeq::primeKeptAgain();
    if (!pairsMade)
        return;
    endPriming(false);
    const int32_t inChain = stages.count() / kStagesPerPair;
    for (int32_t k = inChain; k < pairsMadeCount; ++k)
        for (ProcessEntry* entry : keptPairs[k])
            if (entry != nullptr) {
                entry->restartAt(time);
                entry->process->primeKeptAgain();
                entry->primed = false;
            }
    primePairs(inChain, pairsMadeCount);
}

void CModResampler::declareHostEndLatency()
{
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

void CModResampler::makePairs(int32_t target)
{
    while (stages.count() < kStagesPerPair * kMostDoublings)
        if (!addPair())
            break;
    pairsMadeCount = stages.count() / kStagesPerPair;
    for (ProcessEntry* entry : stages)
        entry->primed = true;
    while (stages.count() > target)
        unlinkPair(false);
    for (int32_t k = stages.count() / kStagesPerPair; k < pairsMadeCount; ++k)
        keptPairs[k][0]->primed = keptPairs[k][1]->primed = false;
    primePairs(stages.count() / kStagesPerPair, pairsMadeCount);
}

void CModResampler::unlinkPair(bool park)
{
    const int32_t n = stages.count();
    const int32_t pair = n / kStagesPerPair - 1;
    ProcessEntry* filter = unlinkStage(isUpsampler ? n - 1 : 0);
    ProcessEntry* rate = unlinkStage(isUpsampler ? n - 2 : 0);
    if (park) {
        rate->park();
        filter->park();
    }
    keptPairs[pair][0] = rate;
    keptPairs[pair][1] = filter;
}

bool CModResampler::takePair()
{
    const int32_t n = stages.count();
    ProcessEntry** kept = keptPairs[n / kStagesPerPair];
    if (kept[0] == nullptr || kept[1] == nullptr)
        return addPair();
    kept[0]->wake(time);
    kept[1]->wake(time);
    kept[0]->primed = kept[1]->primed = true;
    (void)linkStage(isUpsampler ? n : 0, kept[0]);
    (void)linkStage(isUpsampler ? n + 1 : 0, kept[1]);
    kept[0] = nullptr;
    kept[1] = nullptr;
    return true;
}

void CModResampler::primePairs(int32_t from, int32_t to)
{
    bool unrun = false;
    primingCount = 0;
    for (int32_t k = from; k < to; ++k) {
        // The downsampler's high-rate pairs come first, each its filter before its decimator.
        ProcessEntry** pair = keptPairs[isUpsampler ? k : to - 1 - (k - from)];
        if (pair[0] == nullptr || pair[1] == nullptr)
            break;
        unrun = unrun || !pair[0]->primed || !pair[1]->primed;
        primingChain[primingCount++] = pair[isUpsampler ? 0 : 1];
        primingChain[primingCount++] = pair[isUpsampler ? 1 : 0];
    }
    if (!unrun) {
        primingCount = 0;
        return;
    }
    // The upsampler's side chain goes on from its chain's end, at the rates it will run at;
    // the downsampler's reads the resampler's input, as its high-rate pairs have no signal
    // of their own rate here (they reschedule for it when they are taken).
    primingSource = isUpsampler && !stages.isEmpty() ? stages[stages.count() - 1]->process : nullptr;
    if (primingSource != nullptr)
        primingSource->connectOutput(primingChain[0]->process, 0, 0);
    else
        addForward(0, primingChain[0]->process, 0);
    for (int32_t i = 0; i + 1 < primingCount; ++i)
        primingChain[i]->process->connectOutput(primingChain[i + 1]->process, 0, 0);
}

void CModResampler::endPriming(bool ran)
{
    if (primingCount == 0)
        return;
    for (int32_t i = 0; ran && i < primingCount; ++i)
        primingChain[i]->process->run();
    if (primingSource != nullptr)
        primingSource->disconnectOutput(primingChain[0]->process, 0, 0);
    else
        removeForward(0, primingChain[0]->process, 0);
    for (int32_t i = 0; i + 1 < primingCount; ++i)
        primingChain[i]->process->disconnectOutput(primingChain[i + 1]->process, 0, 0);
    for (int32_t i = 0; ran && i < primingCount; ++i) {
        primingChain[i]->primed = true;
        primingChain[i]->park();
    }
    // A stage that may end the chain later (an upsampler's filter, a downsampler's host-rate
    // decimator) is linked to the resampler's consumers once, at the layout it ran with, so
    // that taking its pair makes no input there.
    for (int32_t i = 0; ran && i < primingCount; ++i) {
        const bool mayEnd = isUpsampler ? (i % kStagesPerPair) == 1 : (stages.isEmpty() && i == primingCount - 1);
        if (mayEnd)
            rehearseOutputChild(primingChain[i]->process);
    }
    primingCount = 0;
    primingSource = nullptr;
}

void CModResampler::stepRan()
{
    endPriming(true);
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
