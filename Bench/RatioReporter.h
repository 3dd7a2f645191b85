#pragma once

// The benchmarks that print a kernel-to-loop ratio table share this reporter.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "Audio/Kernels/CodePath.h"

namespace brv::bench {

// Collects ns per iteration by name while printing as usual. With repetitions
// (--benchmark_repetitions) it keeps each benchmark's fastest one: on a shared machine the
// slower ones measure the neighbours' load, not the code. With cpuTime it keeps the thread's
// processor time instead of the wall-clock time, which a neighbour's preemption does not
// lengthen.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    explicit RatioReporter(bool cpuTime = false) : ConsoleReporter(outputOptions()), useCpuTime(cpuTime) {}

    /// Colour for a terminal only. A reporter handed to the library keeps the options it was
    /// made with whatever --benchmark_color says, so the choice is made here.
    static OutputOptions outputOptions() { return isatty(STDOUT_FILENO) ? OO_Defaults : OO_Tabular; }

    void ReportRuns(const std::vector<Run>& reports) override
    {
        for (const Run& run : reports) {
            if (run.error_occurred || run.run_type != Run::RT_Iteration)
                continue;
            const std::string name = run.run_name.str();
            const double ns = useCpuTime ? run.GetAdjustedCPUTime() : run.GetAdjustedRealTime();
            auto found = nsPerRun.find(name);
            if (found == nsPerRun.end() || ns < found->second)
                nsPerRun[name] = ns;
        }
        ConsoleReporter::ReportRuns(reports);
    }
    std::map<std::string, double> nsPerRun;
    bool useCpuTime = false;
};

/// Runs run() with the kernels' AVX-512 builds set aside: the AVX builds run where start-up
/// chose the AVX-512 ones (a kernel table's "avx" column).
template <class Run>
void withoutAvx512(Run run)
{
    const int32_t avx512 = g_codePathAvx512;
    g_codePathAvx512 = 0;
    run();
    g_codePathAvx512 = avx512;
}

/// A kernel table's "avx" column: ns per frame of run name over frames frames, 12 wide, or a
/// dash where it did not run.
inline std::string avxColumn(const RatioReporter& reporter, const std::string& name, int frames)
{
    char text[32] = "           -";
    auto found = reporter.nsPerRun.find(name);
    if (found != reporter.nsPerRun.end())
        std::snprintf(text, sizeof text, "%12.3f", found->second / frames);
    return text;
}

/// Runs the registered benchmarks under the command line's options, printing through
/// reporter; false when the command line holds an option the library does not know.
inline bool runBenchmarks(int& argc, char** argv, benchmark::BenchmarkReporter& reporter)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return false;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return true;
}

} // namespace brv::bench
