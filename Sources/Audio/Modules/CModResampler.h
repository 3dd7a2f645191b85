#pragma once

#include <cstdint>

#include "Audio/Modules/CModProcessSeq.h"

namespace brv {

class CAudioProcessDefBase;
struct CAudioParamValue;

/// The process "audio:modResampler": multiplies ("is-upsampler" true) or divides the sample
/// rate of its signal by 1, 2, 4 or 8. Each doubling is a pair of stages made from the shared
/// document: a 2x interpolator (or decimator) and a low-pass filter switch at the higher of
/// the two rates, the steep one in the pair next to the host's rate, the soft one in the
/// others. The upsampler's chain reads interpolator, steep, interpolator, soft, interpolator,
/// soft; the downsampler's soft, decimator, soft, decimator, steep, decimator. The resampler
/// adds no latency of its own: its stages carry it over to the new rate, and the
/// downsampler's last decimator adds the half-band filters' (halfBandPathLatency).
///
/// The number of doublings comes from "mode" (0 "Auto", 1 "1x" .. 4 "8x", index 0) and, for
/// "Auto", from "host-mode" (0 .. 3, index 1), each rounded with halves away from zero and
/// held within its range; a mode that is no number counts as "1x", a host mode that is none
/// as 0. So the chain never holds more than three pairs, whatever the values.
///
/// Made by createProcess; owned by its container's slot. At its first prepare (the graph's
/// first step, which the host wrapper runs when the host resumes) the resampler makes every
/// pair up to "8x"; the pairs the factor leaves out run that one step on a side chain (so
/// that what their stages make at a first step exists) and are then parked; a stage that may
/// end the chain is linked to the resampler's consumers and unlinked once. When the host
/// resumes (primeKeptAgain) the parked pairs run such a step again, in its layout and rate. The chain
/// changes only in prepare, at a step boundary on the audio thread: a pair leaves the chain
/// at its high-rate end and is parked, and a pair asked for again is woken and linked in as
/// a new pair would start (CAudioKeptProcess::wake), so that a change of factor makes and
/// destroys nothing. A chain that shrinks ends as a chain built for the new factor from
/// empty. Stages keep their numbered names. A pair that cannot be made is logged, left out,
/// and tried again (made on the audio thread) only when the factor asked for changes.
class CModResampler : public CModProcessSeq
{
public:
    /// Steady unless a chain of pairs is priming (which rewires it after it ran).
    bool replaysSteadily() const override { return primingCount == 0; }
    /// The definition paths the stages are made from.
    static constexpr const char* kInterpolatorPath = "shared::audio.modUpsamplerInterpolator";
    static constexpr const char* kDecimatorPath = "shared::audio.modDownsamplerDecimator";
    static constexpr const char* kSteepFilterPath = "shared::audio.modResamplerFilterSteep";
    static constexpr const char* kSoftFilterPath = "shared::audio.modResamplerFilterSoft";
    static constexpr int32_t kMostDoublings = 3;
    static constexpr int32_t kStagesPerPairCount = 2;

    /// Stage names are numbered.
    CModResampler();

    /// Binds "mode" (index 0) and "host-mode" (index 1).
    void bindParams() override;
    /// Reads "is-upsampler" and resolves the rate stage, steep and soft filter definitions, in
    /// that order; the first that is missing or no process definition fails.
    [[nodiscard]] CErrorChain* init() override;
    /// Brings the chain to the length the current values ask for.
    void prepare() override;
    /// The stages in the chain pass it on; after the first prepare each parked pair is reset
    /// to the resampler's time (CAudioKeptProcess::restartAt), passes it on below itself and
    /// runs the coming step on a side chain again: that step alone, however long it waited.
    void primeKeptAgain() override;

    /// Doublings for the values of "mode" and "host-mode": 0 .. kMostDoublings.
    static int32_t doublingsFor(double mode, double hostMode);

    /// The frequency whose delay is the latency of the half-band path: the delay the low and
    /// middle frequencies hear, which a host's delay compensation should line up.
    static constexpr double kLatencyFrequency = 1000.0;
    /// The latency, in frames at hostRate, of the whole oversampling path as far as its
    /// half-band (IIR) filters make it: their delay at kLatencyFrequency, summed over this
    /// downsampler's filter stages and doubled for the upsampler's, which mirror them (both
    /// resamplers follow the same factor and filter kind), rounded with halves away from
    /// zero. The half-band filters declare no latency of their own, so the downsampler's
    /// host-rate end adds this; stages running the linear-phase FIR declare theirs and count
    /// nothing here. 0 at 1x.
    int32_t halfBandPathLatency(double hostRate) const;

    CAudioParamValue* modeParam = nullptr;        // the process's copies (borrowed); null: unbound
    int32_t modeMask = 0;
    CAudioParamValue* hostModeParam = nullptr;
    int32_t hostModeMask = 0;
    bool isUpsampler = false;
    CAudioProcessDefBase* stageDef = nullptr;        // borrowed from the shared document
    CAudioProcessDefBase* steepFilterDef = nullptr;
    CAudioProcessDefBase* softFilterDef = nullptr;
    /// The stage count that a pair failed to reach, -1 when none: not retried while asked again.
    int32_t failedTarget = -1;
    bool pairsMade = false;         // the first prepare made every pair
    /// The pairs out of the chain, by pair index (0 next to the host's rate): the rate stage
    /// and the filter stage. Owned.
    ProcessEntry* keptPairs[kMostDoublings][2] = {};
    int32_t pairsMadeCount = 0;
    /// The stages of kept pairs that hang on a side chain for this step, in signal order (the
    /// entries are keptPairs'), fed from primingSource (null: the resampler's input).
    ProcessEntry* primingChain[kStagesPerPairCount * kMostDoublings] = {};
    int32_t primingCount = 0;
    CAudioProcessBase* primingSource = nullptr;

    /// Destroys the parked pairs, then the chain.
    ~CModResampler() override;

protected:
    /// Ends a side chain's step: its stages run, are unlinked and parked.
    void stepRan() override;

private:
    /// Adds one pair at the chain's high-rate end; false (chain unchanged) when a stage could
    /// not be made.
    bool addPair();
    /// The first prepare: every pair up to kMostDoublings made, the chain left at target (or
    /// as far as the pairs go) and the others primed.
    void makePairs(int32_t target);
    /// Has the host-rate end of a downsampler declare the chain's half-band latency anew.
    void declareHostEndLatency();
    /// Takes the pair at the chain's high-rate end out of the chain into keptPairs; parks it
    /// when park.
    void unlinkPair(bool park);
    /// Adds the next pair at the high-rate end: the kept one woken, else a new one.
    bool takePair();
    /// Hangs the stages of kept pairs [from, to) on a side chain for the coming step, when
    /// one of them has never run.
    void primePairs(int32_t from, int32_t to);
    /// Unlinks the side chain; when ran, its stages run first and are parked.
    void endPriming(bool ran);

    CModResampler(const CModResampler&) = delete;
    CModResampler& operator=(const CModResampler&) = delete;
};

} // namespace brv
