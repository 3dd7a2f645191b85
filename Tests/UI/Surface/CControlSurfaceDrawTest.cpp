// The control surface's draw test and draw pass, and its hit tests and hover, on the meter
// views' canvas with solid images.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "Other/Graphics/CBrush.h"
#include "Other/Graphics/CBrushSet.h"
#include "SurfaceTestSupport.h"
#include "UI/Views/CColorSlotTable.h"
#include "UI/Views/ViewTestTypes.h"

using namespace brv;
using surfacetest::SurfaceCanvas;

namespace {

// kPoint has nothing but red and kSelect nothing but blue, so a blend with either over black can
// be read from one channel: 0xF00000 at half opacity leaves about 0x78 in red.
constexpr uint32_t kPit = 0x101010;
constexpr uint32_t kKnob = 0x20A020;
constexpr uint32_t kPoint = 0xF00000;
constexpr uint32_t kSelect = 0x0000F0;

/// A canvas whose palette names the colours the surface draws in.
struct DrawCanvas : SurfaceCanvas
{
    DrawCanvas() : SurfaceCanvas(120, 60)
    {
        // The palette is installed under the name "Surface" first, because the attribute set below
        // refers to it by that name.
        viewtest::installPalette(tree.shared.root, "Surface",
                                 viewtest::makePalette({{"CSSliderBarPit", kPit},
                                                        {"CSSliderBar", kKnob},
                                                        {"CSSliderBar_Hover", 0x30C030},
                                                        {"Blue", kPoint},
                                                        {"Off", 0x404040},
                                                        {"CSSelectLine", kSelect}}));
        EXPECT_EQ(tree.root->setAttrText(CString("palette"), CString("Surface"), true), nullptr);
    }
};

// Shifts without a mask, so the result is the red channel only while the pixel's top byte is zero:
// 0x00F00000 gives 0xF0.
int32_t red(uint32_t pixel)
{
    return static_cast<int32_t>(pixel >> 16);
}

} // namespace

// Tells the images apart by size instead of by colour: the knob, big knob and shadow images are 6,
// 10 and 14 pixels wide, and the probes at offsets 1, 8 and 12 from the image corner separate
// them.
TEST(CControlSurfaceVisual, ASelectedBandShowsItsOwnKnobAndNoShadow)
{
    const struct
    {
        bool selected;
        bool shadowHidden;
        bool bigKnob;     // image base + 1 (10 × 10) rather than the knob (6 × 6)
        bool shadow;      // base + 5 (14 × 14) at a third of the opacity
    } rows[] = {
        {false, true, false, false},
        {false, false, false, true},
        {true, false, true, false},
        {true, true, true, false},
    };
    // A fresh canvas for each row keeps a selection or shadow flag from carrying over; the trace
    // prints the two flags, so "01" is unselected with the shadow hidden.
    for (const auto& row : rows) {
        SCOPED_TRACE(std::to_string(row.selected) + std::to_string(row.shadowHidden));
        DrawCanvas canvas;
        canvas.images({{200, 6, 6}, {201, 10, 10}, {202, 2, 2}, {203, 200, 2}, {204, 2, 2}, {205, 14, 14}});
        CControlSurface* surface = canvas.surface("is-slider-mode=true;is-crosshair-shown=true");
        ASSERT_NE(surface, nullptr);
        ASSERT_NE(canvas.layer(surface, "group", "point-count=1;is-editable=true;is-balanced=true;color=1"), nullptr);
        canvas.tree.layout();
        ASSERT_EQ(surface->bandCount, 1);
        surface->isShadowHidden = row.shadowHidden;
        if (row.selected)
            surface->addToSelection(CControlSurfacePointRef{0, 0}, true);
        // Kept to check after the draw that the colour prefix in the slot table is back at its
        // earlier value; a prefix left behind would colour later drawing.
        const CString before = surface->colorSlots->colorPrefix;
        // Same order as in a real pass: the draw test first, then a begun canvas, then the draw
        // itself.
        EXPECT_TRUE(surface->prepareDraw());
        canvas.begin(*surface);
        surface->draw();
        const int32_t x = surface->shownPoints[0].imageX;
        const int32_t y = surface->shownPoints[0].imageY;
        EXPECT_EQ(canvas.pixel(x + 1, y + 1), kKnob);
        // Offset 8 is past the 6 × 6 knob and inside the 10 × 10 one. The shadow may reach here
        // too, but at a third of the opacity it does not equal kKnob.
        EXPECT_EQ(canvas.pixel(x + 8, y + 8) == kKnob, row.bigKnob);
        const uint32_t outer = canvas.pixel(x + 12, y + 12);
        // A shadow pixel is a blend, so it is neither blank nor the full knob colour; both of
        // those count as no shadow.
        EXPECT_EQ(outer != 0 && outer != kKnob, row.shadow) << std::hex << outer;
        // The track's end cap in the pit colour.
        EXPECT_EQ(canvas.pixel(surface->bandImages[0].endX, surface->bandImages[0].endY), kPit);
        EXPECT_TRUE(surface->colorSlots->colorPrefix == before);
    }
}

