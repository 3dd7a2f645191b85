// The alpha envelope follower: four one-pole stages in cascade whose rates depend on the
// direction and relative size of each step. A recursion from frame to frame: built once.
#include <cmath>

#include "Audio/Kernels/QWELTSignalKernels.h"
#include "Audio/Kernels/QWELTStateFields.h"

namespace brv {

namespace {

using namespace qwelt;

constexpr double kPi = 3.141592653589793;
constexpr double kTwoPi = 6.283185307179586;
constexpr double kGuard = 1e-15;

// State elements.
constexpr int kAttack = 0, kRelease = 1, kModes = 2, kInverse = 3, kMinRate = 4, kWeighting = 5, kFeedback = 6;
constexpr int kStages = 7, kCoefficients = 11, kWeights = 19, kNorm = 22, kSum = 23, kAttackTerms = 24,
              kReleaseTerms = 26;

// The stages' times relative to the half time: stage 1 is four times as fast as stage 3.
constexpr double kStageTimes[4] = {0.25, 0.5, 1.0, 2.0};

// Which stages each weighting column feeds; between two columns the weight follows half a
// cosine.
constexpr double kWeightTable[3][6] = {
    {1, 1, 1, 0, 0, 0},
    {0, 1, 1, 1, 0, 0},
    {0, 0, 1, 1, 1, 0},
};

void modeTerms(int32_t mode, double e, double& t0, double& t1, double& factor)
{
    if (mode == 0) {
        t0 = 1.0; t1 = 0.0; factor = e;
    } else if (mode == 1) {
        t0 = 0.0; t1 = 1.0; factor = e;
    } else {
        t0 = 1.0; t1 = -1.0; factor = e / 2.0;
    }
}

double stageCoefficient(double omega)
{
    const double c = std::cos(omega);
    const double b = 2.0 - c;
    return c - 1.0 + std::sqrt(b * b - 1.0);
}

void setUp(double* s, double fs)
{
    const double e = flagOf(s + kFeedback) ? 2.0 : 1.0;
    double fa, fr;
    modeTerms(lowOf(s + kModes), e, s[kAttackTerms], s[kAttackTerms + 1], fa);
    modeTerms(highOf(s + kModes), e, s[kReleaseTerms], s[kReleaseTerms + 1], fr);
    const double a = s[kAttack] / 2.0;
    const double r = s[kRelease] / 2.0;
    s[kAttack] = a;
    s[kRelease] = r;
    const double delta = kTwoPi / fs;
    for (int j = 0; j < 4; ++j) {
        const double q = kStageTimes[j];
        const double attackAngle = delta / (fa * q * a);
        // The attack angle stops at π (an instant attack); the release angle is not limited.
        s[kCoefficients + 2 * j] = stageCoefficient(attackAngle < kPi ? attackAngle : kPi);
        s[kCoefficients + 2 * j + 1] = stageCoefficient(delta / (fr * q * r));
    }
    const double p = 6.0 * s[kWeighting] - 0.5;
    const double column = std::floor(p);
    double w[3];
    if (!(column >= 0.0)) {
        w[0] = 1.0; w[1] = 0.0; w[2] = 0.0;
    } else if (column >= 5.0) {
        w[0] = 0.0; w[1] = 0.0; w[2] = 0.0;
    } else {
        const int i = static_cast<int>(column);
        const double t = p - column;
        for (int row = 0; row < 3; ++row) {
            const double from = kWeightTable[row][i];
            if (from == kWeightTable[row][i + 1]) {
                w[row] = from;
            } else {
                const double c = 0.5 + 0.5 * std::cos(kPi * t);
                w[row] = from == 1.0 ? c : 1.0 - c;
            }
        }
    }
    s[kWeights] = w[0];
    s[kWeights + 1] = w[1];
    s[kWeights + 2] = w[2];
    s[kNorm] = 1.0 / (w[0] + 1.0 + w[1] + w[2]);
}

void startAt(double* s, const double* from)
{
    for (int j = 0; j < 4; ++j)
        s[kStages + j] = from[kStages + j];
    s[kSum] = from[kSum];
}

void clearStages(double* s)
{
    const double v = flagOf(s + kInverse) ? 1.0 : 0.0;
    for (int j = 0; j < 4; ++j)
        s[kStages + j] = v;
    s[kSum] = v;
}

enum class Direction { Normal, Inverse, InverseHeld };

// The follower's settings held in locals while frames run.
struct Follower
{
    double a0, a1, r0, r1, m, norm, w1, w2, w3;
    double attack[4], release[4];
    bool feedback;

