#pragma once

#include <cstdint>

#include "Audio/Graph/CAudioProcessDefBase.h"
#include "Core/Base/COrderedMap.h"
#include "Core/Base/CSmallArray.h"

namespace brv {

class CAudioProcessBypassStateDef;
class CAudioProcessLinkDef;
struct CTypeHandlers;

/// Type "audio:process-def": the definition of a container process, whose children are
/// process definitions (modules and further containers), the links between them and the
/// bypass states that can leave some of them out, besides the parameter children every
/// definition collects. "is-auto-links" asks the instance to chain its children itself.
///
/// Owned by its parent in the shared document's tree; built once, then only read, and shared
/// by every instance. The lists point at children of the node, which the tree owns.
class CAudioProcessDef : public CAudioProcessDefBase
{
public:
    /// The type's factory.
    static CObject* create(CTypeHandlers* handlers);

    /// Runs the base's initChilds (the parameter bindings), reads "is-auto-links" and lists
    /// the children: process definitions (prototypes included), links by state, bypass
    /// states, each in document order. Only the base's step can fail.
    [[nodiscard]] CErrorChain* initChilds() override;

    /// A new CAudioProcess, uninitialised, owned by the caller (createProcess fills it).
    [[nodiscard]] CAudioProcessBase* newProcess() override;

    // --- fields after the base's, in this order

    bool isAutoLinks = false;                                   // "is-auto-links"
    CSmallArray<CAudioProcessDefBase*, 4> childDefs;            // in document order
    /// Links by their link state, ascending; within a state in document order.
    CIntMap<CSmallArray<CAudioProcessLinkDef*, 4>> linksByState;
    CSmallArray<CAudioProcessBypassStateDef*, 4> bypassStates;  // in document order

private:
    CAudioProcessDef() = default;
};

} // namespace brv
