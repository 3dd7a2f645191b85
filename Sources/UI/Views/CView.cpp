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


const char* const kIgnoredEvents[] = {
    "mouse-press",  "mouse-release", "mouse-press-r",  "mouse-release-r", "mouse-xbutton-press",
    "mouse-xbutton-release", "mouse-cancel", "mouse-cancel-r", "mouse-move", "mouse-wheel",
    "mouse-enter",  "mouse-exit",    "mouse-top-exit", "focus",           "blur",
    "key-press",    "key-release",   "popup-created",  "popup-closed",
};

/// The handler entry of a view attribute: calls the virtual operation and adds this file's
/// location to a failure.
template <CErrorChain* (CView::*Op)(CAttrValue&)>
CErrorChain* viewAttrThunk(CObject* object, CAttrValue& value)
{
    if (CErrorChain* error = (static_cast<CView*>(object)->*Op)(value))
        return BRV_PASS(error, CString::emptyString);
    return nullptr;
}

/// The handler entry of a view event that cannot fail.
template <void (CView::*Op)()>
CErrorChain* viewEventThunk(CObject* object)
{
    (static_cast<CView*>(object)->*Op)();
    return nullptr;
}

bool readFlag(CObject* object, const char* name)
{
    return object->getAttrBool(CString(name));
}


} // namespace

CView::~CView()
{
    for (int i = drawSlots.count() - 1; i >= 0; --i)
        delete drawSlots[i];
}

CObject* CView::create(CTypeHandlers* handlers)
{
    return withTypeHandlers(new CView(), handlers);
}

void CView::buildHandlerMap(CTypeHandlers* handlers)
{
    CViewBasePlacement::buildHandlerMap(handlers);
    for (const char* event : kIgnoredEvents)
        handlers->eventHandlers.setEventHandlerWithAttrs(CString(event), &CView::onIgnoredEvent);
    handlers->attrHandlers.setAttrHandler(CString("brush-set"), &viewAttrThunk<&CView::attrBrushSet>);
    handlers->attrHandlers.setAttrHandler(CString("color"), &viewAttrThunk<&CView::attrColor>);
    handlers->attrHandlers.setAttrHandler(CString("image-set"), &viewAttrThunk<&CView::attrImageSet>);
    handlers->attrHandlers.setAttrHandler(CString("image-set-range"), &viewAttrThunk<&CView::attrImageSetRange>);
    handlers->attrHandlers.setAttrHandler(CString("is-gradient-animated"),
                                          &viewAttrThunk<&CView::attrIsGradientAnimated>);
    handlers->attrHandlers.setAttrHandler(CString("palette"), &viewAttrThunk<&CView::attrPalette>);
    handlers->eventHandlers.setEventHandler(CString("close-window"), &CView::onCloseWindow);
    handlers->eventHandlers.setEventHandler(CString("dynamic-palette-updated"),
                                            &viewEventThunk<&CView::onDynamicPaletteUpdated>);
    handlers->eventHandlers.setEventHandler(CString("gradient-timer"), &viewEventThunk<&CView::onGradientTimer>);
    handlers->eventHandlers.setEventHandlerWithAttrs(CString("pre-close-window"), &CView::onPreCloseWindow);
    handlers->eventHandlers.setEventHandler(CString("request-view-area-updates"), &CView::onRequestViewAreaUpdates);
}

CErrorChain* CView::onRequestViewAreaUpdates(CObject* object)
{
    static_cast<CView*>(object)->wantsAreaUpdates = true;
    return nullptr;
}

CErrorChain* CView::onIgnoredEvent(CObject*, CAttrMap&)
{
    return nullptr;
}

CErrorChain* CView::onPreCloseWindow(CObject* object, CAttrMap& attributes)
{
    auto* view = static_cast<CView*>(object);
    if (CErrorChain* error = view->answerWindowClose(attributes))
        return BRV_PASS(error, CString::emptyString);
    return nullptr;
}

