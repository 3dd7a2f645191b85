#pragma once

#include <cstdint>

#include "Core/Base/CSmallArray.h"
#include "Core/Base/CStringList.h"
#include "Core/Objects/CObject.h"
#include "Core/Objects/CTarget.h"
#include "Other/Graphics/CLinearBitmap.h"
#include "Other/Graphics/CSectorView.h"
#include "UI/Views/CViewArea.h"
#include "UI/Views/CViewBasePlacement.h"
#include "UI/Views/CViewDrawSlot.h"
#include "UI/Windows/CViewRole.h"
#include "UI/Windows/CWindowSharedData.h"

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

/// Type "ui:view": the base of every view of the editor. A view is a document object with
/// a layout node (its placement part's CViewArea) whose rectangles the layout engine hands
/// it (handleViewAreaUpdate): the view moves its draw slots and its entry in its window's
/// tile grid, tells its window when it is the root view, tells listeners that asked, and
/// keeps a scrollable view's ratio and offset attributes consistent with its content. A
/// window's root view ("is-root-view") owns the window's tile grid and has the window's
/// renderer as its child.
///
/// What is here besides: the input flags the renderer's dispatch reads ("is-click-through",
/// "is-focusable", "is-intercepting", "is-intercepting-allow-childs", read at init), the
/// per-frame draw test, drawing into one tile with opacity and a colour-state cross-fade,
/// and the window services the closer and popups ask of every view. draw paints nothing
/// here: view classes override it.
///
/// Life cycle: init (placement, references, draw slots), initContent (the attribute
/// handlers run), the children, initChilds (a root view lays its tree out and tells its
/// window "content-ready"; every view sends "view-ready"); destroyed children first.
/// Owned by its parent in the object tree. Everything runs on the editor's user-interface
/// thread.
class CView : public CViewBasePlacement, public CViewRole, public CSectorView
{
public:
    CView() = default;
    ~CView() override;

    /// The placement part's init, then the flags above, the shared-data reference, the
    /// draw slots; fails as the placement part does.
    [[nodiscard]] CErrorChain* init() override;
    /// CObject::initContent, then the view's compact size.
    [[nodiscard]] CErrorChain* initContent() override;
    /// CObject::initChilds; a root view then lays its tree out and runs its window's
    /// "content-ready"; then "view-ready" goes to the view's listeners.
    [[nodiscard]] CErrorChain* initChilds() override;
    /// Leaves the tile grid (its tiles are dirtied), then the parent.
    void detachFromParent() override;

    // --- layout results

    /// The layout's new rectangles (window pixels; all zero for a hidden view).
    [[nodiscard]] CErrorChain* handleViewAreaUpdate(const CRealRect& total, const CRealRect& clip) override;
    /// Lays the view's tree out now, then makes the view the hovered one when it is under
    /// the pointer.
    [[nodiscard]] CErrorChain* updateLayout() override;
    /// Sends "update-scroller" to the view's listeners (its scroller bars among them).
    [[nodiscard]] CErrorChain* sendUpdateScroller();

    // --- CViewRole
    CObject* parentView() override;
    CObject* rootView() override;
    bool isDisabled() override;
    bool isFocusable() override;
    const CString& hintText() override { return hint; }
    uint64_t ownerWindow() override;
    /// No error popup exists yet: the record goes to the diagnostic log, freed; true.
    bool showErrorPopup(CErrorChain* error, const CString& text, bool allowCopy) override;
    CRealRect totalRect() override { return area != nullptr ? area->totalRect : CRealRect(); }
    CRealRect clipRect() override { return area != nullptr ? area->clipRect : CRealRect(); }
    bool isClickThrough() override { return clickThrough; }
    bool isIntercepting() override { return intercepting; }
    bool isInterceptingAllowChilds() override { return interceptingAllowChilds; }
    CSectorMap* tileGrid() override { return sectorMap; }
    /// Runs the pending layout of the view's tree.
    [[nodiscard]] CErrorChain* performLayout() override;
    void collectRedrawRequests(CSectorMap& grid) override;

    // --- CSectorView
    bool isShownInWindow() const override { return area != nullptr && area->isVisible; }
    CRealRect windowRect() const override { return area != nullptr ? area->clipRect : CRealRect(); }
    int32_t zIndex() const override { return CViewBasePlacement::zIndex; }
    bool isDynamic() const override { return CViewBasePlacement::isDynamic; }
    bool isDecorative() const override { return CViewBasePlacement::isDecorative; }
    bool hasHint() const override { return !hint.isEmpty(); }
    CSectorView* parentView() const override;
    int32_t childCount() const override;
    CSectorView* childView(int32_t index) const override;
    CSectorView* redirectViewAt() const override;

    /// The view this view lies in, as a view; null for a root view.
    CView* parentAsView() const;
    /// The root view of the view's window (itself for a root view and before init).
    CView* rootAsView();
    /// The window's tile grid (the root view's); null before the root view's init.
    CSectorMap* windowSectorMap();
    /// The renderer of the view's window: the object the root view's "window" names; null
    /// when it names none.
    CObject* getWindowRenderer();
    /// The system window that owns what opens for this view: the host's window for a
    /// hosted editor, else the renderer's own window; 0 without a renderer.
    uint64_t getWindow();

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

    /// The factory and the handler-map builder of "ui:view": the placement attributes, the
    /// view events the window host sends ("mouse-press" … "blur", "key-press",
    /// "key-release"), which do nothing here, "pre-close-window" (confirms at once),
    /// "close-window" (the window's) and "request-view-area-updates".
    static CObject* create(CTypeHandlers* handlers);
    static void buildHandlerMap(CTypeHandlers* handlers);
    static CErrorChain* onIgnoredEvent(CObject* object, CAttrMap& attributes);
    static CErrorChain* onPreCloseWindow(CObject* object, CAttrMap& attributes);
    static CErrorChain* onCloseWindow(CObject* object);
    static CErrorChain* onRequestViewAreaUpdates(CObject* object);

    /// Confirms a close request: "confirm-close-window" {"queue-id", "window"} on the closer.
    [[nodiscard]] CErrorChain* answerWindowClose(CAttrMap& attributes);

    // --- data the window host reads and writes directly
    bool debugArea = false;
    int32_t mainDrawSlot = 0;           // the whole-view slot; 1 after init
    CTarget<CWindowSharedData*> windowSharedData;
    CSmallArray<CViewDrawSlot*, 4> drawSlots;   // owned; 0: clip slot, 1: whole view
    bool clickThrough = false;
    bool focusable = false;
    bool intercepting = false;
    bool interceptingAllowChilds = false;
    bool isAutoRatio = false;
    bool wantsAreaUpdates = false;
    CRealRect lastClipRect;             // of the last area update
    CRealRect lastTotalRect;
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
    /// "ratio-x", "ratio-y" from the content's compact size and the visible part, and the
    /// offsets kept within what is left.
    [[nodiscard]] CErrorChain* updateAutoRatio();
};

} // namespace brv
