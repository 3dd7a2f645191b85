#pragma once

#include "Audio/Graph/CAudioProcessDefBase.h"

namespace brv {

struct CTypeHandlers;

/// The definition of a resampler (type "audio:modResampler"): "is-upsampler" and the "mode"
/// and "host-mode" allocations, read by its processes, CModResamplers. Owned by the shared
/// document's tree.
class CModResamplerDef : public CAudioProcessDefBase
{
public:
    /// The type's factory.
    static CObject* create(CTypeHandlers* handlers);

    /// A new CModResampler without stages, at 44100 Hz, owned by the caller; null when memory
    /// runs out.
    [[nodiscard]] CAudioProcessBase* newProcess() override;

private:
    CModResamplerDef() = default;
};

} // namespace brv
