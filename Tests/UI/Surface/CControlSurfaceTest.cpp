// The control surface's set-up, its layer objects, its timers and rubber band, and its display
// model (plot rectangle, slider bands, overlay views), in the meter views' canvas.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Core/Objects/CAttrValue.h"
#include "SurfaceTestSupport.h"
#include "Support/TestSupport.h"
#include "UI/Controls/CColorSwatch.h"
#include "UI/Meters/CRuler.h"
#include "UI/Params/CMinMax.h"
#include "UI/Params/CUIParam.h"
#include "UI/Text/CTextView.h"
#include "UI/Views/CViewArea.h"

using namespace brv;
using surfacetest::SurfaceCanvas;

namespace {

// One expected low, high and type, compared index by index with the entries the surface parsed
// into autoTypes.
struct Triple
{
    int32_t low;
    int32_t high;
    int32_t type;
};

// Reads an attribute as plain 8-bit text. The returned std::string is a copy, so it can be kept
// and compared with literals after the temporaries of the call chain are gone.
std::string text(CObject* object, const char* name)
{
    return object->getAttrString(CString(name)).narrowed().text8();
}

// Counts the direct children whose name begins with baseName; grandchildren are not looked at.
// Names that add a suffix to the base count too, so a second object made under a numbered name
// cannot slip past the tests that expect one.
int32_t children(CObject* parent, const char* baseName)
{
    int32_t n = 0;
    for (CObject* child : parent->children) {
        const std::string name = child->getAttrString(CString("name")).narrowed().text8();
        // With a start position of 0, rfind can match at the beginning of the name alone, which
        // makes this a prefix test.
        if (name.rfind(baseName, 0) == 0)
            ++n;
    }
    return n;
}

} // namespace

// ---------------------------------------------------------------------------------------
// Set-up

