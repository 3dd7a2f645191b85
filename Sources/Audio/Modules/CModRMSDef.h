#pragma once

#include "Audio/Graph/CAudioProcessDefBase.h"

namespace brv {

struct CTypeHandlers;

/// The definition of an RMS module; its parameters "freq" (0) and "type" (1) are read by
/// its modules.
/// Adds no attribute; its processes are CModRMSs. Owned by the shared document's tree.
class CModRMSDef : public CAudioProcessDefBase
{
public:
    /// The type's factory (type "audio:modRMS").
    static CObject* create(CTypeHandlers* handlers);

    /// A new CModRMS in its initial state, owned by the caller; null when memory runs out.
    [[nodiscard]] CAudioProcessBase* newProcess() override;

private:
    CModRMSDef() = default;
};

} // namespace brv
