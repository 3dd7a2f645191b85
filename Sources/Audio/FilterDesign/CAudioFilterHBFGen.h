#pragma once

#include "Audio/FilterDesign/CAudioFilterGen.h"

namespace brv {

struct CTypeHandlers;

/// The half-band generator ("audio:fltgen-hbf"): two fixed lists of all-pass coefficients,
/// "a" and "b" (comma-separated decimals, 1 to 8 per list, equally many), that every generate
/// appends as one section of the polyphase half-band kernels, whatever the rate and values.
/// The kernel pair follows the list length B (kind key B, 2·B coefficients); its update
/// kernel is its initialising one, so new coefficients restart the filter from silence.
/// Threads and ownership as CAudioFilterGen.
class CAudioFilterHBFGen : public CAudioFilterGen
{
public:
    static CObject* create(CTypeHandlers* handlers);

    /// The longest list the kernels run: 16 coefficients in all. A ninth per list would also
    /// take kind key 9, the first-order low-pass's.
    static constexpr int32_t kMaxCoefficients = 8;

    CAudioFilterHBFGen() = default;

    /// Reads "a" and "b" (empty pieces dropped; a piece that is not a decimal number is 0).
    /// Fails for an empty list, lists of unequal length or more than kMaxCoefficients.
    [[nodiscard]] CErrorChain* init() override;

    /// Appends one section: forward the "a" list, feedback the "b" list. No latency.
    void generate(CAudioFilterDesign& design, double sampleRate, const double* values, int32_t valueCount,
                  const CStringMap<int32_t>* valueNames, QWELTContext* context, void* extra) const override;

    /// The half-band filter's group delay: H(z) = (A(z²) + z⁻¹·B(z²)) / 2 is, in its pass
    /// band, the mean of its two all-pass branches, so its delay is half of one frame plus the
    /// delays of the sections of both lists, each (c + z⁻²) / (1 + c·z⁻²) delaying by
    /// 2·(1 − c²) / (1 + 2·c·cos 2ω + c²) frames at ω = 2π·frequency / sampleRate. 0 for a
    /// generator whose init failed.
    double groupDelay(double sampleRate, double frequency) const override;

    CSmallArray<double, 4> coeffsA;
    CSmallArray<double, 4> coeffsB;

private:
    /// Fills list from the attribute's pieces; false when it has none.
    bool readList(const char* attribute, CSmallArray<double, 4>& list);

    CAudioFilterHBFGen(const CAudioFilterHBFGen&) = delete;
    CAudioFilterHBFGen& operator=(const CAudioFilterHBFGen&) = delete;
};

} // namespace brv