// Checks that the two fades multiply. Starting from red 240, an inactive layer leaves a quarter
// (60), a point outside 0 to 1 a half (120), and both together an eighth (30).
TEST(CControlSurfaceVisual, PointsFadeWhenInactiveAndHalveOutsideTheRange)
{
    const struct
    {
        bool inactive;
        double x;
        int32_t red;
    } rows[] = {{false, 0.5, 0xF0}, {true, 0.5, 0xF0 / 4}, {true, 1.5, 0xF0 / 8}, {false, -0.5, 0xF0 / 2}};
    for (const auto& row : rows) {
        SCOPED_TRACE(std::to_string(row.inactive) + " " + std::to_string(row.x));
        DrawCanvas canvas;
        // Images 0 to 3 share one size, so the probed pixel is covered whichever of them draws a
        // point that falls between two pixels, as x 0.5 does here: 0.5 × 119 = 59.5.
        canvas.images({{0, 4, 4}, {1, 4, 4}, {2, 4, 4}, {3, 4, 4}});
        CControlSurface* surface = canvas.withLayer("", "point-count=1;color=2;is-fixed-x=true;is-fixed-y=true");
        ASSERT_NE(surface, nullptr);
        CControlSurfaceLayerRecord* record = surface->layerAt(0);
        record->isInactive = row.inactive;
        record->pointAt(0).x = row.x;
        record->pointAt(0).y = 0.5;
        // The record was written directly, so the shown points have to be rebuilt before the draw;
        // otherwise the old position would be drawn and probed.
        ASSERT_EQ(surface->updateShownPoints(), nullptr);
        canvas.begin(*surface);
        surface->draw();
        const CControlSurfaceShownPoint& shown = surface->shownPoints[0];
        // The tolerance of 2 absorbs the rounding of the blended channel.
        EXPECT_NEAR(red(canvas.pixel(shown.imageX, shown.imageY + 1)), row.red, 2);
    }
}