TEST(CControlSurface, AutoTypesAreReadThreeNumbersAtATime)
{
    // Each row pairs an attribute text with the triples it must yield. An incomplete triple is
    // dropped: "20,500" gives nothing, and the 7 that trails two full triples is ignored. A field
    // that is no whole number reads as 0, so "a" and "1.5" both become 0. Blanks around a field
    // are skipped, and the prefixes 0x, # and $ mark hexadecimal, so 0x10, #20 and $3 read as 16,
    // 32 and 3.
    const struct
    {
        const char* text;
        std::vector<Triple> expected;
    } rows[] = {
        {"", {}},
        {"20,500", {}},
        {"20,500,3,400,2000,5,7", {{20, 500, 3}, {400, 2000, 5}}},
        {"a,5,3", {{0, 5, 3}}},
        {" 0x10 , #20 ,$3", {{16, 32, 3}}},
        {"-5,5,1", {{-5, 5, 1}}},
        {"1.5,5,2", {{0, 5, 2}}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        SurfaceCanvas canvas;
        CControlSurface* surface = canvas.surface(std::string("add-band-auto-types=") + row.text);
        ASSERT_NE(surface, nullptr);
        // The sizes must agree before the loop below, which indexes autoTypes by the expected
        // count.
        ASSERT_EQ(surface->autoTypes.size(), row.expected.size());
        for (size_t i = 0; i < row.expected.size(); ++i) {
            EXPECT_EQ(surface->autoTypes[i].low, row.expected[i].low);
            EXPECT_EQ(surface->autoTypes[i].high, row.expected[i].high);
            EXPECT_EQ(surface->autoTypes[i].type, row.expected[i].type);
        }
    }
}

TEST(CControlSurface, AutoTypeOfAValueIsTheFirstTripleThatHoldsIt)
{
    SurfaceCanvas canvas;
    CControlSurface* surface = canvas.surface("add-band-auto-types=20,500,3,400,2000,5");
    ASSERT_NE(surface, nullptr);
    // 450 lies in both 20 to 500 and 400 to 2000, and the earlier triple wins with type 3. 1000
    // fits the second triple alone, and 5000 fits neither, which gives 0.
    EXPECT_EQ(surface->autoTypeFor(450.0), 3);
    EXPECT_EQ(surface->autoTypeFor(1000.0), 5);
    EXPECT_EQ(surface->autoTypeFor(5000.0), 0);
    EXPECT_EQ(surface->autoTypeFor(19.5), 3);   // rounded half away from zero: 20
}

TEST(CControlSurface, InitGivesTheReadOutItsFirstValuesAndMakesTheAutoScrollTimer)
{
    SurfaceCanvas canvas;
    // The alignment is given as "top" on purpose: the check below expects "bottom", which shows
    // that initialisation overwrites what the description supplied for the read-out.
    CControlSurface* surface = canvas.surface("curpos-alignment=top");
    ASSERT_NE(surface, nullptr);
    EXPECT_EQ(surface->getAttrInt(CString("curpos-band-sel")), -1);
    for (const char* name : {"curpos-hide-labels", "curpos-hide-spectrum", "curpos-hide-values", "curpos-hide-td-values"})
        EXPECT_EQ(surface->getAttrInt(CString(name)), 1) << name;
    EXPECT_EQ(text(surface, "curpos-alignment"), "bottom");
    EXPECT_EQ(text(surface, "curpos-active-color"), "Default");
    // No layout has run yet, so these are the initial sizes. They are tiny but not zero, so
    // dividing by either one is still defined.
    EXPECT_DOUBLE_EQ(surface->plotWidth, 0.001);
    EXPECT_DOUBLE_EQ(surface->plotHeight, 0.001);
    EXPECT_TRUE(surface->needsUpdate);
    EXPECT_TRUE(surface->isMouseOutside);
    EXPECT_TRUE(surface->isShadowHidden);
    // Four draw slots of its own after the view's two.
    EXPECT_EQ(surface->selectionAreaSlot, 2);
    // The first own slot is 2 and there are four of them, so the last is 2 + 4 - 1 = 5. A slot
    // added to the view or to the surface shifts these numbers.
    EXPECT_EQ(surface->drawSlotD, 5);
    CObject* timer = surface->autoScrollTimer.find();
    ASSERT_NE(timer, nullptr);
    EXPECT_EQ(timer->parent, surface);
    EXPECT_EQ(timer->getAttrInt(CString("fps")), 60);
    // Ticks of the timer reach a handler of the surface, which has nothing to follow yet.
    EXPECT_EQ(surface->runEvent(CString("auto-scroll-timer")), nullptr);
}

TEST(CControlSurface, SetUpSendsReadyAfterTheChildren)
{
    // The probe has to exist and listen before the surface is created, because the ready event is
    // sent while the surface is being set up. A listener attached afterwards would count 0 calls.
    SurfaceCanvas canvas;
    auto* probe = dynamic_cast<eventtest::CProbe*>(canvas.add(nullptr, "test:probe", "probe", ""));
    ASSERT_NE(probe, nullptr);
    // The surface's full name is known before it exists: "cs" under the root view.
    CString name(canvas.tree.root->fullName);
    name.append(".cs");
    probe->listenObject(name, CString("control-surface-ready"), CString("ping"));
    ASSERT_NE(canvas.surface(""), nullptr);
    // Exactly one call: set-up must neither skip the event nor repeat it.
    EXPECT_EQ(probe->callCount(), 1u);
}

TEST(CControlSurface, RulerNamesFlagsAndZoomLabelFollowTheDocument)
{
    SurfaceCanvas canvas;
    // With zooming disabled the label reference is not bound, so a path that leads nowhere does no
    // harm and ownerObject stays null.
    CControlSurface* plain = canvas.surface("is-zooming-enabled=false;zoom-in-label=^nowhere");
    ASSERT_NE(plain, nullptr);
    EXPECT_TRUE(plain->rulers.empty());
    EXPECT_EQ(plain->zoomInLabel.ownerObject, nullptr);
    EXPECT_FALSE(plain->isFreehandModeAllowed);

    // The second surface gets a canvas of its own, so nothing from the first set-up can reach it.
    SurfaceCanvas other;
    CControlSurface* surface = other.surface(
        "ruler=r1  r2;is-simple-xy-param-mode=true;is-freehand-mode-allowed=false;is-zooming-enabled=true;"
        "zoom-in-label=^label;max-point-number-shown=4;freehand-right-button-delta=3");
    ASSERT_NE(surface, nullptr);
    // The two blanks between "r1" and "r2" must not produce an empty entry, hence two rulers and
    // not three. The assertion also guards the indexing below.
    ASSERT_EQ(surface->rulers.size(), 2u);
    EXPECT_EQ(std::string(surface->rulers[0]->fixedName.narrowed().text8()), "r1");
    EXPECT_EQ(std::string(surface->rulers[1]->fixedName.narrowed().text8()), "r2");
    // The description says is-freehand-mode-allowed=false, yet the flag ends up true together with
    // is-simple-xy-param-mode=true. The plain surface above, which has neither attribute, keeps it
    // false.
    EXPECT_TRUE(surface->isFreehandModeAllowed);
    EXPECT_EQ(surface->zoomInLabel.ownerObject, surface);
    EXPECT_EQ(surface->maxPointNumberShown, 4);
    EXPECT_DOUBLE_EQ(surface->freehandRightButtonDelta, 3.0);
}

// ---------------------------------------------------------------------------------------
// Display attributes and timers

TEST(CControlSurface, UpdateFpsCreatesRetunesAndReleasesOneTimer)
{
    SurfaceCanvas canvas;
    CControlSurface* surface = canvas.surface("");
    ASSERT_NE(surface, nullptr);
    // The steps run in order on one surface, each starting from the state the last one left. A
    // rate of 0 or -1 means no timer: 15 creates it, 30 retunes it, -1 releases it, and the
    // closing 0 finds nothing left to release.
    const struct
    {
        const char* fps;
        bool exists;
        int32_t rate;
    } steps[] = {{"0", false, 0}, {"15", true, 15}, {"30", true, 30}, {"-1", false, 0}, {"0", false, 0}};
    CObject* first = nullptr;
    for (const auto& step : steps) {
        SCOPED_TRACE(step.fps);
        // Setting an attribute returns null on success and a failure object otherwise, a
        // convention the other calls checked against nullptr follow as well.
        ASSERT_EQ(surface->setAttrText(CString("update-fps"), CString(step.fps), true), nullptr);
        CObject* timer = surface->updateTimer.find();
        EXPECT_EQ(timer != nullptr, step.exists);
        // The remaining checks read the timer, so steps without one end here.
        if (timer == nullptr)
            continue;
        // Remembers the timer of the first step that has one, here the step with 15, so that the
        // step with 30 can be compared with it by address.
        if (first == nullptr)
            first = timer;
        EXPECT_EQ(timer, first);     // retuned, never a second one
        EXPECT_EQ(timer->getAttrInt(CString("fps")), step.rate);
        EXPECT_EQ(children(surface, "update-timer"), 1);
    }
    // Releasing the timer also clears the name held by the reference, so a later lookup does not
    // search for a timer that is gone.
    EXPECT_TRUE(surface->updateTimer.fixedName.isEmpty());
}

TEST(CControlSurface, SliderModeChangeQueuesALayoutOnlyWhenItChanges)
{
    SurfaceCanvas canvas;
    CControlSurface* surface = canvas.surface("is-slider-mode=true");
    ASSERT_NE(surface, nullptr);
    // The layout runs first so that work left over from set-up is done before the flag is looked
    // at.
    canvas.tree.layout();
    EXPECT_TRUE(surface->isSliderMode);
    // Cleared by hand: if the flag is true after the next call, that call must have raised it.
    // Setting slider mode to the value it already has must leave it false.
    surface->area->isForcedNotice = false;
    ASSERT_EQ(surface->setAttrText(CString("is-slider-mode"), CString("true"), true), nullptr);
    EXPECT_FALSE(surface->area->isForcedNotice);
    ASSERT_EQ(surface->setAttrText(CString("is-crosshair-shown"), CString("true"), true), nullptr);
    EXPECT_TRUE(surface->isCrosshairShown);
    // The flag starts out true after initialisation, so seeing false proves that the attribute
    // reached it.
    ASSERT_EQ(surface->setAttrText(CString("ui-style-shadow-hidden"), CString("false"), true), nullptr);
    EXPECT_FALSE(surface->isShadowHidden);
}

TEST(CControlSurface, ARubberBandUnderTenPixelsAlongItsDiagonalHidesTheZoomLabel)
{
    SurfaceCanvas canvas;
    // The label is created before the surface, whose zoom-in-label path refers to it as a sibling.
    CObject* label = canvas.add(nullptr, "ui:textview", "label", "placement=overlay;width=40;height=12");
    ASSERT_NE(label, nullptr);
    CControlSurface* surface = canvas.surface("is-zooming-enabled=true;zoom-in-label=^label");
    ASSERT_NE(surface, nullptr);
    canvas.tree.layout();
    // Puts the surface into the middle of a zoom drag without mouse events: the area is active and
    // its start is at (40, 10).
    surface->isZoomAreaActive = true;
    surface->selectionAreaStart = CPointD{40.0, 10.0};
    // The end moves one pixel past a point right of the start: x = 46 gives 7 pixels.
    ASSERT_EQ(surface->updateSelectionArea(46.0, 12.0), nullptr);
    EXPECT_DOUBLE_EQ(surface->selectionAreaRect.width, 7.0);
    EXPECT_EQ(label->getAttrInt(CString("is-hidden")), 1);
    ASSERT_EQ(surface->updateSelectionArea(47.0, 12.0), nullptr);
    EXPECT_DOUBLE_EQ(surface->selectionAreaRect.width, 8.0);
    EXPECT_EQ(label->getAttrInt(CString("is-hidden")), 0);
    // Dragged back left of the start, the band starts at the mouse.
    ASSERT_EQ(surface->updateSelectionArea(30.0, 5.0), nullptr);
    EXPECT_DOUBLE_EQ(surface->selectionAreaRect.x, 30.0);
    EXPECT_DOUBLE_EQ(surface->selectionAreaRect.width, 10.0);
    EXPECT_DOUBLE_EQ(surface->selectionAreaRect.y, 5.0);
}

TEST(CControlSurface, TheViewScrollsTowardTheSelectionFifteenPercentATick)
{
    // The surface sits inside a scrollable view whose ratio-x of 0.25 makes a quarter of the
    // content visible at a time. The surface names that parent as its scroller-base-view-x, and so
    // it is the parent's offset-x that the ticks move.
    SurfaceCanvas canvas(400, 200);
    CObject* content =
        canvas.add(nullptr, "ui:view", "content", "placement=full;width=full;height=full;is-scrollable=true");
    ASSERT_NE(content, nullptr);
    ASSERT_EQ(content->setAttrText(CString("ratio-x"), CString("0.25"), true), nullptr);
    CControlSurface* surface = dynamic_cast<CControlSurface*>(
        canvas.add(content, "ui:control-surface", "cs",
                   "timer-tag=core:timer;color-swatch=^^swatch;placement=full;width=full;height=full;"
                   "scroller-base-view-x=^"));
    ASSERT_NE(surface, nullptr);
    ASSERT_NE(canvas.layer(surface, "group", "point-count=2;is-editable=true;is-fixed-x=true"), nullptr);
    canvas.tree.layout();
    CControlSurfaceLayerRecord* record = surface->layerAt(0);
    // The places are written straight into the record after the layout, so they are the ones the
    // scrolling sees.
    record->pointAt(0).x = 0.9;
    record->pointAt(1).x = 1.0;
    const double extent = dynamic_cast<CView*>(content)->area->totalRect.width;
    // The expected target divides by this width, and the 20 pixel margin has to be small against
    // it for the numbers below to make sense.
    ASSERT_GT(extent, 100.0);

    // Point 0 lies 0.9 of the way across: the offset that keeps it 20 pixels inside the
    // visible quarter, of which each tick covers 15 %.
    surface->selection = {CControlSurfacePointRef{0, 0}};
    surface->startAutoScroll();
    ASSERT_EQ(surface->runEvent(CString("auto-scroll-timer")), nullptr);
    // The target simplifies to 0.65 + 20 / extent. With an extent of 1600, for example, it would
    // be 0.6625, and the first tick from offset 0 would move to 0.15 * 0.6625 = 0.099375.
    const double target = (0.9 * extent + 20.0 - 0.25 * extent) / extent;
    EXPECT_NEAR(surface->pendingScrollX, target, 1e-6);
    EXPECT_NEAR(content->getAttrReal(CString("offset-x")), 0.15 * target, 1e-6);
    // One tick covers part of the way, so the scroll has to stay pending for the next ones.
    EXPECT_TRUE(surface->isAutoScrollPending);

    // The far end never takes the offset past 1 - 0.25.
    surface->selection = {CControlSurfacePointRef{0, 1}};
    surface->startAutoScroll();
    ASSERT_EQ(surface->runEvent(CString("auto-scroll-timer")), nullptr);
    EXPECT_NEAR(surface->pendingScrollX, 0.75, 1e-6);

    // In slider mode the ticks change nothing.
    ASSERT_EQ(surface->setAttrText(CString("is-slider-mode"), CString("true"), true), nullptr);
    // The offset is read after the mode change and compared across the tick alone, so whatever the
    // earlier ticks moved does not matter.
    const double before = content->getAttrReal(CString("offset-x"));
    ASSERT_EQ(surface->runEvent(CString("auto-scroll-timer")), nullptr);
    EXPECT_DOUBLE_EQ(content->getAttrReal(CString("offset-x")), before);
}

// ---------------------------------------------------------------------------------------
// Layers

TEST(CControlSurfaceLayer, PointCountSpreadsThePointsOverTheUnitRange)
{
    // A balanced layer places point i of n at i / (n - 1), so three points lie at 0, 0.5 and 1.
    // The spread runs along y, or along x with is-vertical=true, and the other axis stays 0. A
    // single point has no such quotient and takes the middle, 0.5. Without balancing the points
    // stay at 0, and a count of 0 or below gives no points.
    const struct
    {
        const char* extra;
        std::vector<double> x;
        std::vector<double> y;
    } rows[] = {
        {"point-count=3;is-balanced=true", {0.0, 0.0, 0.0}, {0.0, 0.5, 1.0}},
        {"point-count=3;is-balanced=true;is-vertical=true", {0.0, 0.5, 1.0}, {0.0, 0.0, 0.0}},
        {"point-count=1;is-balanced=true", {0.0}, {0.5}},
        {"point-count=3;is-balanced=false", {0.0, 0.0, 0.0}, {0.0, 0.0, 0.0}},
        {"point-count=0", {}, {}},
        {"point-count=-2", {}, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.extra);
        SurfaceCanvas canvas;
        CControlSurface* surface = canvas.surface("");
        ASSERT_NE(surface, nullptr);
        // Both axes fixed: the description, not the points' earlier places, decides.
        CControlSurfaceLayer* layer =
            canvas.layer(surface, "group", std::string(row.extra) + ";is-fixed-x=true;is-fixed-y=true");
        ASSERT_NE(layer, nullptr);
        // The last argument picks the axis, 0 for x and 1 for y. Exact comparison is fine here,
        // because 0, 0.5 and 1 have exact binary forms.
        EXPECT_EQ(surfacetest::coordinates(*surface, 0, 0), row.x);
        EXPECT_EQ(surfacetest::coordinates(*surface, 0, 1), row.y);
    }
}

TEST(CControlSurfaceLayer, PointChildrenDescribeOnePointEach)
{
    SurfaceCanvas canvas;
    CControlSurface* surface = canvas.surface("");
    ASSERT_NE(surface, nullptr);
    CControlSurfaceLayer* layer =
        canvas.layer(surface, "group", "is-balanced=true;color=2;is-fixed-x=true;is-fixed-y=true;kind=anchor");
    ASSERT_NE(layer, nullptr);
    // The first child gives no attributes, which shows what a point gets by itself: the kind and
    // the fixed axis come from the layer, but its colour is 0 and not the layer's 2.
    canvas.add(layer, "ui:cs-point", "p", "");
    // The second child overrides the layer's kind and fixed axis and sets its own x. Its colour of
    // -1 stands for the layer's colour, so it ends up as 2.
    canvas.add(layer, "ui:cs-point", "p", "x=0.3;color=-1;is-fixed-x=false;kind=point");
    // The children were added after the layer was set up, so the points are rebuilt from them
    // explicitly. The layer has no point-count; the two children give the count.
    ASSERT_EQ(layer->rebuildPoints(), nullptr);
    CControlSurfaceLayerRecord* record = surface->layerAt(0);
    ASSERT_EQ(record->pointCount, 2);
    const CControlSurfacePoint& first = record->pointAt(0);
    const CControlSurfacePoint& second = record->pointAt(1);
    EXPECT_EQ(first.color, 0);
    EXPECT_DOUBLE_EQ(first.x, 0.0);
    EXPECT_DOUBLE_EQ(first.y, 0.0);
    EXPECT_EQ(first.kind, CControlSurfacePoint::kKindAnchor);
    EXPECT_EQ(first.isFixedX, 1);
    EXPECT_EQ(second.color, 2);
    EXPECT_DOUBLE_EQ(second.x, 0.3);
    // No y is given, so the balanced spread still applies: the second of two points lies at 1 / (2
    // - 1) = 1.
    EXPECT_DOUBLE_EQ(second.y, 1.0);
    EXPECT_EQ(second.kind, CControlSurfacePoint::kKindPoint);
    EXPECT_EQ(second.isFixedX, 0);
    // A point described by a child keeps the label base "1".
    EXPECT_EQ(second.labelBase, 49);
}

TEST(CControlSurfaceLayer, LabelBaseAndKindChangeOnlyForTheirOwnTexts)
{
    SurfaceCanvas canvas;
    CControlSurface* surface = canvas.surface("");
    ASSERT_NE(surface, nullptr);
    CControlSurfaceLayer* layer = canvas.layer(surface, "group", "point-count=2;kind=anchor");
    ASSERT_NE(layer, nullptr);
    // The steps build on one another. A single character becomes the label base, "A" being code
    // 65, while "12" brings back 49, the code of "1". Kind 3 is the anchor the layer starts with
    // and 0 the plain point; an empty kind leaves the 0 set by the step before it.
    const struct
    {
        const char* name;
        const char* value;
        int32_t labelBase;
        int32_t kind;
    } steps[] = {
        {"base-point-num", "A", 65, 3}, {"base-point-num", "12", 49, 3}, {"base-point-num", "", 49, 3},
        {"kind", "Anchor", 49, 3},      {"kind", "point", 49, 0},        {"kind", "", 49, 0},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(std::string(step.name) + "=" + step.value);
        ASSERT_EQ(layer->setAttrText(CString(step.name), CString(step.value), true), nullptr);
        // The changes are read from a point that already exists, without a call to rebuildPoints,
        // so the setter itself has to pass them on to the points.
        EXPECT_EQ(surface->layerAt(0)->pointAt(1).labelBase, step.labelBase);
        EXPECT_EQ(surface->layerAt(0)->pointAt(1).kind, step.kind);
    }
}

TEST(CControlSurfaceLayer, ARangeOfTheWrongTypeFailsAndKeepsThePreviousRange)
{
    SurfaceCanvas canvas;
    canvas.add(nullptr, "ui:min-max", "range", "min=20;max=20000;is-log=true");
    CControlSurface* surface = canvas.surface("");
    ASSERT_NE(surface, nullptr);
    CControlSurfaceLayer* layer = canvas.layer(surface, "group", "point-count=1;min-max-x=^^range");
    ASSERT_NE(layer, nullptr);
    CControlSurfaceLayerRecord* record = surface->layerAt(0);
    // The range must be bound first, or the last check could not tell a kept binding from one that
    // never existed.
    ASSERT_NE(record->minMaxX.find(), nullptr);
    // The path resolves, but to a colour swatch and not to a range, so the call must return a
    // failure. takeLines turns that failure into text lines.
    const std::vector<std::string> lines =
        pwtest::takeLines(layer->setAttrText(CString("min-max-x"), CString("^^swatch"), true));
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines[0].find("Name attribute 'min-max-x' refers to object"), std::string::npos) << lines[0];
    // The failed set must not clear the reference: the layer goes on with the range it had.
    EXPECT_NE(record->minMaxX.find(), nullptr);
}

