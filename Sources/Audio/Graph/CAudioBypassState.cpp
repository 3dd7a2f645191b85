/*
 * Keeps two parameter copies fed by matching changes and leaves the on or off verdict to the
 * definition, worked out afresh at each call.
 */
#include "Audio/Graph/CAudioBypassState.h"

#include "Audio/Graph/CAudioProcessBypassStateDef.h"
#include "Audio/Values/CAudioParamChange.h"

namespace brv {

namespace {
constexpr int32_t kAllGroups = CAudioParamChange::kResetGroup;
} // namespace

bool CAudioBypassState::takeChange(const CAudioParamChange& change, bool second)
{
    const bool readsGroup0 = def != nullptr && (def->isGroup0 || def->isAndGroup0);
    const int32_t g = change.groupIndex;
    // A state of group 3 takes changes for group 3 or 9999, and for group 0 only while readsGroup0
    // holds.
    if (g != groupIndex && g != kAllGroups && !(g == 0 && readsGroup0))
        return false;
    (second ? andValueCopy : valueCopy).storeValues(change);
    return true;
}

bool CAudioBypassState::isOn(int32_t group, int32_t element) const
{
    return def != nullptr && def->isOn(&valueCopy, &andValueCopy, group, element);
}

} // namespace brv
