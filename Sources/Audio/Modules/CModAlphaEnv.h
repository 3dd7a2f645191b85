#pragma once

#include <cstdint>

#include "Audio/Graph/CAudioModule.h"
#include "Audio/Kernels/QWELTKernelCall.h"
#include "Audio/Modules/CModuleDef.h"
#include "Audio/Modules/CModuleStateBuffer.h"
#include "Audio/Modules/CRestartingTerminal.h"

namespace brv {

struct CTypeHandlers;

/// The alpha envelope's parameters, by the index the definition binds them to.
enum AlphaEnvParam : int32_t
{
    kAlphaEnvAttack = 0,        // seconds
    kAlphaEnvRelease = 1,       // seconds
    kAlphaEnvAttackMode = 2,    // "Fast;Normal;Slow", rounded
    kAlphaEnvReleaseMode = 3,
    kAlphaEnvInverse = 4,       // switch
    kAlphaEnvMinRate = 5,
    kAlphaEnvPunch = 6,         // fraction
    kAlphaEnvFeedback = 7,      // switch
    kAlphaEnvParamCount = 8
};

/// What each parameter reads as while its binding holds no values.
inline constexpr double kAlphaEnvUnbound[kAlphaEnvParamCount] = {0.01, 0.25, 1.0, 1.0, 0.0, 0.2, 1.0, 0.0};

/// Writes the settings elements 0 to 6 of a follower state from the eight values: times as
/// they are, the two modes rounded (halves away from zero) into the low and high halves of
/// element 2, the two switches as flag bytes.
void writeAlphaEnvSettings(double* state, const double* values);
/// The running kernel: the plain follower, or with "inverse" on the inverse one, holding at
/// the second input's limit when the state has a second-input channel.
const QWELTKernelDesc& alphaEnvKernel(const double* values, bool hasHoldInput);

/// One channel of "audio:modAlphaEnv": follows the level of input port 0 with the four-stage
/// alpha envelope and puts out the envelope. Input port 1, optional, carries the hold limit
/// of the inverse mode. A parameter change moves the follower to new settings without
/// restarting it; new input channels and a reset restart it from 0 (1 in inverse mode).
///
/// Owned by its terminal (CModAlphaEnv); audio thread, or while the graph is built.
class CModAlphaEnvModule : public CAudioModule
{
public:
    /// A steady step runs kernels on the module's state and buffers and keeps nothing else:
    /// a replayed block may stand for it.
    static constexpr bool kReplaysSteadily = true;
    CModAlphaEnvModule() = default;
    ~CModAlphaEnvModule() override = default;

    /// Binds the eight parameters.
    void init(QWELTContext* context, CAudioProcessDefBase* def, CAudioProcessEnv* env) override;
    /// Takes the parameters into a fresh follower state: set up anew with needsInit (and the
    /// hold channel of port 1 looked up again), else carrying the running stages over.
    void update();
    /// Runs the follower over the step into a fresh output buffer.
    void processStep();
    /// Runs the modules of a terminal's steady items (stepFrames set): those with the same
    /// running kernel and every buffer at hand share one call of its lanes form, which gives
    /// each the bits its own call would; the others run alone (processStep).
    static void processSteady(CModAlphaEnvModule* const* modules, int32_t count);
    /// Its lanes call runs a lane reading another lane's output of the same call after it, so
    /// the terminal chains a module's step with those of the modules it feeds.
    static constexpr bool kChainsLanes = true;
    /// Takes the output its coming step writes (when it has an input) and sets outputsAhead;
    /// false, keeping none, when the pool has no buffer.
    bool takeOutputsAhead();
    /// Runs modules (stepFrames set; a module reading another's output of this step, taken
    /// ahead, after it in the list) in one chained lanes call and answers true, where every
    /// one has the same running kernel and every buffer at hand; otherwise runs none and
    /// answers false.
    static bool processChained(CModAlphaEnvModule* const* modules, int32_t count);
    /// Back to the start level, settings kept (the terminal's reset).
    void restart();

    // --- fields, in this order

    const CAudioParamValue* params[kAlphaEnvParamCount] = {};    // borrowed; null: unbound
    uint8_t changed[kAlphaEnvParamCount] = {};
    CModuleStateBuffer follower;                                // 224 bytes
    const QWELTKernelDesc* kernel = nullptr;                    // the running kernel
    CAudioChannelHead* const* holdInput = nullptr;              // port 1's matching channel, or null

private:
    CModAlphaEnvModule(const CModAlphaEnvModule&) = delete;
    CModAlphaEnvModule& operator=(const CModAlphaEnvModule&) = delete;
};

/// The terminal of "audio:modAlphaEnv": a reset also restarts every item's follower.
class CModAlphaEnv : public CRestartingTerminal<CModAlphaEnvModule>
{
};

/// Type "audio:modAlphaEnv".
class CModAlphaEnvDef : public CModuleDef<CModAlphaEnv>
{
public:
    static CObject* create(CTypeHandlers* handlers) { return withTypeHandlers(new CModAlphaEnvDef(), handlers); }

private:
    CModAlphaEnvDef() = default;
};

} // namespace brv
