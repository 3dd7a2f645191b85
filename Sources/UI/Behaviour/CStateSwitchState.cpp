/*
 * Tests a parameter value against one compiled condition, and frees the tree in which a state
 * deletes its groups and a group its conditions.
 */
#include "UI/Behaviour/CStateSwitchState.h"

#include <cmath>

#include "Core/Base/RoundToInt32.h"

namespace brv {

bool CStateSwitchCondition::holds(double v) const
{
    // Halves go away from zero on both sides: 2.5 gives floor(3.0) = 3, and -2.5 gives -floor(3.0)
    // = -3.
    const double rounded = v >= 0.0 ? std::floor(v + 0.5) : -std::floor(0.5 - v);
    const int32_t n = roundToInt32(rounded, 0);
    bool found = false;
    for (int32_t value : values)
        found = found || value == n;
    return found != (isNegated != 0);
}

CStateSwitchGroup::~CStateSwitchGroup()
{
    for (int i = conditions.count() - 1; i >= 0; --i)
        delete conditions[i];
}

CStateSwitchCondition* CStateSwitchGroup::addCondition()
{
    return appendOwned(conditions, new CStateSwitchCondition());
}

CStateSwitchState::~CStateSwitchState()
{
    for (int i = groups.count() - 1; i >= 0; --i)
        delete groups[i];
}

CStateSwitchGroup* CStateSwitchState::addGroup()
{
    return appendOwned(groups, new CStateSwitchGroup());
}

} // namespace brv