CErrorChain* CView::onCloseWindow(CObject* object)
{
    CObject* renderer = static_cast<CView*>(object)->getWindowRenderer();
    if (renderer == nullptr)
        return nullptr;
    if (CErrorChain* error = renderer->runEvent(CString("close-window")))
        return BRV_PASS(error, CString::emptyString);
    return nullptr;
}

CErrorChain* CView::answerWindowClose(CAttrMap& attributes)
{
    int32_t queueId = 0;
    if (!attributes.findOrInsertValue("queue-id").getInt(queueId))
        queueId = 0;
    const CString closerName = attributes.findOrInsertValue("window-closer").getText();
    CObject* closer = nullptr;
    if (CErrorChain* error = findObjectChecked(&closer, closerName))
        return BRV_PASS(error, fullName);
    CAttrMap answer;
    answer.findOrInsertValue("queue-id").setInt(queueId);
    answer.findOrInsertValue("window").setText(fullName);
    if (CErrorChain* error = closer->runEvent(CString("confirm-close-window"), answer))
        return BRV_PASS(error, fullName);
    return nullptr;
}

// ---------------------------------------------------------------------------------------
// Set-up and tree

CErrorChain* CView::init()
{
    if (CErrorChain* error = CViewBasePlacement::init())
        return BRV_PASS(error, fullName);
    windowSharedData.init(this, CString("ui.window-shared-data"), CString::emptyString, nullptr,
                          CString::emptyString);
    windowSharedData.logIfMissing = true;
    isAutoRatio = readFlag(this, "is-auto-ratio");
    debugArea = readFlag(this, "debug-area");
    clickThrough = readFlag(this, "is-click-through");
    focusable = readFlag(this, "is-focusable");
    intercepting = readFlag(this, "is-intercepting");
    interceptingAllowChilds = readFlag(this, "is-intercepting-allow-childs");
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
    if (CErrorChain* error = CObject::initContent())
        return BRV_PASS(error, fullName);
    if (CErrorChain* error = updateCompactSize())
        return BRV_PASS(error, fullName);
    return nullptr;
}

CErrorChain* CView::initChilds()
{
    if (CErrorChain* error = CObject::initChilds())
        return BRV_PASS(error, fullName);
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
    // The view is listed in the tiles under the clip rectangle of its last update.
    if (CSectorMap* map = windowSectorMap())
        map->removeView(this, lastClipRect);
    CObject::detachFromParent();
}

CView* CView::parentAsView() const
{
    return dynamic_cast<CView*>(parentPlacement);
}

CView* CView::rootAsView()
{
    auto* root = dynamic_cast<CView*>(rootPlacement);
    return root != nullptr ? root : this;
}

CSectorMap* CView::windowSectorMap()
{
    return rootPlacement != nullptr ? rootPlacement->sectorMap : nullptr;
}

CObject* CView::getWindowRenderer()
{
    const CString& name = rootAsView()->getAttrString(CString("window"));
    return name.isEmpty() ? nullptr : findObject(name);
}

uint64_t CView::getWindow()
{
    auto* role = dynamic_cast<CWindowRole*>(getWindowRenderer());
    return role != nullptr ? role->topWindowHandle() : 0;
}

// ---------------------------------------------------------------------------------------
// Roles

CObject* CView::parentView()
{
    return parentAsView();
}

CObject* CView::rootView()
{
    return rootAsView();
}

bool CView::isDisabled()
{
    for (CViewBasePlacement* view = this; view != nullptr; view = view->parentPlacement)
        if (view->CViewBasePlacement::isDisabled)
            return true;
    return false;
}

bool CView::isFocusable()
{
    return focusable;
}

uint64_t CView::ownerWindow()
{
    return getWindow();
}

bool CView::showErrorPopup(CErrorChain* error, const CString&, bool)
{
    if (error == nullptr)
        return false;
    CErrorChain::logAndFree(error);
    return true;
}

CSectorView* CView::parentView() const
{
    return parentAsView();
}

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
    auto* self = const_cast<CView*>(this);
    const CString& path = self->getAttrString(CString("redirect-get-view-at"));
    if (path.isEmpty())
        return nullptr;
    return dynamic_cast<CView*>(self->findObject(path));
}

