#pragma once

#include "UI/Views/CView.h"

namespace brv {

/// Type "ui:textview": the base of the text-drawing views, as far as the window host uses
/// it. The renderer recognises a text view by this class (a right press on one keeps the
/// key focus where it is; only text views take the auto click). What is here: its "focus"
/// gives its window a short grace period in which a lost focus is kept, its "mouse-move"
/// postpones its window's auto click, and "auto-click" is taken. Text, mark-up and editing
/// come with the text views themselves.
///
/// Owned by its parent in the object tree; user-interface thread.
class CTextView : public CView
{
public:
    CTextView() = default;

    /// Seconds after a "focus" during which the window keeps a lost focus.
    static constexpr double kFocusGraceSeconds = 0.2;

    bool isTextView() override { return true; }

    /// "focus": the window's focus grace deadline = the UI clock + kFocusGraceSeconds.
    [[nodiscard]] CErrorChain* onFocus(CAttrMap& attributes) override;
    /// "mouse-move": "reset-auto-click" on the window.
    [[nodiscard]] CErrorChain* onMouseMove(CAttrMap& attributes) override;

    static CObject* create(CTypeHandlers* handlers);
    static void buildHandlerMap(CTypeHandlers* handlers);
};

} // namespace brv
