#pragma once

#include <cstdint>

#include "Core/Base/CSmallArray.h"

namespace brv {

/// Draws a smooth curve through points (x, y), x from 0 to 1 in curve order, and samples it
/// into a row of equally spaced cells: cell c stands for x = c / (cells - 1). Between two
/// neighbouring points the curve is a Catmull-Rom spline through them and their outer
/// neighbours (or a straight line), evaluated at a number of sub-steps that grows with the
/// segment's length; consecutive sub-step positions are joined by straight lines, so every
/// cell between them receives a value. Cells the curve never reaches take a fallback, and
/// the row can be averaged down by an oversampling factor.
///
/// The control surface owns one for its freeform drawing and uses it on the UI thread:
/// setup once, then resample as often as it likes. resample only reads the object, so
/// several threads may resample with one set-up resampler at once.
class CSplineResampler
{
public:
    CSplineResampler() = default;

    /// steps: the finest subdivision of one segment (at least 2; less is taken as 2).
    /// density: sub-steps per unit of segment length per cell. linear: straight segments in
    /// place of the spline. False, with the resampler left without weights (resample then
    /// draws no segment), when the weights cannot be allocated.
    [[nodiscard]] bool setup(int32_t stepCount, double stepDensity, bool linear);

    /// Samples the curve through the n points x[0..n), y[0..n) into out: cells values, or
    /// (cells - 1) / over + 1 values when over >= 2 (integer division), each cell averaged
    /// with its over - 1 neighbours. Cells no segment reaches get fallback; n = 0 writes 0.0
    /// and n = 1 writes y[0] instead of drawing. out has room for at least cells values and
    /// may not overlap x or y. cells below 1 writes nothing; over below 1 counts as 1.
    /// Curve values must stay at or below 100000 (above, a cell reads as not yet drawn).
    void resample(const double* x, const double* y, int32_t n, double* out, int32_t cells, double fallback,
                  int32_t over) const;

    int32_t steps = 0;           // rows of weights
    double density = 0.0;        // sub-steps per unit of segment length per cell
    CSmallArray<double, 4> weights;   // 4 · steps: row r (1 ... steps) at 4 · (r - 1), for d = r / steps

private:
    CSplineResampler(const CSplineResampler&) = delete;
    CSplineResampler& operator=(const CSplineResampler&) = delete;
};

} // namespace brv
