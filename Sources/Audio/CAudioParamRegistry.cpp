#include "Audio/CAudioParamRegistry.h"

#include "Audio/CAudioParamStorage.h"
#include "Audio/CAudioPreset.h"
#include "Core/CDataBuffer.h"
#include "Core/CMemoryReader.h"

namespace brv {

namespace {

// Entries judged by name alone: only a registry whose hierarchy ends in "io-params" (the
// routing registry) names them so, and any other preset is compatible.
constexpr const char* kMidSidePairs = "ms-pairs";
constexpr const char* kSideChain = "sidechain";
constexpr const char* kSideChainMute = "sidechain-mute";

bool entryInUse(const CAudioPreset& preset, const char* name, int32_t kind)
{
    auto* node = preset.entries.find(CString(name));
    return node != nullptr && CAudioParamRegistry::isEntryInUse(node->value, kind);
}

} // namespace

bool CAudioParamRegistry::isEntryInUse(const CDataBuffer& data, int32_t kind)
{
    if (kind != kEntryMidSidePairs && kind != kEntrySideChain && kind != kEntrySideChainMute)
        return false;
    CMemoryReader reader(data.data(), data.size());
    CString parameterName;
    if (CErrorChain* chain = reader.readString(parameterName)) {
        // An unreadable entry counts as neutral: the check only decides what a list offers.
        delete chain;
        return false;
    }
    CAudioParamLayout real;
    real.elementSize = 1;
    real.dataType = CAudioParamLayout::kReal;
    CAudioParamStorage scratch;
    scratch.clear(real);
    if (CErrorChain* chain = scratch.load(reader)) {
        delete chain;
        return false;
    }
    if (scratch.groupCount < 1)
        return false;
    const double* values = scratch.groupValues[0];
    for (int32_t e = 0; e < scratch.elementCounts[0]; ++e) {
        // The neutral side-chain source of channel e is channel e itself; the other two
        // entries are neutral at 0.
        double neutral = kind == kEntrySideChain ? e : 0.0;
        if (roundNearest(values[e]) != neutral)
            return true;
    }
    return false;
}

bool CAudioParamRegistry::isPresetCompatible(const CAudioPreset& preset, bool isMidSideAllowed,
                                             bool isSideChainAllowed)
{
    bool usesMidSide = entryInUse(preset, kMidSidePairs, kEntryMidSidePairs);
    bool usesSideChainSource = entryInUse(preset, kSideChain, kEntrySideChain);
    bool usesSideChainMute = entryInUse(preset, kSideChainMute, kEntrySideChainMute);
    bool usesSideChain = usesSideChainSource || usesSideChainMute;
    return !(usesMidSide && !isMidSideAllowed) && !(usesSideChain && !isSideChainAllowed);
}

} // namespace brv
