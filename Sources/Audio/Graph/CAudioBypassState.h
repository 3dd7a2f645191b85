#pragma once

#include <cstdint>

#include "Audio/Graph/CAudioParamValue.h"

namespace brv {

class CAudioProcessBypassStateDef;
struct CAudioParamChange;

/// One bypass state of a container: the group it listens to, its definition and its copies
/// of the two parameters whose values decide it (the container listens to each parameter
/// into its copy, CAudioProcessBase::listenParam; andValueCopy has no parameter when the
/// definition names none). Owned by its container; used on the audio thread from the
/// container's prepare.
class CAudioBypassState : public CPooled
{
public:
    /// Stores change into andValueCopy (second) or valueCopy when it concerns this state:
    /// its group, every group (9999), or group 0 while the definition reads group 0 of the
    /// parameter ("is-group0" / "is-and-group0"). True when stored.
    bool takeChange(const CAudioParamChange& change, bool second);

    /// Whether the state is on for a container of group index group and element index
    /// element (the definition's rule over the two copies); off without a definition.
    bool isOn(int32_t group, int32_t element) const;

    int32_t groupIndex = 0;
    const CAudioProcessBypassStateDef* def = nullptr;   // borrowed
    /// Every child and link the state leaves out is a watcher of its container or leads
    /// into one (CAudioProcess::findWatchers): a rehearsal may take it as off.
    bool leavesOutWatchersOnly = false;
    CAudioParamValue valueCopy;
    CAudioParamValue andValueCopy;
};

} // namespace brv
