#pragma once

#include "Audio/Graph/CAudioProcessDefBase.h"

namespace brv {

struct CTypeHandlers;

/// The definition of a signal mixer; its parameters "gain" (0), "dbmult" (1) and
/// "dbmult2" (2) are read by its modules.
/// Adds no attribute; its processes are CModSignalMixs. Owned by the shared document's tree.
class CModSignalMixDef : public CAudioProcessDefBase
{
public:
    /// The type's factory (type "audio:modSignalMix").
    static CObject* create(CTypeHandlers* handlers);

    /// A new CModSignalMix in its initial state, owned by the caller; null when memory runs out.
    [[nodiscard]] CAudioProcessBase* newProcess() override;

private:
    CModSignalMixDef() = default;
};

} // namespace brv
