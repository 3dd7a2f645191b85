#pragma once

#include "Audio/Kernels/QWELTKernelCall.h"

namespace brv {

// The signal kernels of the level, envelope and transient modules. Like the elementary
// kernels they run through a kernel context (QWELTContext::run), read the call's frames n, its
// scalar c where stated, and buffers bk = pointers[k] of 64-bit floats (8-byte alignment is
// enough). A running kernel with n < 1 writes no output and changes no state. States are
// buffers of 64-bit elements laid out as each block says; a mode or count held as a signed
// 32-bit integer sits in the first four bytes (the "low" half) of its element, a second one in
// the next four (the "high" half). Each kernel evaluates its formulas in the order given, so
// its results are bit-exact with a plain loop written from them. None allocates, locks, logs
// or touches MXCSR.

// --- Levels ---------------------------------------------------------------------------------
//
// Meter state (kQWELTMeterStateElements): 0 V, the start value; 1 low N (history blocks, >= 1),
// high B (frames per block, >= 1); 2..4 times t1, t2, t3 in seconds; 5 first byte the ratio
// mode flag (the caller writes 0..5); 6 P, 7 Q, 8 E, 9 S, 10 R (the reading), 11..13 k1..k3,
// 14 X (the current block's extreme), 15 low N − 1, high frames left in the block, 16 V,
// 17 H (held extreme), 18 low hold count, high history write index, 19 low N, high N − 1.
// The history b0 holds N entries, written backwards. Powers are squares of samples.
inline constexpr int32_t kQWELTMeterStateElements = 20;

/// c = sample rate in Hz. Coefficients from t: x = cos(ω / (t × 1.3643161)), ω = 2π / c,
/// κ = 2 − x, k = (1 − κ) + sqrt(κ² − 1); t2 < 0.0001 gives k2 = 1. Envelopes, reading and
/// history start at V. b0 history, b1 state. n is not read.
void QWELT_meteri(const QWELTKernelCall* call);
/// The largest block power over N blocks of B frames, with a smoothed power P and an
/// instant-attack envelope E. b0 history, b1 state, b2 input.
void QWELT_meter(const QWELTKernelCall* call);
/// QWELT_meter on b3, then (also for n < 1) readings b2[0] = sqrt(E)·c, b2[1] = sqrt(max(X, R))·c.
void QWELT_metersub(const QWELTKernelCall* call);
/// The smallest block power; in ratio mode of the power relative to its own smoothed copy S
/// (ratio 1 while S = 0). b0 history, b1 state, b2 input.
void QWELT_meterc(const QWELTKernelCall* call);
/// QWELT_meterc on b3, then readings b2[0] = sqrt(E)·c, b2[1] = sqrt(min(X, R))·c.
void QWELT_metersubc(const QWELTKernelCall* call);
/// Powers P of a (b2) and Q of b (b3); in ratio mode the smallest block value of the ratio
/// P/Q (1 while Q = 0) relative to its smoothed copy S. b0 history, b1 state.
void QWELT_meterd(const QWELTKernelCall* call);
/// QWELT_meterd on b3 and b4, then readings in b2: in ratio mode sqrt(E), sqrt(min(X, R));
/// otherwise both sqrt(P / Q), or 1 while Q = 0. The scalar is not read.
void QWELT_metersubd(const QWELTKernelCall* call);

/// The lanes forms of the six meters: one call runs the meter of each lane, a lane being a
/// record of the call (QWELTContext::runLanes: the first record, the others linked through
/// next, all with the same frame count) with the buffers of the one-lane kernel. Each lane's
/// state, history and readings are bit for bit what the one-lane kernel gives it; its
/// settings, block counter, ratio flag and (sub twins) scalar are its own. The lanes of one
/// ratio mode run side by side in vector lanes (two at the baseline; at the AVX level up to
/// four) from one block close of any lane to the next; the closes run lane by lane.
void QWELT_meterlanes(const QWELTKernelCall* call);
void QWELT_metersublanes(const QWELTKernelCall* call);
void QWELT_meterclanes(const QWELTKernelCall* call);
void QWELT_metersubclanes(const QWELTKernelCall* call);
void QWELT_meterdlanes(const QWELTKernelCall* call);
void QWELT_metersubdlanes(const QWELTKernelCall* call);

// RMS state (kQWELTRmsStateElements): 0 cutoff in Hz (the caller's), 1 k, 2 first power
// stage, 3 second power stage.
inline constexpr int32_t kQWELTRmsStateElements = 4;

/// c = sample rate in Hz: k = (sqrt(κ² − 1) + 1) − κ, κ = 2 − cos(2π·f / c); stages cleared.
void QWELT_rmsi(const QWELTKernelCall* call);
/// p ← p + (x² − p)·k; b0 = sqrt(p) + 1e-15. b0 output, b1 state, b2 input (b0 may be b2).
void QWELT_rms(const QWELTKernelCall* call);
/// Two stages: p1 ← p1 + (x² − p1)·k, p2 ← p2 + (p1 − p2)·k; b0 = sqrt(p2) + 1e-15.
void QWELT_rms2(const QWELTKernelCall* call);
/// Clears both power stages. n is not read.
void QWELT_rmsc(const QWELTKernelCall* call);

inline constexpr QWELTKernelDesc kQWELT_meteri = {&QWELT_meteri, 2, 3, "QWELT_meteri"};
inline constexpr QWELTKernelDesc kQWELT_meter = {&QWELT_meter, 3, 3, "QWELT_meter"};
inline constexpr QWELTKernelDesc kQWELT_metersub = {&QWELT_metersub, 4, 7, "QWELT_metersub"};
inline constexpr QWELTKernelDesc kQWELT_meterc = {&QWELT_meterc, 3, 3, "QWELT_meterc"};
inline constexpr QWELTKernelDesc kQWELT_metersubc = {&QWELT_metersubc, 4, 7, "QWELT_metersubc"};
inline constexpr QWELTKernelDesc kQWELT_meterd = {&QWELT_meterd, 4, 3, "QWELT_meterd"};
inline constexpr QWELTKernelDesc kQWELT_metersubd = {&QWELT_metersubd, 5, 7, "QWELT_metersubd"};
inline constexpr QWELTKernelDesc kQWELT_meterlanes = {&QWELT_meterlanes, 3, 3, "QWELT_meterlanes"};
inline constexpr QWELTKernelDesc kQWELT_metersublanes = {&QWELT_metersublanes, 4, 7, "QWELT_metersublanes"};
inline constexpr QWELTKernelDesc kQWELT_meterclanes = {&QWELT_meterclanes, 3, 3, "QWELT_meterclanes"};
inline constexpr QWELTKernelDesc kQWELT_metersubclanes = {&QWELT_metersubclanes, 4, 7, "QWELT_metersubclanes"};
inline constexpr QWELTKernelDesc kQWELT_meterdlanes = {&QWELT_meterdlanes, 4, 3, "QWELT_meterdlanes"};
inline constexpr QWELTKernelDesc kQWELT_metersubdlanes = {&QWELT_metersubdlanes, 5, 7, "QWELT_metersubdlanes"};
inline constexpr QWELTKernelDesc kQWELT_rmsi = {&QWELT_rmsi, 1, 1, "QWELT_rmsi"};
inline constexpr QWELTKernelDesc kQWELT_rms = {&QWELT_rms, 3, 3, "QWELT_rms"};
inline constexpr QWELTKernelDesc kQWELT_rms2 = {&QWELT_rms2, 3, 3, "QWELT_rms2"};
inline constexpr QWELTKernelDesc kQWELT_rmsc = {&QWELT_rmsc, 1, 1, "QWELT_rmsc"};

/// The lanes forms of QWELT_rms and QWELT_rms2: one call runs the smoother of each lane, a
/// lane being a record of the call (QWELTContext::runLanes: the first record, the others
/// linked through next, all with the same frame count) with the buffers of the one-lane
/// kernel. Each lane's output and state are bit for bit what the one-lane kernel gives it;
/// its coefficient is its own. The lanes run side by side in vector lanes (two at the
/// baseline, four where the AVX level runs three lanes or more).
void QWELT_rmslanes(const QWELTKernelCall* call);
void QWELT_rms2lanes(const QWELTKernelCall* call);

inline constexpr QWELTKernelDesc kQWELT_rmslanes = {&QWELT_rmslanes, 3, 3, "QWELT_rmslanes"};
inline constexpr QWELTKernelDesc kQWELT_rms2lanes = {&QWELT_rms2lanes, 3, 3, "QWELT_rms2lanes"};

// --- Alpha envelope --------------------------------------------------------------------------
//
// Follower state (kQWELTAlphaEnvStateElements): 0 attack time, 1 release time (seconds; the
// set-up kernels halve them in place); 2 low attack mode, high release mode (0, 1, other);
// 3 first byte inverse flag; 4 minimum rate factor m; 5 stage weighting p (0..1); 6 first byte
// feedback flag (the caller writes 0..6); 7..10 stages y1..y4; 11..18 attack and release
// coefficients of stages 1..4; 19..21 weights w1..w3; 22 normaliser; 23 last sum z;
// 24, 25 attack terms a0, a1; 26, 27 release terms r0, r1.
inline constexpr int32_t kQWELTAlphaEnvStateElements = 28;

/// Four one-pole stages in cascade, each rate scaled by its mode's ratio term (at least m),
/// output the weighted mix n·(w1·y1 + w2·y2 + w3·y3 + y4) (times the last mix in feedback
/// mode, where the target is the input over 1e-15 + the last mix). b0 output, b1 state,
/// b2 input (a level; a negative one counts as 0); b0 may be b2.
void QWELT_alphaenv(const QWELTKernelCall* call);
/// The follower with the direction reversed: its attack serves falling values. A negative
/// input counts as 0, as in QWELT_alphaenv.
void QWELT_alphaenvinv(const QWELTKernelCall* call);
/// QWELT_alphaenvinv whose first stage rises only while at or below the hold limit b3.
void QWELT_alphaenvinv2(const QWELTKernelCall* call);
/// c = sample rate in Hz: halves the times, derives coefficients, weights and mode terms and
/// starts the stages and z at 1 (inverse) or 0. n is not read.
void QWELT_alphaenvi(const QWELTKernelCall* call);
/// As QWELT_alphaenvi on b0, taking the stages and z from the running state b1 (read only).
void QWELT_alphaenvu(const QWELTKernelCall* call);
/// Stages and z back to 1 (inverse) or 0; nothing else changes. n is not read.
void QWELT_alphaenvc(const QWELTKernelCall* call);

/// The lanes forms: one call runs the follower of each lane, a lane being a record of the call
/// (QWELTContext::runLanes: the first record, the others linked through next, all with the
/// same frame count) with the buffers of the one-lane kernel. Each lane's output and state
/// are bit for bit what the one-lane kernel gives it; its settings are its own. The lanes'
/// recursions run side by side in vector lanes (two at the baseline, four where the AVX
/// level runs three lanes or more).
/// A lane whose input b2 is the output b0 of an earlier lane of the call (the latest such)
/// reads that output as the earlier lane writes it in this call: the buffers and states end
/// as the feeding lanes' call followed by the fed lanes' call leaves them (chains of any
/// depth; buffers of different lanes are one array or do not overlap). Up to two vectors of
/// lanes run such a chain in one pass, each link a few frames behind the lane it reads.
void QWELT_alphaenvlanes(const QWELTKernelCall* call);
void QWELT_alphaenvinvlanes(const QWELTKernelCall* call);
void QWELT_alphaenvinv2lanes(const QWELTKernelCall* call);

inline constexpr QWELTKernelDesc kQWELT_alphaenv = {&QWELT_alphaenv, 3, 3, "QWELT_alphaenv"};
inline constexpr QWELTKernelDesc kQWELT_alphaenvinv = {&QWELT_alphaenvinv, 3, 3, "QWELT_alphaenvinv"};
inline constexpr QWELTKernelDesc kQWELT_alphaenvinv2 = {&QWELT_alphaenvinv2, 4, 3, "QWELT_alphaenvinv2"};
inline constexpr QWELTKernelDesc kQWELT_alphaenvi = {&QWELT_alphaenvi, 1, 1, "QWELT_alphaenvi"};
inline constexpr QWELTKernelDesc kQWELT_alphaenvu = {&QWELT_alphaenvu, 2, 1, "QWELT_alphaenvu"};
inline constexpr QWELTKernelDesc kQWELT_alphaenvc = {&QWELT_alphaenvc, 1, 1, "QWELT_alphaenvc"};
inline constexpr QWELTKernelDesc kQWELT_alphaenvlanes = {&QWELT_alphaenvlanes, 3, 3, "QWELT_alphaenvlanes"};
inline constexpr QWELTKernelDesc kQWELT_alphaenvinvlanes = {&QWELT_alphaenvinvlanes, 3, 3, "QWELT_alphaenvinvlanes"};
inline constexpr QWELTKernelDesc kQWELT_alphaenvinv2lanes = {&QWELT_alphaenvinv2lanes, 4, 3,
                                                            "QWELT_alphaenvinv2lanes"};

// --- Alpha compressor -----------------------------------------------------------------------
//
// Coefficients (kQWELTAlphaCompElements): 0 threshold T in dB, 1 slope setting b (1/R),
// 2 knee width W in dB (the caller's); 3 gain slope c, 5 knee start k0, 6 arc centre yc,
// 7 knee end x1, 8 yc². Element 4 is not used.
inline constexpr int32_t kQWELTAlphaCompElements = 9;

/// Derives c, k0, yc, x1 and yc² from T, b and W. n is not read.
void QWELT_alphacompi(const QWELTKernelCall* call);
/// b0 = the gain of level b2 (linear) on a curve over o = L − T, L = 20·log10(level); b1 the
/// coefficients. A negative level counts as 0 (gain 1). b0 may be b2.
void QWELT_alphacomp(const QWELTKernelCall* call);
/// b0 = 1 / the gain of QWELT_alphacomp.
void QWELT_alphacompe(const QWELTKernelCall* call);
/// The gain over o = T − L (a downward expander); a negative level counts as 0 (gain 0).
void QWELT_alphacompd(const QWELTKernelCall* call);
/// b0 = 1 / the gain of QWELT_alphacompd.
void QWELT_alphacompde(const QWELTKernelCall* call);

inline constexpr QWELTKernelDesc kQWELT_alphacompi = {&QWELT_alphacompi, 1, 1, "QWELT_alphacompi"};
inline constexpr QWELTKernelDesc kQWELT_alphacomp = {&QWELT_alphacomp, 3, 3, "QWELT_alphacomp"};
inline constexpr QWELTKernelDesc kQWELT_alphacompe = {&QWELT_alphacompe, 3, 3, "QWELT_alphacompe"};
inline constexpr QWELTKernelDesc kQWELT_alphacompd = {&QWELT_alphacompd, 3, 3, "QWELT_alphacompd"};
inline constexpr QWELTKernelDesc kQWELT_alphacompde = {&QWELT_alphacompde, 3, 3, "QWELT_alphacompde"};

// --- Transient detector and damper ----------------------------------------------------------
//
// Damper state (kQWELTDamperStateElements): 0 fast rise time t0, 1 slow rise time t1 (seconds,
// > 0, the caller's); 2 envelope e; 3 r0; 4 r1; 5 ln r1; 6 ln(r0 / r1).
inline constexpr int32_t kQWELTDamperStateElements = 7;

/// b0 = 20·log10(e)·ln((b1 + 1e-15) / (b2 + 1e-15)): the transient amount in dB of envelope b1
/// over envelope b2. b0 may be b1 or b2.
void QWELT_alphatr(const QWELTKernelCall* call);
/// c = sample rate in Hz: the rise coefficients of t0 and t1, their logarithms, e = 0.
void QWELT_alphatrdamperi(const QWELTKernelCall* call);
/// Envelope of p = x⁴: falls to p at once, else rises with r1·(r0/r1)^p. b0 output (the
/// envelope), b1 state, b2 input.
void QWELT_alphatrdamper(const QWELTKernelCall* call);

inline constexpr QWELTKernelDesc kQWELT_alphatr = {&QWELT_alphatr, 3, 1, "QWELT_alphatr"};
inline constexpr QWELTKernelDesc kQWELT_alphatrdamper = {&QWELT_alphatrdamper, 3, 3, "QWELT_alphatrdamper"};
inline constexpr QWELTKernelDesc kQWELT_alphatrdamperi = {&QWELT_alphatrdamperi, 1, 1, "QWELT_alphatrdamperi"};

/// The lanes form of QWELT_alphatrdamper: one call runs the damper of each lane, a lane being
/// a record of the call (QWELTContext::runLanes: the first record, the others linked through
/// next, all with the same frame count) with the buffers of the one-lane kernel (b0 may be
/// b2). Each lane's output and envelope are bit for bit what the one-lane kernel gives it; its
/// rise coefficients are its own. The lanes run two at a time side by side, so that a rise of
/// one overlaps the other's frames.
void QWELT_alphatrdamperlanes(const QWELTKernelCall* call);

inline constexpr QWELTKernelDesc kQWELT_alphatrdamperlanes = {&QWELT_alphatrdamperlanes, 3, 3,
                                                              "QWELT_alphatrdamperlanes"};

// --- Biquads ---------------------------------------------------------------------------------
//
// Coefficients (5): b0, b1, b2, a1, a2 of (b0 + b1·z⁻¹ + b2·z⁻²) / (1 + a1·z⁻¹ + a2·z⁻²).
// Section state (kQWELTBiquadStateBytes): 0..4 current b0, b1, b2, −a1, −a2; 5, 6 w1, w2;
// 7, 8 the old filter's o1, o2; 9..13 target set; 15 c, 16 previous c, 17 2·cos(π/N); 18 low
// frames left in the transition; 19..23 pending set; byte 192 pending flag; bytes 196..199 N,
// the transition length in frames (25 ms). A new set never switches at once: the section
// crossfades, over a raised cosine of N frames, from the old filter's output to the output of
// the main filter whose coefficients move to the new set; a set arriving meanwhile waits.
inline constexpr int32_t kQWELTBiquadStateBytes = 200;

/// c = sample rate in Hz: the set in force, a silent delay line, N = round(0.025·c) (at
/// least 1), no transition. b0 state, b1 coefficients. n is not read.
void QWELT_fltbiqi(const QWELTKernelCall* call);
/// Starts a transition to the set b1, or keeps it waiting (the latest only) while one runs.
void QWELT_fltbiqu(const QWELTKernelCall* call);
/// The general numerator b0·w + b1·w1 + b2·w2. b0 output, b1 state, b2 input (b0 may be b2).
void QWELT_fltbiqcommon(const QWELTKernelCall* call);
/// Numerator b0·(w + 2·w1 + w2), the other numerator coefficients ignored.
void QWELT_fltbiqlp(const QWELTKernelCall* call);
/// Numerator b0·(w − 2·w1 + w2).
void QWELT_fltbiqhp(const QWELTKernelCall* call);
/// Numerator b0·(w − w2).
void QWELT_fltbiqbp(const QWELTKernelCall* call);
/// Numerator b0·(w + w2) + b1·w1.
void QWELT_fltbiqnotch(const QWELTKernelCall* call);

inline constexpr QWELTKernelDesc kQWELT_fltbiqi = {&QWELT_fltbiqi, 2, 1, "QWELT_fltbiqi"};
inline constexpr QWELTKernelDesc kQWELT_fltbiqu = {&QWELT_fltbiqu, 2, 1, "QWELT_fltbiqu"};
inline constexpr QWELTKernelDesc kQWELT_fltbiqcommon = {&QWELT_fltbiqcommon, 3, 3, "QWELT_fltbiqcommon"};
inline constexpr QWELTKernelDesc kQWELT_fltbiqlp = {&QWELT_fltbiqlp, 3, 3, "QWELT_fltbiqlp"};
inline constexpr QWELTKernelDesc kQWELT_fltbiqhp = {&QWELT_fltbiqhp, 3, 3, "QWELT_fltbiqhp"};
inline constexpr QWELTKernelDesc kQWELT_fltbiqbp = {&QWELT_fltbiqbp, 3, 3, "QWELT_fltbiqbp"};
inline constexpr QWELTKernelDesc kQWELT_fltbiqnotch = {&QWELT_fltbiqnotch, 3, 3, "QWELT_fltbiqnotch"};

/// The lanes forms of the five processing kernels, as QWELT_rmslanes is of QWELT_rms: each
/// lane gets the bits of its own call. The steady lanes run side by side in vector lanes; a
/// lane with a transition under way runs as a call of its own. Each takes the others' records
/// too: a lane whose record names another numerator's lanes form (QWELTContext::runLanes'
/// laneDescs) runs that numerator, in vectors beside those of the call's own.
void QWELT_fltbiqcommonlanes(const QWELTKernelCall* call);
void QWELT_fltbiqlplanes(const QWELTKernelCall* call);
void QWELT_fltbiqhplanes(const QWELTKernelCall* call);
void QWELT_fltbiqbplanes(const QWELTKernelCall* call);
void QWELT_fltbiqnotchlanes(const QWELTKernelCall* call);

inline constexpr QWELTKernelDesc kQWELT_fltbiqcommonlanes = {&QWELT_fltbiqcommonlanes, 3, 3,
                                                             "QWELT_fltbiqcommonlanes"};
inline constexpr QWELTKernelDesc kQWELT_fltbiqlplanes = {&QWELT_fltbiqlplanes, 3, 3, "QWELT_fltbiqlplanes"};
inline constexpr QWELTKernelDesc kQWELT_fltbiqhplanes = {&QWELT_fltbiqhplanes, 3, 3, "QWELT_fltbiqhplanes"};
inline constexpr QWELTKernelDesc kQWELT_fltbiqbplanes = {&QWELT_fltbiqbplanes, 3, 3, "QWELT_fltbiqbplanes"};
inline constexpr QWELTKernelDesc kQWELT_fltbiqnotchlanes = {&QWELT_fltbiqnotchlanes, 3, 3,
                                                            "QWELT_fltbiqnotchlanes"};

// --- Half-band -------------------------------------------------------------------------------
//
// A polyphase IIR half-band low-pass at the full rate: 0.5·(A(z²) + z⁻¹·B(z²)), A and B
// cascades of N/2 all-passes (c + z⁻²) / (1 + c·z⁻²) each. Coefficients (N): branch a's, then
// branch b's. State (kQWELTHalfBandStateBytes(N)): 0..N−1 the coefficients; N the delayed
// branch b output; N+1 .. 5N+8 N+2 rings of four (branch a input and sections, branch b input
// and sections); 5N+9 low the ring position.
constexpr int32_t kQWELTHalfBandStateBytes(int32_t n) { return 40 * n + 80; }

/// Copies the N coefficients from b1 into state b0 and clears the history. n is not read.
/// The filtering kernels: b0 output, b1 state, b2 input; b0 must not be b2.
void QWELT_flthbf2i(const QWELTKernelCall* call);
void QWELT_flthbf2(const QWELTKernelCall* call);
void QWELT_flthbf4i(const QWELTKernelCall* call);
void QWELT_flthbf4(const QWELTKernelCall* call);
void QWELT_flthbf6i(const QWELTKernelCall* call);
void QWELT_flthbf6(const QWELTKernelCall* call);
void QWELT_flthbf8i(const QWELTKernelCall* call);
void QWELT_flthbf8(const QWELTKernelCall* call);
void QWELT_flthbf10i(const QWELTKernelCall* call);
void QWELT_flthbf10(const QWELTKernelCall* call);
void QWELT_flthbf12i(const QWELTKernelCall* call);
void QWELT_flthbf12(const QWELTKernelCall* call);
void QWELT_flthbf14i(const QWELTKernelCall* call);
void QWELT_flthbf14(const QWELTKernelCall* call);
void QWELT_flthbf16i(const QWELTKernelCall* call);
void QWELT_flthbf16(const QWELTKernelCall* call);

inline constexpr QWELTKernelDesc kQWELT_flthbf2i = {&QWELT_flthbf2i, 2, 1, "QWELT_flthbf2i"};
inline constexpr QWELTKernelDesc kQWELT_flthbf2 = {&QWELT_flthbf2, 3, 3, "QWELT_flthbf2"};
inline constexpr QWELTKernelDesc kQWELT_flthbf4i = {&QWELT_flthbf4i, 2, 1, "QWELT_flthbf4i"};
inline constexpr QWELTKernelDesc kQWELT_flthbf4 = {&QWELT_flthbf4, 3, 3, "QWELT_flthbf4"};
inline constexpr QWELTKernelDesc kQWELT_flthbf6i = {&QWELT_flthbf6i, 2, 1, "QWELT_flthbf6i"};
inline constexpr QWELTKernelDesc kQWELT_flthbf6 = {&QWELT_flthbf6, 3, 3, "QWELT_flthbf6"};
inline constexpr QWELTKernelDesc kQWELT_flthbf8i = {&QWELT_flthbf8i, 2, 1, "QWELT_flthbf8i"};
inline constexpr QWELTKernelDesc kQWELT_flthbf8 = {&QWELT_flthbf8, 3, 3, "QWELT_flthbf8"};
inline constexpr QWELTKernelDesc kQWELT_flthbf10i = {&QWELT_flthbf10i, 2, 1, "QWELT_flthbf10i"};
inline constexpr QWELTKernelDesc kQWELT_flthbf10 = {&QWELT_flthbf10, 3, 3, "QWELT_flthbf10"};
inline constexpr QWELTKernelDesc kQWELT_flthbf12i = {&QWELT_flthbf12i, 2, 1, "QWELT_flthbf12i"};
inline constexpr QWELTKernelDesc kQWELT_flthbf12 = {&QWELT_flthbf12, 3, 3, "QWELT_flthbf12"};
inline constexpr QWELTKernelDesc kQWELT_flthbf14i = {&QWELT_flthbf14i, 2, 1, "QWELT_flthbf14i"};
inline constexpr QWELTKernelDesc kQWELT_flthbf14 = {&QWELT_flthbf14, 3, 3, "QWELT_flthbf14"};
inline constexpr QWELTKernelDesc kQWELT_flthbf16i = {&QWELT_flthbf16i, 2, 1, "QWELT_flthbf16i"};
inline constexpr QWELTKernelDesc kQWELT_flthbf16 = {&QWELT_flthbf16, 3, 3, "QWELT_flthbf16"};

/// The lanes forms of the filtering kernels, as QWELT_rmslanes is of QWELT_rms: each lane
/// (output, state, input; the output not the input) gets the bits of its own call, the
/// channels side by side.
void QWELT_flthbf2lanes(const QWELTKernelCall* call);
void QWELT_flthbf4lanes(const QWELTKernelCall* call);
void QWELT_flthbf6lanes(const QWELTKernelCall* call);
void QWELT_flthbf8lanes(const QWELTKernelCall* call);
void QWELT_flthbf10lanes(const QWELTKernelCall* call);
void QWELT_flthbf12lanes(const QWELTKernelCall* call);
void QWELT_flthbf14lanes(const QWELTKernelCall* call);
void QWELT_flthbf16lanes(const QWELTKernelCall* call);

inline constexpr QWELTKernelDesc kQWELT_flthbf2lanes = {&QWELT_flthbf2lanes, 3, 3, "QWELT_flthbf2lanes"};
inline constexpr QWELTKernelDesc kQWELT_flthbf4lanes = {&QWELT_flthbf4lanes, 3, 3, "QWELT_flthbf4lanes"};
inline constexpr QWELTKernelDesc kQWELT_flthbf6lanes = {&QWELT_flthbf6lanes, 3, 3, "QWELT_flthbf6lanes"};
inline constexpr QWELTKernelDesc kQWELT_flthbf8lanes = {&QWELT_flthbf8lanes, 3, 3, "QWELT_flthbf8lanes"};
inline constexpr QWELTKernelDesc kQWELT_flthbf10lanes = {&QWELT_flthbf10lanes, 3, 3, "QWELT_flthbf10lanes"};
inline constexpr QWELTKernelDesc kQWELT_flthbf12lanes = {&QWELT_flthbf12lanes, 3, 3, "QWELT_flthbf12lanes"};
inline constexpr QWELTKernelDesc kQWELT_flthbf14lanes = {&QWELT_flthbf14lanes, 3, 3, "QWELT_flthbf14lanes"};
inline constexpr QWELTKernelDesc kQWELT_flthbf16lanes = {&QWELT_flthbf16lanes, 3, 3, "QWELT_flthbf16lanes"};

// --- First-order and noise -------------------------------------------------------------------
//
// Coefficients (3): b0, b1, a1; k = 1 + a1, g = b1 / a1. First-order state
// (kQWELTFirstOrderStateElements): 0 k, 1 g, 2 z, 3 k1, 4 g1, 6 w, 7 previous w,
// 8 2·cos(π/L), 9 low frames left in the glide, 10 k2, 11 g2 (pending), 12 first byte pending
// flag, bytes 4..7 L, the glide length (15 ms). A change glides over a raised cosine of L
// frames; one arriving meanwhile waits (the latest only).
inline constexpr int32_t kQWELTFirstOrderStateElements = 13;

/// c = sample rate in Hz: k, g from b1; z = 0; L = round(0.015·c) (at least 1); no glide.
void QWELT_fltlphp1i(const QWELTKernelCall* call);
/// Starts a glide to the set b1, or keeps it pending while one runs.
void QWELT_fltlphp1u(const QWELTKernelCall* call);
/// z ← z + (x − z)·k; b0 = z. b0 output, b1 state, b2 input (b0 may be b2).
void QWELT_fltlp1(const QWELTKernelCall* call);
/// b0 = x − z.
void QWELT_flthp1(const QWELTKernelCall* call);
/// b0 = (x − z)·g.
void QWELT_flthp1g(const QWELTKernelCall* call);

// Noise state (kQWELTNoiseStateElements): 0 low the seed, 1 amplitude A (doubled by the set-up),
// 2 low-pass cut-off in Hz (the caller writes 0..2); 3..99 the lattice U(1)..U(97); 100 c;
// 101 cd; 102 cm; 103 low I, high J; 104 y; 105 the low-pass coefficient.
inline constexpr int32_t kQWELTNoiseStateElements = 106;

/// c = sample rate in Hz: seeds Marsaglia and Zaman's universal generator (an invalid seed
/// falls back to 1802, 9373) and derives the low-pass. n is not read.
void QWELT_fltnoisei(const QWELTKernelCall* call);
/// b0 = the low-passed noise (u − 0.5)·2A, u uniform in [0, 1). b1 the state.
void QWELT_fltnoise(const QWELTKernelCall* call);

inline constexpr QWELTKernelDesc kQWELT_fltlphp1i = {&QWELT_fltlphp1i, 2, 1, "QWELT_fltlphp1i"};
inline constexpr QWELTKernelDesc kQWELT_fltlphp1u = {&QWELT_fltlphp1u, 2, 1, "QWELT_fltlphp1u"};
inline constexpr QWELTKernelDesc kQWELT_fltlp1 = {&QWELT_fltlp1, 3, 3, "QWELT_fltlp1"};
inline constexpr QWELTKernelDesc kQWELT_flthp1 = {&QWELT_flthp1, 3, 3, "QWELT_flthp1"};
inline constexpr QWELTKernelDesc kQWELT_flthp1g = {&QWELT_flthp1g, 3, 3, "QWELT_flthp1g"};

/// The lanes forms of the three first-order sections, as QWELT_rmslanes is of QWELT_rms: each
/// lane gets the bits of its own call. The steady lanes run side by side in vector lanes; a
/// lane with a glide under way runs as a call of its own.
void QWELT_fltlp1lanes(const QWELTKernelCall* call);
void QWELT_flthp1lanes(const QWELTKernelCall* call);
void QWELT_flthp1glanes(const QWELTKernelCall* call);

inline constexpr QWELTKernelDesc kQWELT_fltlp1lanes = {&QWELT_fltlp1lanes, 3, 3, "QWELT_fltlp1lanes"};
inline constexpr QWELTKernelDesc kQWELT_flthp1lanes = {&QWELT_flthp1lanes, 3, 3, "QWELT_flthp1lanes"};
inline constexpr QWELTKernelDesc kQWELT_flthp1glanes = {&QWELT_flthp1glanes, 3, 3, "QWELT_flthp1glanes"};
inline constexpr QWELTKernelDesc kQWELT_fltnoisei = {&QWELT_fltnoisei, 1, 1, "QWELT_fltnoisei"};
inline constexpr QWELTKernelDesc kQWELT_fltnoise = {&QWELT_fltnoise, 2, 3, "QWELT_fltnoise"};

// --- Glide envelopes --------------------------------------------------------------------------
//
// Glide state (kQWELTGlideStateElements): 0 attack t0, 1 release t1 (seconds), 2 amount k,
// 3 low mode (0 "Hard", else "Soft"), 4 bias fall time t4, 5 bias rise time t5 (the caller's);
// 6 sB, 7 sA smoothed powers; 8 pB, 9 pA peak powers; 10 ca (t0), 11 cr (t1); 12 bias E;
// 13 c4 (t4), 14 c5 (t5).
inline constexpr int32_t kQWELTGlideStateElements = 15;
// Release state (kQWELTGlideReleaseStateElements): 0 t0, 1 t1, 2 time multiplier m (the
// caller's); 3 c0 (t0·m), 4 c1 (t1·m); 5..8 stages y1..y4.
inline constexpr int32_t kQWELTGlideReleaseStateElements = 9;
// Sustain state (kQWELTGlideSustainStateElements): 0 amount k, 1 low mode (0 "Linear", else
// "Squared"), 2 low-pass frequency f in Hz (the caller's); 3 y; 4 c; 5 the previous input.
inline constexpr int32_t kQWELTGlideSustainStateElements = 6;

/// The similarity r of input A (b3) and input B (b2) from a smoothing and a peak follower of
/// each one's power, turned into a control by a clamped line or a rational curve. b0 output,
/// b1 state.
void QWELT_glissenv(const QWELTKernelCall* call);
/// QWELT_glissenv measuring r against its own slowly moving bias E instead of against 1.
void QWELT_glissenvb(const QWELTKernelCall* call);
/// c = sample rate in Hz: the four coefficients; envelopes 0.01, bias 1. n is not read.
void QWELT_glissenvi(const QWELTKernelCall* call);
/// As QWELT_glissenvi on b0, the envelopes and the bias taken from the old state b1.
void QWELT_glissenvu(const QWELTKernelCall* call);
/// Envelopes back to 0.01, bias to 1; coefficients kept.
void QWELT_glissenvc(const QWELTKernelCall* call);
/// Four stages: falls at once and rises with c1, smooths with c0, twice. b0 output, b1 state,
/// b2 input (b0 may be b2).
void QWELT_glissenvrls(const QWELTKernelCall* call);
/// b0 = 1 − what QWELT_glissenvrls gives.
void QWELT_glissenvrls2(const QWELTKernelCall* call);
/// c = sample rate in Hz: c0, c1; stages 1. n is not read.
void QWELT_glissenvrlsi(const QWELTKernelCall* call);
/// As QWELT_glissenvrlsi on b0, the stages taken from the old state b1.
void QWELT_glissenvrlsu(const QWELTKernelCall* call);
/// Stages back to 1.
void QWELT_glissenvrlsc(const QWELTKernelCall* call);
/// Lowers the control where it changes fast, maps it through the amount and low-passes it.
/// b0 output, b1 state, b2 input (b0 may be b2).
void QWELT_glissenvsus(const QWELTKernelCall* call);
/// QWELT_glissenvsus on 1 − the input, output 1 − the result.
void QWELT_glissenvsus2(const QWELTKernelCall* call);
/// c = sample rate in Hz: the low-pass coefficient; y = 1, previous input 0. n is not read.
void QWELT_glissenvsusi(const QWELTKernelCall* call);
/// As QWELT_glissenvsusi on b0, y and the previous input taken from the old state b1.
void QWELT_glissenvsusu(const QWELTKernelCall* call);
/// y = 1, previous input 0.
void QWELT_glissenvsusc(const QWELTKernelCall* call);

inline constexpr QWELTKernelDesc kQWELT_glissenv = {&QWELT_glissenv, 4, 3, "QWELT_glissenv"};
inline constexpr QWELTKernelDesc kQWELT_glissenvb = {&QWELT_glissenvb, 4, 3, "QWELT_glissenvb"};
inline constexpr QWELTKernelDesc kQWELT_glissenvi = {&QWELT_glissenvi, 1, 1, "QWELT_glissenvi"};
inline constexpr QWELTKernelDesc kQWELT_glissenvu = {&QWELT_glissenvu, 2, 1, "QWELT_glissenvu"};
inline constexpr QWELTKernelDesc kQWELT_glissenvc = {&QWELT_glissenvc, 1, 1, "QWELT_glissenvc"};
inline constexpr QWELTKernelDesc kQWELT_glissenvrls = {&QWELT_glissenvrls, 3, 3, "QWELT_glissenvrls"};
inline constexpr QWELTKernelDesc kQWELT_glissenvrls2 = {&QWELT_glissenvrls2, 3, 3, "QWELT_glissenvrls2"};
inline constexpr QWELTKernelDesc kQWELT_glissenvrlsi = {&QWELT_glissenvrlsi, 1, 1, "QWELT_glissenvrlsi"};
inline constexpr QWELTKernelDesc kQWELT_glissenvrlsu = {&QWELT_glissenvrlsu, 2, 1, "QWELT_glissenvrlsu"};
inline constexpr QWELTKernelDesc kQWELT_glissenvrlsc = {&QWELT_glissenvrlsc, 1, 1, "QWELT_glissenvrlsc"};
inline constexpr QWELTKernelDesc kQWELT_glissenvsus = {&QWELT_glissenvsus, 3, 3, "QWELT_glissenvsus"};
inline constexpr QWELTKernelDesc kQWELT_glissenvsus2 = {&QWELT_glissenvsus2, 3, 3, "QWELT_glissenvsus2"};
inline constexpr QWELTKernelDesc kQWELT_glissenvsusi = {&QWELT_glissenvsusi, 1, 1, "QWELT_glissenvsusi"};
inline constexpr QWELTKernelDesc kQWELT_glissenvsusu = {&QWELT_glissenvsusu, 2, 1, "QWELT_glissenvsusu"};
inline constexpr QWELTKernelDesc kQWELT_glissenvsusc = {&QWELT_glissenvsusc, 1, 1, "QWELT_glissenvsusc"};

/// The lanes forms of the release and sustain envelopes, as QWELT_rmslanes is of QWELT_rms:
/// each record of the call (QWELTContext::runLanes) a channel with its own output, state and
/// input, each given the bits its own call of the one-lane kernel would give. The records of
/// one call may name either form of a pair (the plain and the inverted release, or sustain):
/// each lane runs its own record's, whichever form the call's first record names; a sustain
/// lane runs the mode its state holds.
void QWELT_glissenvrlslanes(const QWELTKernelCall* call);
void QWELT_glissenvrls2lanes(const QWELTKernelCall* call);
void QWELT_glissenvsuslanes(const QWELTKernelCall* call);
void QWELT_glissenvsus2lanes(const QWELTKernelCall* call);

inline constexpr QWELTKernelDesc kQWELT_glissenvrlslanes = {&QWELT_glissenvrlslanes, 3, 3, "QWELT_glissenvrlslanes"};
inline constexpr QWELTKernelDesc kQWELT_glissenvrls2lanes = {&QWELT_glissenvrls2lanes, 3, 3,
                                                              "QWELT_glissenvrls2lanes"};
inline constexpr QWELTKernelDesc kQWELT_glissenvsuslanes = {&QWELT_glissenvsuslanes, 3, 3, "QWELT_glissenvsuslanes"};
inline constexpr QWELTKernelDesc kQWELT_glissenvsus2lanes = {&QWELT_glissenvsus2lanes, 3, 3,
                                                              "QWELT_glissenvsus2lanes"};

// --- Convolution and real FFT -----------------------------------------------------------------
//
// The steps of the partitioned FFT convolution. convacquire, convmult and convmultadd read the
// frame count as a packed word: bits 0..23 a count m, bits 24..28 an order q
// (frames = q·2^24 + m). Spectra are packed real spectra of L = 2^(q+1) values: pair 0 holds
// the real DC and Nyquist terms, pair k the complex bin k (1 ≤ k < L/2). The products and the
// transforms run in the FFT primitives' build chosen at start-up; their status is not read.
inline constexpr int32_t kQWELTConvCountMask = 0xFFFFFF;
inline constexpr int32_t kQWELTConvOrderShift = 24;
inline constexpr int32_t kQWELTConvOrderMask = 0x1F;

/// The packed frame word of m frames (or bins) at order q.
constexpr int32_t qweltConvFrames(int32_t order, int32_t count)
{
    return (order << kQWELTConvOrderShift) | count;
}

/// For i < m: v = b2[i]·c, b0[2^q + i] = b1[i], b1[i] = v, b0[i] = v: b0 the FFT input (newest
/// block, then the previous one), b1 the previous block, b2 the input.
void QWELT_convacquire(const QWELTKernelCall* call);
/// b0 = b1·b2 over bins s .. s + m − 1, s = floor(c + 0.5): DC and Nyquist as real products,
/// the rest through the complex product. A range may be split over calls.
void QWELT_convmult(const QWELTKernelCall* call);
/// b0 += b1·b2 over the same range.
void QWELT_convmultadd(const QWELTKernelCall* call);
/// The forward real FFT of b0 in place; b1 the plan record (FftPlan), b2 its work buffer.
void QWELT_rdftf(const QWELTKernelCall* call);
/// The inverse real FFT of the packed spectrum b0 in place; b1 the plan, b2 the work buffer.
void QWELT_rdfti(const QWELTKernelCall* call);

inline constexpr QWELTKernelDesc kQWELT_convacquire = {&QWELT_convacquire, 3, 3, "QWELT_convacquire"};
inline constexpr QWELTKernelDesc kQWELT_convmult = {&QWELT_convmult, 3, 1, "QWELT_convmult"};
inline constexpr QWELTKernelDesc kQWELT_convmultadd = {&QWELT_convmultadd, 3, 1, "QWELT_convmultadd"};
inline constexpr QWELTKernelDesc kQWELT_rdftf = {&QWELT_rdftf, 3, 7, "QWELT_rdftf"};
inline constexpr QWELTKernelDesc kQWELT_rdfti = {&QWELT_rdfti, 3, 7, "QWELT_rdfti"};

} // namespace brv
