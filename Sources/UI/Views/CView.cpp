#include "UI/Views/CView.h"

#include <algorithm>
#include <cmath>

#include "Core/Base/RoundToInt32.h"
#include "Core/Objects/CAttrMap.h"
#include "Other/Graphics/CSectorMap.h"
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

const char* const kIgnoredEvents[] = {
    "mouse-press",  "mouse-release", "mouse-press-r",  "mouse-release-r", "mouse-xbutton-press",
    "mouse-xbutton-release", "mouse-cancel", "mouse-cancel-r", "mouse-move", "mouse-wheel",
    "mouse-enter",  "mouse-exit",    "mouse-top-exit", "focus",           "blur",
    "key-press",    "key-release",   "popup-created",  "popup-closed",
};

bool readFlag(CObject* object, const char* name)
{
    return object->getAttrBool(CString(name));
}


} // namespace

CView::~CView()
{
    delete ownedSectorMap;
}

CObject* CView::create(CTypeHandlers* handlers)
{
    return withTypeHandlers(new CView(), handlers);
}

void CView::buildHandlerMap(CTypeHandlers* handlers)
{
    CObject::buildHandlerMap(handlers);
    handlers->attrHandlers.setAttrHandler(CString("opacity"), &CView::onAttrOpacity);
    for (const char* event : kIgnoredEvents)
        handlers->eventHandlers.setEventHandlerWithAttrs(CString(event), &CView::onIgnoredEvent);
    handlers->eventHandlers.setEventHandlerWithAttrs(CString("pre-close-window"), &CView::onPreCloseWindow);
    handlers->eventHandlers.setEventHandler(CString("close-window"), &CView::onCloseWindow);
}

CErrorChain* CView::onAttrOpacity(CObject* object, CAttrValue&)
{
    auto* view = static_cast<CView*>(object);
    view->updateTotalOpacity();
    if (view->state >= 1)
        view->invalidate();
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
    if (CErrorChain* error = CObject::init())
        return BRV_PASS(error, fullName);
    isRootView = readFlag(this, "is-root-view");
    zIndexValue = getAttrInt(CString("z-index"));
    CView* parentViewObject = parentAsView();
    dynamic = (readFlag(this, "is-dynamic") || (parentViewObject != nullptr && parentViewObject->dynamic)) &&
              !readFlag(this, "is-force-non-dynamic");
    decorative = readFlag(this, "is-decorative");
    debugArea = readFlag(this, "debug-area");
    clickThrough = readFlag(this, "is-click-through");
    focusable = readFlag(this, "is-focusable");
    intercepting = readFlag(this, "is-intercepting");
    interceptingAllowChilds = readFlag(this, "is-intercepting-allow-childs");
    updateTotalOpacity();
    if (isRootView && ownedSectorMap == nullptr)
        ownedSectorMap = new CSectorMap();
    return nullptr;
}

CErrorChain* CView::initChilds()
{
    if (CErrorChain* error = CObject::initChilds())
        return BRV_PASS(error, fullName);
    if (!isRootView)
        return nullptr;
    CObject* renderer = getWindowRenderer();
    if (renderer == nullptr)
        return nullptr;
    // A root view of fixed size (the editor rectangle) fills it while no layout has given
    // the window another: its window then opens at that size.
    const double fixedWidth = getAttrReal(CString("width"));
    const double fixedHeight = getAttrReal(CString("height"));
    if (!(area.totalRect.width > 0.0) && !(area.totalRect.height > 0.0) && fixedWidth >= 1.0 && fixedHeight >= 1.0) {
        const CRealRect rect{0.0, 0.0, fixedWidth, fixedHeight};
        if (CErrorChain* error = setAreaRects(rect, rect, true))
            return BRV_PASS(error, fullName);
    }
    if (CErrorChain* error = renderer->runEvent(CString("content-ready")))
        return BRV_PASS(error, fullName);
    return nullptr;
}

void CView::detachFromParent()
{
    CView* root = rootAsView();
    if (CSectorMap* map = sectorMap())
        map->removeView(this, area.clipRect);
    if (root != this)
        root->area.leaveRedraw(&area);
    CObject::detachFromParent();
}

CView* CView::parentAsView() const
{
    if (isRootView)
        return nullptr;
    return dynamic_cast<CView*>(parent);
}

CView* CView::rootAsView()
{
    CView* view = this;
    while (!view->isRootView) {
        CView* up = view->parentAsView();
        if (up == nullptr)
            break;
        view = up;
    }
    return view;
}

