#pragma once

#include <cstdint>

#include "Audio/Graph/CAudioModule.h"
#include "Audio/Graph/CAudioProcessTerminal.h"
#include "Audio/Modules/CModuleDef.h"
#include "Audio/Modules/CModuleStateBuffer.h"

namespace brv {

struct CTypeHandlers;

/// The bypass module's parameters, by index.
enum BypassParam : int32_t
{
    kBypassEnable = 0,      // switch, read from the first parameter group
    kBypassGroupSolo = 1,   // per group: that group is soloed
    kBypassParamCount = 2
};

/// "enable" as the bypass reads it: the first group's value at the state's element (element
/// 0 when the copy reads element 0 only), else the defaults; 0.0 when it holds no values.
double bypassEnableValue(const CAudioParamValue* enable, int32_t element);
/// Whether solo mutes a state of group: some group's first value is >= 0.5 and group's is
/// not. Groups whose row holds no value take no part. False for a copy without values.
bool bypassMutedBySolo(const CAudioParamValue* solo, int32_t group);

/// One channel of "audio:modBypass": hands on the processed signal of input port 0, or with
/// the bypass on the unprocessed one of the same channel on port 1, without a copy; a
/// channel of a group that is not soloed while another is, and a bypassed channel without
/// a port-1 signal, put out denormal-guard noise of ±1e-11 instead.
///
/// Owned by its terminal (CModBypass); audio thread, or while the graph is built.
class CModBypassModule : public CAudioModule
{
public:
    /// A steady step runs kernels on the module's state and buffers and keeps nothing else:
    /// a replayed block may stand for it.
    static constexpr bool kReplaysSteadily = true;
    /// It takes noise seeds, in order (see CAudioProcessBase::takesOrderedState).
    static constexpr bool kTakesOrderedState = true;
    CModBypassModule() = default;
    ~CModBypassModule() override = default;

    /// Binds "enable" and "group-solo".
    void init(QWELTContext* context, CAudioProcessDefBase* def, CAudioProcessEnv* env) override;
    /// With needsInit finds the port-1 channel; re-reads "enable" only when it changed (a
    /// solo change alone keeps the last bypass decision); then decides the mute.
    void update();
    void processStep();

    const CAudioParamValue* params[kBypassParamCount] = {};
    uint8_t changed[kBypassParamCount] = {};
    uint8_t bypassOn = 0;
    uint8_t muted = 0;
    CModuleStateBuffer noise;                           // 4 bytes while muted
    CAudioChannelHead* const* sideInput = nullptr;      // port 1's matching channel, or null

private:
    CModBypassModule(const CModBypassModule&) = delete;
    CModBypassModule& operator=(const CModBypassModule&) = delete;
};

/// The terminal of "audio:modBypass": the template's.
class CModBypass : public CAudioProcessTerminal<CModBypassModule>
{
};

/// Type "audio:modBypass".
class CModBypassDef : public CModuleDef<CModBypass>
{
public:
    static CObject* create(CTypeHandlers* handlers) { return withTypeHandlers(new CModBypassDef(), handlers); }

private:
    CModBypassDef() = default;
};

} // namespace brv
