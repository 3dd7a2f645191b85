#pragma once

namespace brv {

class CModuleStateBuffer;
class QWELTContext;

/// Gives noise a fresh generator from ctx: a 4-byte buffer (the one held so far released
/// first) holding the process-wide noise seed, which then advances by one, so no two
/// generators of the library start alike. The denormal guard, the gain module's mute and
/// the bypass module's solo mute use it. Nothing is written when the pool has no buffer.
void takeNoiseSeed(CModuleStateBuffer& noise, QWELTContext* ctx);

} // namespace brv