// The point images 0 and 30 are 4 × 4 and the overlays 8 × 8, so a pixel beyond the point image
// shows the overlay alone.
TEST(CControlSurfaceVisual, TheCurrentPointTakesItsOverlayAtFullOpacityASelectedOneAtHalf)
{
    DrawCanvas canvas;
    for (uint32_t image : {0u, 10u, 20u, 30u, 40u, 70u})
        canvas.setSolidImage(image, image == 0 || image == 30 ? 4 : 8, image == 0 || image == 30 ? 4 : 8, 0);
    CControlSurface* surface =
        canvas.withLayer("", "point-count=3;color=2;is-editable=true;is-fixed-x=true;is-fixed-y=true");
    ASSERT_NE(surface, nullptr);
    CControlSurfaceLayerRecord* record = surface->layerAt(0);
    // Whole pixels: no half-pixel variants.
    record->pointAt(0).x = 24.0 / 119.0;
    // Positions are fractions of the 119 steps between the first and last of the 120 columns, so
    // 60/119 lands exactly on column 60.
    record->pointAt(1).x = 60.0 / 119.0;
    record->pointAt(2).x = 95.0 / 119.0;
    record->pointAt(2).kind = CControlSurfacePoint::kKindAnchor;
    for (int i = 0; i < 3; ++i)
        record->pointAt(i).y = 0.5;
    ASSERT_EQ(surface->updateShownPoints(), nullptr);
    ASSERT_EQ(surface->setCurrentPoint(CControlSurfacePointRef{0, 0}), nullptr);
    // The lists are written directly after setCurrentPoint so that the two states stay apart:
    // point 0 is current but not selected, point 1 is selected but not current.
    surface->selection = {CControlSurfacePointRef{0, 1}};
    surface->currentPoint = CControlSurfacePointRef{0, 0};
    canvas.begin(*surface);
    surface->draw();
    // Looks the point up in shownPoints on every call, so it follows a rebuilt list. Six pixels
    // from the corner on both axes is past a 4 × 4 point image.
    auto at = [&](int i, int dx) { return canvas.pixel(surface->shownPoints[i].imageX + dx, surface->shownPoints[i].imageY + 6); };
    EXPECT_EQ(at(0, 6), kSelect);                          // overlay 20 (8 × 8) over the current point
    EXPECT_NEAR(static_cast<int>(at(1, 6) & 0xFF), 0xF0 / 2, 2);   // overlay 10 at half
    // The current anchor gets overlay 70.
    surface->currentPoint = CControlSurfacePointRef{0, 2};
    // Without this, point 1 would keep its selection overlay in the second picture.
    surface->selection.clear();
    canvas.begin(*surface);
    surface->draw();
    EXPECT_EQ(at(2, 6), kSelect);
    // Point 0 is no longer current. The pixel held kSelect after the first draw, so zero also
    // shows that the second picture started blank.
    EXPECT_EQ(at(0, 6), 0u);
}

// prepareDraw both answers whether there is something to draw and carries out work that was put
// off: rebuilding the shown points and moving the current point.
TEST(CControlSurfaceVisual, TheDrawTestRunsTheDeferredUpdates)
{
    SurfaceCanvas canvas;
    CControlSurface* surface = canvas.surface("");
    ASSERT_NE(surface, nullptr);
    // Nothing to show: no slider, no point, no crosshair.
    EXPECT_FALSE(surface->prepareDraw());
    ASSERT_NE(canvas.layer(surface, "group", "point-count=2"), nullptr);
    // Both flags are set by hand so that the next prepareDraw has one rebuild and one pending
    // change of the current point to do.
    surface->isShownPointsDirty = true;
    surface->pendingCurrentPoint = CControlSurfacePointRef{0, 1};
    EXPECT_TRUE(surface->prepareDraw());
    EXPECT_FALSE(surface->isShownPointsDirty);
    EXPECT_EQ(surface->shownPoints.size(), 2u);
    EXPECT_EQ(surface->currentPoint, (CControlSurfacePointRef{0, 1}));
    // A default-built reference stands for no point, so the pending request is used up and a
    // second draw test would not apply it again.
    EXPECT_EQ(surface->pendingCurrentPoint, CControlSurfacePointRef());
    EXPECT_EQ(surface->getAttrInt(CString("curpos-band-sel")), 1);
    EXPECT_EQ(surface->getAttrInt(CString("current-graph-point")), -1);
}

// ---------------------------------------------------------------------------------------
// Hit tests