TEST(CControlSurfaceLayer, EveryLayerAddsItsOwnRecordAndAParentOfAnotherTypeFails)
{
    SurfaceCanvas canvas;
    CControlSurface* surface = canvas.surface("");
    ASSERT_NE(surface, nullptr);
    ASSERT_NE(canvas.layer(surface, "group", "point-count=1"), nullptr);
    ASSERT_NE(canvas.layer(surface, "group", "point-count=2;linked-layer=other;min-distance=0.25"), nullptr);
    // Records are appended in the order the layers are created, so index 1 is the second layer
    // even though both were made with the name "group".
    ASSERT_EQ(surface->layers.size(), 2u);
    EXPECT_EQ(surface->layers[1]->pointCount, 2);
    EXPECT_EQ(std::string(surface->layers[1]->linkedLayerName.narrowed().text8()), "other");
    EXPECT_DOUBLE_EQ(surface->layers[1]->minDistance, 0.25);

    std::vector<std::string> failure;
    // The stray layer is placed under the swatch, whose type cannot hold layers. The failure text
    // goes into the vector passed last and names the parent by its path '^'.
    canvas.add(canvas.swatch, "ui:control-surface-layer", "stray", "name=group", &failure);
    ASSERT_FALSE(failure.empty());
    EXPECT_NE(failure[0].find("Incompatible type of object '^'"), std::string::npos) << failure[0];
}

