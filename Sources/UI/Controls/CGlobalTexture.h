#pragma once

#include "UI/Controls/CPicture.h"

namespace brv {

/// Type "ui:overlay-global-light": a picture whose image is placed by the window, not by the
/// view: its centre stands at ("pos-x", "pos-y") as fractions of the root view's size, moved
/// by a quarter of the overlay's own offset in the window, so that overlays side by side
/// show neighbouring parts of one light with a slight parallax. "pos-x" and "pos-y" are
/// read once at init.
///
/// Owned by its parent in the object tree; user-interface thread.
class CGlobalTexture : public CPicture
{
public:
    CGlobalTexture() = default;

    /// The picture's init, then "pos-x" and "pos-y".
    [[nodiscard]] CErrorChain* init() override;
    /// The picture's area update, then the image moved by the window.
    [[nodiscard]] CErrorChain* handleViewAreaUpdate(const CRealRect& total, const CRealRect& clip) override;

    static CObject* create(CTypeHandlers* handlers);

    double posX = 0.0;
    double posY = 0.0;
};

} // namespace brv
