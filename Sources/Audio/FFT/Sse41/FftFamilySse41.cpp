/*
 * Brings the shared family entries into this build and moves rows between separate real and
 * imaginary arrays and one packed buffer, two reals followed by two imaginaries.
 */
#include "Audio/FFT/FftFamilyBodies.h"
#include "Audio/FFT/FftMoveBodies.h"
#include "Audio/FFT/Sse41/FftSse41.h"
#include "Audio/FFT/Sse41/FftSse41Lanes.h"

namespace brv::sse41 {

#include "Audio/FFT/FftFamilyEntries.h"

// buffer must be 16-byte aligned and length even, while re and im need no such alignment. With
// length 8, row 1 starts at buffer + 16, and its columns 2 and 3 go to 20 and 21 (real) and 22 and
// 23 (imaginary).
void fftGatherRowsReIm(const double* re, const double* im, double* buffer, int64_t stride, int64_t rows,
                       int64_t length)
{
    for (int64_t r = 0; r < rows; ++r) {
        const double* pr = re + r * stride;
        const double* pi = im + r * stride;
        double* b = buffer + 2 * r * length;
        for (int64_t c = 0; c < length; c += 2) {
            store(b + 2 * c, loadu(pr + c));
            store(b + 2 * c + 2, loadu(pi + c));
        }
    }
}

void fftScatterRowsReIm(double* re, double* im, const double* buffer, int64_t stride, int64_t rows, int64_t length)
{
    for (int64_t r = 0; r < rows; ++r) {
        double* pr = re + r * stride;
        double* pi = im + r * stride;
        const double* b = buffer + 2 * r * length;
        for (int64_t c = 0; c < length; c += 2) {
            storeu(pr + c, load(b + 2 * c));
            storeu(pi + c, load(b + 2 * c + 2));
        }
    }
}

} // namespace brv::sse41
