#pragma once

#include <cstdint>

namespace brv {

/// The host as an exported parameter sees it: where a change made anywhere but by the host
/// is reported, after the parameter's lock was released. The plug-in wrapper implements it.
class CAudioExtParamHostBridge
{
public:
    virtual ~CAudioExtParamHostBridge() = default;

    /// Reports host parameter index's new normalised value (0 to 1); answers the host's
    /// answer, 0 when nothing was sent.
    virtual intptr_t automate(int32_t index, double value) = 0;
};

} // namespace brv
