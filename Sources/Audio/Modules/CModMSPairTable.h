#pragma once

#include <cstdint>

namespace brv {

struct CAudioChannelRec;
class CAudioParamStorage;

/// Two input channels coded together: pair number − 1, and the positions of its members in
/// input port 0's channel list (second −1 while the pair has one member).
struct CModMSPair
{
    int32_t number = 0;
    int32_t first = 0;
    int32_t second = -1;
};

/// The pairs of a mid/side coder ("audio:modMSCoder") for one input layout and one set of
/// "pairs" and "bypass" values: two channels whose "pairs" entries (indexed by channel tag)
/// hold the same pair number 1 to 4 form a pair, in input order; a third channel with that
/// number, a channel without a partner and every channel while bypassed pass through.
///
/// The values come from presets and host chunks: an entry that is not a number or lies
/// outside 1 to 4 leaves its channel unpaired, so there is never a fifth pair.
///
/// Owned by its coder; built in the coder's prepare, read by its process, on the thread that
/// runs the graph. Holds no memory of its own.
class CModMSPairTable
{
public:
    static constexpr int32_t kMaxPairs = 4;
    static constexpr int32_t kMaxChannels = 32;

    /// Rebuilds from the count channels of input port 0, the "pairs" values (null, or a
    /// storage without a layout: holds no values) and the bypass value (>= 0.5: bypassed).
    void build(const CAudioChannelRec* channels, int32_t count, const CAudioParamStorage* pairValues, double bypass);

    CModMSPair pairs[kMaxPairs];
    int32_t pairCount = 0;
    /// Positions of the channels not in a complete pair, in input order.
    int32_t passThrough[kMaxChannels] = {};
    int32_t passCount = 0;
};

} // namespace brv
