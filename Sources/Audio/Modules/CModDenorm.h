#pragma once

#include "Audio/Graph/CAudioModule.h"
#include "Audio/Graph/CAudioProcessTerminal.h"
#include "Audio/Modules/CModuleDef.h"
#include "Audio/Modules/CModuleStateBuffer.h"
#include "Audio/Modules/CRestartingTerminal.h"

namespace brv {

struct CTypeHandlers;

/// Gives noise a fresh generator from ctx: a 4-byte buffer (the one held so far released
/// first) holding the next noise seed of ctx's instance (QWELTContext::nextNoiseSeed), so no
/// two generators of an instance start alike, and an instance run again starts them alike.
/// The denormal guard, the gain module's mute and the bypass module's solo mute use it.
/// Nothing is written when the pool has no buffer. The seed taken.
int32_t takeNoiseSeed(CModuleStateBuffer& noise, QWELTContext* ctx);

/// One channel of "audio:modDenorm": adds noise of about ±1e-11 to input port 0 so that
/// recursive filters and followers downstream never decay into subnormal numbers. Each
/// state takes a fresh seed whenever it is taken into an item, recycled or new, and a reset
/// starts its generator again from that seed: the noise after a reset does not depend on how
/// much the instance ran before it (a resume's silence included).
///
/// Owned by its terminal (CModDenorm); audio thread, or while the graph is built.
class CModDenormModule : public CAudioModule
{
public:
    /// A steady step runs kernels on the module's state and buffers and keeps nothing else:
    /// a replayed block may stand for it.
    static constexpr bool kReplaysSteadily = true;
    /// It takes noise seeds, in order (see CAudioProcessBase::takesOrderedState).
    static constexpr bool kTakesOrderedState = true;
    CModDenormModule() = default;
    ~CModDenormModule() override = default;

    /// A fresh generator for every state taken into an item.
    void setUp();
    void update();
    void processStep();
    /// The generator back at its seed.
    void restart();

    CModuleStateBuffer noise;       // 4 bytes
    int32_t seed = 0;               // the generator's start, from setUp

private:
    CModDenormModule(const CModDenormModule&) = delete;
    CModDenormModule& operator=(const CModDenormModule&) = delete;
};

/// The terminal of "audio:modDenorm": the template's, its modules restarted by a reset.
class CModDenorm : public CRestartingTerminal<CModDenormModule>
{
};

/// Type "audio:modDenorm".
class CModDenormDef : public CModuleDef<CModDenorm>
{
public:
    static CObject* create(CTypeHandlers* handlers) { return withTypeHandlers(new CModDenormDef(), handlers); }

private:
    CModDenormDef() = default;
};

} // namespace brv
