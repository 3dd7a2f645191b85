#pragma once

#include "Core/Base/CSmallArray.h"
#include "Core/Objects/CObject.h"
#include "Core/Objects/CTarget.h"

namespace brv {

class CColor;

/// One colour of a dynamic palette (CDynamicPalette): a gradient of colours, an optional
/// fixed colour, and an optional link (attribute "link", a path from this object) to another
/// dynamic colour whose colours it then stands for. Lookups follow links (findRootColor).
///
/// A child of its palette in the object tree, which owns it; it owns its gradient colours
/// and its fixed colour. No type name of the product creates one. User-interface thread.
class CDynamicColor : public CObject
{
public:
    CDynamicColor() = default;
    /// Deletes the gradient colours and the fixed colour.
    ~CDynamicColor() override;

    /// CObject::init, then binds link to the attribute "link".
    [[nodiscard]] CErrorChain* init() override;

    /// Appends a colour of opacity and a copy of the 768-byte ramp (null: zeroed) to the
    /// gradient. False when no memory was had: the gradient is then unchanged.
    [[nodiscard]] bool appendGradientColor(double opacity, const uint8_t* ramp);
    /// Makes the fixed colour opacity and a copy of ramp (null: zeroed). False when no memory
    /// was had: the colour then has no fixed colour.
    [[nodiscard]] bool setFixedColor(double opacity, const uint8_t* ramp);

    static CObject* create(CTypeHandlers* handlers);

    CTarget<CDynamicColor*> link;           // another dynamic colour, or unbound
    CSmallArray<CColor*, 4> gradient;       // owned, in gradient order
    CColor* fixedColor = nullptr;           // owned, or null

private:
    CDynamicColor(const CDynamicColor&) = delete;
    CDynamicColor& operator=(const CDynamicColor&) = delete;
};

} // namespace brv
