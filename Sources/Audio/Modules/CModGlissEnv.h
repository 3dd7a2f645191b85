#pragma once

#include <cstdint>

#include "Audio/Graph/CAudioModule.h"
#include "Audio/Kernels/QWELTKernelCall.h"
#include "Audio/Modules/CModuleDef.h"
#include "Audio/Modules/CModuleStateBuffer.h"
#include "Audio/Modules/CRestartingTerminal.h"

namespace brv {

struct CTypeHandlers;

/// The glide envelope's parameters, by index.
enum GlissEnvParam : int32_t
{
    kGlissEnvAttack = 0,        // seconds
    kGlissEnvRelease = 1,       // seconds
    kGlissEnvDyn = 2,           // amount, fraction
    kGlissEnvType = 3,          // "Hard;Soft", rounded; any non-zero is Soft
    kGlissEnvUseBias = 4,       // switch
    kGlissEnvBiasAttack = 5,    // seconds
    kGlissEnvBiasRelease = 6,   // seconds
    kGlissEnvParamCount = 7
};

inline constexpr double kGlissEnvUnbound[kGlissEnvParamCount] = {0.01, 0.1, 0.5, 0.0, 0.0, 0.2, 0.0025};

/// Writes elements 0 to 5 of a glide state, in element order.
void writeGlissEnvSettings(double* state, const double* values);
/// QWELT_glissenvb with "usebias" on, else QWELT_glissenv (also for NaN).
const QWELTKernelDesc& glissEnvKernel(const double* values);

/// One channel of "audio:modGlissEnv": compares the level on input port 0 (signal B) with
/// the level of the same channel on port 1 (signal A) into a control about 1 where they
/// move together and lower where they differ. Without a port-1 channel the output is 0.0
/// and the envelopes stand still. A parameter change keeps the envelopes and the bias; new
/// channels and a reset restart them (envelopes 0.01, bias 1).
///
/// Owned by its terminal (CModGlissEnv); audio thread, or while the graph is built.
class CModGlissEnvModule : public CAudioModule
{
public:
    /// A steady step runs kernels on the module's state and buffers and keeps nothing else:
    /// a replayed block may stand for it.
    static constexpr bool kReplaysSteadily = true;
    CModGlissEnvModule() = default;
    ~CModGlissEnvModule() override = default;

    /// Binds the seven parameters.
    void init(QWELTContext* context, CAudioProcessDefBase* def, CAudioProcessEnv* env) override;
    void update();
    void processStep();
    /// Envelopes back to 0.01, bias to 1; settings kept.
    void restart();

    const CAudioParamValue* params[kGlissEnvParamCount] = {};
    uint8_t changed[kGlissEnvParamCount] = {};
    const QWELTKernelDesc* kernel = nullptr;
    CModuleStateBuffer glide;                           // 120 bytes
    CAudioChannelHead* const* sideInput = nullptr;      // port 1's matching channel, or null

private:
    CModGlissEnvModule(const CModGlissEnvModule&) = delete;
    CModGlissEnvModule& operator=(const CModGlissEnvModule&) = delete;
};

/// The terminal of "audio:modGlissEnv": a reset also restarts every item's envelopes.
class CModGlissEnv : public CRestartingTerminal<CModGlissEnvModule>
{
};

/// Type "audio:modGlissEnv".
class CModGlissEnvDef : public CModuleDef<CModGlissEnv>
{
public:
    static CObject* create(CTypeHandlers* handlers) { return withTypeHandlers(new CModGlissEnvDef(), handlers); }

private:
    CModGlissEnvDef() = default;
};

} // namespace brv
