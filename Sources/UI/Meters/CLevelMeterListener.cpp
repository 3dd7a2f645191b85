/*
 * Receives meter packets from the visual exchange, keeps the latest peak and value of each channel
 * slot and band, and passes combined results to its owner. A packet goes through the filters of
 * onVizData into the slot's band arrays, is stamped in two mirrored activity maps, then is
 * combined over bands for the slot and over slots for the band. The timer turns old stamps
 * inactive, and onVizInactive puts the store back to its floor once no slot is complete. Results
 * reach the owner only after connectToOwner has given a non-negative index; until then packets are
 * just stored.
 */
#include "UI/Meters/CLevelMeterListener.h"

#include "Audio/Viz/CAudioVizDataMeter.h"
#include "Core/Base/CErrorChain.h"
#include "Core/Objects/CAttrMap.h"
#include "Core/Objects/CTypeRegistry.h"
#include "Other/Interface/CVizExchange.h"
#include "UI/Params/CParamGroupSelector.h"
#include "UI/Params/CValueList.h"
#include "UI/Windows/CUIClock.h"

namespace brv {
namespace {

// Adapts the handler signature, which takes a CObject, to the member function. The cast holds
// because buildHandlerMap registers this entry only in the handler map of this type; the two
// entries below work the same way.
CErrorChain* onAudioChannelsListUpdateEntry(CObject* object)
{
    if (CErrorChain* error = static_cast<CLevelMeterListener*>(object)->onAudioChannelsListUpdate())
        return BRV_PASS(error, CString::emptyString);
    return nullptr;
}

CErrorChain* onGroupPerChannelListUpdateEntry(CObject* object)
{
    if (CErrorChain* error = static_cast<CLevelMeterListener*>(object)->onGroupPerChannelListUpdate())
        return BRV_PASS(error, CString::emptyString);
    return nullptr;
}

CErrorChain* onUpdateTimerEntry(CObject* object)
{
    if (CErrorChain* error = static_cast<CLevelMeterListener*>(object)->onUpdateTimer())
        return BRV_PASS(error, CString::emptyString);
    return nullptr;
}

// Sets every cell of inner inactive with stamp 0.
void deactivate(CIntMap<ActivityEntry>& inner)
{
    for (auto* cell : inner)
        cell->value = ActivityEntry{};
}

// Makes every active cell older than timeout inactive; true when one was.
bool expire(CActivityMap& map, double now, double timeout)
{
    // True only when a cell changes from active to inactive, so a second call at the same time
    // reports nothing. The comparison is strict: with timeout 2, a cell stamped 10 is still active
    // at 12 and expires just after.
    bool expired = false;
    for (auto* key : map)
        for (auto* cell : key->value)
            if (cell->value.active && now - cell->value.stamp > timeout) {
                cell->value.active = false;
                expired = true;
            }
    return expired;
}

// The one-character name of audio channel index in a channel list.
CString channelLetter(int32_t channel)
{
    CString letter;
    // 65 is the code of "A", so channel 0 gives "A" and channel 2 gives "C". onVizData compares
    // this text with the entries of the channel list.
    letter.appendUnit(static_cast<uint32_t>(65 + channel));
    return letter;
}

} // namespace

CObject* CLevelMeterListener::create(CTypeHandlers* handlers)
{
    return withTypeHandlers(new CLevelMeterListener(), handlers);
}

void CLevelMeterListener::buildHandlerMap(CTypeHandlers* handlers)
{
    // The base handlers go in first and this type's are added to them. The event names must match
    // those passed to listenObject and forwardEvent in init, initChilds and connectToOwner, or the
    // events find no handler.
    CObject::buildHandlerMap(handlers);
    handlers->eventHandlers.setEventHandler(CString("audio-channels-list-update"), &onAudioChannelsListUpdateEntry);
    handlers->eventHandlers.setEventHandler(CString("group-per-channel-list-update"),
                                            &onGroupPerChannelListUpdateEntry);
    handlers->eventHandlers.setEventHandler(CString("update-timer"), &onUpdateTimerEntry);
}

CLevelMeterListener::~CLevelMeterListener()
{
    // The subscription must end before the arrays go, since the exchange holds a pointer to this
    // object and would deliver packets into freed storage.
    unsubscribe();
    // The slot arrays hold plain pointers to band arrays made with new in setChannelCount, so each
    // one is deleted here before its container is destroyed.
    for (CBandArray* bands : channelPeakBands)
        delete bands;
    for (CBandArray* bands : channelValueBands)
        delete bands;
    channelPeakBands.destroy();
    channelValueBands.destroy();
    bandPeaks.destroy();
    bandValues.destroy();
    groupPerChannel.destroy();
    bandChanged.destroy();
    channelPeakLevels.destroy();
    channelValueLevels.destroy();
}

// ---------------------------------------------------------------------------------------
// Life

CErrorChain* CLevelMeterListener::init()
{
    if (CErrorChain* error = CObject::init())
        return BRV_PASS(error, fullName);
    if (CErrorChain* error = findObjectChecked(&owner, CString("^")))
        return BRV_PASS(error, fullName);
    groupSelector.init(this, CString::emptyString, CString::emptyString, nullptr, CString("group-selector"));
    groupSelector.logIfMissing = true;
    floorValue = 0.0;
    bandCountFixed = false;
    initBandCount = getAttrInt(CString("init-band-count"));

    // The name is both the subscription key and the stream filter in onVizData, so a listener
    // without one could match nothing and init fails.
    vizName = getAttrString(CString("viz-name"));
    if (vizName.isEmpty())
        return BRV_ERROR(fullName, "@brvstr_CLevelMeterListener_init_NoVizName Visual object name is not defined.");

    vizExchange.init(this, CString("ui.viz-exchange"), CString::emptyString, nullptr, CString::emptyString);
    vizExchange.logIfMissing = true;
    if (CVizExchange* exchange = vizExchange.find()) {
        exchange->subscribe(this, vizName, -1, -1, -1);
        subscribed = true;
    }

    inactiveTimeout = getAttrReal(CString("inactive-timeout"));
    // Written as a negated comparison so that a NaN timeout also ends here. Without a timer no
    // cell ever expires by age, and the last levels stay until a reset.
    if (!(inactiveTimeout > 0.01))
        return nullptr;

    CAttrMap overrides;
    // The timer ticks once per timeout, so a cell can outlive its timeout until the next tick
    // finds it too old.
    overrides.findOrInsertValue("interval").setReal(inactiveTimeout);
    if (CErrorChain* error =
            createChild(&updateTimer, getAttrString(CString("timer-tag")), CString("update-timer"), true, &overrides,
                        nullptr)) {
        // Nobody will detach a listener whose init failed before it is freed; end the
        // subscription now rather than leave the exchange a pointer to it.
        unsubscribe();
        return BRV_PASS(error, fullName);
    }
    listenObject(updateTimer->fullName, CString("tick"), CString("update-timer"));
    return nullptr;
}

CErrorChain* CLevelMeterListener::initChilds()
{
    if (CErrorChain* error = CObject::initChilds())
        return BRV_PASS(error, fullName);
    // The list's changes arrive as "group-per-channel-list-update", which runs
    // onGroupPerChannelListUpdate and rebuilds groupPerChannel.
    groupPerChannelList.init(this, CString(".group-per-channel-values"), CString("group-per-channel-list-update"),
                             nullptr, CString::emptyString);
    groupPerChannelList.forwardEvent(CString("values-changed"), CString("group-per-channel-list-update"));
    return nullptr;
}

void CLevelMeterListener::detachFromParent()
{
    unsubscribe();
    CObject::detachFromParent();
}

void CLevelMeterListener::unsubscribe()
{
    // The flag makes this harmless to repeat: a failed init, detachFromParent and the destructor
    // can all call it, and only the first call after a subscription reaches the exchange.
    if (!subscribed)
        return;
    subscribed = false;
    if (CVizExchange* exchange = vizExchange.find())
        exchange->unsubscribe(this, vizName);
}

// ---------------------------------------------------------------------------------------
// Owner and lists

void CLevelMeterListener::connectToOwner(int32_t index, CValueList* channelList)
{
    // The index must be set before the reset below, because onVizInactive reports nothing to the
    // owner while it is negative.
    ownerIndex = index;
    if (channelList != nullptr) {
        audioChannelsList.init(this, channelList->fullName, CString::emptyString, nullptr, CString::emptyString);
        listenObject(channelList->fullName, CString("values-changed"), CString("audio-channels-list-update"));
    }
    // The reset sizes the slots from the list and the bands from initBandCount, so the owner has
    // floor levels to show before the first packet. With neither given, sizes wait for packets.
    if (channelList != nullptr || initBandCount > 0)
        onVizInactive();
}

void CLevelMeterListener::setFrozen(bool value)
{
    // The flag has to change before the reset, since onVizInactive returns at once while frozen.
    // Freezing keeps the last levels in place; thawing drops them and starts from the floor.
    frozen = value;
    if (!value)
        onVizInactive();
}

CErrorChain* CLevelMeterListener::onAudioChannelsListUpdate()
{
    onVizInactive();
    return nullptr;
}

// Reads a whole text as a decimal or hexadecimal number with an optional leading minus; "0x", "#"
// and "$" mark hexadecimal. "$1F" gives 1 * 16 + 15 = 31 and "-#a" gives -10. Empty text, a prefix
// with no digits and a foreign character as in "12x" all give -1.
int32_t CLevelMeterListener::parseGroupNumber(const CString& text)
{
    const int32_t length = text.length();
    int32_t i = 0;
    bool negative = false;
    if (i < length && text.unitAt(i) == '-') {
        negative = true;
        ++i;
    }
    int32_t base = 10;
    if (i + 1 < length && text.unitAt(i) == '0' && (text.unitAt(i + 1) == 'x' || text.unitAt(i + 1) == 'X')) {
        base = 16;
        i += 2;
    } else if (i < length && (text.unitAt(i) == '#' || text.unitAt(i) == '$')) {
        base = 16;
        ++i;
    }
    if (i >= length)
        return -1;
    int64_t value = 0;
    for (; i < length; ++i) {
        const uint32_t c = text.unitAt(i);
        int32_t digit = -1;
        if (c >= '0' && c <= '9')
            digit = static_cast<int32_t>(c - '0');
        else if (c >= 'A' && c <= 'F')
            digit = static_cast<int32_t>(c - 'A' + 10);
        else if (c >= 'a' && c <= 'f')
            digit = static_cast<int32_t>(c - 'a' + 10);
        if (digit < 0 || digit >= base)
            return -1;
        // Group numbers are small; a longer run of digits cannot name a group.
        if (value > INT32_MAX)
            return -1;
        // The check above keeps value within 32 bits before this step, so even times 16 it fits in
        // 64 bits. A result just over the 32-bit limit is caught after the loop.
        value = value * base + digit;
    }
    if (value > INT32_MAX)
        return -1;
    return static_cast<int32_t>(negative ? -value : value);
}

CErrorChain* CLevelMeterListener::onGroupPerChannelListUpdate()
{
    CValueList* list = groupPerChannelList.find();
    if (list == nullptr)
        return nullptr;
    const int32_t count = list->texts.count();
    groupPerChannel.resize(count);
    // Positions match the list's entries one to one; an unreadable entry becomes -1 and keeps its
    // place, so later entries don't shift.
    for (int32_t i = 0; i < count; ++i)
        groupPerChannel[i] = parseGroupNumber(list->texts[i]);
    // Thresholds are refreshed only after the whole array is rebuilt, so the owner doesn't see a
    // mix of old and new groups.
    if (owner != nullptr)
        owner->updateThresholds();
    return nullptr;
}

// ---------------------------------------------------------------------------------------
// Packets, expiry and reset

void CLevelMeterListener::onVizData(const CString& stream, const CAudioVizData& packet)
{
    // The kind test must come before the cast below, which is valid only for meter packets. A
    // frozen listener drops packets here, so its stored levels don't move.
    if (frozen || stream != vizName || packet.kind != CAudioVizData::kKindMeter || owner == nullptr)
        return;
    const auto& meter = static_cast<const CAudioVizDataMeter&>(packet);
    // These limits also bound the fixed arrays in getChannelValue and getBandValue, which have
    // room for indices 0 to kMaxBand and 0 to kMaxChannel.
    if (meter.channel < 0 || meter.channel > kMaxChannel || meter.band < 0 || meter.band > kMaxBand)
        return;
    // Unless the owner shows all channels, only packets of the selector's current group count.
    // Without a selector, no packet is rejected by group.
    if (!owner->isShowAllChannels()) {
        CParamGroupSelector* selector = groupSelector.find();
        if (selector != nullptr && meter.group != selector->groupIndex)
            return;
    }
    int32_t band = meter.band;
    if (owner->acceptSingleBand >= 0) {
        if (band != owner->acceptSingleBand)
            return;
        // A single accepted band is stored as band 0. With acceptSingleBand 3, a packet for band 3
        // lands in band 0 and packets for other bands are dropped.
        band = 0;
    }

    int32_t slot = -1;
    if (CValueList* list = channelList()) {
        // With a list, the slot is the position of the channel's letter, not the channel number:
        // for the entries "A", "C", channel 2 is "C" and goes to slot 1, while channel 1 has no
        // slot and is not stored.
        setChannelCount(list->texts.count(), 1);
        const CString letter = channelLetter(meter.channel);
        for (int32_t i = 0; i < list->texts.count() && slot < 0; ++i)
            if (list->texts[i] == letter)
                slot = i;
        if (slot >= channelSlotCount())
            slot = -1;
    } else {
        // Without a list the channel number is the slot, and the count only grows here: a first
        // packet for channel 3 makes 4 slots, and a later one for channel 0 keeps them.
        const int32_t count = channelSlotCount() > meter.channel + 1 ? channelSlotCount() : meter.channel + 1;
        setChannelCount(count, 1);
        slot = meter.channel < channelSlotCount() ? meter.channel : -1;
    }

    bool stored = false;
    if (slot >= 0) {
        CBandArray* peaks = channelPeakBands[slot];
        CBandArray* values = channelValueBands[slot];
        // Slot arrays are empty after a reset and grow up to the band that arrives; skipped bands
        // hold the floor. The first packet for band 2 fills bands 0 to 2 before its own value
        // overwrites the last.
        while (peaks->count() <= band)
            peaks->append(floorValue);
        while (values->count() <= band)
            values->append(floorValue);
        // A fixed band count doesn't grow, so a packet beyond it fails the next test and is
        // neither stamped nor reported.
        if (band >= bandCount() && !bandCountFixed)
            setBandCount(band + 1, false);
        if (band < bandCount()) {
            (*peaks)[band] = meter.value2;
            (*values)[band] = meter.value1;
            markBandChanged(band);
            const double now = CUIClock::now();
            // The same cell is written in both maps, keyed band then slot here and slot then band
            // below. Both must be stamped together, as the completeness checks consult one map
            // against the other.
            bandActivity.findOrInsert(band)->value.findOrInsert(slot)->value = ActivityEntry{true, now};
            channelActivity.findOrInsert(slot)->value.findOrInsert(band)->value = ActivityEntry{true, now};

            double peak = 0.0;
            double value = 0.0;
            // The slot's levels change only when both peak and value can be combined; otherwise
            // the previous pair stays, so peak and value come from the same state.
            if (getChannelValue(slot, true, &peak) && getChannelValue(slot, false, &value)) {
                // Raw data is taken as a level as it stands; other data is linear and goes through
                // LevelRecord::fromLinear.
                if (owner->isRawData()) {
                    channelPeakLevels[slot] = LevelRecord{true, peak};
                    channelValueLevels[slot] = LevelRecord{true, value};
                } else {
                    channelPeakLevels[slot] = LevelRecord::fromLinear(peak);
                    channelValueLevels[slot] = LevelRecord::fromLinear(value);
                }
                if (ownerIndex >= 0)
                    owner->onChannelValueChanged(ownerIndex, slot, meter.time);
            }
            stored = true;
        }
    }

    if (!stored || ownerIndex < 0)
        return;
    for (int32_t b = 0; b < bandCount(); ++b) {
        if (b >= bandChanged.count() || bandChanged[b] == 0)
            continue;
        double value = 0.0;
        // The flag is cleared only when the band gives a value, so a band that is not yet complete
        // stays marked and is tried again at the next stored packet.
        if (getBandValue(b, false, &value)) {
            bandValues[b] = value;
            bandChanged[b] = 0;
            owner->onBandValueChanged(ownerIndex, b, meter.time);
        }
        double peak = 0.0;
        if (getBandValue(b, true, &peak))
            bandPeaks[b] = peak;
    }
    // This method returns nothing, so an error from the owner is logged and freed here instead of
    // being passed up.
    CErrorChain::logAndFree(owner->updateValues());
}

CErrorChain* CLevelMeterListener::onUpdateTimer()
{
    if (inactiveTimeout < 0.01)
        return nullptr;
    CVizExchange* exchange = vizExchange.find();
    // While the exchange is not running nothing expires, and the last levels stay as they are.
    if (exchange == nullptr || !exchange->running)
        return nullptr;
    const double now = CUIClock::now();
    if (!expire(channelActivity, now, inactiveTimeout) && !expire(bandActivity, now, inactiveTimeout))
        return nullptr;

    bool anyComplete = false;
    for (auto* slot : channelActivity)
        if (isKeyComplete(channelActivity, slot->key, &bandActivity)) {
            anyComplete = true;
            break;
        }
    // When no slot is complete any more, the whole store is reset, which also informs the owner.
    // Otherwise the slots that remain keep their levels and the owner only recomputes.
    if (!anyComplete) {
        onVizInactive();
        return nullptr;
    }
    if (ownerIndex >= 0 && owner != nullptr) {
        owner->onBandValueChanged(ownerIndex, -1, -1.0);
        if (CErrorChain* error = owner->updateValues())
            return BRV_PASS(error, fullName);
    }
    return nullptr;
}

void CLevelMeterListener::onVizInactive()
{
    if (frozen || owner == nullptr)
        return;
    // A count fixed by setBandCount holds until this reset; after it, packets may grow the count
    // again, starting from initBandCount.
    bandCountFixed = false;
    bandActivity.clear();
    channelActivity.clear();
    if (CValueList* list = channelList())
        setChannelCount(list->texts.count(), 1);
    // Bands added by packets are dropped here: a store that began with 1 band and grew to 5 is
    // back at 1. This comes before the loop below, which runs over the new count.
    setBandCount(initBandCount, false);
    for (int32_t b = 0; b < bandCount(); ++b) {
        bandValues[b] = floorValue;
        bandPeaks[b] = floorValue;
        if (b < bandChanged.count())
            bandChanged[b] = 0;
        // Gives each band a key in the map after the clear above, before any packet has stamped
        // it; the slots get theirs further down.
        bandActivity.findOrInsert(b);
    }
    emptySlotBands();
    for (int32_t s = 0; s < channelSlotCount(); ++s)
        channelActivity.findOrInsert(s);

    if (ownerIndex < 0)
        return;
    owner->onChannelValueChanged(ownerIndex, -1, 0.0);
    if (ownerIndex >= 0)
        owner->onBandValueChanged(ownerIndex, -1, -1.0);
    CErrorChain::logAndFree(owner->updateValues());
}

// ---------------------------------------------------------------------------------------
// Value store

void CLevelMeterListener::markBandChanged(int32_t band)
{
    // Any entries added on the way to the band are marked as changed as well.
    while (bandChanged.count() <= band)
        bandChanged.append(1);
    bandChanged[band] = 1;
}

void CLevelMeterListener::emptySlotBands()
{
    // The arrays stay allocated with length 0, so slot pointers remain valid and getBandValue
    // skips a slot until a packet refills it.
    for (CBandArray* bands : channelPeakBands)
        bands->resize(0);
    for (CBandArray* bands : channelValueBands)
        bands->resize(0);
}

void CLevelMeterListener::setBandCount(int32_t count, bool fixed)
{
    if (count < 0)
        count = 0;
    const int32_t old = bandCount();
    bandValues.resize(count);
    bandPeaks.resize(count);
    // Only bands beyond the old count are set to the floor; existing ones keep their values.
    // Growing from 2 to 5 touches bands 2, 3 and 4.
    for (int32_t b = old; b < count; ++b) {
        bandValues[b] = floorValue;
        bandPeaks[b] = floorValue;
        clearBandActivity(b);
    }
    const int32_t oldFlags = bandChanged.count();
    bandChanged.resize(count);
    // New bands start out marked, so onVizData reports them as soon as they give a value.
    for (int32_t b = oldFlags; b < count; ++b)
        bandChanged[b] = 1;
    if (owner != nullptr)
        owner->countsChanged = true;
    if (!fixed)
        return;
    // A fixed count also becomes the count that onVizInactive returns to. All bands, old ones
    // included, then start from the floor with nothing marked.
    initBandCount = count;
    for (int32_t b = 0; b < count; ++b) {
        bandValues[b] = floorValue;
        bandPeaks[b] = floorValue;
        bandChanged[b] = 0;
        clearBandActivity(b);
    }
    emptySlotBands();
    bandCountFixed = true;
}

void CLevelMeterListener::clearBandActivity(int32_t band)
{
    deactivate(bandActivity.findOrInsert(band)->value);
}

bool CLevelMeterListener::setChannelCount(int32_t count, int32_t bandsPerSlot)
{
    if (count < 0)
        count = 0;
    if (bandsPerSlot < 1)
        bandsPerSlot = 1;
    const int32_t old = channelSlotCount();
    // onVizData calls this for every packet that passes its filters, so an unchanged layout must
    // return here without resetting levels or telling the owner.
    if (old == count && channelValueLevels.count() == count * bandsPerSlot)
        return false;

    auto resizeBands = [](CSmallArray<CBandArray*, 4>& arrays, int32_t n) {
        // Arrays past the new length are deleted before the resize, which would otherwise lose the
        // only pointers to them. New places get an empty array at once, so no slot holds an unset
        // pointer.
        for (int32_t i = n; i < arrays.count(); ++i)
            delete arrays[i];
        const int32_t before = arrays.count() < n ? arrays.count() : n;
        arrays.resize(n);
        for (int32_t i = before; i < n; ++i)
            arrays[i] = new CBandArray();
    };
    const int32_t oldValueLevels = channelValueLevels.count();
    channelPeakLevels.resize(count);
    resizeBands(channelPeakBands, count);
    channelValueLevels.resize(count * bandsPerSlot);
    resizeBands(channelValueBands, count * bandsPerSlot);

    const LevelRecord floorLevel = LevelRecord::fromLinear(floorValue);
    if (owner != nullptr && owner->isMultibandDisplay()) {
        for (int32_t s = 0; s < count && s < channelPeakBands.count(); ++s) {
            CBandArray* peaks = channelPeakBands[s];
            for (int32_t j = 0; j < peaks->count(); ++j) {
                if (j < count)
                    channelPeakLevels[j] = floorLevel;
                (*peaks)[j] = 0.0;
                markBandChanged(j);
            }
            if (s < channelValueBands.count()) {
                CBandArray* values = channelValueBands[s];
                for (int32_t j = 0; j < values->count(); ++j) {
                    if (j < channelValueLevels.count())
                        channelValueLevels[j] = floorLevel;
                    (*values)[j] = 0.0;
                    markBandChanged(j);
                }
            }
        }
    }
    // The value records of slot k start at k * bandsPerSlot. Going from 2 slots of 1 record to 3
    // slots of 3, slot 2 gets records 6 to 8 here, and the loop after this one sets records 2 to
    // 5.
    for (int32_t k = old; k < count; ++k) {
        channelPeakLevels[k] = floorLevel;
        for (int32_t j = 0; j < bandsPerSlot; ++j)
            channelValueLevels[k * bandsPerSlot + j] = floorLevel;
    }
    // Records between the old length and the new slots' own (when bandsPerSlot changed).
    for (int32_t i = oldValueLevels; i < old * bandsPerSlot && i < channelValueLevels.count(); ++i)
        channelValueLevels[i] = floorLevel;
    // The owner is told last, when all arrays have their new sizes, so it can read levels from
    // within the call.
    if (owner != nullptr) {
        owner->countsChanged = true;
        owner->onChannelCountChanged(ownerIndex);
    }
    return true;
}

void CLevelMeterListener::clearValues()
{
    // Puts the band store back to the floor without changing the counts or calling the owner; the
    // channel levels are not touched.
    for (int32_t b = 0; b < bandCount(); ++b) {
        bandValues[b] = floorValue;
        bandPeaks[b] = floorValue;
        if (b < bandChanged.count())
            bandChanged[b] = 0;
        clearBandActivity(b);
    }
    emptySlotBands();
}

bool CLevelMeterListener::combineValues(const double* values, int32_t count, double* out)
{
    // No inputs give the floor and false, so a caller can tell an empty result from a real level
    // equal to the floor. Without an owner the mode is the sum.
    if (count == 0) {
        *out = floorValue;
        return false;
    }
    *out = combineLevels(owner != nullptr ? owner->comboMode : kComboSum, values, count);
    return true;
}

bool CLevelMeterListener::getChannelValue(int32_t slot, bool isPeak, double* out)
{
    if (slot < 0 || slot >= channelSlotCount() || !isKeyComplete(channelActivity, slot, &bandActivity)) {
        *out = floorValue;
        return false;
    }
    const CBandArray* bands = isPeak ? channelPeakBands[slot] : channelValueBands[slot];
    // Room for every band a packet can name: a packet's way through here allocates nothing.
    double list[kMaxBand + 1];
    int32_t count = 0;
    // Only bands complete in bandActivity take part, so a stale band doesn't hold up the result.
    // The count test comes before the write and keeps the last index at kMaxBand.
    for (int32_t k = 0; k < bands->count() && count <= kMaxBand; ++k)
        if (isKeyComplete(bandActivity, k, nullptr))
            list[count++] = (*bands)[k];
    return combineValues(list, count, out);
}

bool CLevelMeterListener::getBandValue(int32_t band, bool isPeak, double* out)
{
    if (!isKeyComplete(bandActivity, band, &channelActivity)) {
        *out = floorValue;
        return false;
    }
    const CSmallArray<CBandArray*, 4>& arrays = isPeak ? channelPeakBands : channelValueBands;
    // Room for every channel a packet can name: a packet's way through here allocates nothing.
    double list[kMaxChannel + 1];
    int32_t count = 0;
    // A slot whose array is too short has had no packet for this band or a higher one since it was
    // last emptied, and is left out instead of being read past its end.
    for (int32_t k = 0; k < arrays.count() && count <= kMaxChannel; ++k)
        if (isKeyComplete(channelActivity, k, nullptr) && band < arrays[k]->count())
            list[count++] = (*arrays[k])[band];
    return combineValues(list, count, out);
}

bool CLevelMeterListener::getChannelLevel(int32_t slot, bool isPeak, LevelRecord* out)
{
    // The return value tells whether the slot is complete, not whether out was written: an
    // incomplete slot still yields its stored level with false. An unknown slot yields the floor.
    const int32_t count = channelSlotCount();
    if (count == 0 || slot < 0 || slot >= count) {
        *out = LevelRecord::fromLinear(floorValue);
        return false;
    }
    if (isPeak) {
        *out = channelPeakLevels[slot];
    } else {
        // The number of value records per slot follows from the lengths: 6 records for 2 slots
        // give 3 each, so slot 1 averages records 3 to 5 and takes "above" from record 5. With one
        // record per slot the average is that record's level.
        const int32_t k = channelValueLevels.count() / count;
        double sum = 0.0;
        for (int32_t i = slot * k; i < slot * k + k; ++i)
            sum += channelValueLevels[i].level;
        // With no records the level is -400, which lies below the -300 limit under which the owner
        // writes "-inf".
        out->level = k > 0 ? sum / k : -400.0;
        out->above = k > 0 ? channelValueLevels[slot * k + k - 1].above : true;
    }
    return isKeyComplete(channelActivity, slot, &bandActivity);
}

} // namespace brv
