#pragma once

#include <cstdint>

#include "UI/Text/CTextView.h"

namespace brv {

/// A text view for one line that may be wider than the view: while the pointer is over it
/// the text slides with the pointer's x (the left edge shows the start, the right edge the
/// end), eased by a 50-fps timer; arrows (the required children ".auto-scroll-arrow-left"
/// and ".auto-scroll-arrow-right") take the state "show" while text lies beyond their edge,
/// and the text is clipped between the shown arrows. When the pointer leaves, the text eases
/// back to its start and the timer stops.
///
/// No type of its own: a type built on it uses buildHandlerMap, which binds the timer's
/// "auto-scroll-timer". Owned by its parent; the timer child belongs to the tree.
/// User-interface thread only.
class CTextViewAutoScroll : public CTextView
{
public:
    /// Ticks a second of the animation.
    static constexpr int32_t kTimerFps = 50;
    /// Each tick the position moves this share of the way to its target.
    static constexpr double kEase = 0.1;
    /// Text margins beside a shown left and right arrow.
    static constexpr double kLeftMargin = 11.0;
    static constexpr double kRightMargin = 12.0;

    CTextViewAutoScroll() = default;

    /// The text view's initChilds, then the two arrows; a missing arrow, or one that is no
    /// view, fails.
    [[nodiscard]] CErrorChain* initChilds() override;
    /// "mouse-enter": the text view's, then the timer (unless it still runs) and a step.
    [[nodiscard]] CErrorChain* onMouseEnter() override;
    /// "mouse-exit": the text view's, then the text heads back to its start.
    [[nodiscard]] CErrorChain* onMouseExit() override;
    /// "mouse-move": the text view's, then the target follows the pointer's x.
    [[nodiscard]] CErrorChain* onMouseMove(CAttrMap& attributes) override;
    /// "auto-scroll-timer": one step; once back at the start after a leave, the timer stops.
    [[nodiscard]] virtual CErrorChain* onAutoScrollTimer();
    /// The text view's area update, then the overflow measured and the text clipped anew.
    [[nodiscard]] CErrorChain* handleViewAreaUpdate(const CRealRect& total, const CRealRect& clip) override;
    /// The text view's compact size, then the overflow measured.
    [[nodiscard]] CErrorChain* updateCompactSize() override;

    /// The text view's map and "auto-scroll-timer".
    static void buildHandlerMap(CTypeHandlers* handlers);

    // --- data, in order
    CView* leftArrow = nullptr;         // ".auto-scroll-arrow-left", a child
    CView* rightArrow = nullptr;        // ".auto-scroll-arrow-right", a child
    bool leftArrowShown = false;
    bool rightArrowShown = false;
    bool stopWhenSettled = false;       // the pointer left: stop once back at the start
    double overflowWidth = 0.0;         // text width - view width when wider, else 0
    double scrollPos = 0.0;             // eased: 0 the text's start, 1 its end
    double scrollTarget = 0.0;          // pointer x / view width, 0 after a leave
    CObject* autoScrollTimer = nullptr; // the timer child while it runs; the tree owns it

private:
    /// One animation step: the ease, the offset, the arrows.
    [[nodiscard]] CErrorChain* step();
    /// Compares the text's width with the view's.
    [[nodiscard]] CErrorChain* measure();
    /// The text's draw slot between the shown arrows.
    void clipText();
    /// Shows or hides arrow as wanted, animated unless immediate; true when it changed.
    [[nodiscard]] CErrorChain* showArrow(CView* arrow, bool& shown, bool wanted, bool immediate, bool& changed);
    /// Finds the arrow view at path.
    [[nodiscard]] CErrorChain* findArrow(const char* path, CView*& arrow);
};

} // namespace brv
