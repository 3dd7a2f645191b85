// Selecting points and segments by click, stepping through the shown points, the slider reset
// outside slider mode, and the level-difference read-out over a spectrum container of the
// tests' own.

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "Core/Objects/CTypeRegistry.h"
#include "SurfaceTestSupport.h"
#include "UI/Surface/CSpectrumContainer.h"
#include "UI/Windows/CInputState.h"

using namespace brv;
using surfacetest::SurfaceCanvas;

namespace {

/// Type "test:spectrum": three curves the test fills; a slot without points is not in use.
class TestSpectrum : public CObject, public CSpectrumContainer
{
public:
    static CObject* create(CTypeHandlers* handlers) { return withTypeHandlers(new TestSpectrum(), handlers); }

    // Null covers both a slot out of range and one that was never filled. The pointer leads into
    // curves, so a later fill of that slot changes what it shows.
    const Curve* usableCurve(int32_t slot) override
    {
        return slot >= 0 && slot < 3 && curves[slot].count > 0 ? &curves[slot] : nullptr;
    }
    CErrorChain* finishParamChanges() override { return nullptr; }

    /// Slot's curve: count columns at row y each, rows bottom .. top reading low .. high dB.
    void fill(int32_t slot, int32_t count, double y, double low, double high, double bottom, double top)
    {
        // The points are stored before the curve takes their address. A refill may move the
        // vector's memory, which is why the curve is built anew each time.
        rows[slot].assign(static_cast<size_t>(count), CPointD{0.0, y});
        for (int32_t i = 0; i < count; ++i)
            rows[slot][static_cast<size_t>(i)].x = i;
        curves[slot] = Curve{rows[slot].data(), count, low, high, bottom, top};
    }

    Curve curves[3];
    // Owns the points that curves refers to by plain pointer, so the two arrays have to be changed
    // together, as fill does.
    std::vector<CPointD> rows[3];
};

// The type is registered once per process however many tests ask for it. An error is freed and not
// reported here; a missing type shows up where a test asserts the object it adds.
void registerSpectrum()
{
    static std::once_flag once;
    std::call_once(once, [] {
        if (CErrorChain* error =
                CObject::registerCreator(CString("test:spectrum"), &TestSpectrum::create, &CObject::buildHandlerMap))
            delete error;
    });
}

/// Three points of an editable layer at x 0.2, 0.5, 0.8 and y 0.5 on a 200 × 100 surface.
CControlSurface* threePoints(SurfaceCanvas& canvas, const std::string& extra = "")
{
    // Image 0 gives the points their 10 × 10 hit area, which the click positions in the tests are
    // measured against.
    canvas.images({{0, 10, 10}});
    CControlSurface* surface =
        canvas.withLayer(extra, "point-count=3;is-editable=true;is-drag-segments=true;is-fixed-x=true;is-fixed-y=true");
    // Handed on as null for the caller to assert, since a helper that returns a value cannot use
    // ASSERT.
    if (surface == nullptr)
        return nullptr;
    CControlSurfaceLayerRecord* record = surface->layerAt(0);
    const double xs[] = {0.2, 0.5, 0.8};
    for (int i = 0; i < 3; ++i) {
        record->pointAt(i).x = xs[i];
        record->pointAt(i).y = 0.5;
    }
    // The records were written directly; the tests read positions from shownPoints, so the list is
    // rebuilt before they get the surface.
    EXPECT_EQ(surface->updateShownPoints(), nullptr);
    return surface;
}

} // namespace

