#pragma once

#include <cstdint>

#include "Audio/Kernels/QWELTKernelCall.h"
#include "Audio/Modules/CModMSPairTable.h"
#include "Audio/Modules/CModRoutingBase.h"

namespace brv {

struct CAudioParamValue;

/// The mid/side coder ("audio:modMSCoder"): turns pairs of channels from left/right into
/// mid/side (encoder: mid = (first + second) / 2 on the first channel's key and group, side
/// = (first − second) / 2 on the second's) or back (decoder: first = mid + side, second =
/// mid − side). Channels in no pair, and every channel while "bypass" is on, pass through by
/// reference. Pairs come from "pairs" (CModMSPairTable), the direction from "mode" (rounded
/// 0: encoder, any other value: decoder).
///
/// Owned like every process; parameters bound before the first block, prepared and run on
/// the thread that runs the graph. Pairs change with "pairs", "bypass" or the input layout,
/// the kernel with "mode" or the input layout.
class CModMSCoder : public CModRoutingBase
{
public:
    CModMSCoder() = default;

    /// Binds "pairs" (index 0), "mode" (index 1) and "bypass" (index 2).
    void bindParams() override;
    void prepare() override;
    void process() override;
    /// Its steps keep nothing beside their kernel calls, spans and time (a replayed block may
    /// stand for them).
    bool replaysSteadily() const override { return true; }

    /// The kernel "mode" selects: element 0 of its first group (its first default when
    /// the group holds no element, 0 without values); rounded 0, and a value that is not
    /// a number, encode.
    static const QWELTKernelDesc* kernelFor(const CAudioParamValue* mode);

    CAudioParamValue* pairsValue = nullptr;    // the process's copies (borrowed)
    int32_t pairsMask = 0;
    CAudioParamValue* modeValue = nullptr;
    int32_t modeMask = 0;
    CAudioParamValue* bypassValue = nullptr;
    int32_t bypassMask = 0;
    const QWELTKernelDesc* kernel = nullptr;
    CModMSPairTable table;

private:
    CModMSCoder(const CModMSCoder&) = delete;
    CModMSCoder& operator=(const CModMSCoder&) = delete;
};

} // namespace brv
