/*
 * Decides whether a preset suits a setup without mid-side or side-chain support, by testing its
 * stored entries for non-neutral values; it holds no state.
 */
#pragma once

#include <cstdint>

namespace brv {

class CAudioPreset;
class CDataBuffer;

class CAudioParamRegistry
{
public:
    static constexpr int32_t kEntryMidSidePairs = 0;
    static constexpr int32_t kEntrySideChain = 1;
    static constexpr int32_t kEntrySideChainMute = 2;

    static bool isPresetCompatible(const CAudioPreset& preset, bool isMidSideAllowed, bool isSideChainAllowed);
    static bool isEntryInUse(const CDataBuffer& data, int32_t kind);
};

} // namespace brv
