#pragma once

#include <cstdint>

#include "Core/Base/CSmallArray.h"
#include "Core/Base/CStringList.h"
#include "Core/Objects/CObject.h"
#include "Other/Graphics/CLinearBitmap.h"
#include "Other/Graphics/CSectorView.h"
#include "UI/Views/CViewArea.h"
#include "UI/Windows/CViewRole.h"

namespace brv {

class CSectorMap;

/// Where a view draws during one CView::drawInTile: set before each call of draw, valid only
/// during it (the last values stay afterwards).
struct CViewDrawContext
{
    CLinearBitmap* target = nullptr;    // the tile, or a scratch bitmap of the same size
    int32_t tileColumn = 0;
    int32_t tileRow = 0;
    int32_t originX = 0;                // the tile's window pixel: 128 × column, 128 × row
    int32_t originY = 0;
    CPixelRect clip;                    // tile pixels, inside 0 … 128
    bool isDisabledForDraw = false;     // the view or a parent view is disabled
};

/// One end of a colour-state cross-fade: a row name of the colour-slot table and an
/// image-set range name.
struct CViewStateEnd
{
    CString colorState;
    CString imageSetRange;
};

/// Type "ui:view": the base of every view of the editor, as far as the window host uses it.
/// A view is a document object with a layout node (CViewArea) that the tile grid
/// (CSectorMap) and the renderer read; a window's root view ("is-root-view") owns the
/// window's tile grid and has the window's renderer as its child.
///
/// What is here: the flags the renderer's input dispatch and tile pass read (read once at
/// init: "z-index", "is-dynamic" / "is-force-non-dynamic", "is-decorative",
/// "is-click-through", "is-focusable", "is-intercepting", "is-intercepting-allow-childs",
/// "debug-area"; live: "opacity", "is-disabled", "hint"), the redraw requests (invalidate,
/// invalidateRect), the per-frame draw test, drawing into one tile with opacity and a
/// colour-state cross-fade, and the window services the closer and popups ask of every view.
/// draw paints nothing here: view classes override it. Rectangles come only through
/// setAreaRects; performLayout of the area does nothing until the layout engine exists. A
/// root view with a fixed "width" and "height" and no rectangle yet takes (0, 0, width,
/// height) before its window hears "content-ready".
///
/// Owned by its parent in the object tree; the root view owns its sector map. Everything
/// runs on the editor's user-interface thread.
class CView : public CObject, public CViewRole, public CSectorView
{
public:
    CView() = default;
    ~CView() override;

    /// CObject::init, then the flags above; a root view makes its empty tile grid.
    [[nodiscard]] CErrorChain* init() override;
    /// CObject::initChilds; a root view then runs its window's "content-ready".
    [[nodiscard]] CErrorChain* initChilds() override;
    /// Leaves the tile grid (its tiles are dirtied) and the redraw list, then the parent.
    void detachFromParent() override;

    // --- CViewRole
    CObject* parentView() override;
    CObject* rootView() override;
    bool isDisabled() override;
    bool isFocusable() override;
    const CString& hintText() override;
    uint64_t ownerWindow() override;
    /// No error popup exists yet: the record goes to the diagnostic log, freed; true.
    bool showErrorPopup(CErrorChain* error, const CString& text, bool allowCopy) override;
    CRealRect totalRect() override { return area.totalRect; }
    CRealRect clipRect() override { return area.clipRect; }
    bool isClickThrough() override { return clickThrough; }
    bool isIntercepting() override { return intercepting; }
    bool isInterceptingAllowChilds() override { return interceptingAllowChilds; }
    CSectorMap* tileGrid() override { return ownedSectorMap; }
    /// The layout engine does not exist yet: nothing is pending.
    [[nodiscard]] CErrorChain* performLayout() override;
    void collectRedrawRequests(CSectorMap& grid) override;

    // --- CSectorView
    bool isShownInWindow() const override { return area.visible; }
    CRealRect windowRect() const override { return area.clipRect; }
    int32_t zIndex() const override { return zIndexValue; }
    bool isDynamic() const override { return dynamic; }
    bool isDecorative() const override { return decorative; }
    bool hasHint() const override;
    CSectorView* parentView() const override;
    int32_t childCount() const override;
    CSectorView* childView(int32_t index) const override;
    CSectorView* redirectViewAt() const override;

