#pragma once

#include "Audio/Params/CAudioParamFilterDef.h"

namespace brv {

struct CTypeHandlers;

/// Type "audio:param-filter-pw": the definition of the product's parameter filter
/// (CAudioParamFilterPW), with its source and destination lists ("src", "dst") and the
/// attribute "max-gain", which the filter reads when it is initialised.
///
/// Owned by its parent in the shared document's tree; built once per process, then only
/// read (from any thread).
class CAudioParamFilterPWDef : public CAudioParamFilterDef
{
public:
    /// The type's factory: both name lists empty.
    static CObject* create(CTypeHandlers* handlers);

    /// A new CAudioParamFilterPW, owned by the caller.
    [[nodiscard]] CAudioParamFilter* createFilter() override;

private:
    CAudioParamFilterPWDef() = default;
};

} // namespace brv
