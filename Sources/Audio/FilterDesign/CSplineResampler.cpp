#include "Audio/FilterDesign/CSplineResampler.h"

#include <cmath>

namespace brv {

namespace {

// Every cell starts far above any curve value; one still above kUnsetAbove was never drawn.
constexpr double kUnsetMark = 10000000.0;
constexpr double kUnsetAbove = 100000.0;

// The most steps whose 4 · steps weights the framework's small array can count.
constexpr int32_t kMostSteps = 0x3FFFFFFF / 4;

bool unset(double cell)
{
    return cell > kUnsetAbove;
}

// Rounds to the nearest integer, halves away from zero, kept as a double: the curve may
// overshoot the cells by any amount, and only ends already known to lie inside the row are
// turned into indices.
double roundHalfAway(double v)
{
    return std::round(v);
}

// Draws the straight line from the pen (px, py) to (nx, ny) into the cells it crosses;
// cells already drawn keep their value. The end cell of a stretch is left to the next.
void drawLine(double* cell, int32_t cells, double scale, double px, double py, double nx, double ny)
{
    const double t = px * scale;
    const double u = nx * scale;
    double a = roundHalfAway(t);
    double b = roundHalfAway(u);
    if (a == b) {
        if (a >= 0.0 && a < cells && unset(cell[static_cast<int32_t>(a)]))
            cell[static_cast<int32_t>(a)] = ny;
        return;
    }
    double ts = t, ys = py, te = u, ye = ny;
    if (a > b) {
        const double ta = a; a = b; b = ta;
        ts = u; ys = ny; te = t; ye = py;
    }
    // A NaN end fails both tests and draws nothing.
    if (!(a < cells && b > 0.0))
        return;
    const double s = (ye - ys) / (te - ts);
    double v = ys - (ts - a) * s;
    if (a < 0.0) {
        v = v - a * s;
        a = 0.0;
    }
    const int32_t end = b < cells ? static_cast<int32_t>(b) : cells;
    for (int32_t c = static_cast<int32_t>(a); c < end; ++c) {
        if (unset(cell[c]))
            cell[c] = v;
        v = v + s;
    }
}

} // namespace

bool CSplineResampler::setup(int32_t stepCount, double stepDensity, bool linear)
{
    // One row at least: a single step would ask resample for row 0, which does not exist.
    if (stepCount < 2)
        stepCount = 2;
    density = stepDensity;
    if (stepCount > kMostSteps || !weights.resize(4 * stepCount)) {
        steps = 0;
        weights.destroy();
        return false;
    }
    steps = stepCount;
    for (int32_t r = 1; r <= steps; ++r) {
        const double d = static_cast<double>(r) / steps;
        double* w = weights.data() + 4 * (r - 1);
        if (linear) {
            w[0] = 0.0;
            w[1] = 1.0 - d;
            w[2] = d;
            w[3] = 0.0;
        } else {
            const double d2 = d * d;
            const double d3 = d2 * d;
            w[0] = -0.5 * d3 + d2 - 0.5 * d;
            w[1] = 1.5 * d3 - 2.5 * d2 + 1.0;
            w[2] = -1.5 * d3 + 2.0 * d2 + 0.5 * d;
            w[3] = 0.5 * d3 - 0.5 * d2;
        }
    }
    return true;
}

void CSplineResampler::resample(const double* x, const double* y, int32_t n, double* out, int32_t cells,
                                double fallback, int32_t over) const
{
    if (cells < 1)
        return;
    if (over < 1)
        over = 1;
    if (n < 2) {
        const int32_t written = over >= 2 ? (cells - 1) / over + 1 : cells;
        const double v = n == 1 ? y[0] : 0.0;
        for (int32_t c = 0; c < written; ++c)
            out[c] = v;
        return;
    }

    for (int32_t c = 0; c < cells; ++c)
        out[c] = kUnsetMark;
    const double scale = cells - 1;
    double px = x[0];
    double py = y[0];
    if (steps >= 2 && weights.count() == 4 * steps) {
        for (int32_t i = 0; i + 1 < n; ++i) {
            const int32_t before = i == 0 ? 0 : i - 1;
            const int32_t after = i + 2 < n ? i + 2 : n - 1;
            const double dx = x[i + 1] - x[i];
            const double dy = y[i + 1] - y[i];
            // Compared as a double: a far-flung point must not overflow an integer count.
            const double k = roundHalfAway(std::sqrt(dx * dx + dy * dy) * cells * density);
            int32_t count;
            double p;
            double increment;
            if (k <= 1.0) {
                count = 1;
                p = steps - 1;
                increment = 0.0;
            } else if (k < steps) {
                count = static_cast<int32_t>(k);
                p = steps / k;
                increment = steps / k;
            } else {
                count = steps;
                p = 1.0;
                increment = 1.0;
            }
            for (int32_t j = 0; j < count; ++j) {
                // Accumulated increments land on steps within rounding; the row stays in range.
                int32_t row = static_cast<int32_t>(roundHalfAway(p));
                row = row < 1 ? 1 : row > steps ? steps : row;
                const double* w = weights.data() + 4 * (row - 1);
                const double nx = x[i] * w[1] + x[i + 1] * w[2] + x[after] * w[3] + x[before] * w[0];
                const double ny = y[i] * w[1] + y[i + 1] * w[2] + y[after] * w[3] + y[before] * w[0];
                drawLine(out, cells, scale, px, py, nx, ny);
                px = nx;
                py = ny;
                p += increment;
            }
        }
    }

    const double last = roundHalfAway(x[n - 1] * scale);
    if (last >= 0.0 && last <= cells - 1 && unset(out[static_cast<int32_t>(last)]))
        out[static_cast<int32_t>(last)] = y[n - 1];
    for (int32_t c = 0; c < cells; ++c)
        if (unset(out[c]))
            out[c] = fallback;

    if (over < 2)
        return;
    // Averaged down in place: each mean reads only cells at or after the place it is written
    // to. The first and last means pad the row with its edge cells; with fewer cells than
    // over they are one value, the last mean, read before anything is overwritten.
    const int32_t half = (over + 1) / 2;
    const int32_t m = (cells - 1) / over;
    const auto cellAt = [out, cells](int32_t c) { return out[c < 0 ? 0 : c >= cells ? cells - 1 : c]; };
    double tail = out[cells - 1] * (over - half);
    for (int32_t c = cells - half; c < cells; ++c)
        tail += cellAt(c);
    tail /= over;
    double head = out[0] * (over - half);
    for (int32_t c = 0; c < half; ++c)
        head += cellAt(c);
    out[0] = head / over;
    for (int32_t i = 1; i < m; ++i) {
        const double* from = out + half + (i - 1) * over;
        double sum = from[0];
        for (int32_t j = 1; j < over; ++j)
            sum += from[j];
        out[i] = sum / over;
    }
    out[m] = tail;
}

} // namespace brv