TEST(CControlSurfaceBase, PointsAreFoundNearestTheirCentreTheLaterOnATie)
{
    SurfaceCanvas canvas(200, 100);
    // The 20 × 20 image sets the size of the hit rectangle, so the probe 30 pixels to the right
    // below is clear of it.
    canvas.setSolidImage(0, 20, 20, 0);
    CControlSurface* surface = canvas.withLayer("", "point-count=3;is-editable=true;is-fixed-x=true;is-fixed-y=true");
    ASSERT_NE(surface, nullptr);
    CControlSurfaceLayerRecord* record = surface->layerAt(0);
    // Points 0 and 1 share a place, about x 49.8 of the 200-pixel canvas, to force a tie; point 2
    // lies near x 149.3.
    const double xs[] = {0.25, 0.25, 0.75};
    for (int i = 0; i < 3; ++i) {
        record->pointAt(i).x = xs[i];
        record->pointAt(i).y = 0.5;
    }
    ASSERT_EQ(surface->updateShownPoints(), nullptr);
    const CControlSurfaceShownPoint& first = surface->shownPoints[0];
    EXPECT_EQ(surface->findPointAt(first.x + 1, first.y, true, false), 1);     // the same place: the later
    EXPECT_EQ(surface->findPointAt(first.x + 30, first.y, true, false), -1);
    // By x alone, points 0 and 1 are 30 pixels away and point 2 about 70, so the tied pair wins
    // and the later of the two is returned.
    EXPECT_EQ(surface->findPointAt(first.x + 30, first.y + 40, true, true), 1);   // x only: no rectangle
    EXPECT_EQ(surface->findPointAt(surface->shownPoints[2].x, first.y, true, false), 2);
    record->isEditable = false;
    // With the third argument true, points of a layer that is not editable are passed over; with
    // false the same place finds point 1 again.
    EXPECT_EQ(surface->findPointAt(first.x, first.y, true, false), -1);
    EXPECT_EQ(surface->findPointAt(first.x, first.y, false, false), 1);

    // Only point 2 is selected, so the shared place of points 0 and 1 has to read as not selected
    // although points lie there.
    surface->selection = {CControlSurfacePointRef{0, 2}};
    EXPECT_TRUE(surface->isSelectedPointAt(surface->shownPoints[2].x, first.y));
    EXPECT_FALSE(surface->isSelectedPointAt(first.x, first.y));
}

// Works on a hand-made horizontal segment from (20, 50) to (120, 50), which replaces the surface's
// own list, so distances can be read straight from the coordinates.
TEST(CControlSurfaceBase, SegmentsAreFoundAwayFromTheirEndsOnly)
{
    SurfaceCanvas canvas(200, 100);
    CControlSurface* surface =
        canvas.withLayer("", "point-count=2;is-editable=true;is-drag-segments=true;is-fixed-x=true");
    ASSERT_NE(surface, nullptr);
    CControlSurfaceSegment segment;
    segment.startLayer = segment.endLayer = 0;
    segment.startPoint = 0;
    segment.endPoint = 1;
    segment.ends[0] = CPointD{20.0, 50.0};
    segment.ends[1] = CPointD{120.0, 50.0};
    surface->segments = {segment};
    // The line is hit up to 5 pixels away: y 55 finds it, y 56 does not. Near the ends it is
    // blocked: x 31 is 11 pixels from the start and misses, x 33 is 13 pixels away and hits.
    const struct
    {
        double x, y;
        int32_t found;
    } rows[] = {{70, 55, 0}, {70, 56, -1}, {25, 50, -1}, {31, 50, -1}, {33, 51, 0}, {115, 50, -1}, {200, 50, -1}};
    for (const auto& row : rows) {
        SCOPED_TRACE(std::to_string(row.x) + "," + std::to_string(row.y));
        EXPECT_EQ(surface->findSegmentAt(row.x, row.y, true), row.found);
    }
    CPointD projection{-1.0, -1.0};
    // The return value is the fraction along the segment: (45 - 20) / 100 = 0.25, with the foot of
    // the perpendicular at (45, 50).
    EXPECT_DOUBLE_EQ(surface->projectOnSegment(45.0, 60.0, segment, projection), 0.25);
    EXPECT_DOUBLE_EQ(projection.x, 45.0);
    EXPECT_DOUBLE_EQ(projection.y, 50.0);
    // A marker value: x 300 would project to 2.8, past the end, and in that case the output point
    // must stay as the caller left it.
    projection = CPointD{7.0, 7.0};
    surface->projectOnSegment(300.0, 60.0, segment, projection);
    EXPECT_DOUBLE_EQ(projection.x, 7.0);
    // Both ends now coincide. The length is zero, and the fraction has to come back as 0 instead
    // of the result of a division by zero.
    segment.ends[1] = segment.ends[0];
    EXPECT_DOUBLE_EQ(surface->projectOnSegment(45.0, 60.0, segment, projection), 0.0);
}

