#pragma once

#include <cstdint>

#include "Core/Base/COrderedMap.h"
#include "Core/Base/CSmallArray.h"
#include "Core/Base/CString.h"
#include "Core/Objects/CAttrMap.h"

namespace brv {

/// One condition of a state switch's "if": the value of one parameter element, rounded to
/// an integer, is (or, negated, is not) one of a list of integers.
class CStateSwitchCondition : public CPooled
{
public:
    CStateSwitchCondition() = default;

    /// Whether the condition holds for the parameter value v: v rounded half away from zero
    /// (floor(v + 0.5), or -floor(0.5 - v) below 0; beyond the 32-bit range its nearest end,
    /// NaN 0) is one of values, unless negated.
    bool holds(double v) const;

    CString bridgeName;                 // the bridge path as written (or the default bridge)
    int32_t element = 0;                // the element read
    uint8_t isNegated = 0;              // 1: "!" was written
    CSmallArray<int32_t, 4> values;     // the values that make the condition hold

private:
    CStateSwitchCondition(const CStateSwitchCondition&) = delete;
    CStateSwitchCondition& operator=(const CStateSwitchCondition&) = delete;
};

/// The "&"-separated conditions of one group of an "if"; the group holds when all hold.
/// Owns its conditions.
class CStateSwitchGroup : public CPooled
{
public:
    CStateSwitchGroup() = default;
    ~CStateSwitchGroup();

    /// Appends an empty condition (element 0, not negated, no values) and returns it; null
    /// when out of memory.
    CStateSwitchCondition* addCondition();

    CSmallArray<CStateSwitchCondition*, 4> conditions;

private:
    CStateSwitchGroup(const CStateSwitchGroup&) = delete;
    CStateSwitchGroup& operator=(const CStateSwitchGroup&) = delete;
};

/// One state of a state switch: the condition groups compiled from "if" (the state holds
/// when any group holds; the default state has none), the attribute sets to apply, keyed
/// by the "state-target" text that names their receivers, and the template tag that
/// replaces the switch's targets (empty: none). Owns its groups.
class CStateSwitchState : public CPooled
{
public:
    CStateSwitchState() = default;
    ~CStateSwitchState();

    /// Appends an empty group and returns it; null when out of memory.
    CStateSwitchGroup* addGroup();

    CSmallArray<CStateSwitchGroup*, 2> groups;
    CStringMap<CAttrMap> attrSets;
    CString tag;

private:
    CStateSwitchState(const CStateSwitchState&) = delete;
    CStateSwitchState& operator=(const CStateSwitchState&) = delete;
};

} // namespace brv
