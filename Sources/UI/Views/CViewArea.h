#pragma once

#include "Core/Base/CErrorChain.h"
#include "Core/Base/CSmallArray.h"
#include "Other/Graphics/CSectorView.h"

namespace brv {

class CView;

/// The layout node of one view: its total rectangle (the whole view) and its clip rectangle
/// (the part its ancestors let show), both in its window's pixels, and whether it is shown.
/// The root view's area also keeps the window's redraw list: the areas whose views asked to
/// be redrawn since the last frame, each once, which the renderer takes after the layout.
///
/// Rectangles change only through CView::setAreaRects, the one setter the layout engine
/// calls. performLayout runs the window's pending layout; no layout engine exists yet, so
/// nothing is pending and it succeeds at once.
///
/// Owned by its view (a member); user-interface thread only.
class CViewArea
{
public:
    explicit CViewArea(CView* owner) : view(owner) {}

    /// Runs the layout pending in this root area's window; errors come back to the caller.
    [[nodiscard]] CErrorChain* performLayout();
    /// Enters area into this root area's redraw list unless it is listed already.
    void enterRedraw(CViewArea* area);
    /// Takes area out of this root area's redraw list (a view that leaves its window).
    void leaveRedraw(CViewArea* area);
    /// Empties the redraw list (keeping its memory) after the renderer has taken it.
    void clearRedrawList();

    CView* view;                        // the owner
    CRealRect totalRect;
    CRealRect clipRect;
    bool visible = true;
    bool inRedrawList = false;          // listed in its root area's redrawList
    CSmallArray<CViewArea*, 16> redrawList;    // root areas only; borrowed entries

private:
    CViewArea(const CViewArea&) = delete;
    CViewArea& operator=(const CViewArea&) = delete;
};

} // namespace brv
