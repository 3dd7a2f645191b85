#pragma once

#include "Core/Base/CAllocator.h"
#include "Core/Base/CString.h"

namespace brv {

/// A pair of parameter names {from, to}: one item of a registry's definition-name remapping
/// ("def-name-remap"), or of a process definition's parameter remapping. Owned by the list
/// that holds it.
struct CAudioParamNameRemap : public CPooled
{
    CString from;
    CString to;
};

} // namespace brv
