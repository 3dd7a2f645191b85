#pragma once

#include "Audio/FilterDesign/CAudioFilterGen.h"

namespace brv {

struct CTypeHandlers;

/// The Magnus biquad generator ("audio:fltgen-magnus"): one peaking or band-pass section from
/// "freq" (Hz), "gain" (linear) and "bw" (octaves), designed from an analogue peaking
/// prototype (gain G0 at 0 Hz, G at the centre, GB at the band edges) so that the digital
/// section keeps G0 at 0 Hz and the prototype's gain at the Nyquist frequency. "type" picks
/// shape and form: 0 to 2 peaking (G0 1, G gain, GB √gain), 3 to 5 band-pass (G0 0, G 1,
/// GB² ½; type 3 scales the numerator by the gain); forms A (0, 3: lower band edge and a
/// second tangent term), B (1, 4: also the prototype's gain at half the Nyquist frequency)
/// and C (2, 5: S. J. Orfanidis, "Digital Parametric Equalizer Design with Prescribed
/// Nyquist-Frequency Gain", J. Audio Eng. Soc., 1997). Every section runs on the general
/// biquad kernels (kind key 11). Threads and ownership as CAudioFilterGen.
class CAudioFilterMagnusGen : public CAudioFilterGen
{
public:
    static CObject* create(CTypeHandlers* handlers);

    CAudioFilterMagnusGen() = default;

    /// Reads "type" (0 when absent or not an integer); fails outside 0 .. 5.
    [[nodiscard]] CErrorChain* init() override;

    /// Appends one section normalised by a0: forward b0, b1, b2, feedback a1, a2. Nothing when
    /// a value is missing, 2·freq > sampleRate, freq or bw is not above 0, or a coefficient
    /// comes out not finite (a radicand turned negative, a denominator 0). No latency.
    void generate(CAudioFilterDesign& design, double sampleRate, const double* values, int32_t valueCount,
                  const CStringMap<int32_t>* valueNames, QWELTContext* context, void* extra) const override;

    /// Form C: the section of gains G0 (0 Hz), G (centre), GB (band edges) at centre f0 and
    /// bandwidth df, both fractions of the sample rate. Unnormalised b0, b1, b2 and a0, a1, a2.
    static void designWithNyquistGain(double G0, double G, double GB, double f0, double df, double (&b)[3],
                                      double (&a)[3]);

    int32_t type = 0;

private:
    CAudioFilterMagnusGen(const CAudioFilterMagnusGen&) = delete;
    CAudioFilterMagnusGen& operator=(const CAudioFilterMagnusGen&) = delete;
};

} // namespace brv
