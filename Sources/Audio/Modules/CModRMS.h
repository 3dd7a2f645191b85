#pragma once

#include "Audio/Graph/CAudioProcessTerminal.h"
#include "Audio/Modules/CModRMSModule.h"

namespace brv {

/// The RMS module ("audio:modRMS"): the running RMS level of each channel (CModRMSModule).
/// The terminal of the module template (CAudioProcessTerminal): one CModRMSModule a channel
/// of the main port, or one for all of them with "is-terminal-whole". Owned like every
/// process; audio thread.
class CModRMS : public CAudioProcessTerminal<CModRMSModule>
{
public:
    CModRMS() = default;

    /// The template's reset, then each module's smoothers restart from 0.
    void reset() override;

private:
    CModRMS(const CModRMS&) = delete;
    CModRMS& operator=(const CModRMS&) = delete;
};

} // namespace brv
