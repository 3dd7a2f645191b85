#pragma once

#include "Audio/Params/CAudioParamNameRemap.h"
#include "Core/Objects/CObject.h"
#include "Core/Base/CSmallArray.h"

namespace brv {

struct CTypeHandlers;

/// Type "audio:param-remap": a list of parameter name pairs of a process definition; each
/// instance of the definition makes its parameter named by a pair's first name an alias of
/// the one named by its second. The pairs come from "orig" and "new" (both given), then from
/// the "value" of each "content" child: blank-separated from=to items.
///
/// Owned by its process definition's node in the shared document; built once, then only read.
class CAudioParamRemapDef : public CObject
{
public:
    /// The type's factory.
    static CObject* create(CTypeHandlers* handlers);

    ~CAudioParamRemapDef() override;

    /// Reads the pairs once the children exist. Fails on an item of other than two
    /// non-empty names (the pairs read before stay), or when no pair is defined at all.
    [[nodiscard]] CErrorChain* initChilds() override;

    CSmallArray<CAudioParamNameRemap*, 4> remaps;   // owned, in reading order

private:
    CAudioParamRemapDef() = default;
};

} // namespace brv