TEST(CControlSurfaceLayer, UiParamsTakeTheSlotsTheirNamesGive)
{
    SurfaceCanvas canvas;
    CControlSurface* surface = canvas.surface("");
    ASSERT_NE(surface, nullptr);
    CControlSurfaceLayer* layer = canvas.layer(surface, "group", "point-count=1");
    ASSERT_NE(layer, nullptr);
    const char* simple = "is-simple-attr=true;simple-min-value=0;simple-max-value=1;shared-attribute-value=0.5";
    CObject* x = canvas.add(layer, "ui:ui-param", "ui-param-x", simple);
    CObject* odd = canvas.add(layer, "ui:ui-param", "ui-param-z", simple);
    CObject* count = canvas.add(layer, "ui:ui-param", "ui-param-count", simple);
    // The parameter with the unknown suffix is still created. It must not be null here, because
    // the loop below compares it with each slot, and an empty slot would equal a null pointer.
    ASSERT_NE(odd, nullptr);
    CControlSurfaceLayerRecord* record = surface->layerAt(0);
    EXPECT_EQ(static_cast<CObject*>(record->params[CControlSurfaceLayerRecord::kX]), x);
    EXPECT_EQ(static_cast<CObject*>(record->params[CControlSurfaceLayerRecord::kCount]), count);
    // countParam and the count slot refer to the same object, so both have to be kept in step.
    EXPECT_EQ(static_cast<CObject*>(layer->countParam), count);
    for (CUIParam* param : record->params)
        EXPECT_NE(static_cast<CObject*>(param), odd);
}

