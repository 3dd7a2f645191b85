#pragma once

#include "Audio/Graph/CAudioProcessDefBase.h"

namespace brv {

struct CTypeHandlers;

/// The definition of a maximum module; it has no parameters.
/// Adds no attribute; its processes are CModMaxs. Owned by the shared document's tree.
class CModMaxDef : public CAudioProcessDefBase
{
public:
    /// The type's factory (type "audio:modMax").
    static CObject* create(CTypeHandlers* handlers);

    /// A new CModMax in its initial state, owned by the caller; null when memory runs out.
    [[nodiscard]] CAudioProcessBase* newProcess() override;

private:
    CModMaxDef() = default;
};

} // namespace brv
