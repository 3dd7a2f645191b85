#pragma once

namespace brv::test {

/// One complex value of a plain scalar evaluation of a kernel: each operation rounded on its
/// own, as a butterfly of the kernels does them.
struct Z
{
    double re;
    double im;
};
inline Z zadd(Z a, Z b) { return {a.re + b.re, a.im + b.im}; }
inline Z zsub(Z a, Z b) { return {a.re - b.re, a.im - b.im}; }
/// ∓i·z: forward −i·z, inverse +i·z.
inline Z rho(Z z, bool inv) { return inv ? Z{-z.im, z.re} : Z{z.im, -z.re}; }
/// z·w (re·wr − im·wi, im·wr + re·wi) forward, z·conj(w) inverse.
inline Z times(Z z, double wr, double wi, bool inv)
{
    return inv ? Z{z.re * wr + z.im * wi, z.im * wr - z.re * wi} : Z{z.re * wr - z.im * wi, z.im * wr + z.re * wi};
}

} // namespace brv::test
