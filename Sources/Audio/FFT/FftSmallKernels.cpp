#include "Audio/FFT/FftSmallKernels.h"

namespace brv {

void fftFwdOrder0(const double* src, double* dst)
{
    dst[0] = src[0];
}

void fftFwdOrder1(const double* src, double* dst)
{
    const double x0 = src[0];
    const double x1 = src[1];
    dst[1] = x0 - x1;
    dst[0] = x0 + x1;
}

void fftFwdOrder2(const double* src, double* dst)
{
    const double x0 = src[0];
    const double x1 = src[1];
    const double x2 = src[2];
    const double x3 = src[3];
    dst[2] = x0 - x2;
    dst[3] = x3 - x1;
    const double a = x0 + x2;
    const double b = x3 + x1;
    dst[0] = a + b;
    dst[1] = a - b;
}

void fftInvOrder2(const double* src, double* dst)
{
    const double a = src[0] + src[1];
    const double b = src[0] - src[1];
    const double r = src[2] + src[2];
    const double q = src[3] + src[3];
    dst[0] = a + r;
    dst[2] = a - r;
    dst[1] = b - q;
    dst[3] = b + q;
}

void fftFwdOrder0Scaled(const double* src, double* dst, double scale)
{
    dst[0] = src[0] * scale;
}

void fftFwdOrder1Scaled(const double* src, double* dst, double scale)
{
    const double x0 = src[0];
    const double x1 = src[1];
    dst[1] = (x0 - x1) * scale;
    dst[0] = (x0 + x1) * scale;
}

void fftFwdOrder2Scaled(const double* src, double* dst, double scale)
{
    const double x0 = src[0];
    const double x1 = src[1];
    const double x2 = src[2];
    const double x3 = src[3];
    dst[2] = (x0 - x2) * scale;
    dst[3] = (x3 - x1) * scale;
    const double a = (x0 + x2) * scale;
    const double b = (x3 + x1) * scale;
    dst[0] = a + b;
    dst[1] = a - b;
}

void fftInvOrder2Scaled(const double* src, double* dst, double scale)
{
    const double a = (src[0] + src[1]) * scale;
    const double b = (src[0] - src[1]) * scale;
    const double r = (src[2] + src[2]) * scale;
    const double q = (src[3] + src[3]) * scale;
    dst[0] = a + r;
    dst[2] = a - r;
    dst[1] = b - q;
    dst[3] = b + q;
}

} // namespace brv
