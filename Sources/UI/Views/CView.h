#pragma once

#include <cstdint>

#include "Core/Base/CSmallArray.h"
#include "Core/Objects/CObject.h"
#include "Core/Objects/CTarget.h"
#include "Other/Graphics/CLinearBitmap.h"
#include "Other/Graphics/CSectorView.h"
#include "UI/Params/CUIParamViewRole.h"
#include "UI/Views/CViewArea.h"
#include "UI/Views/CViewBase.h"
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

/// Type "ui:view": the base of every view of the editor. A view is a document object with
/// a layout node (its placement part's CViewArea) whose rectangles the layout engine hands
/// it (handleViewAreaUpdate): the view moves its draw slots and its entry in its window's
/// tile grid, tells its window when it is the root view, tells listeners that asked, and
/// keeps a scrollable view's ratio and offset attributes consistent with its content. A
/// window's root view ("is-root-view") owns the window's tile grid and has the window's
/// renderer as its child.
///
/// Its parts, from the base: placement (CViewBasePlacement), states (CViewBaseState),
/// input events and flags (CViewBaseCtlEvents), the joint base CViewBase, and this class:
/// references to the instance's shared window data, its root and parent views and its
/// scroller bars, draw slots, drawing into one tile, the pointer and cursor services, and
/// the popup and window-closing protocols. Every view type's handler map starts with
/// buildHandlerMap's entries; each entry calls a virtual operation, so a derived class
/// changes a handler by overriding the operation.
///
/// Life cycle: init (references, flags, colour slots, root and parent view, draw slots),
/// initContent (the attribute handlers run), the children, initChilds (a root view lays its
/// tree out and tells its window "content-ready"; every view sends "view-ready"); destroyed
/// children first, each leaving its tiles in detachFromParent before its destructor.
/// Owned by its parent in the object tree. Everything runs on the editor's user-interface
/// thread.
class CView : public CViewBase, public CViewRole, public CSectorView, public CUIParamViewRole
{
public:
    CView() = default;
    /// Frees the draw slots; the colour-slot table went in detachFromParent.
    ~CView() override;

    // --- life cycle (CObject slots)

    /// The bases' init, then the references, the flags "is-auto-ratio" and "debug-area",
    /// the instance's scratch bitmaps, the colour slots and palette (initResources), the
    /// root and parent view, a root view's "is-window-draggable", and the clip and
    /// whole-view draw slots. Fails without "ui.window-shared-data", without a root view or
    /// under a parent that is no view, and as the bases and the resources fail.
    [[nodiscard]] CErrorChain* init() override;
    /// CObject::initContent, then the view's compact size.
    [[nodiscard]] CErrorChain* initContent() override;
    /// The state part's initChilds; a scrollable view binds its scroller bars; a root view
    /// then lays its tree out and runs "content-ready" on the object its "window" names;
    /// then "view-ready" goes to the view's listeners.
    [[nodiscard]] CErrorChain* initChilds() override;
    /// Releases an own colour-slot table, leaves the tile grid (its tiles are dirtied), then
    /// the parent. Safe after an init that stopped early: what was never set is skipped.
    void detachFromParent() override;

    // --- layout results

    /// The layout's new rectangles (window pixels; all zero for a hidden view).
    [[nodiscard]] CErrorChain* handleViewAreaUpdate(const CRealRect& total, const CRealRect& clip) override;
    /// Lays the view's tree out now, then makes the view the hovered one when it is under
    /// the pointer.
    [[nodiscard]] CErrorChain* updateLayout() override;

    // --- the view's own handlers, in slot order (the resources' eight are declared with them)

    /// "close-window": runs "close-window" on the view's window; none: nothing.
    [[nodiscard]] virtual CErrorChain* onCloseWindow();
    /// "pre-close-window": confirms the window closer's request (answerCloseRequest).
    [[nodiscard]] virtual CErrorChain* onPreCloseWindow(CAttrMap& attributes);
    /// "popup-closed": the popup this view opened has closed; nothing here (controls that
    /// show an open popup override it).
    [[nodiscard]] virtual CErrorChain* onPopupClosed();
    /// "popup-created": popupName = "window", isPopupOpen = "is-popup", isPopupQueued =
    /// "is-queued".
    [[nodiscard]] virtual CErrorChain* onPopupCreated(CAttrMap& attributes);
    /// "popup-toggle": closes the view's open popup, or (also after closing it, with
    /// "is-popup-toggle-always-create") asks the window opener for the popup "popup-tag",
    /// named "popup-<n>" by the instance's popup counter and placed below the view or at the
    /// window's origin ("is-manual-coords"), shifted by "shift-x", "shift-y", with the
    /// view's width ("is-same-width", plus "width-modif") or a compact one. The event's
    /// other attributes go to the popup. With "is-popup-queued" the popup is a message that
    /// nothing is to take from the user: it closes any other popup of the view first (a
    /// confirmation whose action it reports) and then opens, but a message of the view that
    /// stands or waits is never closed: the new one waits its turn behind it.
    [[nodiscard]] virtual CErrorChain* onPopupToggle(CAttrMap& attributes);
    /// "popup-result": runs the commands bound to it, then forwards a copy (with "source")
    /// to "popup-result-target", or else closes the instance's popup. A result that comes
    /// back from the view itself, or down a chain of more than kMaxPopupResultChain views,
    /// is dropped with a log line.
    [[nodiscard]] virtual CErrorChain* onPopupResult(CAttrMap& attributes);
    /// "request-view-area-updates": area updates with changed rectangles are sent to the
    /// view's listeners as "view-area-update" from now on.
    [[nodiscard]] virtual CErrorChain* onRequestViewAreaUpdates();
    /// Paints the view into drawTarget (the draw context is valid during the call); nothing here.
    virtual void draw();
    /// Whether the view has something to draw in frame; true here.
    virtual bool checkDrawInFrame(uint32_t frame);

