#pragma once

#include <cstdint>

#include "Core/Base/CSmallArray.h"
#include "Core/Objects/CTarget.h"
#include "UI/Views/CView.h"

namespace brv {

class CSharedAttribute;
class CValueList;

/// The common base of the editor's selectors: a row of buttons, one per choice, of which one
/// is active. The row is built from the item texts of the value list "button-title-list"
/// ("button-count" buttons titled "?" without one), each button from the run-time template
/// "button-tag" with view commands that send its mouse events to the selector as
/// "button-released", "button-enter", ... with the button's "index". It is built again at
/// every "values-changed" of the list. A title's shown part is the text before the last
/// "separator-char", its identity part the text after it (both the whole title without one).
///
/// Subclasses supply selectButton, which shows the button through updateButtonStates and,
/// when asked to store, applies the choice. The base has no type of its own.
///
/// The buttons are children of the selector, owned by the tree. User-interface thread only.
class CSelector : public CView
{
public:
    CSelector() = default;
    ~CSelector() override = default;

    /// Nothing shown yet (forces the next selection through).
    static constexpr int32_t kNothingShown = -2;

    /// The view's initChilds, the separator, the list's reference, the first row, then
    /// "active-button" shown without storing.
    [[nodiscard]] CErrorChain* initChilds() override;
    /// Releases the row and builds it anew from the list (or "button-count"); a build that
    /// changed the identity of the active button selects the first one as a choice.
    [[nodiscard]] CErrorChain* buildButtons();
    /// Makes index the active button (-1 when it names none) and sets every button's
    /// "is-active"; nothing when index is active already.
    [[nodiscard]] CErrorChain* updateButtonStates(int32_t index);

    // --- the selection, in table order

    /// After each build: selectButton with the active index, not stored.
    [[nodiscard]] virtual CErrorChain* refreshSelection();
    /// Shows button index (updateButtonStates first) and, with store, applies a changed choice.
    [[nodiscard]] virtual CErrorChain* selectButton(int32_t index, bool store) = 0;
    /// "active-button": selectButton with the value, not stored.
    [[nodiscard]] virtual CErrorChain* onActiveButton(CAttrValue& value);
    [[nodiscard]] virtual CErrorChain* onButtonEnter(CAttrMap& attributes);
    [[nodiscard]] virtual CErrorChain* onButtonExit(CAttrMap& attributes);
    [[nodiscard]] virtual CErrorChain* onButtonCancelledR(CAttrMap& attributes);
    [[nodiscard]] virtual CErrorChain* onButtonPressedR(CAttrMap& attributes);
    /// "button-released": selectButton with the event's "index" (-1 when it is no integer),
    /// stored.
    [[nodiscard]] virtual CErrorChain* onButtonReleased(CAttrMap& attributes);
    [[nodiscard]] virtual CErrorChain* onButtonReleasedR(CAttrMap& attributes);
    [[nodiscard]] virtual CErrorChain* onButtonXbutton(CAttrMap& attributes);
    /// "rebuild-buttons": buildButtons.
    [[nodiscard]] virtual CErrorChain* rebuildButtons();

    /// The view's map and the selectors' nine names.
    static void buildHandlerMap(CTypeHandlers* handlers);

    /// The identity part of title: the text after the last separator (the whole title when
    /// the separator is empty or absent).
    CString identityOf(const CString& title) const;
    /// The shown part: the text before the last separator (the whole title likewise).
    CString shownPartOf(const CString& title) const;
    /// The event's "index" in the framework's integer grammar; -1 when absent or no integer.
    static int32_t eventIndex(CAttrMap& attributes);
    /// Number of places of the row.
    int32_t buttonCount() const { return buttons.count(); }
    /// The button at place index, or null.
    CView* buttonAt(int32_t index) const;

    // --- data, in order
    int32_t selectedIndex = kNothingShown;
    CSmallArray<CView*, 8> buttons;     // children of the selector; a place may be empty
    CTarget<CValueList*> titleList;     // "button-title-list"
    CString separator;                  // "separator-char"

protected:
    /// selectButton of the rows that set a stored setting: shows index and, with store, when
    /// the active button changed to a button, stores textOf(active index) in the shared
    /// attribute (nothing when it does not resolve).
    template <class TextOf>
    [[nodiscard]] CErrorChain* selectAndStore(int32_t index, bool store, CTarget<CSharedAttribute*>& shared,
                                              TextOf textOf)
    {
        const int32_t before = selectedIndex;
        if (CErrorChain* error = updateButtonStates(index))
            return error;
        if (selectedIndex == before || !store || selectedIndex < 0)
            return nullptr;
        return storeText(shared.find(), textOf(selectedIndex));
    }
    /// Stores text as target's value (nothing without target).
    [[nodiscard]] CErrorChain* storeText(CSharedAttribute* target, const CString& text);

private:
    /// The last occurrence of the separator in title, or -1.
    int32_t separatorAt(const CString& title) const;
    /// Makes button i of the row with its event parameters and commands.
    [[nodiscard]] CErrorChain* makeButton(int32_t i, CAttrMap& shared, CView*& made);
};

} // namespace brv
