// Paints a view one tile at a time. Image and curve positions are given in window pixels; a
// drawing call looks up its slot's rectangle for the current tile, cuts it to the clip and hands
// that part to drawTarget as the limit, with positions moved by drawTileOrigin. The calls share
// drawTarget, drawTile, drawTileOrigin and drawClip, which must all describe the same tile
// beforehand; without a target nothing is painted. Slots have to be placed before drawing, the
// first one ahead of the others because it bounds them.
#define BRV_SOURCE_FILE "Sources/UI/Views/CView.cpp"
// A view's drawing services: its draw slots, and images, fills, highlights and curves drawn
// into the part of a slot inside the tile being drawn.

#include <algorithm>
#include <cmath>

#include "Core/Base/CDebugLog.h"
#include "Core/Base/RoundToInt32.h"
#include "Other/Graphics/CBrush.h"
#include "Other/Graphics/CColor.h"
#include "Other/Graphics/CImage.h"
#include "Other/Graphics/CImageLayer.h"
#include "Other/Graphics/CImageSet.h"
#include "UI/Views/CColorSlotTable.h"
#include "UI/Views/CView.h"

namespace brv {
namespace {

/// What a layer is drawn in without a colour: layers that carry their own colours still
/// draw, tinted ones draw nothing.
const CColor& noColor()
{
    // One shared object, built on the first call, so that a reference to it can be returned and
    // stay valid.
    static const CColor color;
    return color;
}

const CColor& orNoColor(const CColor* colour)
{
    return colour != nullptr ? *colour : noColor();
}

/// The largest start + k × step (k any whole number) not greater than edge.
int64_t alignedStart(int64_t start, int64_t step, int64_t edge)
{
    // Integer division truncates towards zero, so the negative case rounds the distance up by hand
    // to get a floor. With start 300, step 50 and edge 128, k is -(221 / 50) = -4 and the result
    // is 100. The step must be greater than zero.
    const int64_t k = (edge - start) >= 0 ? (edge - start) / step : -((start - edge + step - 1) / step);
    return start + k * step;
}

int32_t toInt32(int64_t value)
{
    return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

/// The image number index counts from in view's image set: the first image of the state's
/// range, else of "image-set-range", with byRange; 0 otherwise or when the set lacks the
/// range ("Range not found <%s>" for a non-empty name).
int64_t rangeStart(CView& view, bool byRange)
{
    if (!byRange)
        return 0;
    // A state range that is set but not found does not fall back to the view's own range; the
    // start is then 0. The caller must have checked that imageSet is not null.
    const CString& name = view.stateImageSetRange.isEmpty() ? view.imageSetRange : view.stateImageSetRange;
    if (auto* range = view.imageSet->ranges.find(name))
        return range->value.first;
    if (!name.isEmpty())
        debugLogFormat("Range not found <%s>", name.narrowed().text8());
    return 0;
}

/// The view's image index with its layers, or null.
CImage* findImage(CView& view, int32_t index, bool byRange)
{
    if (view.imageSet == nullptr)
        return nullptr;
    CImage* image = view.imageSet->imageAt(rangeStart(view, byRange) + index);
    // Callers read layers[0] without a test of their own, so an image lacking it counts as
    // missing. Later layers may still be null.
    if (image == nullptr || image->layers.isEmpty() || image->layers[0] == nullptr)
        return nullptr;
    return image;
}

} // namespace

// ---------------------------------------------------------------------------------------
// Slots

int32_t CView::addDrawSlot()
{
    auto* slot = new CViewDrawSlot();
    // The list owns the slot once append succeeds. On failure it is freed here and -1 tells the
    // caller that no slot was added.
    if (slot == nullptr || drawSlots.append(slot) == nullptr) {
        delete slot;
        return -1;
    }
    // The first slot has no parent and bounds all later ones.
    if (drawSlots.count() > 1)
        slot->clipParent = drawSlots[0];
    return drawSlots.count() - 1;
}

// Places a slot other than the main one, with x and y relative to the view. The view's offset is
// added once, at this call: x 10 in a view at 200 is stored as 210.
void CView::setDrawSlotRect(int32_t slot, double x, double y, double width, double height)
{
    if (slot <= mainDrawSlot || slot >= drawSlots.count())
        return;
    const double ox = area != nullptr ? area->totalRect.x : 0.0;
    const double oy = area != nullptr ? area->totalRect.y : 0.0;
    drawSlots[slot]->requestedRect = CRealRect{x + ox, y + oy, width, height};
    // The update clips against the parent's clippedRect as it stands, so the main slot must be up
    // to date first.
    drawSlots[slot]->update();
}

void CView::clearDrawSlot(int32_t slot)
{
    if (slot <= mainDrawSlot || slot >= drawSlots.count())
        return;
    drawSlots[slot]->requestedRect = CRealRect();
    drawSlots[slot]->update();
}

// Puts the overlap of the slot's entry for this tile and drawClip into part, in tile pixels; on
// false part is untouched. True does not promise a non-empty part: an entry from 100 to 128 under
// a clip from 0 to 64 clamps to left 64, right 64, width 0.
bool CView::slotPartOfTile(int32_t slot, CPixelRect& part) const
{
    const CPixelRect& clip = drawClip;
    // The clip must have a positive size before the clamps below, as std::clamp needs a lower
    // bound not above the upper one.
    if (drawTarget == nullptr || slot < 0 || slot >= drawSlots.count() || clip.width <= 0 ||
        clip.height <= 0)
        return false;
    const CPixelRect* entry = drawSlots[slot]->tileRect(drawTile[0], drawTile[1]);
    if (entry == nullptr || entry->width == 0 || entry->height == 0)
        return false;
    const int32_t left = std::clamp(entry->x, clip.x, clip.x + clip.width);
    const int32_t right = std::clamp(entry->x + entry->width, clip.x, clip.x + clip.width);
    const int32_t top = std::clamp(entry->y, clip.y, clip.y + clip.height);
    const int32_t bottom = std::clamp(entry->y + entry->height, clip.y, clip.y + clip.height);
    part = CPixelRect{left, top, right - left, bottom - top};
    return true;
}

// ---------------------------------------------------------------------------------------
// Colours

const CColor* CView::layerColor(const CImageLayer& layer)
{
    if (colorSlots == nullptr)
        return nullptr;
    if (isDisabledForDraw)
        return colorSlots->getDisabledColor(false);
    // The layer's slot number is unsigned; the cap keeps a large one from turning negative in the
    // cast.
    return colorSlots->getSlotColor(static_cast<int32_t>(std::min<uint32_t>(layer.colorSlot, INT32_MAX)));
}

// A disabled view replaces even a null colour, so a caller must test for null after this call, not
// before.
const CColor* CView::disabledOr(const CColor* colour, bool text)
{
    if (!isDisabledForDraw || colorSlots == nullptr)
        return colour;
    return colorSlots->getDisabledColor(text);
}

// ---------------------------------------------------------------------------------------
// Drawing

void CView::fillDrawSlot(int32_t slot, const CColor* colour, int32_t shade)
{
    CPixelRect part;
    if (!slotPartOfTile(slot, part))
        return;
    colour = disabledOr(colour, false);
    if (colour != nullptr)
        drawTarget->fillRect(part, *colour, shade, totalDrawOpacity);
}

int32_t CView::blitToDrawSlot(const CImageLayer* layer, int32_t x, int32_t y, int32_t slot, const CColor* colour,
                              double opacity, bool text, bool fullOpacity)
{
    CPixelRect part;
    if (layer == nullptr || !slotPartOfTile(slot, part))
        return 0;
    colour = disabledOr(colour, text);
    // The subtraction runs in 64 bits because x minus the tile origin may not fit in 32; toInt32
    // then caps the result.
    drawTarget->drawImageLayer(*layer, toInt32(int64_t{x} - drawTileOrigin[0]),
                                       toInt32(int64_t{y} - drawTileOrigin[1]), part, orNoColor(colour),
                                       opacity * totalDrawOpacity, fullOpacity);
    return 0;
}

void CView::drawImage(int32_t image, bool byRange, int32_t x, int32_t y, int32_t slot, double opacity,
                      bool repeatAcross, bool repeatDown, bool fullOpacity)
{
    CImage* found = findImage(*this, image, byRange);
    CPixelRect part;
    if (found == nullptr || !slotPartOfTile(slot, part))
        return;
    const double weight = opacity * totalDrawOpacity;
    const int64_t originX = drawTileOrigin[0];
    const int64_t originY = drawTileOrigin[1];
    constexpr int64_t kTile = CViewDrawSlot::kTileSize;
    // Without repetition first and last are equal, so the loops below run once per layer.
    int64_t firstX = x;
    int64_t lastX = x;
    int64_t stepX = 1;
    int64_t firstY = y;
    int64_t lastY = y;
    int64_t stepY = 1;
    if (repeatAcross || repeatDown) {
        const int64_t w = found->layers[0]->width;
        const int64_t h = found->layers[0]->height;
        // The size of the first layer sets the spacing for all layers. Zero would divide by zero
        // in alignedStart and keep the loops from advancing.
        if (w == 0 || h == 0)
            return;
        if (repeatAcross) {
            // Starts at the last copy beginning at or before the tile's left edge, so that one
            // reaching in from the left is included. With x 10, width 50 and a tile origin of 128,
            // copies go to 110, 160 and 210, which are -18, 32 and 82 in the tile.
            firstX = alignedStart(x, w, originX);
            lastX = std::max(firstX, originX + kTile - 1);
            stepX = w;
        }
        if (repeatDown) {
            firstY = alignedStart(y, h, originY);
            lastY = std::max(firstY, originY + kTile - 1);
            stepY = h;
        }
    }
    // All copies of a layer are drawn before the next layer, so later layers lie on top of earlier
    // ones even where copies meet.
    for (CImageLayer* layer : found->layers) {
        if (layer == nullptr)
            continue;
        const CColor& colour = orNoColor(layerColor(*layer));
        for (int64_t top = firstY; top <= lastY; top += stepY)
            for (int64_t left = firstX; left <= lastX; left += stepX)
                drawTarget->drawImageLayer(*layer, toInt32(left - originX), toInt32(top - originY), part,
                                                   colour, weight, fullOpacity);
    }
}

// Neither totalDrawOpacity nor the disabled colour has an effect on the highlight.
void CView::highlightDrawSlot(int32_t slot)
{
    CPixelRect part;
    if (slotPartOfTile(slot, part))
        drawTarget->xorRect(part, 255, 255, 255, 64);
}

// Draws the points, in window pixels, inside the main slot. With sequential, the points must
// advance by one pixel in x each, since the visible ones are then found by index instead of by a
// search.
void CView::drawCurve(const CPointD* points, int32_t count, double opacity, const CColor* colour, int32_t shade,
                      bool sequential)
{
    CPixelRect part;
    if (brush == nullptr || points == nullptr || count <= 0 || colour == nullptr ||
        !slotPartOfTile(mainDrawSlot, part))
        return;
    int64_t first = 0;
    int64_t n = count;
    if (sequential) {
        const double start = std::floor(points[0].x);
        // Written as a negated comparison so that NaN is refused too; such values could not be
        // cast to int64_t.
        if (!(std::fabs(start) < 1e15))
            return;
        const int64_t x0 = static_cast<int64_t>(start);
        const int64_t r = static_cast<int64_t>(std::ceil(brush->width / 2.0));
        // The range is widened by half the brush width and a small margin, so that points just
        // outside still give their part of the line. With brush width 3, tile origin 128 and a
        // part from 0 to 128, left is 125 and right is 260.
        const int64_t right = drawTileOrigin[0] + part.x + part.width + r + 2;
        const int64_t left = drawTileOrigin[0] + part.x - r - 1;
        if (x0 >= right)
            return;
        if (x0 < left) {
            // Continuing those numbers, 500 points from x 0 give first 125 and n 375, and the cut
            // on the right then leaves n 135, for points 125 to 259.
            first = left - x0;
            n -= first;
            if (n <= 0)
                return;
        }
        if (x0 + first + n > right)
            n = right - x0 - first;
    }
    drawTarget->drawPolyline(points + first, static_cast<int32_t>(n), -drawTileOrigin[0],
                                     -drawTileOrigin[1], *brush, part, *colour, shade, opacity * totalDrawOpacity);
}

// ---------------------------------------------------------------------------------------
// Image geometry

void CView::getAlignedImageCoords(int32_t image, bool byRange, int32_t alignH, int32_t alignV, int32_t slot,
                                  int32_t& x, int32_t& y)
{
    // Slot 0 is reported in the log, but the coordinates are still computed for it.
    if (slot == 0) {
        if (fullName.isEmpty())
            debugLog(CString("getAlignedImageCoords CLIP 0"));
        else
            debugLogFormat("getAlignedImageCoords CLIP 0 // %s", fullName.narrowed().text8());
    }
    CImage* found = findImage(*this, image, byRange);
    if (found == nullptr || slot < 0 || slot >= drawSlots.count())
        return;
    // Alignment uses the requested rectangle, not the clipped one, so a partly hidden slot does
    // not shift its image.
    const CRealRect& rect = drawSlots[slot]->requestedRect;
    const double lw = found->layers[0]->width;
    const double lh = found->layers[0]->height;
    // 0 centres, 1 aligns to the far edge and other values to the near edge. A layer 20 wide in a
    // slot at 100 of width 50 gets 115, 130 or 100.
    const double left = alignH == 0 ? rect.x + (rect.width - lw) / 2.0 : (alignH == 1 ? rect.x + rect.width - lw : rect.x);
    const double top = alignV == 0 ? rect.y + (rect.height - lh) / 2.0 : (alignV == 1 ? rect.y + rect.height - lh : rect.y);
    x = roundToInt32(left, x);
    y = roundToInt32(top, y);
}

// Reports the first layer's colour and shade without looking at isDisabledForDraw. Null and 0 are
// set first, so they stand when there is no image or colour table.
void CView::getImageColor(int32_t image, bool byRange, const CColor*& colour, int32_t& shade)
{
    colour = nullptr;
    shade = 0;
    CImage* found = findImage(*this, image, byRange);
    if (found == nullptr || colorSlots == nullptr)
        return;
    const CImageLayer& layer = *found->layers[0];
    colour = colorSlots->getColor(static_cast<int32_t>(std::min<uint32_t>(layer.colorSlot, INT32_MAX)));
    shade = static_cast<int32_t>(layer.fillShade);
}

// The first layer's size stands for the whole image; both values are 0 when the image is missing.
void CView::getImageSize(int32_t image, bool byRange, double& width, double& height)
{
    width = 0.0;
    height = 0.0;
    if (CImage* found = findImage(*this, image, byRange)) {
        width = found->layers[0]->width;
        height = found->layers[0]->height;
    }
}

} // namespace brv
