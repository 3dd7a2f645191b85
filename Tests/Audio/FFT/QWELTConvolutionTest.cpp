#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <random>
#include <utility>
#include <vector>

#include "Audio/FFT/CQWELTRealDFTWorkspace.h"
#include "Audio/FFT/QWELTConvSegment.h"
#include "Audio/FFT/QWELTConvolution.h"
#include "Audio/FFT/QWELTImpulseChain.h"
#include "Audio/FFT/QWELTImpulseChunk.h"
#include "Audio/Kernels/QWELTContext.h"
#include "Audio/Kernels/SignalKernelSupport.h"
#include "ConvolutionTestSupport.h"
#include "Core/Base/CAllocator.h"
#include "Support/LibcCountingHooks.h"

using namespace brv;
using namespace brv::test;

namespace {

// The comparison bound against the direct sum: the FFT's rounding grows with the order
// (about log2(2N)·eps per pass) and is relative to what the taps can make of the input,
// ||h||_1·max|x|; 1e-12 leaves two orders of magnitude over what order 15 gives.
constexpr double kRelativeError = 1e-12;

// A signal of frames values held in one buffer of the context, so that a block anywhere in it
// is a handle (the pool addresses 65535 frames of one buffer).
struct PooledSignal
{
    QWELTContext* context;
    QWELTBufferHandle handle;
    int32_t frames;

    PooledSignal(QWELTContext* context, int32_t frames)
        : context(context), handle(context->acquireBuffer(8 * frames)), frames(frames) {}
    ~PooledSignal() { context->releaseBuffer(handle); }
    double* data() const { return context->resolve(handle); }
    QWELTBufferHandle at(int32_t frame) const { return advanceHandle(handle, frame); }
    void set(const std::vector<double>& v) const
    {
        for (int32_t i = 0; i < frames; ++i)
            data()[i] = v[static_cast<size_t>(i)];
    }
    std::vector<double> get() const { return std::vector<double>(data(), data() + frames); }
};

// Block lengths from 1 frame to 4 base blocks adding up to total.
std::vector<int32_t> splitInto(int32_t total, int32_t baseBlock, uint32_t seed)
{
    std::mt19937 rng(seed);
    std::vector<int32_t> parts;
    for (int32_t left = total; left > 0;) {
        int32_t n = 1 + static_cast<int32_t>(rng() % static_cast<uint32_t>(4 * baseBlock));
        n = n < left ? n : left;
        parts.push_back(n);
        left -= n;
    }
    return parts;
}

std::vector<int32_t> wholeBlocks(int32_t total, int32_t baseBlock)
{
    std::vector<int32_t> parts(static_cast<size_t>(total / baseBlock), baseBlock);
    if (total % baseBlock != 0)
        parts.push_back(total % baseBlock);
    return parts;
}

// Runs the convolution over the whole input in the given blocks, from a reset.
std::vector<double> filter(QWELTConvolution& conv, const PooledSignal& in, const PooledSignal& out,
                           const std::vector<int32_t>& parts)
{
    conv.requestReset();
    for (int32_t i = 0; i < out.frames; ++i)
        out.data()[i] = 1e300;   // what a pooled buffer's last holder may have left
    int32_t pos = 0;
    for (int32_t n : parts) {
        conv.process(in.at(pos), out.at(pos), n);
        pos += n;
    }
    return out.get();
}

// y[t] = sum h[tau]·x[t − latency − tau], x before frame 0 taken as x[0].
double directOutput(const std::vector<double>& h, const std::vector<double>& x, int32_t latency, int32_t t)
{
    double sum = 0.0;
    for (size_t tau = 0; tau < h.size(); ++tau) {
        const int64_t k = int64_t{t} - latency - static_cast<int64_t>(tau);
        sum += h[tau] * x[static_cast<size_t>(k < 0 ? 0 : k)];
    }
    return sum;
}

double sumAbs(const std::vector<double>& v)
{
    double s = 0.0;
    for (double a : v)
        s += std::fabs(a);
    return s;
}

struct Plan
{
    int32_t order;
    int32_t partitions;
};

std::vector<Plan> planOf(const QWELTConvolution& conv)
{
    std::vector<Plan> runs;
    const auto& p = conv.plan();
    for (int32_t k = 0; k + 1 < p.count(); k += 2)
        runs.push_back({p[k] + 5, p[k + 1]});
    return runs;
}

std::string describe(const std::vector<Plan>& runs)
{
    std::string s;
    for (const Plan& r : runs)
        s += std::to_string(r.partitions) + "x" + std::to_string(r.order) + " ";
    return s;
}

enum class Heap { slots, framework };

// Builds a two-run convolution in a fresh context whose heap fails after n requests, and
// checks what a failed build leaves: no segments, and every slot free but the taps' and
// those of the plans the workspace keeps. True when the build met no failure.
bool buildWithFailure(Heap heap, int n)
{
    const int32_t taps = 1000;
    std::unique_ptr<QWELTContext> context(new QWELTContext());
    context->slotAllocate = &failingSlotAllocate;
    PooledSignal t(context.get(), taps);
    t.set(noise(taps, 1.0, 80));
    const QWELTImpulseChunk chain{context.get(), t.handle, taps, nullptr};
    QWELTConvolution conv;
    if (heap == Heap::slots)
        failSlotAllocationsAfter(n);
    else
        CAllocationProbe::failRequest(n + 1);
    const bool result = conv.build(context.get(), 128, taps, &chain);
    const bool failed = heap == Heap::slots ? slotAllocationFailed : CAllocationProbe::hasFailed();
    failSlotAllocationsAfter(-1);
    CAllocationProbe::stop();
    if (!failed || result) {
        // A refused slot may be one the pool sized ahead along with one the build took: the
        // build never needed it, and is whole.
        EXPECT_TRUE(result);
        EXPECT_EQ(conv.segmentCount(), 2);
        return !failed;
    }
    EXPECT_FALSE(result);
    EXPECT_EQ(conv.segmentCount(), 0);
    CQWELTRealDFTWorkspace* workspace = CQWELTRealDFTWorkspace::obtain(context.get());
    EXPECT_NE(workspace, nullptr);
    const int32_t planSlots = workspace != nullptr ? 2 * (workspace->freeCount(8) + workspace->freeCount(9)) : 0;
    EXPECT_EQ(freeSlotCount(*context), QWELTContext::kSlotCount - 1 - planSlots);
    return false;
}

} // namespace

