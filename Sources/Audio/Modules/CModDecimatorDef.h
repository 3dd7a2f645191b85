#pragma once

#include "Audio/Graph/CAudioProcessDefBase.h"

namespace brv {

struct CTypeHandlers;

/// The definition of a decimator (type "audio:modDecimator"): no attribute of its own; its
/// processes are CModDecimators. Owned by the shared document's tree.
class CModDecimatorDef : public CAudioProcessDefBase
{
public:
    /// The type's factory.
    static CObject* create(CTypeHandlers* handlers);

    /// A new CModDecimator at 44100 Hz in and out, owned by the caller; null when memory runs out.
    [[nodiscard]] CAudioProcessBase* newProcess() override;

private:
    CModDecimatorDef() = default;
};

} // namespace brv
