#pragma once

#include <cstdint>

#include "Audio/Graph/CAudioModule.h"
#include "Audio/Kernels/QWELTKernelCall.h"
#include "Audio/Modules/CModuleDef.h"
#include "Audio/Modules/CModuleStateBuffer.h"
#include "Audio/Modules/CRestartingTerminal.h"

namespace brv {

struct CTypeHandlers;

/// The glide release envelope's parameters, by index.
enum GlissEnvRlsParam : int32_t
{
    kGlissEnvRlsInvert = 0,     // switch: output one minus the envelope
    kGlissEnvRlsAttack = 1,     // seconds
    kGlissEnvRlsRelease = 2,    // seconds
    kGlissEnvRlsTimeMult = 3,   // multiplier of both times
    kGlissEnvRlsParamCount = 4
};

inline constexpr double kGlissEnvRlsUnbound[kGlissEnvRlsParamCount] = {0.0, 0.01, 0.1, 1.0};

/// Writes elements 0 to 2 of a release state: attack, release, time multiplier.
void writeGlissEnvRlsSettings(double* state, const double* values);
/// QWELT_glissenvrls2 with "invert" on, else QWELT_glissenvrls (also for NaN).
const QWELTKernelDesc& glissEnvRlsKernel(const double* values);

/// One channel of "audio:modGlissEnvRls": takes each dip of input port 0 at once, recovers
/// with the release time and smooths with the attack time (both scaled by the multiplier);
/// optionally puts out one minus the envelope. A parameter change keeps the four stages;
/// new channels and a reset set them to 1.
///
/// Owned by its terminal (CModGlissEnvRls); audio thread, or while the graph is built.
class CModGlissEnvRlsModule : public CAudioModule
{
public:
    /// A steady step runs kernels on the module's state and buffers and keeps nothing else:
    /// a replayed block may stand for it.
    static constexpr bool kReplaysSteadily = true;
    CModGlissEnvRlsModule() = default;
    ~CModGlissEnvRlsModule() override = default;

    /// Binds the four parameters.
    void init(QWELTContext* context, CAudioProcessDefBase* def, CAudioProcessEnv* env) override;
    void update();
    void processStep();
    /// Runs the modules of a step's steady items (stepFrames set; sibling bands' too): those
    /// with the same kernel and every buffer at hand share one call of its lanes form, which
    /// gives each the bits its own call would; the others run alone (processStep).
    static void processSteady(CModGlissEnvRlsModule* const* modules, int32_t count);
    /// The four stages back to 1; settings kept.
    void restart();

    const CAudioParamValue* params[kGlissEnvRlsParamCount] = {};
    uint8_t changed[kGlissEnvRlsParamCount] = {};
    const QWELTKernelDesc* kernel = nullptr;
    CModuleStateBuffer release;         // 72 bytes

private:
    CModGlissEnvRlsModule(const CModGlissEnvRlsModule&) = delete;
    CModGlissEnvRlsModule& operator=(const CModGlissEnvRlsModule&) = delete;
};

/// The terminal of "audio:modGlissEnvRls": a reset also restarts every item's stages.
class CModGlissEnvRls : public CRestartingTerminal<CModGlissEnvRlsModule>
{
};

/// Type "audio:modGlissEnvRls".
class CModGlissEnvRlsDef : public CModuleDef<CModGlissEnvRls>
{
public:
    static CObject* create(CTypeHandlers* handlers) { return withTypeHandlers(new CModGlissEnvRlsDef(), handlers); }

private:
    CModGlissEnvRlsDef() = default;
};

} // namespace brv
