#pragma once

#include <cstdint>

#include "Core/Base/COrderedMap.h"
#include "Core/Base/CSmallArray.h"

namespace brv {

class CErrorChain;
class CLevelMeterListener;
class CObject;

/// One (key, sub-key) cell of a listener's activity maps: whether it currently delivers data
/// and the editor clock's time (seconds) of its last packet.
struct ActivityEntry
{
    bool active = false;
    double stamp = 0.0;
};

/// key (a channel slot or a band) -> sub-key (a band or a channel slot) -> its cell.
using CActivityMap = CIntMap<CIntMap<ActivityEntry>>;

/// A meter level: `level` in decibels (20 log10(|x| + 1e-20)) or, where the owner shows raw
/// data, the linear value itself; `above`: x was above -1e-9. The floor 0.0 is {true, -400}.
struct LevelRecord
{
    bool above = true;
    double level = -400.0;

    /// The decibel form of the linear value x.
    static LevelRecord fromLinear(double x);
};

/// How a listener combines several linear values into one.
enum ComboMode : int32_t
{
    kComboSum = 0,
    kComboMax = 1,
    kComboMin = 2,
    kComboAvg = 3,
    kComboRms = 4,
};

/// Combines count values (count >= 1) by mode in one pass: "max" and "min" start at -1e8 and
/// 1e8. An unknown mode sums.
double combineLevels(int32_t mode, const double* values, int32_t count);

/// The completeness test of the activity maps: key's cells (inserted empty when absent)
/// count when filter is null or the sub-key is itself complete in filter (where absent
/// sub-keys are inserted too); true when at least one counted and every counted one is active.
bool isKeyComplete(CActivityMap& map, int32_t key, CActivityMap* filter);

/// What a level meter view is to its listeners (CLevelMeterListener children): the settings
/// they all follow and the notices they send. The view derives from it beside CView.
///
/// Ownership: `listeners` points at the view's children (the object tree owns them); the
/// interface frees only the list's storage. User-interface thread only; no lock.
class CLevelMeterListenerOwner
{
public:
    CLevelMeterListenerOwner() = default;
    virtual ~CLevelMeterListenerOwner();

    // --- virtual operations, in slot order

    /// The listener's values changed (a packet, a reset, an expiry); the view recomputes its
    /// combined read-outs. Null here.
    [[nodiscard]] virtual CErrorChain* updateValues();
    /// Band band (-1: every band cleared) changed at time (-1.0 with band -1).
    virtual void onBandValueChanged(int32_t ownerIndex, int32_t band, double time);
    /// Channel slot channel (-1: every channel cleared) changed at time (0.0 with -1).
    virtual void onChannelValueChanged(int32_t ownerIndex, int32_t channel, double time);
    virtual bool isInverted();
    /// True: one value per band rather than one per channel.
    virtual bool isMultibandDisplay();
    /// True: levels stay linear instead of decibels.
    virtual bool isRawData();
    /// Listeners also take packets of groups other than the selector's current one.
    virtual bool isShowAllChannels() { return showAllChannels; }
    virtual bool isZeroBase();
    virtual void onChannelCountChanged(int32_t ownerIndex);
    /// A listener's group-per-channel list changed.
    virtual void updateThresholds();

    /// Once, from the view's initChilds: "combo-mode" (exactly "sum", "max", "min", "avg" or
    /// "rms", else fails), the channel list when "use-channel-routing" is true and
    /// "audio-channels-list" names one (a missing object or another class fails), then every
    /// CLevelMeterListener child in child order, connected with its index. No listener is no
    /// failure here; the view reports that.
    [[nodiscard]] CErrorChain* initListeners(CObject* view);

    // --- fields, in this order

    int32_t acceptSingleBand = -1;      // -1: every band; else only this band, taken as band 0
    bool showAllChannels = false;
    CSmallArray<CLevelMeterListener*, 4> listeners;   // the view's children, not owned
    bool countsChanged = true;          // a listener's channel or band count changed
    int32_t comboMode = kComboSum;

private:
    CLevelMeterListenerOwner(const CLevelMeterListenerOwner&) = delete;
    CLevelMeterListenerOwner& operator=(const CLevelMeterListenerOwner&) = delete;
};

} // namespace brv