// ---------------------------------------------------------------------------------------
// Layout results and redraw requests

CErrorChain* CView::handleViewAreaUpdate(const CRealRect& total, const CRealRect& clip)
{
    if (CErrorChain* error = CViewAreaUpdateHandler::handleViewAreaUpdate(total, clip))
        return BRV_PASS(error, fullName);
    if (drawSlots.count() > mainDrawSlot && mainDrawSlot > 0) {
        drawSlots[0]->requestedRect = clip;
        drawSlots[0]->update();
        drawSlots[mainDrawSlot]->requestedRect = total;
        drawSlots[mainDrawSlot]->update();
        for (int i = 2; i < drawSlots.count(); ++i)
            drawSlots[i]->update();
    }
    if (CSectorMap* map = windowSectorMap())
        map->moveView(this, lastClipRect, clip);
    const bool changed = !isSameRect(clip, lastClipRect) || !isSameRect(total, lastTotalRect);
    lastClipRect = clip;
    lastTotalRect = total;
    if (parentPlacement == nullptr)
        if (auto* renderer = dynamic_cast<CWindowRenderer*>(getWindowRenderer()))
            if (CErrorChain* error = renderer->runEvent(CString("update-window-bounds")))
                return BRV_PASS(error, fullName);
    if (changed && wantsAreaUpdates)
        if (CErrorChain* error = sendEvent(CString("view-area-update")))
            return BRV_PASS(error, fullName);
    if (!isScrollable)
        return nullptr;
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
    double ratioX = compactWidth < 1.0 ? 1.0 : area->clipRect.width / compactWidth;
    double ratioY = compactHeight < 1.0 ? 1.0 : area->clipRect.height / compactHeight;
    const double offsetX = getAttrReal(CString("offset-x"));
    const double offsetY = getAttrReal(CString("offset-y"));
    ratioX = std::clamp(ratioX, 0.0, 1.0);
    ratioY = std::clamp(ratioY, 0.0, 1.0);
    if (ratioX > kWholeRatio)
        ratioX = 1.0;
    if (ratioY > kWholeRatio)
        ratioY = 1.0;
    if (CErrorChain* error = setAttrReal(CString("ratio-x"), ratioX, true))
        return BRV_PASS(error, fullName);
    if (CErrorChain* error = setAttrReal(CString("ratio-y"), ratioY, true))
        return BRV_PASS(error, fullName);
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
    CWindowSharedData* shared = windowSharedData.find();
    if (shared == nullptr)
        return nullptr;
    if (shared->findViewAt(shared->inputState.x, shared->inputState.y, false) != this)
        return nullptr;
    if (CErrorChain* error = shared->updateHover(this))
        return BRV_PASS(error, fullName);
    return nullptr;
}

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
    if (area == nullptr)
        return;
    CLayoutValueTable& table = *area->valueTable;
    const CLayoutAreaList* updated = table.list(CLayoutValueTable::kUpdated);
    if (updated == nullptr)
        return;
    for (CViewArea* entry : *updated) {
        auto* view = dynamic_cast<CView*>(entry->updateHandler);
        if (view == nullptr)
            continue;
        if (view->isWholeDirty || view->dirtyRects.isEmpty()) {
            grid.addDirtyRect(entry->clipRect, view);
        } else {
            for (const CRealRect& rect : view->dirtyRects)
                grid.addDirtyRect(rect, view);
        }
        view->isWholeDirty = false;
        view->dirtyRects.resize(0);
    }
    table.clear(CLayoutValueTable::kUpdated);
}

// ---------------------------------------------------------------------------------------
// Drawing

bool CView::isDrawnInFrame(uint32_t frame)
{
    if (lastDrawTestFrame != frame || frame == 0) {
        lastDrawTestResult = prepareDraw(frame);
        lastDrawTestFrame = frame;
    }
    return lastDrawTestResult;
}