CSectorMap* CView::sectorMap()
{
    return rootAsView()->ownedSectorMap;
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
    for (CView* view = this; view != nullptr; view = view->parentAsView())
        if (view->getAttrBool(CString("is-disabled")))
            return true;
    return false;
}

bool CView::isFocusable()
{
    return focusable;
}

const CString& CView::hintText()
{
    return getAttrString(CString("hint"));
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

bool CView::hasHint() const
{
    return !const_cast<CView*>(this)->getAttrString(CString("hint")).isEmpty();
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
    return child != nullptr && !child->isRootView ? child : nullptr;
}

CSectorView* CView::redirectViewAt() const
{
    auto* self = const_cast<CView*>(this);
    const CString& path = self->getAttrString(CString("redirect-get-view-at"));
    if (path.isEmpty())
        return nullptr;
    return dynamic_cast<CView*>(self->findObject(path));
}

void CView::updateTotalOpacity()
{
    double own = 1.0;
    if (CAttrMap::Node* node = attributes.find(CString("opacity"))) {
        double value = 1.0;
        if (node->value.getReal(value))
            own = clampUnit(value);
    }
    const CView* up = parentAsView();
    totalOpacity = own * (up != nullptr ? up->totalOpacity : 1.0);
    for (CObject* child : children)
        if (auto* view = dynamic_cast<CView*>(child))
            if (view->state >= 1)
                view->updateTotalOpacity();
}

// ---------------------------------------------------------------------------------------
// Layout results and redraw requests

CErrorChain* CView::setAreaRects(const CRealRect& total, const CRealRect& clip, bool visible)
{
    const CRealRect oldClip = area.clipRect;
    const bool wasVisible = area.visible;
    area.totalRect = total;
    area.clipRect = clip;
    area.visible = visible;
    if (CSectorMap* map = sectorMap()) {
        map->moveView(this, oldClip, clip);
        // A static view lives in its tiles' backgrounds: hiding it redraws them whole.
        if (wasVisible && !visible && !dynamic)
            map->invalidateRect(oldClip);
    }
    invalidate();
    if (!isRootView)
        return nullptr;
    CObject* renderer = getWindowRenderer();
    if (renderer == nullptr)
        return nullptr;
    if (CErrorChain* error = renderer->runEvent(CString("update-window-bounds")))
        return BRV_PASS(error, fullName);
    return nullptr;
}

CErrorChain* CView::performLayout()
{
    if (CErrorChain* error = area.performLayout())
        return BRV_PASS(error, fullName);
    return nullptr;
}

void CView::collectRedrawRequests(CSectorMap& grid)
{
    for (CViewArea* entry : area.redrawList) {
        CView* view = entry->view;
        if (view->wholeDirty || view->dirtyRects.isEmpty()) {
            grid.addDirtyRect(entry->clipRect, view);
        } else {
            for (const CRealRect& rect : view->dirtyRects)
                grid.addDirtyRect(rect, view);
        }
        view->wholeDirty = false;
        view->dirtyRects.resize(0);
    }
    area.clearRedrawList();
}

void CView::invalidate()
{
    lastDrawTestFrame = 0;
    wholeDirty = true;
    rootAsView()->area.enterRedraw(&area);
}

void CView::invalidateRect(const CRealRect& rect)
{
    if (rect.isEmpty())
        return;
    if (wholeDirty && !dirtyRects.isEmpty())
        return;
    CRealRect moved = rect;
    moved.x += area.totalRect.x;
    moved.y += area.totalRect.y;
    if (dirtyRects.append(moved) == nullptr) {
        // Out of memory for the rectangle: the whole view is redrawn instead.
        wholeDirty = true;
    }
    lastDrawTestFrame = 0;
    rootAsView()->area.enterRedraw(&area);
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
    if (!getAttrString(CString("shared-color")).isEmpty())
        return;
    for (int32_t i = 0; i < colorRowNames.count(); ++i)
        if (colorRowNames[i] == colorState) {
            colorRow = i;
            return;
        }
    if (colorRowNames.append(colorState) == nullptr)
        return;
    colorRow = colorRowNames.count() - 1;
    colorRowsNeedRefresh = true;
}

bool CView::debugRectInTile(const CPixelRect& clip, CPixelRect& out) const
{
    const CRealRect& rect = area.clipRect;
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
    if (!(area.clipRect.width > kMinDrawExtent) || !(area.clipRect.height > kMinDrawExtent) ||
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