// ---------------------------------------------------------------------------------------
// Display model

TEST(CControlSurfaceVisual, SliderKnobsSetTheMarginsOfThePlot)
{
    // The margin on each side is half the knob, so that a knob at either end still fits. A 24 by
    // 16 knob leaves 300 - 24 = 276 across, starting at 12. A single horizontal slider gets no
    // margin above and below and keeps the full height of 40; three sliders lose 8 at each edge,
    // 40 - 16 = 24. The vertical row uses image 100, 16 by 24, and gives 300 - 16 = 284 by 40 - 24
    // = 16.
    const struct
    {
        const char* layer;
        int32_t image;
        int32_t w;
        int32_t h;
        double left, top, width, height;
    } rows[] = {
        {"point-count=1", 200, 24, 16, 12.0, 0.0, 276.0, 40.0},
        {"point-count=3;is-vertical=true", 100, 16, 24, 8.0, 12.0, 284.0, 16.0},
        {"point-count=3", 200, 24, 16, 12.0, 8.0, 276.0, 24.0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.layer);
        SurfaceCanvas canvas(300, 40);
        canvas.setSolidImage(static_cast<uint32_t>(row.image), row.w, row.h, 0);
        CControlSurface* surface =
            canvas.withLayer("is-slider-mode=true", std::string(row.layer) + ";is-editable=true");
        ASSERT_NE(surface, nullptr);
        EXPECT_DOUBLE_EQ(surface->plotLeft, row.left);
        EXPECT_DOUBLE_EQ(surface->plotTop, row.top);
        EXPECT_DOUBLE_EQ(surface->plotWidth, row.width);
        EXPECT_DOUBLE_EQ(surface->plotHeight, row.height);
    }
}

TEST(CControlSurfaceVisual, OutsideSliderModeThePlotIsTheWholeArea)
{
    SurfaceCanvas canvas(300, 40);
    // The knob image is the one that causes margins of 12 in slider mode, so a left edge of 0
    // shows that the mode decides and not the image.
    canvas.setSolidImage(200, 24, 16, 0);
    CControlSurface* surface = canvas.withLayer("", "point-count=1;is-editable=true");
    ASSERT_NE(surface, nullptr);
    EXPECT_DOUBLE_EQ(surface->plotLeft, 0.0);
    EXPECT_DOUBLE_EQ(surface->plotWidth, 300.0);
    EXPECT_DOUBLE_EQ(surface->plotHeight, 40.0);
    EXPECT_EQ(surface->bandCount, 0);
}

TEST(CControlSurfaceVisual, ABandIsLaidOutForEachPointOfAnEditableLayer)
{
    SurfaceCanvas canvas(300, 40);
    canvas.images({{200, 24, 16}, {202, 6, 10}, {204, 8, 10}});
    CControlSurface* surface = canvas.surface("is-slider-mode=true");
    // The probe listens before the layer is added and laid out, so the change from no band to one
    // band is its first call.
    eventtest::CProbe* counted = canvas.probe(surface, "slider-count-changed");
    ASSERT_NE(surface, nullptr);
    CControlSurfaceLayer* layer =
        canvas.layer(surface, "group", "point-count=1;is-editable=true;is-balanced=true;is-fixed-y=true;color=1");
    ASSERT_NE(layer, nullptr);
    canvas.tree.layout();
    ASSERT_EQ(surface->bandCount, 1);
    ASSERT_EQ(surface->shownPoints.size(), 1u);
    const CControlSurfaceShownPoint& shown = surface->shownPoints[0];
    // x 0 lies at the plot's left, y 0.5 halfway down.
    EXPECT_DOUBLE_EQ(shown.x, 12.0);
    EXPECT_DOUBLE_EQ(shown.y, 20.0);
    EXPECT_EQ(shown.imageIndex, 200);
    EXPECT_EQ(std::string(shown.colorName.narrowed().text8()), "CSSliderBar");
    EXPECT_TRUE(shown.isInRange);
    // The band spans the plot's width and is as high as its 10 pixel images. Centred on the
    // point's y of 20, it starts at 20 - 10 / 2 = 15.
    const CRealRect& band = surface->bandRects[0];
    EXPECT_DOUBLE_EQ(band.x, 12.0);
    EXPECT_DOUBLE_EQ(band.y, 15.0);
    EXPECT_DOUBLE_EQ(band.width, 276.0);
    EXPECT_DOUBLE_EQ(band.height, 10.0);
    EXPECT_EQ(surface->bandImages[0].imageBase, 200);
    EXPECT_EQ(surface->bandImages[0].startX, 12);
    // The end is exclusive: 12 + 276 = 288, the first pixel after the band.
    EXPECT_EQ(surface->bandImages[0].endX, 288);
    // A slot of 0 would mean that the band was never given a place to draw in.
    EXPECT_NE(surface->bandImages[0].drawSlot, 0);
    // The knob is 65 % as high as its image where it can be hit.
    EXPECT_DOUBLE_EQ(shown.hitRect.height, 16.0 * 0.65);
    EXPECT_EQ(surface->bandPoints[0], (CControlSurfacePointRef{0, 0}));

    // A rebuild with the same bands sends nothing more; the slot stays with the band.
    const int32_t slot = surface->bandImages[0].drawSlot;
    // Called directly, with nothing changed since the layout, to check that a rebuild reuses the
    // band's slot and does not take a new one each time.
    ASSERT_EQ(surface->updateShownPoints(), nullptr);
    EXPECT_EQ(surface->bandImages[0].drawSlot, slot);
    EXPECT_EQ(counted->callCount(), 1u);

    // A layer that is not editable shows its point but lays out no band.
    ASSERT_EQ(layer->setAttrText(CString("is-editable"), CString("false"), true), nullptr);
    ASSERT_EQ(surface->updateShownPoints(), nullptr);
    // Going from one band to none is a change of the count, so the probe gets its second call. The
    // point itself is still shown.
    EXPECT_EQ(surface->bandCount, 0);
    EXPECT_EQ(surface->shownPoints.size(), 1u);
    EXPECT_EQ(counted->callCount(), 2u);
}

