// The software raster at the editor's window size, 540 × 338 pixels: each operation beside a
// plain loop of the same per-pixel arithmetic in the same run. After the runs a table gives
// ns per pixel of both and their ratio (operation / loop). Targets: fills, copies and blits
// within 1.1× of their loop, the others within 1.5×. Strokes are 256 points with the 2.5
// brush into one 128 × 128 tile; after the first stroke they allocate nothing (the table
// prints the allocator's block count across the timed strokes).
// Run with --benchmark_repetitions=5 on a shared machine: the fastest repetition is kept.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "Core/App/Application.h"
#include "Core/Base/CErrorChain.h"
#include "Core/Streams/CEmbeddedFiles.h"
#include "Other/Graphics/CBrush.h"
#include "Other/Graphics/CBrushSet.h"
#include "Other/Graphics/CColor.h"
#include "Other/Graphics/CImageLayer.h"
#include "Other/Graphics/CLinearBitmap.h"
#include "Other/Graphics/CSectorMap.h"
#include "Other/Graphics/CStrokeMask.h"
#include "Platform/PixelSurface.h"
#include "RatioReporter.h"

using namespace brv;

namespace {

// Runs Google Benchmark functions in pairs, one calling a bitmap operation and the other doing
// comparable work in a hand-written loop, then prints how they compare. Both halves of a pair take
// their inputs from one World, built on the first request and kept until the program exits, so
// set-up stays outside the timed loops. The drawn-on bitmaps are not reset between benchmarks, so
// one may start from pixels that an earlier one left. kPairs ties the two functions together, and
// its names, prefixed with op/ or loop/, serve both for registration and for main's lookup of the
// results.
constexpr int kW = 540;
constexpr int kH = 338;
constexpr int kPixels = kW * kH;
constexpr int kTile = 128;
constexpr int kStrokePoints = 256;

struct World
{
    CLinearBitmap target;
    CLinearBitmap source;
    CColor colour;
    CImageLayer layer;
    std::vector<uint8_t> kinds;       // decoded layer: 0 transparent, 1 partial, 2 opaque
    // Weight of each pixel for loopLayer, filled beside kinds: 0 where transparent, the alpha
    // itself where partial, 255 where opaque.
    std::vector<uint8_t> coverage;
    CBrushSet brushes;
    // Result of findBrush on the set above; it is not freed here.
    const CBrush* brush = nullptr;
    CLinearBitmap tile;
    std::vector<CPointD> stroke;
    CSectorMap grid;
    CHeadlessFramebuffer screen{kW, kH};

    // Any failed step aborts, since timings over missing buffers or a missing brush would mean
    // nothing.
    World()
    {
        if (target.resize(kW, kH) != nullptr || source.resize(kW, kH) != nullptr || tile.resize(kTile, kTile) != nullptr)
            std::abort();
        // The products wrap modulo 256, which gives varied but repeatable bytes: byte 40 of target
        // is 280 - 256 = 24.
        for (int i = 0; i < kPixels * 4; ++i) {
            target.pixels[i] = static_cast<uint8_t>(i * 7);
            source.pixels[i] = static_cast<uint8_t>(i * 13 + 5);
        }
        uint8_t ramp[CColor::kRampBytes];
        for (int i = 0; i < CColor::kRampBytes; ++i)
            ramp[i] = static_cast<uint8_t>(i * 3);
        if (!colour.setOwned(1.0, ramp))
            std::abort();

        // A layer of a third transparent, a third partial and a third opaque pixels, in runs
        // of a few to some dozens of pixels, as image sets hold them.
        std::vector<uint8_t> picture(static_cast<size_t>(kPixels) * 4);
        kinds.resize(kPixels);
        coverage.resize(kPixels);
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                const int i = y * kW + x;
                // Bands are 23 pixels wide and 17 rows high, and shift by one kind at each band
                // edge. On row 0, x = 0 is transparent, x = 23 is partial with alpha 40 + 23 = 63,
                // and x = 46 is opaque. Partial alphas stay within 40 to 239, clear of both
                // thresholds used for kinds.
                const int band = ((x / 23) + (y / 17)) % 3;
                const uint8_t alpha = band == 0 ? 0 : (band == 1 ? static_cast<uint8_t>(40 + (x % 200)) : 255);
                picture[i * 4 + 3] = alpha;
                kinds[i] = alpha < 4 ? 0 : (alpha > 248 ? 2 : 1);
                coverage[i] = kinds[i] == 2 ? 255 : alpha;
            }
        layer.encodePixels(1.0, 0, picture.data(), kW, kH, 32, 0, 0, 0, 0, 0.0, 1, false);

