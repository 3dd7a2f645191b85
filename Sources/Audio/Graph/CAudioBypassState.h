#pragma once

#include <cstdint>

#include "Audio/Values/CAudioParamStorage.h"

namespace brv {

class CAudioParam;
class CAudioProcessBypassStateDef;
struct CAudioParamChange;

/// One bypass state of a container: the group it listens to, its definition and its copies
/// of the two parameters whose values decide it. Owned by its container; used on the audio
/// thread from the container's prepare.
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
    CAudioParamStorage valueCopy;
    CAudioParamStorage andValueCopy;
    CAudioParam* param = nullptr;      // borrowed: the parameter valueCopy follows, or null
    CAudioParam* andParam = nullptr;   // borrowed: the parameter andValueCopy follows, or null
};

} // namespace brv