    /// Views a "popup-result" may be forwarded through before the chain counts as a loop.
    static constexpr int32_t kMaxPopupResultChain = 16;

    // --- window, pointer and cursor services

    /// The renderer of the view's window: the object the root view's "window" names (any
    /// type); null when it names none.
    CObject* getWindowRenderer();
    /// The system window of the view's renderer; 0 without a renderer.
    uint64_t getWindow();
    /// point = the pointer relative to the view's total rectangle (clip rectangle with
    /// useClip), from the instance's pointer and the window's refreshed origin; true when it
    /// lies in the rectangle (0.01 of tolerance on each edge). Without an open window
    /// point = (-1, -1), false.
    bool getLocalMousePosition(CPointD& point, bool useClip);
    /// The instance's pointer record (x, y, lastX, lastY, inputListeners); null when the
    /// shared window data is gone.
    CInputState* getMousePosition();
    /// Moves the system pointer to the screen point (x, y), rounded to whole pixels: the
    /// pointer record takes it, its listeners are told, and with skip the one move the
    /// window reports for it is dropped (without, a pending drop is cancelled). A negative
    /// coordinate does nothing.
    void setScreenCursorPos(double x, double y, bool skip);
    /// As setScreenCursorPos for (x, y) relative to the view's total rectangle, through the
    /// window's refreshed origin; nothing without a window or where the point falls left of
    /// or above the screen.
    void setCursorPosition(double x, double y, bool skip);
    /// Shows or hides the pointer over the instance's windows, once per change.
    void showCursor(bool visible);
    /// Sends "update-scroller" to the view's listeners (its scroller bars among them).
    [[nodiscard]] CErrorChain* sendUpdateScroller();
    /// Runs "mouse-wheel" with attributes on the view's vertical scroller bar, its "x" and
    /// "y" taken to the bar's place; none: null.
    [[nodiscard]] CErrorChain* forwardWheelToScroller(CAttrMap& attributes);
    /// A wheel step the view has no use for: a scrolled view hands it to its vertical bar,
    /// any other view to its parent (the root view drops it), so that the wheel scrolls a
    /// page from anywhere on it.
    [[nodiscard]] CErrorChain* onMouseWheel(CAttrMap& attributes) override;

    // --- popups and window closing

    /// Answers the window closer named by "window-closer" for request "queue-id" (0 when
    /// absent): "confirm-close-window" with confirm, else "deny-close-window".
    [[nodiscard]] CErrorChain* answerCloseRequest(CAttrMap& attributes, bool confirm);

    // --- CViewRole
    CObject* parentViewObject() override { return parentView; }
    CObject* rootViewObject() override { return rootView != nullptr ? rootView : this; }
    bool isDisabled() override;
    bool isFocusable() override { return CViewBaseCtlEvents::isFocusable; }
    const CString& hintText() override { return hint; }
    uint64_t ownerWindow() override;
    /// Shows error (owned from now on) in an error popup opened from the view
    /// ("win-error-message-tag"), replacing the view's open popup: its message, or all its
    /// lines when the diagnostic log goes to a file, under title. Without that tag the
    /// lines go to the diagnostic log. False (nothing shown) for a null error.
    bool showErrorPopup(CErrorChain* error, const CString& title, bool allowCopy) override;
    CRealRect totalRect() override { return area != nullptr ? area->totalRect : CRealRect(); }
    CRealRect clipRect() override { return area != nullptr ? area->clipRect : CRealRect(); }
    bool isClickThrough() override { return CViewBaseCtlEvents::isClickThrough; }
    bool isIntercepting() override { return CViewBaseCtlEvents::isIntercepting; }
    bool isInterceptingAllowChilds() override { return CViewBaseCtlEvents::isInterceptingAllowChilds; }
    CSectorMap* tileGrid() override { return sectorMap; }
    /// Runs the pending layout of the view's tree.
    [[nodiscard]] CErrorChain* performLayout() override;
    void collectRedrawRequests(CSectorMap& grid) override;
    /// Asks checkDrawInFrame for a frame later than the last one asked, and answers the
    /// cached result for that one and earlier ones.
    bool isDrawnInFrame(uint32_t frame) override;
    /// Draws the view into tile (column, row) of its window, clipped to clip (tile pixels),
    /// with its effective opacity, its colour-state cross-fade and its debug outline.
    /// scratch: the window shared data's three scratch bitmaps (opacity, source, target);
    /// null draws translucent views and cross-fades straight into the tile.
    void drawInTile(CLinearBitmap& tile, int32_t column, int32_t row, const CPixelRect& clip,
                    CLinearBitmap* scratch) override;

