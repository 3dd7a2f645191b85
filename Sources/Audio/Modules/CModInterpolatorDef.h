#pragma once

#include "Audio/Graph/CAudioProcessDefBase.h"

namespace brv {

struct CTypeHandlers;

/// The definition of a interpolator (type "audio:modInterpolator"): no attribute of its own; its
/// processes are CModInterpolators. Owned by the shared document's tree.
class CModInterpolatorDef : public CAudioProcessDefBase
{
public:
    /// The type's factory.
    static CObject* create(CTypeHandlers* handlers);

    /// A new CModInterpolator at 44100 Hz in and out, owned by the caller; null when memory runs out.
    [[nodiscard]] CAudioProcessBase* newProcess() override;

private:
    CModInterpolatorDef() = default;
};

} // namespace brv