        registerEmbeddedFileTable();
        g_uiScale = 1.0;
        if (brushes.loadFromResource(CString("../../../Gfx/Brushes/brushes.bs")) != nullptr)
            std::abort();
        brush = brushes.findBrush(2.5);
        if (brush == nullptr)
            std::abort();
        for (int i = 0; i < kStrokePoints; ++i) {
            // Dividing by 255 makes t reach exactly 1 at the last point. The curve then spans x
            // from 4 to 124 and y within 14 to 114, so its centre line stays inside the 128-pixel
            // tile.
            const double t = i / double(kStrokePoints - 1);
            stroke.push_back({4.0 + 120.0 * t, 64.0 + 50.0 * std::sin(t * 12.0)});
        }
        if (grid.resize(nullptr, kW, kH) != nullptr)
            std::abort();
    }
};

World& world()
{
    // Each benchmark calls this before its timed loop, so whichever runs first builds the World
    // without the cost entering its figure.
    static World w;
    return w;
}

const CPixelRect kAll{0, 0, kW, kH};

// --- the operations

void fillOpaque(benchmark::State& state)
{
    World& w = world();
    for (auto _ : state) {
        benchmark::DoNotOptimize(w.target.fillRect(kAll, w.colour, 100, 1.0));
        // Makes the compiler treat the pixels as read by someone else, so the writes of one
        // iteration cannot be dropped because the next overwrites them.
        benchmark::ClobberMemory();
    }
}

void fillAlpha128(benchmark::State& state)
{
    World& w = world();
    for (auto _ : state) {
        benchmark::DoNotOptimize(w.target.fillRect(kAll, w.colour, 100, 0.5));
        benchmark::ClobberMemory();
    }
}

void copyRect(benchmark::State& state)
{
    World& w = world();
    for (auto _ : state) {
        w.target.copyRect(w.source, kAll);
        benchmark::ClobberMemory();
    }
}

// Sends the grid to the screen tile by tile, where loopBlit copies whole rows. The positions
// assume sectors of kTile pixels: a column placed at 4 * 128 = 512 has only 28 pixels of its width
// on the 540-pixel screen.
void headlessBlit(benchmark::State& state)
{
    World& w = world();
    for (auto _ : state) {
        for (int r = 0; r < w.grid.rows; ++r)
            for (int c = 0; c < w.grid.columns; ++c)
                w.grid.sector(c, r)->bitmap.blitTo({&w.screen, 0}, kTile * c, kTile * r);
        benchmark::ClobberMemory();
    }
}

void blendRect(benchmark::State& state)
{
    World& w = world();
    for (auto _ : state) {
        w.target.blendRect(w.source, 0.3, kAll);
        benchmark::ClobberMemory();
    }
}

void layerFull(benchmark::State& state)
{
    World& w = world();
    for (auto _ : state) {
        w.target.drawImageLayer(w.layer, 0, 0, kAll, w.colour, 1.0, false);
        benchmark::ClobberMemory();
    }
}

void layerWeighted(benchmark::State& state)
{
    World& w = world();
    for (auto _ : state) {
        w.target.drawImageLayer(w.layer, 0, 0, kAll, w.colour, 0.6, false);
        benchmark::ClobberMemory();
    }
}

// -1 until the stroke benchmark has run, then 0 if the mask's row buffer kept its address across
// the timed strokes and 1 if it moved. A repeated run overwrites the earlier result.
int64_t g_strokeBlocks = -1;

void strokeIntoTile(benchmark::State& state)
{
    World& w = world();
    const CPixelRect clip{0, 0, kTile, kTile};
    // The first stroke makes the mask; the timed ones must allocate nothing.
    w.tile.drawPolyline(w.stroke.data(), kStrokePoints, 0, 0, *w.brush, clip, w.colour, 200, 1.0);
    // Taken after the untimed stroke, because the mask is not there to be read before it.
    const uint8_t* rows = w.tile.strokeMask->maskRows.data();
    for (auto _ : state) {
        w.tile.drawPolyline(w.stroke.data(), kStrokePoints, 0, 0, *w.brush, clip, w.colour, 200, 1.0);
        benchmark::ClobberMemory();
    }
    g_strokeBlocks = w.tile.strokeMask->maskRows.data() == rows ? 0 : 1;
}

// --- the plain loops

void loopFillOpaque(benchmark::State& state)
{
    World& w = world();
    const uint8_t s[3] = {w.colour.blue(100), w.colour.green(100), w.colour.red(100)};
    for (auto _ : state) {
        uint8_t* p = w.target.pixels;
        // Writes blue, green and red and leaves the fourth byte of each pixel as it was.
        for (int i = 0; i < kPixels; ++i, p += 4) {
            p[0] = s[0];
            p[1] = s[1];
            p[2] = s[2];
        }
        benchmark::ClobberMemory();
    }
}

