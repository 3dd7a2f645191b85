#pragma once

#include <cstdint>

#include "Core/Base/CAllocator.h"
#include "Core/Base/COrderedMap.h"
#include "Core/Base/CSmallArray.h"
#include "Core/Base/CErrorChain.h"
#include "Other/Graphics/CLinearBitmapDC.h"
#include "Other/Graphics/CSectorView.h"

namespace brv {

/// A tile's place in the grid: tile (column, row) covers window pixels 128 × column …
/// 128 × column + 127 and likewise down.
struct CTilePos
{
    int32_t column = 0;
    int32_t row = 0;
};

/// The tiles a rectangle meets, bounds inclusive; empty as 0 … −1 in both directions.
struct CTileRange
{
    int32_t firstColumn = 0;
    int32_t lastColumn = -1;
    int32_t firstRow = 0;
    int32_t lastRow = -1;

    bool contains(int32_t column, int32_t row) const
    {
        return column >= firstColumn && column <= lastColumn && row >= firstRow && row <= lastRow;
    }
    bool operator==(const CTileRange&) const = default;
};

/// The views of a tile at one z-index, in the order they were registered.
using CSectorViewList = CSmallArray<CSectorView*, 4>;

/// One 128 × 128 tile of a window's back buffer. Owns its bitmaps and lists, not the views.
struct CSector : CPooled
{
    CLinearBitmapDC bitmap;                          // the picture the window shows
    CRealRect dirtyRect;                             // bounding box to redraw; not cut to the tile
    bool backgroundValid = false;                    // background holds the static views' picture
    CLinearBitmap background;                        // cached picture of the background views
    COrderedMap<int32_t, CSectorViewList> views;     // z-index -> views; empty entries stay
    CSmallArray<CSectorView*, 8> drawList;           // filled and emptied by the renderer
    CPixelRect repaintRect;                          // tile pixels redrawn since the last paint request
};

/// A window's back buffer cut into 128 × 128 tiles: it owns the tiles, knows which views
/// overlap each tile in which stacking order, collects the areas to redraw and answers which
/// view lies under a point. Each tile caches its background (the picture of its static views
/// below every dynamic one), so dynamic views redraw over a restored background.
///
/// Created empty (0 × 0) and owned by a window's root view; the window's renderer sizes it,
/// fills and empties the lists, draws the dirty tiles and blits them. Views are borrowed.
/// Coordinates are window pixels; values past ±32767 (the window system's coordinate range)
/// or not finite meet no tile. User-interface thread only; no locks.
class CSectorMap : public CPooled
{
public:
    static constexpr int32_t kTileSize = 128;
    static constexpr int32_t kTileShift = 7;
    /// Largest coordinate or size the grid takes, in pixels.
    static constexpr double kMaxPixels = 32767.0;

    CSectorMap() = default;
    ~CSectorMap();

    /// Sizes the grid for a window of width × height pixels: (rounded >> 7) + 1 tiles each
    /// way. The same counts change nothing; otherwise tiles inside both grids stay, new
    /// ones are made, all are listed dirty with their backgrounds invalid and their views
    /// registered anew from root's tree (root borrowed; null registers none). A size outside
    /// 0 … 32767, or memory refused for the grid's arrays, keeps the grid as it was; a tile
    /// or a view's place in it that cannot be made leaves an empty 0 × 0 grid. Either way
    /// rebuilding is cleared and the chain says why.
    [[nodiscard]] CErrorChain* resize(CSectorView* root, double width, double height);
    /// The tiles rect meets, clamped to the grid (edges rounded half away from zero).
    CTileRange getTileRange(const CRealRect& rect) const;
    /// Marks every tile of rect for a whole redraw: background invalid, listed dirty.
    void invalidateRect(const CRealRect& rect);
    /// Enters a redraw of rect by view: its tiles' dirtyRect grow, they are listed dirty,
    /// and where view is a background view the background is invalid.
    void addDirtyRect(const CRealRect& rect, CSectorView* view);
    /// Takes view out of the tiles of rect that have its z-index, dirtying them.
    void removeView(CSectorView* view, const CRealRect& rect);
    /// Follows view from oldRect to newRect: the old tiles get oldRect as dirty, tiles only
    /// in the new range register the view (the renderer dirties them), tiles only in the
    /// old range lose it. A tile that has no memory left for the view goes without it.
    void moveView(CSectorView* view, const CRealRect& oldRect, const CRealRect& newRect);
    /// The topmost shown view at (x, y); decorative views only with forHint and a hint.
    /// With forHint the nearest view from it up the parents that has a hint. A view's
    /// redirect is answered in its place. Null outside the grid or where none matches.
    CSectorView* findViewAt(double x, double y, bool forHint) const;
    /// True when view is one of the tile's background views.
    bool isInBackground(int32_t column, int32_t row, const CSectorView* view) const;
    /// Registers view and its subtree of placed child views in the tile where they meet it.
    /// False when memory ran out: the views met before stay registered, the rest are not.
    [[nodiscard]] bool addViewTree(int32_t column, int32_t row, CSectorView* view);

    /// The tile at (column, row), or null outside the grid.
    CSector* sector(int32_t column, int32_t row) const;

    CSmallArray<CTilePos, 16> repaintList;    // tiles to invalidate in the window; the renderer's;
                                              // room for every tile, made by resize
    bool rebuilding = false;                  // set while resize rebuilds the grid
    int32_t columns = 0;
    int32_t rows = 0;
    CSmallArray<CTilePos, 16> dirtyList;      // tiles to redraw, each once, first-listed first;
                                              // room for every tile, made by resize
    CSmallArray<CSector*, 16> sectors;        // owned; tile (c, r) at c + r × columns

private:
    void listDirty(int32_t column, int32_t row);
    /// Where the tile holds view's z-index: dirties it for rect (or its background) and
    /// takes view out.
    void takeViewOut(int32_t column, int32_t row, CSectorView* view, const CRealRect& rect);
    void deleteSectors();
    static void addToDirtyRect(CRealRect& dirty, const CRealRect& rect);
    /// False, with view not held, when the tile's lists cannot grow.
    [[nodiscard]] static bool registerView(CSector& sector, CSectorView* view);
    static void unregisterView(CSector& sector, CSectorView* view);

    CSectorMap(const CSectorMap&) = delete;
    CSectorMap& operator=(const CSectorMap&) = delete;
};

} // namespace brv
