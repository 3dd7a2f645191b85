#pragma once

#include "UI/Controls/CElementSelection.h"
#include "UI/Views/CView.h"

namespace brv {

/// The control surface's base: its points, layers and their selection. Until the surface has
/// points it has no selection, so every element counts as selected.
///
/// Owned by its parent in the object tree; user-interface thread.
class CControlSurfaceBase : public CView, public CElementSelection
{
public:
    CControlSurfaceBase() = default;

    /// True while nothing is selected, which is always the case for a surface without points.
    bool isElementSelected(CUIParam* param, int32_t element) override;
};

} // namespace brv
