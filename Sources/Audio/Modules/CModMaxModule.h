#pragma once

#include "Audio/Graph/CAudioModule.h"

namespace brv {

/// The maximum module's module: out[i] = a[i] when a[i] > b[i], else b[i], a its channel of
/// port 0 and b the channel of port 1 matched to it at its first update (same group,
/// preferably the same tag). Without a match the output is a's buffer, shared.
///
/// Owned by its terminal (CModMax); audio thread. No parameters. The module of a whole
/// terminal compares its first channel only and has one output.
class CModMaxModule : public CAudioModule
{
public:
    /// A steady step runs kernels on the module's state and buffers and keeps nothing else:
    /// a replayed block may stand for it.
    static constexpr bool kReplaysSteadily = true;
    CModMaxModule() = default;

    void update();
    void processStep();

    CAudioChannelHead* const* reference = nullptr;   // port 1's matched channel, or null

private:
    CModMaxModule(const CModMaxModule&) = delete;
    CModMaxModule& operator=(const CModMaxModule&) = delete;
};

} // namespace brv
