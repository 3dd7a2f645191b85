#pragma once

#include <cstdint>

#include "Audio/CAudioParamLayout.h"

namespace brv {

class CAudioParamData;

/// One write of a parameter's values: a range of elements of one group, or with group index
/// kResetGroup a reset of the whole storage to the record's layout, its values becoming the
/// default element values and group 0. Built by the writer, as a rule on its stack, for the
/// length of one write; it owns nothing, and a receiver that keeps a change copies it.
struct CAudioParamChange
{
    /// The group index that resets a storage.
    static constexpr int32_t kResetGroup = 9999;

    int32_t groupIndex = 0;        // >= 0, or kResetGroup
    int32_t elementStart = 0;      // first element written, >= 0
    int32_t elementCount = 0;      // elements written, >= 0
    bool truncate = false;         // the group ends right after the written elements
    const void* origin = nullptr;  // on whose behalf the change is made; passed to listeners
    CAudioParamLayout layout;
    /// elementCount x layout.elementSize values, element-major (item ids as reals for string
    /// and raw layouts); borrowed, may be null when elementCount is 0.
    const double* values = nullptr;
    /// The set in which the ids of values are valid; borrowed.
    const CAudioParamData* items = nullptr;
};

} // namespace brv
