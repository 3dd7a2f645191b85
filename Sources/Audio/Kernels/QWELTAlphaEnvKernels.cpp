// The alpha envelope follower: four one-pole stages in cascade whose rates depend on the
// direction and relative size of each step. The set-up kernels, and the running ones at the
// baseline level (QWELTAlphaEnvFollower.h holds the running follower itself).
#include <cmath>

#include "Audio/Kernels/CodePath.h"
#include "Audio/Kernels/QWELTAlphaEnvFollower.h"
#include "Audio/Kernels/QWELTSignalKernels.h"
#include "Audio/Kernels/QWELTStateFields.h"
#include "Audio/Kernels/QWELTVecSse2.h"

namespace brv {

namespace {

using namespace qwelt;

constexpr double kPi = 3.141592653589793;
constexpr double kTwoPi = 6.283185307179586;

// State elements the set-up writes (the follower header names those the running kernels use).
using alphaenv::kAttackTerms, alphaenv::kCoefficients, alphaenv::kFeedback, alphaenv::kNorm,
    alphaenv::kReleaseTerms, alphaenv::kStages, alphaenv::kSum, alphaenv::kWeights;
constexpr int kAttack = 0, kRelease = 1, kModes = 2, kInverse = 3, kWeighting = 5;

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

template <alphaenv::Direction kDirection>
void runFollower(const QWELTKernelCall* call)
{
    const alphaenv::Lane lane = {call->pointers[0], call->pointers[1], call->pointers[2], call->pointers[3]};
    if (codePathAvx512())
        alphaEnvLanesAvx512()->run[static_cast<int>(kDirection)](&lane, 1, call->frames);
    else
        alphaenv::runLanes<VecSse2, kDirection>(&lane, 1, call->frames);
}

// A lanes call's records, lanes at a time (their order is the lanes' order): any number of
// lanes runs at the AVX-512 level where the processor has it, else three lanes or more run
// four to a vector where the AVX level runs. A lane whose input is the output of an earlier
// record's lane (the latest such, where two write one buffer) follows that output as the
// earlier lane writes it in this call, as if that lane's record had run first: within
// sixteen lanes the follower chains them (QWELTAlphaEnvLane::source), and an earlier sixteen
// has run before.
template <alphaenv::Direction kDirection>
void runFollowerLanes(const QWELTKernelCall* call)
{
    constexpr int kChunk = 16;
    QWELTAlphaEnvLane lanes[kChunk];
    int count = 0;
    const int32_t frames = call->frames;
    const QWELTKernelCall* c = call;
    while (c != nullptr) {
        QWELTAlphaEnvLane& lane = lanes[count];
        lane = {c->pointers[0], c->pointers[1], c->pointers[2], c->pointers[3]};
        for (int k = count - 1; k >= 0 && lane.source < 0; --k)
            if (lanes[k].out == lane.in)
                lane.source = k;
        ++count;
        c = c->next;
        if (count < kChunk && c != nullptr)
            continue;
        if (codePathAvx512())
            alphaEnvLanesAvx512()->run[static_cast<int>(kDirection)](lanes, count, frames);
        else if (count >= 3 && codePathLevel() >= kCodePathAvx)
            alphaEnvLanesAvx()->run[static_cast<int>(kDirection)](lanes, count, frames);
        else
            alphaenv::runLanes<VecSse2, kDirection>(lanes, count, frames);
        count = 0;
    }
}

} // namespace

void QWELT_alphaenvlanes(const QWELTKernelCall* call) { runFollowerLanes<alphaenv::Direction::Normal>(call); }
void QWELT_alphaenvinvlanes(const QWELTKernelCall* call) { runFollowerLanes<alphaenv::Direction::Inverse>(call); }
void QWELT_alphaenvinv2lanes(const QWELTKernelCall* call)
{
    runFollowerLanes<alphaenv::Direction::InverseHeld>(call);
}

void QWELT_alphaenv(const QWELTKernelCall* call) { runFollower<alphaenv::Direction::Normal>(call); }
void QWELT_alphaenvinv(const QWELTKernelCall* call) { runFollower<alphaenv::Direction::Inverse>(call); }
void QWELT_alphaenvinv2(const QWELTKernelCall* call) { runFollower<alphaenv::Direction::InverseHeld>(call); }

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
