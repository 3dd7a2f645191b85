/*
 * Checks the resampler that draws a curve through points into a row of evenly spaced cells, as a
 * spline or as straight lines, and can average the row down. setup fills a table of weights, four
 * for each sub-step of a segment, and must come before resample, which draws with it. The tests
 * cover the table, hand-worked rows, rows with too few points, the averaging against a full-size
 * drawing, and guard values around the row for extreme input.
 */
#include "Audio/FilterDesign/CSplineResampler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

using namespace brv;

namespace {

// The drawn values are sums of a few products of numbers near 1: a few units in the last
// place at most.
constexpr double kTolerance = 1e-12;

struct Point { double x, y; };

// The points' x and y, each in its own row as resample takes them.
std::pair<std::vector<double>, std::vector<double>> coordinates(const std::vector<Point>& points)
{
    std::vector<double> x, y;
    for (const Point& p : points) {
        x.push_back(p.x);
        y.push_back(p.y);
    }
    return {x, y};
}

// Sets up a fresh resampler, draws one row and returns just the cells that resample should write.
// The row starts at -12345, so a cell left unwritten shows up in the comparison.
std::vector<double> resampled(const std::vector<Point>& points, int32_t steps, bool linear, int32_t cells,
                              double fallback, int32_t over = 1)
{
    CSplineResampler resampler;
    EXPECT_TRUE(resampler.setup(steps, 0.5, linear));
    const auto [x, y] = coordinates(points);
    // Averaging leaves one cell for each whole step of over plus the first: 9 cells over 2 give 8
    // / 2 + 1 = 5.
    const int32_t written = over >= 2 ? (cells - 1) / over + 1 : cells;
    std::vector<double> out(static_cast<size_t>(cells), -12345.0);
    resampler.resample(x.data(), y.data(), static_cast<int32_t>(points.size()), out.data(), cells, fallback, over);
    out.resize(static_cast<size_t>(written));
    return out;
}

void expectCells(const std::vector<double>& got, const std::vector<double>& want, double tolerance)
{
    // The assertion leaves this helper, so the loop never indexes past a shorter result. It does
    // not end the calling test.
    ASSERT_EQ(got.size(), want.size());
    for (size_t c = 0; c < want.size(); ++c)
        EXPECT_NEAR(got[c], want[c], tolerance) << "cell " << c;
}

TEST(CSplineResampler, SetupFillsTheRowsOfTheChosenBasis)
{
    // The Catmull-Rom basis at d: it sums to 1 and its last row passes the segment's end.
    for (bool linear : {false, true}) {
        SCOPED_TRACE(linear ? "linear" : "spline");
        CSplineResampler resampler;
        ASSERT_TRUE(resampler.setup(8, 0.25, linear));
        EXPECT_EQ(resampler.steps, 8);
        EXPECT_EQ(resampler.density, 0.25);
        ASSERT_EQ(resampler.weights.count(), 32);
        for (int32_t r = 1; r <= 8; ++r) {
            const double d = r / 8.0;
            // Row r sits at 4 · (r - 1), as the table starts at d = 1/8; d = 0 is the segment's
            // own start point and needs no row. At r = 4, d = 0.5, the spline weights are -0.0625,
            // 0.5625, 0.5625, -0.0625.
            const double* w = resampler.weights.data() + 4 * (r - 1);
            const double want[4] = {linear ? 0.0 : -0.5 * d * d * d + d * d - 0.5 * d,
                                    linear ? 1 - d : 1.5 * d * d * d - 2.5 * d * d + 1,
                                    linear ? d : -1.5 * d * d * d + 2 * d * d + 0.5 * d,
                                    linear ? 0.0 : 0.5 * d * d * d - 0.5 * d * d};
            for (int k = 0; k < 4; ++k)
                EXPECT_NEAR(w[k], want[k], kTolerance) << "row " << r << " weight " << k;
            EXPECT_NEAR(w[0] + w[1] + w[2] + w[3], 1.0, kTolerance) << "row " << r;
        }
        // Row 8 starts at 4 · 7 = 28. Its weights are compared exactly, so that a segment ends on
        // its point with no rounding left over.
        const double* end = resampler.weights.data() + 28;
        EXPECT_EQ(end[0], 0.0);
        EXPECT_EQ(end[1], 0.0);
        EXPECT_EQ(end[2], 1.0);
        EXPECT_EQ(end[3], 0.0);
    }
}

TEST(CSplineResampler, DrawsTheCurveIntoTheCells)
{
    struct Case
    {
        const char* what;
        std::vector<Point> points;
        int32_t steps;
        bool linear;
        int32_t cells;
        double fallback;
        std::vector<double> want;
        // The peak case writes 5/9 as 0.5555556, which is off by 4.4e-8, so it needs 5e-8 where
        // the other cases keep kTolerance.
        double tolerance;
    };
    // An end point stands in for its missing neighbour. At d = 0.75 the weights -0.0234375 and
    // 0.2265625 both fall on the first of two points and make 0.203125; 0.8671875 and -0.0703125
    // fall on the last and make 0.796875. x takes the same weights as y, which keeps the first
    // case on the straight line.
    const Case cases[] = {
        {"a rising line through the corners", {{0, 0}, {1, 1}}, 5, false, 5, 0.0, {0, 0.25, 0.5, 0.75, 1},
         kTolerance},
        {"cells beyond the points take the fallback", {{0.25, 0.5}, {0.75, 0.5}}, 5, false, 5, -1.0,
         {-1, 0.5, 0.5, 0.5, -1}, kTolerance},
        // Each segment has 5 sub-steps at rows 2, 4, 5, 7 and 9: cells 2 and 6 take a
        // sub-step's own value, not the straight line's.
        {"a linear peak over nine cells", {{0, 0}, {0.5, 1}, {1, 0}}, 9, true, 9, 0.0,
         {0, 0.25, 0.5555556, 0.75, 1, 0.75, 0.4444444, 0.25, 0}, 5e-8},
        // k rounds to 0: one sub-step at row 3 (d = 0.75) lands at x 0.075, y 0.275, still
        // within cell 0, which takes the sub-step's value; the last point's cell is taken.
        {"a short segment draws one sub-step short of its end", {{0, 0.2}, {0.1, 0.3}}, 4, true, 3, -1.0,
         {0.275, -1, -1}, kTolerance},
        // One sub-step at d = 0.75 of the spline: 0.3 · 0.203125 + 0.9 · 0.796875.
        {"one cell takes the first sub-step drawn", {{0, 0.3}, {1, 0.9}}, 4, false, 1, -1.0, {0.778125},
         kTolerance},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        expectCells(resampled(c.points, c.steps, c.linear, c.cells, c.fallback), c.want, c.tolerance);
    }
}

TEST(CSplineResampler, FewerThanTwoPointsFillTheRowWithoutDrawing)
{
    struct Case
    {
        const char* what;
        std::vector<Point> points;
        int32_t over;
        double value;
    };
    const Case cases[] = {
        {"no point writes zeros, not the fallback", {}, 1, 0.0},
        {"one point writes its value everywhere", {{0.4, 0.7}}, 1, 0.7},
        {"averaged down, only the averaged count is written", {{0.4, 0.7}}, 3, 0.7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CSplineResampler resampler;
        ASSERT_TRUE(resampler.setup(4, 0.5, false));
        // With no points the vectors are empty and data() may be null, so the count of 0 has to be
        // settled before a coordinate is read.
        const auto [x, y] = coordinates(c.points);
        constexpr int32_t kCells = 7;
        std::vector<double> out(kCells, -5.0);
        resampler.resample(x.data(), y.data(), static_cast<int32_t>(c.points.size()), out.data(), kCells, -1.0,
                           c.over);
        // 7 cells over 3 leave 6 / 3 + 1 = 3 written; cells 3 to 6 must keep their -5.
        const int32_t written = c.over >= 2 ? (kCells - 1) / c.over + 1 : kCells;
        for (int32_t k = 0; k < kCells; ++k)
            EXPECT_EQ(out[static_cast<size_t>(k)], k < written ? c.value : -5.0) << "cell " << k;
    }
}

TEST(CSplineResampler, AveragesDownByTheOversamplingFactor)
{
    // The same curve drawn at full size is the oracle: its cells, averaged as stated.
    const std::vector<Point> points = {{0, 0.1}, {0.3, 0.9}, {0.6, 0.2}, {1, 0.6}};
    struct Case { int32_t cells, over; };
    const Case cases[] = {{5, 2}, {9, 2}, {10, 3}, {17, 4}, {13, 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE("cells " + std::to_string(c.cells) + " over " + std::to_string(c.over));
        const std::vector<double> full = resampled(points, 6, false, c.cells, 0.0);
        // The end windows hold half the factor, rounded up: 1 cell for 2, 2 for 3, 3 for 5.
        const int32_t half = (c.over + 1) / 2;
        const int32_t m = (c.cells - 1) / c.over;
        std::vector<double> want(static_cast<size_t>(m + 1));
        // The first cell also counts for the places before the row, so over values are summed in
        // all. For 10 cells over 3 that is (2 · full[0] + full[1]) / 3.
        double first = full[0] * (c.over - half);
        for (int32_t k = 0; k < half; ++k)
            first += full[static_cast<size_t>(k)];
        want[0] = first / c.over;
        // Inner windows follow the first one without a gap: 10 cells over 3 average cells 2 to 4,
        // then 5 to 7.
        for (int32_t i = 1; i < m; ++i) {
            double sum = 0;
            for (int32_t k = 0; k < c.over; ++k)
                sum += full[static_cast<size_t>(half + (i - 1) * c.over + k)];
            want[static_cast<size_t>(i)] = sum / c.over;
        }
        // The last window is counted back from the row's end and not from the inner windows, so
        // cells between them can go unused: with 17 cells over 4 the inner ones stop at 13, the
        // last takes 15 and 16, and cell 14 enters no average.
        double last = full.back() * (c.over - half);
        for (int32_t k = c.cells - half; k < c.cells; ++k)
            last += full[static_cast<size_t>(k)];
        want[static_cast<size_t>(m)] = last / c.over;
        expectCells(resampled(points, 6, false, c.cells, 0.0, c.over), want, kTolerance);
    }
    // Over 2 on five cells: the first cell, the mean of cells 1 and 2, the last cell.
    const std::vector<double> full = resampled(points, 6, false, 5, 0.0);
    expectCells(resampled(points, 6, false, 5, 0.0, 2), {full[0], (full[1] + full[2]) / 2, full[4]}, kTolerance);
}

TEST(CSplineResampler, NeverWritesOutsideItsCells)
{
    // Guard values on both sides of the row; whatever the points, the row alone changes, and
    // a row of finite points gives finite cells.
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    struct Case
    {
        const char* what;
        std::vector<Point> points;
        int32_t steps, cells, over;
        // False for the NaN point, where only the guards are checked and the cells may hold
        // anything.
        bool finite;
    };
    // Converting a double beyond an integer's range is undefined in C++, so positions such as
    // 1e300 must be bounded before they become cell numbers. Averaging 3 cells over 8 asks for an
    // end window of (8 + 1) / 2 = 4 cells, longer than the row itself.
    const Case cases[] = {
        {"overshoot far beyond both ends", {{-3, 0}, {0.5, 1}, {4, 0}}, 16, 9, 1, true},
        {"points a million cells away", {{-1e6, 0.5}, {1e6, 0.5}}, 8, 5, 1, true},
        {"beyond any integer", {{-1e300, 0.5}, {1e300, 0.5}}, 8, 5, 1, true},
        {"a NaN point draws nothing through it", {{0, 0}, {kNaN, 0.5}, {1, 1}}, 8, 9, 1, false},
        {"points in reverse order", {{1, 1}, {0.5, 0}, {0, 1}}, 8, 9, 1, true},
        {"averaging more cells than there are", {{0, 0}, {1, 1}}, 4, 3, 8, true},
        {"averaging one cell", {{0, 0}, {1, 1}}, 4, 1, 4, true},
        {"a single step is taken as two", {{0, 0}, {1, 1}}, 1, 9, 1, true},
        {"no cells", {{0, 0}, {1, 1}}, 4, 0, 2, true},
        {"negative oversampling counts as one", {{0, 0}, {1, 1}}, 4, 5, -3, true},
    };
    constexpr double kGuard = -777.0;
    constexpr size_t kPad = 16;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CSplineResampler resampler;
        ASSERT_TRUE(resampler.setup(c.steps, 0.5, false));
        EXPECT_GE(resampler.steps, 2);
        const auto [x, y] = coordinates(c.points);
        std::vector<double> buffer(static_cast<size_t>(c.cells) + 2 * kPad, kGuard);
        resampler.resample(x.data(), y.data(), static_cast<int32_t>(x.size()), buffer.data() + kPad, c.cells, 0.25,
                           c.over);
        const int32_t over = c.over < 1 ? 1 : c.over;
        // An empty row needs its own case: integer division truncates toward zero, so (0 - 1) / 2
        // + 1 would claim one written cell.
        const size_t written = c.cells < 1 ? 0 : static_cast<size_t>(over >= 2 ? (c.cells - 1) / over + 1 : c.cells);
        for (size_t k = 0; k < buffer.size(); ++k) {
            // Cells inside the row but past the averaged count meet neither check below, so
            // resample may use them while it works.
            const bool inside = k >= kPad && k < kPad + static_cast<size_t>(c.cells);
            if (!inside) {
                EXPECT_EQ(buffer[k], kGuard) << "outside the row at " << static_cast<long>(k) - static_cast<long>(kPad);
            } else if (k < kPad + written && c.finite) {
                // The y values lie between 0 and 1 and the fallback is 0.25, so the bound rejects
                // only runaway results, not a spline's overshoot.
                EXPECT_TRUE(std::isfinite(buffer[k]) && std::fabs(buffer[k]) <= 100000.0)
                    << "cell " << k - kPad << " = " << buffer[k];
            }
        }
    }
}

} // namespace
