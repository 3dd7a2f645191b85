// What the preset manager costs the editor's frames.
//
// A rename: the user renames a preset in one of two open preset manager windows over a list of
// 20 banks of 64 presets (each preset 22 entries of 8 bytes, as the product's); the command
// stores the list, and the editor's idle then reloads and refreshes both windows. Target:
// within one frame at 30 frames a second.
//
// A refresh: a window showing a bank of 128 presets rebuilds both lists, their rows and its
// buttons ("preset-update"). Target: a tenth of a frame.
//
// Beside them, a plain loop in the same run: the list's stored form written to memory (what
// every store and reload at least costs), and 128 names copied into a string list.
//
// The figures come from a machine shared with other work: each is the thread's processor time,
// the fastest of the repetitions (--benchmark_repetitions), and only the ratios of one run
// mean anything.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "Audio/Presets/CAudioPreset.h"
#include "Audio/Presets/CAudioPresetBank.h"
#include "Core/Base/CDataBuffer.h"
#include "Core/Streams/CMemoryWriteBuffer.h"
#include "PresetTestSupport.h"
#include "RatioReporter.h"
#include "Support/TestSupport.h"
#include "UI/Text/CTextWrapper.h"

namespace {

using namespace brv;

constexpr double kFrameNs = 1e9 / 30.0;

/// banks banks of presets presets, each of 22 entries of 8 bytes.
std::vector<std::unique_ptr<CAudioPresetBank>> makeBanks(int banks, int presets)
{
    std::vector<std::unique_ptr<CAudioPresetBank>> out;
    for (int k = 0; k < banks; ++k) {
        auto bank = std::make_unique<CAudioPresetBank>();
        bank->name = CString(("Bank " + std::to_string(k)).c_str());
        for (int p = 0; p < presets; ++p) {
            CAudioPreset* preset = bank->addPreset();
            preset->name = CString(("582k:Preset " + std::to_string(p)).c_str());
            for (int e = 0; e < 22; ++e) {
                CDataBuffer& entry = preset->getEntry(CString(("modMain.param" + std::to_string(e)).c_str()));
                if (entry.resize(8) != nullptr)
                    std::memset(entry.data(), e, 8);
            }
        }
        out.push_back(std::move(bank));
    }
    return out;
}

std::vector<uint8_t> listBytes(const std::vector<std::unique_ptr<CAudioPresetBank>>& banks)
{
    CMemoryWriteBuffer buffer;
    CErrorChain::logAndFree(buffer.writeUInt32(static_cast<uint32_t>(banks.size())));
    for (const auto& bank : banks)
        CErrorChain::logAndFree(bank->save(buffer));
    CDataBuffer data;
    CErrorChain::logAndFree(buffer.takeData(data, true));
    return std::vector<uint8_t>(data.data(), data.data() + data.size());
}

pwtest::TemporaryAppDataFolders& folders()
{
    static pwtest::TemporaryAppDataFolders made("pw-preset-manager-bench");
    return made;
}

void BM_RenameBothWindowsRefreshed(benchmark::State& state)
{
    folders();
    presettest::ManagerEditor editor;
    presettest::storeList("bench-rename", listBytes(makeBanks(20, 64)));
    CPresetManager* one = editor.open("one", "bench-rename");
    CPresetManager* two = editor.open("two", "bench-rename");
    if (one == nullptr || two == nullptr || one->userBanks.size() != 20) {
        state.SkipWithError("the windows did not open on the list");
        return;
    }
    presettest::click(one->bankListView, 12);
    presettest::click(two->bankListView, 12);
    presettest::click(one->presetListView, 33);
    int round = 0;
    for (auto _ : state) {
        one->presetListView->wrapper->getParagraph(33)->text = CString(("Renamed " + std::to_string(round++)).c_str());
        CErrorChain::logAndFree(one->runEvent(CString("preset-rename")));
        editor.pump();
        benchmark::DoNotOptimize(two->presetListView->wrapper->paragraphCount());
    }
    if (presettest::rows(two->presetListView)[33].rfind("Renamed", 0) != 0)
        state.SkipWithError("the other window did not follow");
}

void BM_ListStoredFormToMemory(benchmark::State& state)
{
    const auto banks = makeBanks(20, 64);
    for (auto _ : state) {
        std::vector<uint8_t> bytes = listBytes(banks);
        benchmark::DoNotOptimize(bytes.data());
    }
}

void BM_Refresh128Rows(benchmark::State& state)
{
    folders();
    presettest::ManagerEditor editor;
    presettest::storeList("bench-refresh", listBytes(makeBanks(1, 128)));
    CPresetManager* m = editor.open("pm", "bench-refresh");
    if (m == nullptr || m->userBanks.size() != 1) {
        state.SkipWithError("the window did not open on the list");
        return;
    }
    presettest::click(m->bankListView, 2);
    presettest::click(m->presetListView, 64);
    for (auto _ : state) {
        CErrorChain::logAndFree(m->onPresetUpdate());
        benchmark::DoNotOptimize(m->presetListView->wrapper->paragraphCount());
    }
    if (m->presetListView->wrapper->paragraphCount() != 128)
        state.SkipWithError("the list did not show 128 rows");
}

void BM_Copy128Names(benchmark::State& state)
{
    CStringList names;
    for (int p = 0; p < 128; ++p)
        names.append(CString(("Preset " + std::to_string(p)).c_str()));
    for (auto _ : state) {
        CStringList copy;
        copyStringList(copy, names);
        benchmark::DoNotOptimize(copy.count());
    }
}

} // namespace

BENCHMARK(BM_ListStoredFormToMemory);
BENCHMARK(BM_RenameBothWindowsRefreshed);
BENCHMARK(BM_Copy128Names);
BENCHMARK(BM_Refresh128Rows);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    // Processor time: the editor's thread does all of it, and a neighbour's preemption on
    // the shared machine would otherwise count as the editor's.
    brv::bench::RatioReporter reporter(true);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto& ns = reporter.nsPerRun;
    auto line = [&](const char* what, const char* name, const char* against, double target) {
        const auto a = ns.find(name);
        const auto b = ns.find(against);
        if (a == ns.end() || b == ns.end())
            return;
        std::printf("%-40s %12.1f %12.1f %8.2f %9.2f%% %7.1f%%\n", what, a->second, b->second, a->second / b->second,
                    100.0 * a->second / kFrameNs, target);
    };
    std::printf("\n%-40s %12s %12s %8s %10s %8s\n", "figure", "ns", "reference", "ratio", "of frame", "target");
    line("rename, 20 x 64, both windows refreshed", "BM_RenameBothWindowsRefreshed", "BM_ListStoredFormToMemory",
         100.0);
    line("refresh of 128 rows", "BM_Refresh128Rows", "BM_Copy128Names", 10.0);
    benchmark::Shutdown();
    return 0;
}
