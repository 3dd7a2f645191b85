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

    CSmallArray<double, 4> coeffsA;
    CSmallArray<double, 4> coeffsB;

private:
    /// Fills list from the attribute's pieces; false when it has none.
    bool readList(const char* attribute, CSmallArray<double, 4>& list);

    CAudioFilterHBFGen(const CAudioFilterHBFGen&) = delete;
    CAudioFilterHBFGen& operator=(const CAudioFilterHBFGen&) = delete;
};

} // namespace brv
