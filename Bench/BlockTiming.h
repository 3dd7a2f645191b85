#pragma once

// What the convolution benchmarks share: block times in this thread's processor time, and
// the plain reference they are measured beside, a direct convolution of the same taps.

#include <time.h>

#include <algorithm>
#include <vector>

namespace brv::bench {

/// This thread's processor time in ns: a block preempted by the neighbours' load does not
/// count that wait.
inline double threadNs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return 1e9 * static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec);
}

struct CpuFigures
{
    double meanNs = 0.0;    // per block, over whole periods
    double worstNs = 0.0;   // the slowest block
};

/// Passes over two periods (in blocks) of the longest partition, whose work all falls in one
/// block: the mean block, and the slowest block of a pass taken as the least over five
/// passes, since a spike that one pass alone shows is the machine's and the block every pass
/// shows is the code's. rig.block() runs one block.
template <typename Rig>
CpuFigures measureBlocks(Rig& rig, int period)
{
    const int blocks = std::max(16, 2 * period);
    CpuFigures f;
    double total = 0.0;
    for (int pass = 0; pass < 5; ++pass) {
        double worst = 0.0;
        for (int b = 0; b < blocks; ++b) {
            const double start = threadNs();
            rig.block();
            const double ns = threadNs() - start;
            total += ns;
            worst = std::max(worst, ns);
        }
        f.worstNs = pass == 0 ? worst : std::min(f.worstNs, worst);
    }
    f.meanNs = total / (5.0 * blocks);
    return f;
}

/// The plain reference: per channel y[n] = sum h[k]·x[n − k] over a history of the last
/// taps − 1 frames, the same input block every time.
struct DirectConvolver
{
    DirectConvolver(std::vector<double> taps, std::vector<std::vector<double>> inputs)
        : h(std::move(taps)), in(std::move(inputs)), line(in.size()), out(in.size())
    {
        for (size_t c = 0; c < in.size(); ++c) {
            line[c].assign(h.size() - 1 + in[c].size(), 0.0);
            out[c].assign(in[c].size(), 0.0);
        }
    }

    void block()
    {
        const int taps = static_cast<int>(h.size());
        for (size_t c = 0; c < in.size(); ++c) {
            const int frames = static_cast<int>(in[c].size());
            double* l = line[c].data();
            std::copy(l + frames, l + frames + taps - 1, l);
            std::copy(in[c].begin(), in[c].end(), l + taps - 1);
            for (int n = 0; n < frames; ++n) {
                const double* x = l + n + taps - 1;
                double sum = 0.0;
                for (int k = 0; k < taps; ++k)
                    sum += h[static_cast<size_t>(k)] * x[-k];
                out[c][static_cast<size_t>(n)] = sum;
            }
        }
    }

    std::vector<double> h;
    std::vector<std::vector<double>> in;
    std::vector<std::vector<double>> line;   // taps − 1 old frames, then the block
    std::vector<std::vector<double>> out;
};

} // namespace brv::bench
