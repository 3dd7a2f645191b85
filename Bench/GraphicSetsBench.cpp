// Loading all 44 embedded graphic sets at user-interface scale 1.0, as the shared document
// does at start-up (target: under 10 ms). The reference copies the same files' bytes once,
// the least a loader that copied its bulk data would pay; the loaders read in place and
// skip the variants they do not keep, so they should stay near or below it.

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "Core/App/Application.h"
#include "Core/Base/CErrorChain.h"
#include "Core/Streams/CEmbeddedFiles.h"
#include "Other/Graphics/CBrushSet.h"
#include "Other/Graphics/CFont.h"
#include "Other/Graphics/CImageSet.h"
#include "Other/Graphics/CPalette.h"

namespace {

// Joins the parts as they are, so folder must end in a slash: "Fonts/" and "base.fnt" give
// "../../../Gfx/Fonts/base.fnt".
std::vector<std::string> names(const char* folder, std::vector<const char*> files)
{
    std::vector<std::string> out;
    for (const char* f : files)
        out.push_back(std::string("../../../Gfx/") + folder + f);
    return out;
}

// The lists hold 1 brush set, 10 fonts, 28 image sets and 5 palettes, 44 in all; a file added or
// removed here makes the benchmark names below wrong.
struct Sets
{
    std::vector<std::string> brushes = names("Brushes/", {"brushes.bs"});
    std::vector<std::string> fonts =
        names("Fonts/", {"base_b.fnt", "base.fnt", "micro_b.fnt", "micro.fnt", "micro-sm_b.fnt", "micro-sm.fnt",
                         "small_b.fnt", "small.fnt", "title_b.fnt", "title.fnt"});
    std::vector<std::string> imageSets = names(
        "Imagesets/", {"autoscroll.is", "button.is", "buttonab.is", "buttonreal.is", "checkbox.is", "close.is",
                       "csurface.is", "editbox.is", "frame.is", "globallight.is", "groupcaption.is", "history.is",
                       "instancename.is", "knob.is", "levelmeter.is", "listoutline.is", "multichange.is",
                       "palicon.is", "popup2.is", "popup.is", "ruler.is", "scroller.is", "shadow.is",
                       "shadowhard.is", "shadowknob.is", "statusbar.is", "texture.is", "brelvin.is"});
    std::vector<std::string> palettes =
        names("Palettes/", {"Blue.pal", "Default.pal", "Green.pal", "Military.pal", "Red.pal"});

    Sets()
    {
        // Has to run before the first lookup or load by name. Both benchmarks ensure this by
        // calling sets() ahead of their loops, whichever of them runs first.
        brv::registerEmbeddedFileTable();
        brv::g_uiScale = 1.0;
    }
};

const Sets& sets()
{
    static const Sets all;
    return all;
}

// Each set is built, loaded and destroyed within one pass, so construction and destruction count
// in the time and nothing loaded is kept for the next pass. A null chain means success; any error
// ends the process, so a failed load can't pass for a fast one.
template <class T>
void load(const std::vector<std::string>& list)
{
    for (const std::string& name : list) {
        T set;
        brv::CErrorChain* chain = set.loadFromResource(brv::CString(name.c_str()));
        if (chain != nullptr)
            std::abort();
        benchmark::DoNotOptimize(&set);
    }
}

void LoadAll44Sets(benchmark::State& state)
{
    const Sets& all = sets();
    for (auto _ : state) {
        load<brv::CBrushSet>(all.brushes);
        load<brv::CFont>(all.fonts);
        load<brv::CImageSet>(all.imageSets);
        load<brv::CPalette>(all.palettes);
    }
}
BENCHMARK(LoadAll44Sets)->Unit(benchmark::kMillisecond);

// Finds the files and adds up their sizes before timing starts, so the loop measures the copying
// alone.
void ReferenceCopyAll44Files(benchmark::State& state)
{
    const Sets& all = sets();
    std::vector<brv::CEmbeddedFile> files;
    size_t total = 0;
    for (const auto* list : {&all.brushes, &all.fonts, &all.imageSets, &all.palettes})
        for (const std::string& name : *list) {
            brv::CEmbeddedFile file;
            if (!brv::CEmbeddedFiles::find(brv::CString(name.c_str()), &file))
                std::abort();
            files.push_back(file);
            total += static_cast<size_t>(file.size);
        }
    // Allocated once at the exact sum of the sizes; at therefore ends each pass equal to total,
    // and the files lie one after another without gaps.
    std::vector<uint8_t> copy(total);
    for (auto _ : state) {
        size_t at = 0;
        for (const brv::CEmbeddedFile& file : files) {
            std::memcpy(copy.data() + at, file.data, static_cast<size_t>(file.size));
            at += static_cast<size_t>(file.size);
        }
        // Nothing reads the copy, so without this pair the compiler could drop the memcpy calls:
        // the first lets the buffer's address escape, the second makes its contents count as read.
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
    // Shows how much data one pass copies, for relating the time to memory speed.
    state.counters["bytes"] = static_cast<double>(total);
}
BENCHMARK(ReferenceCopyAll44Files)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