// The third argument of selectAt is the toggle. A click on a point keeps selection and selection2
// in step, both when it adds the point and when it removes it.
TEST(CControlSurfaceBase, AClickSelectsAPointAToggleClickDeselectsIt)
{
    SurfaceCanvas canvas(200, 100);
    CControlSurface* surface = threePoints(canvas);
    ASSERT_NE(surface, nullptr);
    // A copy, so the position stays valid if a click rebuilds the shown points.
    const CControlSurfaceShownPoint middle = surface->shownPoints[1];
    ASSERT_EQ(surface->selectAt(middle.x, middle.y, false, true), nullptr);
    EXPECT_EQ(surface->selection, (CControlSurfaceStructs::PointList{{0, 1}}));
    EXPECT_EQ(surface->selection2, (CControlSurfaceStructs::PointList{{0, 1}}));
    // A plain click again keeps it; a toggle click removes it from both lists.
    ASSERT_EQ(surface->selectAt(middle.x, middle.y, false, true), nullptr);
    EXPECT_EQ(surface->selection.size(), 1u);
    ASSERT_EQ(surface->selectAt(middle.x, middle.y, true, true), nullptr);
    EXPECT_TRUE(surface->selection.empty());
    EXPECT_TRUE(surface->selection2.empty());
}

// A segment is grabbed through its two end points: they become the selection, and x is locked so
// that the segment can only move up and down.
TEST(CControlSurfaceBase, AClickNearASegmentsMiddleSelectsItsEndsAndFreezesX)
{
    SurfaceCanvas canvas(200, 100);
    CControlSurface* surface = threePoints(canvas);
    ASSERT_NE(surface, nullptr);
    ASSERT_EQ(surface->segments.size(), 2u);
    const CControlSurfaceSegment& first = surface->segments[0];
    const CRealRect total = surface->totalRect();
    // Segment ends include the surface's origin while selectAt takes view positions, so the origin
    // is subtracted. The middle is about 30 pixels from either point, too far to hit one.
    const double midX = (first.ends[0].x + first.ends[1].x) / 2.0 - total.x;
    // Three pixels off the line, within its reach of 5.
    const double midY = first.ends[0].y - total.y + 3.0;
    // An arbitrary position that must reappear as the locked x below, which shows that the lock
    // uses the drag's position and not the click's.
    surface->dragInfo.posX = 17.0;
    ASSERT_EQ(surface->selectAt(midX, midY, false, true), nullptr);
    EXPECT_EQ(surface->grabbedSegment, 0);
    EXPECT_EQ(surface->selection, (CControlSurfaceStructs::PointList{{0, 0}, {0, 1}}));
    // Unlike a click on a point, a click on a segment leaves selection2 empty.
    EXPECT_TRUE(surface->selection2.empty());
    EXPECT_EQ(surface->grabbedSegmentEnds, (CControlSurfaceStructs::PointList{{0, 0}, {0, 1}}));
    EXPECT_TRUE(surface->dragInfo.lockX);
    EXPECT_DOUBLE_EQ(surface->dragInfo.lockValueX, 17.0);
    // Within 12 pixels of an end nothing is grabbed.
    surface->selection.clear();
    // 8 pixels right and 6 down is 10 pixels from the end, so the segment is refused, and it is
    // outside the 10 × 10 image, so no point is hit either. The earlier grab has to be dropped as
    // well, back to -1.
    ASSERT_EQ(surface->selectAt(first.ends[0].x - total.x + 8.0, first.ends[0].y - total.y + 6.0, false, true),
              nullptr);
    EXPECT_EQ(surface->grabbedSegment, -1);
    EXPECT_TRUE(surface->selection.empty());
}

TEST(CControlSurfaceBase, SteppingThroughThePointsWrapsAtBothEnds)
{
    SurfaceCanvas canvas(200, 100);
    CControlSurface* surface = threePoints(canvas);
    ASSERT_NE(surface, nullptr);
    // With no current point yet, a step forward starts at the first point.
    ASSERT_EQ(surface->selectNextPoint(1), nullptr);
    EXPECT_EQ(surface->selection, (CControlSurfaceStructs::PointList{{0, 0}}));
    const struct
    {
        int32_t current;
        int32_t direction;
        int32_t next;
    } rows[] = {{0, 1, 1}, {1, 1, 2}, {2, 1, 0}, {0, -1, 2}, {1, -1, 0}};
    for (const auto& row : rows) {
        SCOPED_TRACE(std::to_string(row.current) + " " + std::to_string(row.direction));
        // The current point is set directly, so a row does not depend on where the one before it
        // ended. Of three points, a step forward from 2 gives 0 and a step back from 0 gives 2.
        surface->currentPoint = CControlSurfacePointRef{0, row.current};
        ASSERT_EQ(surface->selectNextPoint(row.direction), nullptr);
        EXPECT_EQ(surface->selection, (CControlSurfaceStructs::PointList{{0, row.next}}));
        EXPECT_TRUE(surface->selection2.empty());
    }
}

