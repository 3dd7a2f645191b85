#pragma once

#include <cstdint>

#include "Core/Objects/CObject.h"
#include "Core/Base/CString.h"

namespace brv {

class CAudioParamDef;
class CAudioParamScopeDef;
struct CTypeHandlers;

/// Type "audio:param-alloc": declares one parameter that a process (module) definition uses,
/// by its name relative to the process ("param-name") and its index among the module's
/// parameters ("index"). The owning process definition indexes its allocation definitions
/// by slot and by name after its children exist and then points paramDef and scopeDef at the
/// parameter and scope definitions of the same name; module set-up reads the fields to bind
/// its parameters through the parameter collector.
///
/// The document attributes "use-all-groups" and "use-all-elements" are not read: which
/// groups and elements a module uses is decided by the process definition and the scope
/// definitions.
///
/// Owned by its parent in the shared document's tree; built once per process, then only
/// read (from any thread). Owns its copy of the name; paramDef and scopeDef are borrowed
/// from the same tree.
class CAudioParamAllocDef : public CObject
{
public:
    /// The type's factory: every field zero (empty name, slot 0, no definitions).
    static CObject* create(CTypeHandlers* handlers);

    /// Runs CObject::init, reads "param-name" and "index", and clears paramDef and
    /// scopeDef. An empty or missing "param-name" fails with InvalidParamName, leaving the
    /// other fields zero.
    [[nodiscard]] CErrorChain* init() override;

    // --- fields, in this order

    /// The text of "param-name". A copy rather than the attribute's cached text, so that it
    /// stays valid whatever later happens to the attribute.
    CString paramName;
    int32_t slotIndex = 0;                 // "index"; 0 when missing or not an integer
    CAudioParamDef* paramDef = nullptr;    // set by the owning process definition
    CAudioParamScopeDef* scopeDef = nullptr;  // set by the owning process definition

private:
    CAudioParamAllocDef() = default;
};

} // namespace brv
