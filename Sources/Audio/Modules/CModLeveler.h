#pragma once

#include "Audio/Graph/CAudioProcessTerminal.h"
#include "Audio/Modules/CModLevelerModule.h"

namespace brv {

/// The leveller ("audio:modLeveler"): links the level signals of its channels through
/// their maximum or minimum and average (CModLevelerModule).
/// The terminal of the module template (CAudioProcessTerminal): one CModLevelerModule a channel
/// of the main port, or one for all of them with "is-terminal-whole". Owned like every
/// process; audio thread.
class CModLeveler : public CAudioProcessTerminal<CModLevelerModule>
{
public:
    CModLeveler() = default;

private:
    CModLeveler(const CModLeveler&) = delete;
    CModLeveler& operator=(const CModLeveler&) = delete;
};

} // namespace brv