// The same call is made twice at a place without a point. Outside slider mode it must leave the
// hover alone; in slider mode it clears point and band even though nothing is reset.
TEST(CControlSurfaceBase, TheSliderResetActsInSliderModeOnlyAndClearsTheHover)
{
    SurfaceCanvas canvas(200, 100);
    CControlSurface* surface = threePoints(canvas);
    ASSERT_NE(surface, nullptr);
    surface->hoverPoint = CControlSurfacePointRef{0, 1};
    surface->hoverBand = CControlSurfacePointRef{0, 1};
    surface->resetPointAt(0.0, 0.0, false);
    EXPECT_EQ(surface->hoverPoint, (CControlSurfacePointRef{0, 1}));
    ASSERT_EQ(surface->setAttrText(CString("is-slider-mode"), CString("true"), true), nullptr);
    surface->resetPointAt(0.0, 0.0, false);
    EXPECT_EQ(surface->hoverPoint, CControlSurfacePointRef());
    EXPECT_EQ(surface->hoverBand, CControlSurfacePointRef());
}

// The text is the distance between two curves in dB at the mouse's column, without a sign, and the
// opacity attribute shows or hides it.
TEST(CControlSurfaceBase, TheLevelDifferenceIsReadAtTheMouseColumn)
{
    registerSpectrum();
    SurfaceCanvas canvas(200, 100);
    // The spectrum exists here too, but the surface does not name it, so its presence alone must
    // not start the read-out.
    ASSERT_NE(canvas.add(nullptr, "test:spectrum", "spectrum", ""), nullptr);
    // Without "spectrum-container" the read-out stays untouched.
    CControlSurface* plain = canvas.surface("");
    ASSERT_NE(plain, nullptr);
    ASSERT_EQ(plain->updateLevelDelta(), nullptr);
    EXPECT_TRUE(plain->getAttrString(CString("curpos-db-delta-opacity")).isEmpty());

    SurfaceCanvas other(200, 100);
    auto* curves = dynamic_cast<TestSpectrum*>(other.add(nullptr, "test:spectrum", "spectrum", ""));
    ASSERT_NE(curves, nullptr);
    CControlSurface* surface = other.surface("spectrum-container=^spectrum");
    ASSERT_NE(surface, nullptr);
    other.tree.layout();
    // Rows 100 (-60 dB) up to 0 (0 dB): row 50 reads -30 dB, row 75 -45 dB.
    curves->fill(CSpectrumContainer::kFirst, 200, 50.0, -60.0, 0.0, 100.0, 0.0);
    // Half as long as the first curve, so that columns from 100 on have a first value and no
    // second one.
    curves->fill(CSpectrumContainer::kFallbackSecond, 100, 75.0, -60.0, 0.0, 100.0, 0.0);
    // Outside the view: hidden, the text kept.
    ASSERT_EQ(surface->setAttrText(CString("curpos-db-delta"), CString("kept"), true), nullptr);
    ASSERT_EQ(surface->updateLevelDelta(), nullptr);
    EXPECT_DOUBLE_EQ(surface->getAttrReal(CString("curpos-db-delta-opacity")), 0.0);
    EXPECT_EQ(std::string(surface->getAttrString(CString("curpos-db-delta")).narrowed().text8()), "kept");

    // Column 40 gives -30 - (-45) = 15. Column 150 is past the second curve and gives -30 - (-400)
    // = 370. Column 99.4 still reads 99, the second curve's last.
    const struct
    {
        double column;
        const char* text;
    } rows[] = {{40.0, "15.0"}, {150.0, "370.0"}, {99.4, "15.0"}};
    surface->isMouseOutside = false;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.column);
        other.openWindow(row.column, 40.0);
        ASSERT_EQ(surface->updateLevelDelta(), nullptr);
        EXPECT_DOUBLE_EQ(surface->getAttrReal(CString("curpos-db-delta-opacity")), 1.0);
        // Beyond the second curve's 100 columns it reads -400 dB.
        EXPECT_EQ(std::string(surface->getAttrString(CString("curpos-db-delta")).narrowed().text8()), row.text);
    }
    // The preferred second curve wins over the fallback.
    curves->fill(CSpectrumContainer::kPreferredSecond, 200, 0.0, -60.0, 0.0, 100.0, 0.0);
    other.openWindow(40.0, 40.0);
    ASSERT_EQ(surface->updateLevelDelta(), nullptr);
    EXPECT_EQ(std::string(surface->getAttrString(CString("curpos-db-delta")).narrowed().text8()), "30.0");
    // A curve whose two rows coincide has no scale and reads its lowest level, not infinity.
    curves->fill(CSpectrumContainer::kPreferredSecond, 200, 0.0, -50.0, 0.0, 50.0, 50.0);
    ASSERT_EQ(surface->updateLevelDelta(), nullptr);
    EXPECT_EQ(std::string(surface->getAttrString(CString("curpos-db-delta")).narrowed().text8()), "20.0");
}

