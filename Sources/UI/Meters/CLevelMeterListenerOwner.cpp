/*
 * Gives level meter views the arithmetic and wiring they share with their listener children.
 * initListeners validates the view's combination mode, finds the optional channel list and
 * connects each listener child with its index. combineLevels and isKeyComplete hold no state of
 * their own, so everything they need comes in through their arguments. The remaining virtual
 * operations are neutral defaults for a view to override.
 */
#include "UI/Meters/CLevelMeterListenerOwner.h"

#include <cmath>

#include "Core/Base/CErrorChain.h"
#include "Core/Objects/CObject.h"
#include "UI/Meters/CLevelMeterListener.h"
#include "UI/Params/CValueList.h"

namespace brv {

LevelRecord LevelRecord::fromLinear(double x)
{
    // The absolute value lets negative samples have a level too: -0.5 gives above = false and
    // about -6.02 dB. The added 1e-20 keeps log10 away from zero, which would give minus infinity.
    return LevelRecord{x > -1e-9, 20.0 * std::log10(std::fabs(x) + 1e-20)};
}

double combineLevels(int32_t mode, const double* values, int32_t count)
{
    switch (mode) {
    case kComboMax: {
        double best = -1e8;
        for (int32_t i = 0; i < count; ++i)
            best = values[i] > best ? values[i] : best;
        return best;
    }
    case kComboMin: {
        double best = 1e8;
        for (int32_t i = 0; i < count; ++i)
            best = values[i] < best ? values[i] : best;
        return best;
    }
    case kComboAvg:
    case kComboRms: {
        double sum = 0.0;
        for (int32_t i = 0; i < count; ++i)
            sum += mode == kComboRms ? values[i] * values[i] : values[i];
        // The division relies on count being at least 1. For 3 and 4, "avg" gives 3.5, while "rms"
        // gives sqrt(25 / 2), about 3.54.
        sum /= count;
        return mode == kComboRms ? std::sqrt(sum) : sum;
    }
    default: {
        double sum = 0.0;
        for (int32_t i = 0; i < count; ++i)
            sum += values[i];
        return sum;
    }
    }
}

bool isKeyComplete(CActivityMap& map, int32_t key, CActivityMap* filter)
{
    auto* entry = map.findOrInsert(key);
    int32_t counted = 0;
    int32_t active = 0;
    for (auto* cell : entry->value) {
        // The nested call passes no filter, so the recursion ends after one level. An inactive
        // cell whose sub-key is incomplete in filter is skipped and does not spoil the result.
        if (filter != nullptr && !isKeyComplete(*filter, cell->key, nullptr))
            continue;
        ++counted;
        active += cell->value.active ? 1 : 0;
    }
    return counted > 0 && counted == active;
}

CLevelMeterListenerOwner::~CLevelMeterListenerOwner()
{
    listeners.destroy();
}

CErrorChain* CLevelMeterListenerOwner::updateValues()
{
    return nullptr;
}

void CLevelMeterListenerOwner::onBandValueChanged(int32_t, int32_t, double) {}

void CLevelMeterListenerOwner::onChannelValueChanged(int32_t, int32_t, double) {}

bool CLevelMeterListenerOwner::isInverted()
{
    return false;
}

bool CLevelMeterListenerOwner::isMultibandDisplay()
{
    return false;
}

bool CLevelMeterListenerOwner::isRawData()
{
    return false;
}

bool CLevelMeterListenerOwner::isZeroBase()
{
    return false;
}

void CLevelMeterListenerOwner::onChannelCountChanged(int32_t) {}

void CLevelMeterListenerOwner::updateThresholds() {}

CErrorChain* CLevelMeterListenerOwner::initListeners(CObject* view)
{
    countsChanged = true;

    // The index found becomes comboMode, so this order must match the ComboMode values.
    static const char* const kModes[] = {"sum", "max", "min", "avg", "rms"};
    const CString& mode = view->getAttrString(CString("combo-mode"));
    int32_t found = -1;
    for (int32_t i = 0; i < 5 && found < 0; ++i)
        if (mode == CString(kModes[i]))
            found = i;
    if (found < 0)
        return BRV_ERROR(CString::emptyString, "@brvstr_CLevelMeterBase_init_InvalidComboMode Invalid combo mode.");
    comboMode = found;

    CValueList* channelList = nullptr;
    if (view->getAttrBool(CString("use-channel-routing")))
        if (CErrorChain* error = view->findObjectByAttr(&channelList, CString("audio-channels-list"), false))
            return BRV_PASS(error, CString::emptyString);

    for (CObject* child : view->children) {
        auto* listener = dynamic_cast<CLevelMeterListener*>(child);
        if (listener == nullptr)
            continue;
        if (listeners.append(listener) == nullptr)
            return BRV_ERROR(CString::emptyString, "@brvstr_CLevelMeterBase_init_NoMemory Out of memory.");
        // The listener is appended first, so count() - 1 is its own index, starting at 0.
        listener->connectToOwner(listeners.count() - 1, channelList);
    }
    return nullptr;
}

} // namespace brv