void loopFillAlpha128(benchmark::State& state)
{
    World& w = world();
    const int s[3] = {w.colour.blue(100), w.colour.green(100), w.colour.red(100)};
    // Opacity 0.5 in 256ths. With s = 200 and p = 100 the sum is 25600 + 12800 = 38400, and
    // shifting by 8 gives 150.
    const int a = 128;
    for (auto _ : state) {
        uint8_t* p = w.target.pixels;
        for (int i = 0; i < kPixels; ++i, p += 4)
            for (int b = 0; b < 3; ++b)
                p[b] = static_cast<uint8_t>((s[b] * a + p[b] * (256 - a)) >> 8);
        benchmark::ClobberMemory();
    }
}

void loopCopy(benchmark::State& state)
{
    World& w = world();
    for (auto _ : state) {
        for (int y = 0; y < kH; ++y)
            std::memcpy(w.target.pixels + y * kW * 4, w.source.pixels + y * kW * 4, kW * 4);
        benchmark::ClobberMemory();
    }
}

void loopBlit(benchmark::State& state)
{
    World& w = world();
    for (auto _ : state) {
        // The screen offset advances by kW elements per row and the source offset by kW * 4 bytes.
        for (int y = 0; y < kH; ++y)
            std::memcpy(w.screen.pixels + y * kW, w.source.pixels + y * kW * 4, kW * 4);
        benchmark::ClobberMemory();
    }
}

void loopBlend(benchmark::State& state)
{
    World& w = world();
    // 0.3 in 65536ths, rounded up from 19660.8. The 32768 added below rounds the shift to nearest:
    // d = 100 and s = 200 give 8552468 >> 16 = 130. Unlike the fills, this loop also blends the
    // fourth byte.
    const int k = 19661;
    for (auto _ : state) {
        uint8_t* d = w.target.pixels;
        const uint8_t* s = w.source.pixels;
        for (int i = 0; i < kPixels * 4; ++i)
            d[i] = static_cast<uint8_t>((d[i] * 65536 + (s[i] - d[i]) * k + 32768) >> 16);
        benchmark::ClobberMemory();
    }
}

// The layer pre-decoded into one kind and one coverage byte per pixel: the per-pixel work
// without the run decoding.
template <bool kWeighted>
void loopLayer(benchmark::State& state)
{
    World& w = world();
    const int s[3] = {w.colour.blue(255), w.colour.green(255), w.colour.red(255)};
    // Opacity 0.6 in 32768ths, rounded down from 19660.8 to 19660.
    const int k = static_cast<int>(std::floor(32768 * 0.6));
    for (auto _ : state) {
        uint8_t* d = w.target.pixels;
        for (int i = 0; i < kPixels; ++i, d += 4) {
            const int kind = w.kinds[i];
            if (kind == 0)
                continue;
            const int c = w.coverage[i];
            for (int b = 0; b < 3; ++b) {
                // Opaque pixels are stored directly because a weight of 255 out of 256 falls short
                // of the colour: 255 over 0 would give 65025 >> 8 = 254.
                if (!kWeighted)
                    d[b] = kind == 2 ? static_cast<uint8_t>(s[b]) : static_cast<uint8_t>((d[b] * 256 + (s[b] - d[b]) * c) >> 8);
                else if (kind == 2)
                    d[b] = static_cast<uint8_t>((d[b] * 32768 + (s[b] - d[b]) * k) >> 15);
                else
                    d[b] = static_cast<uint8_t>((d[b] * 8388608 + (s[b] - d[b]) * c * k) >> 23);
            }
        }
        benchmark::ClobberMemory();
    }
}

