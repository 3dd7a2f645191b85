#pragma once

#include <cstdint>

#include "Audio/Graph/CAudioModule.h"
#include "Audio/Graph/CAudioProcessTerminal.h"
#include "Audio/Modules/CModuleDef.h"
#include "Audio/Modules/CModuleStateBuffer.h"

namespace brv {

struct CTypeHandlers;

/// The transient damper's rise times, by index: fast (the input's fourth power at 1) and
/// slow (at 0), in seconds.
enum AlphaTRDamperParam : int32_t
{
    kDamperFastRise = 0,
    kDamperSlowRise = 1,
    kDamperParamCount = 2
};

inline constexpr double kDamperUnbound[kDamperParamCount] = {0.0001, 0.001};

/// Writes elements 0 and 1 of a damper state.
void writeDamperSettings(double* state, const double* values);

/// One channel of "audio:modAlphaTRDamper": follows the fourth power of input port 0,
/// dropping to it at once and rising fast near 1 and slowly near 0. Every update (new
/// channels, or a parameter change that does not restart the state) sets the damper up
/// afresh, its envelope from 0.
///
/// Owned by its terminal (CModAlphaTRDamper); audio thread, or while the graph is built.
class CModAlphaTRDamperModule : public CAudioModule
{
public:
    /// A steady step runs kernels on the module's state and buffers and keeps nothing else:
    /// a replayed block may stand for it.
    static constexpr bool kReplaysSteadily = true;
    CModAlphaTRDamperModule() = default;
    ~CModAlphaTRDamperModule() override = default;

    /// Binds the two rise times.
    void init(QWELTContext* context, CAudioProcessDefBase* def, CAudioProcessEnv* env) override;
    void update();
    /// Runs the damper over the step into a fresh output buffer (0.0 where it cannot run).
    void processStep();
    /// Runs the modules of a terminal's steady items, or of the jointly stepping terminals of
    /// sibling bands (stepFrames set): those with every buffer at hand share one call of the
    /// damper's lanes form, which gives each the bits its own call would; the others run alone
    /// (processStep).
    static void processSteady(CModAlphaTRDamperModule* const* modules, int32_t count);

    const CAudioParamValue* params[kDamperParamCount] = {};
    uint8_t changed[kDamperParamCount] = {};
    CModuleStateBuffer damper;      // 56 bytes

private:
    CModAlphaTRDamperModule(const CModAlphaTRDamperModule&) = delete;
    CModAlphaTRDamperModule& operator=(const CModAlphaTRDamperModule&) = delete;
};

/// The terminal of "audio:modAlphaTRDamper": the template's.
class CModAlphaTRDamper : public CAudioProcessTerminal<CModAlphaTRDamperModule>
{
};

/// Type "audio:modAlphaTRDamper".
class CModAlphaTRDamperDef : public CModuleDef<CModAlphaTRDamper>
{
public:
    static CObject* create(CTypeHandlers* handlers) { return withTypeHandlers(new CModAlphaTRDamperDef(), handlers); }

private:
    CModAlphaTRDamperDef() = default;
};

} // namespace brv