    explicit Follower(const double* s)
        : a0(s[kAttackTerms]), a1(s[kAttackTerms + 1]), r0(s[kReleaseTerms]), r1(s[kReleaseTerms + 1]),
          m(s[kMinRate]), norm(s[kNorm]), w1(s[kWeights]), w2(s[kWeights + 1]), w3(s[kWeights + 2]),
          feedback(flagOf(s + kFeedback))
    {
        for (int j = 0; j < 4; ++j) {
            attack[j] = s[kCoefficients + 2 * j];
            release[j] = s[kCoefficients + 2 * j + 1];
        }
    }

    double atLeastM(double r) const { return m > r ? m : r; }

    // One stage of the normal follower: y follows v.
    double follow(int j, double y, double v) const
    {
        if (v >= y) {
            const double r = a1 * y / (kGuard + v) + a0;
            return y + (v - y) * atLeastM(r) * attack[j];
        }
        const double r = r1 * v / y + r0;
        return y + (v - y) * atLeastM(r) * release[j];
    }

    // One stage of the inverse follower: its attack serves falling values.
    double followInverse(int j, double y, double v) const
    {
        if (y >= v) {
            const double r = a1 * v / (kGuard + y) + a0;
            return y + (v - y) * atLeastM(r) * attack[j];
        }
        const double r = r1 * y / v + r0;
        return y + (v - y) * atLeastM(r) * release[j];
    }
};

template <Direction kDirection>
void runFollower(const QWELTKernelCall* call)
{
    const int32_t n = call->frames;
    if (n < 1)
        return;
    double* out = call->pointers[0];
    double* s = call->pointers[1];
    const double* in = call->pointers[2];
    const double* limit = call->pointers[3];
    const Follower f(s);
    double y1 = s[kStages], y2 = s[kStages + 1], y3 = s[kStages + 2], y4 = s[kStages + 3];
    double z = s[kSum];
    for (int32_t k = 0; k < n; ++k) {
        // A negative level is no level and counts as 0, as it does in the compressor curves.
        // Taken as it is, it falls below a stage at 0 and the falling branch divides by that
        // 0: r1 · (−inf) is a NaN in the plain mode, an infinity in the others, and either
        // stays in the stages for good. Every other input runs unchanged.
        const double x = in[k] < 0.0 ? 0.0 : in[k];
        if constexpr (kDirection == Direction::Normal) {
            const double u = f.feedback ? x / (kGuard + z) : x;
            y1 = f.follow(0, y1, u);
            y2 = f.follow(1, y2, y1);
            y3 = f.follow(2, y3, y2);
            y4 = f.follow(3, y4, y3);
        } else {
            // The inverse followers divide by the previous sum itself, not by g + z. After a
            // stretch of silence every stage decays to 0, and x / 0 or 0 / 0 would put an
            // infinity or a NaN into the stages for good: the divisor stops at g, the guard
            // the normal follower adds, and any sum at or above g divides as it is.
            const double d = z < kGuard ? kGuard : z;
            const double u = f.feedback ? x / d : x;
            if constexpr (kDirection == Direction::InverseHeld) {
                const double l = f.feedback ? limit[k] / d : limit[k];
                // Stage 1 rises only while at or below the limit; above it, it holds.
                if (y1 >= u || y1 <= l)
                    y1 = f.followInverse(0, y1, u);
            } else {
                y1 = f.followInverse(0, y1, u);
            }
            y2 = f.followInverse(1, y2, y1);
            y3 = f.followInverse(2, y3, y2);
            y4 = f.followInverse(3, y4, y3);
        }
        const double sum = f.norm * (f.w1 * y1 + f.w2 * y2 + f.w3 * y3 + y4);
        out[k] = f.feedback ? z * sum : sum;
        z = sum;
    }
    s[kStages] = y1;
    s[kStages + 1] = y2;
    s[kStages + 2] = y3;
    s[kStages + 3] = y4;
    s[kSum] = z;
}

} // namespace

void QWELT_alphaenv(const QWELTKernelCall* call) { runFollower<Direction::Normal>(call); }
void QWELT_alphaenvinv(const QWELTKernelCall* call) { runFollower<Direction::Inverse>(call); }
void QWELT_alphaenvinv2(const QWELTKernelCall* call) { runFollower<Direction::InverseHeld>(call); }

void QWELT_alphaenvi(const QWELTKernelCall* call)
{
    double* s = call->pointers[0];
    setUp(s, call->scalar);
    clearStages(s);
}

void QWELT_alphaenvu(const QWELTKernelCall* call)
{
    double* s = call->pointers[0];
    setUp(s, call->scalar);
    startAt(s, call->pointers[1]);
}

void QWELT_alphaenvc(const QWELTKernelCall* call)
{
    clearStages(call->pointers[0]);
}

} // namespace brv
