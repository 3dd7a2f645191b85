#pragma once

#include <cstdint>

#include "Core/Base/CCheckedObject.h"
#include "Core/Base/CErrorChain.h"
#include "Core/Base/CSmallArray.h"
#include "Other/Graphics/CSectorView.h"
#include "UI/Views/CLayoutProgram.h"
#include "UI/Views/CLayoutValueTable.h"

namespace brv {

class CViewAreaUpdateHandler;

/// One inline line of an area: its children first … last (indexes into the area's
/// children; hidden and non-inline ones between them belong to no line) and two values of
/// the area, the sum of the children's main sizes and the largest cross size, borders
/// included.
struct CLayoutLine
{
    int32_t first = 0;
    int32_t last = 0;
    int32_t mainExtent = -1;        // value ids
    int32_t crossExtent = -1;
    float* mainCell = nullptr;      // their numbers
    float* crossCell = nullptr;
};

/// The layout node of one view. The areas of a view tree form a tree of their own whose
/// root area owns the tree's value table (CLayoutValueTable). An area keeps the view's
/// placement settings, its 25 layout values (31 when scrollable) in that table, the
/// rectangles the layout produced, and its links in the area tree.
///
/// Setters never lay out: they store a setting and queue work, or make a value a constant
/// or a program, which the table evaluates at once. performLayout drains the queues:
/// rebuilds the child arrangement of queued areas as programs (docked, inline, overlay,
/// match and scroller children), recomputes the total and clip rectangles of areas whose
/// values changed and tells their views (CViewAreaUpdateHandler), lets views re-measure,
/// and repeats until nothing is left, at most 64 cycles per call.
///
/// Owned by its view; borrows its parent, children, match target and update handler.
/// Children are destroyed before their parent, so the root area goes last and takes the
/// table with it. User-interface thread only.
class CViewArea : public CCheckedObject
{
public:
    /// Indexes of the layout values.
    enum EValue : int32_t
    {
        kX = 0, kY = 1, kWidth = 2, kHeight = 3,
        kInnerBorderBottom = 4, kInnerBorderLeft = 5, kInnerBorderRight = 6, kInnerBorderTop = 7,
        kOuterBorderBottom = 8, kOuterBorderLeft = 9, kOuterBorderRight = 10, kOuterBorderTop = 11,
        kPlacedChildCount = 12,
        kCompactWidth = 13, kCompactHeight = 14,
        kMinWidth = 15, kMinHeight = 16, kMaxWidth = 17, kMaxHeight = 18,
        kSlotX = 19, kSlotY = 20, kSlotWidth = 21, kSlotHeight = 22,
        kGroupWidth = 23, kGroupHeight = 24,
        kOffsetX = 25, kOffsetY = 26, kRatioX = 27, kRatioY = 28,
        kScrollerWidth = 29, kScrollerHeight = 30,
        kPlainValueCount = 25, kScrollValueCount = 31,
    };
    /// Placement modes.
    enum EPlacement : int32_t
    {
        kPlaceNone = 0, kPlaceInline = 1, kPlaceFull = 2, kPlaceTop = 3, kPlaceBottom = 4,
        kPlaceLeft = 5, kPlaceRight = 6, kPlaceOverlay = 7, kPlaceWindowOverlay = 8,
        kPlaceMatch = 9, kPlaceScrollerH = 10, kPlaceScrollerV = 11, kPlaceScrollerP = 12,
    };
    /// How a width or a height is given.
    enum ESizeKind : int32_t
    {
        kSizeNone = 0, kSizeBalanced = 1, kSizeCompact = 2, kSizeFullCompact = 3, kSizeFixed = 4,
        kSizeFraction = 5,
    };
    static constexpr double kDefaultMaxSize = 999999.0;
    static constexpr double kMinRatio = 0.0001;
    /// Cycles of one drain; what is still queued then waits for the next call.
    static constexpr int32_t kMaxDrainCycles = 64;
    /// Items one max-of-N of a built program takes at most; longer runs are folded.
    static constexpr int32_t kMaxOfNGroup = 64;

    /// A root area (parent null: a new value table, placement full) or a child appended to
    /// parent's children (parent queued for relayout). When the table has no ids left the
    /// area is not complete (isComplete false), holds no values and is not attached.
    CViewArea(CViewAreaUpdateHandler* handler, CViewArea* parent, bool scrollable);
    ~CViewArea() override;

    bool isComplete() const { return valueCount > 0; }
    int32_t valueCountOf() const { return valueCount; }
    /// The current number of value index (0 for a value the area does not have).
    float value(int32_t index) const { return index < valueCount ? *valueCells[index] : 0.0f; }
    int32_t valueId(int32_t index) const { return index < valueCount ? valueIds[index] : -1; }

