#pragma once

#include <cstdint>

#include "Core/Base/CSmallArray.h"
#include "Core/Objects/CObject.h"
#include "UI/Views/CViewArea.h"
#include "UI/Views/CViewAreaUpdateHandler.h"

namespace brv {

class CSectorMap;

/// The part of every view that ties it into its tree's geometry: its layout node (the
/// CViewArea it owns), its parent and root view, the flags that decide how it is laid out,
/// clipped, drawn and hit (root, scrollable, decorative, dynamic, unclip level), its
/// stacking number, its two opacities with their totals along the parent chain, its
/// disabled flag, its redraw requests, and the handlers of the 32 placement attributes,
/// which only call the area's setters: geometry comes from the next layout.
///
/// init runs inside every view's initialisation, before the attribute handlers (which
/// need the area) run in initContent. A root view ("is-root-view") owns its window's tile
/// grid (sectorMap) and its area owns the tree's value table.
///
/// Owned by the object tree; user-interface thread only.
class CViewBasePlacement : public CObject, public CViewAreaUpdateHandler
{
public:
    CViewBasePlacement() = default;
    /// Destroys the area and, for a root view, the tile grid.
    ~CViewBasePlacement() override;

    /// CObject::init, then the area, parent and root, flags, unclip level, stacking number
    /// and opacity totals. Fails without a parent view or root view, or when the tree's
    /// value table has no room for the area's values.
    [[nodiscard]] CErrorChain* init() override;

    // --- the 32 attribute handlers, in slot order
    [[nodiscard]] virtual CErrorChain* attrAlignmentH(CAttrValue& value);
    [[nodiscard]] virtual CErrorChain* attrAlignmentV(CAttrValue& value);
    [[nodiscard]] virtual CErrorChain* attrCompactWidth(CAttrValue& value);
    [[nodiscard]] virtual CErrorChain* attrCompactHeight(CAttrValue& value);
    [[nodiscard]] virtual CErrorChain* attrDrawOpacity(CAttrValue& value);
    [[nodiscard]] virtual CErrorChain* attrHint(CAttrValue& value);
    [[nodiscard]] virtual CErrorChain* attrInlineAlignmentH(CAttrValue& value);
    [[nodiscard]] virtual CErrorChain* attrInlineAlignmentV(CAttrValue& value);
    [[nodiscard]] virtual CErrorChain* attrInnerBorder(CAttrValue& value);
    [[nodiscard]] virtual CErrorChain* attrIsDisabled(CAttrValue& value);
    [[nodiscard]] virtual CErrorChain* attrIsHidden(CAttrValue& value);
    [[nodiscard]] virtual CErrorChain* attrIsInlineVertical(CAttrValue& value);
    [[nodiscard]] virtual CErrorChain* attrIsNewInlineRow(CAttrValue& value);
    [[nodiscard]] virtual CErrorChain* attrIsVisible(CAttrValue& value);
    [[nodiscard]] virtual CErrorChain* attrMaxWidth(CAttrValue& value);
    [[nodiscard]] virtual CErrorChain* attrMaxHeight(CAttrValue& value);
    [[nodiscard]] virtual CErrorChain* attrMinRatioX(CAttrValue& value);
    [[nodiscard]] virtual CErrorChain* attrMinRatioY(CAttrValue& value);
    [[nodiscard]] virtual CErrorChain* attrMinWidth(CAttrValue& value);
    [[nodiscard]] virtual CErrorChain* attrMinHeight(CAttrValue& value);
    [[nodiscard]] virtual CErrorChain* attrOffsetX(CAttrValue& value);
    [[nodiscard]] virtual CErrorChain* attrOffsetY(CAttrValue& value);
    [[nodiscard]] virtual CErrorChain* attrOpacity(CAttrValue& value);
    [[nodiscard]] virtual CErrorChain* attrOuterBorder(CAttrValue& value);
    [[nodiscard]] virtual CErrorChain* attrPlacement(CAttrValue& value);
    [[nodiscard]] virtual CErrorChain* attrRatioX(CAttrValue& value);
    [[nodiscard]] virtual CErrorChain* attrRatioY(CAttrValue& value);
    [[nodiscard]] virtual CErrorChain* attrScrollerWidth(CAttrValue& value);
    [[nodiscard]] virtual CErrorChain* attrScrollerHeight(CAttrValue& value);
    [[nodiscard]] virtual CErrorChain* attrSpread(CAttrValue& value);
    [[nodiscard]] virtual CErrorChain* attrWidth(CAttrValue& value);
    [[nodiscard]] virtual CErrorChain* attrHeight(CAttrValue& value);
    /// Lays the view out at once (the view class's).
    [[nodiscard]] virtual CErrorChain* updateLayout() = 0;

