#pragma once

#include "Audio/Graph/CAudioModule.h"
#include "Audio/Graph/CAudioProcessTerminal.h"
#include "Audio/Modules/CModuleDef.h"

namespace brv {

struct CTypeHandlers;

/// One channel of "audio:modAlphaTR", the transient detector: the level difference in dB
/// between the envelope on input port 0 and the one on port 1 for the same channel,
/// 20·log10((in0 + 1e-15) / (in1 + 1e-15)); the constant 1.0 while port 1 has no channel
/// for it. No parameters and no running state.
///
/// Owned by its terminal (CModAlphaTR); audio thread, or while the graph is built.
class CModAlphaTRModule : public CAudioModule
{
public:
    /// A steady step runs kernels on the module's state and buffers and keeps nothing else:
    /// a replayed block may stand for it.
    static constexpr bool kReplaysSteadily = true;
    CModAlphaTRModule() = default;
    ~CModAlphaTRModule() override = default;

    /// With needsInit, finds the channel of port 1 that belongs to this state's channel: the
    /// first of equal identity, else the last of equal group, else none.
    void update();
    void processStep();

    CAudioChannelHead* const* sideInput = nullptr;  // port 1's matching channel, or null

private:
    CModAlphaTRModule(const CModAlphaTRModule&) = delete;
    CModAlphaTRModule& operator=(const CModAlphaTRModule&) = delete;
};

/// The terminal of "audio:modAlphaTR": the template's.
class CModAlphaTR : public CAudioProcessTerminal<CModAlphaTRModule>
{
};

/// Type "audio:modAlphaTR".
class CModAlphaTRDef : public CModuleDef<CModAlphaTR>
{
public:
    static CObject* create(CTypeHandlers* handlers) { return withTypeHandlers(new CModAlphaTRDef(), handlers); }

private:
    CModAlphaTRDef() = default;
};

} // namespace brv
