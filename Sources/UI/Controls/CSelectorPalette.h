#pragma once

#include "Core/Base/CStringList.h"
#include "Core/Objects/CTarget.h"
#include "UI/Controls/CSelector.h"

namespace brv {

class CSharedAttribute;

/// Type "ui:selector-palette": the colour-scheme row, one button per palette of
/// "shared::pal" in its order, each drawn in the colour "PalIcon" and the palette's name. The
/// palette in use ("palette-name", a live link to the setting) shows active; a chosen
/// palette's name is stored in the shared attribute "shared-attribute", and every view that
/// follows the setting takes it from there.
///
/// Owned by its parent in the view tree; user-interface thread only.
class CSelectorPalette : public CSelector
{
public:
    CSelectorPalette() = default;
    ~CSelectorPalette() override = default;

    /// The palettes' names, the row (one button per name), the buttons' colours, the shared
    /// attribute's reference, then the palette in use shown. Fails without "shared::pal".
    [[nodiscard]] CErrorChain* initChilds() override;
    /// Shows button index; a changed choice, when asked, stores its palette's name.
    [[nodiscard]] CErrorChain* selectButton(int32_t index, bool store) override;
    /// "palette-name": its button shown (none for a name of no palette), nothing stored.
    [[nodiscard]] virtual CErrorChain* onPaletteName(CAttrValue& value);

    /// The place of name among the palettes (exact comparison), -1 when none.
    int32_t indexOf(const CString& name) const;

    static CObject* create(CTypeHandlers* handlers);
    static void buildHandlerMap(CTypeHandlers* handlers);

    // --- data, in order
    CStringList paletteNames;
    CTarget<CSharedAttribute*> sharedAttr;   // "shared-attribute"
};

} // namespace brv