TEST(CControlSurfaceBase, TheRubberBandGrowsSevenPixelsOnceItHasAnExtent)
{
    SurfaceCanvas canvas;
    CControlSurface* surface = canvas.surface("");
    ASSERT_NE(surface, nullptr);
    // The rectangle has no height. Grown by 7 it would cover (5, 10), so the false result shows
    // that a flat rectangle is not grown at all.
    surface->selectionAreaRect = CRealRect{10.0, 10.0, 20.0, 0.0};
    EXPECT_FALSE(surface->isInZoomRect(5.0, 10.0));
    // 10 to 30 becomes 3 to 37 on both axes. The lower edge belongs to the area and the upper one
    // does not: 3.0 is in, 36.9 is in, 37.0 is out.
    surface->selectionAreaRect = CRealRect{10.0, 10.0, 20.0, 20.0};
    EXPECT_TRUE(surface->isInZoomRect(3.0, 3.0));
    EXPECT_FALSE(surface->isInZoomRect(37.0, 20.0));
    EXPECT_TRUE(surface->isInZoomRect(36.9, 36.9));
}

TEST(CControlSurfaceBase, HoverFindsAPointElseASegmentAndTheBandAlways)
{
    SurfaceCanvas canvas(200, 100);
    canvas.setSolidImage(200, 10, 10, 0);
    canvas.setSolidImage(202, 4, 30, 0);
    CControlSurface* surface = canvas.surface("is-slider-mode=true");
    ASSERT_NE(surface, nullptr);
    ASSERT_NE(canvas.layer(surface, "group", "point-count=1;is-editable=true;is-balanced=true"), nullptr);
    ASSERT_NE(canvas.layer(surface, "other", "point-count=2;is-balanced=true"), nullptr);
    canvas.tree.layout();
    // Layer names are compared with their case, and -1 means not found, so "Other" does not match
    // "other".
    EXPECT_EQ(surface->findLayerByName(CString("other")), 1);
    EXPECT_EQ(surface->findLayerByName(CString("Other")), -1);
    // The layer has two points, so index 2 is one past its end and yields null.
    EXPECT_EQ(surface->getPointRecord(CControlSurfacePointRef{1, 2}), nullptr);
    EXPECT_NE(surface->getPointRecord(CControlSurfacePointRef{1, 1}), nullptr);
    // Three points but a single band: the two points of "other", a layer not marked editable, add
    // none.
    ASSERT_EQ(surface->bandCount, 1);
    const CControlSurfaceShownPoint* knob = nullptr;
    // Searched by layer because the list mixes the points of both layers. The pointer leads into
    // the vector and holds only until the list is rebuilt.
    for (const CControlSurfaceShownPoint& shown : surface->shownPoints)
        if (shown.layer == 0)
            knob = &shown;
    ASSERT_NE(knob, nullptr);
    surface->updateHover(knob->x, knob->y);
    EXPECT_EQ(surface->hoverPoint, (CControlSurfacePointRef{0, 0}));
    EXPECT_EQ(surface->hoverBand, (CControlSurfacePointRef{0, 0}));
    // Along the band away from the knob: no point, the band still.
    surface->updateHover(knob->x + 150, knob->y);
    EXPECT_EQ(surface->hoverPoint, CControlSurfacePointRef());
    EXPECT_TRUE(surface->hoverList.empty());
    EXPECT_EQ(surface->hoverBand, (CControlSurfacePointRef{0, 0}));
}

