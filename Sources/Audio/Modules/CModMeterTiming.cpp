/*
 * Turns a level meter's rates and times into whole counts of frames and packets, and writes these
 * into its kernel state. The results build on each other: a rate from packetRate divides the
 * sample rate in packetLength, that length feeds readingPeriod and ringLength, and configureState
 * stores both lengths. Nothing is kept between calls.
 */
#include "Audio/Modules/CModMeterTiming.h"

#include <cmath>
#include <cstring>

#include "Audio/Kernels/QWELTSignalKernels.h"
#include "Audio/Kernels/QWELTStateFields.h"
#include "Core/Base/CString.h"

namespace brv {

namespace {

bool isDigit(uint32_t unit)
{
    return unit >= '0' && unit <= '9';
}

/// The value of text under the "fps" grammar, false when it does not follow it.
bool parseRate(const CString& text, double* value)
{
    const int32_t n = text.length();
    int32_t i = 0;
    const bool negative = n > 0 && text.unitAt(0) == '-';
    if (negative)
        ++i;
    // All digits as one number over a power of ten: exact for every rate written with up to
    // 15 digits, and a correctly rounded division.
    double digits = 0.0;
    double scale = 1.0;
    while (i < n && isDigit(text.unitAt(i)))
        digits = digits * 10.0 + (text.unitAt(i++) - '0');
    if (i < n && (text.unitAt(i) == '.' || text.unitAt(i) == ',')) {
        ++i;
        while (i < n && isDigit(text.unitAt(i))) {
            // Fraction digits join the same number while scale counts their places: "29,97" ends
            // as 2997 over 100.
            digits = digits * 10.0 + (text.unitAt(i++) - '0');
            scale *= 10.0;
        }
    }
    // Anything left over, such as the "x" of "30x" or a second point, rejects the whole text.
    if (i != n)
        return false;
    *value = negative ? -(digits / scale) : digits / scale;
    return true;
}

int64_t roundedFrames(double x)
{
    return static_cast<int64_t>(roundNearest(x));
}

} // namespace

double CModMeterTiming::packetRate(const CString& fpsText, double envFps)
{
    double fps = envFps;
    // A malformed text leaves fps at envFps, as parseRate writes only on success, so the default
    // is set here explicitly.
    if (fpsText.length() > 0 && !parseRate(fpsText, &fps))
        fps = kDefaultFps;
    return fps > 0.0 && std::isfinite(fps) ? fps : kDefaultFps;
}

int32_t CModMeterTiming::packetLength(double sampleRate, double fps)
{
    const double p = sampleRate / fps;
    // The negated test also catches a NaN, and it bounds p before the conversion to an integer.
    if (!(p < kMaxFrames))
        return p != p ? 1 : kMaxFrames;
    const int64_t frames = roundedFrames(p);
    // A rate above twice the sample rate rounds to 0; raising it to 1 keeps ringLength's divisor
    // from being zero.
    return frames < 1 ? 1 : static_cast<int32_t>(frames);
}

int32_t CModMeterTiming::readingPeriod(int32_t packetLength)
{
    return packetLength > kMinReadingPeriod ? packetLength : kMinReadingPeriod;
}

int32_t CModMeterTiming::ringLength(double peakTime, double sampleRate, int32_t packetLength)
{
    // 2 seconds at 48000 Hz in packets of 1600 frames give 60 packets.
    const double n = peakTime * sampleRate / packetLength;
    if (!(n < kMaxRing))
        return n != n ? 1 : kMaxRing;
    const int64_t count = roundedFrames(n);
    return count < 1 ? 1 : static_cast<int32_t>(count);
}

void CModMeterTiming::configureState(double* state, double initialValue, int32_t ringLength, int32_t packetLength,
                                     double integrationTime, double releaseTime, double biasTime, bool bias)
{
    std::memset(state, 0, sizeof(double) * kQWELTMeterStateElements);
    state[0] = initialValue;
    qwelt::setHalves(state + 1, ringLength, packetLength);
    state[2] = integrationTime;
    state[3] = releaseTime;
    state[4] = biasTime;
    // The flag is one byte at the start of element 5, not a double; the clear above leaves the
    // bytes beside it zero.
    const unsigned char flag = bias ? 1 : 0;
    std::memcpy(state + 5, &flag, 1);
}

} // namespace brv
