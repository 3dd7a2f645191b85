// pwhost's streaming render: the time per second of audio of a long file beside that of a
// short one (the reference), and the peak resident size of each. A render that held the
// whole file would grow in memory with the length and slow down as it pages; streaming keeps
// both flat, so the ratio stays near 1 (the goal: within 1.1).

#include <benchmark/benchmark.h>
#include <sndfile.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "RatioReporter.h"

namespace {

constexpr int kRate = 48000;
// Long enough that loading the plug-in (some 50 ms) does not weigh on the short file's figure.
constexpr int kShortSeconds = 30;
constexpr int kLongSeconds = 300;

std::string g_folder;
long g_peakKiB[2] = {0, 0};

void writeFile(const std::string& path, int seconds)
{
    SF_INFO info{};
    info.samplerate = kRate;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    std::vector<double> block(2 * kRate);
    for (int s = 0; s < seconds; ++s) {
        for (int i = 0; i < kRate; ++i)
            block[2 * i] = block[2 * i + 1] = 0.25 * std::sin(2.0 * M_PI * 110.0 * i / kRate) * ((i / 6000) % 2);
        sf_writef_double(file, block.data(), kRate);
    }
    sf_close(file);
}

/// Wall time of one render of path, in seconds; peakKiB takes the child's peak size.
double render(const std::string& path, long& peakKiB)
{
    const std::string out = g_folder + "/out.wav";
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0) {
        if (std::freopen("/dev/null", "w", stdout) == nullptr)
            _exit(126);
        execl(PW_PWHOST_PATH, PW_PWHOST_PATH, "render", PW_PLUGIN_PATH, path.c_str(), out.c_str(), nullptr);
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    peakKiB = usage.ru_maxrss;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Manual time per second of audio, so that the two lengths compare directly.
void renderBench(benchmark::State& state, int seconds, int slot)
{
    const std::string path = g_folder + "/in-" + std::to_string(seconds) + ".wav";
    for (auto _ : state)
        state.SetIterationTime(render(path, g_peakKiB[slot]) / seconds);
}

} // namespace

int main(int argc, char** argv)
{
    char pattern[] = "/tmp/pwhost-bench-XXXXXX";
    if (mkdtemp(pattern) == nullptr)
        return 1;
    g_folder = pattern;
    writeFile(g_folder + "/in-" + std::to_string(kShortSeconds) + ".wav", kShortSeconds);
    writeFile(g_folder + "/in-" + std::to_string(kLongSeconds) + ".wav", kLongSeconds);
    benchmark::RegisterBenchmark("render/short", renderBench, kShortSeconds, 0)
        ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
    benchmark::RegisterBenchmark("render/long", renderBench, kLongSeconds, 1)
        ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);
    // The reporter's times are in each benchmark's unit: milliseconds here.
    brv::bench::RatioReporter reporter;
    const bool ran = brv::bench::runBenchmarks(argc, argv, reporter);
    std::system(("rm -rf '" + g_folder + "'").c_str());
    if (!ran)
        return 1;
    auto shortRun = reporter.nsPerRun.find("render/short/iterations:5/manual_time");
    auto longRun = reporter.nsPerRun.find("render/long/iterations:2/manual_time");
    if (shortRun != reporter.nsPerRun.end() && longRun != reporter.nsPerRun.end())
        std::printf("\nper second of audio: %d s file %.2f ms, %d s file %.2f ms, ratio %.2f (goal: at most 1.1)\n"
                    "peak resident size: %ld KiB and %ld KiB\n",
                    kShortSeconds, shortRun->second, kLongSeconds, longRun->second,
                    longRun->second / shortRun->second, g_peakKiB[0], g_peakKiB[1]);
    return 0;
}
