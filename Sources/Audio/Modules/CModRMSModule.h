#pragma once

#include <cstdint>

#include "Audio/Graph/CAudioModule.h"
#include "Audio/Kernels/QWELTKernelCall.h"

namespace brv {

struct CAudioParamValue;

/// The RMS module's module: the running RMS level of its channel, its square smoothed by one
/// or ("type" ≥ 0.5) two one-pole stages whose −3 dB point is "freq" Hz, out = sqrt + 1e-15.
/// A change of "freq" restarts the smoothers from 0 with the new coefficient and takes up the
/// current "type"; a change of "type" alone waits for that.
///
/// Owned by its terminal (CModRMS); audio thread. Holds its state buffer from the kernel
/// context (released with the module). The module of a whole terminal measures its first
/// channel only and has one output.
class CModRMSModule : public CAudioModule
{
public:
    /// A steady step runs kernels on the module's state and buffers and keeps nothing else:
    /// a replayed block may stand for it.
    static constexpr bool kReplaysSteadily = true;
    CModRMSModule() = default;
    /// Releases the state buffer.
    ~CModRMSModule() override;

    /// Binds "freq" (0) and "type" (1).
    void init(QWELTContext* context, CAudioProcessDefBase* def, CAudioProcessEnv* env) override;
    void update();
    void processStep();
    /// Runs the modules of a terminal's steady items (stepFrames set): those with the same
    /// kernel and every buffer at hand share one call of its lanes form, which gives each the
    /// bits its own call would; the others run alone (processStep).
    static void processSteady(CModRMSModule* const* modules, int32_t count);
    /// Both smoothers back to 0; frequency, coefficient and kernel stay.
    void clearState();

    const CAudioParamValue* freqValue = nullptr;
    const CAudioParamValue* typeValue = nullptr;
    uint8_t freqChanged = 0;
    uint8_t typeChanged = 0;
    QWELTBufferHandle state = kQWELTNoBuffer;
    const QWELTKernelDesc* kernel = nullptr;

private:
    CModRMSModule(const CModRMSModule&) = delete;
    CModRMSModule& operator=(const CModRMSModule&) = delete;
};

} // namespace brv
