// The decimator and the interpolator at block 512, stereo: ns per host block and per input
// frame of each in a small graph (external input, the process, a sink), beside a plain loop
// doing the same copying over the same frames, and the ratio. The decimator runs with an
// even input latency and with an odd one (a one-sample delay line a channel). Last, the
// allocations and locks counted over 64 blocks after the first four (target: 0 each). The
// figures include the graph around the process: the producer's fill, the step set-up,
// handing spans on and the sink's reading.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "Audio/Graph/CAudioProcessBase.h"
#include "Audio/Graph/CAudioStream.h"
#include "Audio/Kernels/QWELTContext.h"
#include "Audio/Kernels/QWELTKernels.h"
#include "Audio/Modules/CModDecimator.h"
#include "Audio/Modules/CModInterpolator.h"
#include "RatioReporter.h"
#include "Support/LibcCountingHooks.h"

using namespace brv;

namespace {

constexpr int kBlock = 512;
constexpr int kChannels = 2;

class Sink : public CAudioProcessBase
{
public:
    explicit Sink(QWELTContext* ctx) { context = ctx; }
    void process() override
    {
        while (nextStep()) {
            for (int k = 0; k < mainPort->channelCount; ++k)
                checksum += context->resolve(mainPort->channelSources[k]->buffer)[0];
            time += stepFrames / sampleRate;
            if (stepDone())
                break;
        }
    }
    double checksum = 0.0;
};

struct Rig
{
    Rig(CAudioProcessBase* made, int latency) : process(made), sink(&context)
    {
        process->context = &context;
        (void)process->init();
        CAudioChannelRec layout[kChannels];
        for (int c = 0; c < kChannels; ++c) {
            layout[c].tag = c;
            layout[c].latency = latency;
        }
        stream = process->openExternalInput(0, 0, 0.0)->appendStream(44100.0);
        stream->layOut(layout, kChannels);
        process->connectOutput(&sink, 0, 0);
    }
    void block()
    {
        for (int q = 0; q < stream->queueCount; ++q) {
            const QWELTBufferHandle b = context.acquireBuffer(kBlock * 8);
            context.run(kQWELT_fillc, kBlock, 0.25 + 0.125 * q, b);
            if (!stream->queues[q]->append(b, kBlock))
                context.releaseBuffer(b);
        }
        process->run();
        sink.run();
    }
    QWELTContext context;
    std::unique_ptr<CAudioProcessBase> process;
    Sink sink;
    CAudioStream* stream = nullptr;
};

struct Case
{
    const char* name;
    bool decimates;
    int latency;
};

const Case kCases[] = {
    {"decimator", true, 6},
    {"decimator-odd", true, 5},
    {"interpolator", false, 6},
};

std::unique_ptr<Rig> makeRig(const Case& c)
{
    if (c.decimates)
        return std::make_unique<Rig>(new CModDecimator(), c.latency);
    return std::make_unique<Rig>(new CModInterpolator(), c.latency);
}

void processBench(benchmark::State& state, const Case* c)
{
    std::unique_ptr<Rig> rig = makeRig(*c);
    for (int b = 0; b < 4; ++b)
        rig->block();
    for (auto _ : state)
        rig->block();
    benchmark::DoNotOptimize(rig->sink.checksum);
}

/// The plain loop: the producer's fill and the same copying, per channel.
void loopBench(benchmark::State& state, const Case* c)
{
    std::vector<double> in(kBlock), out(2 * kBlock), delayed(kBlock);
    double last[kChannels] = {};
    for (auto _ : state) {
        for (int q = 0; q < kChannels; ++q) {
            for (int t = 0; t < kBlock; ++t)
                in[static_cast<size_t>(t)] = 0.25 + 0.125 * q;
            const double* src = in.data();
            if (c->decimates && (c->latency & 1) != 0) {
                delayed[0] = last[q];
                for (int t = 1; t < kBlock; ++t)
                    delayed[static_cast<size_t>(t)] = in[static_cast<size_t>(t - 1)];
                last[q] = in[kBlock - 1];
                src = delayed.data();
            }
            if (c->decimates) {
                for (int k = 0; k < kBlock / 2; ++k)
                    out[static_cast<size_t>(k)] = src[2 * k];
            } else {
                for (int k = 0; k < kBlock; ++k) {
                    out[static_cast<size_t>(2 * k)] = 2.0 * src[k];
                    out[static_cast<size_t>(2 * k + 1)] = 0.0;
                }
            }
            benchmark::DoNotOptimize(out.data());
            benchmark::ClobberMemory();
        }
    }
}

std::string processName(const Case& c) { return std::string("process/") + c.name; }
std::string loopName(const Case& c) { return std::string("loop/") + c.name; }

} // namespace

int main(int argc, char** argv)
{
    for (const Case& c : kCases) {
        benchmark::RegisterBenchmark(processName(c).c_str(), processBench, &c)->Unit(benchmark::kNanosecond);
        benchmark::RegisterBenchmark(loopName(c).c_str(), loopBench, &c)->Unit(benchmark::kNanosecond);
    }
    brv::bench::RatioReporter reporter;
    if (!brv::bench::runBenchmarks(argc, argv, reporter))
        return 1;

    std::printf("\n%-16s %12s %12s %12s %8s %12s %6s\n", "stereo, 512", "ns/block", "ns/frame", "loop",
                "ratio", "allocations", "locks");
    for (const Case& c : kCases) {
        auto p = reporter.nsPerRun.find(processName(c));
        auto l = reporter.nsPerRun.find(loopName(c));
        if (p == reporter.nsPerRun.end() || l == reporter.nsPerRun.end())
            continue;
        std::unique_ptr<Rig> rig = makeRig(c);
        for (int b = 0; b < 4; ++b)
            rig->block();
        pwtest::libcAllocations = 0;
        pwtest::libcLocks = 0;
        pwtest::libcCounting = true;
        for (int b = 0; b < 64; ++b)
            rig->block();
        pwtest::libcCounting = false;
        std::printf("%-16s %12.1f %12.3f %12.1f %8.2f %12d %6d\n", c.name, p->second, p->second / kBlock, l->second,
                    p->second / l->second, pwtest::libcAllocations.load(), pwtest::libcLocks.load());
    }
    return 0;
}
