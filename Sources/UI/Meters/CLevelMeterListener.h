#pragma once

#include <cstdint>

#include "Core/Base/CSmallArray.h"
#include "Core/Base/CString.h"
#include "Core/Objects/CObject.h"
#include "Core/Objects/CTarget.h"
#include "Other/Interface/CVizListener.h"
#include "UI/Meters/CLevelMeterListenerOwner.h"
#include "UI/Params/CValueList.h"

namespace brv {

class CAttrMap;
class CParamGroupSelector;
class CValueList;
class CVizExchange;
struct CTypeHandlers;

/// Type "ui:level-meter-listener": the child through which a level meter view
/// (CLevelMeterListenerOwner, its parent) receives one meter stream of the editor's
/// visualisation exchange ("ui.viz-exchange"), named by "viz-name". It keeps the last value
/// and peak of every (channel slot, band) cell with the cell's activity, combines them by
/// the owner's combination mode where the data is complete, lets cells expire after
/// "inactive-timeout" seconds (a "timer-tag" child ticking on the editor's pump) and tells
/// the owner what changed.
///
/// Attributes, read once by init: "viz-name" (required), "group-selector",
/// "init-band-count", "inactive-timeout" (the timer exists only above 0.01 s), "timer-tag".
///
/// Bounds: packets of channels outside 0..kMaxChannel or of bands outside 0..kMaxBand are
/// dropped, so a stray packet cannot make the store grow without end.
///
/// Ownership: a child of its owner view; the band arrays are owned; the owner, the channel
/// list and the exchange are not. It is subscribed from init until detachFromParent or its
/// destruction, whichever comes first, so no packet reaches freed memory. User-interface
/// thread only.
class CLevelMeterListener : public CObject, public CVizListener
{
public:
    static constexpr int32_t kMaxChannel = 31;
    static constexpr int32_t kMaxBand = 63;

    using CBandArray = CSmallArray<double, 4>;

    CLevelMeterListener() = default;
    /// Unsubscribes when still subscribed, then frees the band arrays.
    ~CLevelMeterListener() override;

    static CObject* create(CTypeHandlers* handlers);
    /// CObject's handlers and "audio-channels-list-update", "group-per-channel-list-update",
    /// "update-timer".
    static void buildHandlerMap(CTypeHandlers* handlers);

    [[nodiscard]] CErrorChain* init() override;
    /// Binds ".group-per-channel-values" and follows its "values-changed".
    [[nodiscard]] CErrorChain* initChilds() override;
    /// Unsubscribes from the exchange, then leaves the parent.
    void detachFromParent() override;

    // --- handlers
    [[nodiscard]] virtual CErrorChain* onAudioChannelsListUpdate();
    [[nodiscard]] virtual CErrorChain* onGroupPerChannelListUpdate();
    [[nodiscard]] virtual CErrorChain* onUpdateTimer();

    // --- CVizListener
    void onVizInactive() override;
    void onVizData(const CString& stream, const CAudioVizData& packet) override;

    /// From the owner's initListeners: the owner index and the channel list (may be null);
    /// resets when a list is given or the initial band count is above 0.
    void connectToOwner(int32_t index, CValueList* channelList);
    /// Stores the flag; false resets.
    void setFrozen(bool value);

    // --- value store

    void setBandCount(int32_t count, bool fixed);
    /// True when the slot count or the value records' length changed.
    bool setChannelCount(int32_t count, int32_t bandsPerSlot);
    /// Floors every band and empties every slot's band arrays; the owner is not told.
    void clearValues();
    bool getChannelValue(int32_t slot, bool isPeak, double* out);
    bool getBandValue(int32_t band, bool isPeak, double* out);
    /// slot: -1 or below the slot count.
    bool getChannelLevel(int32_t slot, bool isPeak, LevelRecord* out);
    bool combineValues(const double* values, int32_t count, double* out);
    void clearBandActivity(int32_t band);

    int32_t channelSlotCount() const { return channelPeakLevels.count(); }
    int32_t bandCount() const { return bandValues.count(); }
    /// The item text of a group-per-channel entry as a number: optional "-", then "0x",
    /// "0X", "#" or "$" for hexadecimal, else decimal; -1 for any other form.
    static int32_t parseGroupNumber(const CString& text);
    /// The channel list the owner named, while it is there: it lives in another part of the
    /// tree, which may go first when the editor closes.
    CValueList* channelList() { return audioChannelsList.find(); }

    // --- fields, in this order

    CTarget<CValueList*> audioChannelsList;     // the owner's channel list; unbound: none
    CActivityMap bandActivity;                  // band -> slot -> cell
    CSmallArray<double, 4> bandPeaks;
    CSmallArray<double, 4> bandValues;
    CActivityMap channelActivity;               // slot -> band -> cell
    CSmallArray<CBandArray*, 4> channelPeakBands;    // owned arrays
    CSmallArray<CBandArray*, 4> channelValueBands;   // owned arrays
    double floorValue = 0.0;
    CSmallArray<int32_t, 8> groupPerChannel;
    CTarget<CValueList*> groupPerChannelList;
    double inactiveTimeout = 0.0;
    int32_t initBandCount = 0;
    CSmallArray<uint8_t, 32> bandChanged;
    bool frozen = false;
    bool bandCountFixed = false;
    int32_t ownerIndex = -1;
    CLevelMeterListenerOwner* owner = nullptr;  // the parent
    CTarget<CParamGroupSelector*> groupSelector;
    CSmallArray<LevelRecord, 2> channelPeakLevels;
    CObject* updateTimer = nullptr;             // the child "update-timer"
    CSmallArray<LevelRecord, 2> channelValueLevels;
    CTarget<CVizExchange*> vizExchange;
    CString vizName;

private:
    /// Ends the subscription made by init, once.
    void unsubscribe();
    /// Sets bandChanged[band], growing the flags with every added one set.
    void markBandChanged(int32_t band);
    /// Empties every slot's two band arrays.
    void emptySlotBands();

    bool subscribed = false;

    CLevelMeterListener(const CLevelMeterListener&) = delete;
    CLevelMeterListener& operator=(const CLevelMeterListener&) = delete;
};

} // namespace brv