    // --- settings

    void setAlignmentH(int32_t alignment);
    void setAlignmentV(int32_t alignment);
    void setInlineAlignmentH(int32_t alignment);
    void setInlineAlignmentV(int32_t alignment);
    void setInlineVertical(bool vertical);
    void setNewInlineRow(bool newRow);
    void setPlacement(int32_t mode);
    void setVisible(bool visible);
    void setSpreadBottom(double x);
    void setSpreadLeft(double x);
    void setSpreadRight(double x);
    void setSpreadTop(double x);
    void setUnclipLevel(int32_t level);
    void setMinRatioX(double x);
    void setMinRatioY(double x);

    // --- constant values

    void setCompactWidth(double x);
    void setCompactHeight(double x);
    void setInnerBorderBottom(double x) { setConstant(kInnerBorderBottom, x); }
    void setInnerBorderLeft(double x) { setConstant(kInnerBorderLeft, x); }
    void setInnerBorderRight(double x) { setConstant(kInnerBorderRight, x); }
    void setInnerBorderTop(double x) { setConstant(kInnerBorderTop, x); }
    void setOuterBorderBottom(double x) { setConstant(kOuterBorderBottom, x); }
    void setOuterBorderLeft(double x) { setConstant(kOuterBorderLeft, x); }
    void setOuterBorderRight(double x) { setConstant(kOuterBorderRight, x); }
    void setOuterBorderTop(double x) { setConstant(kOuterBorderTop, x); }
    void setMinWidth(double x);
    void setMinHeight(double x);
    void setMaxWidth(double x);
    void setMaxHeight(double x);
    void setScrollerWidth(double x);
    void setScrollerHeight(double x);
    void setOffsetX(double x);
    void setOffsetY(double x);
    void setRatioX(double x);
    void setRatioY(double x);

    // --- size programs

    void setWidthBalanced() { setSizeBalanced(true); }
    void setHeightBalanced() { setSizeBalanced(false); }
    void setWidthCompact() { setSizeCompact(true); }
    void setHeightCompact() { setSizeCompact(false); }
    void setWidthFullCompact() { setSizeFullCompact(true); }
    void setHeightFullCompact() { setSizeFullCompact(false); }
    void setFixedWidth(double x) { setSizeFixed(true, x); }
    void setFixedHeight(double x) { setSizeFixed(false, x); }
    void setWidthRatio(double r) { setSizeRatio(true, r); }
    void setHeightRatio(double r) { setSizeRatio(false, r); }
    void setMinWidthBalanced() { setMinBalanced(true); }
    void setMinHeightBalanced() { setMinBalanced(false); }
    void setMinWidthCompact() { setMinCompact(true); }
    void setMinHeightCompact() { setMinCompact(false); }
    void setMinWidthRatio(double r) { setLimitRatio(kMinWidth, true, r); }
    void setMinHeightRatio(double r) { setLimitRatio(kMinHeight, false, r); }
    void setMaxWidthRatio(double r) { setLimitRatio(kMaxWidth, true, r); }
    void setMaxHeightRatio(double r) { setLimitRatio(kMaxHeight, false, r); }

    /// Records target (borrowed; null: none) as the area a match child copies. The target
    /// may lie in another window's tree; it lists this area, so whichever of the two goes
    /// first, the other keeps no pointer to it. When the target cannot list it (out of
    /// memory) the area is left without a target.
    void setMatchTarget(CViewArea* target);

    // --- the drain (CViewAreaSolver.cpp)

    /// Works off every queue of the tree (any area of it may be given). Null, or the first
    /// failure of a view with this file's location lines.
    [[nodiscard]] CErrorChain* performLayout();
    [[nodiscard]] CErrorChain* processLayoutQueues();
    /// Rebuilds the arrangement of this area's children as programs.
    void rebuild();

    // --- rectangles (CViewAreaRects.cpp)

    /// Recomputes the total and clip rectangles and tells the view when they changed (or
    /// isForcedNotice, or a scrollable area's content size changed). Null, or the view's
    /// failure with a location line.
    [[nodiscard]] CErrorChain* updateRects();

    // --- data, in order

