#pragma once

#include "Audio/FilterDesign/CAudioFilterGen.h"

namespace brv {

struct CTypeHandlers;

/// The FIR low-pass generator ("audio:fltgen-firlp"): a linear-phase low-pass by the window
/// method, an ideal (sinc) response cut to 2v + 1 taps and weighted by a Blackman window
/// that ends at ±X, X = fs²·"length"/"freq"/8, v = ⌊X⌋. With "power" rounding to P ≥ 1 the
/// response is convolved with itself 2^P times (its magnitude raised to the power 2^P):
/// (2v + 1)·2^P taps, the last 2^P − 1 of them zero up to rounding. Appends one plain FIR
/// section (no kernel set, no feedback) and adds its centre index, v·2^P, to the latency.
/// The taps are not normalised. Threads and ownership as CAudioFilterGen; the self-
/// convolution allocates its transform memory for the one design and frees it.
class CAudioFilterFIRLPGen : public CAudioFilterGen
{
public:
    static CObject* create(CTypeHandlers* handlers);

    /// The most taps a design may have, 2^20 (about 24 s at 44.1 kHz): a transform of that
    /// size still takes only tens of milliseconds and 8 MB, far beyond any anti-aliasing
    /// filter; the product's extreme values (500 ms at 20 Hz, power 4) would ask for 194
    /// million taps, 1.5 GB, and are refused.
    static constexpr int32_t kMaxTaps = 1 << 20;

    CAudioFilterFIRLPGen() = default;

    /// Values: "length" (s), "freq" (Hz), "power" (optional). Appends nothing, before
    /// allocating anything, when "length" or "freq" is missing, a value or the sample rate is
    /// not finite, freq ≤ 0, length < 0, sampleRate ≤ 0, X reaches 2^31, or the taps would
    /// exceed kMaxTaps; also when memory runs out. A power below 0.5 (or negative) convolves
    /// nothing.
    void generate(CAudioFilterDesign& design, double sampleRate, const double* values, int32_t valueCount,
                  const CStringMap<int32_t>* valueNames, QWELTContext* context, void* extra) const override;

    /// The 2v + 1 windowed taps for ω = 2π·freq/fs (radians per sample) and X into taps, by
    /// three-term recurrences seeded exactly at k = −v (a fixed number of library calls
    /// whatever the length).
    static void windowedTaps(double omega, double X, int32_t v, double* taps);
    /// Replaces the first n taps of data (a reals, a a power of two ≥ n·2^P, zeros after n) by
    /// their 2^P-fold self-convolution through a real FFT of size a. False when the transform
    /// memory cannot be had (data then unchanged).
    static bool selfConvolve(double* data, int32_t a, int32_t P);

private:
    CAudioFilterFIRLPGen(const CAudioFilterFIRLPGen&) = delete;
    CAudioFilterFIRLPGen& operator=(const CAudioFilterFIRLPGen&) = delete;
};

} // namespace brv