    // --- CUIParamViewRole: a control whose required ui-params are missing or inactive
    [[nodiscard]] CErrorChain* setDisabledByUIParams(bool disabled) override { return setDisabled(disabled); }

    // --- CSectorView
    bool isShownInWindow() const override { return area != nullptr && area->isVisible; }
    CRealRect windowRect() const override { return area != nullptr ? area->clipRect : CRealRect(); }
    int32_t zIndex() const override { return CViewBasePlacement::zIndex; }
    bool isDynamic() const override { return CViewBasePlacement::isDynamic; }
    bool isDecorative() const override { return CViewBasePlacement::isDecorative; }
    bool hasHint() const override { return !hint.isEmpty(); }
    CSectorView* parentSectorView() const override { return parentView; }
    int32_t childCount() const override;
    CSectorView* childView(int32_t index) const override;
    CSectorView* redirectViewAt() const override;

    /// The root view of the view's window (itself for a root view and before init).
    CView* rootAsView() { return rootView != nullptr ? rootView : this; }
    /// The window's tile grid (the root view's); null before the view's init.
    CSectorMap* windowSectorMap();

    /// The factory and the handler-map builder of "ui:view" (and of the view types that add
    /// nothing to it): the bases' 54 entries, then the view's own fifteen.
    static CObject* create(CTypeHandlers* handlers);
    static void buildHandlerMap(CTypeHandlers* handlers);

    // --- data, in order; the window host reads and writes some of it directly
    bool debugArea = false;             // "debug-area": redraws outline the view
    int32_t mainDrawSlot = 0;           // the whole-view slot; 1 after init
    CTarget<CWindowSharedData*> windowSharedData;   // "ui.window-shared-data"
    // The draw context: written before each call of draw, valid only during it (the last
    // values stay afterwards).
    CLinearBitmap* drawTarget = nullptr;    // the tile, or a scratch bitmap of the same size
    CSmallArray<CViewDrawSlot*, 4> drawSlots;   // owned; 0: clip slot, 1: whole view
    int32_t drawTile[2] = {0, 0};       // column and row of the tile being drawn
    int32_t drawTileOrigin[2] = {0, 0}; // the tile's window pixel: 128 × column, 128 × row
    int32_t drawTileSize[2] = {0, 0};   // tile width and height; 128 × 128 from init on
    CPixelRect drawClip;                // the part of the tile redrawn, tile pixels inside 0 … 128
    /// The image-set range the view's image drawing uses before its own "image-set-range"
    /// when not empty: the state part's, copied at init and changed by states.
    CString stateImageSetRange;
    bool isAutoRatio = false;           // "is-auto-ratio"
    bool isDisabledForDraw = false;     // the view or an ancestor is disabled (draw pass)
    bool isPopupOpen = false;           // the window this view opened is a popup window
    bool isPopupQueued = false;         // the window this view opened is a queued message
    bool drawnInFrame = false;          // checkDrawInFrame's answer for lastDrawTestFrame
    bool wantsAreaUpdates = false;
    bool isWindowDraggable = false;     // root views: "is-window-draggable"
    CRealRect lastClipRect;             // of the last area update
    CRealRect lastTotalRect;
    CView* parentView = nullptr;        // null for a root view
    CString popupName;                  // full name of the renderer of the popup this view opened
    CTarget<CView*> redirectGetViewAt;  // "redirect-get-view-at"
    CView* rootView = nullptr;          // the root view itself for a root view
    CTarget<CView*> scrollerBarH;       // ".scroller-h.bar", scrollable views only
    CTarget<CView*> scrollerBarV;       // ".scroller-v.bar", scrollable views only
    CLinearBitmap* scratchBitmaps[3] = {nullptr, nullptr, nullptr};  // the shared window data's

    // --- resources and drawing

    /// The view's colour-slot table and palette: its own table, or with "shared-color" (not
    /// a root view) the table of the view found there; a root view's palette ("palette", even
    /// an empty one, else the dynamic palette "ui.palette", whose "dynamic-palette-updated" it
    /// then listens to);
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
    /// without one fails ("Unable to find palette object '%1'.") and keeps the palette, and
    /// an empty name changes nothing; while the view opens, either falls back to "Military"
    /// with one log line instead.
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
    /// setScreenCursorPos past its negative-point check.
    void warpPointer(double x, double y, bool skip);
    /// "popup-toggle"'s request for a new popup (the toggle's steps after closing).
    [[nodiscard]] CErrorChain* requestPopup(CAttrMap& attributes, const CString& replacedPopup);
};

} // namespace brv
