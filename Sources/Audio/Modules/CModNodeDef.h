#pragma once

#include "Audio/Graph/CAudioProcessDefBase.h"

namespace brv {

struct CTypeHandlers;

/// The definition of a graph node: a named junction of a container's signal path. Inside a
/// process tree a node makes no process; only a node made by itself (as a switch's child)
/// runs one.
/// Adds no attribute; its processes are CModNodes. Owned by the shared document's tree.
class CModNodeDef : public CAudioProcessDefBase
{
public:
    /// The type's factory (type "audio:modNode").
    static CObject* create(CTypeHandlers* handlers);

    /// A new CModNode in its initial state, owned by the caller; null when memory runs out.
    [[nodiscard]] CAudioProcessBase* newProcess() override;

private:
    CModNodeDef() = default;
};

} // namespace brv
