/*
 * Splits the channels into complete pairs and pass-through indices, so that each channel handled
 * lands in exactly one of the two lists. Both lists hold positions in the channel array, while the
 * pair numbers are looked up by tag.
 */
#include "Audio/Modules/CModMSPairTable.h"

#include "Audio/Graph/CAudioSpanQueue.h"
#include "Audio/Modules/ModuleSelectors.h"
#include "Audio/Values/CAudioParamStorage.h"

namespace brv {

namespace {

/// The pair number of the channel with tag key, 0 when unpaired.
int32_t pairNumberOf(const CAudioParamStorage* values, int32_t key)
{
    if (values == nullptr || !values->isLayoutSet || values->groupCount < 1 || key < 0
        || key >= values->elementCounts[0])
        return 0;
    int32_t number = 0;
    if (!selectorValue(values->groupValues[0][key * values->layout.elementSize], 1, CModMSPairTable::kMaxPairs,
                       &number))
        return 0;
    return number;
}

} // namespace

void CModMSPairTable::build(const CAudioChannelRec* channels, int32_t count, const CAudioParamStorage* pairValues,
                            double bypass)
{
    pairCount = 0;
    passCount = 0;
    if (count > kMaxChannels)
        count = kMaxChannels;
    bool paired[kMaxChannels] = {};
    // A NaN bypass fails the comparison and so leaves pairing on.
    if (!(bypass >= 0.5)) {
        for (int32_t k = 0; k < count; ++k) {
            const int32_t v = pairNumberOf(pairValues, channels[k].tag);
            if (v == 0)
                continue;
            int32_t p = 0;
            // With tags 0 to 3 and values 1, 2, 1, 1, channels 0 and 2 pair up; channel 1 finds no
            // partner and channel 3 comes too late, so both pass through.
            while (p < pairCount && pairs[p].number != v - 1)
                ++p;
            if (p == pairCount) {
                pairs[pairCount++] = CModMSPair{v - 1, k, -1};
            } else if (pairs[p].second < 0) {
                pairs[p].second = k;
                paired[pairs[p].first] = true;
                paired[k] = true;
            }
        }
        // Closes the gaps in place, keeping order; a dropped entry's channel was never marked
        // paired.
        int32_t kept = 0;
        for (int32_t p = 0; p < pairCount; ++p)
            if (pairs[p].second >= 0)
                pairs[kept++] = pairs[p];
        pairCount = kept;
    }
    for (int32_t k = 0; k < count; ++k)
        if (!paired[k])
            passThrough[passCount++] = k;
}

} // namespace brv
