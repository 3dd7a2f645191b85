#pragma once

#include "Audio/Kernels/QWELTKernelCall.h"

namespace brv {

// The elementary kernels and their descriptors. A kernel is run through a kernel context
// (QWELTContext::run), never called by a module directly. Each reads the call's frames n,
// its scalar c where the list says so, and its buffers bk = pointers[k], arrays of 64-bit
// floats with at least the frames it touches; any alignment of 8 bytes or more. A frame count
// of 0 or less writes nothing. None allocates, locks or logs.
//
// Arithmetic, mixing and fill: each writes buffer 0 only, frame by frame in increasing order,
// every frame's inputs read before its output is written, so buffer 0 may be the very buffer
// an input names (any other overlap is not allowed). Results are bit-exact with the formula,
// evaluated in the order its parentheses give.
// max(a, b) is a if a > b, else b; min(a, b) is a if a < b, else b: equal or unordered (NaN)
// inputs give the second operand.

void QWELT_copy(const QWELTKernelCall* call);       // b0 = b1
void QWELT_addcid(const QWELTKernelCall* call);     // b0 = b0 + v, v = b1[0] read once first
void QWELT_add2(const QWELTKernelCall* call);       // b0 = b1 + b2
void QWELT_add2i(const QWELTKernelCall* call);      // b0 = b0 + b1
void QWELT_add3(const QWELTKernelCall* call);       // b0 = (b1 + b2) + b3
void QWELT_add4(const QWELTKernelCall* call);       // b0 = ((b1 + b2) + b3) + b4
void QWELT_add2mul1c(const QWELTKernelCall* call);  // b0 = b1 × c + b2
void QWELT_max2(const QWELTKernelCall* call);       // b0 = max(b1, b2)
void QWELT_max3(const QWELTKernelCall* call);       // b0 = max(max(b1, b2), b3)
void QWELT_max4(const QWELTKernelCall* call);       // b0 = max(max(b1, b2), max(b3, b4))
void QWELT_min2(const QWELTKernelCall* call);       // b0 = min(b1, b2)
void QWELT_min3(const QWELTKernelCall* call);       // b0 = min(min(b1, b2), b3)
void QWELT_min4(const QWELTKernelCall* call);       // b0 = min(min(b1, b2), min(b3, b4))
void QWELT_mix(const QWELTKernelCall* call);        // b0 = (b1 − b2) × c + b2; c = 1 gives b1, 0 b2
void QWELT_mixb(const QWELTKernelCall* call);       // b0 = (b1 − b2) × b3 + b2
void QWELT_mixbc(const QWELTKernelCall* call);      // b0 = ((b1 − b2) × b3 + b2) × c
void QWELT_add2mul(const QWELTKernelCall* call);    // b0 = (b1 + b2) × c
void QWELT_add3mul(const QWELTKernelCall* call);    // b0 = ((b1 + b2) + b3) × c
void QWELT_mulc(const QWELTKernelCall* call);       // b0 = b1 × c
void QWELT_mul2(const QWELTKernelCall* call);       // b0 = b1 × b2
void QWELT_mul2addi(const QWELTKernelCall* call);   // b0 = b1 × b2 + b0
void QWELT_abs(const QWELTKernelCall* call);        // b0 = b1, sign bit cleared (−0.0 → +0.0, NaN payload kept)
void QWELT_fill0(const QWELTKernelCall* call);      // b0 = +0.0 (all bits zero)
void QWELT_fillc(const QWELTKernelCall* call);      // b0 = c, its bits unchanged
void QWELT_filld(const QWELTKernelCall* call);      // b0 = v, v = b1[0] read once first

// Crossfade, oscillator, denormal guard, mid/side and rate change. States are buffers of
// 64-bit elements whose layout each line gives; a state keeps its values when n < 1.

/// State (3): current c, previous p, k = 2·cos(ω). The scalar s is the start phase, n the
/// fade length in frames: φ = (2s + 0.5)·π, ω = π / n, c = 0.5·sin φ, p = 0.5·sin(φ − ω),
/// k = cos ω + cos ω. s = 0 fades from input B to A, s = 0.5 from A to B. n < 1 is a caller's
/// error: a soft assert, and the fade of n = 1, never a NaN state.
void QWELT_xfadei(const QWELTKernelCall* call);
/// b0 = (0.5 − c) × b2 + (c + 0.5) × b3 (A in b2, B in b3), then c ← c·k − p; b1 the state.
/// Calls of any lengths adding up to n give the fade of one call. b0 may be b2 or b3.
void QWELT_xfade(const QWELTKernelCall* call);
/// State (6): frequency Hz and amplitude (the caller's), A, current, previous, 2·cos(ω); the
/// scalar is the sample rate in Hz. n is not read.
void QWELT_sinei(const QWELTKernelCall* call);
/// b0 = A·sin(k·ω) for the k-th frame since QWELT_sinei (from 0); b1 the state.
void QWELT_sine(const QWELTKernelCall* call);
/// b0 = (b2 − 1e-11) + g, g = 0 or about 2e-11 by bit 23 of the generator x ← x·30013 + 30011
/// (mod 2^32), advanced before each frame; x is the unsigned 32 bits at the start of b1.
/// b0 may be b2.
void QWELT_denorm(const QWELTKernelCall* call);
/// b0 = −1e-11 or +1e-11 by bit 23 of the generator in b1, as QWELT_denorm.
void QWELT_denormn(const QWELTKernelCall* call);
/// Mid b0 = b3 + s and side b1 = s, s = (b3 − b2) × −0.5, from left b2 and right b3 (both
/// read first). Outputs may be inputs.
void QWELT_msenc(const QWELTKernelCall* call);
/// Left b0 = b2 + b3, then right b1 = b2 − b3 with mid b2 and side b3 read again after b0 is
/// written (so an output that is an input changes the right channel: give fresh outputs).
void QWELT_msdec(const QWELTKernelCall* call);
/// b0 (2n frames) = 2·b1[i], 0 for each of the n input frames. b0 must not overlap b1.
void QWELT_interp2(const QWELTKernelCall* call);
/// b0[i] = b1[2i], the bits copied; b0 may be b1.
void QWELT_decim2(const QWELTKernelCall* call);
/// b0[i] = b1[2i + 1], the bits copied; b0 may be b1.
void QWELT_decim2s(const QWELTKernelCall* call);

// Descriptors: the kernel, its buffer count, the mask of the buffers it writes, its name.
inline constexpr QWELTKernelDesc kQWELT_copy = {&QWELT_copy, 2, 1, "QWELT_copy"};
inline constexpr QWELTKernelDesc kQWELT_addcid = {&QWELT_addcid, 2, 1, "QWELT_addcid"};
inline constexpr QWELTKernelDesc kQWELT_add2 = {&QWELT_add2, 3, 1, "QWELT_add2"};
inline constexpr QWELTKernelDesc kQWELT_add2i = {&QWELT_add2i, 2, 1, "QWELT_add2i"};
inline constexpr QWELTKernelDesc kQWELT_add3 = {&QWELT_add3, 4, 1, "QWELT_add3"};
inline constexpr QWELTKernelDesc kQWELT_add4 = {&QWELT_add4, 5, 1, "QWELT_add4"};
inline constexpr QWELTKernelDesc kQWELT_add2mul1c = {&QWELT_add2mul1c, 3, 1, "QWELT_add2mul1c"};
inline constexpr QWELTKernelDesc kQWELT_max2 = {&QWELT_max2, 3, 1, "QWELT_max2"};
inline constexpr QWELTKernelDesc kQWELT_max3 = {&QWELT_max3, 4, 1, "QWELT_max3"};
inline constexpr QWELTKernelDesc kQWELT_max4 = {&QWELT_max4, 5, 1, "QWELT_max4"};
inline constexpr QWELTKernelDesc kQWELT_min2 = {&QWELT_min2, 3, 1, "QWELT_min2"};
inline constexpr QWELTKernelDesc kQWELT_min3 = {&QWELT_min3, 4, 1, "QWELT_min3"};
inline constexpr QWELTKernelDesc kQWELT_min4 = {&QWELT_min4, 5, 1, "QWELT_min4"};
inline constexpr QWELTKernelDesc kQWELT_mix = {&QWELT_mix, 3, 1, "QWELT_mix"};
inline constexpr QWELTKernelDesc kQWELT_mixb = {&QWELT_mixb, 4, 1, "QWELT_mixb"};
inline constexpr QWELTKernelDesc kQWELT_mixbc = {&QWELT_mixbc, 4, 1, "QWELT_mixbc"};
inline constexpr QWELTKernelDesc kQWELT_add2mul = {&QWELT_add2mul, 3, 1, "QWELT_add2mul"};
inline constexpr QWELTKernelDesc kQWELT_add3mul = {&QWELT_add3mul, 4, 1, "QWELT_add3mul"};
inline constexpr QWELTKernelDesc kQWELT_mulc = {&QWELT_mulc, 2, 1, "QWELT_mulc"};
inline constexpr QWELTKernelDesc kQWELT_mul2 = {&QWELT_mul2, 3, 1, "QWELT_mul2"};
inline constexpr QWELTKernelDesc kQWELT_mul2addi = {&QWELT_mul2addi, 3, 1, "QWELT_mul2addi"};
inline constexpr QWELTKernelDesc kQWELT_abs = {&QWELT_abs, 2, 1, "QWELT_abs"};
inline constexpr QWELTKernelDesc kQWELT_fill0 = {&QWELT_fill0, 1, 1, "QWELT_fill0"};
inline constexpr QWELTKernelDesc kQWELT_fillc = {&QWELT_fillc, 1, 1, "QWELT_fillc"};
inline constexpr QWELTKernelDesc kQWELT_filld = {&QWELT_filld, 2, 1, "QWELT_filld"};

inline constexpr QWELTKernelDesc kQWELT_denorm = {&QWELT_denorm, 3, 3, "QWELT_denorm"};
inline constexpr QWELTKernelDesc kQWELT_denormn = {&QWELT_denormn, 2, 3, "QWELT_denormn"};
inline constexpr QWELTKernelDesc kQWELT_msenc = {&QWELT_msenc, 4, 3, "QWELT_msenc"};
inline constexpr QWELTKernelDesc kQWELT_msdec = {&QWELT_msdec, 4, 3, "QWELT_msdec"};
inline constexpr QWELTKernelDesc kQWELT_interp2 = {&QWELT_interp2, 2, 1, "QWELT_interp2"};
inline constexpr QWELTKernelDesc kQWELT_decim2 = {&QWELT_decim2, 2, 1, "QWELT_decim2"};
inline constexpr QWELTKernelDesc kQWELT_decim2s = {&QWELT_decim2s, 2, 1, "QWELT_decim2s"};
inline constexpr QWELTKernelDesc kQWELT_sinei = {&QWELT_sinei, 1, 1, "QWELT_sinei"};
inline constexpr QWELTKernelDesc kQWELT_sine = {&QWELT_sine, 2, 3, "QWELT_sine"};
inline constexpr QWELTKernelDesc kQWELT_xfadei = {&QWELT_xfadei, 1, 1, "QWELT_xfadei"};
inline constexpr QWELTKernelDesc kQWELT_xfade = {&QWELT_xfade, 4, 3, "QWELT_xfade"};

} // namespace brv