TEST(CControlSurfaceVisual, AtMostThirtyBandsAreLaidOut)
{
    SurfaceCanvas canvas(400, 200);
    canvas.setSolidImage(100, 8, 8, 0);
    CControlSurface* surface =
        canvas.withLayer("is-slider-mode=true", "point-count=31;is-editable=true;is-vertical=true;is-balanced=true");
    ASSERT_NE(surface, nullptr);
    // One point more than the limit: the 31 points are all shown, and the band arrays stop at 30,
    // whose last entry belongs to the point with index 29.
    EXPECT_EQ(surface->shownPoints.size(), 31u);
    EXPECT_EQ(surface->bandCount, CControlSurfaceStructs::kMaxBands);
    EXPECT_EQ(surface->bandPoints[29], (CControlSurfacePointRef{0, 29}));
}

TEST(CControlSurfaceVisual, HalfPixelPositionsTakeTheShiftedImages)
{
    // Positions with a fraction of .3 or .7 take image variant 1 and those with .0 or .2 variant
    // 0. In each case imageX is the whole part, so 10.7 stays at 10 and is not rounded up to 11.
    const struct
    {
        double x;
        int32_t imageX;
        int32_t variant;
    } rows[] = {{10.3, 10, 1}, {10.7, 10, 1}, {10.2, 10, 0}, {10.0, 10, 0}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.x);
        // An area 101 pixels wide maps the range 0 to 1 onto pixels 0 to 100, so dividing by 100
        // below puts the point exactly at the wanted pixel position.
        SurfaceCanvas canvas(101, 101);
        CControlSurface* surface =
            canvas.withLayer("", "point-count=1;is-editable=true;is-fixed-x=true;is-fixed-y=true");
        ASSERT_NE(surface, nullptr);
        surface->layerAt(0)->pointAt(0).x = row.x / 100.0;
        surface->layerAt(0)->pointAt(0).y = 1.0;
        // Refreshes the display model alone. Rebuilding the layer's points would put x back to its
        // described place, as both axes are fixed.
        ASSERT_EQ(surface->updateShownPoints(), nullptr);
        ASSERT_EQ(surface->shownPoints.size(), 1u);
        EXPECT_EQ(surface->shownPoints[0].imageX, row.imageX);
        EXPECT_EQ(surface->shownPoints[0].imageIndex, row.variant);
    }
}

TEST(CControlSurfaceVisual, PointsOutsideTheRangeAreDrawnAtTheEdgeAndAnchorsAboveTheBottom)
{
    SurfaceCanvas canvas(101, 101);
    CControlSurface* surface = canvas.withLayer("", "point-count=3;is-fixed-y=true");
    ASSERT_NE(surface, nullptr);
    CControlSurfaceLayerRecord* record = surface->layerAt(0);
    // A point may overshoot 1 by a tiny amount and still count as in range: 0.000005 is accepted
    // and 0.00002 is not. Both are drawn at the last pixel, 101 - 1 = 100.
    record->pointAt(0).x = 1.000005;
    record->pointAt(1).x = 1.00002;
    record->pointAt(2).kind = CControlSurfacePoint::kKindAnchor;
    record->pointAt(2).y = 0.9;
    ASSERT_EQ(surface->updateShownPoints(), nullptr);
    ASSERT_EQ(surface->shownPoints.size(), 3u);
    EXPECT_TRUE(surface->shownPoints[0].isInRange);
    EXPECT_FALSE(surface->shownPoints[1].isInRange);
    EXPECT_DOUBLE_EQ(surface->shownPoints[0].x, 100.0);
    EXPECT_DOUBLE_EQ(surface->shownPoints[1].x, 100.0);
    EXPECT_TRUE(surface->shownPoints[2].isAnchor);
    // An anchor is drawn at a constant 15 pixels above the bottom, here at 86, whatever its own y
    // is; the 0.9 set above has no effect on it.
    EXPECT_DOUBLE_EQ(surface->shownPoints[2].y, 101.0 - 15.0);
}

TEST(CControlSurfaceVisual, ASurfaceWithoutAnySwatchStopsTheRebuild)
{
    SurfaceCanvas canvas;
    // The canvas does hold a swatch, but the surface's path leads to none and the layer names none
    // of its own, so there is nothing left to take colours from.
    CControlSurface* surface = canvas.surface("color-swatch=^none");
    ASSERT_NE(surface, nullptr);
    ASSERT_NE(canvas.layer(surface, "group", ""), nullptr);
    const std::vector<std::string> lines = pwtest::takeLines(surface->updateShownPoints());
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "Unable to locate color swatch");
}

