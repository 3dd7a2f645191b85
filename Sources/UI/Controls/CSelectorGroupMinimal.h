#pragma once

#include <cstdint>

#include "Core/Objects/CTarget.h"
#include "UI/Views/CView.h"

namespace brv {

class CParamGroupSelector;
class CValueList;

/// Type "ui:selector-group-minimal": the compact channel-group selector of the reduced
/// interface. It shows the current group in one control array with a popup list
/// ("value-selector", entries from "audio-group-list", each ending in ";" and the group's
/// number counted from 1), selects the group the user picks there in the parameter group
/// selector "group-selector", and follows that selector and the list. Its "hint" is the
/// format "hint" had at set-up with "%s" replaced by the channels of the current group
/// ("audio-channel-list", ", " between them, "N/A" for none). It is shown only while
/// "is-min-infrastructure" is true.
///
/// Owned by its parent in the view tree; user-interface thread only.
class CSelectorGroupMinimal : public CView
{
public:
    CSelectorGroupMinimal() = default;
    ~CSelectorGroupMinimal() override = default;

    /// The view's initChilds, the format, the three references, then the current group
    /// shown and the first hint.
    [[nodiscard]] CErrorChain* initChilds() override;
    /// The view's popup result, then the group of the chosen entry's text shown and selected.
    [[nodiscard]] CErrorChain* onPopupResult(CAttrMap& attributes) override;

    /// Shows group in the value selector (once per change of group or position) and selects
    /// it in the group selector.
    [[nodiscard]] CErrorChain* showGroup(int32_t group);
    /// "is-min-infrastructure": hidden unless it is true.
    [[nodiscard]] virtual CErrorChain* attrIsMinInfrastructure(CAttrValue& value);
    /// "update": the group selector's current group shown.
    [[nodiscard]] virtual CErrorChain* onUpdate();
    /// "update-hint": the hint with the channels of the current group.
    [[nodiscard]] virtual CErrorChain* onUpdateHint();

    /// The hint format with every "%s" replaced by names, left to right (a "%s" inside the
    /// names is kept).
    static CString fillHint(const CString& format, const CString& names);

    static CObject* create(CTypeHandlers* handlers);
    static void buildHandlerMap(CTypeHandlers* handlers);

    // --- data, in order
    CTarget<CValueList*> channelList;               // "audio-channel-list"
    CTarget<CValueList*> groupList;                 // "audio-group-list"
    CString hintFormat;
    int32_t shownGroup = 0;
    int32_t shownEntry = 0;
    CTarget<CParamGroupSelector*> groupSelector;    // "group-selector"
};

} // namespace brv
