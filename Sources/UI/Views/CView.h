#pragma once

#include <cstdint>

#include "Core/Base/CSmallArray.h"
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

class CBrush;
class CBrushSet;
class CColor;
class CColorSlotTable;
class CImageLayer;
class CImageSet;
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

    // --- resources and drawing

    /// The view's colour-slot table and palette: its own table, or with "shared-color" (not
    /// a root view) the table of the view found there; a root view's palette ("palette", else
    /// the dynamic palette "ui.palette", whose "dynamic-palette-updated" it then listens to);
    /// an own table's source (the root view's table), prefix "Panel", colour-state row and
    /// "color-slots". Fails when "shared-color" names no initialised view, and as
    /// updatePalette or the "ui.palette" lookup fail.
    [[nodiscard]] CErrorChain* initResources();
    /// Deletes an own colour-slot table (a shared one belongs to its owner).
    void releaseResources();

    /// "brush-set": the brush set of the brush-set object the view's "brush-set" names and
    /// its brush nearest brushSize; a failed lookup changes nothing.
    [[nodiscard]] virtual CErrorChain* attrBrushSet(CAttrValue& value);
    /// "color": the colour-name prefix of an own table.
    [[nodiscard]] virtual CErrorChain* attrColor(CAttrValue& value);
    /// "image-set": the image set of the image-set object named; a failed lookup changes nothing.
    [[nodiscard]] virtual CErrorChain* attrImageSet(CAttrValue& value);
    /// "image-set-range": the range name, then the compact size again.
    [[nodiscard]] virtual CErrorChain* attrImageSetRange(CAttrValue& value);
    /// "is-gradient-animated": starts (listening to the window's "render") or stops the
    /// gradient animation, for the view and every descendant view.
    [[nodiscard]] virtual CErrorChain* attrIsGradientAnimated(CAttrValue& value);
    /// "palette" (root views): updatePalette.
    [[nodiscard]] virtual CErrorChain* attrPalette(CAttrValue& value);
    /// "dynamic-palette-updated": the names are resolved again at the next colour read.
    virtual void onDynamicPaletteUpdated();
    /// "gradient-timer" (each "render" while animated): moves the table's gradient position
    /// along the UI clock (period π²/10 s); once stopped, back to 0, and stops listening.
    virtual void onGradientTimer();
    /// A root view's palette: the palette object "pal.<palette>" of the shared root. A name
    /// without one fails ("Unable to find palette object '%1'.") and keeps the palette; while
    /// the view opens it falls back to "Military" with one log line instead.
    [[nodiscard]] CErrorChain* updatePalette();

    /// Drawing services, for draw (the draw context of the current tile) and, for slots and
    /// image geometry, for layout code. A slot index that the view has not (negative, past
    /// its slots) draws nothing; nothing here fails or allocates per call: a missing image,
    /// range, brush or colour draws nothing or the default colour, with a log line.

    /// Appends a slot clipped by slot 0 (the first slot has no clip parent); its index, -1
    /// when no memory was had.
    int32_t addDrawSlot();
    /// Slot's rectangle, relative to the view's total rectangle; ignored up to mainDrawSlot.
    void setDrawSlotRect(int32_t slot, double x, double y, double width, double height);
    /// Slot draws nothing from now on; ignored up to mainDrawSlot.
    void clearDrawSlot(int32_t slot);
    /// Fills slot's part of the tile with shade (0 … 255) of colour at the view's total draw
    /// opacity; drawn disabled, in "Disabled".
    void fillDrawSlot(int32_t slot, const CColor* colour, int32_t shade);
    /// Draws image (an index, counted from the range start with byRange) at (x, y) window
    /// pixels into slot's part of the tile, each layer in its slot colour, at opacity × the
    /// total draw opacity; repeated across and/or down over the tile from (x, y).
    void drawImage(int32_t image, bool byRange, int32_t x, int32_t y, int32_t slot, double opacity,
                   bool repeatAcross, bool repeatDown, bool fullOpacity);
    /// Draws one layer at (x, y) window pixels in colour ("Disabled", or "DisabledText" for
    /// text, when drawn disabled); 0.
    int32_t blitToDrawSlot(const CImageLayer* layer, int32_t x, int32_t y, int32_t slot, const CColor* colour,
                           double opacity, bool text, bool fullOpacity);
    /// XORs slot's part of the tile (blue with 64, the other bytes with 255); twice restores.
    void highlightDrawSlot(int32_t slot);
    /// Where image goes aligned in slot's requested rectangle (horizontal 0 centre, 1 right,
    /// other left; vertical 0 centre, 1 bottom, other top), window pixels; x, y unchanged
    /// without the image.
    void getAlignedImageCoords(int32_t image, bool byRange, int32_t alignH, int32_t alignV, int32_t slot,
                               int32_t& x, int32_t& y);
    /// The control colour of image's first layer and that layer's shade; null and 0 without.
    void getImageColor(int32_t image, bool byRange, const CColor*& colour, int32_t& shade);
    /// The size of image's first layer; 0 × 0 without.
    void getImageSize(int32_t image, bool byRange, double& width, double& height);
    /// Strokes points[0..count) (window pixels) with the view's brush into the main slot's
    /// part of the tile; sequential: one point per pixel column, cut to the tile first.
    void drawCurve(const CPointD* points, int32_t count, double opacity, const CColor* colour, int32_t shade,
                   bool sequential);

    CBrushSet* brushSet = nullptr;          // borrowed from its resource object
    CColorSlotTable* colorSlots = nullptr;  // owned unless isColorShared
    const CBrush* brush = nullptr;          // of brushSet
    double brushSize = 1.0;                 // the wanted brush size
    double gradientStartTime = 0.0;         // UI clock at the animation's start
    CImageSet* imageSet = nullptr;          // borrowed from its resource object
    CString imageSetRange;                  // "image-set-range"
    bool isColorShared = false;
    bool isGradientAnimated = false;

private:
    /// Slot's part of the tile being drawn (tile pixels, inside the draw clip); false when
    /// the slot draws nothing there.
    bool slotPartOfTile(int32_t slot, CPixelRect& part) const;
    /// The colour of an image layer: its slot colour in the current row, "Disabled" while
    /// drawn disabled.
    const CColor* layerColor(const CImageLayer& layer);
    /// colour, or "Disabled" ("DisabledText" for text) while drawn disabled.
    const CColor* disabledOr(const CColor* colour, bool text);
public:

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