TEST(QWELTConvolution, PlanSearchPicksTheCheapestRuns)
{
    struct Case { const char* what; int32_t baseBlock; int32_t taps; std::vector<Plan> runs; };
    const Case cases[] = {
        {"one block of taps", 128, 128, {{7, 1}}},
        {"one tap over a block", 128, 129, {{7, 2}}},
        {"1000 taps", 128, 1000, {{7, 1}, {8, 4}}},
        {"44100 taps: four runs up to order 13", 128, 44100, {{7, 3}, {9, 3}, {11, 3}, {13, 5}}},
        {"the product's 518 taps", 128, 518, {{7, 5}}},
        {"the product's 54 taps", 128, 54, {{7, 1}}},
        {"a base block of 100 rounds up to 128", 100, 1000, {{7, 1}, {8, 4}}},
        {"the smallest base block", 32, 32, {{5, 1}}},
        {"8192 may use order 14", 8192, 20000, {{13, 1}, {14, 1}}},
        {"16384: one run of order 14", 16384, 100000, {{14, 7}}},
        {"above 16384: none", 32768, 1000, {}},
        {"below 32: none", 16, 1000, {}},
        {"no taps: none", 128, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QWELTConvolution conv;
        EXPECT_EQ(conv.searchPartitions(c.baseBlock, c.taps), !c.runs.empty());
        EXPECT_EQ(describe(planOf(conv)), describe(c.runs));
    }
}

TEST(QWELTConvolution, MatchesTheDirectSumInAnySplit)
{
    // Tap counts from one tap to one run per order; each row runs long enough for the largest
    // partition to complete two blocks after it first plays.
    struct Case { const char* what; int32_t baseBlock; int32_t taps; };
    const Case cases[] = {
        {"one tap: the input delayed by the base block", 128, 1},
        {"54 taps", 128, 54},
        {"one tap over a block", 128, 129},
        {"518 taps", 128, 518},
        {"1000 taps, two runs", 128, 1000},
        {"a base block of 100 plays after 128", 100, 1000},
        {"44100 taps, four runs", 128, 44100},
        {"20000 taps at 8192", 8192, 20000},
    };
    std::unique_ptr<QWELTContext> context(new QWELTContext());
    uint32_t seed = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<double> h = noise(c.taps, 1.0, 10 + seed);
        PooledSignal taps(context.get(), c.taps);
        taps.set(h);
        const QWELTImpulseChunk chain{context.get(), taps.handle, c.taps, nullptr};
        QWELTConvolution conv;
        ASSERT_TRUE(conv.build(context.get(), c.baseBlock, c.taps, &chain));
        ASSERT_GT(conv.segmentCount(), 0);
        const int32_t latency = conv.latency();
        int32_t largest = 0;
        for (int32_t s = 0; s < conv.segmentCount(); ++s)
            largest = std::max(largest, 1 << conv.segment(s)->order());
        const int32_t frames = std::min(latency + c.taps + 2 * largest + 333, 64000);

        const std::vector<double> x = noise(frames, 1.0, 20 + seed);
        PooledSignal in(context.get(), frames), out(context.get(), frames);
        in.set(x);
        const std::vector<double> whole = filter(conv, in, out, wholeBlocks(frames, c.baseBlock));

        // Every frame of the short responses; a comb through the long ones (the splits below
        // tie every other frame to these bits).
        const int32_t stride = c.taps > 2000 ? 29 : 1;
        const double bound = kRelativeError * sumAbs(h) * 1.0;
        double worst = 0.0;
        int32_t worstAt = -1;
        for (int32_t t = 0; t < frames; t += (t < 2 * latency ? 1 : stride)) {
            const double e = std::fabs(whole[static_cast<size_t>(t)] - directOutput(h, x, latency, t));
            if (!(e <= worst))
                worst = e, worstAt = t;
        }
        EXPECT_LE(worst, bound) << "at frame " << worstAt;

        for (uint32_t split = 0; split < 2; ++split) {
            SCOPED_TRACE(split);
            EXPECT_TRUE(sameBits(filter(conv, in, out, splitInto(frames, c.baseBlock, 30 + seed + split)), whole));
        }
        ++seed;
    }
}

