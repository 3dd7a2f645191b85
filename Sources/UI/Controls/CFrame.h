#pragma once

#include <cstdint>

#include "UI/Views/CView.h"

namespace brv {

/// Types "ui:frame" and "ui:shadow": a panel of nine cells from the view's image set, four
/// corners drawn once and four edges repeated along their sides around a centre filled with
/// the colour of the bottom-right corner's first layer; without borders the view's whole
/// rectangle is filled with that colour. The cells are laid out once per area change (at the
/// next draw test), not per draw. Base of the draggable window and of the button.
///
/// Owned by its parent in the object tree; user-interface thread.
class CFrame : public CView
{
public:
    CFrame() = default;

    /// Images of the cells, counted from the range start, in frameSlots order (column by
    /// column, top to bottom); -1 for the centre.
    static constexpr int32_t kCellImages[9] = {6, 1, 4, 3, -1, 0, 7, 2, 5};
    /// The image whose first layer gives the fill colour.
    static constexpr int32_t kFillImage = 5;
    /// Cells whose width or height is not above this are empty.
    static constexpr double kMinCellSize = 0.1;

    /// The view's init, then "has-borders", "is-fixed-frame", "is-ignore-color-opacity"
    /// (read once) and, with borders, the nine cell slots.
    [[nodiscard]] CErrorChain* init() override;
    /// The view's area update; when it succeeded the cells are laid out again before the
    /// next draw.
    [[nodiscard]] CErrorChain* handleViewAreaUpdate(const CRealRect& total, const CRealRect& clip) override;
    /// Without borders: whether there is a fill colour; with borders: lays the cells out
    /// when the area changed, then whether the frame could be built.
    bool checkDrawInFrame(uint32_t frame) override;
    /// The fill, then the eight border images at their cached positions.
    void draw() override;

    /// Lays the nine cells out over the total rectangle (the clip rectangle with
    /// isFixedFrame), shrinking the borders evenly when the view is too small.
    virtual void buildFrame();
    /// Places each border image in its cell: left/top for the first two columns/rows,
    /// right/bottom for the last.
    virtual void updateFrame();

    static CObject* create(CTypeHandlers* handlers);

    int32_t frameSlots[9] = {-1, -1, -1, -1, -1, -1, -1, -1, -1};
    int32_t frameImagePos[9][2] = {};
    bool hasBorders = true;
    bool isFixedFrame = false;
    bool isFrameBuilt = false;
    bool isIgnoreColorOpacity = false;
    bool isFrameDirty = true;
};

} // namespace brv
