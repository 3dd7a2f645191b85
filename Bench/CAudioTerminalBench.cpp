// The terminal module template's step loop on a gain module (one kernel per channel): an
// external input, the terminal with one module per channel, and a sink, at 2 and 8
// channels, each 512-frame block fed as spans of 64 or 512 frames. Beside it a plain loop
// scales the same frames. After the runs a table gives ns per block and the ratio to the
// loop, and the allocations and locks counted over 64 blocks after the first (target: 0).

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "Audio/Graph/CAudioProcessTerminal.h"
#include "Audio/Kernels/QWELTContext.h"
#include "Audio/Kernels/QWELTKernels.h"
#include "GraphBenchSupport.h"
#include "RatioReporter.h"
#include "Support/LibcCountingHooks.h"

using namespace brv;

namespace {

constexpr int kBlock = 512;

class GainModule : public CAudioModule
{
public:
    void processStep()
    {
        for (int k = 0; k < outputCount; ++k)
            context->run(kQWELT_mulc, stepFrames, 0.5, takeOutputBuffer(k), inputBuffer(k));
    }
};

class Gain : public CAudioProcessTerminal<GainModule>
{
};

using bench::Sink;

struct Graph
{
    explicit Graph(int channels) : sink(&context)
    {
        gain.context = &context;
        (void)gain.init();
        CAudioChannelRec layout[32];
        for (int c = 0; c < channels; ++c)
            layout[c].tag = c;
        stream = gain.openExternalInput(0, 0, 0.0)->appendStream(44100.0);
        stream->layOut(layout, channels);
        gain.connectOutput(&sink, 0, 0);
    }
    void block(int step)
    {
        for (int done = 0; done < kBlock; done += step) {
            for (int q = 0; q < stream->queueCount; ++q) {
                const QWELTBufferHandle b = context.acquireBuffer(step * 8);
                context.run(kQWELT_fillc, step, 0.25, b);
                if (!stream->queues[q]->append(b, step))
                    context.releaseBuffer(b);
            }
            gain.run();
            sink.run();
        }
    }
    QWELTContext context;
    Gain gain;
    Sink sink;
    CAudioStream* stream = nullptr;
};

void terminalBench(benchmark::State& state, int channels, int step)
{
    Graph graph(channels);
    graph.block(step);
    for (auto _ : state) {
        graph.block(step);
        benchmark::DoNotOptimize(graph.sink.checksum);
    }
}

void loopBench(benchmark::State& state, int channels)
{
    std::vector<double> in(static_cast<size_t>(kBlock * channels), 0.25);
    std::vector<double> out(in.size());
    double checksum = 0.0;
    for (auto _ : state) {
        for (size_t t = 0; t < in.size(); ++t)
            out[t] = in[t] * 0.5;
        checksum += out[0];
        benchmark::DoNotOptimize(checksum);
        benchmark::ClobberMemory();
    }
}

std::string terminalName(int channels, int step)
{
    return "terminal/" + std::to_string(channels) + "ch/step" + std::to_string(step);
}

std::string loopName(int channels)
{
    return "loop/" + std::to_string(channels) + "ch";
}

} // namespace

int main(int argc, char** argv)
{
    const int steps[] = {64, 512};
    for (int channels : {2, 8}) {
        for (int step : steps)
            benchmark::RegisterBenchmark(terminalName(channels, step).c_str(), terminalBench, channels, step)
                ->Unit(benchmark::kNanosecond);
        benchmark::RegisterBenchmark(loopName(channels).c_str(), loopBench, channels)->Unit(benchmark::kNanosecond);
    }
    brv::bench::RatioReporter reporter;
    if (!brv::bench::runBenchmarks(argc, argv, reporter))
        return 1;

    std::printf("\n%4s %6s %14s %12s %8s\n", "ch", "step", "ns/block", "loop", "ratio");
    for (int channels : {2, 8})
        for (int step : steps) {
            auto t = reporter.nsPerRun.find(terminalName(channels, step));
            auto l = reporter.nsPerRun.find(loopName(channels));
            if (t == reporter.nsPerRun.end() || l == reporter.nsPerRun.end())
                continue;
            std::printf("%4d %6d %14.1f %12.1f %8.2f\n", channels, step, t->second, l->second, t->second / l->second);
        }

    std::printf("\n%4s %6s %12s %6s\n", "ch", "step", "allocations", "locks");
    for (int channels : {2, 8})
        for (int step : steps) {
            Graph graph(channels);
            graph.block(step);   // the first block makes the modules and sizes the slots
            pwtest::libcAllocations = 0;
            pwtest::libcLocks = 0;
            pwtest::libcCounting = true;
            for (int b = 0; b < 64; ++b)
                graph.block(step);
            pwtest::libcCounting = false;
            std::printf("%4d %6d %12d %6d\n", channels, step, pwtest::libcAllocations.load(),
                        pwtest::libcLocks.load());
        }
    return 0;
}