TEST(CControlSurfaceVisual, HairlineViewsFollowTheBandsAndTakeTheirRulersAlong)
{
    SurfaceCanvas canvas(300, 120);
    canvas.setSolidImage(200, 24, 16, 0);
    CControlSurface* surface = canvas.surface("is-slider-mode=true;ruler=r0;hairlines-tag=test:label;min-max=^range");
    ASSERT_NE(surface, nullptr);
    CControlSurfaceLayer* layer = canvas.layer(surface, "group", "point-count=3;is-editable=true;is-balanced=true");
    ASSERT_NE(layer, nullptr);
    canvas.tree.layout();
    ASSERT_EQ(surface->bandCount, 3);
    EXPECT_EQ(surface->hairlineViews.size(), 3u);
    // The surface's own ruler r0 comes first, and each hairline view adds two more: 1 + 2 * 3 = 7.
    // With one band left it is 1 + 2 * 1 = 3.
    ASSERT_EQ(surface->rulers.size(), 7u);
    EXPECT_EQ(children(surface, "hairlines"), 3);
    CView* second = surface->hairlineViews[1]->find();
    ASSERT_NE(second, nullptr);
    // The view receives the surface's min-max attribute as unchanged text.
    EXPECT_EQ(text(second, "min-max"), "^range");

    ASSERT_EQ(layer->setAttrText(CString("point-count"), CString("1"), true), nullptr);
    // The new count takes effect in two steps: the rebuild drops the points, and the next layout
    // drops the bands along with their views and rulers.
    ASSERT_EQ(layer->rebuildPoints(), nullptr);
    canvas.tree.layout();
    EXPECT_EQ(surface->bandCount, 1);
    EXPECT_EQ(surface->hairlineViews.size(), 1u);
    ASSERT_EQ(surface->rulers.size(), 3u);
    EXPECT_EQ(std::string(surface->rulers[0]->fixedName.narrowed().text8()), "r0");
}

TEST(CControlSurfaceVisual, PointNumberViewsShowTheLabelsOfTheShownGroups)
{
    SurfaceCanvas canvas(200, 100);
    CControlSurface* surface =
        canvas.surface("max-point-number-shown=2;max-point-number-shown-groups=1;point-num-tag=test:label");
    ASSERT_NE(surface, nullptr);
    CControlSurfaceLayer* layer = canvas.layer(surface, "group", "point-count=3;is-balanced=true;base-point-num=A");
    ASSERT_NE(layer, nullptr);
    ASSERT_NE(canvas.add(layer, "ui:ui-param", "ui-param-x",
                         "is-simple-attr=true;simple-min-value=0;simple-max-value=1;shared-attribute-value=0"),
              nullptr);
    canvas.tree.layout();
    ASSERT_EQ(surface->pointNumberViews.size(), 3u);
    // The labels count up from the base "A". A null entry stands for a view that exists but is
    // hidden, because two numbers at most are shown although the layer has three points.
    const char* expected[] = {"A", "B", nullptr};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        CView* view = surface->pointNumberViews[static_cast<size_t>(i)]->find();
        ASSERT_NE(view, nullptr);
        if (expected[i] == nullptr) {
            EXPECT_EQ(view->getAttrInt(CString("is-hidden")), 1);
        } else {
            EXPECT_EQ(view->getAttrInt(CString("is-hidden")), 0);
            EXPECT_EQ(text(view, "title"), expected[i]);
        }
    }
}

// ---------------------------------------------------------------------------------------
// Coordinates and read-out

TEST(CControlSurfaceBase, FrequenciesReadAsNotesWithTheirDetune)
{
    // The nearest semitone gives the name and the remainder in cents the detune. For 450 Hz, 1200
    // * log2(450 / 440) is about 38.9, hence A4 and 39. The octave number changes at C, so 246.94
    // is B3 and 261.63 is C4. Zero, negative and NaN frequencies have no logarithm to work with
    // and give two empty texts.
    const struct
    {
        double frequency;
        const char* note;
        const char* detune;
    } rows[] = {
        {440.0, "A4", "0"},  {466.16, "A#4", "0"}, {261.63, "C4", "0"}, {415.3, "G#4", "0"},
        {450.0, "A4", "39"}, {27.5, "A0", "0"},    {8.1758, "C-1", "0"}, {523.25, "C5", "0"},
        {246.94, "B3", "0"}, {0.0, "", ""},       {-440.0, "", ""},     {NAN, "", ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.frequency);
        CString note;
        CString detune;
        CControlSurfaceBase::noteTexts(row.frequency, note, detune);
        EXPECT_EQ(std::string(note.narrowed().text8()), row.note);
        EXPECT_EQ(std::string(detune.narrowed().text8()), row.detune);
    }
}

TEST(CControlSurfaceBase, WithoutExportSwitchesTheReadOutOnlyClearsTheCrosshair)
{
    SurfaceCanvas canvas;
    CControlSurface* surface = canvas.surface("");
    ASSERT_NE(surface, nullptr);
    ASSERT_NE(canvas.layer(surface, "group", "point-count=1"), nullptr);
    // A marker text: if the read-out wrote this attribute, the marker would be gone.
    ASSERT_EQ(surface->setAttrText(CString("curpos-x"), CString("kept"), true), nullptr);
    // With the mouse counted as inside, the outside state cannot be the reason why the text stays.
    surface->isMouseOutside = false;
    ASSERT_EQ(surface->updateCursorReadout(), nullptr);
    EXPECT_EQ(text(surface, "curpos-x"), "kept");
    EXPECT_EQ(surface->getAttrInt(CString("curpos-hide-labels")), 1);
}

TEST(CControlSurfaceLayer, ARebuildKeepsMovedPointsOnTheAxesItDoesNotFix)
{
    SurfaceCanvas canvas;
    CControlSurface* surface = canvas.surface("");
    ASSERT_NE(surface, nullptr);
    CControlSurfaceLayer* layer = canvas.layer(surface, "group", "point-count=2;is-balanced=true;is-fixed-y=true");
    ASSERT_NE(layer, nullptr);
    CControlSurfaceLayerRecord* record = surface->layerAt(0);
    // Moves the point off its described place on both axes. Only y is fixed, so the rebuild
    // restores y to 1, the end of the balanced spread, and leaves x at 0.7.
    record->pointAt(1).x = 0.7;
    record->pointAt(1).y = 0.3;
    ASSERT_EQ(layer->rebuildPoints(), nullptr);
    EXPECT_DOUBLE_EQ(record->pointAt(1).x, 0.7);
    EXPECT_DOUBLE_EQ(record->pointAt(1).y, 1.0);
    // "is-vertical" alone moves nothing; the next rebuild spreads along x, which is not fixed.
    ASSERT_EQ(layer->setAttrText(CString("is-vertical"), CString("true"), true), nullptr);
    EXPECT_DOUBLE_EQ(record->pointAt(1).y, 1.0);
    // The spread now runs along x, so the description gives this point x 1 and y 0. The fixed y
    // drops to 0, while x is not fixed and keeps 0.7.
    ASSERT_EQ(layer->rebuildPoints(), nullptr);
    EXPECT_DOUBLE_EQ(record->pointAt(1).x, 0.7);
    EXPECT_DOUBLE_EQ(record->pointAt(1).y, 0.0);
}

