#pragma once

namespace brv {

/// The real transforms of orders 0 to 2 (1, 2 and 4 points), shared by the processor-level
/// builds' kernel tables. Each reads all its inputs before its first store, so the
/// destination may be the source; any alignment; no result, no checks. The order of the
/// operations is fixed: every build gives the same bits.

/// dst[0] = src[0], a bit-exact copy. Both directions.
void fftFwdOrder0(const double* src, double* dst);
/// dst[1] = src[0] − src[1], then dst[0] = src[0] + src[1]. Both directions.
void fftFwdOrder1(const double* src, double* dst);
/// The packed 4-point spectrum: dst[2] = x0 − x2, dst[3] = x3 − x1, a = x0 + x2,
/// b = x3 + x1, dst[0] = a + b, dst[1] = a − b.
void fftFwdOrder2(const double* src, double* dst);
/// From the packed 4-point spectrum: a = X0 + X2, b = X0 − X2, r = 2·Re X1, q = 2·Im X1 (each
/// doubling an addition of the value to itself); a + r, b − q, a − r, b + q.
void fftInvOrder2(const double* src, double* dst);

/// The same members multiplying by scale: order 0 dst[0] = src[0]·scale; order 1 the sum and
/// difference each times scale; order 2 the four first-stage values each times scale before
/// the final additions.
void fftFwdOrder0Scaled(const double* src, double* dst, double scale);
void fftFwdOrder1Scaled(const double* src, double* dst, double scale);
void fftFwdOrder2Scaled(const double* src, double* dst, double scale);
void fftInvOrder2Scaled(const double* src, double* dst, double scale);

} // namespace brv
