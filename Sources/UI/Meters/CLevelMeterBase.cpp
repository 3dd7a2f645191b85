/*
 * Turns what the listeners measure and what the ui-params hold into the state a level meter shows:
 * combined peak and value levels, per-slot texts for a value list, and one threshold per grouped
 * channel. init reads the attributes and names the linked objects; initChilds then sets up the
 * listeners and computes the first thresholds. updateValues reads only the first listener, exports
 * its slots and publishes the two combined levels as attributes. Group, band and ui-param changes
 * lead to updateThresholds, which rebuilds its list from nothing, so it depends on the listeners
 * being there already.
 */
#include "UI/Meters/CLevelMeterBase.h"

#include <cmath>

#include "Core/Base/CErrorChain.h"
#include "Core/Objects/CAttrMap.h"
#include "Core/Objects/CDispatchScratch.h"
#include "Core/Objects/CTypeRegistry.h"
#include "UI/Meters/CLevelMeterListener.h"
#include "UI/Meters/CRulerScale.h"
#include "UI/Params/CParamBridge.h"
#include "UI/Params/CParamGroupSelector.h"
#include "UI/Params/CUIParam.h"
#include "UI/Params/CValueList.h"

namespace brv {
namespace {

// The handler tables take plain functions on a CObject, so this entry and the two below cast back
// to the meter. The cast holds only for objects whose handlers came from buildHandlerMap of this
// class or one derived from it.
CErrorChain* acceptSingleBandEntry(CObject* object, CAttrValue& value)
{
    if (CErrorChain* error = static_cast<CLevelMeterBase*>(object)->onAcceptSingleBand(value))
        return BRV_PASS(error, CString::emptyString);
    return nullptr;
}

CErrorChain* freezeEntry(CObject* object, CAttrMap& attributes)
{
    if (CErrorChain* error = static_cast<CLevelMeterBase*>(object)->onFreeze(attributes))
        return BRV_PASS(error, CString::emptyString);
    return nullptr;
}

CErrorChain* groupChangeEntry(CObject* object)
{
    if (CErrorChain* error = static_cast<CLevelMeterBase*>(object)->onGroupChange())
        return BRV_PASS(error, CString::emptyString);
    return nullptr;
}

// The signed root of a signed mean of squares: the RMS for levels that are not negative.
double signedRoot(double accumulated)
{
    // The sign is taken off before the root, as std::sqrt of a negative number is NaN: -0.25 gives
    // -0.5, 0.25 gives 0.5.
    return accumulated < 0.0 ? -std::sqrt(-accumulated) : std::sqrt(accumulated);
}

// Raw data already is the level and is stored unconverted; anything else is taken as linear and
// converted.
LevelRecord recordOf(double value, bool raw)
{
    return raw ? LevelRecord{true, value} : LevelRecord::fromLinear(value);
}

} // namespace

CLevelMeterBase::CLevelMeterBase() = default;

CLevelMeterBase::~CLevelMeterBase()
{
    // Gives back the scratch that exportValues passes to each "values-changed" send.
    CDispatchScratch::release(valuesDispatch);
}

CObject* CLevelMeterBase::create(CTypeHandlers* handlers)
{
    return withTypeHandlers(new CLevelMeterBase(), handlers);
}

void CLevelMeterBase::buildHandlerMap(CTypeHandlers* handlers)
{
    CView::buildHandlerMap(handlers);
    handlers->attrHandlers.setAttrHandler(CString("accept-single-band"), &acceptSingleBandEntry);
    handlers->eventHandlers.setEventHandlerWithAttrs(CString("freeze"), &freezeEntry);
    handlers->eventHandlers.setEventHandler(CString("group-change"), &groupChangeEntry);
}

// ---------------------------------------------------------------------------------------
// Life

CErrorChain* CLevelMeterBase::init()
{
    if (CErrorChain* error = CView::init())
        return BRV_PASS(error, fullName);
    groupSelector.init(this, CString::emptyString, CString::emptyString, nullptr, CString("group-selector"));
    groupSelector.logIfMissing = true;
    // The selector's event arrives as this meter's own "group-change" and so ends in
    // onGroupChange.
    groupSelector.forwardEvent(CString("group-change"), CString("group-change"));

    // The only attribute of this block with a handler in this class's map; onAcceptSingleBand
    // replaces the value later.
    acceptSingleBand = getAttrInt(CString("accept-single-band"));
    exportPeaks = getAttrBool(CString("is-export-peaks"));
    inverted = getAttrBool(CString("is-inverted"));
    multibandDisplay = getAttrBool(CString("is-multiband-display"));
    rawData = getAttrBool(CString("is-raw-data"));
    showAllChannelsDisabled = getAttrBool(CString("is-show-all-channels-disabled"));
    // Only whether a bridge is named counts here; without one updateThresholds returns at once.
    hasThresholdBridge = !getAttrString(CString("threshold-bridge")).isEmpty();
    thresholdInverse = getAttrBool(CString("is-threshold-inverse"));
    zeroBase = getAttrBool(CString("is-zerobase"));

    // Levels are written by a bounded formatter: a format that is not one floating
    // conversion would have the C library read an argument that is not there.
    outFormat = getAttrString(CString("out-format"));
    // An empty format is let through even if it does not parse; any other text that fails to parse
    // stops the init.
    if (!outFormatter.parse(outFormat) && !outFormat.isEmpty())
        return BRV_ERROR(fullName,
                         "@brvstr_CLevelMeterBase_init_BadOutFormat Invalid out-format '%1': it must hold one "
                         "floating-point conversion.",
                         outFormat);
    outValueList.init(this, CString::emptyString, CString::emptyString, nullptr, CString("out-value-list"));
    return nullptr;
}

CErrorChain* CLevelMeterBase::initChilds()
{
    if (CErrorChain* error = CView::initChilds())
        return BRV_PASS(error, fullName);
    // Must come before updateThresholds, which reads the channel groups of the first listener and
    // does nothing without one.
    if (CErrorChain* error = initListeners(this))
        return BRV_PASS(error, fullName);
    updateThresholds();
    if (listeners.count() == 0)
        return BRV_ERROR(fullName, "@brvstr_CLevelMeterBase_init_NoListeners At least one listener object is required.");
    // A ui-param registered before the listeners existed had nobody to give its count to, so its
    // change is replayed now that they are there.
    if (corrFreqsParam != nullptr)
        if (CErrorChain* error = onUIParamChanged(corrFreqsParam, 0, 0))
            return BRV_PASS(error, fullName);
    return nullptr;
}

void CLevelMeterBase::detachFromParent()
{
    // Done while the meter is still attached, so that the source does not stay active for a meter
    // that has gone.
    releaseFreezeSource();
    CView::detachFromParent();
}

void CLevelMeterBase::releaseFreezeSource()
{
    // Callers such as detachFromParent have no way to return an error, so it is logged and freed
    // here. Without a source nothing happens.
    if (CObject* source = freezeSource.find())
        CErrorChain::logAndFree(source->setAttrInt(CString("is-active"), 0, true));
}

int32_t CLevelMeterBase::currentGroup()
{
    // Without a selector the meter works on group 0.
    CParamGroupSelector* selector = groupSelector.find();
    return selector != nullptr ? selector->groupIndex : 0;
}

// ---------------------------------------------------------------------------------------
// Handlers

CErrorChain* CLevelMeterBase::onAcceptSingleBand(CAttrValue& value)
{
    // A value that is not an integer falls back to 0, for which updateThresholds reads element 0.
    int32_t band = 0;
    acceptSingleBand = value.getInt(band) ? band : 0;
    updateThresholds();
    return nullptr;
}

CErrorChain* CLevelMeterBase::onFreeze(CAttrMap& attributes)
{
    CString source;
    if (CAttrMap::Node* node = attributes.find(CString("source")))
        source = node->value.getText();
    freezeSource.init(this, source, CString::emptyString, nullptr, CString::emptyString);
    bool state = false;
    if (CAttrMap::Node* node = attributes.find(CString("state")))
        if (!node->value.getBool(state))
            state = false;
    for (CLevelMeterListener* listener : listeners)
        listener->setFrozen(!state);
    return nullptr;
}

CErrorChain* CLevelMeterBase::onGroupChange()
{
    // The source is switched off before the listeners are released, so the explicit
    // setFrozen(false) has the last word. The thresholds follow because the current index depends
    // on the selected group.
    releaseFreezeSource();
    for (CLevelMeterListener* listener : listeners)
        listener->setFrozen(false);
    updateThresholds();
    return nullptr;
}

// ---------------------------------------------------------------------------------------
// Combined values

CString CLevelMeterBase::levelText(double level) const
{
    // A NaN compares false with everything: it must read as silence, not as a number.
    if (!(level >= -300.0))
        return CString("-inf");
    // Only levels from -300 up get here; -300.5 has become "-inf" just like a NaN.
    return outFormatter.format(level);
}

namespace {

// Stores text as entry index of list (index at most its count): an entry there takes it in
// its own room. False when no memory is left for it.
bool putEntry(CStringList& list, int32_t index, const CString& text)
{
    if (index < list.count()) {
        list[index].assign(text);
        // The result of assign is judged by length: a text that found no room shows as a length
        // different from the source's.
        return list[index].length() == text.length();
    }
    return list.append(text) != nullptr;
}

} // namespace

// Writes one text per channel slot, or none if no slot is complete. A slot without a level borrows
// that of the first complete slot, so the list has no gaps: if slot 0 has none and slots 1 and 2
// have -6 and -9, the levels written are -6, -6, -9.
CErrorChain* CLevelMeterBase::exportValues(CLevelMeterListener& listener, CValueList& list)
{
    const int32_t slots = listener.channelSlotCount();
    int32_t firstComplete = -1;
    for (int32_t c = 0; c < slots && firstComplete < 0; ++c)
        if (isKeyComplete(listener.channelActivity, c, &listener.bandActivity))
            firstComplete = c;
    // The lists' entries take the new texts in their own room: an answer at every frame
    // asks the allocator for nothing once the lists have their length.
    int32_t written = 0;
    if (firstComplete >= 0) {
        for (int32_t c = 0; c < slots; ++c) {
            LevelRecord record;
            if (!listener.getChannelLevel(c, exportPeaks, &record))
                listener.getChannelLevel(firstComplete, exportPeaks, &record);
            const CString text = levelText(record.level);
            if (!putEntry(list.values, written, text) || !putEntry(list.texts, written, text)) {
                // The first list may have taken the text before the second failed; cutting both to
                // the finished entries keeps them equally long.
                list.values.truncate(written);
                list.texts.truncate(written);
                return BRV_ERROR(fullName, "@brvstr_CLevelMeterBase_init_NoMemory Out of memory.");
            }
            ++written;
        }
    }
    // Drops entries left from a longer earlier answer: after 8 slots, a frame with 2 keeps 2, and
    // one with no complete slot keeps none.
    list.values.truncate(written);
    list.texts.truncate(written);
    // Sent for empty lists too, so the receiver learns that the values are gone. An error is
    // passed on under the list's name first, then under the meter's.
    if (CErrorChain* error = CDispatchScratch::send(&list, CString("values-changed"), valuesDispatch)) {
        error = BRV_PASS(error, list.fullName);
        return BRV_PASS(error, fullName);
    }
    return nullptr;
}

CErrorChain* CLevelMeterBase::updateValues()
{
    if (listeners.count() == 0)
        return nullptr;
    CLevelMeterListener& first = *listeners[0];
    if (CValueList* list = outValueList.find())
        if (CErrorChain* error = exportValues(first, *list))
            return error;

    // The complete slots are counted before summing, because each term below is divided by their
    // number.
    const int32_t slots = first.channelSlotCount();
    int32_t complete = 0;
    for (int32_t c = 0; c < slots; ++c)
        if (isKeyComplete(first.channelActivity, c, &first.bandActivity))
            ++complete;
    activeChannelCount = complete;

    double peaks = 0.0;
    double values = 0.0;
    if (complete > 0) {
        for (int32_t c = 0; c < slots; ++c) {
            double p = 0.0;
            double v = 0.0;
            if (!first.getChannelValue(c, true, &p) || !first.getChannelValue(c, false, &v))
                continue;
            // A signed mean of squares: p * |p| keeps the sign that p * p would lose. With two
            // complete slots, peaks 0.6 and 0.8 add 0.18 and 0.32, and the root of 0.5 is about
            // 0.707; 0.6 and -0.8 give -0.14 and about -0.374. A slot lacking either number adds
            // to neither sum.
            peaks += p * std::fabs(p) / complete;
            values += v * std::fabs(v) / complete;
        }
    }
    sumPeak = recordOf(signedRoot(peaks), rawData);
    sumValue = recordOf(signedRoot(values), rawData);

    // Uses the same levelText as the exported list, so a NaN reads "-inf" here as well.
    if (CErrorChain* error = setAttrText(CString("sum-peak"), levelText(sumPeak.level), true))
        return BRV_PASS(error, fullName);
    if (CErrorChain* error = setAttrText(CString("sum-value"), levelText(sumValue.level), true))
        return BRV_PASS(error, fullName);
    return nullptr;
}

// ---------------------------------------------------------------------------------------
// Thresholds

void CLevelMeterBase::updateThresholds()
{
    if (!hasThresholdBridge || listeners.count() == 0)
        return;
    // Cleared and invalidated before the checks below, so that disabling the threshold also
    // removes lines already drawn.
    thresholds.clear();
    invalidate();
    // Zero and negative band settings both read element 0.
    const int32_t element = acceptSingleBand > 0 ? acceptSingleBand : 0;
    if (thresholdEnabledParam != nullptr && thresholdEnabledParam->getValue(element, -1).v[0] < 0.5)
        return;
    // Without a threshold ui-param there is nothing to read: no thresholds, no link.
    if (thresholdParam == nullptr)
        return;
    currentThresholdIndex = 0;
    // When one group serves all, no entry belongs to the selected group in particular and the
    // current index stays 0.
    const bool sharedByAllGroups = thresholdParam->isActive() && thresholdParam->bridge != nullptr &&
                                   thresholdParam->bridge->isSingleGroup();
    const int32_t current = currentGroup();
    int32_t index = 0;
    // Channels with group -1 are skipped without using up an index, so the thresholds stay dense:
    // groups 2, -1, 5 fill entries 0 and 1, and with group 5 selected the current index is 1.
    // Channels sharing a group get an entry each, and the last match becomes current.
    for (int32_t group : listeners[0]->groupPerChannel) {
        if (group == -1)
            continue;
        CString text;
        thresholdParam->getValueText(element, text, -1, group, 0);
        double value = 0.0;
        // Text that is not a plain decimal counts as 0, so the entry still exists and later
        // indices do not shift.
        if (!parsePlainDecimal(text, &value))
            value = 0.0;
        thresholds.findOrInsert(index)->value = thresholdInverse ? -value : value;
        if (group == current && !sharedByAllGroups)
            currentThresholdIndex = index;
        ++index;
    }
}

// ---------------------------------------------------------------------------------------
// Ui-params

void CLevelMeterBase::onUIParamRegistered(CUIParam* param)
{
    // Keeps the pointers that onUIParamChanged later compares by identity; a ui-param with another
    // name is ignored here.
    const CString& name = param->getAttrString(CString("name"));
    if (name == CString("ui-param-corr-freqs"))
        corrFreqsParam = param;
    else if (name == CString("ui-param-show-all-channels"))
        showAllChannelsParam = param;
    else if (name == CString("ui-param-threshold"))
        thresholdParam = param;
    else if (name == CString("ui-param-threshold-enabled"))
        thresholdEnabledParam = param;
}

CErrorChain* CLevelMeterBase::onUIParamChanged(CUIParam* param, int32_t, int32_t)
{
    // Needed before the comparisons: a null param would equal a ui-param field that was never
    // registered and then be dereferenced.
    if (param == nullptr)
        return nullptr;
    if (param == corrFreqsParam) {
        // The number of frequencies sets the bands of a multiband display, otherwise the channels,
        // on every listener.
        const int32_t count = param->getElementCount(-1);
        for (CLevelMeterListener* listener : listeners) {
            if (isMultibandDisplay())
                listener->setBandCount(count, true);
            else
                listener->setChannelCount(count, 1);
        }
        // Comes after the listeners have their new counts, since the thresholds are read per
        // channel of the first one.
        updateThresholds();
    } else if (param == showAllChannelsParam) {
        // The "is-show-all-channels-disabled" attribute wins over the ui-param, whose value counts
        // as on above 0.5.
        showAllChannels = !showAllChannelsDisabled && param->getValue(0, -1).v[0] > 0.5;
    } else if (param == thresholdParam || param == thresholdEnabledParam) {
        updateThresholds();
    }
    return nullptr;
}

} // namespace brv
