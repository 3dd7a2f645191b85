/*
 * Finds which code-path levels the processor can run and switches the process-wide level for the
 * length of a scope. fftLevelsHere tests the levels against the CPU feature mask once and keeps
 * the list that fftLevelHere searches.
 */
#include "FftLevelSupport.h"

#include <cstdio>

#include "Audio/Kernels/CodePath.h"
#include "Platform/CpuFeatures.h"

namespace brv::test {

namespace {

bool runs(uint64_t mask, int32_t level)
{
    switch (level) {
    case kCodePathGeneric:
    case kCodePathSse3:
        return true;
    case kCodePathSsse3:
        return (mask & kCpuSsse3) != 0;
    case kCodePathSsse3Movbe:
        return (mask & kCpuSsse3) && (mask & kCpuMovbe);
    case kCodePathSse41:
        return (mask & kCpuSse41) != 0;
    // Levels without a case of their own use AVX, which also needs the operating system to save
    // the wider registers.
    default:
        return (mask & kCpuAvx) && (mask & kCpuOsAvxState);
    }
}

} // namespace

CFftLevelScope::CFftLevelScope(int32_t level) : before(g_codePathLevel)
{
    // The level is not checked here, so ask fftLevelHere first.
    g_codePathLevel = level;
}

CFftLevelScope::~CFftLevelScope()
{
    g_codePathLevel = before;
}

const std::vector<int32_t>& fftLevelsHere()
{
    static const std::vector<int32_t> levels = [] {
        uint64_t mask = 0;
        (void)readCpuFeatureMask(&mask);
        std::vector<int32_t> here;
        for (int32_t level = 0; level < kCodePathLevelCount; ++level) {
            if (runs(mask, level))
                here.push_back(level);
            else
                std::printf("level %d is skipped: this processor does not run its instructions\n", level);
        }
        return here;
    }();
    return levels;
}

bool fftLevelHere(int32_t level)
{
    for (int32_t l : fftLevelsHere())
        if (l == level)
            return true;
    return false;
}

} // namespace brv::test
