#pragma once

#include "Audio/Values/CAudioParamInfo.h"
#include "Core/Objects/CObject.h"

namespace brv {

struct CTypeHandlers;

/// Type "audio:param": the document object that declares one audio parameter. While the
/// shared document is built, init reads the node's attributes into the information it owns
/// and checks them; the definition creates no parameter and touches no collector or
/// registry. Process definitions, collectors and registries take copies of info later.
///
/// Attributes, in the order read: "element-size" (1 or more), "data-type" ("string", "str"
/// or "1" text; "raw" raw; anything else numeric; exact and case-sensitive), "is-single-group",
/// "is-single-element", "is-persistent", "is-storable" (not read for a persistent parameter,
/// which is never storable), "is-global" (not read for a persistent or storable parameter,
/// which is always global), "is-discrete", "is-undo-disabled", "visual-name",
/// "param-registry", "converter" and "converter2" .. "converterN" for element size N,
/// "min-values", "max-values", "def-values".
///
/// Owned by its parent in the shared document's tree; built once per process while no
/// instance exists, then only read (from any thread).
class CAudioParamDef : public CObject
{
public:
    /// The type's factory: a definition with an empty information.
    static CObject* create(CTypeHandlers* handlers);

    /// Runs CObject::init, then fills and checks info; the first failure ends it, leaving
    /// in info what was written so far. Fails with InvalidElementSize, ElementSizeStr,
    /// NoDefValues or a failure of the information's converter, range or default parsing.
    [[nodiscard]] CErrorChain* init() override;

    CAudioParamInfo info;

private:
    CAudioParamDef() = default;
};

} // namespace brv
