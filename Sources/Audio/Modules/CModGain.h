#pragma once

#include <cstdint>

#include "Audio/Graph/CAudioModule.h"
#include "Audio/Graph/CAudioProcessTerminal.h"
#include "Audio/Modules/CModuleDef.h"
#include "Audio/Modules/CModuleStateBuffer.h"

namespace brv {

struct CTypeHandlers;

/// The gain module's parameters, by index.
enum GainParam : int32_t
{
    kGainFactor = 0,        // linear
    kGainMute = 1,          // switch
    kGainPhaseInvert = 2,   // switch
    kGainParamCount = 3
};

inline constexpr double kGainUnbound[kGainParamCount] = {1.0, 0.0, 0.0};

/// What a gain state does: pass its input on (not active), scale it by gain, or, muted,
/// put out the ±1e-11 denormal-guard noise.
struct CModGainSettings
{
    bool muted = false;
    bool active = false;
    double gain = 1.0;      // 0 while muted
};

/// The settings of the three values: muted at "mute" >= 0.5 (gain and phase then ignored);
/// otherwise gain = ±"gain", negative with "phaseinvert" on, and active unless it is within
/// 2^-52 of 1 (a NaN gain is active, so it reaches the output instead of being dropped).
CModGainSettings gainSettings(const double* values);

/// One channel of "audio:modGain": multiplies input port 0 by the gain, inverts its
/// polarity or mutes it. At unity the input buffer itself is handed on (no kernel); muted,
/// the output is denormal-guard noise of ±1e-11 from a generator of its own.
///
/// Owned by its terminal (CModGain); audio thread, or while the graph is built.
class CModGainModule : public CAudioModule
{
public:
    /// A steady step runs kernels on the module's state and buffers and keeps nothing else:
    /// a replayed block may stand for it.
    static constexpr bool kReplaysSteadily = true;
    /// It takes noise seeds, in order (see CAudioProcessBase::takesOrderedState).
    static constexpr bool kTakesOrderedState = true;
    CModGainModule() = default;
    ~CModGainModule() override = default;

    /// Binds the three parameters.
    void init(QWELTContext* context, CAudioProcessDefBase* def, CAudioProcessEnv* env) override;
    /// Takes the gain, mute and phase; a state muted anew takes a fresh seed, one that stops
    /// being muted lets its generator go.
    void update();
    void processStep();

    const CAudioParamValue* params[kGainParamCount] = {};
    uint8_t changed[kGainParamCount] = {};
    uint8_t muted = 0;
    uint8_t active = 0;
    double gain = 1.0;
    CModuleStateBuffer noise;       // 4 bytes while muted

private:
    CModGainModule(const CModGainModule&) = delete;
    CModGainModule& operator=(const CModGainModule&) = delete;
};

/// The terminal of "audio:modGain": the template's.
class CModGain : public CAudioProcessTerminal<CModGainModule>
{
};

/// Type "audio:modGain".
class CModGainDef : public CModuleDef<CModGain>
{
public:
    static CObject* create(CTypeHandlers* handlers) { return withTypeHandlers(new CModGainDef(), handlers); }

private:
    CModGainDef() = default;
};

} // namespace brv
