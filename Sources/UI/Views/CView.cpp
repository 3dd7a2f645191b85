/*
 * Carries a view from set-up to pixels. init binds the shared window data, the root and parent
 * views and the two draw slots; a root view's initChilds then runs a layout. Layout results arrive
 * in handleViewAreaUpdate, which moves the slots and the view's entry in the root view's tile
 * grid, then informs listeners and scroller. collectRedrawRequests turns updated areas into dirty
 * rectangles, and drawInTile paints one tile at a time through the virtual draw. Views under one
 * root share its grid, so detachFromParent takes a view out of it before the view goes.
 */
#include "UI/Views/CView.h"

#include <algorithm>
#include <cmath>

#include "Core/Base/RoundToInt32.h"
#include "Core/Objects/CAttrMap.h"
#include "Other/Graphics/CSectorMap.h"
#include "UI/Views/CColorSlotTable.h"
#include "UI/Windows/CWindowRenderer.h"
#include "UI/Windows/CWindowRole.h"

namespace brv {
namespace {

// Below these a view's area is too small, or the view too transparent, to draw.
constexpr double kMinDrawExtent = 0.1;
constexpr double kMinDrawOpacity = 0.001;
// From here on a view draws straight into the tile: the difference is below one 8-bit step.
constexpr double kOpaqueFrom = 0.999;
// A cross-fade pass whose weight is this or less is skipped, so a morph at its ends costs
// one draw.
constexpr double kMinMorphWeight = 0.01;
// A ratio above this shows the whole content: the scroller's last step is not worth one.
constexpr double kWholeRatio = 0.99;
// The location file of errors that pass through the placement part's layout.
constexpr const char* kPlacementSource = "Sources/UI/Views/CViewBasePlacement";

/// The handler entries of the view's own operations: each calls the virtual operation and
/// adds this file's location to a failure.
/// The handler entry of a view attribute.
template <CErrorChain* (CView::*Op)(CAttrValue&)>
CErrorChain* viewAttrThunk(CObject* object, CAttrValue& value)
{
    // The static cast is unchecked, so these entries may only be registered for types derived from
    // CView.
    if (CErrorChain* error = (static_cast<CView*>(object)->*Op)(value))
        return BRV_PASS(error, CString::emptyString);
    return nullptr;
}

/// The handler entry of a view event that cannot fail.
template <void (CView::*Op)()>
CErrorChain* viewNotifyThunk(CObject* object)
{
    (static_cast<CView*>(object)->*Op)();
    return nullptr;
}

// The handler entry of a view event that can fail and takes no attributes.
template <CErrorChain* (CView::*Op)()>
CErrorChain* viewPlainThunk(CObject* object)
{
    if (CErrorChain* error = (static_cast<CView*>(object)->*Op)())
        return BRV_PASS(error, CString::emptyString);
    return nullptr;
}

// The handler entry of a view event that can fail and reads the event's attributes.
template <CErrorChain* (CView::*Op)(CAttrMap&)>
CErrorChain* viewEventThunk(CObject* object, CAttrMap& attributes)
{
    if (CErrorChain* error = (static_cast<CView*>(object)->*Op)(attributes))
        return BRV_PASS(error, CString::emptyString);
    return nullptr;
}

/// The side of the tile grid's tiles.
constexpr int32_t kTileSize = 128;

} // namespace

CView::~CView()
{
    // Runs from last to first, so that the whole-view slot goes before slot 0, which it names as
    // its clip parent.
    for (int i = drawSlots.count() - 1; i >= 0; --i)
        delete drawSlots[i];
}

CObject* CView::create(CTypeHandlers* handlers)
{
    return withTypeHandlers(new CView(), handlers);
}

void CView::buildHandlerMap(CTypeHandlers* handlers)
{
    CViewBaseState::buildHandlerMap(handlers);
    CHandlerMap& attrs = handlers->attrHandlers;
    CHandlerMap& events = handlers->eventHandlers;
    attrs.setAttrHandler(CString("brush-set"), &viewAttrThunk<&CView::attrBrushSet>);
    attrs.setAttrHandler(CString("color"), &viewAttrThunk<&CView::attrColor>);
    attrs.setAttrHandler(CString("image-set"), &viewAttrThunk<&CView::attrImageSet>);
    attrs.setAttrHandler(CString("image-set-range"), &viewAttrThunk<&CView::attrImageSetRange>);
    attrs.setAttrHandler(CString("is-gradient-animated"), &viewAttrThunk<&CView::attrIsGradientAnimated>);
    attrs.setAttrHandler(CString("palette"), &viewAttrThunk<&CView::attrPalette>);
    // The thunk must fit the operation: viewNotifyThunk takes those returning void, viewPlainThunk
    // those returning an error, and viewEventThunk, registered through setEventHandlerWithAttrs,
    // those that also take the attribute map.
    events.setEventHandler(CString("close-window"), &viewPlainThunk<&CView::onCloseWindow>);
    events.setEventHandler(CString("dynamic-palette-updated"), &viewNotifyThunk<&CView::onDynamicPaletteUpdated>);
    events.setEventHandler(CString("gradient-timer"), &viewNotifyThunk<&CView::onGradientTimer>);
    events.setEventHandlerWithAttrs(CString("pre-close-window"), &viewEventThunk<&CView::onPreCloseWindow>);
    events.setEventHandler(CString("popup-closed"), &viewPlainThunk<&CView::onPopupClosed>);
    events.setEventHandlerWithAttrs(CString("popup-created"), &viewEventThunk<&CView::onPopupCreated>);
    events.setEventHandlerWithAttrs(CString("popup-result"), &viewEventThunk<&CView::onPopupResult>);
    events.setEventHandlerWithAttrs(CString("popup-toggle"), &viewEventThunk<&CView::onPopupToggle>);
    events.setEventHandler(CString("request-view-area-updates"),
                           &viewPlainThunk<&CView::onRequestViewAreaUpdates>);
}

CErrorChain* CView::onRequestViewAreaUpdates()
{
    // Only sets a flag: the present rectangles are not reported, and listeners first hear of the
    // next update that changes them.
    wantsAreaUpdates = true;
    return nullptr;
}

// ---------------------------------------------------------------------------------------
// Set-up and tree

CErrorChain* CView::init()
{
    if (CErrorChain* error = CViewBaseCtlEvents::init())
        return BRV_PASS(error, fullName);
    redirectGetViewAt.init(this, CString::emptyString, CString::emptyString, nullptr,
                           CString("redirect-get-view-at"));
    windowSharedData.init(this, CString("ui.window-shared-data"), CString::emptyString, nullptr,
                          CString::emptyString);
    windowSharedData.logIfMissing = true;
    isAutoRatio = getAttrBool(CString("is-auto-ratio"));
    debugArea = getAttrBool(CString("debug-area"));
    // Every view draws through the instance's scratch layers: without the shared window
    // data the view could not draw, so it is refused here rather than failing later.
    CWindowSharedData* shared = windowSharedData.getChecked();
    if (shared == nullptr)
        return BRV_ERROR(fullName, "@brvstr_CView_init_NoWindowSharedData Unable to find the window shared data "
                                   "'ui.window-shared-data'.");
    // Borrowed addresses inside the shared window data: they hold only while that object lives,
    // and the destructor leaves them alone.
    for (int i = 0; i < 3; ++i)
        scratchBitmaps[i] = &shared->scratchBitmaps[i];
    drawTileSize[0] = kTileSize;
    drawTileSize[1] = kTileSize;
    stateImageSetRange = ownImageSetRange;
    rootView = dynamic_cast<CView*>(rootPlacement);
    if (rootView == nullptr)
        return BRV_ERROR(fullName, "@brvstr_CView_init_NoRootView Unable to find root view.");
    // A view without a parent placement is a root view. Any other must have a view as its direct
    // parent in the object tree, or init fails.
    if (parentPlacement == nullptr) {
        isWindowDraggable = getAttrBool(CString("is-window-draggable"));
        parentView = nullptr;
    } else {
        parentView = dynamic_cast<CView*>(parent);
        if (parentView == nullptr)
            return BRV_ERROR(fullName, "@brvstr_CView_init_NoSectorMap Unable to find sector map.");
    }
    // Slots that already exist are kept, so a repeated init does not append a second pair.
    if (drawSlots.isEmpty()) {
        // The clip slot follows the area's clip rectangle, the whole-view slot its total
        // rectangle inside it.
        auto* clipSlot = new CViewDrawSlot();
        auto* wholeSlot = new CViewDrawSlot();
        if (clipSlot == nullptr || wholeSlot == nullptr || drawSlots.append(clipSlot) == nullptr) {
            delete clipSlot;
            delete wholeSlot;
            return BRV_ERROR(fullName, "@brvstr_CView_init_NoDrawSlots Unable to create the view's draw slots.");
        }
        // clipSlot already belongs to drawSlots here and is freed by the destructor, so a failure
        // deletes wholeSlot alone.
        if (drawSlots.append(wholeSlot) == nullptr) {
            delete wholeSlot;
            return BRV_ERROR(fullName, "@brvstr_CView_init_NoDrawSlots Unable to create the view's draw slots.");
        }
        wholeSlot->clipParent = clipSlot;
        mainDrawSlot = 1;
    }
    if (CErrorChain* error = initResources())
        return BRV_PASS(error, fullName);
    return nullptr;
}

CErrorChain* CView::initContent()
{
    // The qualified call goes straight to CObject: an initContent override added to one of the
    // parts in between would not run from here.
    if (CErrorChain* error = CObject::initContent())
        return BRV_PASS(error, fullName);
    if (CErrorChain* error = updateCompactSize())
        return BRV_PASS(error, fullName);
    return nullptr;
}

CErrorChain* CView::initChilds()
{
    if (CErrorChain* error = CViewBaseState::initChilds())
        return BRV_PASS(error, fullName);
    if (isScrollable) {
        scrollerBarH.init(this, CString(".scroller-h.bar"), CString::emptyString, nullptr, CString::emptyString);
        scrollerBarV.init(this, CString(".scroller-v.bar"), CString::emptyString, nullptr, CString::emptyString);
    }
    // Only the root starts the layout, since its pass covers the tree. "content-ready" follows it,
    // so the window hears of the content when the rectangles are set; a failure of either step
    // returns before this view's "view-ready".
    if (parentPlacement == nullptr && area != nullptr) {
        if (CErrorChain* error = area->performLayout()) {
            error = CErrorChain::add(error, CString(kPlacementSource), __LINE__, fullName, CString::emptyString);
            return BRV_PASS(error, fullName);
        }
        if (CObject* window = getWindowRenderer())
            if (CErrorChain* error = window->runEvent(CString("content-ready")))
                return BRV_PASS(error, fullName);
    }
    if (CErrorChain* error = sendEvent(CString("view-ready")))
        return BRV_PASS(error, fullName);
    return nullptr;
}

void CView::detachFromParent()
{
    releaseResources();
    // The view is listed in the tiles under the clip rectangle of its last update; a view
    // whose init stopped before it had a root view or an area was never listed.
    if (area != nullptr)
        if (CSectorMap* map = windowSectorMap())
            map->removeView(this, lastClipRect);
    // Comes last because the steps above still use the view's area and its root view's grid.
    CObject::detachFromParent();
}

// Null until init has found the root view, and also while that root has no grid, so callers test
// the result.
CSectorMap* CView::windowSectorMap()
{
    return rootView != nullptr ? rootView->sectorMap : nullptr;
}

// The name is read from the root view and looked up again on each call, so no pointer to a window
// is kept here. Callers that need a certain type cast the result.
CObject* CView::getWindowRenderer()
{
    const CString& name = rootAsView()->getAttrString(CString("window"));
    return name.isEmpty() ? nullptr : findObject(name);
}

// ---------------------------------------------------------------------------------------
// Roles

bool CView::isDisabled()
{
    // One disabled ancestor is enough, so a disabled panel covers its whole content without
    // changing the children's own flags. The walk stops at the root view, whose parentPlacement is
    // null; a popup's root therefore takes nothing from the view it hangs below.
    for (CViewBasePlacement* view = this; view != nullptr; view = view->parentPlacement)
        if (view->CViewBasePlacement::isDisabled)
            return true;
    return false;
}

uint64_t CView::ownerWindow()
{
    auto* role = dynamic_cast<CWindowRole*>(getWindowRenderer());
    return role != nullptr ? role->topWindowHandle() : 0;
}

// Counts all child objects, not just views. childView answers null for an index whose child is no
// view or is a root view, so a loop over the count must test each result.
int32_t CView::childCount() const
{
    return children.count();
}

CSectorView* CView::childView(int32_t index) const
{
    // A root view hanging below (a popup's) belongs to another window's grid.
    auto* child = dynamic_cast<CView*>(children[index]);
    return child != nullptr && child->parentPlacement != nullptr ? child : nullptr;
}

CSectorView* CView::redirectViewAt() const
{
    return const_cast<CView*>(this)->redirectGetViewAt.find();
}

// ---------------------------------------------------------------------------------------
// Layout results and redraw requests

CErrorChain* CView::handleViewAreaUpdate(const CRealRect& total, const CRealRect& clip)
{
    if (CErrorChain* error = CViewAreaUpdateHandler::handleViewAreaUpdate(total, clip))
        return BRV_PASS(error, fullName);
    // mainDrawSlot stays 0 until init has both slots, so an update arriving earlier leaves the
    // slots alone.
    if (drawSlots.count() > mainDrawSlot && mainDrawSlot > 0) {
        // Slot 0 is updated first because the other slots are clipped by it; in another order they
        // would be cut to the previous clip rectangle.
        drawSlots[0]->requestedRect = clip;
        drawSlots[0]->update();
        drawSlots[mainDrawSlot]->requestedRect = total;
        drawSlots[mainDrawSlot]->update();
        for (int i = 2; i < drawSlots.count(); ++i)
            drawSlots[i]->update();
    }
    // The grid lists the view under the clip rectangle it was last given, so the move must run
    // before lastClipRect is overwritten. detachFromParent later removes the view by the same
    // value.
    if (CSectorMap* map = windowSectorMap())
        map->moveView(this, lastClipRect, clip);
    // Both rectangles count: when content scrolls, the total rectangle can move from y = 0 to y =
    // -50 while the clip rectangle stays the same, and that is still a change.
    const bool changed = !isSameRect(clip, lastClipRect) || !isSameRect(total, lastTotalRect);
    lastClipRect = clip;
    lastTotalRect = total;
    // Runs for each update of a root view, even when neither rectangle has changed.
    if (parentPlacement == nullptr)
        if (auto* renderer = dynamic_cast<CWindowRenderer*>(getWindowRenderer()))
            if (CErrorChain* error = renderer->runEvent(CString("update-window-bounds")))
                return BRV_PASS(error, fullName);
    if (changed && wantsAreaUpdates)
        if (CErrorChain* error = sendEvent(CString("view-area-update")))
            return BRV_PASS(error, fullName);
    if (!isScrollable)
        return nullptr;
    // The ratios and offsets are brought up to date first, so listeners of "update-scroller" find
    // the new values in the attributes.
    if (isAutoRatio)
        if (CErrorChain* error = updateAutoRatio())
            return BRV_PASS(error, fullName);
    if (CErrorChain* error = sendUpdateScroller())
        return BRV_PASS(error, fullName);
    return nullptr;
}

CErrorChain* CView::updateAutoRatio()
{
    const double compactWidth = area->value(CViewArea::kCompactWidth);
    const double compactHeight = area->value(CViewArea::kCompactHeight);
    // Content narrower than one pixel counts as wholly visible, which also keeps a zero compact
    // width out of the division. Otherwise the ratio is the visible share: a clip width of 200
    // over a compact width of 800 gives 0.25, and 300 over 200 gives 1.5, clamped below to 1.
    double ratioX = compactWidth < 1.0 ? 1.0 : area->clipRect.width / compactWidth;
    double ratioY = compactHeight < 1.0 ? 1.0 : area->clipRect.height / compactHeight;
    const double offsetX = getAttrReal(CString("offset-x"));
    const double offsetY = getAttrReal(CString("offset-y"));
    ratioX = std::clamp(ratioX, 0.0, 1.0);
    ratioY = std::clamp(ratioY, 0.0, 1.0);
    // A ratio of 0.995 becomes 1, which leaves an offset no room above 0.
    if (ratioX > kWholeRatio)
        ratioX = 1.0;
    if (ratioY > kWholeRatio)
        ratioY = 1.0;
    if (CErrorChain* error = setAttrReal(CString("ratio-x"), ratioX, true))
        return BRV_PASS(error, fullName);
    if (CErrorChain* error = setAttrReal(CString("ratio-y"), ratioY, true))
        return BRV_PASS(error, fullName);
    // The offset is a share of the content too, so offset and ratio together may not pass 1: with
    // a ratio of 0.25 an offset of 0.9 is pulled back to 0.75. Only the upper end is limited here.
    if (offsetX > 1.0 - ratioX)
        if (CErrorChain* error = setAttrReal(CString("offset-x"), 1.0 - ratioX, true))
            return BRV_PASS(error, fullName);
    if (offsetY > 1.0 - ratioY)
        if (CErrorChain* error = setAttrReal(CString("offset-y"), 1.0 - ratioY, true))
            return BRV_PASS(error, fullName);
    return nullptr;
}

CErrorChain* CView::sendUpdateScroller()
{
    if (CErrorChain* error = sendEvent(CString("update-scroller")))
        return BRV_PASS(error, fullName);
    return nullptr;
}

CErrorChain* CView::updateLayout()
{
    if (area == nullptr)
        return nullptr;
    if (CErrorChain* error = area->performLayout()) {
        error = CErrorChain::add(error, CString(kPlacementSource), __LINE__, fullName, CString::emptyString);
        return BRV_PASS(error, fullName);
    }
    // The layout can slide the view under a pointer that stands still, so the hover is checked
    // against the last recorded pointer position. It is updated only when the lookup finds this
    // very view, not a child or a view above it.
    CWindowSharedData* shared = windowSharedData.find();
    if (shared == nullptr)
        return nullptr;
    if (shared->findViewAt(shared->inputState.x, shared->inputState.y, false) != this)
        return nullptr;
    if (CErrorChain* error = shared->updateHover(this))
        return BRV_PASS(error, fullName);
    return nullptr;
}

// Unlike updateLayout, leaves the hover state as it is.
CErrorChain* CView::performLayout()
{
    if (area == nullptr)
        return nullptr;
    if (CErrorChain* error = area->performLayout())
        return BRV_PASS(error, fullName);
    return nullptr;
}

void CView::collectRedrawRequests(CSectorMap& grid)
{
    // A view without an area has no layout table to read, so it adds nothing to the grid.
    if (area == nullptr)
        return;
    CLayoutValueTable& table = *area->valueTable;
    const CLayoutAreaList* updated = table.list(CLayoutValueTable::kUpdated);
    if (updated == nullptr)
        return;
    for (CViewArea* entry : *updated) {
        // Areas handled by something other than a view request no redraw; their entries still go
        // when the list is cleared.
        auto* view = dynamic_cast<CView*>(entry->updateHandler);
        if (view == nullptr)
            continue;
        // With isWholeDirty set, or with no partial rectangles, the whole clip rectangle is
        // requested. A view with two dirtyRects and no whole flag adds just those two.
        if (view->isWholeDirty || view->dirtyRects.isEmpty()) {
            grid.addDirtyRect(entry->clipRect, view);
        } else {
            for (const CRealRect& rect : view->dirtyRects)
                grid.addDirtyRect(rect, view);
        }
        // Both marks are reset once requested; left standing, they would be requested again at the
        // view's next update.
        view->isWholeDirty = false;
        view->dirtyRects.resize(0);
    }
    // Cleared only after the loop, which walks this same list.
    table.clear(CLayoutValueTable::kUpdated);
}

// ---------------------------------------------------------------------------------------
// Drawing

bool CView::isDrawnInFrame(uint32_t frame)
{
    // Frame numbers are expected to rise. Asked for 7, 7 and 8, the view runs checkDrawInFrame for
    // the first 7 and for 8; a later question about 6 gets the answer for 8.
    if (frame > lastDrawTestFrame) {
        lastDrawTestFrame = frame;
        drawnInFrame = checkDrawInFrame(frame);
    }
    return drawnInFrame;
}

bool CView::checkDrawInFrame(uint32_t)
{
    return true;
}

void CView::draw()
{
}

void CView::selectColorState(const CString& colorState)
{
    // A borrowed table's rows are its owner's to choose.
    if (colorSlots != nullptr && !isColorShared)
        colorSlots->selectRow(colorState);
}

// The area must exist: drawInTile returns early without one. out is written only when the result
// is true.
bool CView::debugRectInTile(const CPixelRect& clip, CPixelRect& out) const
{
    const CRealRect& rect = area->clipRect;
    if (rect.isEmpty() || clip.width <= 0 || clip.height <= 0)
        return false;
    const int32_t left = drawTileOrigin[0];
    const int32_t top = drawTileOrigin[1];
    // Each edge is rounded to a tenth of a pixel, then to a whole one, clamped to the tile and
    // made relative to it. In column 1, whose left is 128, a rectangle from x = 100 to 200 gives
    // x0 = 0 and x1 = 72.
    const int32_t x0 = std::clamp(roundToInt32(roundHalfAway(rect.x * 10.0) / 10.0, 0), left, left + 128) - left;
    const int32_t y0 = std::clamp(roundToInt32(roundHalfAway(rect.y * 10.0) / 10.0, 0), top, top + 128) - top;
    // The far edge is rounded from x + width rather than from the width alone, so two views that
    // touch share the same pixel edge.
    const int32_t x1 =
        std::clamp(roundToInt32(roundHalfAway((rect.x + rect.width) * 10.0) / 10.0, 0), left, left + 128) - left;
    const int32_t y1 =
        std::clamp(roundToInt32(roundHalfAway((rect.y + rect.height) * 10.0) / 10.0, 0), top, top + 128) - top;
    const int32_t cx0 = std::max(x0, clip.x);
    const int32_t cy0 = std::max(y0, clip.y);
    const int32_t cx1 = std::min(x1, clip.x + clip.width);
    const int32_t cy1 = std::min(y1, clip.y + clip.height);
    // A rectangle wholly outside the tile ends here too: clamping brings both of its edges to the
    // same side, which leaves no extent.
    if (cx1 <= cx0 || cy1 <= cy0)
        return false;
    out = CPixelRect{cx0, cy0, cx1 - cx0, cy1 - cy0};
    return true;
}

void CView::drawInTile(CLinearBitmap& tile, int32_t column, int32_t row, const CPixelRect& clip, CLinearBitmap* scratch)
{
    // The comparisons are negated so that a NaN extent or opacity also returns without drawing.
    if (area == nullptr || !(area->clipRect.width > kMinDrawExtent) || !(area->clipRect.height > kMinDrawExtent) ||
        !(totalOpacity >= kMinDrawOpacity))
        return;
    // draw takes no arguments and reads this context from the fields, so all of it must be set
    // before the first draw call.
    drawTarget = &tile;
    drawTile[0] = column;
    drawTile[1] = row;
    drawTileOrigin[0] = 128 * column;
    drawTileOrigin[1] = 128 * row;
    drawClip = clip;
    // A translucent view is drawn at full strength over a copy of the tile, and the result is
    // blended back at the end with totalOpacity. Where the view paints nothing, the copy still
    // equals the tile, so the blend leaves those pixels as they were.
    const bool translucent = totalOpacity < kOpaqueFrom && scratch != nullptr;
    if (translucent) {
        scratch[0].copyRect(tile, clip);
        drawTarget = &scratch[0];
    }
    // Walks the ancestors once per tile and keeps the answer for the draw calls below.
    isDisabledForDraw = isDisabled();
    // Without a running morph, or without scratch bitmaps to blend in, one draw with the current
    // look is enough.
    if (!visualMorphRunning || scratch == nullptr) {
        stateImageSetRange = currentVisual.imageSetRange;
        selectColorState(currentVisual.colorState);
        draw();
    } else {
        // base is the tile, or scratch[0] for a translucent view, so the cross-fade is finished
        // before the opacity is applied. The three scratch bitmaps must be distinct, since all of
        // them can be in use at once.
        CLinearBitmap* base = drawTarget;
        const double fraction = clampUnit(morphProgress);
        CLinearBitmap& sourceScratch = scratch[1];
        CLinearBitmap& targetScratch = scratch[2];
        // The weights add up to 1, so at least one look is drawn. At 0.005 only the source is
        // drawn, at 0.995 only the target, and at 0.25 both, the source weighing 0.75.
        const bool drawsSource = 1.0 - fraction > kMinMorphWeight;
        const bool drawsTarget = fraction > kMinMorphWeight;
        // A look is drawn over a copy of what lies below; the target look's background is the
        // blend of the source look, written to its scratch by the blend itself. A look too
        // faint to draw needs no copy.
        if (drawsSource) {
            sourceScratch.copyRect(*base, clip);
            drawTarget = &sourceScratch;
            stateImageSetRange = currentVisual.imageSetRange;
            selectColorState(currentVisual.colorState);
            draw();
            base->blendRectAndCopy(sourceScratch, 1.0 - fraction, clip, drawsTarget ? &targetScratch : nullptr);
        } else if (drawsTarget) {
            // No source blend has filled the target's scratch in this case, so it takes its
            // background straight from base.
            targetScratch.copyRect(*base, clip);
        }
        // Set even when the target look is too faint to draw, so the range left after a morphing
        // draw is the target's.
        stateImageSetRange = targetVisual.imageSetRange;
        if (drawsTarget) {
            drawTarget = &targetScratch;
            selectColorState(targetVisual.colorState);
            draw();
            base->blendRect(targetScratch, fraction, clip);
        }
        // Returns to the composed picture; the outline below would otherwise go to a look's
        // scratch bitmap that has already been blended.
        drawTarget = base;
    }
    CPixelRect outline;
    // Drawn before the opacity blend, so the outline of a translucent view fades with it.
    if (debugArea && debugRectInTile(clip, outline))
        drawTarget->xorRect(outline, 255, 255, 255, 64);
    if (translucent)
        tile.blendRect(scratch[0], totalOpacity, clip);
}

} // namespace brv
