#pragma once

#include "Audio/FilterDesign/CAudioFilterGen.h"

namespace brv {

struct CTypeHandlers;

/// The first-order generator ("audio:fltgen-lphp1"): a one-pole low-pass or high-pass whose
/// cut-off is the value "freq" (Hz). Its "type" attribute: 0 low-pass, exactly half power
/// (−3.01 dB) at freq; 1 high-pass with the same pole; 2 that high-pass scaled to −3.00 dB at
/// freq. A section is forward (b0, b1), feedback (a1) of (b0 + b1·z⁻¹) / (1 + a1·z⁻¹) on the
/// first-order kernels (kind keys 9, 10, 16). Threads and ownership as CAudioFilterGen.
class CAudioFilterLPHP1Gen : public CAudioFilterGen
{
public:
    static CObject* create(CTypeHandlers* handlers);

    CAudioFilterLPHP1Gen() = default;

    /// Reads "type" (0 when absent or not an integer); fails outside 0 .. 2.
    [[nodiscard]] CErrorChain* init() override;

    /// Appends one section for "freq"; nothing when "freq" is missing, not finite or ≤ 0, the
    /// sample rate is not finite or ≤ 0, or a coefficient comes out not finite. A frequency
    /// above half the sample rate is designed as computed. No latency.
    void generate(CAudioFilterDesign& design, double sampleRate, const double* values, int32_t valueCount,
                  const CStringMap<int32_t>* valueNames, QWELTContext* context, void* extra) const override;

    int32_t filterType = 0;     // 0 low-pass, 1 high-pass, 2 high-pass at −3 dB

private:
    CAudioFilterLPHP1Gen(const CAudioFilterLPHP1Gen&) = delete;
    CAudioFilterLPHP1Gen& operator=(const CAudioFilterLPHP1Gen&) = delete;
};

} // namespace brv
