#pragma once

#include "Audio/Graph/CAudioProcessTerminal.h"
#include "Audio/Modules/CModMaxModule.h"

namespace brv {

/// The maximum module ("audio:modMax"): for each channel the sample-wise maximum of port 0
/// and the matched channel of port 1 (CModMaxModule).
/// The terminal of the module template (CAudioProcessTerminal): one CModMaxModule a channel
/// of the main port, or one for all of them with "is-terminal-whole". Owned like every
/// process; audio thread.
class CModMax : public CAudioProcessTerminal<CModMaxModule>
{
public:
    CModMax() = default;

private:
    CModMax(const CModMax&) = delete;
    CModMax& operator=(const CModMax&) = delete;
};

} // namespace brv
