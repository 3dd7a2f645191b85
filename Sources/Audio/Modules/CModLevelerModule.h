#pragma once

#include <cstdint>

#include "Audio/Graph/CAudioModule.h"
#include "Audio/Kernels/QWELTKernelCall.h"

namespace brv {

struct CAudioParamValue;

/// The leveller's module: links the level signals of all its channels. It reduces them to
/// one combined level C, the sample-wise maximum ("mode" rounded 0) or minimum (any other
/// value) M blended with their average A, C = mix·A + (1 − mix)·M, and then outputs C alone
/// ("linking" 1) or moves each channel part of the way toward it,
/// out_k = (1 − linking)·in_k + linking·C. "linking" 0 hands every input on unchanged. A mix
/// or linking within 2.2e-16 of 0 or 1 takes the path of 0 or 1 exactly.
///
/// Owned by its terminal (CModLeveler); audio thread. Normally the module of a whole
/// terminal. Reductions take up to four buffers a kernel pass; outputs that equal an input
/// share its buffer.
class CModLevelerModule : public CAudioModule
{
public:
    /// A steady step runs kernels on the module's state and buffers and keeps nothing else:
    /// a replayed block may stand for it.
    static constexpr bool kReplaysSteadily = true;
    CModLevelerModule() = default;

    /// Binds "mode" (0), "mix" (1) and "linking" (2).
    void init(QWELTContext* context, CAudioProcessDefBase* def, CAudioProcessEnv* env) override;
    void update();
    void processStep();

    /// The kernels of one kind of reduction, for four, three and two inputs.
    struct Reduction
    {
        const QWELTKernelDesc* four;
        const QWELTKernelDesc* three;
        const QWELTKernelDesc* two;
        bool isSum;
    };
    static const Reduction kMaximum;
    static const Reduction kMinimum;
    static const Reduction kSum;

    const CAudioParamValue* modeValue = nullptr;
    const CAudioParamValue* mixValue = nullptr;
    const CAudioParamValue* linkingValue = nullptr;
    uint8_t modeChanged = 0;
    uint8_t mixChanged = 0;
    uint8_t linkingChanged = 0;
    uint8_t isMinimum = 0;
    uint8_t mixNotZero = 0;
    uint8_t mixNotOne = 1;
    double mix = 0.0;
    uint8_t linkingNotZero = 0;
    uint8_t linkingNotOne = 1;
    double oneMinusLinking = 1.0;
    double reciprocal = 1.0;      // 1 / input count

private:
    /// The reduction of every input into one buffer holding one reference: the maximum, the
    /// minimum, or the average (the sum's last kernel scales by the reciprocal).
    QWELTBufferHandle reduce(const Reduction& kind);

    CModLevelerModule(const CModLevelerModule&) = delete;
    CModLevelerModule& operator=(const CModLevelerModule&) = delete;
};

} // namespace brv