    int32_t alignmentH = 0;             // -1 left, 0 centre, 1 right
    int32_t alignmentV = 0;             // -1 top, 0 centre, 1 bottom
    CSmallArray<CViewArea*, 4> children;    // borrowed, in creation order
    CLayoutProgram freeX;               // scratch of a rebuild: the part not yet given away
    CLayoutProgram freeY;
    CLayoutProgram freeWidth;
    CLayoutProgram freeHeight;
    CLayoutValueTable* valueTable = nullptr;    // the root area's, owned by it
    CRealRect clipRect;
    bool isScrollable = false;
    int32_t inlineAlignmentH = 0;
    int32_t inlineAlignmentV = 0;
    CSmallArray<CLayoutLine, 1> lines;  // its values owned by this area
    bool isAutoCompactWidth = true;
    bool isAutoCompactHeight = true;
    bool isInlineVertical = false;
    bool isNewInlineRow = false;
    bool isScrollerPart = false;
    bool isForcedNotice = false;
    bool isRectDirty = false;
    bool isOwnVisible = true;
    bool isVisible = true;
    CViewArea* matchTarget = nullptr;   // borrowed; cleared when the target goes
    double minRatioX = kMinRatio;
    double minRatioY = kMinRatio;
    CViewAreaUpdateHandler* updateHandler = nullptr;    // borrowed: the view
    CViewArea* parent = nullptr;
    int32_t placement = kPlaceNone;
    CViewArea* root = nullptr;
    int32_t widthKind = kSizeNone;
    int32_t heightKind = kSizeNone;
    float spreadBottom = 0.0f;
    float spreadLeft = 0.0f;
    float spreadRight = 0.0f;
    float spreadTop = 0.0f;
    CRealRect totalRect;
    // A scrollable view's content size (its compact values) when its view was last told:
    // the view works its ratios out from it, so a change of it alone tells the view too.
    double noticedCompactWidth = -1.0;
    double noticedCompactHeight = -1.0;
    int32_t unclipLevel = 0;
    int32_t valueIds[kScrollValueCount] = {};
    float* valueCells[kScrollValueCount] = {};
    int32_t valueCount = 0;
    uint8_t queuedLists = 0;            // bit per queue of the table that lists the area
    CSmallArray<CViewArea*, 1> matchedBy;   // borrowed: the areas whose matchTarget is this one

private:
    void setConstant(int32_t index, double x);
    void queueParentRelayout();
    void updateVisibility();
    void setSizeBalanced(bool width);
    void setSizeCompact(bool width);
    void setSizeFullCompact(bool width);
    void setSizeFixed(bool width, double x);
    void setSizeRatio(bool width, double r);
    void setMinBalanced(bool width);
    void setMinCompact(bool width);
    void setLimitRatio(int32_t index, bool width, double r);
    /// Program pieces shared by the size setters.
    void pushBalanced(CLayoutProgram& p, bool width);
    void pushCompact(CLayoutProgram& p, bool width);
    void pushFraction(CLayoutProgram& p, bool width, double r);
    void pushClampRound(CLayoutProgram& p, bool width, bool round);
    void pushValue(CLayoutProgram& p, int32_t index) const;
    void pushConstant(CLayoutProgram& p, float x) const;
    void install(int32_t index, const CLayoutProgram& p);

    // --- solver pieces (CViewAreaSolver.cpp, CViewAreaInline.cpp)
    void releaseLines();
    void groupInlineLines();
    void buildInlineLine(int32_t first, int32_t last);
    bool pushLinesMaxMain(CLayoutProgram& p);
    bool pushLinesSumCross(CLayoutProgram& p);
    /// Ends a run of items with constant count and max-of-N when last, or when the run has
    /// grown to kMaxOfNGroup (its maximum then stands as the first item of the next run).
    void pushMaxOfN(CLayoutProgram& p, int32_t& items, bool last) const;
    /// Size + first + second outer border along width or height.
    void pushOuterExtent(CLayoutProgram& p, bool width) const;
    void updateCompactSize(bool width);
    void buildFreeRect(bool inside);
    void resetChildPlacement();
    void placeDockedChildren();
    void placeInlineChildren();
    void alignInlineBlock();
    void placeOverlayChildren();

    // --- rectangle pieces (CViewAreaRects.cpp)
    /// Marks the visible descendants for the rectangle pass: their clip rectangles were
    /// cut by this area's old ones.
    void requeueDescendantRects();
    [[nodiscard]] CErrorChain* bringUpToDate(bool& retry);
    void clipByParent(const CViewArea& child, CRealRect& a) const;
    [[nodiscard]] CErrorChain* clipToAncestors(CRealRect& a, int32_t levels, bool& retry);
    [[nodiscard]] CErrorChain* clipToScrollAncestors(CRealRect& a, bool& retry);
    /// The walk of both: up to the root or a window-overlay ancestor; every ancestor past
    /// levels cuts a, or (scrollersOnly) every scrollable one.
    [[nodiscard]] CErrorChain* walkAncestors(CRealRect& a, int32_t levels, bool scrollersOnly, bool& retry);

    CViewArea(const CViewArea&) = delete;
    CViewArea& operator=(const CViewArea&) = delete;
};

} // namespace brv
