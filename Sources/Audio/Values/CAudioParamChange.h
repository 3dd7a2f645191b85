#pragma once

#include <cstdint>

#include "Audio/Values/CAudioParamLayout.h"

namespace brv {

class CAudioParamData;

/// One write of a parameter's values, whatever its source (host automation, an editor
/// control, a preset, a parameter filter, an undo step, a reset to defaults): a range of
/// elements of one group, or with group index kResetGroup the template row of a storage.
///
/// A change of the template row is a reset: the storage drops every group and item, takes
/// the record's layout, makes its values the default element values (the template row,
/// which serves every element a group does not hold) and writes them as group 0. Any other
/// change is taken only by a storage whose layout equals the record's in all five fields,
/// the revision word included, so a change built for an earlier parameter information is
/// refused once the information was replaced.
///
/// Values are element-major, elementCount x layout.elementSize reals; for string and raw
/// layouts each is the id, as the real of exactly that integer, of an item of `items`.
///
/// Built by the writer, as a rule on its stack, for the length of one write; it owns
/// nothing. A receiver that keeps a change copies it (a queued change, a storage, an undo
/// row each keep their own values and items).
struct CAudioParamChange
{
    /// The group index of the template row: a reset of the whole storage.
    static constexpr int32_t kResetGroup = 9999;

    int32_t groupIndex = 0;        // >= 0, or kResetGroup
    int32_t elementStart = 0;      // first element written, >= 0
    int32_t elementCount = 0;      // elements written, >= 0
    bool truncate = false;         // the group ends right after the written elements
    /// The object on whose behalf the change is made (a parameter, a registry, a bridge's
    /// owner, an undo step); bridges compare it with their owner to recognise their own
    /// changes. Not owned.
    const void* origin = nullptr;
    CAudioParamLayout layout;      // reserved carries the parameter information's revision
    /// elementCount x layout.elementSize values, element-major (item ids as reals for string
    /// and raw layouts); borrowed, may be null when elementCount is 0.
    const double* values = nullptr;
    /// The set in which the ids of values are valid; borrowed.
    const CAudioParamData* items = nullptr;
};

} // namespace brv
