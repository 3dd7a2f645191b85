#pragma once

#include "Core/Objects/CObject.h"

namespace brv {

class CView;

/// Type "ui:view-color-slot": names one slot colour of its parent view, the colour that
/// tints the layers of the view's images drawn into that slot: "slot-index" (0 or more;
/// absent or not a number: 0) and "color" (a name relative to the view's "color" prefix, or
/// from the palette's root after "/"). The name is stored in the view's colour-slot table at
/// init and stays when the object leaves.
///
/// Owned by its view in the object tree; user-interface thread only.
class CViewColorSlot : public CObject
{
public:
    CViewColorSlot() = default;

    /// CObject::init, then the slot name into the parent view's table. Fails under a parent
    /// that is no view ("Parent object is not a view.") and for a negative "slot-index",
    /// storing nothing.
    [[nodiscard]] CErrorChain* init() override;

    static CObject* create(CTypeHandlers* handlers);

    // --- data
    CView* parentView = nullptr;    // set by init when the parent is a view

private:
    CViewColorSlot(const CViewColorSlot&) = delete;
    CViewColorSlot& operator=(const CViewColorSlot&) = delete;
};

} // namespace brv
