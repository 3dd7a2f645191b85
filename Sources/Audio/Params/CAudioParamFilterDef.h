#pragma once

#include "Core/Objects/CObject.h"
#include "Core/Base/CStringList.h"

namespace brv {

class CAudioParamFilter;

/// The document object that declares one parameter filter of a process definition: the
/// names of its source parameters (attribute "src") and of its destination parameters
/// ("dst"), each a list separated by ",", relative to the process as the process's naming
/// rule resolves them. Each concrete filter has a definition class of its own, whose
/// createFilter makes the filter object; the process asks for one filter per definition
/// each time it creates an instance, initialises it with the resolved names and attaches it.
///
/// Owned by its parent in the shared document's tree; built once per process, then only
/// read (from any thread). Owns its two name lists.
class CAudioParamFilterDef : public CObject
{
public:
    /// Runs CObject::init, then fills srcNames from "src" and dstNames from "dst": the
    /// pieces between commas, unchanged (no trimming), empty pieces left out. Fails with
    /// NoSrcParams when "src" gives no name (before "dst" is read), then NoDstParams.
    [[nodiscard]] CErrorChain* init() override;

    /// A new, empty filter of the definition's filter class, owned by the caller, which
    /// initialises and attaches it.
    [[nodiscard]] virtual CAudioParamFilter* createFilter() = 0;

    // --- fields, in this order

    CStringList srcNames;   // in the order of "src"
    CStringList dstNames;   // in the order of "dst"

protected:
    CAudioParamFilterDef() = default;
};

} // namespace brv
