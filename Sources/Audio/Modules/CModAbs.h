#pragma once

#include "Audio/Graph/CAudioModule.h"
#include "Audio/Graph/CAudioProcessTerminal.h"
#include "Audio/Modules/CModuleDef.h"

namespace brv {

struct CTypeHandlers;

/// One channel of "audio:modAbs": every output frame is the absolute value of the input
/// frame (−0.0 gives +0.0), always into a fresh buffer. No parameters, no state.
///
/// Owned by its terminal (CModAbs); audio thread, or while the graph is built.
class CModAbsModule : public CAudioModule
{
public:
    /// A steady step runs kernels on the module's state and buffers and keeps nothing else:
    /// a replayed block may stand for it.
    static constexpr bool kReplaysSteadily = true;
    CModAbsModule() = default;
    ~CModAbsModule() override = default;

    void update();
    void processStep();

private:
    CModAbsModule(const CModAbsModule&) = delete;
    CModAbsModule& operator=(const CModAbsModule&) = delete;
};

/// The terminal of "audio:modAbs": the template's.
class CModAbs : public CAudioProcessTerminal<CModAbsModule>
{
};

/// Type "audio:modAbs".
class CModAbsDef : public CModuleDef<CModAbs>
{
public:
    static CObject* create(CTypeHandlers* handlers) { return withTypeHandlers(new CModAbsDef(), handlers); }

private:
    CModAbsDef() = default;
};

} // namespace brv
