#pragma once

#include <cstdint>
#include <map>

#include "Core/Base/CSmallArray.h"
#include "Core/Objects/CTarget.h"
#include "Other/Interface/CAudioInterfaceClient.h"
#include "UI/Params/CUIParamUpdateHandler.h"
#include "UI/Params/CValueList.h"

namespace brv {

class CAttrMap;
class CAttrValue;
class CParamBridge;
class CParamGroupSelector;
class CUIParam;
struct CTypeHandlers;

/// Type "ui:value-list": a value list whose items come from the audio side, by "mode":
/// group names, the current group's name, channel letters, inputs, outputs, evenly spaced
/// values of a range, an enumeration's texts, a parameter's element texts, or routing labels
/// (which inputs feed each internal channel, its mid/side pair, side-chain, mute and group);
/// "manual" lists the document's items. It reads the audio side through ui-params it makes
/// from the run-time template "ui-param-tag" (one per kind of input), follows the interface
/// client's counts and, where the mode needs it, the group selector's current group. While a
/// ui-param the mode needs is missing or inactive the list is empty.
///
/// Owned by its tree; the editor's user-interface thread only.
class CValueListAudio : public CValueList, public CUIParamUpdateHandler
{
public:
    /// The modes, by their "mode" text.
    enum Mode : int32_t
    {
        kManual = 0,
        kGroups = 1,
        kCurrentGroup = 2,
        kChannels = 3,
        kInputs = 4,
        kMinMax = 5,
        kOutputs = 6,
        kRoutingLabels = 7,
        kEnumValue = 8,
        kParamValues = 9,
    };
    /// The kinds of ui-param, by their names.
    enum Kind : int32_t
    {
        kGrouping = 0,
        kGroupNames = 1,
        kInChannelNames = 2,
        kInRouting = 3,
        kMsPairs = 6,
        kSideChain = 7,
        kChannelMute = 8,
        kValue = 9,
        kGroupColor = 10,
    };
    /// The routing label modes, by their "routing-label-mode" texts.
    enum RoutingLabelMode : int32_t
    {
        kFull = 0,
        kActiveChannels = 1,
        kActiveChannelNames = 2,
        kActiveGroups = 3,
        kActiveGroupsWithChannels = 4,
        kActiveGroupPerChannel = 5,
    };
    /// The longest "format" taken, in characters.
    static constexpr int32_t kMaxFormatLength = 63;

    static CObject* create(CTypeHandlers* handlers);
    /// "routing-label-show-all-groups", "value-count" (attributes), "group-change" (event),
    /// after the value list's entries.
    static void buildHandlerMap(CTypeHandlers* handlers);

    CValueListAudio() = default;
    ~CValueListAudio() override = default;

    /// The value list's init, then the mode, its inputs and its ui-params.
    [[nodiscard]] CErrorChain* init() override;
    [[nodiscard]] CErrorChain* collectValues(CStringList& items) override;
    [[nodiscard]] virtual CErrorChain* attrRoutingLabelShowAllGroups(CAttrValue& value);
    [[nodiscard]] virtual CErrorChain* attrValueCount(CAttrValue& value);
    [[nodiscard]] virtual CErrorChain* onGroupChange(CAttrMap& attributes);

    void onUIParamRegistered(CUIParam* uiParam) override;
    void onUIParamActivated(CUIParam* uiParam) override;
    void onUIParamDeactivated(CUIParam* uiParam) override;
    [[nodiscard]] CErrorChain* onUIParamChanged(CUIParam* uiParam, int32_t first, int32_t count) override;

    /// Binds the group selector ("group-selector"), follows its "group-change" and takes its
    /// current group.
    void connectGroupSelector();
    /// Appends the routing labels of routingLabelMode to items.
    [[nodiscard]] CErrorChain* collectRoutingLabels(CStringList& items);

    /// Whether format holds exactly one floating conversion ("%%" aside) and nothing a
    /// single real argument cannot serve.
    static bool isRealFormat(const CString& format);
    /// format with value, written with "." as the decimal point whatever the locale.
    static CString printReal(const CString& format, double value);

    struct Entry
    {
        bool active = false;
        CUIParam* param = nullptr;   // a child of the list; not owned
    };

    // --- fields, in this order

    int32_t currentGroup = -1;
    CString format;
    int32_t formatId = -1;
    CTarget<CParamGroupSelector*> groupSelector;
    CTarget<CAudioInterfaceClient*> interfaceClient;
    bool uiParamsReady = true;
    bool isHideReserve = false;
    bool isShowAllGroups = false;
    int32_t mode = kManual;
    std::map<int32_t, Entry> uiParams;
    CSmallArray<int32_t, 8> requiredKinds;
    int32_t routingLabelMode = kFull;
    int32_t valueCount = 0;
    double minValue = 0.0;
    double maxValue = 0.0;
    // The information the formatted range values were last made from ("audio-min-max" with a
    // "format-id"): a change of the parameter's values alone does not make them again.
    bool isRangeBuilt = false;
    CParamBridge* builtRangeBridge = nullptr;   // not owned
    int32_t builtRangeRevision = -1;

private:
    /// The ui-param of kind, or null.
    CUIParam* paramOf(int32_t kind) const;
    /// Registered and active.
    bool isUsable(int32_t kind) const;
    /// Element e's text of the ui-param of kind (display mode 0); "?" for an empty one when
    /// asked.
    CString textOf(int32_t kind, int32_t element, bool questionMark, int32_t displayMode = 0) const;
    /// Element e's first component of the ui-param of kind, rounded (NaN 0).
    int32_t roundedOf(int32_t kind, int32_t element) const;
    void onActivity(CUIParam* uiParam, bool active);
    /// Makes the ui-param name of kind from the run-time template, bound to bridgePath.
    [[nodiscard]] CErrorChain* makeUIParam(int32_t kind, const CString& bridgePath, const CString& selector);
    void collectEnumValues(CStringList& items);

    static CErrorChain* onShowAllGroupsAttr(CObject* object, CAttrValue& value);
    static CErrorChain* onValueCountAttr(CObject* object, CAttrValue& value);
    static CErrorChain* onGroupChangeEvent(CObject* object, CAttrMap& attributes);
};

} // namespace brv
