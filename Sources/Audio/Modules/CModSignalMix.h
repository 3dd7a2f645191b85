#pragma once

#include "Audio/Graph/CAudioProcessTerminal.h"
#include "Audio/Modules/CModSignalMixModule.h"

namespace brv {

/// The signal mixer ("audio:modSignalMix"): blends each channel with its reference under a
/// blend signal and applies the scaled gain (CModSignalMixModule).
/// The terminal of the module template (CAudioProcessTerminal): one CModSignalMixModule a channel
/// of the main port, or one for all of them with "is-terminal-whole". Owned like every
/// process; audio thread.
class CModSignalMix : public CAudioProcessTerminal<CModSignalMixModule>
{
public:
    CModSignalMix() = default;

private:
    CModSignalMix(const CModSignalMix&) = delete;
    CModSignalMix& operator=(const CModSignalMix&) = delete;
};

} // namespace brv