    /// The view this view lies in, as a view; null for a root view.
    CView* parentAsView() const;
    /// The root view of the view's window (itself for a root view; the top view when no
    /// ancestor says "is-root-view").
    CView* rootAsView();
    /// The window's tile grid (the root view's); null before the root view's init.
    CSectorMap* sectorMap();
    /// The renderer of the view's window: the object the root view's "window" names; null
    /// when it names none.
    CObject* getWindowRenderer();
    /// The system window that owns what opens for this view: the host's window for a
    /// hosted editor, else the renderer's own window; 0 without a renderer.
    uint64_t getWindow();

    /// The one setter of the view's rectangles (window pixels), the layout engine's: follows
    /// the view in the tile grid, makes it redraw, dirties the old place of a static view
    /// that becomes hidden; a root view then runs its window's "update-window-bounds".
    [[nodiscard]] CErrorChain* setAreaRects(const CRealRect& total, const CRealRect& clip, bool visible);

    /// The whole view is to be redrawn at the next frame.
    void invalidate();
    /// rect (view pixels, relative to the total rectangle) is to be redrawn; an empty rect,
    /// or one on a view already wholly dirty that holds rectangles, is ignored.
    void invalidateRect(const CRealRect& rect);

    /// Asks prepareDraw once per frame number and answers the cached result after that.
    bool isDrawnInFrame(uint32_t frame) override;
    /// The view's per-frame draw test; true here.
    virtual bool prepareDraw(uint32_t frame);
    /// Draws the view through drawContext; nothing here.
    virtual void draw(CViewDrawContext& context);
    /// Draws the view into tile (column, row) of its window, clipped to clip (tile pixels),
    /// with its effective opacity, its colour-state cross-fade and its debug outline.
    /// scratch: the window shared data's three scratch bitmaps (opacity, source, target);
    /// null draws translucent views and cross-fades straight into the tile.
    void drawInTile(CLinearBitmap& tile, int32_t column, int32_t row, const CPixelRect& clip,
                    CLinearBitmap* scratch) override;

    /// "opacity" clamped to 0 … 1 times the parent view's effective opacity, down the tree.
    void updateTotalOpacity();

    /// The factory and the handler-map builder of "ui:view": "opacity", and the view events
    /// the window host sends ("mouse-press" … "blur", "key-press", "key-release"), which do
    /// nothing here, "pre-close-window" (confirms at once) and "close-window" (the window's).
    static CObject* create(CTypeHandlers* handlers);
    static void buildHandlerMap(CTypeHandlers* handlers);
    static CErrorChain* onAttrOpacity(CObject* object, CAttrValue& value);
    static CErrorChain* onIgnoredEvent(CObject* object, CAttrMap& attributes);
    static CErrorChain* onPreCloseWindow(CObject* object, CAttrMap& attributes);
    static CErrorChain* onCloseWindow(CObject* object);

    /// Confirms a close request: "confirm-close-window" {"queue-id", "window"} on the closer.
    [[nodiscard]] CErrorChain* answerWindowClose(CAttrMap& attributes);

    // --- data the window host reads and writes directly
    CViewArea area{this};
    CSectorMap* ownedSectorMap = nullptr;    // root views only; owned
    bool isRootView = false;
    int32_t zIndexValue = 0;
    bool dynamic = false;
    bool decorative = false;
    bool debugArea = false;
    bool clickThrough = false;
    bool focusable = false;
    bool intercepting = false;
    bool interceptingAllowChilds = false;
    double totalOpacity = 1.0;
    bool wholeDirty = false;
    CSmallArray<CRealRect, 2> dirtyRects;   // window pixels
    uint32_t lastDrawTestFrame = 0;
    bool lastDrawTestResult = false;
    CViewDrawContext drawContext;
    /// The image-set range the view's image drawing uses before its own "image-set-range"
    /// when not empty.
    CString currentImageSetRange;
    /// Colour-state cross-fade: fraction is the weight of target (0 … 1). Without an active
    /// morph, source holds the view's current state and range.
    bool morphActive = false;
    double morphFraction = 0.0;
    CViewStateEnd morphSource;
    CViewStateEnd morphTarget;
    /// The colour-slot rows: one per colour-state name, the current one, and whether the
    /// colours must be resolved again. A view with "shared-color" uses another view's rows
    /// and never changes them.
    CStringList colorRowNames;
    int32_t colorRow = 0;
    bool colorRowsNeedRefresh = false;

private:
    /// Makes end's colour state the current row (adding it when new); see drawInTile.
    void selectColorState(const CString& colorState);
    /// The view's default draw slot (its total rectangle) cut to this tile and to clip.
    bool debugRectInTile(const CPixelRect& clip, CPixelRect& out) const;
};

} // namespace brv