bool CView::prepareDraw(uint32_t)
{
    return true;
}

void CView::draw(CViewDrawContext&)
{
}

void CView::selectColorState(const CString& colorState)
{
    // A borrowed table's rows are its owner's to choose.
    if (colorSlots != nullptr && !isColorShared)
        colorSlots->selectRow(colorState);
}

bool CView::debugRectInTile(const CPixelRect& clip, CPixelRect& out) const
{
    const CRealRect& rect = area->clipRect;
    if (rect.isEmpty() || clip.width <= 0 || clip.height <= 0)
        return false;
    const int32_t left = drawContext.originX;
    const int32_t top = drawContext.originY;
    const int32_t x0 = std::clamp(roundToInt32(roundHalfAway(rect.x * 10.0) / 10.0, 0), left, left + 128) - left;
    const int32_t y0 = std::clamp(roundToInt32(roundHalfAway(rect.y * 10.0) / 10.0, 0), top, top + 128) - top;
    const int32_t x1 =
        std::clamp(roundToInt32(roundHalfAway((rect.x + rect.width) * 10.0) / 10.0, 0), left, left + 128) - left;
    const int32_t y1 =
        std::clamp(roundToInt32(roundHalfAway((rect.y + rect.height) * 10.0) / 10.0, 0), top, top + 128) - top;
    const int32_t cx0 = std::max(x0, clip.x);
    const int32_t cy0 = std::max(y0, clip.y);
    const int32_t cx1 = std::min(x1, clip.x + clip.width);
    const int32_t cy1 = std::min(y1, clip.y + clip.height);
    if (cx1 <= cx0 || cy1 <= cy0)
        return false;
    out = CPixelRect{cx0, cy0, cx1 - cx0, cy1 - cy0};
    return true;
}

void CView::drawInTile(CLinearBitmap& tile, int32_t column, int32_t row, const CPixelRect& clip, CLinearBitmap* scratch)
{
    if (area == nullptr || !(area->clipRect.width > kMinDrawExtent) || !(area->clipRect.height > kMinDrawExtent) ||
        !(totalOpacity >= kMinDrawOpacity))
        return;
    drawContext.target = &tile;
    drawContext.tileColumn = column;
    drawContext.tileRow = row;
    drawContext.originX = 128 * column;
    drawContext.originY = 128 * row;
    drawContext.clip = clip;
    const bool translucent = totalOpacity < kOpaqueFrom && scratch != nullptr;
    if (translucent) {
        scratch[0].copyRect(tile, clip);
        drawContext.target = &scratch[0];
    }
    drawContext.isDisabledForDraw = isDisabled();
    if (!morphActive || scratch == nullptr) {
        currentImageSetRange = morphSource.imageSetRange;
        selectColorState(morphSource.colorState);
        draw(drawContext);
    } else {
        CLinearBitmap* base = drawContext.target;
        const double fraction = clampUnit(morphFraction);
        CLinearBitmap& sourceScratch = scratch[1];
        CLinearBitmap& targetScratch = scratch[2];
        sourceScratch.copyRect(*base, clip);
        drawContext.target = &sourceScratch;
        currentImageSetRange = morphSource.imageSetRange;
        if (1.0 - fraction > kMinMorphWeight) {
            selectColorState(morphSource.colorState);
            draw(drawContext);
            base->blendRect(sourceScratch, 1.0 - fraction, clip);
        }
        targetScratch.copyRect(*base, clip);
        drawContext.target = &targetScratch;
        currentImageSetRange = morphTarget.imageSetRange;
        if (fraction > kMinMorphWeight) {
            selectColorState(morphTarget.colorState);
            draw(drawContext);
            base->blendRect(targetScratch, fraction, clip);
        }
        drawContext.target = base;
    }
    CPixelRect outline;
    if (debugArea && debugRectInTile(clip, outline))
        drawContext.target->xorRect(outline, 255, 255, 255, 64);
    if (translucent)
        tile.blendRect(scratch[0], totalOpacity, clip);
}

} // namespace brv