TEST(QWELTConvolution, ConstantInputGivesTheSteadyOutputFromTheFirstFrame)
{
    struct Case { const char* what; int32_t taps; double level; };
    const Case cases[] = {
        {"one run", 518, 0.75},
        {"two runs", 1000, -0.5},
        {"four runs", 44100, 1e-3},
    };
    std::unique_ptr<QWELTContext> context(new QWELTContext());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<double> h = noise(c.taps, 1.0, 40);
        PooledSignal taps(context.get(), c.taps);
        taps.set(h);
        const QWELTImpulseChunk chain{context.get(), taps.handle, c.taps, nullptr};
        QWELTConvolution conv;
        ASSERT_TRUE(conv.build(context.get(), 128, c.taps, &chain));
        double sum = 0.0;
        for (double v : h)
            sum += v;
        const int32_t frames = 20000;
        PooledSignal in(context.get(), frames), out(context.get(), frames);
        in.set(std::vector<double>(frames, c.level));
        // Twice: a reset in the middle of a stream primes it afresh.
        for (int round = 0; round < 2; ++round) {
            const std::vector<double> y = filter(conv, in, out, splitInto(frames, 128, 50 + round));
            const double bound = kRelativeError * sumAbs(h) * std::fabs(c.level);
            for (int32_t t = 0; t < frames; ++t)
                ASSERT_NEAR(y[static_cast<size_t>(t)], c.level * sum, bound) << "frame " << t;
        }
    }
}

TEST(QWELTConvolution, ChainInPiecesEqualsOneChunkAndEndsAtTheTapCount)
{
    std::unique_ptr<QWELTContext> context(new QWELTContext());
    const int32_t taps = 1000;
    const std::vector<double> h = noise(taps, 1.0, 60);
    PooledSignal whole(context.get(), taps);
    whole.set(h);
    // The same taps cut where no partition ends, one chunk of a single tap among them.
    PooledSignal p0(context.get(), 300), p1(context.get(), 1), p2(context.get(), taps - 301);
    p0.set(std::vector<double>(h.begin(), h.begin() + 300));
    p1.set(std::vector<double>(h.begin() + 300, h.begin() + 301));
    p2.set(std::vector<double>(h.begin() + 301, h.end()));
    const QWELTImpulseChunk c2{context.get(), p2.handle, taps - 301, nullptr};
    const QWELTImpulseChunk c1{context.get(), p1.handle, 1, &c2};
    const QWELTImpulseChunk empty{context.get(), p0.handle, 0, &c1};
    const QWELTImpulseChunk c0{context.get(), p0.handle, 300, &empty};
    const QWELTImpulseChunk one{context.get(), whole.handle, taps, nullptr};

    const int32_t frames = 3000;
    PooledSignal in(context.get(), frames), out(context.get(), frames);
    in.set(noise(frames, 1.0, 61));
    const std::vector<int32_t> parts = wholeBlocks(frames, 128);

    QWELTConvolution a, b;
    ASSERT_TRUE(a.build(context.get(), 128, taps, &one));
    ASSERT_TRUE(b.build(context.get(), 128, taps, &c0));
    const std::vector<double> ya = filter(a, in, out, parts);
    EXPECT_TRUE(sameBits(filter(b, in, out, parts), ya));

    // Asked for 700 taps of the 1000-tap chain: the same as a chain that ends at 700.
    const QWELTImpulseChunk shortChain{context.get(), whole.handle, 700, nullptr};
    QWELTConvolution c, d;
    ASSERT_TRUE(c.build(context.get(), 128, 700, &one));
    ASSERT_TRUE(d.build(context.get(), 128, 700, &shortChain));
    EXPECT_TRUE(sameBits(filter(c, in, out, parts), filter(d, in, out, parts)));
    // Asked for more than the chain holds: the rest are zeros.
    QWELTConvolution e;
    ASSERT_TRUE(e.build(context.get(), 128, 1500, &one));
    const std::vector<double> ye = filter(e, in, out, parts);
    for (int32_t t = 0; t < frames; ++t)
        ASSERT_NEAR(ye[static_cast<size_t>(t)], ya[static_cast<size_t>(t)], kRelativeError * sumAbs(h)) << t;
}

