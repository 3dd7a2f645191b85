#pragma once

#include <cstdint>

#include "Audio/Graph/CAudioModule.h"
#include "Audio/Kernels/QWELTKernelCall.h"
#include "Audio/Modules/CModuleDef.h"
#include "Audio/Modules/CModuleStateBuffer.h"
#include "Audio/Modules/CRestartingTerminal.h"

namespace brv {

struct CTypeHandlers;

/// The glide sustain envelope's parameters, by index.
enum GlissEnvSusParam : int32_t
{
    kGlissEnvSusInvert = 0,     // switch: work on one minus the input
    kGlissEnvSusDyn = 1,        // amount, fraction
    kGlissEnvSusType = 2,       // "Linear;Squared", rounded; any non-zero is Squared
    kGlissEnvSusLpFreq = 3,     // Hz
    kGlissEnvSusParamCount = 4
};

inline constexpr double kGlissEnvSusUnbound[kGlissEnvSusParamCount] = {0.0, 1.0, 0.0, 500.0};

/// Writes elements 0 to 2 of a sustain state: amount, mode, low-pass frequency.
void writeGlissEnvSusSettings(double* state, const double* values);
/// QWELT_glissenvsus2 with "invert" on, else QWELT_glissenvsus (also for NaN).
const QWELTKernelDesc& glissEnvSusKernel(const double* values);

/// One channel of "audio:modGlissEnvSus": lowers the control on input port 0 where it
/// changes fast, maps it through the amount ("Linear" or "Squared") and low-passes it;
/// optionally on one minus the input, putting out one minus the result. A parameter change
/// keeps the smoothed output and the previous input; new channels and a reset set them to
/// 1 and 0.
///
/// Owned by its terminal (CModGlissEnvSus); audio thread, or while the graph is built.
class CModGlissEnvSusModule : public CAudioModule
{
public:
    /// A steady step runs kernels on the module's state and buffers and keeps nothing else:
    /// a replayed block may stand for it.
    static constexpr bool kReplaysSteadily = true;
    CModGlissEnvSusModule() = default;
    ~CModGlissEnvSusModule() override = default;

    /// Binds the four parameters.
    void init(QWELTContext* context, CAudioProcessDefBase* def, CAudioProcessEnv* env) override;
    void update();
    void processStep();
    /// Runs the modules of a step's steady items (stepFrames set; sibling bands' too): those
    /// with the same kernel and every buffer at hand share one call of its lanes form, which
    /// gives each the bits its own call would; the others run alone (processStep).
    static void processSteady(CModGlissEnvSusModule* const* modules, int32_t count);
    /// Smoothed output back to 1, previous input to 0; settings kept.
    void restart();

    const CAudioParamValue* params[kGlissEnvSusParamCount] = {};
    uint8_t changed[kGlissEnvSusParamCount] = {};
    const QWELTKernelDesc* kernel = nullptr;
    CModuleStateBuffer sustain;         // 48 bytes

private:
    CModGlissEnvSusModule(const CModGlissEnvSusModule&) = delete;
    CModGlissEnvSusModule& operator=(const CModGlissEnvSusModule&) = delete;
};

/// The terminal of "audio:modGlissEnvSus": a reset also restarts every item's smoother.
class CModGlissEnvSus : public CRestartingTerminal<CModGlissEnvSusModule>
{
};

/// Type "audio:modGlissEnvSus".
class CModGlissEnvSusDef : public CModuleDef<CModGlissEnvSus>
{
public:
    static CObject* create(CTypeHandlers* handlers) { return withTypeHandlers(new CModGlissEnvSusDef(), handlers); }

private:
    CModGlissEnvSusDef() = default;
};

} // namespace brv
