#pragma once

#include "UI/Controls/CDragInfo.h"
#include "UI/Controls/CFrame.h"

namespace brv {

/// Type "ui:window-drag": a frame that moves its window when dragged, when the window's root
/// view allows it ("is-window-draggable", taken once at init). The root view of the editor's
/// windows; a press that no child takes starts the drag, every move sets the window's "x"
/// and "y" to its position at the press plus the pointer's whole travel (so it follows
/// without drift), and the release asks the window to come back inside its monitor
/// ("constrain-window").
///
/// Owned by its parent in the object tree; user-interface thread.
class CWinDrag : public CFrame
{
public:
    CWinDrag() = default;
    /// The members go in reverse order: the window reference first, then the drag state,
    /// which ends a running drag while the view still stands.
    ~CWinDrag() override = default;

    /// The frame's init, then the window reference and the root view's "is-window-draggable".
    [[nodiscard]] CErrorChain* init() override;
    /// The "mouse-press" commands, then a window drag when allowed and the window resolves.
    [[nodiscard]] CErrorChain* onMousePress(CAttrMap& attributes) override;
    /// During a window drag only: the "mouse-move" commands, then the window moved.
    [[nodiscard]] CErrorChain* onMouseMove(CAttrMap& attributes) override;
    /// The "mouse-release" commands; on a draggable window the drag stops and the window is
    /// constrained to its monitor.
    [[nodiscard]] CErrorChain* onMouseRelease(CAttrMap& attributes) override;

    static CObject* create(CTypeHandlers* handlers);

    CDragInfo dragInfo;
    bool isDraggable = false;
    bool isDragging = false;
    double startX = 0.0;        // the window's "actual-x" at the press
    double startY = 0.0;
    CTarget<CObject*> windowRef;    // the root view's "window"
};

} // namespace brv