// The last argument of resetPointAt decides whether the linked layer's point is reset too: with
// false only the point's own setting changes, with true the twin follows.
TEST(CControlSurfaceBase, TheSliderResetPutsThePointAndItsLinkedTwinBackToTheirDefaults)
{
    SurfaceCanvas canvas(300, 40);
    canvas.images({{200, 24, 16}, {202, 6, 10}, {204, 8, 10}});
    CControlSurface* surface = canvas.withLayer(
        "is-slider-mode=true", "point-count=1;is-balanced=true;is-fixed-y=true;is-editable=true;linked-layer=twin");
    ASSERT_NE(surface, nullptr);
    ASSERT_NE(canvas.layer(surface, "twin", "point-count=1;is-balanced=true;is-fixed-y=true"), nullptr);
    // Both settings start at 0.8 with a default of 0.3, so each reset is visible in the stored
    // text.
    const char* setting = "is-simple-attr=true;simple-min-value=0;simple-max-value=1;simple-def-value=0.3;"
                          "shared-attribute-value=0.8";
    CObject* own = canvas.add(surface->findChild(CString("group")), "ui:ui-param", "ui-param-x", setting);
    CObject* twin = canvas.add(surface->findChild(CString("twin")), "ui:ui-param", "ui-param-x", setting);
    ASSERT_NE(own, nullptr);
    ASSERT_NE(twin, nullptr);
    canvas.tree.layout();
    const CControlSurfaceShownPoint* knob = nullptr;
    for (const CControlSurfaceShownPoint& shown : surface->shownPoints)
        if (shown.layer == 0)
            knob = &shown;
    ASSERT_NE(knob, nullptr);
    // Copied out before the reset, because knob points into shownPoints and would not survive the
    // list being rebuilt.
    const double x = knob->x;
    const double y = knob->y;
    surface->resetPointAt(x, y, false);
    EXPECT_EQ(std::string(own->getAttrString(CString("shared-attribute-value")).narrowed().text8()), "0.3");
    EXPECT_EQ(std::string(twin->getAttrString(CString("shared-attribute-value")).narrowed().text8()), "0.8");
    EXPECT_NEAR(surface->layerAt(0)->pointAt(0).x, 0.3, 1e-12);

    canvas.tree.layout();
    // Puts the first setting back beside its twin, which never left 0.8. Both knobs then share one
    // x, so it does not matter below which layer's point is last in the list.
    ASSERT_EQ(own->setAttrText(CString("shared-attribute-value"), CString("0.8"), true), nullptr);
    canvas.tree.layout();
    surface->resetPointAt(surface->shownPoints.back().x, y, true);
    EXPECT_EQ(std::string(twin->getAttrString(CString("shared-attribute-value")).narrowed().text8()), "0.3");
}