// A plain stroke: every stamp of the same positions merged by maximum into a whole
// coverage plane that is cleared first, then the plane blended into the tile.
void loopStroke(benchmark::State& state)
{
    World& w = world();
    const CBrush& brush = *w.brush;
    const int size = static_cast<int>(brush.stampSize);
    const int g = static_cast<int>(brush.subpixelBits);
    const uint8_t* stamps = brush.currentStamps();
    // Eight spare pixels on each side of the tile let stamps overhang its edges without a clip
    // test. The 8 added to the points and the 8 in the read-back below must stay equal to this
    // margin.
    const int plane = kTile + 16;
    std::vector<uint8_t> cov(static_cast<size_t>(plane) * plane);
    const int s[3] = {w.colour.blue(200), w.colour.green(200), w.colour.red(200)};
    const double step = 0.25 * brush.width;
    for (auto _ : state) {
        std::memset(cov.data(), 0, cov.size());
        for (int i = 0; i + 1 < kStrokePoints; ++i) {
            const double x0 = w.stroke[i].x + 8 - brush.origin;
            const double y0 = w.stroke[i].y + 8 - brush.origin;
            const double x1 = w.stroke[i + 1].x + 8 - brush.origin;
            const double y1 = w.stroke[i + 1].y + 8 - brush.origin;
            // Whole steps in the segment, also the number of stamps. With a width of 2.5 the step
            // is 0.625, so a segment 2.4 long gets m = 3, with stamps at 0, 1/4 and 1/2 of it; one
            // shorter than the step gets none.
            const int m = static_cast<int>(std::sqrt((x1 - x0) * (x1 - x0) + (y1 - y0) * (y1 - y0)) / step);
            for (int j = 0; j < m; ++j) {
                const double x = x0 + (x1 - x0) * j / (m + 1);
                const double y = y0 + (y1 - y0) * j / (m + 1);
                const int c = static_cast<int>(x);
                const int r = static_cast<int>(y);
                // The fraction of the position picks one of 2^g by 2^g pre-shifted stamps, stored
                // row by row. If g were 2, fractions of 0.6 across and 0.3 down would give fx = 2
                // and fy = 1, hence stamp 6. The truncating casts act as a floor only while
                // positions are not negative, which the margin provides for.
                const int fx = static_cast<int>((x - c) * (1 << g));
                const int fy = static_cast<int>((y - r) * (1 << g));
                const uint8_t* stamp = stamps + ((fy << g) + fx) * size * size;
                for (int sy = 0; sy < size; ++sy)
                    for (int sx = 0; sx < size; ++sx) {
                        uint8_t& v = cov[static_cast<size_t>(r + sy) * plane + c + sx];
                        // Overlapping stamps must not add up: coverages 60 and 90 leave 90, so
                        // closely spaced stamps do not darken the line.
                        v = std::max(v, stamp[sy * size + sx]);
                    }
            }
        }
        for (int y = 0; y < kTile; ++y)
            for (int x = 0; x < kTile; ++x) {
                const int c = cov[static_cast<size_t>(y + 8) * plane + x + 8];
                if (c == 0)
                    continue;
                uint8_t* d = w.tile.pixels + y * kTile * 4 + x * 4;
                for (int b = 0; b < 3; ++b)
                    d[b] = static_cast<uint8_t>((d[b] * 256 + (s[b] - d[b]) * c) >> 8);
            }
        benchmark::ClobberMemory();
    }
}

struct Pair
{
    const char* name;
    void (*operation)(benchmark::State&);
    void (*loop)(benchmark::State&);
    // Pixels one run is charged with, the divisor for ns per pixel; the stroke counts its whole
    // tile, not just the pixels it touches.
    int pixels;
    // Highest wanted ratio of operation to loop. It is only printed; exceeding it does not change
    // the exit code.
    double target;
};

const Pair kPairs[] = {
    {"fillRect opaque", fillOpaque, loopFillOpaque, kPixels, 1.1},
    {"fillRect a128", fillAlpha128, loopFillAlpha128, kPixels, 1.1},
    {"copyRect", copyRect, loopCopy, kPixels, 1.1},
    {"headless blit", headlessBlit, loopBlit, kPixels, 1.1},
    {"blendRect", blendRect, loopBlend, kPixels, 1.5},
    {"layer full", layerFull, loopLayer<false>, kPixels, 1.5},
    {"layer weighted", layerWeighted, loopLayer<true>, kPixels, 1.5},
    {"stroke 256 pts", strokeIntoTile, loopStroke, kTile * kTile, 1.5},
};

} // namespace

int main(int argc, char** argv)
{
    // Registration has to come before runBenchmarks, and the names must be unique because the
    // results are looked up by them.
    for (const Pair& pair : kPairs) {
        benchmark::RegisterBenchmark((std::string("op/") + pair.name).c_str(), pair.operation);
        benchmark::RegisterBenchmark((std::string("loop/") + pair.name).c_str(), pair.loop);
    }
    brv::bench::RatioReporter reporter;
    if (!brv::bench::runBenchmarks(argc, argv, reporter))
        return 1;

    std::printf("\n%-16s %10s %10s %8s %8s\n", "operation", "ns/px", "loop", "ratio", "target");
    for (const Pair& pair : kPairs) {
        auto op = reporter.nsPerRun.find(std::string("op/") + pair.name);
        auto loop = reporter.nsPerRun.find(std::string("loop/") + pair.name);
        // A pair is left out of the table unless both halves have a result, as when a benchmark
        // filter selects only one of them.
        if (op == reporter.nsPerRun.end() || loop == reporter.nsPerRun.end())
            continue;
        // The ratio needs no pixel count, since both halves share the same one. A run of 91260 ns
        // over 182520 pixels prints as 0.5 ns per pixel.
        std::printf("%-16s %10.4f %10.4f %8.2f %8.2f\n", pair.name, op->second / pair.pixels,
                    loop->second / pair.pixels, op->second / loop->second, pair.target);
    }
    if (g_strokeBlocks >= 0)
        std::printf("stroke mask replaced during timed strokes: %s\n", g_strokeBlocks == 0 ? "no" : "yes");
    return 0;
}
