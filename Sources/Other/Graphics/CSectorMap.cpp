/*
 * Divides a window into square tiles and keeps, for each, the views that touch it and what has to
 * be redrawn. getTileRange turns a pixel rectangle into tiles, and the operations that mark, add
 * or remove views work on that range. A change either drops a tile's cached background or widens
 * its dirty rectangle, and puts the tile on dirtyList. resize builds the grid and registers the
 * view tree; before it succeeds there are no tiles and the other calls find nothing. findViewAt
 * uses the same registrations to find the view under a point.
 */
#include "Other/Graphics/CSectorMap.h"

#include <cmath>

namespace brv {

namespace {

// Refuses NaN, infinities and large magnitudes, so that roundToPixel's cast to 32 bits stays
// defined. Callers test a value here, or against the same limit, before rounding it.
bool usable(double v)
{
    return std::isfinite(v) && std::fabs(v) <= CSectorMap::kMaxPixels;
}

int32_t roundToPixel(double v)
{
    return static_cast<int32_t>(roundHalfAway(v));
}

CErrorChain* noMemory(int32_t columns, int32_t rows)
{
    return BRV_ERROR(CString::emptyString,
                     "@brvstr_CSectorMap_resize_NoMemory Out of memory for a grid of %1 x %2 tiles.",
                     CString::fromReal(columns, 0), CString::fromReal(rows, 0));
}

// made is written only when both bitmaps have their pixels; on failure the half-built tile is
// freed and made keeps its value.
CErrorChain* createTile(CSector*& made)
{
    CSector* tile = new CSector;
    if (tile == nullptr)
        return noMemory(1, 1);
    if (CErrorChain* error = tile->bitmap.resize(CSectorMap::kTileSize, CSectorMap::kTileSize)) {
        delete tile;
        return BRV_PASS(error, CString::emptyString);
    }
    if (CErrorChain* error = tile->background.resize(CSectorMap::kTileSize, CSectorMap::kTileSize)) {
        delete tile;
        return BRV_PASS(error, CString::emptyString);
    }
    made = tile;
    return nullptr;
}

} // namespace

CSectorMap::~CSectorMap()
{
    deleteSectors();
}

void CSectorMap::deleteSectors()
{
    for (CSector* tile : sectors)
        delete tile;
    sectors.destroy();
}

CSector* CSectorMap::sector(int32_t column, int32_t row) const
{
    if (column < 0 || row < 0 || column >= columns || row >= rows)
        return nullptr;
    // Tiles are stored row by row: in a grid of 5 columns, column 2 of row 1 is index 2 + 1 × 5 =
    // 7.
    return sectors[column + row * columns];
}

// Callers use sector() on every tile of the result without a null check, so a range returned here
// must lie inside the grid, and the default one must hold no tile.
CTileRange CSectorMap::getTileRange(const CRealRect& rect) const
{
    CTileRange range;
    if (rect.isEmpty() || columns == 0 || rows == 0 || !usable(rect.x) || !usable(rect.y) || !usable(rect.width)
        || !usable(rect.height))
        return range;
    int32_t x0 = roundToPixel(rect.x);
    // The last pixel covered, not the one after it. With tiles of 128 pixels, x = 0 and width =
    // 128 end at pixel 127 and stay in column 0; x = 100 and width = 60 end at 159 and reach
    // column 1.
    int32_t x1 = roundToPixel(rect.x - 1.0 + rect.width);
    int32_t y0 = roundToPixel(rect.y);
    int32_t y1 = roundToPixel(rect.y - 1.0 + rect.height);
    // Both ends are clamped into the grid, so a rectangle wholly outside the window yields the
    // nearest edge tiles, not an empty range. The clamp needs count > 0, which the test above
    // ensures.
    auto tile = [](int32_t v, int32_t count) {
        const int32_t t = (v < 0 ? 0 : v) >> kTileShift;
        return t >= count ? count - 1 : t;
    };
    range.firstColumn = tile(x0, columns);
    range.lastColumn = tile(x1, columns);
    range.firstRow = tile(y0, rows);
    range.lastRow = tile(y1, rows);
    return range;
}

void CSectorMap::listDirty(int32_t column, int32_t row)
{
    for (const CTilePos& p : dirtyList)
        if (p.column == column && p.row == row)
            return;
    // resize gave the list room for every tile, each listed once: this append never grows it.
    dirtyList.append({column, row});
}

// Grows dirty to the box around both: {0, 0, 10, 10} with {20, 5, 10, 10} becomes {0, 0, 30, 15}.
// An empty dirty is replaced, so that its origin does not stretch the box.
void CSectorMap::addToDirtyRect(CRealRect& dirty, const CRealRect& rect)
{
    if (dirty.isEmpty()) {
        dirty = rect;
        return;
    }
    if (rect.isEmpty())
        return;
    const double x = std::fmin(dirty.x, rect.x);
    const double y = std::fmin(dirty.y, rect.y);
    const double right = std::fmax(dirty.x + dirty.width, rect.x + rect.width);
    const double bottom = std::fmax(dirty.y + dirty.height, rect.y + rect.height);
    dirty = {x, y, right - x, bottom - y};
}

// Files the view under its z-index of this moment, and unregisterView searches under the z-index
// of its own moment. A view must therefore be taken out before its z-index changes. Among equal
// z-indexes a later registration lies further up. A view already held counts as success; false
// means out of memory.
bool CSectorMap::registerView(CSector& tile, CSectorView* view)
{
    auto* entry = tile.views.findOrInsert(view->zIndex());
    if (entry == nullptr)
        return false;
    for (CSectorView* held : entry->value)
        if (held == view)
            return true;
    return entry->value.append(view) != nullptr;
}

void CSectorMap::unregisterView(CSector& tile, CSectorView* view)
{
    auto* entry = tile.views.find(view->zIndex());
    if (entry == nullptr)
        return;
    CSectorViewList& list = entry->value;
    for (int i = 0; i < list.count(); ++i) {
        if (list[i] == view) {
            list.removeAt(i);
            return;
        }
    }
}

CErrorChain* CSectorMap::resize(CSectorView* root, double width, double height)
{
    // Written as a negated condition so that NaN, which fails every comparison, is refused too.
    if (!(width >= 0.0 && width <= kMaxPixels && height >= 0.0 && height <= kMaxPixels))
        return BRV_ERROR(CString::emptyString,
                         "@brvstr_CSectorMap_resize_BadSize Window size %1 x %2 is out of range (0 to 32767).",
                         CString::fromReal(width, 2), CString::fromReal(height, 2));
    // The extra tile covers the partly filled edge: with 128-pixel tiles a width of 800 gives (800
    // >> 7) + 1 = 7 columns, and a width of 0 still gives one.
    const int32_t newColumns = (roundToPixel(width) >> kTileShift) + 1;
    const int32_t newRows = (roundToPixel(height) >> kTileShift) + 1;
    // Going from 800 to 850 pixels keeps 7 columns, so nothing is rebuilt: no view is registered
    // again and no tile is marked dirty.
    if (newColumns == columns && newRows == rows)
        return nullptr;

    // Every array the new grid needs is had before anything changes, so that running out of
    // memory here keeps the grid as it was; the lists get room for each tile once, so that
    // listing a tile (dirtyList) and the renderer's record of a redrawn one (repaintList) never
    // need memory while the grid lasts.
    const int32_t tiles = newColumns * newRows;
    CSmallArray<CSector*, 16> old;
    if (!old.reserve(sectors.count()) || !sectors.reserve(tiles) || !dirtyList.reserve(tiles)
        || !repaintList.reserve(tiles))
        return BRV_PASS(noMemory(newColumns, newRows), CString::emptyString);
    for (CSector* tile : sectors)
        old.append(tile);

    rebuilding = true;
    const int32_t oldColumns = columns;
    const int32_t oldRows = rows;
    (void)resizePointerArray(sectors, tiles);
    // Cleared so that a failure in the loop below deletes only tiles already placed; stale
    // pointers here would be freed a second time through old.
    for (CSector*& tile : sectors)
        tile = nullptr;
    // Set before the loop, because sector and getTileRange, which addViewTree relies on, work with
    // the new grid's size.
    columns = newColumns;
    rows = newRows;

    for (int32_t r = 0; r < rows; ++r) {
        for (int32_t c = 0; c < columns; ++c) {
            CSector* tile = nullptr;
            CErrorChain* error = nullptr;
            if (c < oldColumns && r < oldRows) {
                tile = old[c + r * oldColumns];
                // Moves ownership to the new grid. What is left in old at the end are the tiles
                // that no longer fit, and the loop after this one deletes them.
                old[c + r * oldColumns] = nullptr;
            } else {
                error = createTile(tile);
            }
            if (tile != nullptr) {
                sectors[c + r * columns] = tile;
                tile->backgroundValid = false;
                // A tile carried over keeps its bitmaps but not its views: they are collected
                // again from root, or stay absent when root is null.
                tile->views.clear();
                if (root != nullptr && !addViewTree(c, r, root))
                    error = noMemory(newColumns, newRows);
            }
            if (error != nullptr) {
                // A torn grid would send later calls to missing tiles: start again from empty.
                for (CSector* left : old)
                    delete left;
                deleteSectors();
                columns = rows = 0;
                dirtyList.resize(0);
                repaintList.resize(0);
                rebuilding = false;
                return BRV_PASS(error, CString::emptyString);
            }
            listDirty(c, r);
        }
    }
    for (CSector* left : old)
        delete left;
    rebuilding = false;
    return nullptr;
}

// Registers a parent before its children, so at equal z-index a child lies above its parent.
// Children are visited even if the parent is hidden or misses the tile. A null view or missing
// tile has nothing to register and counts as success.
bool CSectorMap::addViewTree(int32_t column, int32_t row, CSectorView* view)
{
    CSector* tile = sector(column, row);
    if (tile == nullptr || view == nullptr)
        return true;
    if (view->isShownInWindow() && getTileRange(view->windowRect()).contains(column, row)
        && !registerView(*tile, view))
        return false;
    const int32_t count = view->childCount();
    for (int32_t i = 0; i < count; ++i)
        if (CSectorView* child = view->childView(i))
            if (!addViewTree(column, row, child))
                return false;
    return true;
}

// True when the view is shown in this tile and no shown dynamic view comes before it in drawing
// order. With static A, dynamic B and static C in ascending z-index, only A is in the background:
// C lies above something that changes, so it cannot be part of the cached picture.
bool CSectorMap::isInBackground(int32_t column, int32_t row, const CSectorView* view) const
{
    const CSector* tile = sector(column, row);
    if (tile == nullptr || view == nullptr || view->isDynamic())
        return false;
    for (auto* entry : tile->views) {
        for (CSectorView* held : entry->value) {
            if (!held->isShownInWindow())
                continue;
            if (held->isDynamic())
                return false;
            if (held == view)
                return true;
        }
    }
    return false;
}

void CSectorMap::invalidateRect(const CRealRect& rect)
{
    const CTileRange range = getTileRange(rect);
    for (int32_t c = range.firstColumn; c <= range.lastColumn; ++c)
        for (int32_t r = range.firstRow; r <= range.lastRow; ++r) {
            sector(c, r)->backgroundValid = false;
            listDirty(c, r);
        }
}

// The whole rectangle is added to each tile, not cut to the tile. With a null view, isInBackground
// answers false and just the dirty rectangles grow.
void CSectorMap::addDirtyRect(const CRealRect& rect, CSectorView* view)
{
    const CTileRange range = getTileRange(rect);
    for (int32_t c = range.firstColumn; c <= range.lastColumn; ++c)
        for (int32_t r = range.firstRow; r <= range.lastRow; ++r) {
            CSector* tile = sector(c, r);
            if (isInBackground(c, r, view))
                tile->backgroundValid = false;
            addToDirtyRect(tile->dirtyRect, rect);
            listDirty(c, r);
        }
}

void CSectorMap::takeViewOut(int32_t column, int32_t row, CSectorView* view, const CRealRect& rect)
{
    CSector* tile = sector(column, row);
    if (tile->views.find(view->zIndex()) == nullptr)
        return;
    // Has to be asked before unregisterView, since isInBackground looks the view up among the
    // tile's registrations.
    if (isInBackground(column, row, view))
        tile->backgroundValid = false;
    else
        addToDirtyRect(tile->dirtyRect, rect);
    listDirty(column, row);
    unregisterView(*tile, view);
}

// rect must cover every tile that still holds the view; tiles outside its range are not searched
// and would keep the pointer.
void CSectorMap::removeView(CSectorView* view, const CRealRect& rect)
{
    if (view == nullptr)
        return;
    const CTileRange range = getTileRange(rect);
    for (int32_t c = range.firstColumn; c <= range.lastColumn; ++c)
        for (int32_t r = range.firstRow; r <= range.lastRow; ++r) {
            takeViewOut(c, r, view, rect);
        }
}

// Marks the view's old place dirty and brings its registrations in line with newRect; the new
// place is not added to any dirty rectangle here.
void CSectorMap::moveView(CSectorView* view, const CRealRect& oldRect, const CRealRect& newRect)
{
    if (view == nullptr)
        return;
    const CTileRange from = getTileRange(oldRect);
    const CTileRange to = getTileRange(newRect);
    for (int32_t c = from.firstColumn; c <= from.lastColumn; ++c)
        for (int32_t r = from.firstRow; r <= from.lastRow; ++r) {
            addToDirtyRect(sector(c, r)->dirtyRect, oldRect);
            listDirty(c, r);
        }
    // Registration is by tile, so a move within the same tiles leaves it correct.
    if (from == to)
        return;
    // Only the difference is changed. Moving from columns 0-1 to 1-2 adds the view to column 2,
    // takes it out of column 0 and leaves column 1 alone, where it keeps its place among views of
    // equal z-index.
    for (int32_t c = to.firstColumn; c <= to.lastColumn; ++c)
        for (int32_t r = to.firstRow; r <= to.lastRow; ++r)
            // Out of memory leaves the view out of this tile (neither drawn nor found there)
            // until the grid is rebuilt; the tile's other views are untouched.
            if (!from.contains(c, r))
                (void)registerView(*sector(c, r), view);
    for (int32_t c = from.firstColumn; c <= from.lastColumn; ++c)
        for (int32_t r = from.firstRow; r <= from.lastRow; ++r) {
            if (!to.contains(c, r))
                takeViewOut(c, r, view, oldRect);
        }
}

CSectorView* CSectorMap::findViewAt(double x, double y, bool forHint) const
{
    if (!usable(x) || !usable(y))
        return nullptr;
    const int32_t px = roundToPixel(x);
    const int32_t py = roundToPixel(y);
    if (px < 0 || py < 0)
        return nullptr;
    const CSector* tile = sector(px >> kTileShift, py >> kTileShift);
    if (tile == nullptr)
        return nullptr;
    // The topmost match is the last one in ascending z-index and registration order.
    CSectorView* found = nullptr;
    for (auto* entry : tile->views) {
        for (CSectorView* view : entry->value) {
            if (!view->isShownInWindow())
                continue;
            // Decorative views let the point through to what lies below, except when a hint is
            // wanted and they have one.
            if (view->isDecorative() && !(forHint && view->hasHint()))
                continue;
            const CRealRect r = view->windowRect();
            // Right and bottom edges are excluded, so a point on the border of two adjoining views
            // belongs to just one of them.
            if (x >= r.x && y >= r.y && x < r.x + r.width && y < r.y + r.height)
                found = view;
        }
    }
    if (found == nullptr)
        return nullptr;
    if (forHint) {
        // A view without a hint passes the question to its nearest ancestor that has one; if none
        // has, there is no answer.
        while (found != nullptr && !found->hasHint())
            found = found->parentSectorView();
        if (found == nullptr)
            return nullptr;
    }
    // Asked of the final view, after the climb for a hint, and followed one step only: the
    // redirect's own redirect is not consulted.
    CSectorView* redirect = found->redirectViewAt();
    return redirect != nullptr ? redirect : found;
}

} // namespace brv
