#pragma once

#include <cstdint>

#include "Core/Objects/CObject.h"
#include "UI/Params/CUIParamUpdateHandler.h"

namespace brv {

struct CTypeHandlers;

/// Type "ui:ui-param-converter": copies the value of its ui-param child into the attribute
/// "attr" of the object "target" (a path from the converter, "^" its parent) at each change,
/// plus "incr"; with "is-integer" rounded (halves away from zero) and written as an
/// integer, skipped when negative with "is-ignore-negative"; else written as a real. The
/// target's handler runs at once. "target", "attr" and "incr" are read at each change.
/// Owned by its tree; the editor's user-interface thread only.
class CUIParamConverter : public CObject, public CUIParamUpdateHandler
{
public:
    static CObject* create(CTypeHandlers* handlers);

    CUIParamConverter() = default;
    ~CUIParamConverter() override = default;

    /// CObject::init; reads "is-ignore-negative" and "is-integer" once.
    [[nodiscard]] CErrorChain* init() override;
    /// Writes the value of the first changed element (current group) into the target.
    [[nodiscard]] CErrorChain* onUIParamChanged(CUIParam* uiParam, int32_t first, int32_t count) override;

    bool isIgnoreNegative = false;
    bool isInteger = false;

private:
    CUIParamConverter(const CUIParamConverter&) = delete;
    CUIParamConverter& operator=(const CUIParamConverter&) = delete;
};

} // namespace brv