TEST(CControlSurfaceBase, InSliderModeAChangedPointRedrawsOnlyItsBand)
{
    SurfaceCanvas canvas(200, 100);
    canvas.setSolidImage(200, 10, 10, 0);
    canvas.setSolidImage(202, 4, 20, 0);
    CControlSurface* surface =
        canvas.withLayer("is-slider-mode=true", "point-count=2;is-editable=true;is-balanced=true");
    ASSERT_NE(surface, nullptr);
    ASSERT_EQ(surface->bandCount, 2);
    // The first call records the baseline that the second one compares with; the dirty list and
    // flag are then cleared so that what follows comes from the changed point alone.
    surface->refreshPointSnapshots();
    ASSERT_EQ(surface->pointSnapshots.size(), 2u);
    surface->dirtyRects.resize(0);
    surface->isShownPointsDirty = false;
    surface->layerAt(0)->pointAt(1).x = 0.5;
    surface->refreshPointSnapshots();
    EXPECT_TRUE(surface->isShownPointsDirty);
    ASSERT_EQ(surface->dirtyRects.count(), 1);
    const CRealRect& dirty = surface->dirtyRects[0];
    EXPECT_DOUBLE_EQ(dirty.width, 200.0);
    // Band rectangles are relative to the surface while dirty rectangles are not, so the surface's
    // own top is added. The width is the full 200 pixels, since the knob can move along the whole
    // band.
    EXPECT_DOUBLE_EQ(dirty.y, surface->totalRect().y + surface->bandRects[1].y);
    EXPECT_DOUBLE_EQ(dirty.height, surface->bandRects[1].height);
}

// Reads the brush state left by the last segment drawn. Three points make segments 0 and 1, so
// only hovering 1 shows the wider line here.
TEST(CControlSurfaceVisual, TheHoveredSegmentTakesTheBrushNearestItsWiderLine)
{
    SurfaceCanvas canvas(200, 100);
    CControlSurface* surface = canvas.withLayer(
        "is-draw-segments=true", "point-count=3;is-editable=true;is-drag-segments=true;is-balanced=true;is-vertical=true");
    ASSERT_NE(surface, nullptr);
    ASSERT_EQ(surface->segments.size(), 2u);
    CBrushSet brushes;
    for (double width : {2.0, 4.0, 5.0}) {
        auto* brush = new CBrush();
        brush->width = width;
        ASSERT_NE(brushes.brushes.append(brush), nullptr);
    }
    surface->brushSet = &brushes;
    // Both sizes tie between two brushes, and the narrower, earlier one is taken: 4.5 is as near
    // to 4 as to 5, and 3 as near to 2 as to 4.
    const struct
    {
        int32_t hovered;
        double lastWidth;   // the brush the last segment was drawn with
        double lastSize;
    } rows[] = {{1, 4.0, 4.5}, {0, 2.0, 3.0}, {-1, 2.0, 3.0}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.hovered);
        surface->hoverSegment = row.hovered;
        canvas.begin(*surface);
        surface->draw();
        ASSERT_NE(surface->brush, nullptr);
        EXPECT_DOUBLE_EQ(surface->brush->width, row.lastWidth);
        EXPECT_DOUBLE_EQ(surface->brushSize, row.lastSize);
    }
    // A segment grab lost to a re-sort draws the hovered one thin.
    surface->hoverSegment = 1;
    surface->isSegmentGrabLost = true;
    canvas.begin(*surface);
    surface->draw();
    EXPECT_DOUBLE_EQ(surface->brush->width, 2.0);
    // The brush set is a local declared after the canvas, so it is destroyed first; the surface
    // must not keep pointers into it while the canvas is torn down.
    surface->brushSet = nullptr;
    surface->brush = nullptr;
}
