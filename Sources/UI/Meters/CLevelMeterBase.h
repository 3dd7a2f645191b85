#pragma once

#include <cstdint>

#include "Core/Base/COrderedMap.h"
#include "Core/Base/CString.h"
#include "Core/Objects/CTarget.h"
#include "UI/Meters/CLevelFormat.h"
#include "UI/Meters/CLevelMeterListenerOwner.h"
#include "UI/Params/CUIParamUpdateHandler.h"
#include "UI/Views/CView.h"

namespace brv {

class CDispatchScratch;

class CAttrMap;
class CAttrValue;
class CParamGroupSelector;
class CUIParam;
class CValueList;
struct CTypeHandlers;

/// Type "ui:level-meter-base": a level meter view that draws nothing. It owns its
/// CLevelMeterListener children (CLevelMeterListenerOwner) and turns what the first of them
/// holds into the combined peak and value of its complete channel slots ("sum-peak",
/// "sum-value": "-inf" below -300 dB, else "out-format"), optionally one text per slot in a
/// value list ("out-value-list"), and a threshold per grouped slot read through the
/// "ui-param-threshold" child, which the lamp meter draws.
///
/// Attributes read by init: "group-selector", "accept-single-band" (0 when absent),
/// "is-export-peaks", "is-inverted", "is-multiband-display", "is-raw-data",
/// "is-show-all-channels-disabled", "threshold-bridge", "is-threshold-inverse",
/// "is-zerobase", "out-format" (one floating conversion, else init fails naming it),
/// "out-value-list"; by initListeners "combo-mode", "use-channel-routing",
/// "audio-channels-list". Handlers: "accept-single-band", "freeze", "group-change".
///
/// Ownership: the listeners, ui-params and value lists are children (the object tree owns
/// them); the view holds them by pointer. User-interface thread only; no lock.
class CLevelMeterBase : public CView, public CLevelMeterListenerOwner, public CUIParamUpdateHandler
{
public:
    CLevelMeterBase();
    ~CLevelMeterBase() override;

    static CObject* create(CTypeHandlers* handlers);
    static void buildHandlerMap(CTypeHandlers* handlers);

    [[nodiscard]] CErrorChain* init() override;
    /// The children, then the listeners (none fails), the thresholds and the channel count
    /// from "ui-param-corr-freqs".
    [[nodiscard]] CErrorChain* initChilds() override;
    /// Releases the freeze source's "is-active", then leaves the parent.
    void detachFromParent() override;

    // --- handlers
    [[nodiscard]] virtual CErrorChain* onAcceptSingleBand(CAttrValue& value);
    /// "state" true runs the listeners again, false or absent freezes them; "source" names
    /// the object whose "is-active" a later group change clears.
    [[nodiscard]] virtual CErrorChain* onFreeze(CAttrMap& attributes);
    [[nodiscard]] virtual CErrorChain* onGroupChange();

    // --- CLevelMeterListenerOwner
    [[nodiscard]] CErrorChain* updateValues() override;
    bool isInverted() override { return inverted; }
    bool isMultibandDisplay() override { return multibandDisplay; }
    bool isRawData() override { return rawData; }
    bool isZeroBase() override { return zeroBase; }
    void updateThresholds() override;

    // --- CUIParamUpdateHandler
    void onUIParamRegistered(CUIParam* param) override;
    [[nodiscard]] CErrorChain* onUIParamChanged(CUIParam* param, int32_t first, int32_t count) override;

    /// The text of a level: "-inf" below -300 or not a number, else as outFormat writes it.
    CString levelText(double level) const;

    // --- fields, in this order

    bool inverted = false;
    bool multibandDisplay = false;
    bool thresholdInverse = false;
    bool hasThresholdBridge = false;
    bool zeroBase = false;
    int32_t activeChannelCount = 0;
    CTarget<CParamGroupSelector*> groupSelector;
    int32_t currentThresholdIndex = 0;
    CIntMap<double> thresholds;         // counted grouped slot -> threshold level
    LevelRecord sumPeak;
    LevelRecord sumValue;
    CUIParam* corrFreqsParam = nullptr;         // children, not owned
    CTarget<CObject*> freezeSource;
    bool exportPeaks = false;
    bool rawData = false;
    bool showAllChannelsDisabled = false;
    CString outFormat;
    CLevelFormat outFormatter;
    CTarget<CValueList*> outValueList;
    CDispatchScratch* valuesDispatch = nullptr;   // owned: the list's "values-changed" sends at every answer
    CUIParam* showAllChannelsParam = nullptr;
    CUIParam* thresholdParam = nullptr;
    CUIParam* thresholdEnabledParam = nullptr;

private:
    /// The freeze source's "is-active" set to 0; a failure is logged.
    void releaseFreezeSource();
    /// The value-list part of updateValues.
    [[nodiscard]] CErrorChain* exportValues(CLevelMeterListener& listener, CValueList& list);
    /// The current group of the selector; 0 without one.
    int32_t currentGroup();

    CLevelMeterBase(const CLevelMeterBase&) = delete;
    CLevelMeterBase& operator=(const CLevelMeterBase&) = delete;
};

} // namespace brv