    /// Enters "release-child-bridged" and the 32 attribute handlers.
    static void buildHandlerMap(CTypeHandlers* handlers);

    /// The decimal number rule of attribute texts: an optional "-" first, digits, one "."
    /// or "," and digits; the empty text is 0. False for anything else.
    static bool parseNumber(const CString& text, double* value);
    /// Border items ("LR8 TB5", "3 B4 R2", "*LT1"): sides[0..3] = left, top, right, bottom,
    /// each number times the user-interface scale (scale) and rounded (round). A bad item
    /// is logged and ends the parse; what the items before it set stays.
    void parseBorder(const CString& text, bool round, bool scale, double sides[4]);

    /// Sets the view's disabled flag; a change runs "mouse-exit" and redraws the view and
    /// its descendants.
    [[nodiscard]] CErrorChain* setDisabled(bool disabled);
    /// Sets opacity unclamped; the totals of the view and its descendants follow.
    void setOpacity(double value);
    /// Recompute a total from the view and its ancestors, and pass a change down.
    void updateTotalOpacity();
    void updateTotalDrawOpacity();
    /// Invalidates every descendant view, depth first in child order.
    void invalidateDescendants();
    /// The whole view is to be redrawn at the next frame: listed once in the tree's updated
    /// list, which the renderer takes after the layout.
    void invalidate();
    /// rect (relative to the total rectangle's origin) is to be redrawn; an empty rect, or
    /// one on a view already wholly dirty that holds rectangles, is ignored.
    void invalidateRect(const CRealRect& rect);

    // --- data, in order
    uint32_t lastDrawTestFrame = 0;
    CSectorMap* sectorMap = nullptr;        // owned; root views only
    CSmallArray<CRealRect, 2> dirtyRects;   // window pixels
    double drawOpacity = 1.0;
    double totalDrawOpacity = 1.0;
    CString hint;
    bool isDecorative = false;
    bool isDisabled = false;
    bool isDynamic = false;
    bool isWholeDirty = false;
    bool isScrollable = false;
    double opacity = 1.0;
    double totalOpacity = 1.0;
    CViewBasePlacement* parentPlacement = nullptr;  // null for a root view
    CViewBasePlacement* rootPlacement = nullptr;    // itself for a root view
    CViewArea* area = nullptr;              // owned
    int32_t zIndex = 0;

private:
    /// Invalidates the view when it may draw outside its ancestors (its unclip level is not
    /// 0), whose own redraw requests would not cover it; a change of a total calls it.
    void redrawWhereUnclipped();
    /// The stacking number of a child view ("z-index", else its place among its siblings).
    int32_t computeZIndex();
    /// The area setters one size attribute ("width", "min-width", "max-width" and their
    /// height twins) drives; a null one is no keyword of that attribute.
    struct CSizeSetters
    {
        void (CViewArea::*full)(double);            // "full": the fraction 1
        void (CViewArea::*balanced)();
        void (CViewArea::*compact)();
        void (CViewArea::*fullCompact)();
        void (CViewArea::*fraction)(double);        // a percentage
        void (CViewArea::*pixels)(double);          // anything else
        const char* dockedPlacement;                // what an inline "full-compact" view becomes
        bool isIgnoredByMatch;                      // a view placed by match keeps its target's
    };
    /// Reads a size attribute's text by its keywords, a percentage or pixels, and calls the
    /// matching setter.
    [[nodiscard]] CErrorChain* applySize(CAttrValue& value, const CSizeSetters& setters);
    [[nodiscard]] CErrorChain* applyAlignment(CAttrValue& value, bool inlineContent, bool horizontal);
    /// Logs line, with " // " and the full name when the view has one.
    void logNamed(const char* line) const;

    CViewBasePlacement(const CViewBasePlacement&) = delete;
    CViewBasePlacement& operator=(const CViewBasePlacement&) = delete;
};

} // namespace brv
