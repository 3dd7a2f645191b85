// A paste into a text field of the paragraph model: lines of 3 characters, 256 KiB, 1 MiB and
// 4 MiB of them, from the in-memory clipboard into one paragraph, beside a plain reference loop
// that splits the same text into a vector of strings. Target: the paste stays linear (its ns
// per byte near the same at every size; a larger text misses the caches more); its ratio to the reference and the heap bytes the pasted
// text holds (C library heap and framework allocator), per pasted byte, are printed. The wrapper has
// no font: the figures are those of the editing model, not of glyph layout (TextViewBench
// measures that). Figures are from a shared, loaded machine: each benchmark keeps its
// fastest repetition.

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "Core/App/CClipboard.h"
#include "Core/Base/CAllocator.h"
#include "RatioReporter.h"
#include "UI/Text/CTextWrapper.h"

using namespace brv;

namespace {

/// size bytes of "abc\n" lines.
std::string linesOf(size_t size)
{
    std::string text;
    text.reserve(size);
    while (text.size() < size)
        text += "abc\n";
    return text;
}

/// A fresh empty field with the caret in it, the clipboard pasted into it.
std::unique_ptr<CTextWrapper> pasted()
{
    auto wrapper = std::make_unique<CTextWrapper>(nullptr);
    wrapper->addParagraph(CString());
    wrapper->placeAtIndex(0, 0, wrapper->caret, false, true, false);
    bool done = false;
    wrapper->onKey(CTextWrapper::kKeyPaste, false, false, done, false);
    return wrapper;
}

void pasteOnce()
{
    benchmark::DoNotOptimize(pasted()->paragraphCount());
}

/// Bytes in use on the C library's heap.
size_t heapBytes()
{
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

void BM_Paste(benchmark::State& state)
{
    const std::string text = linesOf(static_cast<size_t>(state.range(0)));
    CClipboard::setText(CString(text.c_str()));
    for (auto _ : state)
        pasteOnce();
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_Paste)->Arg(1 << 18)->Arg(1 << 20)->Arg(1 << 22)->Unit(benchmark::kMillisecond);

void BM_ReferenceSplit(benchmark::State& state)
{
    const std::string text = linesOf(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        std::vector<std::string> lines;
        size_t start = 0;
        while (start < text.size()) {
            size_t end = text.find('\n', start);
            if (end == std::string::npos)
                end = text.size();
            if (end > start)
                lines.emplace_back(text, start, end - start);
            start = end + 1;
        }
        benchmark::DoNotOptimize(lines.size());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_ReferenceSplit)->Arg(1 << 18)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    bench::RatioReporter reporter(true);
    if (!bench::runBenchmarks(argc, argv, reporter))
        return 1;
    // The reporter keeps each run in its own unit: milliseconds here.
    constexpr double kNsPerMs = 1e6;
    const double small = reporter.nsPerRun["BM_Paste/262144"] * kNsPerMs / (1 << 18);
    const double large = reporter.nsPerRun["BM_Paste/1048576"] * kNsPerMs / (1 << 20);
    const double huge = reporter.nsPerRun["BM_Paste/4194304"] * kNsPerMs / (1 << 22);
    const double reference = reporter.nsPerRun["BM_ReferenceSplit/1048576"] * kNsPerMs / (1 << 20);
    std::printf("\nns per pasted byte: %.2f at 256 KiB, %.2f at 1 MiB, %.2f at 4 MiB (1 MiB / 256 KiB %.2f, "
                "4 MiB / 1 MiB %.2f; 1.00 is linear)\n",
                small, large, huge, small > 0.0 ? large / small : 0.0, large > 0.0 ? huge / large : 0.0);
    std::printf("1 MiB paste / reference split: %.1f\n", reference > 0.0 ? large / reference : 0.0);

    const std::string text = linesOf(1 << 20);
    CClipboard::setText(CString(text.c_str()));
    const size_t before = heapBytes();
    CAllocationProbe::start();
    std::unique_ptr<CTextWrapper> wrapper = pasted();
    CAllocationProbe::stop();
    const double held = static_cast<double>(heapBytes() - before) + static_cast<double>(CAllocationProbe::liveBytes());
    std::printf("heap bytes held by a 1 MiB paste of %d lines: %.0f (%.1f per pasted byte; framework peak %lld)\n",
                wrapper->paragraphCount(), held, held / (1 << 20),
                static_cast<long long>(CAllocationProbe::peakBytes()));
    return 0;
}