TEST(CControlSurfaceVisual, RulersSpanThePlotsPixels)
{
    SurfaceCanvas canvas(300, 40);
    canvas.setSolidImage(200, 24, 16, 0);
    // The rulers and the surface refer to each other by sibling paths. The rulers are created
    // first, so their path to the surface has nothing to resolve to until it exists.
    canvas.add(nullptr, "ui:ruler", "across", "placement=top;width=full;height=10;ruled-view=^cs");
    canvas.add(nullptr, "ui:ruler", "down", "placement=left;width=10;height=full;ruled-view=^cs");
    CControlSurface* surface = canvas.surface("is-slider-mode=true;ruler=^across ^down");
    ASSERT_NE(surface, nullptr);
    ASSERT_NE(canvas.layer(surface, "group", "point-count=1;is-editable=true"), nullptr);
    canvas.tree.layout();
    // A ruler knows its direction from its own first layout.
    surface->setRulerRanges();
    auto* across = dynamic_cast<CRuler*>(surface->rulers[0]->find());
    auto* down = dynamic_cast<CRuler*>(surface->rulers[1]->find());
    ASSERT_NE(across, nullptr);
    ASSERT_NE(down, nullptr);
    ASSERT_DOUBLE_EQ(surface->plotLeft, 12.0);
    // Ranges name pixels and not edges, so the last one is left + width - 1. It is computed from
    // the surface's own plot.
    const double right = 12.0 + surface->plotWidth - 1.0;
    const double bottom = surface->plotTop + surface->plotHeight - 1.0;
    EXPECT_TRUE(across->isRangeFixed);
    EXPECT_FALSE(across->isVertical);
    EXPECT_DOUBLE_EQ(across->scale.minPos, 12.0);
    EXPECT_DOUBLE_EQ(across->scale.maxPos, right);
    EXPECT_TRUE(down->isVertical);
    // Down the screen pixel numbers grow while values shrink, so a vertical ruler has its maximum
    // at the plot's top and its minimum at the bottom pixel.
    EXPECT_DOUBLE_EQ(down->scale.maxPos, surface->plotTop);
    EXPECT_DOUBLE_EQ(down->scale.minPos, bottom);
    // A later layout of the rulers keeps the surface's ranges.
    across->queueLayout();
    canvas.tree.layout();
    EXPECT_DOUBLE_EQ(across->scale.maxPos, right);
}

TEST(CControlSurfaceVisual, ASliderOfOneSettingPlacesItsKnobAtTheValue)
{
    SurfaceCanvas canvas(300, 40);
    canvas.images({{200, 24, 16}, {202, 6, 10}, {204, 8, 10}});
    CControlSurface* surface = canvas.withLayer(
        "is-slider-mode=true;update-fps=15",
        "point-count=1;is-balanced=true;is-fixed-y=true;is-vertical=false;kind=point;is-editable=true;color=1");
    ASSERT_NE(surface, nullptr);
    // withLayer hands back the surface, so the layer is looked up by its name before a parameter
    // can be added to it.
    CControlSurfaceLayer* layer = dynamic_cast<CControlSurfaceLayer*>(surface->findChild(CString("group")));
    ASSERT_NE(layer, nullptr);
    ASSERT_NE(canvas.add(layer, "ui:ui-param", "ui-param-x",
                         "is-simple-attr=true;simple-min-value=0;simple-max-value=1;shared-attribute-value=0.8"),
              nullptr);
    // The parameter came after the first layout, so a second one is needed to carry its value to
    // the point and the knob.
    canvas.tree.layout();
    EXPECT_NE(surface->updateTimer.find(), nullptr);
    ASSERT_EQ(surface->shownPoints.size(), 1u);
    EXPECT_NEAR(surface->layerAt(0)->pointAt(0).x, 0.8, 1e-12);
    EXPECT_DOUBLE_EQ(surface->layerAt(0)->pointAt(0).y, 0.5);
    // The value 0.8 is spread over the plot's 276 pixels, the last of which is 275 steps from the
    // first: 12 + 0.8 * 275 = 232. The knob below takes the same place in whole pixels.
    EXPECT_NEAR(surface->shownPoints[0].x, 12.0 + 0.8 * 275.0, 1e-9);
    EXPECT_EQ(surface->bandKnobs[0][0], 232);
    EXPECT_EQ(surface->bandKnobs[0][1], 20);
    EXPECT_EQ(surface->isVerticalBands, 0);
}

TEST(CControlSurfaceLayer, ALayersOwnSwatchColoursItsPoints)
{
    SurfaceCanvas canvas;
    auto* own = dynamic_cast<CColorSwatch*>(canvas.add(nullptr, "ui:color-swatch", "own", ""));
    ASSERT_NE(own, nullptr);
    // The layer's colour number is the key into the swatch, so the entry for key 1 is the one that
    // a point with color=1 shows.
    own->colors.findOrInsert(1)->value = CString("Mine");
    CControlSurface* surface = canvas.withLayer("", "point-count=1;color=1;color-swatch=^^own");
    ASSERT_NE(surface, nullptr);
    ASSERT_EQ(surface->shownPoints.size(), 1u);
    EXPECT_EQ(std::string(surface->shownPoints[0].colorName.narrowed().text8()), "Mine");
    // An empty text unbinds it: the surface's swatch serves.
    CControlSurfaceLayer* layer = dynamic_cast<CControlSurfaceLayer*>(surface->findChild(CString("group")));
    ASSERT_EQ(layer->setAttrText(CString("color-swatch"), CString(""), true), nullptr);
    // Unbinding does not by itself refresh the points shown; the colour names are looked up again
    // in this rebuild.
    ASSERT_EQ(surface->updateShownPoints(), nullptr);
    EXPECT_EQ(std::string(surface->shownPoints[0].colorName.narrowed().text8()), "CSSliderBar");
}
