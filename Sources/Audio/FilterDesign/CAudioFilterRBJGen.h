#pragma once

#include "Audio/FilterDesign/CAudioFilterGen.h"

namespace brv {

struct CTypeHandlers;

/// The RBJ biquad generator ("audio:fltgen-rbj"): one second-order section from the values
/// "freq" (Hz), "gain" (linear) and "bw" (octaves, or Q with "is-q") by the formula its
/// "type" attribute picks: 0 low-pass, 1 high-pass, 2 band-pass (0 dB peak), 3 band-pass
/// (peak gain Q), 4 notch, 5 all-pass, 6 peaking, 7 low shelf, 8 high shelf (R. Bristow-
/// Johnson's Audio EQ Cookbook), 9 all-pass of pole radius "bw", 10 low-pass minus high-pass.
/// "is-type2" drops the octave form's warping term; "is-inverted" negates the numerator of
/// types 0 and 1. Sections of low-pass, high-pass, band-pass and notch shape run on the
/// specialised biquad kernels (kind keys 12 to 15), the others on the general one (11).
/// Threads and ownership as CAudioFilterGen.
class CAudioFilterRBJGen : public CAudioFilterGen
{
public:
    static CObject* create(CTypeHandlers* handlers);

    CAudioFilterRBJGen() = default;

    /// Reads "type" (0 when absent; fails outside 0 .. 10), then "is-q", "is-type2" and
    /// "is-inverted" (false when absent).
    [[nodiscard]] CErrorChain* init() override;

    /// Appends one section normalised by a0: forward b0, b1, b2, feedback a1, a2. Nothing when
    /// a value is missing, 2·freq > sampleRate, freq or bw is not above 0, or a coefficient
    /// comes out not finite (the octave form at half the sample rate, a negative gain where
    /// its root is taken). No latency.
    void generate(CAudioFilterDesign& design, double sampleRate, const double* values, int32_t valueCount,
                  const CStringMap<int32_t>* valueNames, QWELTContext* context, void* extra) const override;

    int32_t type = 0;
    bool isQ = false;
    bool isType2 = false;
    bool isInverted = false;

private:
    CAudioFilterRBJGen(const CAudioFilterRBJGen&) = delete;
    CAudioFilterRBJGen& operator=(const CAudioFilterRBJGen&) = delete;
};

} // namespace brv
