#pragma once

#include <cstdint>

#include "Audio/Graph/CAudioModule.h"

namespace brv {

struct CAudioParamValue;

/// The signal mixer's module: for its channel a (port 0) it blends with the matched channel
/// b of port 1 under the matched blend signal m of port 2 and applies one gain,
/// out = (m·a + (1 − m)·b)·g′. The gain's level G = 20·log10("gain") is scaled linearly by
/// "dbmult" and by its magnitude by "dbmult2", and the result held within kLowestLevelDb ..
/// kHighestLevelDb: g′ = 10^(held(dbmult·G + dbmult2·|G|) / 20). Without b or m the output
/// is a's buffer, shared, without gain.
///
/// Owned by its terminal (CModSignalMix); audio thread. One channel a module; the module of
/// a whole terminal mixes its first channel only and has one output, so no output is left
/// without a buffer.
class CModSignalMixModule : public CAudioModule
{
public:
    /// A steady step runs kernels on the module's state and buffers and keeps nothing else:
    /// a replayed block may stand for it.
    static constexpr bool kReplaysSteadily = true;
    CModSignalMixModule() = default;

    /// Binds "gain" (0), "dbmult" (1) and "dbmult2" (2).
    void init(QWELTContext* context, CAudioProcessDefBase* def, CAudioProcessEnv* env) override;
    /// Matches ports 1 and 2 at the first update; recomputes g′ from all three values.
    void update();
    void processStep();

    /// g′ for a linear gain g (> 0) and the two factors.
    static double effectiveGain(double gain, double dbMult, double dbMult2);

    /// The bounds of the effective level, in dB. The factors are processing-mode values that
    /// a user's stored mode can set anywhere in -3 .. 3, and two mixers run in series: at the
    /// gains' ends (+-18 dB) the stored factory modes reach -18.9 dB (the sustain mixer of
    /// "Round" at +18 dB) to +13.5 dB (the same at -18 dB). About 5 dB beyond either end, so
    /// that no factory sound is touched while a crafted mode cannot amplify by 200 dB. A level
    /// that is no number counts as the lowest.
    static constexpr double kLowestLevelDb = -24.0;
    static constexpr double kHighestLevelDb = 18.0;

    const CAudioParamValue* gainValue = nullptr;
    const CAudioParamValue* dbMultValue = nullptr;
    const CAudioParamValue* dbMult2Value = nullptr;
    uint8_t gainChanged = 0;
    uint8_t dbMultChanged = 0;
    uint8_t dbMult2Changed = 0;
    CAudioChannelHead* const* reference = nullptr;   // port 1's matched channel, or null
    CAudioChannelHead* const* blend = nullptr;       // port 2's matched channel, or null
    uint8_t bothMatched = 0;
    uint8_t gainNotOne = 0;
    double effective = 1.0;                          // g′

private:
    CModSignalMixModule(const CModSignalMixModule&) = delete;
    CModSignalMixModule& operator=(const CModSignalMixModule&) = delete;
};

} // namespace brv
