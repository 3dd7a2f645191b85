#pragma once

#include "Core/Base/COrderedMap.h"
#include "Core/Objects/CObject.h"
#include "Other/Graphics/CColor.h"

namespace brv {

class CDynamicColor;

/// A palette whose colours may change while windows show them: the palette a root view
/// without "palette" resolves its colour names against (the object at "ui.palette"). Colour
/// names map to dynamic colours (CDynamicColor) in two maps: colors is searched first,
/// derivedColors second, and only a colour of derivedColors may answer with a fixed colour.
/// A name found in neither answers defaultColor. After a change of its colours the owner
/// calls notifyUpdated, and the root views that use the palette resolve their names again.
///
/// The maps borrow the dynamic colours, which are children of the palette (a child that
/// leaves the palette leaves the maps too); the palette owns defaultColor. No type name of
/// the product creates one: every window of the product names a palette. User-interface
/// thread.
class CDynamicPalette : public CObject
{
public:
    /// Steps of links followed from one colour: a chain of links that comes back to itself
    /// stops here instead of holding the thread.
    static constexpr int32_t kMaxLinkSteps = 64;

    CDynamicPalette() = default;
    ~CDynamicPalette() override = default;

    /// A child leaving the palette is taken out of both maps.
    void childRemoved(CObject* child) override;

    /// Enters color (a child of this palette, borrowed) under name in colors, or in
    /// derivedColors with derived, replacing what the name had there. False when no memory
    /// was had.
    [[nodiscard]] bool setColor(const CString& name, CDynamicColor* color, bool derived);
    /// Sends "dynamic-palette-updated" to the listeners (root views that use the palette).
    [[nodiscard]] CErrorChain* notifyUpdated();

    static CObject* create(CTypeHandlers* handlers);

    CStringMap<CDynamicColor*> colors;          // borrowed children, searched first
    CStringMap<CDynamicColor*> derivedColors;   // borrowed children, searched second
    CColor defaultColor;                        // for names found in neither map

private:
    CDynamicPalette(const CDynamicPalette&) = delete;
    CDynamicPalette& operator=(const CDynamicPalette&) = delete;
};

/// The colour of name in palette (not null) at gradient position (0 to 1): the dynamic colour
/// of that name in colors, followed along its links, gives entry round(position × (n − 1))
/// (halves away from zero; entry 0 when that lies outside 0 … n − 1, a NaN position too)
/// of its gradient of n colours; a colour found only in derivedColors answers its fixed
/// colour when it has one. A name found in neither map logs "Color not found: '%s'" (with
/// " // " and the palette's full name) and answers defaultColor, as does an empty gradient
/// (logged "Empty gradient: '%s'"). The palette keeps ownership of what it returns.
const CColor* findRootColor(CDynamicPalette* palette, const CString& name, double position);

} // namespace brv