TEST(QWELTConvolution, AChainCutsTapsIntoChunksEveryHandleReaches)
{
    struct Case { const char* what; int32_t taps; std::vector<int32_t> chunks; };
    const Case cases[] = {
        {"none", 0, {}},
        {"one tap", 1, {1}},
        {"as many as a handle reaches", 65535, {65535}},
        {"one more", 65536, {65535, 1}},
        {"100000", 100000, {65535, 34465}},
        {"three chunks", 140000, {65535, 65535, 8930}},
    };
    std::unique_ptr<QWELTContext> context(new QWELTContext());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<double> h = noise(c.taps, 1.0, 100);
        QWELTImpulseChain chain;
        ASSERT_TRUE(chain.fill(context.get(), h.data(), c.taps));
        std::vector<int32_t> sizes;
        std::vector<double> joined;
        for (const QWELTImpulseChunk* k = chain.first(); k != nullptr; k = k->next) {
            EXPECT_EQ(k->context, context.get());
            sizes.push_back(k->frames);
            const double* data = context->resolve(k->samples);
            joined.insert(joined.end(), data, data + k->frames);
            // The chunk's last tap, and its end, have handles of their own.
            EXPECT_NE(advanceHandle(k->samples, k->frames), kQWELTNoBuffer);
        }
        EXPECT_EQ(sizes, c.chunks);
        EXPECT_TRUE(sameBits(joined, h));
    }
    // Every buffer went back: the chain above, and a second fill over a first.
    QWELTImpulseChain twice;
    const std::vector<double> h = noise(70000, 1.0, 101);
    ASSERT_TRUE(twice.fill(context.get(), h.data(), 70000));
    ASSERT_TRUE(twice.fill(context.get(), h.data(), 70000));
    twice.release();
    EXPECT_EQ(freeSlotCount(*context), QWELTContext::kSlotCount);
}

TEST(QWELTConvolution, ResponsesLongerThanOneBufferRunAsAChainOfChunks)
{
    // 100,000 taps behind a base block of 16384: one run of 7 partitions of order 14, fed from
    // two chunks, the input in blocks of the base block's length, each a buffer of its own.
    constexpr int32_t kBlock = 16384, kTaps = 100000, kBlocks = 9;
    std::unique_ptr<QWELTContext> context(new QWELTContext());
    const std::vector<double> h = noise(kTaps, 1.0, 110);
    QWELTImpulseChain chain;
    ASSERT_TRUE(chain.fill(context.get(), h.data(), kTaps));
    ASSERT_EQ(chain.chunkCount(), 2);
    QWELTConvolution conv;
    ASSERT_TRUE(conv.build(context.get(), kBlock, kTaps, chain.first()));
    EXPECT_EQ(describe(planOf(conv)), describe({{14, 7}}));
    ASSERT_EQ(conv.latency(), kBlock);

    const std::vector<double> x = noise(kBlock * kBlocks, 1.0, 111);
    std::vector<double> y;
    PooledSignal in(context.get(), kBlock), out(context.get(), kBlock);
    conv.requestReset();
    for (int32_t b = 0; b < kBlocks; ++b) {
        in.set(std::vector<double>(x.begin() + b * kBlock, x.begin() + (b + 1) * kBlock));
        conv.process(in.handle, out.handle, kBlock);
        const std::vector<double> block = out.get();
        y.insert(y.end(), block.begin(), block.end());
    }
    // A comb through every block, the first frames of each included, against the direct sum.
    const double bound = kRelativeError * sumAbs(h);
    double worst = 0.0;
    int32_t worstAt = -1;
    for (int32_t t = 0; t < kBlock * kBlocks;) {
        const double e = std::fabs(y[static_cast<size_t>(t)] - directOutput(h, x, kBlock, t));
        if (!(e <= worst))
            worst = e, worstAt = t;
        const int32_t nextBlock = (t / kBlock + 1) * kBlock;
        t = t % kBlock < 4 ? t + 1 : std::min(t + 97, nextBlock);
    }
    EXPECT_LE(worst, bound) << "at frame " << worstAt;
}

