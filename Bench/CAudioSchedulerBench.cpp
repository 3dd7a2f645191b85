// The step loop of the process graph on a pass-through graph: an external input, one
// process copying its channels to its output, and a sink reading them (2 and 8 channels).
// Each 512-frame block is fed as spans of 1, 16, 64 or 512 frames, one span per channel and
// step; "flat" feeds the process from one input, "summed" from two inputs whose channels the
// scheduler adds. Beside it a plain loop does the same data movement (copy, and for summed
// the add) over 512 frames. After the runs a table gives ns per block and per step and the
// ratio to the loop, and the allocations and locks counted over 64 blocks after the first
// (target: 0 each).

#include <benchmark/benchmark.h>

#include <pthread.h>

#include <atomic>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "Audio/Graph/CAudioProcessBase.h"
#include "Audio/Kernels/QWELTContext.h"
#include "Audio/Kernels/QWELTKernels.h"
#include "GraphBenchSupport.h"
#include "RatioReporter.h"
#include "Support/LibcCountingHooks.h"

using namespace brv;

namespace {

constexpr int kBlock = 512;

class Pass : public CAudioProcessBase
{
public:
    Pass(QWELTContext* ctx, int channels)
    {
        context = ctx;
        outputChannelCount = channels;
        for (int c = 0; c < channels; ++c)
            outputChannels[c].tag = c;
    }
    void process() override
    {
        while (nextStep()) {
            for (int k = 0; k < mainPort->channelCount; ++k) {
                const QWELTBufferHandle out = context->acquireBuffer(stepFrames * 8);
                context->run(kQWELT_copy, stepFrames, 0.0, out, mainPort->channelSources[k]->buffer);
                appendOutput(k, out, stepFrames);
            }
            time += stepFrames / sampleRate;
            if (stepDone())
                break;
        }
    }
};

using bench::Sink;

/// The graph and its feeders.
struct Graph
{
    Graph(int channels, int inputs) : pass(&context, channels), sink(&context)
    {
        CAudioChannelRec layout[32];
        for (int c = 0; c < channels; ++c)
            layout[c].tag = c;
        for (int i = 0; i < inputs; ++i) {
            CAudioStream* stream = pass.openExternalInput(0, 0, 0.0)->appendStream(44100.0);
            stream->layOut(layout, channels);
            streams.push_back(stream);
        }
        pass.connectOutput(&sink, 0, 0);
    }
    /// One 512-frame block fed as spans of step frames.
    void block(int step)
    {
        for (int done = 0; done < kBlock; done += step) {
            for (CAudioStream* stream : streams) {
                for (int q = 0; q < stream->queueCount; ++q) {
                    const QWELTBufferHandle b = context.acquireBuffer(step * 8);
                    context.run(kQWELT_fillc, step, 0.25, b);
                    if (!stream->queues[q]->append(b, step))
                        context.releaseBuffer(b);
                }
            }
            pass.run();
            sink.run();
        }
    }
    QWELTContext context;
    Pass pass;
    Sink sink;
    std::vector<CAudioStream*> streams;
};

void graphBench(benchmark::State& state, int channels, int step, int inputs)
{
    Graph graph(channels, inputs);
    graph.block(step);
    for (auto _ : state) {
        graph.block(step);
        benchmark::DoNotOptimize(graph.sink.checksum);
    }
}

void loopBench(benchmark::State& state, int channels, int inputs)
{
    std::vector<double> in(static_cast<size_t>(kBlock * channels * inputs), 0.25);
    std::vector<double> mid(static_cast<size_t>(kBlock * channels));
    double checksum = 0.0;
    for (auto _ : state) {
        for (int c = 0; c < channels; ++c) {
            const double* a = &in[static_cast<size_t>(c * kBlock)];
            double* m = &mid[static_cast<size_t>(c * kBlock)];
            if (inputs == 1) {
                for (int t = 0; t < kBlock; ++t)
                    m[t] = a[t];
            } else {
                const double* b = &in[static_cast<size_t>((channels + c) * kBlock)];
                for (int t = 0; t < kBlock; ++t)
                    m[t] = a[t] + b[t];
            }
            checksum += m[0];
        }
        benchmark::DoNotOptimize(checksum);
        benchmark::ClobberMemory();
    }
}

std::string graphName(const char* form, int channels, int step)
{
    return std::string("graph/") + form + "/" + std::to_string(channels) + "ch/step" + std::to_string(step);
}

std::string loopName(const char* form, int channels)
{
    return std::string("loop/") + form + "/" + std::to_string(channels) + "ch";
}

} // namespace

int main(int argc, char** argv)
{
    const int steps[] = {1, 16, 64, 512};
    const struct { const char* name; int inputs; } forms[] = {{"flat", 1}, {"summed", 2}};
    for (const auto& form : forms)
        for (int channels : {2, 8}) {
            for (int step : steps)
                benchmark::RegisterBenchmark(graphName(form.name, channels, step).c_str(), graphBench, channels, step,
                                             form.inputs)->Unit(benchmark::kNanosecond);
            benchmark::RegisterBenchmark(loopName(form.name, channels).c_str(), loopBench, channels, form.inputs)
                ->Unit(benchmark::kNanosecond);
        }
    brv::bench::RatioReporter reporter;
    if (!brv::bench::runBenchmarks(argc, argv, reporter))
        return 1;

    std::printf("\n%-8s %4s %6s %14s %12s %12s %8s\n", "form", "ch", "step", "ns/block", "ns/step", "loop", "ratio");
    for (const auto& form : forms)
        for (int channels : {2, 8})
            for (int step : steps) {
                auto g = reporter.nsPerRun.find(graphName(form.name, channels, step));
                auto l = reporter.nsPerRun.find(loopName(form.name, channels));
                if (g == reporter.nsPerRun.end() || l == reporter.nsPerRun.end())
                    continue;
                std::printf("%-8s %4d %6d %14.1f %12.2f %12.1f %8.2f\n", form.name, channels, step, g->second,
                            g->second / (kBlock / step), l->second, g->second / l->second);
            }

    std::printf("\n%-8s %4s %6s %12s %6s\n", "form", "ch", "step", "allocations", "locks");
    for (const auto& form : forms)
        for (int channels : {2, 8})
            for (int step : steps) {
                Graph graph(channels, form.inputs);
                graph.block(step);   // the first block sizes slots and call records
                pwtest::libcAllocations = 0;
                pwtest::libcLocks = 0;
                pwtest::libcCounting = true;
                for (int b = 0; b < 64; ++b)
                    graph.block(step);
                pwtest::libcCounting = false;
                std::printf("%-8s %4d %6d %12d %6d\n", form.name, channels, step, pwtest::libcAllocations.load(), pwtest::libcLocks.load());
            }
    return 0;
}
