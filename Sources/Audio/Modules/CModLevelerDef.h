#pragma once

#include "Audio/Graph/CAudioProcessDefBase.h"

namespace brv {

struct CTypeHandlers;

/// The definition of a leveller; its parameters "mode" (0), "mix" (1) and "linking" (2)
/// are read by its module.
/// Adds no attribute; its processes are CModLevelers. Owned by the shared document's tree.
class CModLevelerDef : public CAudioProcessDefBase
{
public:
    /// The type's factory (type "audio:modLeveler").
    static CObject* create(CTypeHandlers* handlers);

    /// A new CModLeveler in its initial state, owned by the caller; null when memory runs out.
    [[nodiscard]] CAudioProcessBase* newProcess() override;

private:
    CModLevelerDef() = default;
};

} // namespace brv