TEST(QWELTConvolution, WithoutSegmentsWritesZeros)
{
    struct Case { const char* what; int32_t baseBlock; int32_t taps; };
    const Case cases[] = {
        {"base block above 16384", 32768, 1000},
        {"base block below 32", 16, 1000},
        {"no taps", 128, 0},
    };
    std::unique_ptr<QWELTContext> context(new QWELTContext());
    PooledSignal taps(context.get(), 1000);
    taps.set(noise(1000, 1.0, 70));
    const QWELTImpulseChunk chain{context.get(), taps.handle, 1000, nullptr};
    PooledSignal in(context.get(), 700), out(context.get(), 700);
    in.set(noise(700, 1.0, 71));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QWELTConvolution conv;
        ASSERT_TRUE(conv.build(context.get(), c.baseBlock, c.taps, &chain));
        EXPECT_EQ(conv.segmentCount(), 0);
        EXPECT_EQ(conv.latency(), 0);
        EXPECT_TRUE(sameBits(filter(conv, in, out, {1, 99, 600}), std::vector<double>(700, 0.0)));
    }
}

TEST(QWELTConvolution, BuildThatRunsOutOfMemoryLeavesNoSegmentsAndNoSlots)
{
    // Fail the first, second, ... request of the slots' heap, then of the framework's (the
    // workspace, its map node, plan records, segments, nodes), until a build meets none.
    for (Heap heap : {Heap::slots, Heap::framework}) {
        SCOPED_TRACE(heap == Heap::slots ? "slots" : "framework");
        bool built = false;
        for (int n = 0; !built && n < 400; ++n) {
            SCOPED_TRACE(n);
            built = buildWithFailure(heap, n);
        }
        EXPECT_TRUE(built);
    }

    // Taps in a buffer of another context are refused, not read through a foreign handle.
    const int32_t taps = 1000;
    std::unique_ptr<QWELTContext> mine(new QWELTContext()), other(new QWELTContext());
    PooledSignal foreign(other.get(), taps);
    const QWELTImpulseChunk chain{other.get(), foreign.handle, taps, nullptr};
    QWELTConvolution conv;
    EXPECT_FALSE(conv.build(mine.get(), 128, taps, &chain));
    EXPECT_EQ(conv.segmentCount(), 0);
}

TEST(QWELTConvolution, ProcessingAllocatesAndLocksNothing)
{
    std::unique_ptr<QWELTContext> context(new QWELTContext());
    const int32_t taps = 44100, block = 512, blocks = 200;   // past two blocks of order 13
    PooledSignal t(context.get(), taps);
    t.set(noise(taps, 1.0, 90));
    const QWELTImpulseChunk chain{context.get(), t.handle, taps, nullptr};
    QWELTConvolution left, right;
    ASSERT_TRUE(left.build(context.get(), 128, taps, &chain));
    ASSERT_TRUE(right.build(context.get(), 128, taps, &chain));
    PooledSignal in(context.get(), block), outL(context.get(), block), outR(context.get(), block);
    in.set(noise(block, 1.0, 91));
    const int records = context->callRecords;

    pwtest::libcAllocations = 0;
    pwtest::libcLocks = 0;
    pwtest::libcCounting = true;
    for (int b = 0; b < blocks; ++b) {
        if (b == blocks / 2) {
            left.requestReset();
            right.requestReset();
        }
        left.process(in.handle, outL.handle, block);
        right.process(in.handle, outR.handle, block);
    }
    pwtest::libcCounting = false;
    EXPECT_EQ(context->callRecords, records);
    EXPECT_EQ(context->failedAcquires.load(), 0);
    EXPECT_EQ(context->refusedCalls.load(), 0);
#if PW_COUNTS_LIBC
    EXPECT_EQ(pwtest::libcAllocations.load(), 0);
    EXPECT_EQ(pwtest::libcLocks.load(), 0);
#endif
}
