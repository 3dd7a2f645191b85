#pragma once

#include "Audio/Graph/CAudioProcessDefBase.h"

namespace brv {

struct CTypeHandlers;

/// The definition of a router: "is-output" and the parameters "routing" (index 0) and
/// "grouping" (index 1) are read by the router itself.
/// Adds no attribute; its processes are CModRouters. Owned by the shared document's tree.
class CModRouterDef : public CAudioProcessDefBase
{
public:
    /// The type's factory (type "audio:modRouter").
    static CObject* create(CTypeHandlers* handlers);

    /// A new CModRouter in its initial state, owned by the caller; null when memory runs out.
    [[nodiscard]] CAudioProcessBase* newProcess() override;

private:
    CModRouterDef() = default;
};

} // namespace brv
