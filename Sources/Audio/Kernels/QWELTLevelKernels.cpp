// The level kernels: the block-windowed meter and the RMS smoothers. Every frame feeds a
// recursion, so a channel runs frame by frame on every level and the one-lane kernels are
// built once; the lanes forms run several channels side by side (QWELTChannelLanes.h for the
// smoothers, QWELTMeterLanes.h for the meters), two to an SSE2 vector and four to an AVX one
// where that level runs.
#include <cmath>
#include <cstring>
#include <limits>

#include "Audio/Kernels/CodePath.h"
#include "Audio/Kernels/QWELTChannelLanes.h"
#include "Audio/Kernels/QWELTMeterLanes.h"
#include "Audio/Kernels/QWELTSignalKernels.h"
#include "Audio/Kernels/QWELTStateFields.h"
#include "Audio/Kernels/QWELTVecSse2.h"

namespace brv {

namespace {

using namespace qwelt;

constexpr double kTwoPi = 6.283185307179586;
// Stretches a meter time so its one-pole reaches the meter's ballistics.
constexpr double kMeterTimeScale = 1.3643161;
constexpr double kMeterInstantTime = 0.0001;
using meter::kLargest;
using meter::Meter;

// P / Q, or 1 when Q = 0 or is so small (a subnormal left by a silence) that the quotient
// overflows: either way input b gives no power to compare with. An unordered Q divides.
double powerRatio(double p, double q)
{
    const double r = q == 0.0 ? 1.0 : p / q;
    return r > kLargest ? 1.0 : r;
}

double meterCoefficient(double omega, double t)
{
    return onePoleCoefficient(std::cos(omega / (t * kMeterTimeScale)));
}

void meterMax(double* history, double* state, const double* in, int32_t n)
{
    if (n < 1)
        return;
    Meter m(history, state);
    m.run<true>(n, [&m, in](int32_t i) {
        const double x2 = in[i] * in[i];
        m.P = m.P + (x2 - m.P) * m.k1;
        if (m.P > m.E)
            m.E = m.P;
        else
            m.E = m.E + (m.P - m.E) * m.k2;
        const double t = x2 > m.X ? x2 : m.X;
        m.X = m.E > t ? m.E : t;
    });
    m.store();
}

void meterMin(double* history, double* state, const double* in, int32_t n)
{
    if (n < 1)
        return;
    Meter m(history, state);
    const auto follow = [&m](double v) {
        if (m.E > m.P)
            m.E = m.P;
        else
            m.E = m.E + (m.P - m.E) * m.k2;
        const double t = v < m.X ? v : m.X;
        m.X = m.E < t ? m.E : t;
    };
    if (m.ratio) {
        m.run<false>(n, [&m, in, &follow](int32_t i) {
            const double x2 = in[i] * in[i];
            // A reference of 0 (V = 0 at the start) would make 0/0 or an infinity that never
            // leaves the envelopes: the ratio is 1 until the reference has grown. A reference
            // decayed so far into the subnormals that the quotient overflows (a hit after a
            // silence, at short times and low rates) is no reference either.
            double v = m.S == 0.0 ? 1.0 : x2 / m.S;
            v = v > kLargest ? 1.0 : v;
            m.S = m.S + (x2 - m.S) * m.k3;
            m.P = m.P + (v - m.P) * m.k1;
            follow(v);
        });
    } else {
        m.run<false>(n, [&m, in, &follow](int32_t i) {
            const double x2 = in[i] * in[i];
            m.P = m.P + (x2 - m.P) * m.k1;
            follow(x2);
        });
    }
    m.store();
}

void meterDiff(double* history, double* state, const double* a, const double* b, int32_t n)
{
    if (n < 1)
        return;
    Meter m(history, state);
    if (m.ratio) {
        m.run<false>(n, [&m, a, b](int32_t i) {
            m.P = m.P + (a[i] * a[i] - m.P) * m.k1;
            m.Q = m.Q + (b[i] * b[i] - m.Q) * m.k1;
            const double r = powerRatio(m.P, m.Q);
            m.S = m.S + (r - m.S) * m.k3;
            // From V = 0 with input a silent, r and S are both 0: 0/0 would put a NaN into
            // the block value and the history for good. A zero smoother reads as ratio 1, as
            // a zero Q does, and so does one too small to divide by.
            const double e = m.S == 0.0 ? 1.0 : r / m.S;
            m.E = e > kLargest ? 1.0 : e;
            m.X = m.E < m.X ? m.E : m.X;
        });
    } else {
        for (int32_t i = 0; i < n; ++i) {
            m.P = m.P + (a[i] * a[i] - m.P) * m.k1;
            m.Q = m.Q + (b[i] * b[i] - m.Q) * m.k1;
        }
    }
    m.store();
}

// The sub twins' readings, from the state the call left (also when it ran no frame).
void readMax(const QWELTKernelCall* call)
{
    const double* s = call->pointers[1];
    double* readings = call->pointers[2];
    readings[0] = std::sqrt(s[8]) * call->scalar;
    readings[1] = std::sqrt(s[14] > s[10] ? s[14] : s[10]) * call->scalar;
}

void readMin(const QWELTKernelCall* call)
{
    const double* s = call->pointers[1];
    double* readings = call->pointers[2];
    readings[0] = std::sqrt(s[8]) * call->scalar;
    readings[1] = std::sqrt(s[14] < s[10] ? s[14] : s[10]) * call->scalar;
}

void readDiff(const QWELTKernelCall* call)
{
    const double* s = call->pointers[1];
    double* readings = call->pointers[2];
    if (flagOf(s + 5)) {
        readings[0] = std::sqrt(s[8]);
        readings[1] = std::sqrt(s[14] < s[10] ? s[14] : s[10]);
    } else {
        const double r = std::sqrt(powerRatio(s[6], s[7]));
        readings[0] = r;
        readings[1] = r;
    }
}

enum class Family { Max, Min, Diff };

// The lanes of one rule: through the AVX runners where that level runs two or more of them,
// else two to an SSE2 vector, a lane left over as a call of its own (the one-lane kernel is
// the cheaper for one channel, and gives the same bits).
void runMeterRule(QWELTMeterRule rule, const QWELTMeterLane* lanes, int32_t count, int32_t frames)
{
    if (count >= 2 && codePathLevel() >= kCodePathAvx) {
        meterLanesAvx()[static_cast<int32_t>(rule)](lanes, count, frames);
        return;
    }
    const int32_t paired = count & ~1;
    switch (rule) {
    case QWELTMeterRule::Max:
        meter::runLanes<VecSse2, QWELTMeterRule::Max>(lanes, paired, frames);
        break;
    case QWELTMeterRule::Min:
        meter::runLanes<VecSse2, QWELTMeterRule::Min>(lanes, paired, frames);
        break;
    case QWELTMeterRule::MinRatio:
        meter::runLanes<VecSse2, QWELTMeterRule::MinRatio>(lanes, paired, frames);
        break;
    case QWELTMeterRule::DiffRatio:
        meter::runLanes<VecSse2, QWELTMeterRule::DiffRatio>(lanes, paired, frames);
        break;
    case QWELTMeterRule::DiffPowers:
        meter::runLanes<VecSse2, QWELTMeterRule::DiffPowers>(lanes, paired, frames);
        break;
    }
    if (paired == count)
        return;
    const QWELTMeterLane& lane = lanes[count - 1];
    if (rule == QWELTMeterRule::Max)
        meterMax(lane.history, lane.state, lane.a, frames);
    else if (rule == QWELTMeterRule::Min || rule == QWELTMeterRule::MinRatio)
        meterMin(lane.history, lane.state, lane.a, frames);
    else
        meterDiff(lane.history, lane.state, lane.a, lane.b, frames);
}

// A lanes call of the meters of family (the sub twins' with readings): its records, 16 at a
// time in their order, go to the runners by rule (a lane's ratio flag picks its rule), then
// every sub twin's readings are written, also for no frames.
void runMeterLanes(const QWELTKernelCall* call, Family family, bool readings)
{
    constexpr int32_t kChunk = 16;
    const int32_t frames = call->frames;
    if (frames >= 1) {
        const int32_t in = readings ? 3 : 2;
        QWELTMeterLane byRule[kQWELTMeterRules][kChunk];
        int32_t counts[kQWELTMeterRules] = {};
        int32_t taken = 0;
        const auto flush = [&] {
            for (int32_t r = 0; r < kQWELTMeterRules; ++r)
                if (counts[r] > 0)
                    runMeterRule(static_cast<QWELTMeterRule>(r), byRule[r], counts[r], frames);
            for (int32_t& count : counts)
                count = 0;
            taken = 0;
        };
        for (const QWELTKernelCall* c = call; c != nullptr; c = c->next) {
            double* state = c->pointers[1];
            const bool ratio = flagOf(state + 5);
            QWELTMeterRule rule = QWELTMeterRule::Max;
            if (family == Family::Min)
                rule = ratio ? QWELTMeterRule::MinRatio : QWELTMeterRule::Min;
            else if (family == Family::Diff)
                rule = ratio ? QWELTMeterRule::DiffRatio : QWELTMeterRule::DiffPowers;
            const int32_t r = static_cast<int32_t>(rule);
            byRule[r][counts[r]++] = {c->pointers[0], state, c->pointers[in],
                                      family == Family::Diff ? c->pointers[in + 1] : nullptr};
            if (++taken == kChunk)
                flush();
        }
        if (taken > 0)
            flush();
    }
    if (!readings)
        return;
    for (const QWELTKernelCall* c = call; c != nullptr; c = c->next) {
        if (family == Family::Max)
            readMax(c);
        else if (family == Family::Min)
            readMin(c);
        else
            readDiff(c);
    }
}

template <int kStages>
void runSmoother(const QWELTKernelCall* call)
{
    const QWELTChannelLane lane = {call->pointers[0], call->pointers[1], call->pointers[2]};
    runChannelLanes<rms::Smoother<ScalarLane, kStages>>(&lane, 1, call->frames);
}

// A lanes call's records, side by side.
template <int kStages>
void runSmootherLanes(const QWELTKernelCall* call)
{
    runLaneRecords<rms::Smoother<VecSse2, kStages>>(
        call, codePathLevel() >= kCodePathAvx, [](const QWELTKernelCall*) { return false; },
        [](const QWELTChannelLane* lanes, int32_t count, int32_t frames) {
            channelLanesAvx()->rms[kStages - 1](lanes, count, frames);
        });
}

} // namespace

void QWELT_meteri(const QWELTKernelCall* call)
{
    double* history = call->pointers[0];
    double* s = call->pointers[1];
    const double omega = kTwoPi / call->scalar;
    s[11] = meterCoefficient(omega, s[2]);
    s[12] = s[3] < kMeterInstantTime ? 1.0 : meterCoefficient(omega, s[3]);
    s[13] = meterCoefficient(omega, s[4]);
    const double v = s[0];
    constexpr int32_t kStartsAtV[] = {6, 7, 8, 9, 10, 14, 16, 17};
    for (int32_t e : kStartsAtV)
        std::memcpy(s + e, &v, sizeof v);
    const int32_t count = lowOf(s + 1);
    const int32_t block = highOf(s + 1);
    for (int32_t i = 0; i < count; ++i)
        std::memcpy(history + i, &v, sizeof v);
    setHalves(s + 15, count - 1, block);
    setHalves(s + 18, count, count - 1);
    setHalves(s + 19, count, count - 1);
}

void QWELT_meter(const QWELTKernelCall* call)
{
    meterMax(call->pointers[0], call->pointers[1], call->pointers[2], call->frames);
}

void QWELT_metersub(const QWELTKernelCall* call)
{
    meterMax(call->pointers[0], call->pointers[1], call->pointers[3], call->frames);
    readMax(call);
}

void QWELT_meterc(const QWELTKernelCall* call)
{
    meterMin(call->pointers[0], call->pointers[1], call->pointers[2], call->frames);
}

void QWELT_metersubc(const QWELTKernelCall* call)
{
    meterMin(call->pointers[0], call->pointers[1], call->pointers[3], call->frames);
    readMin(call);
}

void QWELT_meterd(const QWELTKernelCall* call)
{
    meterDiff(call->pointers[0], call->pointers[1], call->pointers[2], call->pointers[3], call->frames);
}

void QWELT_metersubd(const QWELTKernelCall* call)
{
    meterDiff(call->pointers[0], call->pointers[1], call->pointers[3], call->pointers[4], call->frames);
    readDiff(call);
}

void QWELT_meterlanes(const QWELTKernelCall* call) { runMeterLanes(call, Family::Max, false); }
void QWELT_metersublanes(const QWELTKernelCall* call) { runMeterLanes(call, Family::Max, true); }
void QWELT_meterclanes(const QWELTKernelCall* call) { runMeterLanes(call, Family::Min, false); }
void QWELT_metersubclanes(const QWELTKernelCall* call) { runMeterLanes(call, Family::Min, true); }
void QWELT_meterdlanes(const QWELTKernelCall* call) { runMeterLanes(call, Family::Diff, false); }
void QWELT_metersubdlanes(const QWELTKernelCall* call) { runMeterLanes(call, Family::Diff, true); }

void QWELT_rmsi(const QWELTKernelCall* call)
{
    double* s = call->pointers[0];
    s[1] = onePoleCoefficientRootFirst(std::cos(kTwoPi * s[0] / call->scalar));
    s[2] = 0.0;
    s[3] = 0.0;
}

void QWELT_rms(const QWELTKernelCall* call) { runSmoother<1>(call); }
void QWELT_rms2(const QWELTKernelCall* call) { runSmoother<2>(call); }
void QWELT_rmslanes(const QWELTKernelCall* call) { runSmootherLanes<1>(call); }
void QWELT_rms2lanes(const QWELTKernelCall* call) { runSmootherLanes<2>(call); }

void QWELT_rmsc(const QWELTKernelCall* call)
{
    double* s = call->pointers[0];
    s[2] = 0.0;
    s[3] = 0.0;
}

} // namespace brv
