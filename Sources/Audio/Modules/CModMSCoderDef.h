#pragma once

#include "Audio/Graph/CAudioProcessDefBase.h"

namespace brv {

struct CTypeHandlers;

/// The definition of a mid/side coder: its parameters "pairs" (index 0), "mode" (index 1)
/// and "bypass" (index 2) are read by the coder itself.
/// Adds no attribute; its processes are CModMSCoders. Owned by the shared document's tree.
class CModMSCoderDef : public CAudioProcessDefBase
{
public:
    /// The type's factory (type "audio:modMSCoder").
    static CObject* create(CTypeHandlers* handlers);

    /// A new CModMSCoder in its initial state, owned by the caller; null when memory runs out.
    [[nodiscard]] CAudioProcessBase* newProcess() override;

private:
    CModMSCoderDef() = default;
};

} // namespace brv
