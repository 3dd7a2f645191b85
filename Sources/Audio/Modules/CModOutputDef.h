#pragma once

#include "Audio/Graph/CAudioProcessDefBase.h"

namespace brv {

struct CTypeHandlers;

/// The definition of the output terminal, the sink of an instance's graph.
/// Adds no attribute; its processes are CModOutputs. Owned by the shared document's tree.
class CModOutputDef : public CAudioProcessDefBase
{
public:
    /// The type's factory (type "audio:modOutput").
    static CObject* create(CTypeHandlers* handlers);

    /// A new CModOutput in its initial state, owned by the caller; null when memory runs out.
    [[nodiscard]] CAudioProcessBase* newProcess() override;

private:
    CModOutputDef() = default;
};

} // namespace brv
