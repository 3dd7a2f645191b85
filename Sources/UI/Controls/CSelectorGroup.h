#pragma once

#include <cstdint>

#include "Core/Objects/CTarget.h"
#include "UI/Controls/CSelector.h"

namespace brv {

class CParamGroupSelector;
class CTextView;

/// Type "ui:selector-group": the channel-group selector, a row of buttons, one per active
/// group, each title ending in ";" and the group's number counted from 1. Choosing a button
/// makes its group the active group of the parameter group selector "group-selector", and the
/// row follows that selector's "group-change". The text view "group-label" reads "Group", or
/// "No groups" while no button is active. The extra mouse buttons step through the row,
/// wrapping at its ends.
///
/// With right clicks allowed, the selector named by "group-selector-opposite" follows a
/// right click: its button at the clicked position shows pushed while the right button is
/// held over the clicked one, and is chosen at the release. The opposite selector is looked
/// up at each use, so one that has gone is never touched.
///
/// Owned by its parent in the view tree; user-interface thread only.
class CSelectorGroup : public CSelector
{
public:
    CSelectorGroup() = default;
    ~CSelectorGroup() override = default;

    /// The base's initChilds (the row), then the label's and group selector's references and
    /// the button of the current group.
    [[nodiscard]] CErrorChain* initChilds() override;

    /// The button of the group selector's current group.
    [[nodiscard]] CErrorChain* refreshSelection() override;
    /// Shows button index; a change selects its group (group 0 for none, -1 for a button
    /// without a group number) and sets the label.
    [[nodiscard]] CErrorChain* selectButton(int32_t index, bool store) override;
    [[nodiscard]] CErrorChain* onButtonEnter(CAttrMap& attributes) override;
    [[nodiscard]] CErrorChain* onButtonExit(CAttrMap& attributes) override;
    [[nodiscard]] CErrorChain* onButtonCancelledR(CAttrMap& attributes) override;
    [[nodiscard]] CErrorChain* onButtonPressedR(CAttrMap& attributes) override;
    [[nodiscard]] CErrorChain* onButtonReleasedR(CAttrMap& attributes) override;
    /// "xbutton" 1 the next button, 2 the previous one, wrapping; no buttons: none.
    [[nodiscard]] CErrorChain* onButtonXbutton(CAttrMap& attributes) override;
    /// "group-change": the button of the event's "index".
    [[nodiscard]] virtual CErrorChain* onGroupChange(CAttrMap& attributes);

    /// The first button whose group number is group + 1; none matching: nothing changes.
    [[nodiscard]] CErrorChain* selectButtonForGroup(int32_t group, bool store);
    /// The opposite selector's button index shown pushed (or not).
    [[nodiscard]] CErrorChain* setOppositeTempPushed(int32_t index, bool pushed);
    /// opposite's button index shown pushed (or not); nothing without it or that button.
    [[nodiscard]] CErrorChain* pushOpposite(CSelectorGroup* opposite, int32_t index, bool pushed);
    /// The opposite selector as "group-selector-opposite" names it now; null (logged) when it
    /// names no group selector, null (silent) when it is empty.
    CSelectorGroup* findOpposite();

    /// The number after the last ";" of title (the whole title without one); false when
    /// that is no integer.
    static bool groupNumberOf(const CString& title, int32_t& number);

    static CObject* create(CTypeHandlers* handlers);
    static void buildHandlerMap(CTypeHandlers* handlers);

    // --- data, in order
    int32_t rightPressedIndex = -1;
    CTarget<CTextView*> groupLabel;                 // "group-label"
    CTarget<CParamGroupSelector*> groupSelector;    // "group-selector"
};

} // namespace brv
