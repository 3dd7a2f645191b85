#define BRV_SOURCE_FILE "Sources/UI/Windows/CWindowRenderer.cpp"
// The renderer's window, frames and painting: window creation, the host's idle and wheel
// calls, the frame update with its tile pass, "paint", "render-timer" and the geometry
// handlers.

#include <algorithm>
#include <cmath>

#include "Core/Base/RoundToInt32.h"
#include "Core/Objects/CDispatchScratch.h"
#include "Core/App/Application.h"
#include "Core/App/CGlobalData.h"
#include "Core/App/CLocalData.h"
#include "Core/Base/CDataBuffer.h"
#include "Core/Objects/CAttrMap.h"
#include "Core/Streams/CMemoryWriteBuffer.h"
#include "Other/Graphics/CSectorMap.h"
#include "Platform/PixelSurface.h"
#include "Platform/WindowSystem.h"
#include "UI/Windows/CUIClock.h"
#include "UI/Windows/CViewRole.h"
#include "UI/Windows/CWindowClass.h"
#include "UI/Windows/CWindowRenderer.h"
#include "UI/Windows/CWindowSharedData.h"

namespace brv {
namespace {

double floorOf(double v)
{
    return std::floor(v);
}

/// The smallest rectangle holding a and b; an empty one holds nothing.
CPixelRect unitedRect(const CPixelRect& a, const CPixelRect& b)
{
    if (a.width <= 0 || a.height <= 0)
        return b;
    if (b.width <= 0 || b.height <= 0)
        return a;
    const int32_t left = std::min(a.x, b.x);
    const int32_t top = std::min(a.y, b.y);
    const int32_t right = std::max(a.x + a.width, b.x + b.width);
    const int32_t bottom = std::max(a.y + a.height, b.y + b.height);
    return CPixelRect{left, top, right - left, bottom - top};
}

/// The part of the tile at (x, y), width × height pixels, that the window rectangle rect
/// touches, in the tile's pixels; empty when none.
CPixelRect tilePartIn(const CRealRect& rect, int32_t x, int32_t y, int32_t width, int32_t height)
{
    const double left = std::clamp(floorOf(rect.x) - x, 0.0, double(width));
    const double top = std::clamp(floorOf(rect.y) - y, 0.0, double(height));
    const double right = std::clamp(std::ceil(rect.x + rect.width) - x, 0.0, double(width));
    const double bottom = std::clamp(std::ceil(rect.y + rect.height) - y, 0.0, double(height));
    if (!(right > left) || !(bottom > top))
        return CPixelRect{};
    return CPixelRect{static_cast<int32_t>(left), static_cast<int32_t>(top), static_cast<int32_t>(right - left),
                      static_cast<int32_t>(bottom - top)};
}

} // namespace

// ---------------------------------------------------------------------------------------
// The system window

CWindowRenderer* CWindowRenderer::findParentWindow()
{
    auto* root = dynamic_cast<CViewRole*>(rootView);
    if (root == nullptr)
        return nullptr;
    CObject* top = root->rootViewObject();
    auto* topRole = dynamic_cast<CViewRole*>(top);
    CObject* under = topRole != nullptr ? topRole->parentViewObject() : nullptr;
    if (under == nullptr) {
        // A root view has no parent view by definition; the view it hangs under is its
        // parent object when that is a view.
        under = top != nullptr && dynamic_cast<CViewRole*>(top->parent) != nullptr ? top->parent : nullptr;
    }
    if (under == nullptr)
        return nullptr;
    CObject* underRoot = dynamic_cast<CViewRole*>(under)->rootViewObject();
    if (underRoot == nullptr)
        return nullptr;
    const CString& name = underRoot->getAttrString(CString("window"));
    return name.isEmpty() ? nullptr : dynamic_cast<CWindowRenderer*>(findObject(name));
}

CErrorChain* CWindowRenderer::createWindow(double width, double height)
{
    CString title = getAttrString(CString("title"));
    WindowCreateParams params;
    CString className;
    CWindowClass::uiClassName().toUtf8(className);
    params.className = className.text8();
    bool hosted = false;
    PlatformWindow top = kNoPlatformWindow;
    if (isMainWindow != 0) {
        int32_t host = 0;
        CAttrMap::Node* node = root != nullptr ? root->attributes.find(CString("ParentWindow")) : nullptr;
        if (node != nullptr && node->value.getInt(host) && host > 0) {
            top = static_cast<PlatformWindow>(static_cast<uint32_t>(host));
            hosted = true;
            params.parent = top;
        }
        params.popup = !hosted;
    } else {
        CWindowRenderer* parentWindow = findParentWindow();
        if (parentWindow == nullptr)
            return BRV_ERROR(fullName, "@brvstr_CWindow_createWindow_NoParentWindow Unable to locate parent window.");
        params.parent = parentWindow->topWindow;
        params.popup = true;
    }
    params.takesFocus = helperWindow == 0;
    if (!hosted) {
        params.x = roundToInt32(windowPositionX, 0);
        params.y = roundToInt32(windowPositionY, 0);
    }
    params.width = std::max(1, roundToInt32(width, 0));
    params.height = std::max(1, roundToInt32(height, 0));
    int code = 0;
    const PlatformWindow created = windowCreate(params, &code);
    if (created == kNoPlatformWindow)
        return BRV_ERROR(fullName, "@brvstr_CWindow_createWindow_CreateError Unable to create window (error %1).",
                         CString::fromInt(code, 0, 10));
    window = created;
    topWindow = top;
    isChildWindow = hosted ? 1 : 0;
    notePlacement(params.x, params.y);
    if (CErrorChain* error = updateActualPosition()) {
        // A window that cannot be placed is not left behind without its renderer.
        (void)windowDestroy(window);
        window = kNoPlatformWindow;
        topWindow = kNoPlatformWindow;
        return BRV_PASS(error, fullName);
    }
    if (topWindow == kNoPlatformWindow)
        topWindow = window;
    CString titleUtf8;
    title.toUtf8(titleUtf8);
    (void)windowSetTitle(window, titleUtf8.text8());
    (void)windowSetUserData(window, static_cast<CObject*>(this));
    (void)windowShow(window);
    return nullptr;
}

// ---------------------------------------------------------------------------------------
// Host entries

void CWindowRenderer::onIdle()
{
    if (isPluginVst == 0 || isMainWindow == 0 || !builtinRefresh())
        return;
    if (CErrorChain* error = update())
        CErrorChain::logAndFree(error);
}

bool CWindowRenderer::onHostMouseWheel(bool negative)
{
    CWindowSharedData* shared = sharedData.find();
    CAttrMap attributes;
    attributes.findOrInsertValue("delta").setInt(negative ? -1 : 1);
    if (shared != nullptr) {
        CInputState& input = shared->inputState;
        input.updateFromSystem(false, false);
        attributes.findOrInsertValue("x").setReal(input.x);
        attributes.findOrInsertValue("y").setReal(input.y);
        attributes.findOrInsertValue("is-button-l").setInt(input.isButtonL);
        attributes.findOrInsertValue("is-button-r").setInt(input.isButtonR);
        attributes.findOrInsertValue("is-alt").setInt(input.isAlt);
        attributes.findOrInsertValue("is-ctrl").setInt(input.isCtrl);
        attributes.findOrInsertValue("is-shift").setInt(input.isShift);
    }
    if (CErrorChain* error = runEvent(CString("mouse-wheel"), attributes))
        CErrorChain::logAndFree(error);
    return true;
}

// ---------------------------------------------------------------------------------------
// The frame update

CErrorChain* CWindowRenderer::update()
{
    ++frameCounter;
    if (CErrorChain* error = CDispatchScratch::send(this, renderEvent, renderDispatch))
        return BRV_PASS(error, fullName);
    CUIClock::update();
    if (CWindowSharedData* shared = sharedData.find()) {
        shared->inputState.lastX = shared->inputState.x;
        shared->inputState.lastY = shared->inputState.y;
    }
    CViewRole* root = rootRole();
    if (sectorMap == nullptr || root == nullptr || sectorMap->rebuilding)
        return nullptr;
    if (CErrorChain* error = root->performLayout())
        return BRV_PASS(error, fullName);
    root->collectRedrawRequests(*sectorMap);
    drawDirtyTiles();
    if (isChildWindow == 0 && isResizePending != 0 && window != kNoPlatformWindow) {
        isResizePending = 0;
        const CRealRect clip = root->clipRect();
        requestBounds(clip.width, clip.height);
    }
    // Only the part of each tile that was redrawn goes to the window again: a frame of the
    // meters paints the meters, not the whole tiles around them.
    for (const CTilePos& pos : sectorMap->repaintList) {
        CSector* tile = sectorMap->sector(pos.column, pos.row);
        if (tile == nullptr)
            continue;
        const CPixelRect part = tile->repaintRect;
        tile->repaintRect = CPixelRect();
        if (window != kNoPlatformWindow && part.width > 0 && part.height > 0)
            (void)windowInvalidate(window, CSectorMap::kTileSize * pos.column + part.x,
                                   CSectorMap::kTileSize * pos.row + part.y, part.width, part.height);
    }
    sectorMap->repaintList.resize(0);
    sectorMap->dirtyList.resize(0);
    return nullptr;
}

void CWindowRenderer::drawDirtyTiles()
{
    // An unchanged frame has nothing to draw: it costs no lookup of the shared scratch.
    if (sectorMap->dirtyList.isEmpty())
        return;
    CWindowSharedData* shared = sharedData.find();
    CLinearBitmap* scratch = shared != nullptr ? shared->scratchBitmaps : nullptr;
    constexpr int32_t kTile = CSectorMap::kTileSize;

    // The part of a tile redrawn in this frame, in tile pixels: all of it without a kept
    // background, else the dirty rectangle grown by one pixel right and down.
    auto redrawnPart = [](const CSector& tile, const CTilePos& pos) {
        if (!tile.backgroundValid)
            return CPixelRect{0, 0, kTile, kTile};
        const CRealRect& dirty = tile.dirtyRect;
        const double x0 = std::clamp(floorOf(dirty.x) - kTile * pos.column, 0.0, double(kTile));
        const double y0 = std::clamp(floorOf(dirty.y) - kTile * pos.row, 0.0, double(kTile));
        const double x1 =
            std::clamp(floorOf(dirty.x) - kTile * pos.column + floorOf(dirty.width) + 1.0, 0.0, double(kTile));
        const double y1 =
            std::clamp(floorOf(dirty.y) - kTile * pos.row + floorOf(dirty.height) + 1.0, 0.0, double(kTile));
        return CPixelRect{static_cast<int32_t>(x0), static_cast<int32_t>(y0), static_cast<int32_t>(x1 - x0),
                          static_cast<int32_t>(y1 - y0)};
    };

    // Whether a view lies beside the part of its tile at (column, row): drawing it would
    // change no pixel there.
    auto isBeside = [](CSectorView* view, const CTilePos& pos, const CPixelRect& part) {
        const CPixelRect mine = tilePartIn(view->windowRect(), kTile * pos.column, kTile * pos.row, kTile, kTile);
        return mine.width <= 0 || mine.height <= 0 || mine.x >= part.x + part.width || part.x >= mine.x + mine.width ||
               mine.y >= part.y + part.height || part.y >= mine.y + mine.height;
    };

    // First sweep: what each dirty tile draws in this frame. A static view beside the redrawn
    // part is left out (a meter's frame leaves the rest of its tiles alone); a dynamic one
    // stays listed, since the views above it are redrawn whether it draws or not.
    for (const CTilePos& pos : sectorMap->dirtyList) {
        CSector* tile = sectorMap->sector(pos.column, pos.row);
        if (tile == nullptr)
            continue;
        tile->drawList.resize(0);
        const CPixelRect part = redrawnPart(*tile, pos);
        for (auto* entry : tile->views)
            for (CSectorView* view : entry->value) {
                if (!view->isShownInWindow() || (!view->isDynamic() && isBeside(view, pos, part)))
                    continue;
                auto* role = dynamic_cast<CViewRole*>(view);
                if (role != nullptr && role->isDrawnInFrame(frameCounter))
                    tile->drawList.append(view);
            }
    }

    // Second sweep: redraw the tiles that have something to draw.
    for (const CTilePos& pos : sectorMap->dirtyList) {
        CSector* tile = sectorMap->sector(pos.column, pos.row);
        if (tile == nullptr || tile->drawList.isEmpty())
            continue;
        const CPixelRect clip = redrawnPart(*tile, pos);
        bool restored = false;
        if (tile->backgroundValid) {
            tile->bitmap.copyRect(tile->background, clip);
            restored = true;
        }
        for (CSectorView* view : tile->drawList) {
            auto* role = dynamic_cast<CViewRole*>(view);
            if (view->isDynamic()) {
                if (!tile->backgroundValid) {
                    tile->background.copyFrom(tile->bitmap);
                    tile->backgroundValid = true;
                }
                if (!isBeside(view, pos, clip))
                    role->drawInTile(tile->bitmap, pos.column, pos.row, clip, scratch);
                restored = false;
            } else if (!restored) {
                role->drawInTile(tile->bitmap, pos.column, pos.row, clip, scratch);
            }
        }
        if (!tile->backgroundValid) {
            tile->background.copyFrom(tile->bitmap);
            tile->backgroundValid = true;
        }
        tile->dirtyRect = CRealRect();
        tile->drawList.resize(0);
        tile->repaintRect = unitedRect(tile->repaintRect, clip);
        sectorMap->repaintList.append(pos);
    }
}

// ---------------------------------------------------------------------------------------
// Painting, render timer and geometry

CErrorChain* CWindowRenderer::onPaint(CAttrMap& attributes)
{
    if (sectorMap == nullptr || sectorMap->rebuilding || window == kNoPlatformWindow)
        return nullptr;
    const CRealRect rect{eventReal(attributes, "x"), eventReal(attributes, "y"), eventReal(attributes, "width"),
                         eventReal(attributes, "height")};
    const CTileRange range = sectorMap->getTileRange(rect);
    paintWindow = window;
    for (int32_t column = range.firstColumn; column <= range.lastColumn; ++column)
        for (int32_t row = range.firstRow; row <= range.lastRow; ++row) {
            CSector* tile = sectorMap->sector(column, row);
            if (tile == nullptr || tile->bitmap.pixels == nullptr)
                continue;
            // A tile made while the display is lent is an X11 surface (shared memory when the
            // server offers it) and goes to the window without a copy; the others are sent.
            const int32_t x = CSectorMap::kTileSize * column;
            const int32_t y = CSectorMap::kTileSize * row;
            if (pixelSurfaceIsX11(tile->bitmap.pixelSurface())) {
                (void)tile->bitmap.blitTo(CBlitTarget{nullptr, paintWindow}, x, y);
                continue;
            }
            // The part of the tile inside the painted rectangle.
            const CPixelRect part = tilePartIn(rect, x, y, tile->bitmap.width, tile->bitmap.height);
            if (part.width <= 0 || part.height <= 0)
                continue;
            const auto* pixels = reinterpret_cast<const uint32_t*>(tile->bitmap.pixels);
            (void)windowBlit(paintWindow, pixels + static_cast<int64_t>(part.y) * tile->bitmap.width + part.x,
                             tile->bitmap.width, x + part.x, y + part.y, part.width, part.height);
        }
    paintWindow = kNoPlatformWindow;
    return nullptr;
}

CErrorChain* CWindowRenderer::onRenderTimer()
{
    if (builtinRefresh() && isMainWindow != 0 && isPluginVst != 0)
        return nullptr;
    if (CErrorChain* error = update())
        return BRV_PASS(error, fullName);
    return nullptr;
}

CErrorChain* CWindowRenderer::onUpdateWindowBounds(CAttrMap& attributes)
{
    if (CErrorChain* error = applyWindowBounds(false))
        return BRV_PASS(error, fullName);
    if (!eventBool(attributes, "is-winsize"))
        return nullptr;
    isResizePending = 1;
    if (CErrorChain* error = update())
        return BRV_PASS(error, fullName);
    if (isResizePending != 0) {
        isResizePending = 0;
        CViewRole* root = rootRole();
        const CRealRect clip = root != nullptr ? root->clipRect() : CRealRect();
        requestBounds(clip.width, clip.height);
    }
    if (CErrorChain* error = constrainToMonitor())
        return BRV_PASS(error, fullName);
    return nullptr;
}

CErrorChain* CWindowRenderer::onUpdateWindowOrigin()
{
    if (CErrorChain* error = updateActualPosition())
        return BRV_PASS(error, fullName);
    return nullptr;
}

CErrorChain* CWindowRenderer::onWinposStoreTimer()
{
    if (isPositionChanged == 0)
        return nullptr;
    isPositionChanged = 0;
    if (isPositionStored == 0)
        return nullptr;
    CWindowRenderer* parentWindow = findParentWindow();
    const CString item = positionItem(parentWindow);
    double parentX = 0.0;
    double parentY = 0.0;
    if (parentWindow != nullptr) {
        if (CErrorChain* error = parentWindow->updateActualPosition())
            CErrorChain::logAndFree(error);
        parentX = parentWindow->windowOriginX;
        parentY = parentWindow->windowOriginY;
    }
    if (CErrorChain* error = updateActualPosition())
        CErrorChain::logAndFree(error);
    // Without a parent window the offset is the window's place on the screen.
    CString text = CString::fromReal((windowOriginX - parentX) / g_uiScale, 0);
    text.append(" ");
    text.append(CString::fromReal((windowOriginY - parentY) / g_uiScale, 0));
    CMemoryWriteBuffer buffer;
    if (CErrorChain* error = buffer.writeString(text)) {
        CErrorChain::logAndFree(error);
        return nullptr;
    }
    CDataBuffer data;
    if (CErrorChain* error = buffer.takeData(data, true)) {
        CErrorChain::logAndFree(error);
        return nullptr;
    }
    positionStore().store(item, data, this, CApplicationData::tagOf("dstr"));
    return nullptr;
}

CApplicationData& CWindowRenderer::positionStore()
{
    if (isPositionStoredGlobally != 0)
        return CGlobalData::instance();
    return CLocalData::instance();
}

CString CWindowRenderer::positionItem(CWindowRenderer* parentWindow)
{
    CString item("winpos-");
    if (parentWindow != nullptr && parentWindow->rootView != nullptr) {
        item.append(parentWindow->rootView->getAttrString(CString("window-position-id")));
        item.append("-");
    }
    item.append(rootView->getAttrString(CString("window-position-id")));
    return item;
}

} // namespace brv
